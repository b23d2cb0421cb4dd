/*
 * Supplies a system's display name, worked out on first request and kept in its SystemMeta, and
 * the fatal message for an absent resource.
 */
#include "engine/system.hpp"

#include <fmt/format.h>

namespace engine {

const std::string& system_name(const SystemMeta& meta) {
    // SystemBase declares meta_ mutable, so this cached write is allowed even through a const
    // system.
    auto& mutable_meta = const_cast<SystemMeta&>(meta);
    if (mutable_meta.name.empty()) {
        mutable_meta.name = meta.function_address ? function_symbol_name(meta.function_address) : std::string();
        if (mutable_meta.name.empty()) {
            mutable_meta.name = fmt::format("system@{}", meta.function_address);
        }
    }
    return mutable_meta.name;
}

const std::string& SystemBase::name() const { return system_name(meta_); }

namespace detail {

void missing_resource(const SystemMeta& meta, std::string_view resource) {
    fatal(fmt::format("system `{}` needs resource `{}`, which does not exist", system_name(meta), resource));
}

}  // namespace detail

}  // namespace engine

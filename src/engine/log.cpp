/*
 * Finds or clones a spdlog logger for each module name, under one lock.
 */
#include "engine/log.hpp"

#include <mutex>

#include <spdlog/spdlog.h>

namespace engine {

std::shared_ptr<spdlog::logger> module_log(const std::string& module) {
    static std::mutex guard;
    const std::lock_guard lock(guard);
    const auto base = spdlog::default_logger();
    if (module == base->name()) return base;
    if (auto found = spdlog::get(module); found && found->sinks() == base->sinks()) return found;
    // Registering a name already taken throws, so a logger with outdated sinks is dropped first.
    spdlog::drop(module);
    auto made = base->clone(module);
    spdlog::register_logger(made);
    return made;
}

}  // namespace engine

#pragma once
// Readable names and cheap identities for types, used in error messages
// and as keys of component storages, resources, sets and systems.

#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

namespace detail {
template <class T>
constexpr std::string_view raw_type_name() {
    std::string_view text = __PRETTY_FUNCTION__;
    const std::string_view marker = "T = ";
    const std::size_t start = text.find(marker) + marker.size();
    const std::size_t end = text.find_first_of(";]", start);
    return text.substr(start, end - start);
}

std::size_t next_type_index();
}  // namespace detail

// "gameplay::PlayerRoot" for gameplay::PlayerRoot; the enclosing function for lambdas.
template <class T>
constexpr std::string_view type_name() {
    std::string_view name = detail::raw_type_name<T>();
    // File-local types read better without their namespace marker (GCC's and clang's).
    for (const std::string_view anonymous :
         {std::string_view("{anonymous}::"), std::string_view("(anonymous namespace)::")})
        if (name.starts_with(anonymous)) name.remove_prefix(anonymous.size());
    return name;
}

// Dense small number per type, for vector-indexed lookups (storages,
// resources). Handed out on first use, so it is safe during static start-up.
template <class T>
std::size_t type_index() {
    static const std::size_t index = detail::next_type_index();
    return index;
}

// A stable address unique per type, usable as an identity key.
template <class T>
inline constexpr char type_tag = 0;

template <class T>
const void* type_key() {
    return &type_tag<T>;
}

}  // namespace engine

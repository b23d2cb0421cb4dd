#pragma once
// Stopping the program on a broken invariant of its own code or built-in data.
//
// A stop writes its message and a line break to the standard error stream,
// flushes the standard streams and ends the process at once with exit code 3
// (STOP_EXIT_CODE). It runs no destructors and no exit handlers, so that
// other threads still reading shared tables are never left with freed ones.
// A stop is not a start-up error: it writes no error file and shows no box.
#include <concepts>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

namespace support {

inline constexpr int STOP_EXIT_CODE = 3;

[[noreturn]] void stop(std::string_view message);

// The same stop with another exit code, for callers whose Part names one.
[[noreturn]] void stop(std::string_view message, int exit_code);

// Stops with "assertion failed: <condition_text>".
[[noreturn]] void stop_assertion(std::string_view condition_text);

// Stops with "no entry found for key: <key>".
[[noreturn]] void stop_missing_key(std::string_view key);

// Stops with "index out of bounds: the len is <len> but the index is <index>".
[[noreturn]] void stop_out_of_bounds(std::size_t len, std::size_t index);

namespace detail {

template <class T>
std::string show_value(const T& value) {
    if constexpr (fmt::is_formattable<T>::value) {
        return fmt::format("{}", value);
    } else {
        return "<value>";
    }
}

// Integers of different signedness compare by value, not by conversion.
template <class A, class B>
constexpr bool values_equal(const A& a, const B& b) {
    if constexpr (std::integral<A> && std::integral<B> && !std::same_as<A, bool> && !std::same_as<B, bool>) {
        return std::cmp_equal(a, b);
    } else {
        return a == b;
    }
}

[[noreturn]] void stop_not_equal_texts(std::string_view found_text, std::string_view expected_text,
                                       std::string_view found, std::string_view expected);

}  // namespace detail

// The value stored under `key`; a missing key stops with "no entry found for key: <key>". A map
// without heterogeneous lookup is searched with the key converted to its own key type.
template <class Map, class Key>
auto& find_or_stop(Map& map, const Key& key) {
    const auto found = [&] {
        if constexpr (requires { map.find(key); }) {
            return map.find(key);
        } else {
            return map.find(typename std::remove_cvref_t<Map>::key_type(key));
        }
    }();
    if (found == map.end()) stop_missing_key(detail::show_value(key));
    return found->second;
}

// The element at `index` of a fixed table; an index past its end stops as
// stop_out_of_bounds does, where `.at()` would throw.
template <class Table>
auto& at_or_stop(Table& table, std::size_t index) {
    if (index >= std::size(table)) stop_out_of_bounds(std::size(table), index);
    return table[index];
}

// Stops with "assertion failed: <found_text> == <expected_text> (found F, expected E)".
template <class A, class B>
[[noreturn]] void stop_not_equal(std::string_view found_text, std::string_view expected_text, const A& found,
                                 const B& expected) {
    detail::stop_not_equal_texts(found_text, expected_text, detail::show_value(found), detail::show_value(expected));
}

}  // namespace support

// Stops with "assertion failed: <cond as written>" when cond is false.
#define SUPPORT_ASSERT(cond) ((cond) ? void(0) : ::support::stop_assertion(#cond))

// Stops with "assertion failed: <text>" when cond is false; for conditions
// whose message text is fixed elsewhere.
#define SUPPORT_ASSERT_TEXT(cond, text) ((cond) ? void(0) : ::support::stop_assertion(text))

// Stops showing the found value first and the expected value second.
#define SUPPORT_ASSERT_EQ(found, expected)                                                   \
    do {                                                                                     \
        const auto& support_found_ = (found);                                                \
        const auto& support_expected_ = (expected);                                          \
        if (!::support::detail::values_equal(support_found_, support_expected_))             \
            ::support::stop_not_equal(#found, #expected, support_found_, support_expected_); \
    } while (0)

/*
 * The named stops build their text and pass it to the one-argument stop, which adds the default
 * exit code; the two-argument stop does the writing and ends the process.
 */
#include "support/stop.hpp"

#include <cstdio>
#include <cstdlib>

namespace support {

void stop(std::string_view message) { stop(message, STOP_EXIT_CODE); }

void stop(std::string_view message, int exit_code) {
    // _Exit need not flush stdio buffers, so output still pending is pushed out here, ahead of the
    // message.
    std::fflush(nullptr);
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(nullptr);
    std::_Exit(exit_code);
}

void stop_assertion(std::string_view condition_text) { stop(fmt::format("assertion failed: {}", condition_text)); }

void stop_missing_key(std::string_view key) { stop(fmt::format("no entry found for key: {}", key)); }

void stop_out_of_bounds(std::size_t len, std::size_t index) {
    stop(fmt::format("index out of bounds: the len is {} but the index is {}", len, index));
}

namespace detail {

void stop_not_equal_texts(std::string_view found_text, std::string_view expected_text, std::string_view found,
                          std::string_view expected) {
    stop(fmt::format("assertion failed: {} == {} (found {}, expected {})", found_text, expected_text, found, expected));
}

}  // namespace detail

}  // namespace support

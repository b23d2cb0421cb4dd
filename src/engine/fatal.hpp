#pragma once
// Broken engine invariants (a system asking for a missing resource, a cycle
// in a schedule, a plugin added twice) end the program with a clear message.

#include <string_view>

namespace engine {

// Stops through support::stop with "engine: <message>": the one stop path
// and its exit code (support::STOP_EXIT_CODE), shared with every other layer.
[[noreturn]] void fatal(std::string_view message);

}  // namespace engine

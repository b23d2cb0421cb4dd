#pragma once
// Broken engine invariants (a system asking for a missing resource, a cycle
// in a schedule, a plugin added twice) end the program with a clear message.

#include <string_view>

namespace engine {

// Writes "engine: <message>" to the standard error stream and exits with code 3.
[[noreturn]] void fatal(std::string_view message);

}  // namespace engine

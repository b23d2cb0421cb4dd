#pragma once
// Readable names for free functions given only their address, read from the
// running program's own symbol table. Used to name systems in messages.

#include <string>

namespace engine {

// "gameplay::move_player" for the address of that function; empty when the
// symbol table is stripped or holds no function at that address.
std::string function_symbol_name(const void* address);

}  // namespace engine

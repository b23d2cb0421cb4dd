/*
 * Prefixes the message with "engine: " and passes it to support::stop.
 */
#include "engine/fatal.hpp"

#include "support/stop.hpp"

#include <fmt/format.h>

namespace engine {

void fatal(std::string_view message) { support::stop(fmt::format("engine: {}", message)); }

}  // namespace engine

#include "engine/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace engine {

void fatal(std::string_view message) {
    std::fprintf(stderr, "engine: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::exit(3);
}

}  // namespace engine

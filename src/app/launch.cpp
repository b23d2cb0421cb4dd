#include "app/launch.hpp"

#include <cstdio>
#include <string_view>

namespace launch {

int run(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--build-info") {
            std::printf("%s\n", VERSION);
            return 0;
        }
    }
    return 0;
}

}  // namespace launch

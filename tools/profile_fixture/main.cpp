// Writes a profile as it looks after many runs (class gear, talents, discoveries,
// achievements and perks), so the armory's pages can be looked at full:
//     profile_fixture <profile.json>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "../../tests/armory/pages_fixture.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: profile_fixture <profile.json>\n");
        return 1;
    }
    const auto bytes = profile::encode_profile(pages_fixture::veteran());
    if (!bytes) {
        std::fprintf(stderr, "%s\n", bytes.error().c_str());
        return 1;
    }
    const std::filesystem::path path = argv[1];
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << *bytes;
    return 0;
}

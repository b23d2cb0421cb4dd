/*
 * Finds the base folder from the running executable's own path and keeps it for the life of the
 * process.
 */
#include "support/base_folder.hpp"

#include <cstdio>
#include <cstdlib>

namespace base_folder {

namespace fs = std::filesystem;

namespace {

fs::path executable_path() {
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        std::fprintf(stderr, "Locate game: %s\n", error.message().c_str());
        std::fflush(stderr);
        std::_Exit(3);
    }
    return path;
}

}  // namespace

fs::path locate_base_dir(const fs::path& executable) {
    fs::path folder = executable.parent_path();
    if (folder.empty()) folder = ".";
    std::error_code error;
    // A lookup error counts as no pak, so the executable's folder is used.
    if (fs::is_regular_file(folder / "Data/game.pak", error)) return folder / "Data";
    return folder;
}

fs::path base_dir() {
    // Later calls return a copy of this first result.
    static const fs::path BASE_DIR = locate_base_dir(executable_path());
    return BASE_DIR;
}

}  // namespace base_folder

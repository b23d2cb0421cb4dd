#pragma once
// The base folder under which all game files, saves and logs live.

#include <filesystem>

namespace base_folder {

// The base folder for an executable at `executable`: its folder, or that
// folder's `Data` subfolder when `Data/game.pak` is a regular file there.
std::filesystem::path locate_base_dir(const std::filesystem::path& executable);

// The base folder of this process, located once from /proc/self/exe.
std::filesystem::path base_dir();

}  // namespace base_folder

#pragma once
// The real game run as a child process on a scratch base folder beside the
// built game, its log read until a line shows up.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace game_process {

// How long a run of the game may take before the harness ends it. It guards against
// a frame that never ends, not a slow machine: the game's own watchdog counts frames.
inline constexpr std::chrono::seconds WALL_GUARD{2400};

// A base folder beside the built game: the executable linked in, the game files shared.
struct ScratchBase {
    std::filesystem::path path;
    explicit ScratchBase(const std::string& prefix);
    ~ScratchBase();
    ScratchBase(const ScratchBase&) = delete;
    ScratchBase& operator=(const ScratchBase&) = delete;
};

// Runs the game with one option until its log shows `until` (or a failure
// line, or the time is up), then ends it; the log so far.
std::string run_until(const std::filesystem::path& program, const std::string& option, const std::string& until,
                      std::chrono::seconds limit);
// The same with several arguments.
std::string run_until(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      const std::string& until, std::chrono::seconds limit);

std::string read_file(const std::filesystem::path& path);

}  // namespace game_process

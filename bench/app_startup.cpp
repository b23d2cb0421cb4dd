// Start-up time of the built game in software rendering: from the launch of
// the process to its first presented frame (the loading screen), to the
// first frame with every texture, sound and the font of the scene loaded,
// and to the frame that takes the loading screen away and shows the armory.
// Each iteration starts build/game/TellwickDunmarrows with --startup-timing
// (SDL's offscreen driver, no sound device), which reports both times in its
// STARTUP_TIMING line and ends. Run with LP_NUM_THREADS=2 for the README figure.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::filesystem::path game_executable() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "game" / "TellwickDunmarrows";
}

struct Timing {
    double first_frame_ms = 0.0;
    double scene_ready_ms = 0.0;
    double ready_ms = 0.0;
    double presented_ms = 0.0;
    bool found = false;
};

// Runs the game once and reads its timing line from the standard error stream.
Timing run_game_once() {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("NO_COLOR", "1", 1);
    const std::string program = game_executable().string();
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("--startup-timing"), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(n));
    close(pipe_ends[0]);
    if (spawned != 0) return {};
    int status = 0;
    waitpid(child, &status, 0);

    static const std::regex LINE(
        R"(STARTUP_TIMING first_frame_ms=(\d+) scene_ready_ms=(\d+) ready_ms=(\d+) presented_ms=(\d+))");
    std::smatch match;
    if (!std::regex_search(output, match, LINE)) return {};
    return {std::stod(match[1]), std::stod(match[2]), std::stod(match[3]), std::stod(match[4]), true};
}

void game_startup(benchmark::State& state) {
    double first_frame = 0.0;
    double scene_ready = 0.0;
    double ready = 0.0;
    double presented = 0.0;
    for (auto _ : state) {
        const Timing timing = run_game_once();
        if (!timing.found) {
            state.SkipWithError("the game printed no STARTUP_TIMING line");
            return;
        }
        first_frame += timing.first_frame_ms;
        scene_ready += timing.scene_ready_ms;
        ready += timing.ready_ms;
        presented += timing.presented_ms;
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["first_frame_ms"] = first_frame / runs;
    state.counters["scene_ready_ms"] = scene_ready / runs;
    state.counters["ready_ms"] = ready / runs;
    state.counters["presented_ms"] = presented / runs;
    // The loading screen's twelve ready frames lie between the two; the
    // rest beyond the 2.5 s minimum is start-up overhead.
    state.counters["overhead_ms"] = (ready - 2500.0 * runs) / runs;
}

BENCHMARK(game_startup)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

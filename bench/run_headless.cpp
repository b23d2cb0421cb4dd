// A whole default-seed headless forest run, as the game plays it: the processor time of the
// child process against the run seconds it simulated. Further game executables named after the
// benchmark flags run beside the built one, so an older build compares on the same machine at
// the same moment:
//
//     taskset -c 3 build/bench/run_headless [--benchmark_repetitions=3] [/path/to/older/TellwickDunmarrows]
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_frames.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Played {
    double cpu_seconds = 0.0;
    double run_seconds = 0.0;
    bool reported = false;
};

double seconds_of(timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// The executable copied into a scratch folder with the configuration, so that the run writes its
// report there and the built game folder is left alone.
fs::path install(const fs::path& game, const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(game, folder / "TellwickDunmarrows");
    fs::path config = game.parent_path() / "config";
    if (!fs::exists(config / "combat.json")) config = bench_frames::bench_folder() / "../game/config";
    fs::copy(config, folder / "config", fs::copy_options::recursive);
    return folder / "TellwickDunmarrows";
}

Played play(const fs::path& executable) {
    const fs::path out = executable.parent_path() / "out.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string program = executable.string(), option = "--validate-forest";
    char* argv[] = {program.data(), option.data(), nullptr};
    pid_t child = 0;
    Played played;
    if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ) != 0) return played;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    played.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);

    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("FOREST_FULL_RUN ")) continue;
        const auto at = line.find("\"seconds\":");
        if (at == std::string::npos) continue;
        played.run_seconds = std::stod(line.substr(at + 10));
        played.reported = true;
    }
    return played;
}

void whole_run(benchmark::State& state, fs::path game, int index) {
    const fs::path executable = install(
        game, fs::temp_directory_path() / ("run-headless-" + std::to_string(::getpid()) + "-" + std::to_string(index)));
    Played last;
    for (auto _ : state) {
        last = play(executable);
        if (!last.reported) {
            state.SkipWithError("the run printed no report");
            break;
        }
        state.SetIterationTime(last.cpu_seconds);
    }
    state.counters["run_seconds"] = last.run_seconds;
    state.counters["times_real_time"] = last.cpu_seconds > 0.0 ? last.run_seconds / last.cpu_seconds : 0.0;
    fs::remove_all(executable.parent_path());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<fs::path> games{bench_frames::bench_folder() / "../game/TellwickDunmarrows"};
    for (int i = 1; i < argc; ++i) games.emplace_back(argv[i]);
    for (std::size_t i = 0; i < games.size(); ++i) {
        const std::string name =
            i == 0 ? "whole_default_seed_run/built" : "whole_default_seed_run/" + games[i].string();
        benchmark::RegisterBenchmark(name.c_str(), whole_run, fs::absolute(games[i]), static_cast<int>(i))
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

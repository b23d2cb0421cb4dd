// --outfits-test in the real game on a scratch base folder under the
// offscreen video driver: ten stages, ten scene captures and its report.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "preview/outfits_test.hpp"
#include "scene/game_process.hpp"
#include "support/json_writer.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The exit code of the program, or -1 when it had to be ended after `limit`.
int run_to_end(const fs::path& program, const std::string& option, std::chrono::seconds limit) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string path = program.string();
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(option.c_str()), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ::kill(child, SIGTERM);
    ::waitpid(child, &status, 0);
    return -1;
}

TEST(outfits_test, ten_stages_of_class_one_gear_are_captured_and_reported) {
    game_process::ScratchBase base("outfits-scratch-");
    ASSERT_EQ(run_to_end(base.path / "TellwickDunmarrows", "--outfits-test", game_process::WALL_GUARD), 0);
    const fs::path artifacts = base.path / "artifacts";
    for (int stage = 0; stage < 10; ++stage) {
        EXPECT_TRUE(fs::exists(artifacts / ("outfit-" + std::to_string(stage) + ".png"))) << stage;
        EXPECT_TRUE(fs::exists(artifacts / ("outfit-preview-" + std::to_string(stage) + ".png"))) << stage;
    }
    std::ifstream report(artifacts / "outfits-test.json");
    std::stringstream text;
    text << report.rdbuf();
    support::json::Node expected = outfits_test::report();
    EXPECT_EQ(text.str(), support::json::write(expected.sort_keys()));
}

}  // namespace

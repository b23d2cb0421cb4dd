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
#include <vector>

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

// Each tier on the wide and then the compact window.
std::vector<std::string> stage_tiers() {
    std::vector<std::string> tiers;
    for (const char* tier : {"leather", "chainmail", "iron", "diamond", "netherite"})
        tiers.insert(tiers.end(), 2, tier);
    return tiers;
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
    support::json::Node expected = outfits_test::report(stage_tiers());
    EXPECT_EQ(text.str(), support::json::write(expected.sort_keys()));
}

TEST(outfits_test, the_verdict_comes_from_the_tier_each_stage_showed) {
    using Piece = outfits_test::WornPiece;
    EXPECT_EQ(outfits_test::shown_tier({}), "none");
    EXPECT_EQ(outfits_test::shown_tier({Piece{0, "iron", true}, Piece{3, "iron", true}}), "iron");
    // A piece left at the earlier tier, a hidden piece or an unknown texture is no clean tier.
    EXPECT_EQ(outfits_test::shown_tier({Piece{0, "iron", true}, Piece{3, "chainmail", true}}), "mixed");
    EXPECT_EQ(outfits_test::shown_tier({Piece{0, "iron", true}, Piece{3, "iron", false}}), "mixed");
    EXPECT_EQ(outfits_test::shown_tier({Piece{0, std::nullopt, true}}), "mixed");

    auto tiers = stage_tiers();
    EXPECT_TRUE(outfits_test::every_stage_showed_its_tier(tiers));
    const auto passed = [](const std::vector<std::string>& shown) {
        return support::json::write(outfits_test::report(shown)).find("\"passed\": true") != std::string::npos;
    };
    EXPECT_TRUE(passed(tiers));
    tiers[5] = "chainmail";  // stage 5 shows tier 2
    EXPECT_FALSE(passed(tiers));
    tiers = stage_tiers();
    tiers.pop_back();  // a stage never checked
    EXPECT_FALSE(passed(tiers));
    EXPECT_NE(support::json::write(outfits_test::report(tiers)).find("\"scenes\": 9"), std::string::npos);
}

}  // namespace

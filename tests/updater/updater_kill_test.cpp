// Apply mode killed at random moments: the installation always keeps a build
// that starts, and the start that follows settles the swap one way or the other.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "updater_fixtures.hpp"

namespace {

using namespace updater_native;
using app_fixtures::read_file;
using app_fixtures::run_program;
using updater_fixtures::StagedTree;
using Clock = std::chrono::steady_clock;

std::optional<ino_t> inode_of(const fs::path& path) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return info.st_ino;
}

// The real game as both builds: the old one linked in, the new one a copy with a
// byte more, so the two are told apart and either answers --build-info.
struct Builds {
    Builds() {
        std::ifstream game(GAME_EXECUTABLE, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(game), std::istreambuf_iterator<char>()};
        bytes.push_back('\n');
        app_fixtures::write_file(new_program(), bytes);
        fs::permissions(new_program(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        entry = updater_fixtures::file_entry("TellwickDunmarrows", bytes);
    }
    fs::path new_program() const { return folder.path() / "new-game"; }

    // A staged installation whose programs are the two builds.
    void install(StagedTree& tree) const {
        fs::remove(tree.installed_program());
        fs::create_hard_link(GAME_EXECUTABLE, tree.installed_program());
        fs::remove(tree.stage() / "new.exe");
        fs::create_hard_link(new_program(), tree.stage() / "new.exe");
        tree.release.program = entry;
        tree.write_pending(tree.release);
    }

    app_fixtures::ScratchFolder folder;
    File entry;
};

ApplyRequest killable_request(const StagedTree& tree) {
    ApplyRequest request;
    request.executable = tree.stage() / "apply.exe";
    request.start_game = false;
    // Widens each window between two steps, so kills land inside the swap too.
    request.step_pause = std::chrono::milliseconds(3);
    return request;
}

// Runs the apply in a child; kills it after `delay` unless it ended first.
void apply_and_kill(const ApplyRequest& request, std::chrono::microseconds delay) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(apply_update(request));
    const auto deadline = Clock::now() + delay;
    while (Clock::now() < deadline) {
        if (::waitpid(child, nullptr, WNOHANG) == child) return;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

std::chrono::microseconds timed_apply(const Builds& builds) {
    StagedTree tree;
    builds.install(tree);
    const auto start = Clock::now();
    apply_and_kill(killable_request(tree), std::chrono::seconds(5));
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
}

TEST(updater_apply_kills, every_killed_apply_leaves_a_build_that_starts_and_settles) {
    const Builds builds;
    // The whole apply's length here, so that the kills spread over all of it.
    const auto whole = timed_apply(builds);
    std::mt19937 random(45);
    std::uniform_int_distribution<long> moment(0, whole.count());
    constexpr int KILLS = 120;
    int mid_swap = 0, finished = 0, untouched = 0;
    for (int kill = 0; kill < KILLS; ++kill) {
        StagedTree tree;
        builds.install(tree);
        const auto old_program = inode_of(tree.installed_program());
        apply_and_kill(killable_request(tree), std::chrono::microseconds(moment(random)));
        const std::string at = "kill " + std::to_string(kill);
        ASSERT_TRUE(fs::exists(tree.installed_program())) << at;
        ASSERT_TRUE(fs::exists(tree.installed_package())) << at;
        if (fs::exists(tree.stage() / APPLY_JOURNAL)) ++mid_swap;

        // The next start: the installed game, old or new, answers and settles the swap first.
        auto started = run_program(tree.installed_program(), {"--build-info"});
        ASSERT_EQ(started.exit_code, 0) << at << ": " << started.err;
        EXPECT_FALSE(started.out.empty()) << at;
        EXPECT_FALSE(fs::exists(tree.stage() / APPLY_JOURNAL)) << at;
        const bool new_program = inode_of(tree.installed_program()) == inode_of(builds.new_program());
        const bool new_package = read_file(tree.installed_package()) == tree.new_package;
        EXPECT_TRUE(new_program || inode_of(tree.installed_program()) == old_program) << at;
        EXPECT_EQ(new_program, new_package) << at << ": the program and the package are of one build";
        EXPECT_EQ(fs::exists(tree.data() / "build.json"), new_package) << at;
        (new_package ? finished : untouched) += 1;
    }
    std::printf("%d kills over %lld us: %d inside the swap, %d ended with the new build, %d with the old\n", KILLS,
                static_cast<long long>(whole.count()), mid_swap, finished, untouched);
    EXPECT_GT(mid_swap, 0) << "no kill landed inside the swap";
}

}  // namespace

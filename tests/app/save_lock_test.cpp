#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/runtime.hpp"
#include "app_fixtures.hpp"
#include "meta/profile.hpp"
#include "support/save_lock.hpp"

namespace {

using namespace app_fixtures;
using save_lock::Claim;

// The claim a fresh process makes on `folder`: the exit code of a child.
Claim claim_in_child(const fs::path& folder) {
    pid_t child = ::fork();
    if (child == 0) ::_exit(static_cast<int>(save_lock::claim(folder)));
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? static_cast<Claim>(WEXITSTATUS(status)) : Claim::unavailable;
}

// A child that claims `folder`, says so through a pipe and then waits to be killed.
pid_t start_owner(const fs::path& folder) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
        const char answer = save_lock::claim(folder) == Claim::owned ? 'y' : 'n';
        (void)!::write(ready[1], &answer, 1);
        while (true) ::pause();
    }
    char answer = 0;
    EXPECT_EQ(::read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    ::close(ready[0]);
    ::close(ready[1]);
    return child;
}

TEST(save_lock, one_process_owns_the_folder_until_it_dies) {
    ScratchFolder base;
    const fs::path folder = base.path() / "save";
    const pid_t owner = start_owner(folder);
    EXPECT_TRUE(fs::is_directory(folder)) << "the claim makes the folder";
    EXPECT_EQ(claim_in_child(folder), Claim::held_elsewhere);
    EXPECT_EQ(claim_in_child(base.path() / "other"), Claim::owned) << "another folder is free";

    // A crash lets go of the lock: the next copy owns the folder.
    ::kill(owner, SIGKILL);
    ::waitpid(owner, nullptr, 0);
    EXPECT_EQ(claim_in_child(folder), Claim::owned);

    // The same process asking again keeps what it has.
    EXPECT_EQ(save_lock::claim(folder), Claim::owned);
    EXPECT_EQ(save_lock::claim(folder), Claim::owned);
}

TEST(save_lock, a_start_removes_what_interrupted_saves_left) {
    ScratchFolder base;
    const fs::path folder = base.path() / "save";
    for (const char* name :
         {"profile.json", "settings.json", "profile.tmp", "settings.tmp", "profile.4711-3.tmp", "last_run.tmp"})
        write_file(folder / name, "x");
    fs::create_directories(folder / "kept.tmp");  // not a file of ours
    save_lock::remove_interrupted_saves(folder);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"kept.tmp", "profile.json", "settings.json"}));
}

// A save path that is a file, or a folder that cannot be opened, is no folder to save in;
// the claim leaves it as it was.
TEST(save_lock, a_save_path_that_cannot_be_opened_is_no_folder) {
    ScratchFolder base;
    write_file(base.path() / "save", "not a folder");
    EXPECT_EQ(save_lock::claim(base.path() / "save"), Claim::no_folder);
    EXPECT_EQ(read_file(base.path() / "save"), "not a folder");

    fs::create_directories(base.path() / "locked");
    fs::permissions(base.path() / "locked", fs::perms::none);
    if (::geteuid() != 0) {  // root opens it all the same
        EXPECT_EQ(claim_in_child(base.path() / "locked"), Claim::no_folder);
    }
}

constexpr std::chrono::seconds START_LIMIT{60};

// A normal start of the game that stands in for the player's: it is stopped once it has logged
// its first line.
TEST(save_lock, a_start_with_no_save_folder_says_so_and_leaves_the_file) {
    Installation game;
    write_file(game.base() / "save", "not a folder");
    RunningProgram copy(game.executable(), {});
    ASSERT_TRUE(copy.wait_for_err("Started with", START_LIMIT)) << copy.err();
    const std::string said = std::string(profile::UNAVAILABLE_MESSAGE) + "\n";
    EXPECT_NE(copy.err().find(said), std::string::npos) << copy.err();
    copy.stop();
    EXPECT_EQ(read_file(game.base() / "save"), "not a folder");
}

TEST(save_lock, a_second_copy_keeps_a_log_of_its_own_and_leaves_the_owners) {
    Installation game;
    const pid_t owner = start_owner(game.base() / "save");
    const std::string owner_log = "2026-01-01T00:00:00.000000Z  info launch: the owner's start-up lines\n";
    write_file(game.base() / "logs/latest.log", owner_log);

    RunningProgram second(game.executable(), {});
    const int second_pid = second.pid();
    const bool started = second.wait_for_err("Started with", START_LIMIT);
    second.stop();
    ::kill(owner, SIGKILL);
    ::waitpid(owner, nullptr, 0);
    ASSERT_TRUE(started) << second.err();

    EXPECT_NE(second.err().find(save_lock::PROFILE_IN_USE), std::string::npos) << second.err();
    EXPECT_EQ(read_file(game.base() / "logs/latest.log"), owner_log);
    const fs::path own_log = game.base() / "logs" / runtime::second_copy_log(second_pid);
    ASSERT_TRUE(fs::exists(own_log));
    EXPECT_NE(read_file(own_log).find("Started with"), std::string::npos);
}

}  // namespace

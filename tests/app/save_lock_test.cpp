#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/save_lock.hpp"
#include "app_fixtures.hpp"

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
    for (const char* name : {"profile.json", "settings.json", "profile.tmp", "settings.tmp", "profile.4711-3.tmp",
                             "last_run.tmp"})
        write_file(folder / name, "x");
    fs::create_directories(folder / "kept.tmp");  // not a file of ours
    save_lock::remove_interrupted_saves(folder);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"kept.tmp", "profile.json", "settings.json"}));
}

}  // namespace

/*
 * Runs the updater's apply step on staged installations and checks what ends up installed, staged
 * or reported. Most tests take test_request(), change one part of it, such as a file operation, a
 * stopping point or a process to wait for, and compare the tree afterwards with the contents the
 * StagedTree remembers. Applies stopped halfway leave a journal in the staging folder, which a
 * repair or a second apply then has to settle. A return of 1 comes with text in update-error.txt
 * but does not by itself mean the old build is in place: a failed start leaves the new one
 * installed.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "updater_fixtures.hpp"

extern char** environ;

namespace {

using namespace updater_native;
using app_fixtures::read_file;
using app_fixtures::write_file;
using updater_fixtures::is_executable;
using updater_fixtures::StagedTree;

std::string error_report(const StagedTree& tree) { return read_file(tree.stage() / "update-error.txt"); }

// The only path handed over is an executable inside the staging folder, so the apply has to derive
// the staging folder and the installation from it. The game is not started unless a test asks for
// it, and the 1 ms delay keeps retries short.
ApplyRequest test_request(const StagedTree& tree) {
    ApplyRequest request;
    request.executable = tree.stage() / "apply.exe";
    request.start_game = false;
    request.delay = std::chrono::milliseconds(1);
    return request;
}

// A file step that fails with `error` when its source is `failing`, else does `otherwise`.
Rename failing_rename(fs::path failing, int error = EIO, Rename otherwise = plain_rename) {
    // Everything is captured by value because the request keeps the function after this call has
    // returned. Only the source is compared, so other moves, including those of a roll back, still
    // go through.
    return [failing = std::move(failing), error, otherwise](const fs::path& from, const fs::path& to) {
        if (from == failing) return std::error_code(error, std::generic_category());
        return otherwise(from, to);
    };
}

// Fits only failures before the first move of the swap, since it also demands that both staged
// files are still waiting. It does not look at copies already kept as previous.exe or
// previous.pak.
void expect_installation_unchanged(const StagedTree& tree) {
    EXPECT_EQ(read_file(tree.installed_program()), tree.old_program);
    EXPECT_EQ(read_file(tree.installed_package()), tree.old_package);
    EXPECT_TRUE(fs::exists(tree.stage() / "new.exe"));
    EXPECT_TRUE(fs::exists(tree.stage() / "new.pak"));
}

TEST(updater_native_apply, a_complete_staging_folder_is_swapped_in_and_recorded) {
    StagedTree tree;
    EXPECT_EQ(apply_update(test_request(tree)), 0);
    EXPECT_EQ(read_file(tree.installed_program()), tree.new_program);
    EXPECT_TRUE(is_executable(tree.installed_program()));
    EXPECT_EQ(read_file(tree.installed_package()), tree.new_package);
    EXPECT_EQ(read_file(tree.stage() / "previous.exe"), tree.old_program);
    EXPECT_EQ(read_file(tree.stage() / "previous.pak"), tree.old_package);
    EXPECT_EQ(read_file(tree.data() / "build.json"), pretty_text(tree.release));
    EXPECT_FALSE(fs::exists(tree.stage() / "update-error.txt"));

    // A second run finds the staged files gone and leaves the new build alone.
    EXPECT_EQ(apply_update(test_request(tree)), 1);
    EXPECT_FALSE(error_report(tree).empty());
    EXPECT_EQ(read_file(tree.installed_program()), tree.new_program);
}

TEST(updater_native_apply, the_staging_folder_must_lie_in_the_data_folder) {
    struct Case {
        const char* data;
        const char* stage;
        bool accepted;
    };
    // The match is exact in case, and nothing needs to follow the last hyphen: "update-stage-"
    // passes while "Update-stage-123" does not.
    const std::vector<Case> cases = {
        {"Data", "update-stage-123", true}, {"Data", "update-stage-", true},     {"data", "update-stage-123", false},
        {"Data", "stage-123", false},       {"Data", "Update-stage-123", false},
    };
    for (const Case& c : cases) {
        StagedTree tree(c.data, c.stage);
        EXPECT_EQ(apply_update(test_request(tree)), c.accepted ? 0 : 1) << c.data << "/" << c.stage;
        // An accepted case has been swapped in by now, so the checks for a refusal below would
        // fail on it.
        if (c.accepted) continue;
        EXPECT_EQ(error_report(tree), INVALID_LOCATION);
        expect_installation_unchanged(tree);
    }
}

TEST(updater_native_apply, a_bad_staged_build_fails_before_the_installation_is_touched) {
    struct Case {
        const char* name;
        // Lambdas without captures convert to this plain pointer; each one damages a fresh tree
        // just before its apply.
        void (*spoil)(StagedTree&);
        std::string expected;  // empty: any text
    };
    // Files and record are spoiled from both sides: the tampered size and digest change the record
    // and leave the files alone, while the short package and the tampered program change a file
    // under an intact record. Either mismatch must give the same integrity error.
    const std::vector<Case> cases = {
        {"invalid release",
         [](StagedTree& t) {
             t.release.schema = 2;
             t.write_pending(t.release);
         },
         std::string(INVALID_MANIFEST)},
        {"unreadable record", [](StagedTree& t) { write_file(t.stage() / "pending.json", "{"); }, ""},
        {"no record", [](StagedTree& t) { fs::remove(t.stage() / "pending.json"); }, ""},
        {"short package",
         [](StagedTree& t) { write_file(t.stage() / "new.pak", t.new_package.substr(0, t.new_package.size() - 1)); },
         std::string(INTEGRITY_FAILED)},
        {"tampered size",
         [](StagedTree& t) {
             t.release.program.bytes += 1;
             t.write_pending(t.release);
         },
         std::string(INTEGRITY_FAILED)},
        {"tampered digest",
         [](StagedTree& t) {
             t.release.resources.sha256 = updater_fixtures::sha256_hex("something else");
             t.write_pending(t.release);
         },
         std::string(INTEGRITY_FAILED)},
        {"tampered program", [](StagedTree& t) { write_file(t.stage() / "new.exe", "#!/bin/sh\nexit 1\n"); },
         std::string(INTEGRITY_FAILED)},
    };
    for (const Case& c : cases) {
        StagedTree tree;
        c.spoil(tree);
        EXPECT_EQ(apply_update(test_request(tree)), 1) << c.name;
        if (c.expected.empty()) EXPECT_FALSE(error_report(tree).empty()) << c.name;
        else EXPECT_EQ(error_report(tree), c.expected) << c.name;
        expect_installation_unchanged(tree);
        // A record written here would name a build that was never installed.
        EXPECT_FALSE(fs::exists(tree.data() / "build.json")) << c.name;
    }
}

TEST(updater_native_apply, each_failed_rename_of_the_swap_is_rolled_back) {
    // Needed only for its folder names. Each case runs on a tree of its own, so the failing paths
    // are kept relative and joined to that tree's root later.
    StagedTree probe;
    struct Case {
        const char* name;
        fs::path failing;  // relative to the tree's root
        bool remove_package;
        const char* program_left;  // what stays in the staging folder
        std::vector<std::string> stage_keeps;
        std::vector<std::string> stage_lacks;
    };
    // The failures come at successive points. Without an installed package, keeping it fails
    // before any swap. If new.pak cannot move, both staged files stay and the kept copies are
    // cleared away. If new.exe cannot move, the new package is already installed, so the roll back
    // sets it aside as failed.pak and returns previous.pak to its place.
    const std::vector<Case> cases = {
        {"keeping the package, none installed", "", true, "", {"new.exe", "new.pak"}, {"previous.exe", "failed.pak"}},
        {"swapping the package",
         fs::path(probe.data_name) / probe.stage_name / "new.pak",
         false,
         "",
         {"new.exe", "new.pak"},
         {"previous.exe", "previous.pak", "failed.pak"}},
        {"swapping the program",
         fs::path(probe.data_name) / probe.stage_name / "new.exe",
         false,
         "",
         {"new.exe", "failed.pak"},
         {"previous.exe", "previous.pak", "new.pak"}},
    };
    for (const Case& c : cases) {
        StagedTree tree;
        ApplyRequest request = test_request(tree);
        if (c.remove_package) fs::remove(tree.installed_package());
        // An empty path leaves the real rename in use; that case fails because its package was
        // removed above.
        if (!c.failing.empty()) request.rename = failing_rename(tree.root() / c.failing);
        EXPECT_EQ(apply_update(request), 1) << c.name;
        // The report carries the system's own text: ENOENT for the package that is really missing,
        // EIO for the injected failures.
        EXPECT_EQ(error_report(tree), std::generic_category().message(c.remove_package ? ENOENT : EIO)) << c.name;
        EXPECT_EQ(read_file(tree.installed_program()), tree.old_program) << c.name;
        if (c.remove_package) EXPECT_FALSE(fs::exists(tree.installed_package())) << c.name;
        else EXPECT_EQ(read_file(tree.installed_package()), tree.old_package) << c.name;
        for (const std::string& kept : c.stage_keeps)
            EXPECT_TRUE(fs::exists(tree.stage() / kept)) << c.name << " " << kept;
        for (const std::string& gone : c.stage_lacks)
            EXPECT_FALSE(fs::exists(tree.stage() / gone)) << c.name << " " << gone;
        // Only the failed program swap leaves this file; it must be the complete new package, not
        // the old one.
        if (fs::exists(tree.stage() / "failed.pak")) {
            EXPECT_EQ(read_file(tree.stage() / "failed.pak"), tree.new_package);
        }
        EXPECT_FALSE(fs::exists(tree.data() / "build.json")) << c.name;
        // A roll back that succeeded closes the journal, so the next start finds nothing to
        // repair.
        EXPECT_FALSE(fs::exists(tree.stage() / APPLY_JOURNAL)) << c.name;
    }
}

// Demands the same end state however it was reached, by one apply, a second one or a repair: both
// new files in place, both old ones kept, the build recorded and the journal closed.
void expect_new_build(const StagedTree& tree, const std::string& name) {
    EXPECT_EQ(read_file(tree.installed_program()), tree.new_program) << name;
    EXPECT_TRUE(is_executable(tree.installed_program())) << name;
    EXPECT_EQ(read_file(tree.installed_package()), tree.new_package) << name;
    EXPECT_EQ(read_file(tree.data() / "build.json"), pretty_text(tree.release)) << name;
    EXPECT_EQ(read_file(tree.stage() / "previous.exe"), tree.old_program) << name;
    EXPECT_EQ(read_file(tree.stage() / "previous.pak"), tree.old_package) << name;
    EXPECT_FALSE(fs::exists(tree.stage() / APPLY_JOURNAL)) << name;
}

TEST(updater_native_apply, a_failed_roll_back_keeps_the_journal_and_the_next_apply_finishes) {
    StagedTree tree;
    ApplyRequest request = test_request(tree);
    const fs::path new_program = tree.stage() / "new.exe", kept_package = tree.stage() / "previous.pak";
    // Blocks two moves: new.exe going in, which starts the roll back, and previous.pak going back,
    // which makes the roll back fail as well.
    request.rename = [&](const fs::path& from, const fs::path& to) {
        if (from == new_program || from == kept_package) return std::error_code(EIO, std::generic_category());
        return plain_rename(from, to);
    };
    EXPECT_EQ(apply_update(request), 1);
    const std::string report = error_report(tree);
    EXPECT_TRUE(
        report.starts_with(std::generic_category().message(EIO) + ". The previous build could not be restored:"))
        << report;
    // The report joins both errors and must name the file that could not be put back.
    EXPECT_NE(report.find("game.pak"), std::string::npos) << report;
    // Never without a program: the old one stays until the new one replaces it.
    EXPECT_EQ(read_file(tree.installed_program()), tree.old_program);
    // The open journal is what tells the next apply that a swap is unfinished.
    EXPECT_TRUE(fs::exists(tree.stage() / APPLY_JOURNAL));

    // A fresh request uses the real rename again, and the apply goes forward to the new build
    // instead of completing the roll back.
    EXPECT_EQ(apply_update(test_request(tree)), 0) << error_report(tree);
    expect_new_build(tree, "after the second apply");
}

// Every step of the apply, stopped there as a kill would stop it; then the next
// start, or the next apply, settles the installation.
TEST(updater_native_apply, an_apply_stopped_after_any_step_is_settled_by_the_next_start_or_apply) {
    const std::vector<std::pair<ApplyStep, const char*>> steps = {
        {ApplyStep::kept_program, "kept program"},       {ApplyStep::kept_package, "kept package"},
        {ApplyStep::swapping, "journal opened"},         {ApplyStep::package_swapped, "package swapped"},
        {ApplyStep::program_swapped, "program swapped"}, {ApplyStep::recorded, "build recorded"}};
    for (const auto& [step, step_name] : steps) {
        // The journal opens only once both old files are kept, and it is still open after the
        // build is recorded, so closing it comes after that.
        const bool journal_open = step != ApplyStep::kept_program && step != ApplyStep::kept_package;
        for (const bool by_apply : {false, true}) {
            const std::string name = std::string(step_name) + (by_apply ? ", then an apply" : ", then a start");
            StagedTree tree;
            ApplyRequest stopped = test_request(tree);
            stopped.stop_after = step;
            // The return value is not checked, since a stopped apply stands for a killed process;
            // only the files it leaves matter.
            apply_update(stopped);
            // Both files must exist at each stopping point, or a kill there would leave the player
            // without a game.
            EXPECT_TRUE(fs::exists(tree.installed_program())) << name;
            EXPECT_TRUE(fs::exists(tree.installed_package())) << name;
            EXPECT_EQ(fs::exists(tree.stage() / APPLY_JOURNAL), journal_open) << name;

            if (by_apply) {
                // Succeeds even after "program swapped", when new.exe has already left the staging
                // folder. With the journal closed, as in the first test, missing staged files are
                // an error instead.
                EXPECT_EQ(apply_update(test_request(tree)), 0) << name << ": " << error_report(tree);
            } else {
                repair_interrupted_updates(tree.root());
                if (!journal_open) {
                    // Nothing was swapped yet: the old build stands and the staged one waits.
                    expect_installation_unchanged(tree);
                    continue;
                }
            }
            expect_new_build(tree, name);
            EXPECT_FALSE(fs::exists(tree.stage() / "update-error.txt")) << name;
        }
    }
}

TEST(updater_native_apply, a_start_puts_the_old_build_back_when_a_new_file_does_not_verify) {
    for (const bool by_apply : {false, true}) {
        StagedTree tree;
        ApplyRequest stopped = test_request(tree);
        // At this point the new package is installed and new.exe still waits in the staging
        // folder, so damaging it makes going forward impossible and leaves only the way back.
        stopped.stop_after = ApplyStep::package_swapped;
        apply_update(stopped);
        write_file(tree.stage() / "new.exe", "damaged");
        if (by_apply) EXPECT_EQ(apply_update(test_request(tree)), 1);
        else repair_interrupted_updates(tree.root());
        // A start has no exit code to return, so the report is the only trace of the failure; it
        // must read the same as after an apply.
        EXPECT_EQ(error_report(tree), INTEGRITY_FAILED) << by_apply;
        EXPECT_EQ(read_file(tree.installed_program()), tree.old_program) << by_apply;
        EXPECT_EQ(read_file(tree.installed_package()), tree.old_package) << by_apply;
        EXPECT_EQ(read_file(tree.stage() / "failed.pak"), tree.new_package) << by_apply;
        EXPECT_FALSE(fs::exists(tree.stage() / APPLY_JOURNAL)) << by_apply;
        EXPECT_FALSE(fs::exists(tree.data() / "build.json")) << by_apply;
    }
}

TEST(updater_native_apply, a_running_apply_is_left_to_finish_its_own_swap) {
    StagedTree tree;
    ApplyRequest stopped = test_request(tree);
    stopped.stop_after = ApplyStep::package_swapped;
    apply_update(stopped);
    // Another process holds the staging folder, as an apply in progress does.
    int ready[2];
    // The pipe lets the child say when it holds the lock; without it the repair could run first
    // and finish the swap.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        // The child stays in this block until it is killed, so it never runs the rest of the test.
        // Its lock belongs to its own open descriptor and lasts as long as the process does.
        int fd = ::open(tree.stage().c_str(), O_RDONLY | O_DIRECTORY);
        ::flock(fd, LOCK_EX);
        (void)!::write(ready[1], "y", 1);
        while (true) ::pause();
    }
    char answer = 0;
    // Blocks until the child has written its byte, which it does after taking the lock.
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    // The repair must neither wait for the lock nor touch the files: new.exe is still staged
    // afterwards.
    EXPECT_EQ(repair_interrupted_apply(tree.stage()).result, Repair::none);
    EXPECT_TRUE(fs::exists(tree.stage() / "new.exe"));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // The child has been reaped by now, so the kernel has dropped its lock and the same call can
    // finish the swap.
    EXPECT_EQ(repair_interrupted_apply(tree.stage()).result, Repair::finished);
    expect_new_build(tree, "after the holder ended");
    ::close(ready[0]);
    ::close(ready[1]);
}

// Runs the installed program of `tree` (a copy of sleep) as the old game.
pid_t start_old_game(const StagedTree& tree, const char* seconds) {
    // Replaces the installed program, so its contents no longer equal tree.old_program; a test
    // that compares them later has to read the file again.
    fs::copy_file("/bin/sleep", tree.installed_program(), fs::copy_options::overwrite_existing);
    // The arguments must be writable strings, hence the local copies; they are no longer needed
    // once posix_spawn returns.
    std::string program = tree.installed_program().string(), argument = seconds;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    EXPECT_EQ(::posix_spawn(&child, argv[0], nullptr, nullptr, argv, environ), 0);
    return child;
}

// The kernel lets go of a process's program before the process can be reaped, so an exit
// that the swap has already seen may take a moment more to finish.
bool has_ended(pid_t child) {
    int status = 0;
    // Waits at most about a second, 100 tries of 10 ms. A true result also means the child has
    // been reaped.
    for (int tries = 0; tries < 100; ++tries) {
        if (::waitpid(child, &status, WNOHANG) == child) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(updater_native_apply, the_swap_waits_for_the_old_game_to_end) {
    StagedTree tree;
    const pid_t old_game = start_old_game(tree, "0.4");
    ApplyRequest request = test_request(tree);
    request.old_game = old_game;
    // The old game sleeps for 0.4 s, about twenty of these delays, so the apply meets it while it
    // is still running and has to keep trying.
    request.delay = std::chrono::milliseconds(20);
    EXPECT_EQ(apply_update(request), 0);
    EXPECT_TRUE(has_ended(old_game));
    EXPECT_EQ(read_file(tree.installed_program()), tree.new_program);
}

TEST(updater_native_apply, a_game_that_keeps_running_leaves_the_installation_unchanged) {
    StagedTree tree;
    const pid_t old_game = start_old_game(tree, "30");
    // Read after the start, because the copy of sleep is now the installed program that must
    // survive.
    const std::string running_program = read_file(tree.installed_program());
    ApplyRequest request = test_request(tree);
    request.old_game = old_game;
    // Five attempts 1 ms apart run out long before the 30 s sleep ends.
    request.attempts = 5;
    EXPECT_EQ(apply_update(request), 1);
    EXPECT_EQ(error_report(tree), STILL_RUNNING);
    EXPECT_EQ(read_file(tree.installed_program()), running_program);
    EXPECT_EQ(read_file(tree.installed_package()), tree.old_package);
    ::kill(old_game, SIGKILL);
    ::waitpid(old_game, nullptr, 0);
}

TEST(updater_native_apply, a_program_that_stays_locked_fails_after_its_attempts) {
    StagedTree tree;
    ApplyRequest request = test_request(tree);
    request.attempts = 3;
    // No old game is named here; the lock shows only as EBUSY when the program is to be kept. That
    // error must be retried and then reported as a game still running, unlike EIO, which is
    // reported in its own words.
    request.keep = failing_rename(tree.installed_program(), EBUSY, keep_copy);
    EXPECT_EQ(apply_update(request), 1);
    EXPECT_EQ(error_report(tree), STILL_RUNNING);
    expect_installation_unchanged(tree);
}

TEST(updater_native_apply, the_installed_game_is_started_and_a_failed_start_is_reported) {
    StagedTree started;
    const fs::path marker = started.root() / "started";
    // The script leaves a file behind when it runs, which proves that the program was really
    // started and not just installed.
    started.stage_program("#!/bin/sh\necho yes > '" + marker.string() + "'\n");
    ApplyRequest request = test_request(started);
    request.start_game = true;
    EXPECT_EQ(apply_update(request), 0);
    // The apply may return before the script has written its file, so this waits up to 500 * 10 ms
    // = 5 s.
    for (int i = 0; i < 500 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(marker));

    StagedTree not_a_program;
    // Neither a script nor a binary, so the system refuses to run it although it is installed like
    // any other program.
    not_a_program.stage_program("not a program at all");
    request = test_request(not_a_program);
    request.start_game = true;
    EXPECT_EQ(apply_update(request), 1);
    EXPECT_TRUE(error_report(not_a_program).starts_with("The updated game was installed but could not be started: "))
        << error_report(not_a_program);
    // The swap is not undone when the start fails, even though the apply returned 1.
    EXPECT_EQ(read_file(not_a_program.installed_program()), not_a_program.new_program);
}

TEST(updater_native_apply, a_build_record_that_cannot_be_written_keeps_success) {
    StagedTree tree;
    // A folder with the record's name makes writing the file fail. Both files are already swapped
    // by then, so the apply still counts as a success.
    fs::create_directories(tree.data() / "build.json");
    EXPECT_EQ(apply_update(test_request(tree)), 0);
    EXPECT_EQ(read_file(tree.installed_program()), tree.new_program);
}

}  // namespace

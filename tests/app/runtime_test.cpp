/*
 * Checks where the game finds its base folder, how it replaces a file on disk, how a failed start
 * is reported and what its file log looks like. The folder and write tests call the runtime
 * functions directly on scratch folders. The start-up tests damage an installation first, then run
 * the real executable in it and compare the exit code, the error output and the report in the logs
 * folder. The log test runs in this process and writes below the runtime's own base folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "app/runtime.hpp"
#include "app_fixtures.hpp"

namespace {

using namespace app_fixtures;

// Sorted because a directory iterator gives entries in no fixed order. Folders are listed as well
// as files, so comparing the whole list also shows that no temporary file was left.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(runtime, base_folder_is_the_data_folder_only_when_it_holds_a_package_file) {
    ScratchFolder folder;
    // This file is never created: the answer comes from its path and from what lies beside it.
    const fs::path exe = folder.path() / "TellwickDunmarrows";
    fs::create_directories(folder.path() / "assets");
    fs::create_directories(folder.path() / "config");
    EXPECT_EQ(runtime::locate_base_dir(exe), folder.path());

    fs::create_directories(folder.path() / "Data/game.pak");  // a folder of that name does not count
    EXPECT_EQ(runtime::locate_base_dir(exe), folder.path());

    // The empty folder has to go before a file can take its name; the Data folder itself stays.
    fs::remove(folder.path() / "Data/game.pak");
    write_file(folder.path() / "Data/game.pak", "TDPAK001");
    EXPECT_EQ(runtime::locate_base_dir(exe), folder.path() / "Data");

    // A bare program name has no parent folder, so the current folder is the base.
    EXPECT_EQ(runtime::locate_base_dir("TellwickDunmarrows"), fs::path("."));
}

// The temporary name replaces the extension, or adds one where there is none. It stays in the
// target's folder, and targets that differ only in extension would share it.
TEST(runtime, a_write_goes_through_the_target_named_with_tmp) {
    EXPECT_EQ(runtime::temporary_path("save/settings.json"), fs::path("save/settings.tmp"));
    EXPECT_EQ(runtime::temporary_path("save/profile.json"), fs::path("save/profile.tmp"));
    EXPECT_EQ(runtime::temporary_path("save/state"), fs::path("save/state.tmp"));

    // What an interrupted save left is overwritten by the next one and goes with it.
    ScratchFolder base;
    // Far longer than the new content, so leftover bytes would show if the next save did not start
    // the file afresh.
    write_file(base.path() / "save/profile.tmp", std::string(5000, 'x'));
    ASSERT_TRUE(runtime::write_atomic(base.path() / "save/profile.json", std::string_view("new")));
    EXPECT_EQ(read_file(base.path() / "save/profile.json"), "new");
    EXPECT_EQ(names_in(base.path() / "save"), std::vector<std::string>{"profile.json"});
}

// Two writers of one file at once: none fails, nothing is left but the target, and it holds
// one writer's whole content.
TEST(runtime, concurrent_saves_of_one_file_never_fail_each_other) {
    ScratchFolder base;
    const fs::path target = base.path() / "save/profile.json";
    // One letter for each writer, so content mixed from both would equal neither string.
    const std::string a(200000, 'a'), b(200000, 'b');
    // Both threads count here, and the checks wait until they have ended.
    std::atomic<int> failures{0};
    auto writer = [&](const std::string& text) {
        for (int i = 0; i < 20; ++i)
            if (!runtime::write_atomic(target, std::string_view(text))) ++failures;
    };
    // A thread copies its arguments unless they are wrapped; the strings outlive both threads,
    // which are joined below.
    std::thread one(writer, std::cref(a)), two(writer, std::cref(b));
    one.join();
    two.join();
    EXPECT_EQ(failures.load(), 0);
    const std::string content = read_file(target);
    EXPECT_TRUE(content == a || content == b);
    EXPECT_EQ(names_in(base.path() / "save"), std::vector<std::string>{"profile.json"});
}

TEST(runtime, atomic_write_creates_the_folder_and_leaves_only_the_target) {
    ScratchFolder base;
    const fs::path target = base.path() / "save/settings.json";
    ASSERT_TRUE(runtime::write_atomic(target, std::string_view("first")));
    ASSERT_TRUE(runtime::write_atomic(target, std::string_view("second")));
    EXPECT_EQ(read_file(target), "second");
    EXPECT_EQ(names_in(base.path() / "save"), std::vector<std::string>{"settings.json"});

    // Without an extension the temporary name is still a different one, state.tmp, so the target
    // is not written in place.
    const fs::path plain = base.path() / "save/state";
    ASSERT_TRUE(runtime::write_atomic(plain, std::string_view("x")));
    EXPECT_EQ(read_file(plain), "x");
    EXPECT_EQ(names_in(base.path() / "save"), (std::vector<std::string>{"settings.json", "state"}));
}

TEST(runtime, failed_atomic_write_keeps_the_old_content) {
    ScratchFolder base;
    const fs::path target = base.path() / "save/settings.json";
    ASSERT_TRUE(runtime::write_atomic(target, std::string_view("old")));
    // The rename fails: a folder stands where the target should be.
    const fs::path folder_target = base.path() / "save/folder.json";
    fs::create_directories(folder_target / "inside");
    EXPECT_FALSE(runtime::write_atomic(folder_target, std::string_view("new")));
    EXPECT_TRUE(fs::is_directory(folder_target / "inside"));
    // The failed rename must also clear away folder.tmp, which would otherwise be listed here.
    EXPECT_EQ(names_in(base.path() / "save"), (std::vector<std::string>{"folder.json", "settings.json"}));

    // The disk fills up partway through the write (a file size limit in a child process).
    EXPECT_TRUE(on_a_full_disk(2, [&] { return !runtime::write_atomic(target, std::string_view("new content")); }))
        << "a partial write is an error";
    // The child worked in the same folder on disk, so the effect of its failed save can be read
    // from here.
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(names_in(base.path() / "save"), (std::vector<std::string>{"folder.json", "settings.json"}));

    // A file where the folder should be.
    write_file(base.path() / "blocked", "");
    EXPECT_FALSE(runtime::write_atomic(base.path() / "blocked/settings.json", std::string_view("x")));
}

TEST(runtime, fatal_start_up_error_in_an_automated_run) {
    Installation game;
    fs::remove(game.base() / "config/tellwick-source.json");
    auto result = run_program(game.executable(), {"--gear-test"});
    EXPECT_EQ(result.exit_code, 2);
    const std::string message =
        "Game files are not ready: Source version missing: No such file or directory\n"
        "Keep the EXE and its Data folder together. Extract the complete Windows ZIP and launch "
        "TellwickDunmarrows.exe.";
    // The error output ends with a line break, while the report file holds the bare message.
    EXPECT_EQ(result.err, message + "\n");
    EXPECT_EQ(read_file(game.base() / "logs/startup-error.txt"), message);
    EXPECT_EQ(result.out, "");
}

TEST(runtime, fatal_start_up_error_without_a_display_ends_at_once) {
    Installation game;
    fs::remove(game.base() / "config/tellwick-source.json");
    write_file(game.base() / "logs/startup-error.txt",
               "a stale error that is much longer than the new one, " + std::string(400, 'x'));
    auto result = run_program(game.executable(), {});
    EXPECT_EQ(result.exit_code, 2);
    // New text put behind the old would fail this check, and new text put in front of it would
    // fail the next one.
    EXPECT_TRUE(read_file(game.base() / "logs/startup-error.txt").starts_with("Game files are not ready: "));
    EXPECT_EQ(read_file(game.base() / "logs/startup-error.txt").find("stale"), std::string::npos);
}

TEST(runtime, fatal_start_up_error_is_reported_even_when_logs_cannot_be_written) {
    Installation game;
    fs::remove(game.base() / "config/tellwick-source.json");
    // With a file of this name no report can be created below it, so the error output is what
    // remains to check.
    write_file(game.base() / "logs", "a file where the log folder belongs");
    auto result = run_program(game.executable(), {"--gear-test"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_TRUE(result.err.starts_with("Game files are not ready: "));
}

TEST(runtime, the_data_folder_with_a_package_is_the_base_folder) {
    Installation game(false);
    fs::path data = game.base() / "Data";
    write_file(data / "game.pak", package_of(game_files_below(GAME_BASE_DIR)));
    // Loose files beside the executable must not be used: break them.
    write_file(game.base() / "config/tellwick-source.json", "not json");
    // Without the run data the start stops after the game-files check, in Data.
    auto pak = package_of([] {
        auto files = game_files_below(GAME_BASE_DIR);
        files.erase("config/combat.json");
        return files;
    }());
    write_file(data / "game.pak", pak);
    auto result = run_program(game.executable(), {"--gear-test"});
    EXPECT_EQ(result.exit_code, 2);
    // The error names the file taken out of the package, so the start got past the source file,
    // whose loose copy is broken.
    EXPECT_EQ(result.err, "Invalid combat configuration: config/combat.json: No such file or directory\n");
    EXPECT_EQ(read_file(data / "logs/startup-error.txt"),
              "Invalid combat configuration: config/combat.json: No such file or directory");
    // The report went to Data alone; not even an empty log folder appears beside the executable.
    EXPECT_FALSE(fs::exists(game.base() / "logs"));
}

}  // namespace

#include <spdlog/logger.h>

namespace {

TEST(runtime, the_file_log_has_plain_lines_with_level_target_and_message) {
    auto sink = runtime::file_log_layer();
    ASSERT_TRUE(sink);
    spdlog::logger logger("tellwick_test", sink);
    logger.info("FOREST_ASSETS_READY: {} files", 12);
    logger.error("something failed");
    // Lines may still be buffered, so they are flushed before the file is read.
    logger.flush();
    const std::string log = read_file(runtime::base_dir() / "logs/latest.log");
    // The level is padded to five characters: the space before "info" lines it up with "error".
    // The line break in the pattern shows that nothing follows the message.
    EXPECT_NE(log.find(" info tellwick_test: FOREST_ASSETS_READY: 12 files\n"), std::string::npos) << log;
    EXPECT_NE(log.find("error tellwick_test: something failed\n"), std::string::npos) << log;
    // The escape character begins terminal colour codes, which do not belong in a file.
    EXPECT_EQ(log.find('\x1b'), std::string::npos);

    // A new start begins a new log.
    auto again = runtime::file_log_layer();
    ASSERT_TRUE(again);
    // Making the layer is enough to empty the file, before anything is logged through it.
    EXPECT_EQ(read_file(runtime::base_dir() / "logs/latest.log"), "");
}

}  // namespace

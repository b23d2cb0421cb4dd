// The updater's modes served by the real game executable.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "updater_fixtures.hpp"

namespace {

using namespace updater_native;
using app_fixtures::read_file;
using app_fixtures::run_program;
using app_fixtures::write_file;
using update_server::Server;

// A file that cannot be opened gives an empty string, so this can also be used in failure messages
// for a file that may not exist.
std::string file_text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// root/TellwickDunmarrows (the game) and root/Data/game.pak; Data is the base folder.
struct InstalledGame {
    InstalledGame() {
        std::error_code error;
        fs::create_directories(data());
        // A hard link avoids copying the game but works only within one file system. The error
        // code keeps a failed link from throwing, so the copy below can take over.
        fs::create_hard_link(GAME_EXECUTABLE, program(), error);
        if (error) fs::copy_file(GAME_EXECUTABLE, program());
        write_file(data() / "game.pak", updater_fixtures::valid_package());
    }
    fs::path program() const { return folder.path() / "TellwickDunmarrows"; }
    fs::path data() const { return folder.path() / "Data"; }
    void configure(const std::string& manifest_url) const {
        // The address goes into the JSON unescaped, so it must not contain quotes or backslashes.
        write_file(data() / "update.json", R"({"manifest_url": ")" + manifest_url + R"("})");
    }
    app_fixtures::ScratchFolder folder;
};

TEST(updater_process, an_unconfigured_game_fails_the_probe_with_an_empty_report) {
    app_fixtures::Installation installation(false);
    auto result = run_program(installation.executable(), {"--update-probe"});
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_EQ(read_file(installation.base() / "update-probe.json"), updater_fixtures::EMPTY_PROBE_REPORT);
}

TEST(updater_process, given_both_probe_options_the_download_probe_runs) {
    Server server(Server::Security::plain);
    // Publishing the installed version makes the two probes differ: the check succeeds with exit
    // code 0, while the download probe has nothing to fetch and exits with 1. The exit code of the
    // run with both options thus tells which probe ran.
    updater_fixtures::publish(server, std::string(CURRENT_VERSION));
    InstalledGame game;
    game.configure(server.url("/m/manifest.json"));
    auto check = run_program(game.program(), {"--update-probe"});
    EXPECT_EQ(check.exit_code, 0) << check.err;
    auto both = run_program(game.program(), {"--update-probe", "--download-update-probe"});
    EXPECT_EQ(both.exit_code, 1) << both.err;
    EXPECT_NE(read_file(game.data() / "update-probe.json").find(std::string(LATEST)), std::string::npos);
}

TEST(updater_process, a_probed_download_installs_through_its_apply_program) {
    Server server(Server::Security::plain);
    // A small real executable whose bytes differ from the game's, so the comparison after the
    // apply shows that the program was replaced.
    const std::string program = file_text("/bin/true");
    auto published = updater_fixtures::publish(server, "2.36.0", program);
    InstalledGame game;
    game.configure(server.url("/m/manifest.json"));

    auto probe = run_program(game.program(), {"--download-update-probe"});
    ASSERT_EQ(probe.exit_code, 0) << probe.err;
    auto report = support::json::parse(read_file(game.data() / "update-probe.json"));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->find("available")->text(), "2.36.0");
    // The staging folder's name is not known beforehand, so it is taken from the report; only its
    // parent and prefix are checked.
    const fs::path stage(std::string(report->find("stage")->text()));
    EXPECT_EQ(stage.parent_path(), game.data());
    EXPECT_TRUE(stage.filename().string().starts_with("update-stage-"));

    // The apply must be started from inside the staging folder, since the same mode run from
    // elsewhere fails with INVALID_LOCATION.
    auto apply = run_program(stage / "apply.exe", {"--apply-update-test"});
    EXPECT_EQ(apply.exit_code, 0) << apply.err << file_text(stage / "update-error.txt");
    EXPECT_EQ(file_text(game.program()), program);
    EXPECT_EQ(file_text(game.data() / "game.pak"), published.package);
    EXPECT_EQ(read_release(file_text(game.data() / "build.json")), published.release);
    EXPECT_TRUE(updater_fixtures::is_executable(game.program()));
    // The staging folder still holds previous.exe after a successful apply.
    EXPECT_TRUE(fs::exists(stage / "previous.exe"));
}

TEST(updater_process, apply_mode_outside_a_staging_folder_reports_the_location) {
    app_fixtures::Installation installation(false);
    // The executable runs from its installation instead of a staging folder, so it exits with 1
    // and leaves the reason in the base folder.
    auto result = run_program(installation.executable(), {"--apply-update-test"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(read_file(installation.base() / "update-error.txt"), INVALID_LOCATION);
}

}  // namespace

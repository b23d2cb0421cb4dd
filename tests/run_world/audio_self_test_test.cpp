// --audio-test in the real game on a scratch base folder, with the offscreen
// video driver and OpenAL Soft's null output, as CI runs it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "engine/app.hpp"
#include "engine/assets/asset_plugin.hpp"
#include "run/combat.hpp"
#include "run_world/forest_runtime_systems.hpp"
#include "vorbis_file.hpp"

// POSIX leaves it to the program to declare this variable; run_game copies it to build the child's
// environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// A base folder beside the built game sharing its game files; `manifest`
// replaces the audio manifest when given.
struct ScratchBase {
    fs::path path;
    explicit ScratchBase(const std::string& name, const std::string& manifest = {},
                         const std::vector<std::uint8_t>& extra_sound = {}) {
        // The process id keeps test processes running at the same time out of each other's
        // folders, and remove_all clears what an earlier process with the same id may have left.
        path = fs::path(GAME_BASE_DIR).parent_path() / (name + "-" + std::to_string(::getpid()));
        fs::remove_all(path);
        fs::create_directories(path / "assets" / "tellwick");
        std::error_code linked;
        // A hard link works only within one file system. The error_code overload reports a failure
        // instead of throwing, so the copy below can take over.
        fs::create_hard_link(GAME_EXECUTABLE, path / "TellwickDunmarrows", linked);
        if (linked) fs::copy_file(GAME_EXECUTABLE, path / "TellwickDunmarrows");
        fs::create_directory_symlink(fs::path(GAME_BASE_DIR) / "config", path / "config");
        const fs::path shipped = fs::path(GAME_BASE_DIR) / "assets" / "tellwick";
        // Only the top level is walked: a subfolder is linked as a whole, so its contents come
        // along without being visited.
        for (const fs::directory_entry& entry : fs::directory_iterator(shipped)) {
            const fs::path target = path / "assets" / "tellwick" / entry.path().filename();
            // The replacement is written as a new regular file in place of the link. Writing
            // through a link would overwrite the shipped manifest.
            if (entry.path().filename() == "audio_manifest.json" && !manifest.empty())
                std::ofstream(target) << manifest;
            else fs::create_symlink(entry.path(), target);
        }
        // The file name is fixed, so a manifest that should play these bytes has to list
        // tellwick/zz_empty.ogg itself.
        if (!extra_sound.empty())
            std::ofstream(path / "assets" / "tellwick" / "zz_empty.ogg", std::ios::binary)
                .write(reinterpret_cast<const char*>(extra_sound.data()),
                       static_cast<std::streamsize>(extra_sound.size()));
    }
    // remove_all deletes symbolic links without following them, so the shipped assets and config
    // stay. Anything a test wants from the folder must be read before the object goes out of
    // scope.
    ~ScratchBase() { fs::remove_all(path); }
};

std::string shipped_manifest() {
    std::ifstream shipped(fs::path(GAME_BASE_DIR) / "assets" / "tellwick" / "audio_manifest.json");
    std::stringstream text;
    text << shipped.rdbuf();
    return text.str();
}

// The exit code stays -1 when the game could not be started or was ended by a signal, so it
// matches none of the codes the tests expect.
struct Outcome {
    int exit_code = -1;
    std::string output;
};

// Starts the game from the scratch folder with one option, waits for it to end, and returns its
// exit code with everything it wrote to standard output and standard error.
Outcome run_game(const fs::path& base, const std::string& option) {
    const fs::path log = base / "output.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Descriptor 2 duplicates the already opened descriptor 1, so both share one file offset and
    // their lines follow each other. Opening the log twice would let one stream overwrite the
    // other, and duplicating before the open would miss the log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.emplace_back("SDL_VIDEODRIVER=offscreen");
    env.emplace_back("ALSOFT_DRIVERS=null");
    // The pointers are taken only once env is complete, because a growing vector may move its
    // strings and leave earlier pointers dangling.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    // posix_spawn finds the end of the environment by this null entry.
    envp.push_back(nullptr);
    const std::string program = (base / "TellwickDunmarrows").string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(option.c_str()), nullptr};
    pid_t child = 0;
    Outcome outcome;
    if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data()) == 0) {
        // The wait blocks until the child has ended, so the log read further down is complete.
        int status = 0;
        ::waitpid(child, &status, 0);
        if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    outcome.output = text.str();
    return outcome;
}

}  // namespace

TEST(forest_runtime_self_test, passes_with_the_null_output_and_writes_its_report) {
    ScratchBase base("audio-test-scratch");
    const Outcome outcome = run_game(base.path, "--audio-test");
    EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
    // The pattern stops just before the number of decoded mappings, so adding sounds does not
    // break the test.
    EXPECT_NE(outcome.output.find("AUDIO_TEST_PASSED: {\"coin_uses_item_pop\":true,\"decoded_mappings\":"),
              std::string::npos)
        << outcome.output;
    std::ifstream report(base.path / "artifacts" / "audio-test.json");
    std::stringstream text;
    text << report.rdbuf();
    for (const char* field :
         {"\"music_started\": true", "\"pause_stops_world_audio\": true", "\"xp_pickup_speeds\": ["})
        EXPECT_NE(text.str().find(field), std::string::npos) << field << "\n" << text.str();
    // The self test must not leave a saved run behind.
    EXPECT_FALSE(fs::exists(base.path / "save" / "last_run.json"));
}

TEST(forest_runtime_self_test, an_empty_playlist_is_a_start_up_error) {
    std::string manifest = shipped_manifest();
    const auto at = manifest.find("\"music_forest\": [");
    ASSERT_NE(at, std::string::npos);
    // The first bracket after the key closes the playlist. The length end - at + 1 takes in that
    // bracket, which the replacement text supplies again.
    const auto end = manifest.find(']', at);
    manifest.replace(at, end - at + 1, "\"music_forest\": []");
    ScratchBase base("audio-manifest-scratch", manifest);
    const Outcome outcome = run_game(base.path, "--audio-test");
    // Exit code 2 marks an error at start-up, while a self test that ran and failed gives 1, as
    // the next test expects.
    EXPECT_EQ(outcome.exit_code, 2) << outcome.output;
    EXPECT_NE(outcome.output.find("Audio variant groups: `music_forest`"), std::string::npos) << outcome.output;
}

TEST(forest_runtime_self_test, a_sound_without_samples_fails_the_test_with_its_marker_and_exit_code_one) {
    // Encoding no samples still yields a file, so the game finds and opens the sound and fails on
    // its being empty, not on its being absent.
    const auto empty = vorbis_file::encode({}, 0.4f, 7);
    ASSERT_TRUE(empty.has_value());
    nlohmann::json manifest = nlohmann::json::parse(shipped_manifest());
    // The path is relative to the assets folder, where ScratchBase writes the extra sound.
    manifest["sounds"]["zz_empty"] = {{"path", "tellwick/zz_empty.ogg"}};
    ScratchBase base("audio-empty-scratch", manifest.dump(2), *empty);
    const Outcome outcome = run_game(base.path, "--audio-test");
    EXPECT_EQ(outcome.exit_code, 1) << outcome.output;
    EXPECT_NE(outcome.output.find("AUDIO_TEST_FAILED: Empty audio sample"), std::string::npos) << outcome.output;
    EXPECT_FALSE(fs::exists(base.path / "artifacts" / "audio-test.json"));
}

// Without a scheduler nothing is ever heard: the test still injects each sound once, and
// fails its check on what it did not hear instead of injecting it again.
TEST(forest_runtime_self_test, injects_every_sound_once_and_fails_on_one_not_heard) {
    engine::App app;
    // Each update counts as 1/60 s whatever the real speed, so the 13 * 60 = 780 updates below
    // cover 13 simulated seconds.
    app.insert_resource(engine::TimeUpdateStrategy::manual_secs(1.0 / 60.0));
    app.add_plugins(engine::AssetPlugin{}, engine::AudioPlugin{engine::AudioDeviceChoice::Loopback});
    launch::LaunchOptions options;
    options.audio_test = true;
    app.insert_resource(options);
    launch::ProbeStatus probe;
    probe.ready = true;
    app.insert_resource(probe);
    app.insert_resource(physics::PlayerMotion{});
    app.insert_resource(forest_runtime::ObjectModels{});
    app.insert_resource(combat::RunState{});
    app.insert_resource(gameplay::Session{});
    app.insert_resource(hud::UiState{});
    app.add_systems(engine::Update, forest_runtime::audio_self_test);
    std::ostringstream log;
    const auto previous = spdlog::default_logger();
    // The failure marker is only logged, so the default logger is pointed at a local stream. The
    // previous logger is put back before the checks, since the stream ends with this test.
    spdlog::set_default_logger(
        std::make_shared<spdlog::logger>("audio", std::make_shared<spdlog::sinks::ostream_sink_mt>(log)));
    for (int frame = 0; frame < 13 * 60; ++frame) app.update();
    spdlog::set_default_logger(previous);

    const combat::RunState& state = app.world().resource<combat::RunState>();
    // With nothing taking entries out of these queues, their sizes count the injections: 12 + 10 +
    // 2 = 24. A sound injected again on a later frame would raise one of them.
    EXPECT_EQ(state.voices.size(), 12u);
    EXPECT_EQ(state.cues.size(), 10u);
    EXPECT_EQ(state.sounds.size(), 2u);
    EXPECT_NE(log.str().find("AUDIO_TEST_FAILED: Native audio sink was not created for zombie_hurt"), std::string::npos)
        << log.str();
}

#pragma once
// The program's entry: the command line, the modes that end before a window
// opens, and the assembly of the engine application.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "app/game_files_check.hpp"
#include "meta/profile.hpp"
#include "run/combat.hpp"
#include "run/run_rules.hpp"
#include "test_protocol/launch_options.hpp"

namespace engine {
class App;
}

namespace launch {

inline constexpr const char* VERSION = "2.35.0";
inline constexpr const char* WINDOW_TITLE = "Vovovo Vuzar | Tellwick Dunmarrows";
inline constexpr const char* INSTALL_HINT =
    "Keep the EXE and its Data folder together. Extract the complete Windows ZIP and launch TellwickDunmarrows.exe.";

// Everything start-up decides before the engine application is built; the
// application takes it over as its start-up resources.
struct Startup {
    LaunchOptions options;
    ImportedAssets imported;
    combat::CombatConfig combat_config;
    combat::RunState run_state;
    profile::ProfileStore profile;
    run_rules::RunOptions run_options;
    float global_volume = 1.0f;
    WindowPlan window;
};

// What the test modes bring to a start. They stand above the start-up, so the program's
// entry hands them in.
struct TestModes {
    bool (*run_headless_forest)(std::span<const std::string> args) = nullptr;
    void (*add_plugin)(engine::App& app) = nullptr;       // among the game's plugins
    void (*add_scene_tests)(engine::App& app) = nullptr;  // after them
};

// Adds the game's 21 plugins in the order their builds depend on.
void add_game_plugins(engine::App& app, const TestModes& tests);

// Runs the program and returns the process exit code.
int run(int argc, char** argv, const TestModes& tests);

}  // namespace launch

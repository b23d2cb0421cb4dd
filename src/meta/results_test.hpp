#pragma once
// --results-test: starts a run of the profile's class through the menu's start path, plays
// it for a few seconds, lets the player fall, saves the run as a finished run is saved,
// photographs the results screen once the credit shows, then starts the next run with
// "Try again" and checks that it carries the credited profile.

#include <cstdint>

namespace engine {
class App;
}

namespace results_test {

// The class the scripted profile plays.
inline constexpr std::uint64_t PLAYED_CLASS = 4;
// Seconds of play before the fall.
inline constexpr float PLAY_SECONDS = 6.0f;

void add_results_test(engine::App& app);

}  // namespace results_test

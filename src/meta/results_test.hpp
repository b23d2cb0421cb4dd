#pragma once
// --results-test: starts a run of the profile's class through the menu's start path, plays
// it for a few seconds, lets the player fall, saves the run as a finished run is saved,
// photographs the results screen once the credit shows, then starts the next run with
// "Try again" and checks that it carries the credited profile. The results screen's layout
// check, which every interface test run keeps, lives here too.

#include <cstdint>

namespace engine {
class App;
class World;
struct ComputedNode;
struct UiGlobalTransform;
}  // namespace engine

namespace results_test {

// The class the scripted profile plays.
inline constexpr std::uint64_t PLAYED_CLASS = 4;
// Seconds of play before the fall.
inline constexpr float PLAY_SECONDS = 6.0f;

void add_results_test(engine::App& app);

}  // namespace results_test

namespace run_results {

// Interface test runs stop at once when the results screen's layout breaks its rules.
struct LayoutCheck {
    std::uint32_t frames_up = 0;
};
void check_results_layout(engine::World& world);
// Stops the program unless the node is larger than 32 pixels both ways and lies inside the
// W x H window, give or take one pixel.
void check_inside(const engine::ComputedNode& node, const engine::UiGlobalTransform* transform, float W, float H);

}  // namespace run_results

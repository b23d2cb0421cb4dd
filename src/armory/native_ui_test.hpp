#pragma once
// The armory played frame by frame (--armory-test): synthetic clicks and keys on
// the real controls, prepared runs, checks at fixed frames, captures and result
// lines. Frames count from the first frame the menu is on screen.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "armory/armory_state.hpp"

namespace engine {
class App;
}

namespace armory {

// True when any argument is another interface test option; the armory test then stays idle.
bool other_ui_test_requested(std::span<const std::string> args);

// The frame a walk starts at: 1, or the first frame of a later group given as
// "--armory-from=N", so that the walk can be split over several runs of the program.
std::uint32_t walk_start_frame(std::span<const std::string> args);

// The control clicked (or, for a learn-key row, the talent selected) at frame `n`; none on
// frames without one.
struct ScheduledControl {
    ArmoryAction action;
    enum Press : std::uint8_t { Left, Right, LearnKey } press = Left;
};
std::optional<ScheduledControl> scheduled_control(std::uint32_t n);

void add_native_ui_test(engine::App& app);

}  // namespace armory

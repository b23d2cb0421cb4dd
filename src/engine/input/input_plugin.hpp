#pragma once
// Turns the frame's raw input into the input resources and messages, at the
// start of PreUpdate (set InputSystems), before any game system reads them.

#include "engine/app.hpp"
#include "engine/input/input.hpp"

namespace engine {

struct InputSystems {};

// Applies the pending events of this frame; exposed for tests.
void update_input(World& world);
// One event applied to the input resources and sent as its message, as the input step does
// with each pending event: for a driver that acts after the input step of its frame.
void apply_input_event(World& world, InputEvent event);

struct InputPlugin {
    void build(App& app);
};

}  // namespace engine

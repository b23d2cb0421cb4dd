#pragma once
// Turns the frame's raw input into the input resources and messages, at the
// start of PreUpdate (set InputSystems), before any game system reads them.

#include "engine/app.hpp"
#include "engine/input/input.hpp"

namespace engine {

struct InputSystems {};

// Applies the pending events of this frame; exposed for tests.
void update_input(World& world);

struct InputPlugin {
    void build(App& app);
};

}  // namespace engine

#pragma once
// The one place where the HUD's buttons and keys act: the pause menu, the
// run-options pane, the choice panel with its cards, reroll and banish, the
// inventory and map keys. The frame's input comes in as plain data, so tests
// drive it without a window.

#include <optional>

#include "engine/input/input.hpp"
#include "hud/hud.hpp"
#include "run/combat.hpp"
#include "run/run_rules.hpp"
#include "scene/gameplay_state.hpp"

namespace hud {

// What one frame of `handle_buttons` may read and change.
struct ButtonContext {
    combat::RunState& state;
    const combat::CombatConfig& config;
    UiState& ui;
    gameplay::Session& session;
    gameplay::Controls& controls;
    run_rules::RunOptions& options;
    bool* armory_open = nullptr;    // the armory screens, when present
    bool* settings_open = nullptr;  // the options screen, when present
    bool quit = false;              // set by "Quit game"
};

// The keys pressed this frame and the last button pressed this frame.
struct ButtonInput {
    const engine::ButtonInput<engine::KeyCode>* keys = nullptr;
    std::optional<Action> clicked;
    bool presented = true;       // the loading screen has shown the menu
    bool armory_busy = false;    // the armory holds the input; the run-options pane still works above it
    bool settings_open = false;  // the options screen is open (or closing this frame): it has every key
};

// One frame: the keys, then the clicked button; performs the action found.
void run_buttons(ButtonContext& context, const ButtonInput& input);
// Performs one action, after the click cue.
void perform(ButtonContext& context, const Action& action);

}  // namespace hud

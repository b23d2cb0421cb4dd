/*
 * Turns key presses and button clicks into changes to the run, the session's pause and the
 * interface state. Each frame `handle_buttons` gathers the world's resources, repaints hovered
 * buttons and notes a clicked action, then passes a context and an input record to `run_buttons`.
 * That asks `key_action` for the keys' action, lets a click replace it, and hands the result to
 * `perform`. Some keys change the state directly inside `key_action` and yield no action, so they
 * bypass `perform`. The panels share the one pause flag in the session, and for this reason the
 * equipment panel and the large map each save the value they found.
 */
#include "hud/hud_buttons.hpp"

#include "app/probe_status.hpp"
#include "app/settings_state.hpp"
#include "armory/armory_record.hpp"
#include "engine/app.hpp"
#include "engine/query.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/ui_draw.hpp"
#include "engine/world.hpp"
#include "hud/hud_view.hpp"
#include "run/forest_run.hpp"
#include "run/selection.hpp"

namespace hud {

using engine::KeyCode;

namespace {

constexpr std::string_view CLICK_CUE = "button_click";

bool ended(const combat::RunState& state) { return state.won || state.dead; }

// The choice keys count in a live forest run with a choice to make.
bool choice_keys_live(const ButtonContext& c) {
    // Loot, when present, decides alone: with an empty offer list the result is false even if
    // `pending` is 2. Only without loot does `pending` count.
    const auto& p = c.state.progress;
    const bool offers = p.loot ? !p.loot->offers.empty() : p.pending > 0;
    return c.state.mode == combat::RunMode::Forest && !ended(c.state) && offers && !c.ui.equipment_open;
}

// Drops banish mode as soon as its conditions fail, including when the run's epoch differs from
// the recorded one. Recording the new epoch lets the mode be switched on again: going from epoch 4
// to 5 clears it once, and later passes in epoch 5 leave it alone.
void banish_mode_rule(ButtonContext& c) {
    const auto& p = c.state.progress;
    const bool no_choice = p.loot ? p.loot->offers.empty() : p.pending == 0;
    if (c.ui.banish_run != c.state.epoch || c.state.mode != combat::RunMode::Forest || ended(c.state) || no_choice ||
        c.ui.equipment_open) {
        c.ui.banish_mode = false;
        c.ui.banish_run = c.state.epoch;
    }
}

// Opening a panel that pauses keeps the pause flag it found; closing gives it back.
void toggle_pausing_panel(bool& open, bool& saved_pause, gameplay::Session& session) {
    // `saved_pause` is meaningful only while the panel is open. A game already paused before
    // opening therefore stays paused after closing.
    if (open) {
        open = false;
        session.paused = saved_pause;
    } else {
        saved_pause = session.paused;
        open = true;
        session.paused = true;
    }
}

// The toggle runs first, so the test after it sees the new state: opening ends banish mode,
// closing leaves it as it is. A pending jump is dropped either way.
void toggle_equipment(ButtonContext& c) {
    c.controls.jump = false;
    toggle_pausing_panel(c.ui.equipment_open, c.ui.equipment_pause, c.session);
    if (c.ui.equipment_open) c.ui.banish_mode = false;
}

// `option_value` yields a reference, so the assignment writes straight into `c.options`. The run's
// own copy changes only when `start_or_resume` copies the options over.
void step_selected_option(ButtonContext& c, std::int16_t step) {
    std::uint16_t& value = option_value(c.options, c.ui.option_row);
    value = stepped_option(value, step);
}

// The action the keys ask for this frame, with their side effects on the interface state.
std::optional<Action> key_action(ButtonContext& c, const engine::ButtonInput<KeyCode>& keys) {
    const auto pressed = [&](KeyCode key) { return keys.just_pressed(key); };
    auto& ui = c.ui;
    const bool waiting = choice_waiting(c.state);
    std::optional<Action> action;

    if (pressed(KeyCode::KeyH) && (ui.equipment_open || waiting)) ui.detailed_tooltips = !ui.detailed_tooltips;
    // Runs before any choice key is read, so a stale banish mode is gone by then.
    banish_mode_rule(c);

    const bool live = ui.started && !ended(c.state);
    if (live && !ui.large_map && !ui.run_options_open &&
        (pressed(KeyCode::KeyE) || (pressed(KeyCode::Escape) && ui.equipment_open)))
        toggle_equipment(c);
    // Tested after the equipment toggle, which itself refuses while the map is open. With E and M
    // pressed together, opening equipment keeps the map shut, so the two saved pause flags don't
    // nest.
    if (!ui.run_options_open && !ui.equipment_open && pressed(KeyCode::KeyM) && !waiting && !ended(c.state))
        toggle_pausing_panel(ui.large_map, ui.map_pause, c.session);
    // Equal lowers the value and Minus raises it, in steps of 4 held within 12 to 48: from 14,
    // Equal gives 12, not 10.
    if (pressed(KeyCode::Equal)) ui.map_zoom = std::max(ui.map_zoom - 4.0f, 12.0f);
    if (pressed(KeyCode::Minus)) ui.map_zoom = std::min(ui.map_zoom + 4.0f, 48.0f);

    if (ended(c.state) && pressed(KeyCode::Escape) && !ui.run_options_open) action = Action{Action::MainMenu, 0, 0};

    if (choice_keys_live(c)) {
        if (pressed(KeyCode::KeyR)) {
            action = Action{Action::Reroll, 0, 0};
            // R is a reroll here, so a restart request already in the controls is withdrawn;
            // otherwise the same frame could also restart the run.
            c.controls.restart = false;
        }
        if (pressed(KeyCode::KeyB)) action = Action{Action::Banish, 0, 0};
        if (pressed(KeyCode::Escape)) ui.banish_mode = false;
    }
    if (waiting && !ui.equipment_open) {
        if (pressed(KeyCode::Digit1)) action = Action{Action::Choose, 0, 0};
        if (pressed(KeyCode::Digit2)) action = Action{Action::Choose, 0, 1};
        if (pressed(KeyCode::Digit3)) action = Action{Action::Choose, 0, 2};
    }

    if (ui.run_options_open) {
        // Adding 3 modulo 4 steps back one row without going below zero in an unsigned value: row
        // 0 becomes 3, row 2 becomes 1.
        if (pressed(KeyCode::ArrowUp)) ui.option_row = (ui.option_row + 3) % 4;
        if (pressed(KeyCode::ArrowDown)) ui.option_row = (ui.option_row + 1) % 4;
        if (pressed(KeyCode::ArrowLeft)) step_selected_option(c, -1);
        if (pressed(KeyCode::ArrowRight)) step_selected_option(c, 1);
        // The pane is still marked open until `perform` runs, so the Enter that closes it fails
        // the resume test below.
        if (pressed(KeyCode::Enter) || pressed(KeyCode::Escape)) action = Action{Action::CloseRunOptions, 0, 0};
    }

    const bool not_started = !ui.started;
    const bool no_choice = ended(c.state) || c.state.mode != combat::RunMode::Forest || !waiting;
    // The large map keeps the pause it took until M closes it: Enter resuming under it
    // would run the game behind a map that stays open.
    if (pressed(KeyCode::Enter) && (c.session.paused || not_started) && no_choice && !ui.run_options_open &&
        !ui.equipment_open && !ui.large_map)
        action = Action{Action::Resume, 0, 0};
    return action;
}

void choose(ButtonContext& c, std::size_t index) {
    // In banish mode a pick removes the offer instead of taking it, and returns so that it can't
    // do both. The mode stays on if the banish is refused.
    if (c.ui.banish_mode && !c.ui.equipment_open) {
        if (selection::banish(c.state, index)) c.ui.banish_mode = false;
        return;
    }
    if (choice_waiting(c.state) && !c.ui.equipment_open) forest_run::choose_offer(c.state, index, c.config);
}

void main_menu(ButtonContext& c) {
    if (!c.ui.started && !ended(c.state)) return;
    auto& ui = c.ui;
    // The old run's state is still in place, so the next `start_or_resume` must ask for a restart.
    ui.restart_on_start = true;
    ui.started = ui.large_map = ui.run_options_open = ui.equipment_open = ui.banish_mode = false;
    if (c.armory_open) *c.armory_open = true;
    c.session.paused = true;
    c.controls.clear();
}

void start_or_resume(ButtonContext& c) {
    if (c.ui.run_options_open) return;
    // Options are copied only while the interface isn't started, so resuming mid-run keeps those
    // the run began with. This must come before `started` is set below.
    if (!c.ui.started) c.state.options = c.options;
    if (ended(c.state) || c.ui.restart_on_start) {
        c.controls.restart = true;
        c.ui.restart_on_start = false;
    }
    c.session.paused = false;
    c.ui.started = true;
}

}  // namespace

void perform(ButtonContext& c, const Action& action) {
    auto& ui = c.ui;
    switch (action.kind) {
        case Action::OpenTalents:
            if (c.armory_open) *c.armory_open = true;
            c.session.paused = true;
            break;
        case Action::MainMenu:
        case Action::ResultsMainMenu: main_menu(c); break;
        case Action::TryAgain:
        case Action::Resume: start_or_resume(c); break;
        case Action::Restart:
            c.controls.restart = true;
            c.session.paused = false;
            ui.started = true;
            ui.large_map = ui.equipment_open = false;
            break;
        case Action::Quit: c.quit = true; break;
        case Action::Options:
            if (c.settings_open) *c.settings_open = true;
            c.session.paused = true;
            break;
        case Action::Choose: choose(c, static_cast<std::size_t>(action.index)); break;
        case Action::OpenRunOptions:
            // Opens only before a start or after the run has ended.
            if (!(ui.started && !ended(c.state))) ui.run_options_open = true;
            break;
        case Action::StepRunOption:
            if (!ui.run_options_open || action.index > 3) break;
            // Selecting the clicked row lets the arrow keys carry on from it.
            ui.option_row = static_cast<std::size_t>(action.index);
            option_value(c.options, ui.option_row) =
                stepped_option(option_value(c.options, ui.option_row), action.step);
            break;
        case Action::ResetRunOptions:
            if (ui.run_options_open) c.options = run_rules::RunOptions{100, 100, 100, 100};
            break;
        case Action::CloseRunOptions: ui.run_options_open = false; break;
        case Action::Reroll:
            if (!ui.equipment_open && reroll(c.state)) ui.banish_mode = false;
            break;
        case Action::Banish:
            if (ui.equipment_open || !forest_run::choice_open(c.state)) break;
            if (ui.banish_mode) ui.banish_mode = false;
            else if (can_banish_any(c.state)) ui.banish_mode = true;
            break;
    }
}

void run_buttons(ButtonContext& c, const ButtonInput& input) {
    if (!input.presented || input.settings_open) return;
    if (input.armory_busy && !c.ui.run_options_open) return;
    std::optional<Action> action;
    if (input.keys) action = key_action(c, *input.keys);
    // The keys have already had their side effects by now; a click replaces only the action they
    // returned.
    if (input.clicked) action = input.clicked;
    if (!action) return;
    // Reached only with an action, so toggling a panel or stepping an option by key plays no cue.
    c.state.cues.push_back(CLICK_CUE);
    c.session.auto_paused = false;
    perform(c, *action);
}

void handle_buttons(engine::World& world) {
    auto* state = world.get_resource<combat::RunState>();
    const auto* config = world.get_resource<combat::CombatConfig>();
    auto* ui = world.get_resource<UiState>();
    auto* session = world.get_resource<gameplay::Session>();
    auto* controls = world.get_resource<gameplay::Controls>();
    auto* options = world.get_resource<run_rules::RunOptions>();
    const auto* icons = world.get_resource<IconCache>();
    const auto* status = world.get_resource<launch::ProbeStatus>();
    if (!state || !config || !ui || !session || !controls || !options || !icons) return;
    auto* menu = world.get_resource<settings::SettingsMenu>();
    auto* armory = world.get_resource<armory::Armory>();

    ButtonInput input;
    input.keys = world.get_resource<engine::ButtonInput<KeyCode>>();
    const auto* mouse = world.get_resource<engine::ButtonInput<engine::MouseButton>>();
    // Requires a fresh press, so holding the mouse button doesn't repeat the action every frame.
    const bool clicking = mouse && mouse->just_pressed(engine::MouseButton::Left);
    input.presented = status && status->presented;
    // A menu that has just closed still counts as open, which keeps that frame's input from acting
    // here as well.
    input.settings_open = menu && (menu->open || menu->just_closed);
    input.armory_busy = armory && armory->visible;
    // The options screen has the keys whenever it is open, even above the run-options pane.
    if (!input.presented || input.settings_open || (input.armory_busy && !ui->run_options_open)) return;

    // Hover looks follow the pointer; a press picks the button's action. The last one wins.
    const auto* hover = texture_lookup::find(icons->images, "button_hover");
    const auto* plain = texture_lookup::find(icons->images, "button");
    for (auto [interaction, action, image, border] :
         world.query<const engine::Interaction&, const Action&, engine::ImageNode*, engine::BorderColor*>()) {
        const bool lit = interaction == engine::Interaction::Hovered;
        if (image && plain && hover) {
            // Only nodes showing one of the two button images are swapped; a node with another
            // picture keeps it.
            const auto& wanted = lit ? *hover : *plain;
            if (image->image.id != wanted.id && (image->image.id == hover->id || image->image.id == plain->id))
                image->image = wanted;
        }
        if (border && action.kind != Action::Choose && action.kind != Action::Resume)
            *border = engine::BorderColor::all(lit ? engine::Color::srgb(0.863f, 0.922f, 0.824f)
                                                   : engine::Color::srgb(0.392f, 0.392f, 0.416f));
        if (interaction == engine::Interaction::Pressed && clicking) input.clicked = action;
    }

    ButtonContext context{*state, *config, *ui, *session, *controls, *options};
    // Both screens are optional; `perform` skips a null pointer.
    context.armory_open = armory ? &armory->open : nullptr;
    context.settings_open = menu ? &menu->open : nullptr;
    run_buttons(context, input);
    // `perform` only raises the flag, since it works on the context and has no world to write the
    // exit message to.
    if (context.quit) world.write_message(engine::AppExit::success());
}

}  // namespace hud

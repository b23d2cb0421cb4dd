/*
 * Plays single frames of keys and clicks through `hud::run_buttons` and checks what they change in
 * the interface, the session, the controls and the run. `Fixture` owns that state and lends it to
 * a fresh context for each frame, so effects build up from one press to the next and tests read
 * them back from the fixture. Tests about a live run call `start_run` first, because the same keys
 * act differently in the menu. The last test covers the toast queue by itself, driven by explicit
 * time steps.
 */
#include <gtest/gtest.h>

#include <initializer_list>

#include "../combat/combat_fixture.hpp"
#include "hud/hud_buttons.hpp"
#include "hud/hud_view.hpp"
#include "hud/toasts.hpp"
#include "run/forest_run.hpp"

namespace {

using engine::KeyCode;

// One run with the interface around it; `press` plays one frame of keys.
struct Fixture {
    combat::CombatConfig config = combat_fixture::config();
    combat::RunState state = combat_fixture::forest_state(config);
    hud::UiState ui;
    gameplay::Session session;
    gameplay::Controls controls;
    run_rules::RunOptions options;
    // These two are outputs, raised by buttons that open a screen. The `_shown` pair below is
    // input and says which screen is up; the tests set each pair separately.
    bool armory = false;
    bool settings = false;
    // The screens that may hold the input this frame.
    bool armory_shown = false;
    bool settings_shown = false;

    Fixture() { state.forest = combat::builtin_forest_data(); }

    // The context refers to the fixture's own members, so changes made by a button are still there
    // after the context is gone.
    hud::ButtonContext context() {
        hud::ButtonContext c{state, config, ui, session, controls, options};
        c.armory_open = &armory;
        c.settings_open = &settings;
        return c;
    }
    // The input object is new on each call, so a key counts as freshly pressed every time and is
    // never held over from the frame before. Several keys and a click may share one frame.
    void press(std::initializer_list<KeyCode> keys, std::optional<hud::Action> click = std::nullopt,
               bool presented = true) {
        engine::ButtonInput<KeyCode> input;
        for (const KeyCode key : keys) input.press(key);
        auto c = context();
        hud::run_buttons(c, hud::ButtonInput{&input, click, presented, armory_shown, settings_shown});
    }
    void click(hud::Action::Kind kind, std::uint64_t index = 0, std::int16_t step = 0) {
        // `Action` takes the step before the index, the reverse of this helper's parameters.
        press({}, hud::Action{kind, step, index});
    }
    // Sets the fields directly instead of pressing a button, so no sound cue is queued and no
    // restart is requested.
    void start_run() {
        session.paused = false;
        ui.started = true;
    }
};

TEST(hud_buttons, nothing_acts_before_the_menu_is_presented_or_under_the_options_screen) {
    Fixture f;
    f.start_run();
    f.press({KeyCode::KeyE, KeyCode::KeyM}, hud::Action{hud::Action::Restart, 0, 0}, false);
    EXPECT_TRUE(f.state.cues.empty());
    EXPECT_FALSE(f.ui.equipment_open);
    // From here the frames are presented, so only the options screen can be what blocks the keys.
    f.settings_shown = true;
    f.press({KeyCode::KeyE, KeyCode::KeyM});
    EXPECT_FALSE(f.ui.equipment_open);
    EXPECT_FALSE(f.ui.large_map);
}

// The pane works above the armory, but the options screen over both has every key.
TEST(hud_buttons, the_options_screen_holds_the_keys_above_the_run_options_pane) {
    Fixture f;
    f.armory_shown = true;
    f.ui.run_options_open = true;
    // One step right takes the density from 100 to 125, which shows that the pane reacts while the
    // armory is up.
    f.press({KeyCode::ArrowRight});
    ASSERT_EQ(f.options.density, 125);
    // Emptied so that the later check sees only cues from the blocked frames.
    f.state.cues.clear();

    f.settings_shown = true;
    // Each key gets its own frame. Unblocked, they would move the row, change the density or close
    // the pane, and the checks below cover all three.
    for (const KeyCode key : {KeyCode::ArrowDown, KeyCode::ArrowRight, KeyCode::Enter, KeyCode::Escape}) f.press({key});
    f.press({}, hud::Action{hud::Action::ResetRunOptions, 0, 0});
    EXPECT_TRUE(f.ui.run_options_open);
    EXPECT_EQ(f.ui.option_row, 0u);
    EXPECT_EQ(f.options.density, 125);
    EXPECT_TRUE(f.state.cues.empty());

    f.settings_shown = false;
    // The same Escape works once the options screen is gone.
    f.press({KeyCode::Escape});
    EXPECT_FALSE(f.ui.run_options_open);
}

TEST(hud_buttons, equipment_and_map_keep_the_pause_they_found) {
    Fixture f;
    f.start_run();
    f.press({KeyCode::KeyE});
    EXPECT_TRUE(f.ui.equipment_open);
    EXPECT_TRUE(f.session.paused);
    f.press({KeyCode::KeyM});  // no map over the equipment panel
    EXPECT_FALSE(f.ui.large_map);
    f.press({KeyCode::KeyE});
    EXPECT_FALSE(f.ui.equipment_open);
    EXPECT_FALSE(f.session.paused);

    // The game is already paused this time, so closing the map must leave it paused, unlike the
    // equipment panel above, which restored a running game.
    f.session.paused = true;
    f.press({KeyCode::KeyM});
    EXPECT_TRUE(f.ui.large_map);
    f.press({KeyCode::KeyM});
    EXPECT_FALSE(f.ui.large_map);
    EXPECT_TRUE(f.session.paused);
}

TEST(hud_buttons, zoom_steps_by_four_between_twelve_and_forty_eight) {
    Fixture f;
    // Minus raises the zoom value. Three steps of 4 end at 36, so it starts at 24.
    for (int i = 0; i < 3; ++i) f.press({KeyCode::Minus});
    EXPECT_EQ(f.ui.map_zoom, 36.0f);
    // Six more steps would reach 60 and are held at 48.
    for (int i = 0; i < 6; ++i) f.press({KeyCode::Minus});
    EXPECT_EQ(f.ui.map_zoom, 48.0f);
    f.ui.map_zoom = 12.0f;
    f.press({KeyCode::Equal});
    EXPECT_EQ(f.ui.map_zoom, 12.0f);
}

TEST(hud_buttons, run_options_rows_wrap_and_values_stay_in_range) {
    Fixture f;
    f.click(hud::Action::OpenRunOptions);
    ASSERT_TRUE(f.ui.run_options_open);
    // Up from row 0 wraps to the last of the four rows.
    f.press({KeyCode::ArrowUp});
    EXPECT_EQ(f.ui.option_row, 3u);
    f.press({KeyCode::ArrowDown});
    EXPECT_EQ(f.ui.option_row, 0u);
    // Five steps of 25 from 100 would give 225; the value stops at 200.
    for (int i = 0; i < 5; ++i) f.press({KeyCode::ArrowRight});
    EXPECT_EQ(f.options.density, 200);
    f.options.damage = 125;
    // A click on a row's step button names the row by index, so it also moves the selection there.
    f.click(hud::Action::StepRunOption, 2, -1);
    EXPECT_EQ(f.options.damage, 100);
    EXPECT_EQ(f.ui.option_row, 2u);
    f.click(hud::Action::ResetRunOptions);
    EXPECT_EQ(f.options, (run_rules::RunOptions{100, 100, 100, 100}));
    // The reset restores the values but leaves the selected row alone.
    EXPECT_EQ(f.ui.option_row, 2u);
    // Enter closes the pane without starting; the next Enter starts the run with the options.
    f.options.speed = 150;
    f.press({KeyCode::Enter});
    EXPECT_FALSE(f.ui.run_options_open);
    EXPECT_FALSE(f.ui.started);
    // The options are copied into the run's state at this start, which is where the speed is
    // checked.
    f.press({KeyCode::Enter});
    EXPECT_TRUE(f.ui.started);
    EXPECT_EQ(f.state.options.speed, 150);
    // A live run keeps the pane shut.
    f.click(hud::Action::OpenRunOptions);
    EXPECT_FALSE(f.ui.run_options_open);
}

TEST(hud_buttons, main_menu_then_resume_raises_the_restart) {
    Fixture f;
    f.start_run();
    // Leaving for the menu pauses the session and opens the armory, but only notes that a restart
    // is due. The restart itself is requested by the next Resume, which also clears the note.
    f.click(hud::Action::MainMenu);
    EXPECT_FALSE(f.ui.started);
    EXPECT_TRUE(f.ui.restart_on_start);
    EXPECT_TRUE(f.session.paused);
    EXPECT_TRUE(f.armory);
    f.click(hud::Action::Resume);
    EXPECT_TRUE(f.controls.restart);
    EXPECT_FALSE(f.ui.restart_on_start);
    EXPECT_TRUE(f.ui.started);
    // One cue for each of the two clicks.
    EXPECT_EQ(f.state.cues.size(), 2u);
    EXPECT_EQ(f.state.cues.back(), "button_click");
}

TEST(hud_buttons, escape_after_the_run_goes_to_the_main_menu_unless_the_pane_is_open) {
    Fixture f;
    f.start_run();
    f.state.dead = true;
    // With the pane open over a finished run, the first Escape only closes the pane and the second
    // leaves for the menu.
    f.ui.run_options_open = true;
    f.press({KeyCode::Escape});
    EXPECT_FALSE(f.ui.run_options_open);
    EXPECT_TRUE(f.ui.started);
    f.press({KeyCode::Escape});
    EXPECT_FALSE(f.ui.started);
    EXPECT_TRUE(f.ui.restart_on_start);
}

TEST(hud_buttons, number_keys_choose_cards_and_a_click_wins) {
    Fixture f;
    f.start_run();
    // Enough experience for at least two level-ups, so a second choice would be visible if both
    // digits below were taken.
    forest_run::grant_xp(f.state, 20);
    const std::uint32_t pending = f.state.progress.pending;
    ASSERT_GE(pending, 2u);
    // Two digits in one frame use up a single pending choice.
    f.press({KeyCode::Digit1, KeyCode::Digit3});
    EXPECT_EQ(f.state.progress.pending, pending - 1);
    // With the equipment panel open the keys and clicks choose nothing.
    f.ui.equipment_open = true;
    f.press({KeyCode::Digit2}, hud::Action{hud::Action::Choose, 0, 0});
    EXPECT_EQ(f.state.progress.pending, pending - 1);
}

TEST(hud_buttons, banish_mode_toggles_and_goes_after_one_banish) {
    Fixture f;
    f.start_run();
    f.state.epoch = 0;
    forest_run::grant_xp(f.state, 5);
    ASSERT_TRUE(hud::can_banish_any(f.state));
    f.press({KeyCode::KeyB});
    EXPECT_TRUE(f.ui.banish_mode);
    f.press({KeyCode::Escape});
    EXPECT_FALSE(f.ui.banish_mode);
    f.press({KeyCode::KeyB});
    const std::uint32_t banishes = f.state.progress.selection.banishes;
    // Not every card can be banished, so the first row that allows it is searched for. The
    // assertion above makes sure there is one.
    std::size_t row = 0;
    while (row < 3 && !hud::can_banish(f.state, row)) ++row;
    // While banish mode is on, choosing a card spends a banish, and the mode ends with it.
    f.click(hud::Action::Choose, row);
    EXPECT_FALSE(f.ui.banish_mode);
    EXPECT_EQ(f.state.progress.selection.banishes, banishes - 1);
    // A new area switches banish mode off.
    f.press({KeyCode::KeyB});
    EXPECT_TRUE(f.ui.banish_mode);
    // A frame without keys is enough for the change of epoch to be noticed.
    f.state.epoch += 1;
    f.press({});
    EXPECT_FALSE(f.ui.banish_mode);
}

TEST(hud_buttons, r_rerolls_a_choice_and_never_restarts_it) {
    Fixture f;
    f.start_run();
    forest_run::grant_xp(f.state, 5);
    // With no free reroll and no gold the reroll cannot be paid for, so the offers must stay as
    // they are.
    f.state.progress.selection.free_rerolls = 0;
    f.state.progress.gold = 0;
    // Raised by hand beforehand: the frame has to clear the request even though the reroll fails.
    f.controls.restart = true;
    const auto offers = f.state.progress.offers;
    f.press({KeyCode::KeyR});
    EXPECT_FALSE(f.controls.restart);
    EXPECT_EQ(f.state.progress.offers, offers);
    EXPECT_EQ(f.state.progress.selection.paid_rerolls, 0u);
}

TEST(toasts, queue_drops_duplicates_and_overflow_and_shows_each_for_five_seconds) {
    toasts::Toasts t;
    t.push("A", "one", "gold");
    // Title and message decide what is a duplicate; the differing third argument does not make it
    // a new toast.
    t.push("A", "one", "other");
    EXPECT_EQ(t.queue.size(), 1u);
    // The first advance moves the waiting toast from the queue to `current`.
    t.advance(0.016f);
    ASSERT_TRUE(t.current);
    // The toast on show counts as a duplicate too, although it has left the queue.
    t.push("A", "one", "gold");
    EXPECT_TRUE(t.queue.empty());
    // Messages "0" to "16" are pushed and the last one kept is "15", so a full queue of 16 refuses
    // the newest instead of dropping the oldest.
    for (int i = 0; i < 17; ++i) t.push("T", std::to_string(i), "gold");
    EXPECT_EQ(t.queue.size(), toasts::QUEUE_LIMIT);
    EXPECT_EQ(t.queue.back().message, "15");
    EXPECT_EQ(toasts::slide_right(0.0f), -336.0f);
    EXPECT_EQ(toasts::slide_right(0.3f), 16.0f);
    // Exactly five seconds is still within the showing time; the next 0.01 clears the toast.
    for (int i = 0; i < 5; ++i) t.advance(1.0f);
    EXPECT_TRUE(t.current);
    t.advance(0.01f);
    EXPECT_FALSE(t.current);
    // Clearing one toast and showing the next take separate advances, and the new one starts with
    // its elapsed time at zero.
    t.advance(0.01f);
    ASSERT_TRUE(t.current);
    EXPECT_EQ(t.current->message, "0");
    EXPECT_EQ(t.elapsed, 0.0f);
    EXPECT_TRUE(t.active());
}

}  // namespace

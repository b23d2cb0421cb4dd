/*
 * Plays a fixed script against the real armory menus, frame by frame, and checks what they leave
 * in the interface, the run and the saved profile. One system advances a frame counter, releases
 * the previous frame's input, presses that frame's key or scheduled control, then hands the frame
 * to the stage function for its range. Clicks and checks are tied together only by frame numbers:
 * a stage tests the result of an input sent a few frames earlier, so moving a schedule row means
 * moving its checks too. Later stages build on the profile and run state left by earlier ones.
 */
#include "armory/native_ui_test.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "app/phases.hpp"
#include "app/probe_status.hpp"
#include "app/settings_state.hpp"
#include "armory/native_ui_arsenal_test.hpp"
#include "armory/native_ui_viewer_test.hpp"
#include "armory/test_input.hpp"
#include "catalogues/classes/class_progression.hpp"
#include "engine/app.hpp"
#include "engine/audio/audio_plugin.hpp"
#include "engine/prelude.hpp"
#include "engine/ui/style.hpp"
#include "engine/ui/text.hpp"
#include "engine/window/window.hpp"
#include "hud/hud.hpp"
#include "hud/toasts.hpp"
#include "meta/meta_progress.hpp"
#include "meta/meta_runtime.hpp"
#include "meta/profile.hpp"
#include "meta/run_results.hpp"
#include "preview/preview.hpp"
#include "run/combat.hpp"
#include "scene/gameplay_state.hpp"
#include "test_protocol/launch_options.hpp"
#include "test_protocol/test_protocol.hpp"

namespace armory {

namespace {

using Kind = ArmoryAction::Kind;
using engine::KeyCode;
using engine::MouseButton;

// The test's last frame; it ends with success there.
constexpr std::uint32_t LAST_FRAME = 1330;

// The number of the frame last played, kept as a world resource between updates. Zero means the
// walk has not begun, which is the one moment a later start can be applied.
struct NativeUiTest {
    std::uint32_t frame = 0;
};

// One scripted input: the control to use, the frame to use it on and how it is pressed. A row
// without a fourth value is a left click.
struct Row {
    std::uint32_t frame;
    Kind kind;
    std::uint64_t value;
    ScheduledControl::Press press = ScheduledControl::Left;
};

// Short names that keep the table readable: R right-clicks a talent to take a rank back, L learns
// one through the keyboard.
constexpr ScheduledControl::Press R = ScheduledControl::Right;
constexpr ScheduledControl::Press L = ScheduledControl::LearnKey;

// Every scripted click of the whole walk, by frame; controls fall on even frames only.
constexpr Row SCHEDULE[] = {
    {24, Kind::StartingAbility, 0},
    {28, Kind::Rotate, 1},
    {40, Kind::Tab, 4},
    {180, Kind::Tab, 4},
    {676, Kind::Tab, 4},
    {706, Kind::Tab, 4},
    {44, Kind::Talent, 0, L},
    {48, Kind::Talent, 0, L},
    {52, Kind::Talent, 0, L},
    {56, Kind::Talent, 0, L},
    {60, Kind::Talent, 0, L},
    {64, Kind::Talent, 2, L},
    {68, Kind::Talent, 0, R},
    {80, Kind::Talent, 0, R},
    {76, Kind::Talent, 2, R},
    {88, Kind::ResetTalents, 0},
    {92, Kind::Tab, 1},
    {124, Kind::Tab, 1},
    {1166, Kind::Tab, 1},
    {104, Kind::Equip, 0},
    {106, Kind::Select, 3},
    {108, Kind::Equip, 3},
    {110, Kind::Select, 0},
    {112, Kind::Cosmetic, 0},
    {132, Kind::Tab, 3},
    {196, Kind::Tab, 3},
    {136, Kind::Select, 135},
    {144, Kind::Tab, 5},
    {152, Kind::Tab, 5},
    {190, Kind::Tab, 5},
    {1136, Kind::Tab, 5},
    {1178, Kind::Tab, 5},
    {156, Kind::Perk, 0},
    {1182, Kind::Perk, 0},
    {160, Kind::ConfirmPerks, 0},
    {1198, Kind::ConfirmPerks, 0},
    {164, Kind::Done, 0},
    {204, Kind::Done, 0},
    {698, Kind::Done, 0},
    {728, Kind::Done, 0},
    {1044, Kind::Done, 0},
    {184, Kind::Branch, 2},
    {208, Kind::Start, 0},
    {368, Kind::Start, 0},
    {380, Kind::Start, 0},
    {392, Kind::Start, 0},
    {552, Kind::Start, 0},
    {612, Kind::Start, 0},
    {756, Kind::Start, 0},
    {490, Kind::Settings, 0},
    {588, Kind::Archetype, 2},
    {702, Kind::Archetype, 2},
    {740, Kind::Archetype, 2},
    {658, Kind::Archetype, 1},
    {732, Kind::Archetype, 1},
    {680, Kind::Talent, 0, L},
    {1020, Kind::Talent, 0, L},
    {710, Kind::Talent, 1, L},
    {1002, Kind::Tab, 7},
    {1174, Kind::Tab, 7},
    {1016, Kind::Spec, 1},
    {1024, Kind::Spec, 0},
    {1172, Kind::Tab, 0},
    {1186, Kind::UndoPerks, 0},
    {1194, Kind::PerkRemove, 0},
};

using test_input::Frame;

using test_protocol::capture;
using test_protocol::resize_window;

void click_at(Frame& f, glm::vec2 physical) { test_input::click_at(f.world, physical); }
void capture(Frame& f, std::string_view name) { capture(f.world, name); }

using test_input::some_text_contains;

#define CHECK_TEXT(f, wanted)                             \
    TEST_CHECK_MSG(some_text_contains((f).world, wanted), \
                   std::string("assertion failed: some text contains \"") + (wanted) + "\"")

// True when at least one element of this kind has its own node set to Flex. Parents are not looked
// at, so a shown element inside a hidden panel still counts.
bool element_shown(engine::World& world, hud::Element::Kind kind) {
    for (auto [element, node] : world.query<const hud::Element&, const engine::Node&>())
        if (element.kind == kind && node.display == engine::Display::Flex) return true;
    return false;
}

// Finds the button by its action kind and clicks its centre, so the script holds no screen
// positions and works at both window sizes. A missing button is reported as a failed check with
// its frame number.
void click_hud_button(Frame& f, hud::Action::Kind kind) {
    if (const auto centre = test_input::hud_button_centre(f.world, kind)) return click_at(f, *centre);
    test_protocol::check_failed("No interface button of kind " + std::to_string(static_cast<int>(kind)) + " at frame " +
                                std::to_string(f.n));
}

// Turns a scheduled control into input for this frame. The learn key acts on the selected talent,
// so that path sets the selection directly and then presses Equal; the other presses must find the
// control on screen, and fail the check if it is not there.
void perform(Frame& f, const ScheduledControl& control) {
    if (control.press == ScheduledControl::LearnKey) {
        // Both selections get the talent's index before the key goes down, and the page is marked
        // dirty so that it is rebuilt with the new selection.
        f.a.selection = control.action.value;
        f.a.talent_selection = control.action.value;
        f.a.dirty = true;
        f.input.press_key(KeyCode::Equal);
        return;
    }
    const MouseButton button = control.press == ScheduledControl::Right ? MouseButton::Right : MouseButton::Left;
    if (test_input::click_control(f.world, control.action, button)) return;
    test_protocol::check_failed("Missing armory control " + control.action.debug_text() + " at frame " +
                                std::to_string(f.n));
}

// Reads the profile again from its path into a separate store. Comparing that copy with the
// expected values proves they were written out, which the profile in memory could not show.
profile::ProfileStore reload_profile(engine::World& world) {
    return profile::load_profile(profile::profile_path(world.resource_or_default<launch::LaunchOptions>()));
}

// The reward of a prepared run with one boss, credited in memory.
void credit(Frame& f, bool won) {
    // The reward is worked out from the run's elapsed time and kills, so prepare_finished_run has
    // to be called before this.
    const run_rules::RunOptions options = f.state.options;
    const auto reward = meta_progress::run_reward(f.state.elapsed, f.state.kills, 1, won, 0, options);
    profile::credit_run(f.profile.data, f.state.run_id, reward, won, options);
}

// Sets the figures a reward depends on. The single defeated boss matches the 1 that credit passes
// to run_reward, so change the two together.
void prepare_finished_run(Frame& f, float elapsed, std::uint32_t kills) {
    f.state.elapsed = elapsed;
    f.state.kills = kills;
    f.state.progress.bosses_defeated = 1;
}

// Replaces the whole damage table: sources not listed become zero, so nothing dealt earlier in the
// run can shift the expected total. An index outside the table throws through at().
void set_damage(combat::RunState& state, std::initializer_list<std::pair<std::size_t, double>> totals) {
    state.damage_by_source.fill(0.0);
    for (auto [source, amount] : totals) state.damage_by_source.at(source) = amount;
}

// --- the walk through the armory -----------------------------------------------------------

void navigation(Frame& f) {
    auto& meta = f.profile.data.meta;
    switch (f.n) {
        case 1: {
            // With a scale factor of 1, logical and physical pixels are the same, so positions and
            // captures do not depend on the display's scaling.
            test_protocol::primary_window(f.world).resolution.scale_factor_override = 1.0f;
            meta.archetype = 0;
            f.profile.data.talent_xp = 4000;
            f.profile.data.completed_runs = 10;
            f.profile.data.wins = 1;
            meta_progress::update_achievements(meta, 10, 1);
            // The walk must run silently, so the global volume has to be zero from its first
            // frame.
            const float volume = f.world.resource<engine::GlobalVolume>().volume.to_linear();
            TEST_CHECK_EQ(volume, 0.0f);
            break;
        }
        case 20: {
            capture(f, "armory-home.png");
            std::vector<std::uint64_t> classes;
            std::vector<std::uint64_t> starters;
            for (const ArmoryAction& action : f.world.query<const ArmoryAction&>()) {
                if (action.kind == Kind::Archetype) classes.push_back(action.value);
                if (action.kind == Kind::StartingAbility) starters.push_back(action.value);
            }
            // The query gives no promised order, so the class buttons are sorted before the
            // comparison. Class 0, set in frame 1, must have no button. The starters are compared
            // unsorted, so their order counts as well.
            std::sort(classes.begin(), classes.end());
            TEST_CHECK_EQ(classes, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
            TEST_CHECK_EQ(starters, class_progression::starting_abilities(meta));
            break;
        }
        case 32: capture(f, "armory-character.png"); break;
        case 34: {
            // Results of the clicks on frames 24 and 28: starter 0 is chosen, and the rotate
            // button has left the preview within 0.01 of half a turn.
            TEST_CHECK_EQ(meta.starter, 0u);
            const float yaw = f.world.resource<preview::Preview>().yaw;
            TEST_CHECK(std::abs(yaw - 3.14159265f) < 0.01f);
            break;
        }
        // Four captures in a row, starting on the frame that clicks the tab, record the page
        // change frame by frame.
        case 40: capture(f, "armory-switch-0.png"); break;
        case 41: capture(f, "armory-switch-1.png"); break;
        case 42: capture(f, "armory-switch-2.png"); break;
        case 43: capture(f, "armory-switch-3.png"); break;
        case 72:
            capture(f, "armory-talents.png");
            // Five learn presses (frames 44 to 60) give talent 0 its five ranks and frame 64 gives
            // talent 2 one. The right click on talent 0 at frame 68 has already happened, so a
            // value still at 5 shows that the refund was refused while talent 2 held a rank.
            TEST_CHECK_EQ(meta.talents.at(0), 5);
            TEST_CHECK_EQ(meta.talents.at(2), 1);
            break;
        case 84:
            // Once frame 76 has taken back talent 2, the same right click works at frame 80:
            // talent 2 is at 0 and talent 0 goes from 5 to 4.
            TEST_CHECK_EQ(meta.talents.at(0), 4);
            TEST_CHECK_EQ(meta.talents.at(2), 0);
            break;
        case 96:
            // Six kills for five bosses: p runs 0, 1, 2, 3, 4, 0, so the last one repeats the key
            // "fixture:0". The count of 5 checked at frame 118 shows that the repeat was not
            // counted again.
            for (std::uint64_t piece = 0; piece < 6; ++piece) {
                const std::uint64_t p = piece % 5;
                f.state.discoveries.push_back(
                    combat::BossKill{"fixture:" + std::to_string(p), meta.archetype, p, true});
            }
            break;
        case 116: capture(f, "armory-collection.png"); break;
        case 118: {
            auto& profile = f.profile;
            TEST_CHECK_EQ(profile.data.meta.bosses, 5u);
            TEST_CHECK(std::all_of(profile.data.meta.collected.begin(), profile.data.meta.collected.end(),
                                   [](bool c) { return c; }));
            // Pieces 0 and 3 were equipped on frames 104 and 108, and frame 112 switched the look
            // of piece 0 off. Hiding a piece must leave it equipped.
            TEST_CHECK(profile.data.meta.equipped[0] && profile.data.meta.equipped[3]);
            TEST_CHECK(!profile.data.meta.visible[0]);
            // This bonus is checked again at frame 322's step as permanent[2] of the started run,
            // which ties the worn pieces to the run's own values.
            TEST_CHECK(profile.data.meta.bonuses()[2] > 0.14);
            const auto& toasts = f.world.resource<toasts::Toasts>();
            TEST_CHECK_MSG(toasts.active(), "assertion failed: return_scene.toasts.active()");
            break;
        }
        case 120: capture(f, "armory-toast.png"); break;
        case 128: capture(f, "armory-loot.png"); break;
        case 140: capture(f, "armory-codex.png"); break;
        case 148: capture(f, "armory-achievements.png"); break;
        case 158:
            // The perk click of frame 156 may change only the pending choice; the profile stays at
            // {0, 0} until the confirm click of frame 160, and frame 162 then expects {1, 0}.
            TEST_CHECK_EQ(meta.perks, (std::array<std::uint8_t, 2>{0, 0}));
            TEST_CHECK_MSG(f.a.pending_perks.has_value(), "assertion failed: a.pending_perks.has_value()");
            TEST_CHECK_EQ(*f.a.pending_perks, (std::pair<std::uint8_t, std::uint8_t>{1, 0}));
            break;
        case 160: capture(f, "armory-rewards.png"); break;
        case 162: TEST_CHECK_EQ(meta.perks, (std::array<std::uint8_t, 2>{1, 0})); break;
        case 168: resize_window(f.world, 1024, 720); break;
        case 171: TEST_CHECK_MSG(f.a.focus.has_value(), "Tab must focus a menu control"); break;
        case 176: capture(f, "armory-home-compact.png"); break;
        // Focus is placed by hand on talent 40, and the Tab key of frame 187 must move it one on
        // to 41. That talent lies low in the tree, so the canvas has to scroll up by more than 200
        // pixels to show it.
        case 186: f.a.focus = ArmoryAction::of(Kind::Talent, 40); break;
        case 188:
            capture(f, "armory-talents-compact.png");
            TEST_CHECK_EQ(f.a.focus, std::optional<ArmoryAction>(ArmoryAction::of(Kind::Talent, 41)));
            TEST_CHECK_MSG(f.a.canvas_offset.y < -200.0f, "Keyboard focus must reveal lower talent rows");
            TEST_CHECK_MSG(f.a.branch == 2, "Keyboard focus must select the compact Exploration branch");
            break;
        case 194: capture(f, "armory-rewards-compact.png"); break;
        case 200: capture(f, "armory-codex-compact.png"); break;
        case 214: {
            auto& ui = f.ui;
            auto& a = f.a;
            auto& state = f.state;
            TEST_CHECK(ui.started && !a.open);
            TEST_CHECK(!a.visible);
            // The run started on frame 208 must hold the chosen starter, ability 0, at rank 1 and
            // nothing in ability 1.
            TEST_CHECK_EQ(state.progress.ranks.at(0), 1);
            TEST_CHECK_EQ(state.progress.ranks.at(1), 0);
            TEST_CHECK(state.progress.permanent[2] > 0.14);
            TEST_CHECK_EQ(state.progress.selection.free_rerolls, 4u);
            const profile::ProfileStore loaded = reload_profile(f.world);
            TEST_CHECK(loaded.writable);
            TEST_CHECK_EQ(loaded.data.meta.starter, 0u);
            TEST_CHECK_EQ(loaded.data.meta.archetype, 1u);
            TEST_CHECK(!loaded.data.meta.class_builds.empty() && loaded.data.meta.class_builds[0].has_value());
            TEST_CHECK_EQ(loaded.data.meta.perks, (std::array<std::uint8_t, 2>{1, 0}));
            TEST_CHECK_EQ(loaded.data.talent_xp, 4000u);
            test_protocol::log_pass("ARMORY_NATIVE",
                                    "navigation_talents_gates_refund_save_boss_dedup_collection_cosmetics_codex_"
                                    "rewards_preview_start_compact");
            break;
        }
        default: break;
    }
}

// --- back from a run, and the results screen -----------------------------------------------

void run_return(Frame& f) {
    auto& ui = f.ui;
    auto& a = f.a;
    auto& state = f.state;
    switch (f.n) {
        case 360:
            ui.started = true;
            a.open = false;
            state.won = true;
            state.dead = false;
            // An upgrade choice is left waiting on purpose: the results must still appear over it,
            // which the overlay check at frame 362 relies on.
            state.progress.pending = 1;
            state.spawning = false;
            state.enemy_attacks = false;
            prepare_finished_run(f, 360.0f, 250);
            // These add up to the total expected on screen: 12345 + 3456 + 2000 + 750 + 250 =
            // 18,801.
            set_damage(state, {{0, 12345}, {1, 3456}, {4, 2000}, {12, 750}, {13, 250}});
            credit(f, true);
            break;
        case 362:
            TEST_CHECK_TEXT(f.world, "Total damage: 18,801");
            capture(f, "run-victory-damage.png");
            TEST_CHECK_TEXT(f.world, "+1 TALENT POINT");
            TEST_CHECK_TEXT(f.world, "NEXT TALENT POINT");
            TEST_CHECK_MSG(element_shown(f.world, hud::Element::Overlay),
                           "Run result must remain accessible with pending upgrades");
            break;
        case 366:
            capture(f, "return-main-menu.png");
            // The Escape of frame 364 has led back to the first armory page. The won flag must
            // survive that and be cleared only by the start click of frame 368.
            TEST_CHECK(!ui.started && a.visible && a.page == 0);
            TEST_CHECK_MSG(state.won, "Return must preserve the finished run until its next start");
            break;
        case 372:
            TEST_CHECK(ui.started && !state.won && !state.dead && state.progress.pending == 0);
            state.dead = true;
            // A second set for the defeat screen: 1234 + 800 + 300 = 2,334, with the earlier
            // victory's sources cleared.
            set_damage(state, {{4, 1234}, {7, 800}, {12, 300}});
            prepare_finished_run(f, 360.0f, 250);
            credit(f, false);
            resize_window(f.world, 1024, 720);
            a.open = false;
            break;
        case 374:
            capture(f, "run-defeat-damage-compact.png");
            TEST_CHECK_TEXT(f.world, "Total damage: 2,334");
            break;
        case 376: click_hud_button(f, hud::Action::ResultsMainMenu); break;
        case 378: TEST_CHECK(!ui.started && a.visible && state.dead); break;
        case 384:
            TEST_CHECK(ui.started && !state.dead && !state.won);
            resize_window(f.world, 1600, 1000);
            // Level 45 and 500 seconds are values a new run cannot have, so frame 396 can tell a
            // real restart (level 1, under one second) from a resumed run.
            state.progress.level = 45;
            state.elapsed = 500.0f;
            f.session.paused = true;
            break;
        case 386:
            capture(f, "pause-main-menu.png");
            TEST_CHECK(element_shown(f.world, hud::Element::ReturnMenu));
            break;
        case 388: click_hud_button(f, hud::Action::MainMenu); break;
        case 390:
            TEST_CHECK(!ui.started && a.visible && !state.dead && !state.won);
            // Leaving an unfinished run must ask for a restart, since neither dead nor won marks
            // it as over. The next start uses the request up, as frame 404's step checks.
            TEST_CHECK(ui.restart_on_start);
            break;
        case 396: {
            TEST_CHECK(ui.started && !state.dead && !state.won && !ui.restart_on_start);
            TEST_CHECK_EQ(state.progress.level, 1u);
            TEST_CHECK(state.elapsed < 1.);
            test_protocol::log_pass("RUN_RETURN_NATIVE",
                                    "victory_escape_pending_rewards_death_button_fresh_restart_silent_output");
            state.dead = true;
            state.enemy_attacks = false;
            state.spawning = false;
            // Ranks are cleared first so that exactly the four upgrades set next appear in this
            // prepared defeat.
            std::fill(state.progress.ranks.begin(), state.progress.ranks.end(), 0);
            for (std::size_t upgrade : {0, 2, 9, 10}) state.progress.ranks.at(upgrade) = 1;
            state.progress.level = 18;
            state.progress.gold_earned = 38;
            state.progress.chests_opened = 4;
            prepare_finished_run(f, 276.0f, 621);
            set_damage(state, {{0, 27508}, {2, 20640}, {4, 48593}, {5, 41161}, {13, 467}});
            state.last_slot = 0;
            state.progress.permanent_blade = true;
            auto& meta = f.profile.data.meta;
            meta.skin = 1;
            meta.collected.fill(true);
            meta.equipped = {false, true, true, true, true};
            meta.visible.fill(true);
            credit(f, false);
            break;
        }
        case 402: capture(f, "results-redesign-desktop.png"); break;
        case 404:
            resize_window(f.world, 1024, 720);
            // Fourteen sources with different amounts, 1000 up to 14000, make the list too long
            // for the compact window, which the scroll step needs.
            for (std::size_t i = 0; i < 14; ++i) state.damage_by_source[i] = static_cast<double>(i + 1) * 1000.0;
            break;
        case 408: capture(f, "results-redesign-compact.png"); break;
        case 410:
            f.input.send(engine::MouseWheel{engine::MouseScrollUnit::Pixel, 0.0f, -20.0f,
                                            test_protocol::primary_window_entity(f.world)});
            break;
        case 414: {
            capture(f, "results-redesign-scrolled.png");
            float offset = 0.0f;
            for (auto [scroll, marker] :
                 f.world.query<const engine::ScrollPosition&, const run_results::ResultScroll&>()) {
                (void)marker;
                // Takes the largest offset among the result scroll areas, so one that has moved is
                // enough; it stays 0 if the wheel event of frame 410 had no effect.
                offset = std::max(offset, scroll.offset.y);
            }
            TEST_CHECK(offset > 0.0f);
            break;
        }
        case 416: state.damage_by_source.fill(0.0); break;
        case 418: capture(f, "results-redesign-empty.png"); break;
        case 420: click_hud_button(f, hud::Action::TryAgain); break;
        case 424: {
            TEST_CHECK(ui.started && !state.dead && !state.won && state.progress.level == 1);
            TEST_CHECK_EQ(state.damage_by_source, (std::array<double, combat::DAMAGE_SOURCES>{}));
            test_protocol::log_pass("RESULTS_REDESIGN_NATIVE",
                                    "desktop_compact_sorted_damage_14_sources_scroll_empty_real_model_retry");
            // Leaves the run and sets the armory back to its first page and skin 0, the starting
            // point for the readability stages that follow.
            ui.started = false;
            state.spawning = false;
            a.open = false;
            a.page = 0;
            a.dirty = true;
            f.profile.data.meta.skin = 0;
            // The readability captures show the character at the viewer's starting distance.
            f.world.resource<preview::Preview>().distance = 4.4f;
            break;
        }
        default: break;
    }
}

// Runs before any new press, so an input lasts one frame and the next press of the same key is a
// fresh one. A key newly used by the script must be added to this list, or it stays held down.
void release_input(Frame& f) {
    if (f.n != 261) f.input.release_mouse(MouseButton::Left);  // held on for the viewer drag
    f.input.release_mouse(MouseButton::Right);
    for (KeyCode key : {KeyCode::Equal, KeyCode::Tab, KeyCode::Enter, KeyCode::Escape, KeyCode::KeyM})
        f.input.release_key(key);
}

// Keys that belong to no control. Their effects are checked a frame or two later: the Tab of frame
// 170 at 171, that of 187 at 188, the Escape of 364 at 366.
void fixed_keys(Frame& f) {
    switch (f.n) {
        case 170:
        case 187: f.input.press_key(KeyCode::Tab); break;
        case 172: f.input.press_key(KeyCode::Enter); break;
        case 174: {
            // The Enter of frame 172 activates whatever Tab had focused, which may be the
            // settings. Escape is sent only if that menu is open, so it cannot act on the armory
            // instead.
            const auto* menu = f.world.get_resource<settings::SettingsMenu>();
            if (menu && menu->open) f.input.press_key(KeyCode::Escape);
            break;
        }
        case 364:
        case 548:
        case 566: f.input.press_key(KeyCode::Escape); break;
        case 576:
        case 580: f.input.press_key(KeyCode::KeyM); break;
        default: break;
    }
}

// Plays one frame of the walk per update. It does nothing unless the menu test was asked for, no
// other interface test was named and this driver is selected, and the counter stands still until a
// picture has been presented.
void run_native_ui_test(engine::World& world) {
    const auto* options = world.get_resource<launch::LaunchOptions>();
    if (!options || !options->menu_test) return;
    if (other_ui_test_requested(launch::process_arguments())) return;
    if (!test_protocol::selected(test_protocol::Driver::ArmoryNative)) return;
    const auto* status = world.get_resource<launch::ProbeStatus>();
    if (!status || !status->presented) return;
    auto& test = world.init_resource<NativeUiTest>();
    if (test.frame >= LAST_FRAME) return;
    const std::uint32_t first = walk_start_frame(launch::process_arguments());
    // Starting at 676, for example, plays frame 1's setup, prepares the profile and stores 675, so
    // the next update plays 676. The return keeps the setup and the first played frame in separate
    // updates.
    if (test.frame == 0 && first > 1) {
        // A walk started later still gets the first frame's window and profile.
        Frame start = test_input::frame_of(world, 1);
        navigation(start);
        prepare_walk_from(world, first);
        test.frame = first - 1;
        return;
    }
    Frame f = test_input::frame_of(world, ++test.frame);
    test_protocol::set_check_context("armory test frame " + std::to_string(f.n));
    release_input(f);
    fixed_keys(f);
    // Input goes in before the stage runs, so a stage on the same frame number sees the click sent
    // but not yet the interface's answer to it.
    if (const auto control = scheduled_control(f.n)) perform(f, *control);
    // The order of these tests matters: frames from 1000 on also pass the ARSENAL_FIRST_FRAME
    // test, so the parity test has to come first. Frame 583 falls in no range and plays no stage.
    if (f.n < 220) navigation(f);
    else if (f.n <= 356) viewer_stages(world, f.n);
    else if (f.n <= 424) run_return(f);
    else if (f.n <= 582) readability_stages(world, f.n);
    else if (f.n >= PARITY_FIRST_FRAME) menu_parity_stages(world, f.n);
    else if (f.n >= ARSENAL_FIRST_FRAME) {
        // Stepping back makes the next update count up to the same number again. Its keys and
        // scheduled control are then sent a second time too, so they must bear repeating.
        if (!arsenal_stages(world, f.n)) --test.frame;
    }
    if (f.n == LAST_FRAME) world.write_message(engine::AppExit::success());
}

}  // namespace

// Compares whole arguments, so an option with anything appended, such as "--gear-test=1", does not
// count.
bool other_ui_test_requested(std::span<const std::string> args) {
    static constexpr std::array<std::string_view, 6> OTHERS{"--gear-test",   "--menus-test",   "--icons-test",
                                                            "--roster-test", "--outfits-test", "--migration-test"};
    return std::any_of(args.begin(), args.end(), [](const std::string& arg) {
        return std::find(OTHERS.begin(), OTHERS.end(), arg) != OTHERS.end();
    });
}

// Gives the frame named by --armory-from, or 1 without that option. The value is compared as text
// with the listed starts, so "676" is accepted while "0676" or "677" fails the check.
std::uint32_t walk_start_frame(std::span<const std::string> args) {
    constexpr std::string_view OPTION = "--armory-from=";
    for (const std::string& arg : args) {
        if (!arg.starts_with(OPTION)) continue;
        const std::string_view value = std::string_view(arg).substr(OPTION.size());
        constexpr std::uint32_t STARTS[] = {1, ARSENAL_FIRST_FRAME, CLASS_DEPTH_FIRST_FRAME, PARITY_FIRST_FRAME,
                                            REBUILD_FIRST_FRAME};
        for (std::uint32_t first : STARTS)
            if (value == std::to_string(first)) return first;
        test_protocol::check_failed("--armory-from takes 1, 584, 676, 1000 or 1152, not " + std::string(value));
    }
    return 1;
}

std::optional<ScheduledControl> scheduled_control(std::uint32_t n) {
    // The first row for a frame wins and a second one for the same frame would be ignored without
    // notice, so frame numbers must stay unique. The rows need no sorting, because the whole table
    // is searched.
    for (const Row& row : SCHEDULE)
        if (row.frame == n) return ScheduledControl{ArmoryAction::of(row.kind, row.value), row.press};
    return std::nullopt;
}

// The system is added whatever the launch options are; run_native_ui_test itself returns at once
// when the test is not wanted.
void add_native_ui_test(engine::App& app) {
    // Right after the input step, so a press or cursor move made here is seen by the interface,
    // the armory and the run's buttons in this same frame.
    app.add_systems(engine::PreUpdate, run_native_ui_test | engine::in_set<phases::MenuTestDrive>());
}

}  // namespace armory

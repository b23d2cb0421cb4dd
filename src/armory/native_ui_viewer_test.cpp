/*
 * Plays a fixed script against the armory menu, the options screen, the pause menu and the large
 * map, and checks the outcome. Each call builds a Stage of references into the world for the given
 * frame, and a switch on the frame number then changes state, sends input, takes a capture or runs
 * a check. An action and its check usually sit in different cases a few frames apart, so cases
 * depend on the earlier ones having run in order. What must last between frames lives in the
 * world's resources, among them ViewerMemory, whose single snapshot a later stage overwrites.
 */
#include "armory/native_ui_viewer_test.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "app/options_screen.hpp"
#include "app/packed_assets.hpp"
#include "app/settings.hpp"
#include "armory/armory_state.hpp"
#include "armory/test_input.hpp"
#include "catalogues/items/equipment.hpp"
#include "engine/prelude.hpp"
#include "engine/render/visibility.hpp"
#include "engine/ui/style.hpp"
#include "engine/window/window.hpp"
#include "hud/hud.hpp"
#include "meta/profile.hpp"
#include "preview/preview.hpp"
#include "run/combat.hpp"
#include "scene/gameplay_state.hpp"
#include "test_protocol/test_protocol.hpp"

namespace armory {

namespace {

using options_screen::SettingKey;
using options_screen::SettingsAction;

constexpr float DRAG_START_YAW = 2.5415926f;  // pi - 0.6
// The wheel check at frame 267 compares with this figure and not with a distance read before the
// scroll, so the preview has to stand at this distance at frame 266.
constexpr float START_ZOOM = 4.4f;

// A frame of the script with the preview and the test's memory beside it.
struct Stage : test_input::Frame {
    preview::Preview& preview;
    ViewerMemory& memory;
};

// Both entry points call this anew each frame, so init_resource has to hand back the existing
// memory: the snapshot stored at frame 320 is read through another Stage at frame 328.
Stage stage_of(engine::World& world, std::uint32_t n) {
    return {test_input::frame_of(world, n), world.resource<preview::Preview>(), world.init_resource<ViewerMemory>()};
}

// The one node marked as the preview surface; `what` names it in the failure.
struct Surface {
    // Physical pixels, as click_at expects; frame 266 divides by the scale factor itself before it
    // moves the cursor.
    glm::vec2 centre;
    glm::vec2 size;
};
// The label does not select anything: the query is the same for the character and the talent
// viewport, so the result is whichever surface exists in that frame. The final dereference relies
// on the check before it not returning on failure.
Surface the_surface(Stage& s, std::string_view what) {
    std::optional<Surface> found;
    for (auto [node, transform] :
         s.world.query<const engine::ComputedNode&, const engine::UiGlobalTransform&, engine::With<PreviewSurface>>()) {
        TEST_CHECK_MSG(!found, std::string(what) + ": several entities (one preview surface expected)");
        found = Surface{transform.translation, node.size};
    }
    TEST_CHECK_MSG(found, std::string(what) + ": no entity (one preview surface expected)");
    return *found;
}

std::optional<glm::quat> limb_rotation(engine::World& world, std::uint64_t part) {
    for (auto [limb, transform] : world.query<const preview::PreviewLimb&, const engine::Transform&>())
        if (limb.index == part) return transform.rotation;
    return std::nullopt;
}

void show_page(Stage& s, std::uint64_t page, std::uint64_t selected = 0) {
    s.a.page = page;
    s.a.selection = selected;
    s.a.canvas_offset = glm::vec2(0.0f);
    s.a.dirty = true;
}

// Collects and shows everything so that the first of the five pieces is the only equipment that
// varies; frames 324 to 340 switch it directly.
void dress_for_idle(profile::Profile& profile, bool first_piece) {
    auto& meta = profile.meta;
    meta.collected.fill(true);
    meta.equipped = {first_piece, true, true, true, true};
    meta.visible.fill(true);
}

void wide_talent_layout_check(Stage& s) {
    const Surface viewport = the_surface(s, "talent viewport");
    const float needed = seven_row_height(static_cast<float>(s.a.height));
    TEST_CHECK_MSG(viewport.size.y >= needed, "All seven rows must fit the wide talent viewport (talent viewport " +
                                                  std::to_string(viewport.size.y) + " px high, at least " +
                                                  std::to_string(needed) + " px expected)");
}

// Parts 2 and 3 must rest at the identity, while part 4 must have left the rotation stored at
// frame 320. It has to run before frame 348 replaces that snapshot.
void idle_pose_checks(Stage& s) {
    for (auto [limb, transform] : s.world.query<const preview::PreviewLimb&, const engine::Transform&>()) {
        if (limb.index != 2 && limb.index != 3) continue;
        // In float arithmetic the closest dot product below 1 already gives about 0.0007 radians,
        // so the limit below passes only when the dot product comes out as 1 after clamping.
        const float angle = rotation_angle(transform.rotation, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        TEST_CHECK_MSG(angle < 0.0001f, "assertion failed: idle leg (preview part " + std::to_string(limb.index) +
                                            ") angle to the identity < 0.0001 (found " + std::to_string(angle) + ")");
    }
    const std::optional<glm::quat> arm = limb_rotation(s.world, 4);
    TEST_CHECK_MSG(arm, "preview arm: no entity (preview part 4)");
    TEST_CHECK_MSG(s.memory.snapshot, "idle snapshot");
    TEST_CHECK_MSG(rotation_angle(*arm, s.memory.snapshot->rotation) > 0.02f,
                   "Visible viewer must animate its actual arm while idle legs stay still");
}

}  // namespace

float rotation_angle(const glm::quat& a, const glm::quat& b) {
    const float dot = std::min(std::abs(glm::dot(a, b)), 1.0f);
    return 2.0f * std::acos(dot);
}

// Divides what is left after 380 over seven rows and keeps it between 84 and 108. A height of 1000
// gives 620 / 7, about 88.6; 720 would give 48.6 and is raised to 84. The lower limit acts below
// 968, the upper above 1136.
float talent_row_pitch(float height) { return std::clamp((height - 380.0f) / 7.0f, 84.0f, 108.0f); }

// Seven rows have six steps of one pitch between them, plus a fixed 162. For a height of 1000 that
// is 531.4 + 162, about 693.4.
float seven_row_height(float height) { return 6.0f * talent_row_pitch(height) + 72.0f + 90.0f; }

void viewer_stages(engine::World& world, std::uint32_t n) {
    Stage s = stage_of(world, n);
    auto& meta = s.profile.data.meta;
    auto& preview = s.preview;
    switch (n) {
        case 220:
            // The viewer over a quiet run: nothing spawns and nothing hurts while the menu is up.
            s.ui.started = false;
            s.state.spawning = false;
            s.state.enemy_attacks = false;
            s.a.open = false;
            s.a.page = 0;
            s.a.dirty = true;
            // No later viewer stage resizes the window, so the talent layout check at frame 296
            // counts on this size.
            test_protocol::resize_window(world, 1600, 1000);
            meta.starter = 0;
            meta.equipped.fill(false);
            preview.yaw = DRAG_START_YAW;
            break;
        case 226: test_protocol::capture(world, "viewer-sword.png"); break;
        // Each starter is set six frames before its capture, and two frames pass after a capture
        // before the next change.
        case 228: meta.starter = 1; break;
        case 234: test_protocol::capture(world, "viewer-axe.png"); break;
        case 236: meta.starter = 2; break;
        case 242: test_protocol::capture(world, "viewer-mace.png"); break;
        case 244: meta.starter = 3; break;
        case 250: test_protocol::capture(world, "viewer-spear.png"); break;
        case 252: meta.skin = 1; break;
        case 258: test_protocol::capture(world, "viewer-tesmer.png"); break;
        case 260:
            // click_at presses without releasing, so the button is still down when the motion
            // below arrives and through frame 261.
            test_input::click_at(world, the_surface(s, "character viewport").centre);
            s.input.move_mouse({20.0f, 8.0f});
            break;
        case 261: {
            // The button stays held and the cursor leaves the viewer: the drag belongs to the pressed one.
            (void)the_surface(s, "character viewport");
            // The cursor target is physical (2, 2), in the window corner; at a scale factor of 2
            // it is sent as (1, 1).
            const float scale = test_protocol::primary_window(world).resolution.scale_factor();
            s.input.move_cursor(glm::vec2(2.0f, 2.0f) / scale);
            s.input.move_mouse({20.0f, 8.0f});
            break;
        }
        case 264:
            TEST_CHECK_MSG(std::abs(preview.yaw - DRAG_START_YAW) > 0.3f,
                           "Dragging the pressed viewport must rotate the model");
            TEST_CHECK_MSG(preview.pitch > 0.2f, "Vertical dragging must tilt the camera");
            test_protocol::log_pass("PREVIEW_DRAG", "pressed_surface_yaw_pitch");
            test_protocol::capture(world, "viewer-drag.png");
            break;
        case 266: {
            const float scale = test_protocol::primary_window(world).resolution.scale_factor();
            // Frame 261 left the cursor in the corner, so it has to return to the viewer for the
            // wheel to count there.
            s.input.move_cursor(the_surface(s, "viewer").centre / scale);
            s.input.scroll(1.0f);
            break;
        }
        case 267:
            TEST_CHECK_MSG(preview.distance < START_ZOOM, "Wheel over the viewer must zoom");
            test_protocol::log_pass("PREVIEW_ZOOM");
            break;
        case 268: show_page(s, 1); break;
        case 272: test_protocol::capture(world, "menu-final-collection.png"); break;
        case 276: show_page(s, 2); break;
        case 280: test_protocol::capture(world, "menu-final-loot.png"); break;
        case 284: show_page(s, 3); break;
        case 288: test_protocol::capture(world, "menu-final-codex.png"); break;
        case 292: show_page(s, 4, 4); break;
        case 296:
            wide_talent_layout_check(s);
            test_protocol::capture(world, "menu-final-talents.png");
            test_protocol::log_pass("TALENT_WIDE_LAYOUT", "all_seven_rows");
            break;
        case 300: show_page(s, 5); break;
        case 304: test_protocol::capture(world, "menu-final-achievements.png"); break;
        case 308: show_page(s, 6); break;
        case 312: test_protocol::capture(world, "menu-final-rewards.png"); break;
        case 316:
            // Sets again what the drag, the wheel and the earlier captures changed, so that the
            // idle captures start from a known pose, camera and outfit.
            s.a.page = 0;
            s.a.dirty = true;
            meta.skin = 0;
            meta.starter = 0;
            dress_for_idle(s.profile.data, false);
            preview.clock = 0.0f;
            preview.yaw = 2.6915927f;  // pi - 0.45
            preview.pitch = 0.12f;
            preview.distance = 3.2f;
            break;
        case 320: {
            test_protocol::capture(world, "viewer-idle-brannock-0.png");
            const std::optional<glm::quat> arm = limb_rotation(world, 4);
            TEST_CHECK_MSG(arm, "preview arm: no entity (preview part 4)");
            // Keeps the arm for the comparison at frame 328. The clock is stored as found, since
            // it may have advanced from the 0 set at frame 316.
            s.memory.snapshot = ViewerSnapshot{preview.clock, *arm};
            break;
        }
        case 324:
            preview.clock = 0.7f;
            meta.equipped[0] = true;
            break;
        case 328:
            test_protocol::capture(world, "viewer-idle-brannock-1.png");
            idle_pose_checks(s);
            break;
        case 332:
            meta.skin = 1;
            meta.equipped[0] = false;
            preview.clock = 0.0f;
            break;
        case 336: test_protocol::capture(world, "viewer-idle-tesmer-0.png"); break;
        case 340:
            preview.clock = 0.7f;
            meta.equipped[0] = true;
            break;
        case 344: test_protocol::capture(world, "viewer-idle-tesmer-1.png"); break;
        case 348: {
            // The codex numbers the upgrades first, then the jewelry, then the amulets.
            meta.seen.push_back("amulet:23");
            // The 23 must agree with the id pushed to seen above. With 10 jewels, for instance,
            // the selection would be FIRST_CODEX_ENTRY + 33.
            show_page(s, 3, FIRST_CODEX_ENTRY + equipment::JEWELRY->size() + 23);
            // Replaces the idle snapshot, which frame 328 has finished with. Only the clock is
            // compared from here on, so the rotation is left at the identity.
            s.memory.snapshot = ViewerSnapshot{preview.clock, glm::quat(1.0f, 0.0f, 0.0f, 0.0f)};
            break;
        }
        case 350: test_protocol::capture(world, "legendary-trident-codex.png"); break;
        case 352:
            TEST_CHECK_TEXT(world, "Stormcaller Conduit");
            TEST_CHECK_TEXT(world, "Trident evolution");
            TEST_CHECK_MSG(s.memory.snapshot, "idle clock");
            // Exact comparison of floats works here because a clock that stands still keeps its
            // value to the bit, while a single tick would change it.
            if (preview.clock != s.memory.snapshot->clock)
                test_protocol::check_failed(
                    "Hidden viewer must stop animating: assertion failed: preview.clock == "
                    "snapshot.clock (found " +
                    std::to_string(preview.clock) + ", expected " + std::to_string(s.memory.snapshot->clock) + ")");
            s.a.page = 0;
            s.a.dirty = true;
            break;
        case 356:
            TEST_CHECK_MSG(s.memory.snapshot, "idle clock");
            TEST_CHECK_MSG(preview.clock > s.memory.snapshot->clock, "Visible viewer must resume animation");
            test_protocol::log_pass("PREVIEW_IDLE_NATIVE", "actual_limb_motion_hidden_freeze_resume");
            break;
        default: break;
    }
}

// --- readability, options, pause and map -------------------------------------------------------

namespace {

// What the checks read of the options screen and the run scene, under the names their messages use.
struct Preferences {
    settings::Settings& data;
};
struct ReturnScene {
    settings::SettingsMenu& settings;
    gameplay::Session& session;
    Preferences preferences;
};
ReturnScene return_scene_of(engine::World& world) {
    return {world.resource<settings::SettingsMenu>(),
            world.resource<gameplay::Session>(),
            {world.resource<settings::Settings>()}};
}

std::string describe(const SettingsAction& action) {
    using Kind = SettingsAction::Kind;
    const auto key = std::to_string(static_cast<int>(action.key));
    switch (action.kind) {
        case Kind::Tab: return "Tab(" + std::to_string(action.tab) + ")";
        case Kind::Toggle: return "Toggle(" + key + ")";
        case Kind::Step: return "Step(" + key + ", " + std::to_string(action.amount) + ")";
        case Kind::Defaults: return "Defaults";
        case Kind::Done: return "Done";
    }
    return "?";
}

// Compares the whole action, amount included, so a step of -5 does not match the button for a step
// of 5.
void click_setting(Stage& s, const SettingsAction& wanted) {
    for (auto [action, transform] : s.world.query<const SettingsAction&, const engine::UiGlobalTransform&>())
        if (action == wanted) return test_input::click_at(s.world, transform.translation);
    test_protocol::check_failed("settings button: no entity (" + describe(wanted) + " on the options screen)");
}

// Clicks the middle of the track, which stands for half the range: frame 542 clicks the master
// volume and frame 544 expects 50.
void click_slider(Stage& s, SettingKey key) {
    for (auto [slider, transform] : s.world.query<const options_screen::Slider&, const engine::UiGlobalTransform&>())
        if (slider.key == key) return test_input::click_at(s.world, transform.translation);
    test_protocol::check_failed("master slider: no entity (the master-volume track on the options screen)");
}

void click_pause_control(Stage& s, hud::Action::Kind kind) {
    if (const auto centre = test_input::hud_button_centre(s.world, kind)) return test_input::click_at(s.world, *centre);
    test_protocol::check_failed("pause control: no entity (interface button of kind " +
                                std::to_string(static_cast<int>(kind)) + ")");
}

// Every change on the options screen is on disk in the frame it is made.
void saved_file_check(Stage& s) {
    const settings::Settings& record = s.world.resource<settings::Settings>();
    // Frame 498 took one step of -5, so 95 means the volume stood at 100 before.
    TEST_CHECK_EQ(record.master_volume, 95);
    const auto path = settings::settings_path();
    const auto read = packed_assets::read_disk_file(path);
    TEST_CHECK_MSG(read, "settings file: " + path.string() + " could not be read");
    const settings::Settings saved = settings::settings_from_read(read);
    TEST_CHECK_MSG(!saved.status, "settings file: " + path.string() + " could not be parsed");
    // Comparing the serialized text covers each setting that is written to the file, not just the
    // volume clicked.
    TEST_CHECK_EQ(settings::serialize(saved), settings::serialize(record));
}

void playing_hud_stays_visible(Stage& s) {
    for (const engine::Visibility& visibility :
         s.world.query<const engine::Visibility&, engine::With<hud::PlayingHud>>())
        TEST_CHECK_MSG(visibility == engine::Visibility::Inherited,
                       "Large map must stay visible while it pauses the run");
}

}  // namespace

void readability_stages(engine::World& world, std::uint32_t n) {
    Stage s = stage_of(world, n);
    auto& ui = s.ui;
    auto& a = s.a;
    const ReturnScene return_scene = return_scene_of(world);
    switch (n) {
        case 428:
        case 436:
        case 444:
        case 452:
        case 460:
        case 468:
        case 476: test_protocol::capture(world, "readable-compact-page-" + std::to_string(a.page) + ".png"); break;
        case 432:
        case 440:
        case 448:
        case 456:
        case 464:
        // Pages 1 to 6 in steps of eight frames: 432 gives 0 / 8 + 1 = 1 and 472 gives 40 / 8 + 1
        // = 6. Each capture follows four frames later.
        case 472: show_page(s, (n - 432) / 8 + 1); break;
        case 480:
            s.preview.distance = START_ZOOM;
            test_protocol::resize_window(world, 1920, 1080);
            a.page = 0;
            a.dirty = true;
            break;
        case 484: test_protocol::capture(world, "readable-home-full-hd.png"); break;
        case 488: test_protocol::log_pass("MENU_READABILITY_NATIVE", "all_seven_compact_pages_full_hd_lobby"); break;
        case 496:
            test_protocol::capture(world, "options-audio-desktop.png");
            // The options screen must already be open over a hidden armory, or the clicks that
            // follow find no buttons.
            TEST_CHECK(return_scene.settings.open && !a.visible);
            break;
        case 498: click_setting(s, SettingsAction::step(SettingKey::MasterVolume, -5)); break;
        case 500: saved_file_check(s); break;
        case 502: click_setting(s, SettingsAction::toggle(SettingKey::Music)); break;
        case 504: TEST_CHECK(!return_scene.preferences.data.music); break;
        // A tab is clicked six frames before its first setting is used, which leaves time for its
        // buttons to appear.
        case 506: click_setting(s, SettingsAction::tab_button(1)); break;
        case 510: test_protocol::capture(world, "options-interface.png"); break;
        case 512: click_setting(s, SettingsAction::toggle(SettingKey::Minimap)); break;
        case 514: TEST_CHECK(!return_scene.preferences.data.minimap); break;
        case 516: click_setting(s, SettingsAction::tab_button(2)); break;
        case 520: test_protocol::capture(world, "options-controls.png"); break;
        case 522: click_setting(s, SettingsAction::step(SettingKey::Sensitivity, 5)); break;
        case 524: TEST_CHECK_EQ(return_scene.preferences.data.sensitivity, 105); break;
        case 526: click_setting(s, SettingsAction::tab_button(3)); break;
        case 530: test_protocol::capture(world, "options-graphics.png"); break;
        case 532: click_setting(s, SettingsAction::toggle(SettingKey::Vsync)); break;
        case 534: {
            // Reads the window and not the setting, which shows that the toggle reached the place
            // where it takes effect.
            const engine::PresentMode mode = test_protocol::primary_window(world).present_mode;
            TEST_CHECK_EQ(static_cast<int>(mode), static_cast<int>(engine::PresentMode::AutoNoVsync));
            break;
        }
        case 536: click_setting(s, SettingsAction::defaults()); break;
        case 538:
            // Defaults must undo all the changes since frame 498: volume, music, minimap,
            // sensitivity and vsync.
            TEST_CHECK_EQ(settings::serialize(return_scene.preferences.data),
                          settings::serialize(settings::Settings{}));
            break;
        case 540:
            test_protocol::resize_window(world, 1024, 720);
            click_setting(s, SettingsAction::tab_button(0));
            break;
        case 542: click_slider(s, SettingKey::MasterVolume); break;
        case 544: TEST_CHECK_EQ(return_scene.preferences.data.master_volume, 50); break;
        case 546: test_protocol::capture(world, "options-audio-compact.png"); break;
        case 547: click_setting(s, SettingsAction::defaults()); break;
        case 550:
            // Back in the lobby the run has not started, yet the session stays paused.
            TEST_CHECK_MSG(!return_scene.settings.open && a.visible && !ui.started && return_scene.session.paused,
                           "assertion failed: !return_scene.settings.open && a.visible && !ui.started &&\n"
                           "    return_scene.session.paused");
            break;
        // Pauses by writing the session directly; the click at frame 560 needs the pause menu's
        // buttons to exist by then.
        case 556: return_scene.session.paused = true; break;
        case 558: test_protocol::capture(world, "pause-redesign-compact.png"); break;
        case 560: click_pause_control(s, hud::Action::Options); break;
        case 564: TEST_CHECK(return_scene.settings.open && return_scene.session.paused); break;
        // Closing the options must lead back to the paused run, not resume it.
        case 568: TEST_CHECK(!return_scene.settings.open && return_scene.session.paused && ui.started); break;
        case 570: click_pause_control(s, hud::Action::Resume); break;
        case 574:
            TEST_CHECK(!return_scene.settings.open && !return_scene.session.paused && ui.started);
            test_protocol::log_pass("SETTINGS_NATIVE",
                                    "pause_options_resume_main_menu_categories_sliders_toggles_saved_defaults_compact");
            break;
        case 578:
            // The open map must hold the run paused, and by frame 582 both the map and the pause
            // must be gone.
            TEST_CHECK(ui.large_map && return_scene.session.paused);
            playing_hud_stays_visible(s);
            break;
        case 582:
            TEST_CHECK(!ui.large_map && !return_scene.session.paused);
            test_protocol::log_pass("SETTINGS_MAP_RETURN_NATIVE", "paused_map_visible_and_resume");
            break;
        default: break;
    }
}

}  // namespace armory

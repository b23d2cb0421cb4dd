// The graphics options test: every preset photographed over the glade and checked.
#include "world/graphics.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "run/forest_run.hpp"
#include "support/stop.hpp"
#include "test_protocol/test_protocol.hpp"

namespace graphics {

// --- the graphics options test ---------------------------------------------------------

const std::array<GraphicsTestPreset, 15> GRAPHICS_TEST_PRESETS{{
    // name, shaders, extended shadows, reflections, light shafts, bloom, soft shadows
    {"fancy-default", false, false, false, false, false, true},
    {"extended-shadows", true, true, false, false, false, true},
    {"legacy-reflections-ignored", false, false, true, false, false, true},
    {"light-shafts", true, false, false, true, false, true},
    {"bloom", true, false, false, false, true, true},
    {"all-effects", true, true, true, true, true, true},
    {"shadows-off", true, false, false, false, false, false},
    {"options-wide", false, false, false, false, false, true},
    {"options-compact", false, false, false, false, false, true},
    {"motion-default-1", false, false, false, false, false, true},
    {"motion-default-2", false, false, false, false, false, true},
    {"motion-default-3", false, false, false, false, false, true},
    {"motion-shadows-1", true, true, false, false, false, true},
    {"motion-shadows-2", true, true, false, false, false, true},
    {"motion-shadows-3", true, true, false, false, false, true},
}};

// The vector is taken by value, so the sort leaves the caller's samples in recorded order. With 40
// samples the index is 40 * 95 / 100 = 38, the second largest; the integer division keeps it below
// the count for any non-empty list.
double frame_ms_p95(std::vector<double> samples) {
    if (samples.empty()) return 0.0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() * 95 / 100];
}

namespace {

// A preset is checked and photographed once its clock reaches this many seconds.
constexpr float GRAPHICS_TEST_SECONDS = 1.6f;
// Frame times count only after this point, so the frames in which a new preset settles stay out of
// its percentile.
constexpr float GRAPHICS_TEST_SAMPLES_FROM = 0.65f;
// Put into the clock after each capture. Negative values mark the pause, and zero marks the start
// of the next preset.
constexpr float GRAPHICS_TEST_PAUSE = -0.25f;
// A preset's settings take effect in its first frame; one frame slower than the whole settling
// time must not bring its check forward to that frame.
constexpr std::uint32_t GRAPHICS_TEST_MIN_FRAMES = 3;
constexpr glm::vec3 GRAPHICS_TEST_SPOT{-25.0f, 0.0f, 31.0f};

// The default record's values, leaving the file status alone.
void write_base_settings(settings::Settings& record) {
    // Starting from a fresh record also resets fields that no preset names, so nothing carries
    // over from the user's settings or an earlier preset.
    settings::Settings base;
    base.status = record.status;
    base.writable = record.writable;
    record = base;
}

// The base values go in first; the six switches then override them. Presets therefore don't depend
// on the order in which they run.
void write_preset(settings::Settings& record, const GraphicsTestPreset& preset) {
    write_base_settings(record);
    record.shaders = preset.shaders;
    record.extended_shadows = preset.extended_shadows;
    record.reflections = preset.reflections;
    record.light_shafts = preset.light_shafts;
    record.bloom = preset.bloom;
    record.soft_shadows = preset.soft_shadows;
}

// Until the camera rig reads a view record, the test puts the camera where
// the rig would: behind the player at the yaw, raised by the pitch.
void place_view(
    engine::Query<engine::Transform&, engine::With<engine::Camera3d>, engine::Without<preview::PreviewCamera>>& views,
    glm::vec3 feet, float yaw, float pitch, float distance) {
    // The camera looks at a point 1.6 above the feet, not at the ground.
    glm::vec3 target = feet + glm::vec3(0.0f, 1.6f, 0.0f);
    // Unit vector from the target to the camera. At yaw 0 it has no x part and points towards +z:
    // with pitch 0.18 and distance 8 the camera sits about 1.43 above the target and 7.87 behind
    // it.
    glm::vec3 back{std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
    for (engine::Transform& view : views)
        view = engine::Transform::from_translation(target + back * distance).looking_at(target, {0.0f, 1.0f, 0.0f});
}

// Looks only at entities named "Mountain rim" or starting with "Forest "; others may keep their
// own lighting mode. The rim must also have zero reflectance in both looks.
void check_world_materials(engine::Query<const engine::Name&, const engine::MeshMaterial3d&>& named,
                           const engine::Assets<engine::StandardMaterial>& materials, bool shaders) {
    for (auto [name, handle] : named) {
        bool rim = name.value == "Mountain rim";
        if (!rim && !name.value.starts_with("Forest ")) continue;
        const engine::StandardMaterial* material = materials.get(handle.handle);
        TEST_CHECK(material != nullptr);
        TEST_CHECK_MSG(material->unlit == !shaders, "World lighting mode must follow the master shader switch");
        if (rim) TEST_CHECK_EQ(material->reflectance, 0.0f);
    }
}

// Each toggle key from 15 to 19 must be present on some control entity. It is called only for the
// two presets that open the settings menu.
void check_graphics_controls(engine::Query<const settings::SettingsAction&>& controls) {
    for (int key = 15; key <= 19; ++key) {
        bool found = false;
        for (const settings::SettingsAction& action : controls)
            found =
                found || (action.kind == settings::SettingsAction::Kind::Toggle && static_cast<int>(action.key) == key);
        TEST_CHECK_MSG(found, fmt::format("Missing graphics control {}", key));
    }
}

// Checks that the renderer's state follows the preset's switches.
void check_preset(std::uint64_t index, GraphicsTestCameras& cameras,
                  engine::Query<const engine::DirectionalLight&, engine::With<Sun>>& suns,
                  engine::Query<engine::Entity, engine::With<ShaftVolume>>& shafts,
                  engine::Query<const settings::SettingsAction&>& controls,
                  engine::Query<const engine::Name&, const engine::MeshMaterial3d&>& named,
                  const engine::Assets<engine::StandardMaterial>& materials) {
    const GraphicsTestPreset& preset = GRAPHICS_TEST_PRESETS[index];
    const bool shaders = preset.shaders;
    std::size_t camera_count = 0;
    // The components are fetched as pointers, so a camera without one still matches and shows up
    // here as null. That is how a removed effect is told from an active one.
    for (auto [msaa, tonemapping, grading, bloom, fog, ssr] : cameras) {
        ++camera_count;
        TEST_CHECK_MSG(ssr == nullptr, "Water and its screen-space reflection pass were removed");
        TEST_CHECK(tonemapping != nullptr);
        // With shaders on, fog and bloom each follow their own switch. With shaders off both must
        // be gone, whatever the preset says, and tonemapping must be None.
        if (shaders) {
            TEST_CHECK_EQ(fog != nullptr, preset.light_shafts);
            TEST_CHECK_EQ(bloom != nullptr, preset.bloom);
            TEST_CHECK(*tonemapping == engine::Tonemapping::AgX);
        } else {
            TEST_CHECK(fog == nullptr && bloom == nullptr);
            TEST_CHECK(*tonemapping == engine::Tonemapping::None);
        }
        TEST_CHECK(msaa != nullptr && *msaa == engine::Msaa::Sample4);
        TEST_CHECK(grading != nullptr);
        // The lit look darkens slightly and loses a little saturation, while the unlit look must
        // be neutral. The remaining grading values are the same for both.
        TEST_CHECK_EQ(grading->global.exposure, shaders ? -0.12f : 0.0f);
        TEST_CHECK_EQ(grading->global.post_saturation, shaders ? 0.94f : 1.0f);
        TEST_CHECK(grading->global.temperature == 0.0f && grading->global.tint == 0.0f && grading->global.hue == 0.0f);
        TEST_CHECK(grading->global.midtones_range_start == 0.2f && grading->global.midtones_range_end == 0.7f);
        for (const engine::ColorGradingSection* section : {&grading->shadows, &grading->midtones, &grading->highlights})
            TEST_CHECK(*section == engine::ColorGradingSection{});
    }
    // Without this count, a query that matched no camera would skip the loop and pass unchecked.
    // The sun is counted for the same reason.
    TEST_CHECK_EQ(camera_count, std::size_t{1});
    std::size_t sun_count = 0;
    for (const engine::DirectionalLight& light : suns) {
        ++sun_count;
        // Light shafts need the sun's shadows even when soft shadows are off. For "shadows-off"
        // both switches are false, so shadows must be disabled although shaders are on.
        bool expected = shaders && (preset.soft_shadows || preset.light_shafts);
        TEST_CHECK_EQ(light.shadows_enabled, expected);
    }
    TEST_CHECK_EQ(sun_count, std::size_t{1});
    std::size_t shaft_count = 0;
    for (engine::Entity shaft : shafts) {
        (void)shaft;
        ++shaft_count;
    }
    // Shafts come as a pair of volumes. Expecting exactly zero otherwise also catches volumes left
    // behind by an earlier preset.
    TEST_CHECK_EQ(shaft_count, std::size_t{shaders && preset.light_shafts ? 2u : 0u});
    check_world_materials(named, materials, shaders);
    // Presets 7 and 8 are "options-wide" and "options-compact", during which the menu is open.
    if (index == 7 || index == 8) check_graphics_controls(controls);
}

// Only the scene list varies between runs; the other entries are fixed. The six moving scenes are
// presets 9 to 14. Sorting the keys makes their order independent of the order of the calls here.
support::json::Node graphics_report(const std::vector<support::json::Node>& scenes) {
    support::json::Node list = support::json::Node::array();
    for (const support::json::Node& scene : scenes) list.push(scene);
    support::json::Node report = support::json::Node::object();
    report.set("defaults_heavy_effects_off", true)
        .set("graphics_controls_wide_compact", true)
        .set("hardware", "Native local GPU; not a browser/laptop performance guarantee")
        .set("independent_effects_and_cleanup", true)
        .set("matte_mountains", true)
        .set("moving_forest_scenes", 6u)
        .set("passed", true)
        .set("scenes", std::move(list))
        .set("water_and_ssr_removed", true)
        .set("world_grading_preserved", true);
    report.sort_keys();
    return report;
}

}  // namespace

// Advances one preset at a time, over many frames. The clock in the local state selects the phase:
// below zero it pauses, at exactly zero it writes the preset, and above zero it samples frames
// until the check and capture. The frame that finishes the last preset writes the report, and the
// run ends after one more pause.
void run_graphics_test(
    engine::Res<engine::Time<engine::Real>> time, engine::OptionalRes<launch::ProbeStatus> probe,
    engine::ResMut<settings::Settings> settings, engine::OptionalResMut<settings::SettingsMenu> menu,
    engine::OptionalResMut<combat::RunState> run, engine::OptionalRes<combat::CombatConfig> config,
    engine::OptionalResMut<physics::PlayerMotion> motion, engine::OptionalResMut<hud::UiState> ui,
    engine::OptionalResMut<gameplay::Session> session,
    engine::Query<engine::WindowSettings&, engine::With<engine::PrimaryWindow>> windows, GraphicsTestCameras cameras,
    engine::Query<engine::Transform&, engine::With<engine::Camera3d>, engine::Without<preview::PreviewCamera>> views,
    engine::Query<const engine::DirectionalLight&, engine::With<Sun>> suns,
    engine::Query<engine::Entity, engine::With<ShaftVolume>> shafts,
    engine::Query<const settings::SettingsAction&> controls,
    engine::Query<const engine::Name&, const engine::MeshMaterial3d&> named,
    engine::Res<engine::Assets<engine::StandardMaterial>> materials, engine::MessageWriter<engine::AppExit> exit,
    engine::Commands commands, engine::Local<GraphicsTestState> state) {
    // Not behind the loading screen: every preset is photographed over the glade.
    if (!test_protocol::selected(test_protocol::Driver::Graphics) || !probe || !probe->ready || !probe->presented)
        return;
    const float dt = time->delta_secs();
    if (state->clock < 0.0f) {
        // Clamping to zero matters because the preset is written only when the clock equals 0
        // exactly. From -0.01 a 16 ms frame would otherwise land on 0.006 and skip that step.
        state->clock = std::min(state->clock + dt, 0.0f);
        return;
    }
    // Reached only after the pause that follows the last preset, so the exit is not requested in
    // the same frame as the final capture.
    if (state->preset >= GRAPHICS_TEST_PRESETS.size()) {
        test_protocol::end_run(exit, test_protocol::Outcome::Passed);
        return;
    }
    // Read anew each frame, so the still presets follow the player's actual position when there is
    // one.
    glm::vec3 spot = motion ? motion->position : GRAPHICS_TEST_SPOT;
    if (!state->started) {
        write_base_settings(*settings);
        if (run && config) {
            // The reset comes first because the assignments below override what it sets. Health is
            // filled last, since max_health is given the run with its class already chosen.
            combat::reset_run(*run, *config, 42);
            run->mode = combat::RunMode::Forest;
            run->opening_spawned = true;
            run->spawning = false;
            run->auto_attack = false;
            run->enemy_attacks = false;
            run->progress.class_of = 1;
            run->hp = forest_run::max_health(*run, *config);
        }
        // A run under way, frozen for captures: no start menu, no pause screen over the presets.
        if (ui) ui->started = ui->muted = true;
        if (session) session->paused = session->auto_paused = true;
        // Moves the player in x and z but keeps the current height. Setting the previous position
        // as well leaves no step between the two.
        spot = {GRAPHICS_TEST_SPOT.x, spot.y, GRAPHICS_TEST_SPOT.z};
        if (motion) motion->position = motion->previous_position = spot;
        test_protocol::resize_window(windows, 1920, 1080);
        state->started = true;
    }
    const std::uint64_t index = state->preset;
    // True in a preset's first frame, because the clock moves on just below. Should dt be 0, the
    // block runs again next frame and writes the same values.
    if (state->clock == 0.0f) {
        write_preset(*settings, GRAPHICS_TEST_PRESETS[index]);
        // The menu opened for preset 7 stays open through 8, which differs only in the smaller
        // window. From preset 9 on it is closed and the full size restored.
        if (menu && (index == 7 || index == 8)) {
            menu->open = true;
            menu->tab = 3;
        }
        if (index == 8) test_protocol::resize_window(windows, 1024, 720);
        if (index >= 9) {
            if (menu) menu->open = false;
            test_protocol::resize_window(windows, 1920, 1080);
        }
    }
    state->clock += dt;
    ++state->frames;
    if (run) run->elapsed += dt;
    float yaw = 0.0f;
    if (index >= 9) {
        // The step of 1.85 equals the 1.6 s of a preset plus the 0.25 s pause, so the motion
        // carries on from one preset to the next as if it had never stopped.
        float t = static_cast<float>(index - 9) * 1.85f + state->clock;
        // A small ellipse around the test spot. For preset 10 at clock 0.5, t is 2.35, which gives
        // x of about -24.50 and z of about 30.72.
        spot = {0.7f * std::sin(t) - 25.0f, 0.0f, 0.4f * std::cos(t) + 31.0f};
        if (motion) motion->position = motion->previous_position = spot;
        yaw = 0.1f * std::sin(t);
    }
    place_view(views, spot, yaw, 0.18f, 8.0f);
    if (state->clock > GRAPHICS_TEST_SAMPLES_FROM) state->samples.push_back(static_cast<double>(dt) * 1000.0);
    // Both conditions must hold. If the first frame takes 2 s, the clock is already past the limit
    // but the frame count is 1, so the check waits for the third frame.
    if (state->clock < GRAPHICS_TEST_SECONDS || state->frames < GRAPHICS_TEST_MIN_FRAMES) return;

    // The check comes before the capture and before the index moves on, as both use the current
    // preset.
    check_preset(index, cameras, suns, shafts, controls, named, *materials);
    test_protocol::capture(commands, std::string("graphics-") + GRAPHICS_TEST_PRESETS[index].name + ".png");
    support::json::Node scene = support::json::Node::object();
    scene.set("active_components_verified", true)
        .set("frame_ms_p95", frame_ms_p95(state->samples))
        .set("scene", GRAPHICS_TEST_PRESETS[index].name);
    state->scenes.push_back(std::move(scene));
    state->preset += 1;
    // Clock, frame count and samples are reset together; a leftover sample would count towards the
    // next preset's percentile.
    state->clock = GRAPHICS_TEST_PAUSE;
    state->frames = 0;
    state->samples.clear();
    // Equal in this one frame only, since later frames return near the top. The report is
    // therefore written once.
    if (state->preset == GRAPHICS_TEST_PRESETS.size()) {
        support::json::Node report = graphics_report(state->scenes);
        test_protocol::write_report("graphics-test.json", report, "Graphics test report");
        test_protocol::log_pass("GRAPHICS_OPTIONS_NATIVE", test_protocol::compact(report));
    }
}

}  // namespace graphics

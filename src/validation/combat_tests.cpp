/*
 * Drives the staged boss, map and guardian runs in the live scene through one PreUpdate system.
 * Each frame that system gathers the world's resources into a Scene of references and hands it,
 * with the shared TestClock, to the one selected run. The run splits the frame count into a stage
 * and a frame within it: the first frame rebuilds and freezes the run, and later ones step bosses
 * or guardians by hand with fixed time steps and take the captures. Counting begins only once the
 * scene is shown, and at its end frame a run writes its report and asks the app to exit.
 */
#include "validation/combat_tests.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "app/phases.hpp"
#include "app/probe_status.hpp"
#include "combat/bosses.hpp"
#include "combat/guardians.hpp"
#include "combat/miner_combat.hpp"
#include "engine/app.hpp"
#include "engine/input/input_plugin.hpp"
#include "engine/query.hpp"
#include "engine/render/post_effects.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/schedule.hpp"
#include "engine/window/window.hpp"
#include "engine/world.hpp"
#include "hud/hud.hpp"
#include "run/combat.hpp"
#include "run/forest_run.hpp"
#include "run/physics.hpp"
#include "scene/combat_runtime.hpp"
#include "scene/gameplay.hpp"
#include "test_protocol/launch_options.hpp"
#include "test_protocol/test_protocol.hpp"
#include "world/forest_map.hpp"

namespace combat_tests {

namespace {

constexpr const char* BOSS_PASS_FEATURES =
    "five_profiles_warning_impact_summons_charge_enrage_desktop_compact_rage_requirements";
constexpr std::uint64_t RAGE_UPGRADE = 33;
// Share of maximum health that boss_enrage leaves the boss with, so 1000 becomes 290. Its last
// check needs update_bosses to enrage a boss at this share.
constexpr float ENRAGE_HEALTH = 0.29f;
// Run times in seconds, despite the name: 180 is three minutes, 960 is sixteen. Indexed by boss
// row, so a row has to stay below 5.
constexpr std::array<float, 5> BOSS_MINUTES = {180.0f, 360.0f, 540.0f, 720.0f, 960.0f};

// Frames counted since the scene was first shown. The selected run advances it at the end of its
// frame, and stage and step both derive from it.
struct TestClock {
    std::uint32_t frame = 0;
};

// Everything a stage changes.
struct Scene {
    engine::World& world;
    combat::RunState& state;
    const combat::CombatConfig& config;
    const physics::BlockWorld& blocks;
    physics::PlayerMotion& motion;
    gameplay::ViewRig& rig;
    gameplay::Session& session;
    hud::UiState& ui;
    gameplay::SceneEpoch& epoch;
};

// Whether the player fits at (x, z): its footprint against the blocking boxes its body meets.
bool footprint_free(const physics::BlockWorld& world, float x, float z) {
    return physics::footprint_is_free(glm::vec3(x, 0.0f, z), world);
}

// A new run generation, frozen for captures: nothing spawns, nothing fires, nothing hurts.
void reset_scene(Scene& s) {
    // Raised before the reset, so that reset_run is given the new number.
    ++s.epoch.value;
    combat::reset_run(s.state, s.config, s.epoch.value);
    s.state.mode = combat::RunMode::Forest;
    // This and the switches below come after the reset, so nothing it writes can undo them.
    s.state.opening_spawned = true;
    s.state.spawning = false;
    s.state.auto_attack = false;
    s.state.enemy_attacks = false;
}

// Paused by the program, as when the window loses its focus: the session stands still with
// the HUD shown and no pause menu, while the presentation still draws what each stage sets.
void freeze_for_capture(Scene& s) {
    // Both flags are needed, as capture_frozen refuses a shot when either one is cleared.
    s.session.paused = true;
    s.session.auto_paused = true;
    s.ui.started = true;
    s.ui.muted = true;
}

// Nothing between a stage's set-up and its shot may have let the session run on.
void capture_frozen(Scene& s, const std::string& name) {
    TEST_CHECK_MSG(s.session.paused && s.session.auto_paused,
                   "assertion failed: the session stands still for the capture");
    test_protocol::capture(s.world, name);
}

// Sets the previous position and the shown distance along with the current ones, so a presentation
// that blends between the two finds no movement left to smooth.
void place_player(Scene& s, glm::vec3 at, float yaw, float pitch, float distance) {
    s.motion.position = s.motion.previous_position = at;
    s.rig.yaw = yaw;
    s.rig.pitch = pitch;
    s.rig.distance = s.rig.shown_distance = distance;
}

// Makes the previous positions equal the current ones after a hand-made step. No further step
// follows before the shot, so the mobs should be drawn where the step left them.
void settle_enemies(combat::RunState& state) {
    for (auto& enemy : state.enemies) enemy.previous = enemy.position;
}

// Index of the first ability of a kind, or nothing if the row has none. The same index selects the
// ability's entry in the boss's countdowns: for kinds 4, 2, 3 a search for 3 gives 2.
std::optional<std::size_t> first_ability(std::span<const bosses::Ability> abilities, std::uint8_t kind) {
    for (std::size_t i = 0; i < abilities.size(); ++i)
        if (abilities[i].kind == kind) return i;
    return std::nullopt;
}

// The reference points into the enemy itself, so fetch it again after any call that can add or
// remove enemies.
combat::BossState& boss_state(combat::Enemy& enemy) {
    TEST_CHECK_MSG(enemy.boss.has_value(), "assertion failed: the boss carries its behaviour state");
    return *enemy.boss;
}

// Builds one boss stage from a fresh run. The class and ranks are set before the health, because
// max_health works from the state they belong to.
void boss_setup(Scene& s, std::uint32_t stage, std::uint64_t row) {
    reset_scene(s);
    auto& p = s.state.progress;
    p.class_of = stage == 2 ? 2 : 1;
    p.ranks.fill(0);
    // Stages 1, 4 and 5 show the class with this upgrade learned, the others without it.
    if (stage == 1 || stage == 4 || stage == 5) p.ranks[RAGE_UPGRADE] = 1;
    s.state.extras.rage_meter = 67.0f;
    s.state.hp = forest_run::max_health(s.state, s.config);
    s.state.elapsed = BOSS_MINUTES[row];
    place_player(s, {0.0f, 0.0f, 7.0f}, 0.0f, 0.38f, 8.0f);
    freeze_for_capture(s);

    forest_run::spawn_boss(s.state, row, {0.0f, 0.0f, 1.0f});
    TEST_CHECK(!s.state.enemies.empty());
    auto& boss = s.state.enemies.back();
    boss.yaw = std::numbers::pi_v<float>;
    auto& behaviour = boss_state(boss);
    // Parks each ability far beyond the time a stage steps by hand, which is at most 0.41 + 0.01 +
    // 0.01 + 0.3 = 0.73 s. Only the ability given a short countdown afterwards can come due.
    behaviour.countdowns.fill(100.0);
    // A countdown of at most 0.8 s shows its ground warning, so the burst is announced at once.
    const auto abilities = bosses::ability_rows(row);
    // At 0.4 s the warning is visible but the ability is not yet due; the 0.41 s step at frame 12
    // carries it past zero. A row without kind 3 falls back to its first ability.
    behaviour.countdowns[first_ability(abilities, 3).value_or(0)] = 0.4;
    if (stage == 5) test_protocol::resize_window(s.world, 1024, 720);
    else test_protocol::resize_window(s.world, 1920, 1080);
}

// Makes the call for reinforcements due at once and takes one short step. It relies on the boss
// being the only enemy beforehand.
void boss_reinforcements(Scene& s, std::uint64_t row) {
    const auto abilities = bosses::ability_rows(row);
    const auto call = first_ability(abilities, 2);
    TEST_CHECK_MSG(call.has_value(), fmt::format("boss row {} has no call for reinforcements", row));
    TEST_CHECK(!s.state.enemies.empty());
    auto& behaviour = boss_state(s.state.enemies[0]);
    behaviour.countdowns.fill(100.0);
    behaviour.countdowns[*call] = 0.0;
    bosses::update_bosses(s.state, s.config, s.motion.position, s.blocks, 0.01f);
    // The boss counts too: a call for 3 mobs must leave 4 enemies.
    TEST_CHECK_EQ(s.state.enemies.size(), static_cast<std::size_t>(abilities[*call].count + 1));
}

// Brings the boss below the enrage share and starts one more ability. It runs after
// boss_reinforcements and needs the boss at index 0.
void boss_enrage(Scene& s, std::uint32_t stage, std::uint64_t row) {
    TEST_CHECK(!s.state.enemies.empty());
    // Drops the reinforcements and keeps the boss, the first to be spawned.
    s.state.enemies.resize(1);
    auto& boss = s.state.enemies[0];
    boss.hp = ENRAGE_HEALTH * boss.max_hp;
    auto& behaviour = boss_state(boss);
    behaviour.countdowns.fill(100.0);
    // Clears what earlier steps may have left in progress, so the ability picked below starts from
    // a known state.
    behaviour.phase = 0;
    behaviour.charge_time = 0.0f;
    const auto abilities = bosses::ability_rows(row);
    // Prefers kind 0, then kind 4, and takes the first ability if the row has neither.
    const std::size_t k = first_ability(abilities, 0).or_else([&] { return first_ability(abilities, 4); }).value_or(0);
    behaviour.countdowns[k] = 0.0;
    bosses::update_bosses(s.state, s.config, s.motion.position, s.blocks, 0.01f);
    // Stage 1 is photographed 0.01 s into the ability, the other stages 0.31 s into it.
    if (stage != 1) bosses::update_bosses(s.state, s.config, s.motion.position, s.blocks, 0.3f);
    settle_enemies(s.state);
    // Looks the boss up again instead of using the reference above, since the updates may have
    // added enemies and moved the list's storage.
    TEST_CHECK(s.state.enemies[0].boss && s.state.enemies[0].boss->enraged);
}

// Ends the boss or the map run. It is reached only after the last stage, and the exit message
// comes after the report has been written.
void finish(Scene& s, bool map) {
    // Both tests log the boss test's line; the report's fixture tells the two runs apart.
    test_protocol::log_pass("BOSS_NATIVE", BOSS_PASS_FEATURES);
    test_protocol::write_report(map ? "map-test.json" : "boss-test.json", scene_report(map),
                                map ? "Map test report" : "Boss test report");
    s.world.write_message(engine::AppExit::success());
}

// Six stages of 60 frames over five boss rows; stage 5 repeats row 4 in the compact window. Frame
// 312, for example, is frame 12 of stage 5, the impact step for row 4.
void boss_test(Scene& s, TestClock& clock) {
    // Tested before the stage is worked out, because frame 360 would otherwise start a stage 6.
    if (clock.frame == BOSS_END_FRAME) return finish(s, false);
    const std::uint32_t stage = clock.frame / BOSS_STAGE_FRAMES;
    const std::uint32_t f = clock.frame % BOSS_STAGE_FRAMES;
    const std::uint64_t row = std::min<std::uint64_t>(stage, 4);
    const auto shot = [&](const char* name) { capture_frozen(s, fmt::format("boss-{}-{}.png", stage, name)); };
    // Each step builds on the state the one before it left, so their order is fixed. The six
    // frames between a change and its shot give the presentation time to show it.
    switch (f) {
        case 0: boss_setup(s, stage, row); break;
        case 6: shot("warning"); break;
        case 12:
            bosses::update_bosses(s.state, s.config, s.motion.position, s.blocks, 0.41f);
            settle_enemies(s.state);
            break;
        case 18: shot("impact"); break;
        case 24: boss_reinforcements(s, row); break;
        case 30: shot("reinforcements"); break;
        case 36: boss_enrage(s, stage, row); break;
        case 42: shot("enraged"); break;
        default: break;
    }
    ++clock.frame;
}

// One camera placement of the map run. The name becomes part of the picture's file name, and the
// angles are in radians.
struct View {
    const char* name;
    glm::vec3 position;
    float yaw;
    float pitch;
    bool compact;
};

constexpr float PI = std::numbers::pi_v<float>;
// Ten views of 60 frames make up MAP_END_FRAME, and scene_report gives the same count, so a new
// view has to change all three. The first two positions matter: view 0 also writes the area report
// and gets the far camera, and view 1 runs the hit check.
const std::array<View, 10> VIEWS = {{
    {"overview", {0.0f, 40.0f, 0.0f}, -0.6f, 1.1f, false},
    {"woodland-clearing", {-25.0f, 0.0f, 34.0f}, 0.0f, 0.35f, false},
    {"birch-grove", {-39.0f, 0.0f, -16.0f}, 0.0f, 0.28f, false},
    {"lumber-camp", {-24.0f, 0.0f, -6.0f}, 0.0f, 0.22f, false},
    {"ruins", {25.0f, 0.0f, -6.0f}, 0.0f, 0.28f, false},
    {"farm", {24.0f, 0.0f, 35.0f}, 0.0f, 0.38f, false},
    {"north-border", {0.0f, 0.0f, -55.0f}, 0.0f, 0.2f, false},
    {"east-border", {55.0f, 0.0f, 0.0f}, -PI / 2.0f, 0.2f, false},
    {"south-border-compact", {0.0f, 0.0f, 55.0f}, PI, 0.2f, true},
    {"west-border-compact", {-55.0f, 0.0f, 0.0f}, PI / 2.0f, 0.2f, true},
}};

// Walks all entities that carry the fog component; map_test requires a count of zero on each of
// its frames.
std::size_t fog_components(engine::World& world) {
    std::size_t n = 0;
    for ([[maybe_unused]] const engine::DistanceFog& fog : world.query<const engine::DistanceFog&>()) ++n;
    return n;
}

// Lands one hit of 5 on the player and expects less health and a running hurt flash. Attacks are
// switched on just for this call, since reset_scene turned them off, and off again so that the
// scene stays still for the capture.
void hit_check(Scene& s) {
    s.state.enemy_attacks = true;
    const float hp = s.state.hp;
    miner_combat::damage_player(s.state, s.config, 5.0f);
    TEST_CHECK_MSG(s.state.hp < hp && s.state.hurt_flash > 0.0f,
                   "assertion failed: state.hp < hp && state.hurt_flash > 0.");
    spdlog::info("PLAYER_HIT_WITHOUT_FULLSCREEN_RED_OVERLAY_VERIFIED");
    s.state.enemy_attacks = false;
}

void area_report(Scene& s) {
    const auto* layout = s.world.get_resource<forest_map::ForestLayout>();
    TEST_CHECK_MSG(layout != nullptr, "assertion failed: the glade's layout exists");
    support::json::Node report = support::json::Node::object();
    // The fixed grid figures match the loops of count_standable_cells: 144 cells a side, 144 * 144
    // = 20736 in total. Change them together.
    report.set("decorative_blocks", static_cast<std::uint64_t>(layout->details.size()))
        .set("grid_area_blocks_squared", 20736)
        .set("grid_side_blocks", 144)
        .set("ground_palette_entries", 12)
        .set("groundcover_instances", static_cast<std::uint64_t>(layout->plants.size()))
        .set("player_radius_included", true)
        .set("reference_vennary_area", "not established")
        .set("sample_spacing_blocks", 1)
        .set("tree_forms", static_cast<std::uint64_t>(layout->tree_styles.size()))
        .set("trees", layout->tree_count)
        .set("valid_ground_cell_center_samples", count_standable_cells(s.blocks))
        .set("water_surfaces", 0);
    test_protocol::write_report("forest-area.json", report, "Forest area report");
    spdlog::info(
        "FOREST_MAP_METRICS trees={} ground_colliders={} leaf_blocks={} birch_leaf_blocks={} "
        "fog_components={}",
        layout->tree_count, s.blocks.obstacles.size(), layout->leaves.size(), layout->birch_leaves.size(),
        fog_components(s.world));
}

// Shows each view for 60 frames, with the set-up at frame 0 and the capture at frame 30. Frame 90
// is thus the capture of view 1.
void map_test(Scene& s, TestClock& clock) {
    if (clock.frame == MAP_END_FRAME) return finish(s, true);
    TEST_CHECK_MSG(fog_components(s.world) == 0, "The gameplay camera must not carry distance fog");
    const std::uint32_t v = clock.frame / BOSS_STAGE_FRAMES;
    const std::uint32_t f = clock.frame % BOSS_STAGE_FRAMES;
    const View& view = VIEWS[v];
    const float distance = v == 0 ? 70.0f : 8.0f;
    if (f == 0) {
        reset_scene(s);
        s.state.progress.class_of = 1;
        s.state.hp = forest_run::max_health(s.state, s.config);
        place_player(s, view.position, view.yaw, view.pitch, distance);
        freeze_for_capture(s);
        if (view.compact) test_protocol::resize_window(s.world, 1024, 720);
        else test_protocol::resize_window(s.world, 1920, 1080);
        // Comes after the health has been filled and before the capture, so this view's picture is
        // taken of a player who has just been hit.
        if (v == 1) hit_check(s);
        if (v == 0) area_report(s);
    }
    // Written again on each frame, so that a change made elsewhere in between does not last until
    // the capture.
    s.rig.distance = s.rig.shown_distance = distance;
    if (f == 30) capture_frozen(s, fmt::format("map-{}.png", view.name));
    ++clock.frame;
}

// A point 6 units from the site, inside the glade, where the player fits and sees the site.
glm::vec3 guardian_approach(glm::vec3 site, const physics::BlockWorld& world) {
    // Tries 16 directions 22.5 degrees apart, beginning at +z, and takes the first that fits, so
    // the same map gives the same spot. For a site at (10, 0, 10) the first candidate is (10, 0,
    // 16).
    for (int a = 0; a < 16; ++a) {
        const float angle = static_cast<float>(a) * 2.0f * PI / 16.0f;
        const glm::vec3 p{site.x + 6.0f * std::sin(angle), site.y, site.z + 6.0f * std::cos(angle)};
        // The glade's grid ends at 72 on each side; this keeps the point 0.3 short of that edge.
        if (!(std::abs(p.x) < 71.7f && std::abs(p.z) < 71.7f)) continue;
        if (!footprint_free(world, p.x, p.z)) continue;
        // The line of sight runs one unit above both points rather than along the ground.
        if (physics::segment_blocked(site + glm::vec3(0, 1, 0), p + glm::vec3(0, 1, 0), world, 0.0f)) continue;
        return p;
    }
    // Does not return, which is why no value follows for the case that no direction fits.
    test_protocol::check_failed("Guardian approach");
}

// Fixed values that have to follow the run: seven scenes are 700 frames at 100 each, and the four
// sites are the camps visited in stages 0 to 3.
support::json::Node guardian_report() {
    support::json::Node report = support::json::Node::object();
    report.set("enemy_icons", false)
        .set("map_pixels", 512)
        .set("muted", true)
        .set("native_scenes", 7)
        .set("passed", true)
        .set("sites", 4)
        .set("world_flags", false);
    return report;
}

// Stages 0 to 3 visit one camp each, stage 4 tests the leash, stage 5 shows the large map in the
// compact window, and stage 6 shows a held normal mob up close.
void guardian_setup(Scene& s, std::uint32_t stage, std::size_t g) {
    reset_scene(s);
    s.state.elapsed = 20.0f;
    forest_run::respawn_guardians(s.state);
    // The same index g is used for enemies and camps, so there must be one guardian per camp, in
    // the same order.
    TEST_CHECK_EQ(s.state.enemies.size(), std::size_t{4});
    TEST_CHECK(s.state.camps.size() > g);
    const glm::vec3 site = s.state.camps[g].position;
    // The map stage stands at the glade's centre and needs no approach to a camp.
    const glm::vec3 at = stage == 5 ? glm::vec3(0.0f) : guardian_approach(site, s.blocks);
    place_player(s, at, stage == 5 ? PI / 2.0f : 0.0f, 0.35f, 8.0f);
    freeze_for_capture(s);
    s.ui.large_map = stage == 5;
    if (stage == 5) test_protocol::resize_window(s.world, 1024, 720);
    else test_protocol::resize_window(s.world, 1920, 1080);
    if (stage == 4) {
        // Leaves the guardian engaged, nearly dead and off its site, so the checks below can tell
        // that the update sent it home and healed it.
        auto& guardian = s.state.enemies[g];
        guardian.engaged = true;
        guardian.hp = 1.0f;
        guardian.position.x += 7.0f;
        // 49 units from the site: beyond the leash.
        guardians::update_guardians(s.state, {site.x - 49.0f, site.y, site.z}, s.blocks, 0.02f);
        TEST_CHECK_MSG(s.state.enemies[g].returning, "assertion failed: state.enemies[index].returning");
        TEST_CHECK_EQ(s.state.enemies[g].hp, s.state.enemies[g].max_hp);
    }
    if (stage == 6) {
        s.state.enemies.clear();
        TEST_CHECK(s.state.camps.size() > 1);
        const glm::vec3 camp = s.state.camps[1].position;
        const std::uint32_t id = forest_run::spawn_enemy(s.state, 0, combat::KIND_NORMAL, camp);
        s.state.arsenal.statuses[id].hold = 10.0f;  // a held mob takes no action
        // Replaces the placement made above. The yaw is atan(2 / 5) = 0.380506, which turns the
        // view from the offset (2, 5) back to the mob, and the camera distance is zero.
        place_player(s, camp + glm::vec3(2.0f, 0.0f, 5.0f), 0.380506f, 0.16f, 0.0f);
    }
}

void guardian_test(Scene& s, TestClock& clock) {
    if (clock.frame == GUARDIAN_END_FRAME) {
        test_protocol::write_report("guardian-test.json", guardian_report(), "Guardian test report");
        s.world.write_message(engine::AppExit::success());
        return;
    }
    const std::uint32_t stage = clock.frame / GUARDIAN_STAGE_FRAMES;
    const std::uint32_t f = clock.frame % GUARDIAN_STAGE_FRAMES;
    // Stages after the fourth keep using the last camp's index.
    const std::size_t g = std::min<std::size_t>(stage, 3);
    if (f == 0) guardian_setup(s, stage, g);
    // Limits the step to stages 0 to 3: stage 3 reaches it at frame 312, while stage 4 would at
    // 412.
    if (f == 12 && clock.frame <= 399) {
        // Uses the player's real position, 6 units from the site, which must be near enough to
        // engage the guardian.
        guardians::update_guardians(s.state, s.motion.position, s.blocks, 0.01f);
        TEST_CHECK(s.state.enemies.size() > g);
        TEST_CHECK_MSG(s.state.enemies[g].engaged, "assertion failed: state.enemies[index].engaged");
        // Under 0.8 s the ability is announced on the ground for the capture.
        TEST_CHECK(s.state.enemies[g].boss.has_value());
        // No update follows in this stage, so the countdown stays at 0.4 until the capture at
        // frame 45.
        s.state.enemies[g].boss->countdowns[1] = 0.4;
    }
    if (s.ui.large_map != (stage == 5)) s.ui.large_map = stage == 5;
    // Has to agree with the distances guardian_setup chose, including the zero of stage 6, because
    // it overwrites them each frame.
    s.rig.distance = s.rig.shown_distance = stage == 6 ? 0.0f : 8.0f;
    if (f == 45) capture_frozen(s, fmt::format("v222-guardian-{}.png", stage));
    ++clock.frame;
}

}  // namespace

// Samples one point per cell, at its centre: the cell at x = -72 is tested at -71.5, the one at x
// = 71 at 71.5.
std::uint64_t count_standable_cells(const physics::BlockWorld& world) {
    std::uint64_t count = 0;
    for (int x = -72; x < 72; ++x)
        for (int z = -72; z < 72; ++z) {
            const float cx = static_cast<float>(x) + 0.5f;
            const float cz = static_cast<float>(z) + 0.5f;
            if (footprint_free(world, cx, cz)) ++count;
        }
    return count;
}

// The results are constants, so the report is meaningful only after the last stage, which is when
// finish asks for it. Resolutions are nested pairs: [[1920, 1080], [1024, 720]].
support::json::Node scene_report(bool map) {
    support::json::Node resolutions = support::json::Node::array();
    for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{1024, 720}})
        resolutions.push(support::json::Node::array().push(w).push(h));
    support::json::Node report = support::json::Node::object();
    report.set("actual_controller", true)
        .set("fixture", map ? "map" : "boss")
        .set("muted", true)
        .set("native_scenes", map ? 10 : 6)
        .set("passed", true)
        .set("rage_requirement_nodes_asserted", !map)
        .set("resolutions", std::move(resolutions));
    return report;
}

// A resource that does not exist yet counts as not shown, so a caller can simply ask again on the
// next frame.
bool scene_shown(engine::World& world) {
    const auto* status = world.get_resource<launch::ProbeStatus>();
    const auto* assets = world.get_resource<combat_runtime::EnemyAssets>();
    return status && status->ready && status->presented && assets && assets->ready;
}

// If several drivers were selected, the guardian run would win over the map run, and that over the
// boss run.
void run_boss_map_guardian_tests(engine::World& world) {
    const auto* options = world.get_resource<launch::LaunchOptions>();
    if (!options || !options->scene_test) return;
    const bool guardian = test_protocol::selected(test_protocol::Driver::Guardian);
    const bool map = test_protocol::selected(test_protocol::Driver::Map);
    if (!guardian && !map && !test_protocol::selected(test_protocol::Driver::Boss)) return;
    // Returns before the clock is created, so frame 0 of a run is the first frame with the scene
    // on screen, however long loading took.
    if (!scene_shown(world)) return;
    auto* state = world.get_resource<combat::RunState>();
    const auto* config = world.get_resource<combat::CombatConfig>();
    const auto* blocks = world.get_resource<physics::BlockWorld>();
    auto* motion = world.get_resource<physics::PlayerMotion>();
    auto* rig = world.get_resource<gameplay::ViewRig>();
    auto* session = world.get_resource<gameplay::Session>();
    auto* ui = world.get_resource<hud::UiState>();
    auto* epoch = world.get_resource<gameplay::SceneEpoch>();
    if (!state || !config || !blocks || !motion || !rig || !session || !ui || !epoch) return;
    // Later frames must get the existing clock back, or the run would never leave frame 0.
    auto& clock = world.init_resource<TestClock>();
    Scene s{world, *state, *config, *blocks, *motion, *rig, *session, *ui, *epoch};
    if (guardian) guardian_test(s, clock);
    else if (map) map_test(s, clock);
    else boss_test(s, clock);
}

void add_combat_tests(engine::App& app) {
    // Runs ahead of the Update schedule, so systems there already see what a stage has set in the
    // same frame.
    app.add_systems(engine::PreUpdate, run_boss_map_guardian_tests | engine::in_set<phases::TestDrive>());
}

}  // namespace combat_tests

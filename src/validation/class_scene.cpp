/*
 * Stages posed, frozen scenes of class forms, a class fight and companions, checks the run state
 * behind them and captures one picture per stage. Three per-frame systems, one for each test,
 * share the same pattern: advance turns a running frame count into a stage and a frame within it,
 * frame 0 rebuilds the scene from a reset run, and a later frame takes the picture. The scene
 * lives in world resources (run state, player motion, view rig, UI and session), so a stage must
 * set whatever it depends on rather than inherit it from the stage before. Once the last stage is
 * over, the test's report is written and the program is told to exit.
 */
#include "validation/class_scene.hpp"

#include <initializer_list>
#include <string>
#include <tuple>

#include "app/phases.hpp"
#include "app/probe_status.hpp"
#include "armory/armory.hpp"
#include "catalogues/classes/class_progression.hpp"
#include "catalogues/items/arsenal.hpp"
#include "catalogues/items/progression_upgrades.hpp"
#include "catalogues/items/weapon_upgrades.hpp"
#include "combat/arsenal_combat.hpp"
#include "combat/companions.hpp"
#include "engine/prelude.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/window/window.hpp"
#include "hud/hud.hpp"
#include "run/combat.hpp"
#include "run/forest_run.hpp"
#include "run/physics.hpp"
#include "run/progression.hpp"
#include "run_world/forest_runtime.hpp"
#include "scene/gameplay.hpp"
#include "test_protocol/launch_options.hpp"
#include "test_protocol/test_protocol.hpp"

namespace class_scene {

namespace {

// These three are frames within a stage, counted from 0 at the setup. Their order matters: the
// view turn and the effect step come before the capture, so the picture shows them, with 45 - 20 =
// 25 frames between the effect step and the capture. STAGE_FRAMES has to be greater than 45, or no
// stage would reach its capture.
constexpr std::uint32_t YAW_FRAME = 15;
constexpr std::uint32_t EFFECT_FRAME = 20;
constexpr std::uint32_t CAPTURE_FRAME = 45;
// The run time that the forms and companions stages start from, so that a stage begins at the same
// moment whatever ran before it.
constexpr float STAGE_ELAPSED = 1.25f;

// The test is a template parameter only to make a distinct type for each one: world resources are
// looked up by type, so the tests keep separate frame counts.
template <Test>
struct Counter {
    std::uint32_t frame = 0;
};

struct Camera {
    float pitch = 0.28f;
    float distance = 4.5f;
};

// True only in a scene test run with this driver selected, and once both the probe status and the
// icon cache report ready. Missing resources count as not ready. As advance asks this before
// touching its counter, waiting for loading uses up no stage frames.
bool gated(engine::World& world, test_protocol::Driver driver) {
    const auto* options = world.get_resource<launch::LaunchOptions>();
    if (!options || !options->scene_test || !test_protocol::selected(driver)) return false;
    const auto* status = world.get_resource<launch::ProbeStatus>();
    const auto* icons = world.get_resource<hud::IconCache>();
    return status && status->ready && icons && icons->ready;
}

// The epoch is raised before the reset because reset_run receives the new value. The mode and the
// switches are set after the reset so that they hold whatever it leaves behind. Clearing the ranks
// means a stage starts with no weapon upgrade but those it grants itself.
combat::RunState& scene_reset(engine::World& world) {
    auto& epoch = world.resource<gameplay::SceneEpoch>();
    ++epoch.value;
    auto& state = world.resource<combat::RunState>();
    combat::reset_run(state, world.resource<combat::CombatConfig>(), epoch.value);
    state.mode = combat::RunMode::Forest;
    state.opening_spawned = true;
    state.spawning = false;
    state.enemy_attacks = false;
    state.progress.ranks.fill(0);
    return state;
}

// Talents are stored in compiled form, so the build's names first become rank bytes through
// talent_ranks. Callers do this before asking max_health, which is given the same state.
void learn(combat::RunState& state, const StageBuild& build) {
    state.progress.class_of = build.class_id;
    state.progress.talents =
        class_progression::compile_talents(build.class_id, talent_ranks(build.class_id, build.talents));
}

// The player at (0, 5), the camera behind it, the game frozen with the HUD up.
void frozen_scene(engine::World& world, Camera camera, bool wide) {
    // Current and previous position get the same x and z, so no movement remains between them to
    // be drawn; y is left as it was. The rig's wanted and shown distance are matched for the same
    // reason: the camera has no way left to glide.
    auto& motion = world.resource<physics::PlayerMotion>();
    motion.position.x = motion.previous_position.x = 0.0f;
    motion.position.z = motion.previous_position.z = 5.0f;
    auto& rig = world.resource<gameplay::ViewRig>();
    rig.yaw = 0.0f;
    rig.pitch = camera.pitch;
    rig.distance = rig.shown_distance = camera.distance;
    auto& ui = world.init_resource<hud::UiState>();
    ui.started = true;
    ui.muted = true;
    // Paused by the program: frozen for the capture, without the pause menu.
    auto& session = world.resource<gameplay::Session>();
    session.paused = true;
    session.auto_paused = true;
    if (auto* armory = world.get_resource<armory::Armory>()) armory->open = false;
    test_protocol::resize_window(world, wide ? 1920 : 1024, wide ? 1080 : 720);
}

// slot_of may find nothing, so the check stands before the dereference; a misspelt name is
// reported with its text.
arsenal::WeaponSlot slot_named(std::string_view reference) {
    const auto slot = arsenal::slot_of(reference);
    TEST_CHECK_MSG(slot.has_value(), "assertion failed: weapon slot of " + std::string(reference));
    return *slot;
}

// Runs one test's stage clock; false once the test has ended or is not running.
template <Test T>
bool advance(engine::World& world, test_protocol::Driver driver, std::uint32_t stages, std::uint32_t& stage,
             std::uint32_t& f) {
    // While the gate is closed the count stands still and the caller does nothing, so frame 0,
    // with its setup, cannot be skipped by slow loading.
    if (!gated(world, driver)) return false;
    auto& counter = world.init_resource<Counter<T>>();
    // The count is one past the last stage's final frame here. It is not raised again, so stage
    // numbers never reach `stages`. The file names are picked by the enumerator's numeric value
    // and must keep the order of Test.
    if (counter.frame == stages * STAGE_FRAMES) {
        static const char* const NAMES[] = {"forms-test.json", "classes-test.json", "companions-test.json"};
        test_protocol::write_report(NAMES[static_cast<int>(T)], report(T), "Write class scene report");
        world.write_message(engine::AppExit::success());
        return false;
    }
    // Frame 2 * STAGE_FRAMES, for example, gives stage 2 and f 0. The count is raised only after
    // both values are taken, so the first call yields stage 0, f 0.
    stage = counter.frame / STAGE_FRAMES;
    f = counter.frame % STAGE_FRAMES;
    ++counter.frame;
    return true;
}

void run_forms_test(engine::World& world) {
    std::uint32_t stage = 0;
    std::uint32_t f = 0;
    if (!advance<Test::Forms>(world, test_protocol::Driver::Forms, FORMS_STAGES, stage, f)) return;
    // Stages 0 to 5 show three builds in a wide and a small window each. Stage 6 repeats the cat
    // form with the camera pulled in to 0.5 instead of 4.5, for the first-person case, and the
    // stage after it has no talents, for the normal body.
    if (f == 0) {
        combat::RunState& state = scene_reset(world);
        learn(state, forms_stage(stage));
        state.hp = forest_run::max_health(state, world.resource<combat::CombatConfig>());
        state.elapsed = STAGE_ELAPSED;
        frozen_scene(world, {0.28f, stage == 6 ? 0.5f : 4.5f}, stage % 2 == 0);
        const bool form = forest_runtime::shapeshift_models(state).has_value();
        // Both class 9 talents used here must give a shapeshift model, so stages 0 to 3 and 6
        // expect one. Stages 4 and 5 expect none: shadowform is checked by its talent rank below,
        // not by a replacement model.
        TEST_CHECK_EQ(form, stage < 4 || stage == 6);
        const bool shadowform =
            state.progress.class_of == 6 &&
            class_progression::talent_rank(state.progress.talents.talent_ranks, 6, "shadowform") != 0;
        TEST_CHECK_EQ(shadowform, stage == 4 || stage == 5);
    }
    // Turned after the setup, which sets yaw to 0, and 30 frames before the capture. Stages 6 and
    // 7 keep the straight view.
    if (f == YAW_FRAME && stage <= 5) world.resource<gameplay::ViewRig>().yaw = 1.1f;
    if (f == CAPTURE_FRAME) test_protocol::capture(world, "form-" + std::to_string(stage) + ".png");
}

void run_classes_test(engine::World& world) {
    std::uint32_t stage = 0;
    std::uint32_t f = 0;
    if (!advance<Test::Classes>(world, test_protocol::Driver::Classes, CLASSES_STAGES, stage, f)) return;
    const auto& config = world.resource<combat::CombatConfig>();
    const auto& blocks = world.resource<physics::BlockWorld>();
    if (f == 0) {
        combat::RunState& state = scene_reset(world);
        state.progress.class_of = 3;
        state.hp = forest_run::max_health(state, config) / 2.0f;
        // Window size follows stage < 2 and the offer below follows stage % 2, so the two vary
        // independently: stage 1 is wide with an offer, stage 2 small without one.
        frozen_scene(world, {0.4f, 8.0f}, stage < 2);
        const arsenal::WeaponSlot consecration = slot_named("consecration");
        // WEAPON_UPGRADES turns a weapon slot into its index in the ranks. The reset cleared the
        // others, so this is the only upgrade with a rank.
        state.progress.ranks[progression::WEAPON_UPGRADES[consecration]] = 1;
        for (float x : {-2.0f, 0.0f, 2.0f}) {
            // spawn_enemy returns an id rather than the enemy, hence the search to raise its
            // health. The three stand at z 3, two units in front of the player at z 5.
            const std::uint32_t id = forest_run::spawn_enemy(state, 0, combat::KIND_NORMAL, {x, 0.0f, 3.0f});
            for (combat::Enemy& enemy : state.enemies)
                if (enemy.id == id) enemy.hp = enemy.max_hp = 100000.0f;
        }
        const glm::vec3 player = world.resource<physics::PlayerMotion>().position;
        // A step of zero length: the weapon has to lay its field without any time passing. The
        // player's position was read after frozen_scene moved it.
        arsenal_combat::update_weapons(state, config, player, 0.0f, blocks);
        // The consecration pulses from the ground field it lays.
        std::size_t pulses = 0;
        for (const combat::Zone& zone : state.arsenal.zones) pulses += zone.slot == consecration ? 1 : 0;
        // The two checks work together: one zone in all, and one belonging to consecration, so no
        // other weapon has laid anything.
        TEST_CHECK_EQ(state.arsenal.zones.size(), std::size_t{1});
        TEST_CHECK_EQ(pulses, std::size_t{1});
        if (stage % 2 == 1) {
            // The class-ability offer is a level-up choice of the three class abilities.
            const char* const offered[] = {"consecration", "holy_light", "divine_shield"};
            for (std::size_t i = 0; i < 3; ++i) {
                const arsenal::WeaponSlot slot = slot_named(offered[i]);
                // offer_details and offers describe the same choice at the same index, so both are
                // filled from one slot; pending then marks one level-up choice as open.
                state.progress.offer_details[i] =
                    progression::make_offer(state.progress, slot, 2, {weapon_upgrades::Modifier{1}});
                state.progress.offers[i] = progression::WEAPON_UPGRADES[slot];
            }
            state.progress.pending = 1;
        }
    }
    if (f == EFFECT_FRAME) {
        auto& state = world.resource<combat::RunState>();
        // The scene is frozen, so the effects are moved on by hand, once per stage, by a single
        // step of 0.25.
        arsenal_combat::update_effects(state, 0.25f, config, world.resource<physics::PlayerMotion>().position, blocks);
    }
    if (f == CAPTURE_FRAME) test_protocol::capture(world, "miner-" + std::to_string(stage) + ".png");
}

// Beside the sprite and the knight: a Frost Golem, a hexed zombie, and the
// golem's ice shard and the sprite's fire charge on their way to it.
void hexed_mob_under_fire(combat::RunState& state) {
    combat::Companion golem;
    golem.kind = 0;
    golem.id = 90;
    golem.position = {-3.2f, 0.0f, 1.0f};
    golem.facing = -1.5707964f;
    state.arsenal.companions.push_back(golem);
    const std::uint32_t id = forest_run::spawn_enemy(state, 0, combat::KIND_NORMAL, {3.6f, 0.0f, 0.5f});
    for (combat::Enemy& enemy : state.enemies)
        if (enemy.id == id) {
            enemy.hp = enemy.max_hp = 100000.0f;
            // Matching the previous position to the current one keeps the newly placed enemy from
            // being drawn between two places.
            enemy.previous = enemy.position;
        }
    // This time is what makes the enemy count as hexed; the check at the end confirms it through
    // sheep_time.
    state.extras.mark_times[id] = 10.0f;
    const auto shot = [&](std::uint64_t companion, std::uint64_t slot, std::uint32_t shot_id, glm::vec3 at) {
        combat::Missile missile;
        missile.companion = companion;
        missile.slot = slot;
        missile.id = shot_id;
        missile.position = at;
        missile.velocity = {12.0f, 0.0f, -1.0f};
        missile.life = 1.0f;
        state.extras.missiles.push_back(missile);
    };
    // Both shots start left of the enemy at x 3.6, at x -1 and x 1, and fly towards positive x.
    // The first number is the kind of the companion that fired: 0 matches the golem added above.
    shot(0, 20, 91, {-1.0f, 1.2f, 0.4f});
    shot(3, 19, 92, {1.0f, 1.5f, 1.0f});
    TEST_CHECK_EQ(combat::sheep_time(state, id) > 0.0f, true);
}

// Two rooted zombies: the Root Snare's wears roots, the Frost Nova's none.
void rooted_mobs(combat::RunState& state) {
    // Each entry holds the x position, the slot the root came from and its school. The status
    // keeps source and school beside the time left, so two enemies rooted for the same 5.0 can
    // still look different.
    for (const auto& [x, slot, school] : {std::tuple{-3.6f, 103, 3}, std::tuple{3.6f, 22, 4}}) {
        const std::uint32_t id = forest_run::spawn_enemy(state, 0, combat::KIND_NORMAL, {x, 0.0f, 1.0f});
        for (combat::Enemy& enemy : state.enemies)
            if (enemy.id == id) {
                enemy.hp = enemy.max_hp = 100000.0f;
                enemy.previous = enemy.position;
            }
        combat::Status& status = state.arsenal.statuses[id];
        status.root = 5.0f;
        status.root_source = static_cast<std::uint64_t>(slot);
        status.root_school = static_cast<std::uint8_t>(school);
    }
}

void run_companions_test(engine::World& world) {
    std::uint32_t stage = 0;
    std::uint32_t f = 0;
    if (!advance<Test::Companions>(world, test_protocol::Driver::Companions, COMPANIONS_STAGES, stage, f)) return;
    if (f == 0) {
        const auto& config = world.resource<combat::CombatConfig>();
        combat::RunState& state = scene_reset(world);
        learn(state, companions_stage(stage));
        state.hp = forest_run::max_health(state, config);
        state.elapsed = STAGE_ELAPSED;
        frozen_scene(world, {0.28f, 7.0f}, stage % 2 == 0);
        // One short step is enough to bring out the pets of the talents just learned, and each
        // build must yield exactly two. They are then moved to x -1.8 and 1.8 with no walk blend,
        // so the picture does not depend on where they appeared.
        companions::update_companions(state, 0.05f, config, world.resource<physics::PlayerMotion>().position,
                                      world.resource<physics::BlockWorld>());
        auto& pets = state.arsenal.companions;
        TEST_CHECK_EQ(pets.size(), std::size_t{2});
        for (std::size_t i = 0; i < pets.size(); ++i) {
            pets[i].position = {i == 0 ? -1.8f : 1.8f, 0.0f, 3.0f};
            pets[i].facing = 3.14159265f;
            pets[i].walk_blend = 0.0f;
        }
        // The extras come after the count check and the placing loop: the golem joins the same
        // companion list and would otherwise break the count of two and be moved with the pets.
        if (stage == 3) hexed_mob_under_fire(state);
        if (stage == 7) rooted_mobs(state);
    }
    if (f == CAPTURE_FRAME) test_protocol::capture(world, "companion-" + std::to_string(stage) + ".png");
}

support::json::Node texts(std::initializer_list<const char*> values) {
    auto out = support::json::Node::array();
    for (const char* value : values) out.push(value);
    return out;
}

support::json::Node numbers(std::initializer_list<std::uint64_t> values) {
    auto out = support::json::Node::array();
    for (std::uint64_t value : values) out.push(value);
    return out;
}

}  // namespace

// Gives one byte per talent, at the index of its node in the class's tree: a talent at node 5 sets
// byte 5 to 1. An empty list gives all zeros. An unknown class or talent fails a check, as does a
// talent whose node lies beyond TALENT_BYTES, because the search stops there.
std::vector<std::uint8_t> talent_ranks(std::uint64_t class_id, const std::vector<std::string_view>& talents) {
    std::vector<std::uint8_t> ranks(TALENT_BYTES, 0);
    const class_progression::Tree* tree = nullptr;
    for (const class_progression::Tree& candidate : *class_progression::TREES)
        if (candidate.archetype == class_id) {
            tree = &candidate;
            break;
        }
    TEST_CHECK_MSG(tree != nullptr, "assertion failed: talent tree of class " + std::to_string(class_id));
    for (std::string_view talent : talents) {
        bool found = false;
        for (std::size_t i = 0; i < tree->nodes.size() && i < ranks.size(); ++i)
            if (tree->nodes[i].id == talent) {
                ranks[i] = 1;
                found = true;
                break;
            }
        TEST_CHECK_MSG(found,
                       "assertion failed: talent " + std::string(talent) + " of class " + std::to_string(class_id));
    }
    return ranks;
}

// Stages come in pairs because run_forms_test picks the window size by even and odd. Changing a
// range here also means changing the stage numbers in that test's checks.
StageBuild forms_stage(std::uint32_t stage) {
    if (stage <= 1 || stage == 6) return {9, {"cat_form"}};
    if (stage <= 3) return {9, {"leader_of_pack"}};
    if (stage <= 5) return {6, {"shadowform"}};
    return {9, {}};
}

// Pairs again, for the two window sizes. The odd stages 3 and 7 also carry the extra enemies that
// run_companions_test adds, so those depend on this order.
StageBuild companions_stage(std::uint32_t stage) {
    if (stage <= 1) return {4, {"tame_beast", "bestial_wrath"}};
    if (stage <= 3) return {8, {"summon_imp", "felguard"}};
    if (stage <= 5) return {9, {"force_of_nature"}};
    return {7, {"stormstrike"}};
}

// The content is fixed for each test, and the class numbers repeat those in forms_stage and
// companions_stage, so they must be changed together. Sorting at the end makes the key order
// independent of the order of the set calls.
support::json::Node report(Test test) {
    auto out = support::json::Node::object();
    out.set("muted", true).set("passed", true);
    switch (test) {
        case Test::Forms:
            out.set("classes", numbers({9, 6}))
                .set("original_model_builders", texts({"cat", "polar_bear"}))
                .set("scenes", std::uint64_t{FORMS_STAGES})
                .set("scope", "Permanent Tellwick forms, first-person hide and normal-body restoration");
            break;
        case Test::Classes:
            out.set("scenes", std::uint64_t{CLASSES_STAGES})
                .set("scope", "Miner integration fixture, not all-class parity");
            break;
        case Test::Companions:
            out.set("classes", numbers({4, 8, 9, 7}))
                .set("original_model_builders", texts({"wolf", "blaze", "iron_golem"}))
                .set("scenes", std::uint64_t{COMPANIONS_STAGES})
                .set("scope", "Companion integration and rendering, not full class parity");
            break;
    }
    out.sort_keys();
    return out;
}

// All three are registered whichever test is wanted; the gate in advance leaves those whose driver
// is not selected idle.
void add_class_scene_tests(engine::App& app) {
    app.add_systems(engine::PreUpdate, run_forms_test | engine::in_set<phases::TestDrive>());
    app.add_systems(engine::PreUpdate, run_classes_test | engine::in_set<phases::TestDrive>());
    app.add_systems(engine::PreUpdate, run_companions_test | engine::in_set<phases::TestDrive>());
}

}  // namespace class_scene

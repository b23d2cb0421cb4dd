/*
 * Drives a staged visual check, one run_stage call per frame, with the current stage, timer and
 * weapon slot kept in the shared fixture. Stages 13 to 15 loop over the weapon slots: build a
 * scene, let it run briefly, check that a fired weapon shows something, and capture it. The later
 * stages show a boss fight and then upgrade cards, each at a wide and a compact window size, and
 * finally log the pass and ask the app to exit. The stages build on each other, since the cards
 * reuse the boss scene's state, so their order matters and does not follow the stage numbers.
 */
#include "validation/weapon_parity.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <numbers>
#include <vector>

#include "app/config_files.hpp"
#include "catalogues/classes/ability_presentation.hpp"
#include "catalogues/items/arsenal.hpp"
#include "catalogues/items/progression_upgrades.hpp"
#include "catalogues/items/weapon_upgrades.hpp"
#include "effects/ability_visuals.hpp"
#include "effects/combat_particles.hpp"
#include "effects/vanilla_effects.hpp"
#include "engine/hierarchy.hpp"
#include "engine/query.hpp"
#include "engine/render/components.hpp"
#include "engine/render/visibility.hpp"
#include "engine/transform.hpp"
#include "engine/world.hpp"
#include "hud/hud.hpp"
#include "hud/hud_view.hpp"
#include "preview/preview.hpp"
#include "run/combat.hpp"
#include "run/combat_calls.hpp"
#include "run/forest_run.hpp"
#include "run/physics.hpp"
#include "run/progression.hpp"
#include "scene/combat_runtime.hpp"
#include "scene/gameplay.hpp"
#include "test_protocol/test_protocol.hpp"
#include "validation/combat_tests.hpp"
#include "validation/feedback_test.hpp"

namespace weapon_parity {

namespace {

using feedback_test::FeedbackFixture;
using feedback_test::Frame;
using feedback_test::next_stage;

constexpr float PI = std::numbers::pi_v<float>;
constexpr const char* PRESENTATION_FEATURES = "axe_mesh_parent_pose_visible shield123 centers desktop_compact cards";
constexpr std::uint64_t STUN_SLOT = 17;
constexpr std::uint64_t ROOT_SLOT = 22;
// An index into the progress ranks, not a weapon slot like the two constants above.
constexpr std::uint64_t BOSS_WEAPON_UPGRADE = 45;

void fresh_run(Frame& f, std::uint64_t class_of) {
    auto& epoch = f.world.resource<gameplay::SceneEpoch>();
    // Raised before the reset so that the new run starts under an epoch different from the
    // previous scene's.
    ++epoch.value;
    combat::reset_run(f.state, f.config, epoch.value);
    // These settings follow the reset, which would otherwise overwrite them. They leave the scene
    // to the enemies that the setup places itself.
    f.state.mode = combat::RunMode::Forest;
    f.state.opening_spawned = true;
    f.state.spawning = false;
    f.state.enemy_attacks = false;
    f.state.progress.class_of = class_of;
    // With no ranks left over, a setup owns just the upgrades it grants afterwards.
    f.state.progress.ranks.fill(0);
}

// Sets both positions so the jump does not look like movement. Yaw is fixed at 0, and the scenes
// put their enemies at a smaller z than the player.
void place(Frame& f, glm::vec3 at, float pitch) {
    f.motion.position = f.motion.previous_position = at;
    auto& rig = f.world.resource<gameplay::ViewRig>();
    rig.yaw = 0.0f;
    rig.pitch = pitch;
}

// Relies on spawn_enemy appending to the list. The large health pool keeps the target alive under
// the weapon's hits until the capture. Use the returned reference before spawning again, as the
// list may move when it grows.
combat::Enemy& spawn_sturdy(combat::RunState& state, std::uint64_t row, glm::vec3 at) {
    forest_run::spawn_enemy(state, row, combat::KIND_NORMAL, at);
    auto& enemy = state.enemies.back();
    enemy.hp = enemy.max_hp = 100000.0f;
    return enemy;
}

void weapon_setup(Frame& f) {
    const std::uint64_t w = f.fx.weapon;
    // Guards the indexing of WEAPON_UPGRADES and the swing timers below.
    TEST_CHECK(w < WEAPON_SLOTS);
    fresh_run(f, class_for_slot(w));
    // Reading the file again undoes the feedback stages' change to the first weapon's row.
    auto forest = config_files::load_forest_data();
    // The dereference on the next line relies on check_failed not returning.
    if (!forest) test_protocol::check_failed(forest.error());
    f.state.forest = std::move(*forest);
    // Translates the weapon slot into its upgrade index; rank 1 is what makes the weapon owned.
    f.state.progress.ranks[progression::WEAPON_UPGRADES[w]] = 1;
    place(f, {0.0f, 0.0f, 4.0f}, 0.5f);
    f.session.paused = f.session.auto_paused = false;
    f.world.resource<hud::UiState>().started = true;

    // The two targets stand 0.8 to either side and 2 units from the player in z, so each is about
    // 2.15 units away.
    spawn_sturdy(f.state, 0, {-0.8f, 0.0f, 2.0f});
    spawn_sturdy(f.state, 3, {0.8f, 0.0f, 2.0f});
    const float yaw = f.world.resource<gameplay::ViewRig>().yaw;
    // Runs the forest logic once with a zero time step, after the rank and the targets are in
    // place, so the weapon can act without time passing.
    forest_run::update(f.state, f.config, f.motion.position, yaw, f.blocks, 0.0f);
    // The attack pose of a weapon that just fired.
    f.state.last_slot = w;
    // Set after the update so that it cannot overwrite the pose.
    f.state.swing = 1.0f;
    f.state.swing_timers[w] = 0.25f;
    TEST_CHECK(!f.state.enemies.empty());
    auto& first = f.state.enemies.front();
    // Slots 17 and 22 get their status put on the first target by hand, so the capture does not
    // depend on the weapon applying it. The root status is looked up by the enemy's id, not by its
    // place in the list.
    if (w == STUN_SLOT) first.freeze = 2.0f;
    if (w == ROOT_SLOT) f.state.arsenal.statuses[first.id].root = 2.0f;
}

// Counts the marked entities that are currently visible; one that exists but is hidden does not
// count.
template <typename Marker>
std::size_t drawn(engine::World& world) {
    std::size_t n = 0;
    for (const engine::ViewVisibility& visibility : world.query<const engine::ViewVisibility&, engine::With<Marker>>())
        if (visibility.visible) ++n;
    return n;
}

// What the weapon put on screen: ability visuals, combat particles, world effects, the run's
// weapon objects (projectiles, missiles, fields, zones, blasts, companions), the slot's own
// presentation events, a struck mob flashing its hurt skin, and the rage bar that owning the
// rage weapon puts on the display.
std::size_t weapon_visuals(Frame& f) {
    const auto* stats = f.world.get_resource<ability_visuals::RenderStats>();
    // The statistics resource may be absent, which counts as nothing drawn.
    const std::size_t ability = stats ? stats->particles + stats->models : 0;
    const auto& s = f.state;
    const std::size_t objects = s.projectiles.size() + s.extras.missiles.size() + s.fields.size() +
                                s.arsenal.zones.size() + s.explosions.size() + s.arsenal.companions.size() +
                                s.wolves.size() + s.extras.flame_strikes.size() + s.extras.piston_pushes.size();
    const auto events = std::ranges::count(s.presentation.events, f.fx.weapon, &ability_presentation::Event::slot);
    const auto hurt = std::ranges::count_if(s.enemies, [](const combat::Enemy& e) { return e.hit_flash > 0.0f; });
    const std::size_t display = hud::rage_active(s) ? 1 : 0;
    // One object can be counted several times, for instance as a projectile in the run and as an
    // entity on screen. That is harmless because the caller only asks whether the sum is above
    // zero.
    return ability + display + drawn<ability_visuals::AbilityObject>(f.world) +
           drawn<combat_particles::CombatParticle>(f.world) + drawn<vanilla_effects::EffectObject>(f.world) + objects +
           static_cast<std::size_t>(events + hurt);
}

void boss_scene_setup(Frame& f) {
    fresh_run(f, 2);
    f.state.progress.ranks[BOSS_WEAPON_UPGRADE] = 1;
    f.state.elapsed = 180.0f;
    f.state.progress.gold = 1234567;
    f.state.progress.chest_price = 616;
    // Comes after the class and ranks are set, because the maximum is worked out from the state.
    f.state.hp = forest_run::max_health(f.state, f.config);
    place(f, {0.0f, 0.0f, 5.0f}, 0.12f);
    forest_run::spawn_boss(f.state, 0, {0.0f, 0.0f, 1.0f});
    TEST_CHECK(!f.state.enemies.empty());
    auto& boss = f.state.enemies.back();
    // Half a turn from the player's yaw of 0, so the boss faces the opposite way to the player.
    boss.yaw = PI;
    boss.engaged = true;
    boss.hp = 0.6f * boss.max_hp;
    // 123 of a peak of 246 shows the shield at exactly half.
    f.state.arsenal.shield = 123.0f;
    f.state.arsenal.shield_timer = 21.0f;
    f.state.arsenal.shield_peak = 246.0f;
    // Paused so that the staged health, shield and timer values hold across both window sizes;
    // cards_setup lifts the pause.
    f.session.paused = f.session.auto_paused = true;
    test_protocol::resize_window(f.world, 1920, 1080);
}

// Exact comparison without a tolerance: even a rounding difference counts as a different
// transform.
bool same_transform(const engine::Transform& a, const engine::Transform& b) {
    return a.translation == b.translation && a.rotation == b.rotation && a.scale == b.scale;
}

// Follows the axe from its mesh and local transform up to the joint it hangs on, then checks that
// it is visible. It runs at both window sizes, just before each capture.
void axe_checks(Frame& f) {
    std::vector<engine::Entity> axes;
    for (engine::Entity e : f.world.query<engine::Entity, engine::With<combat_runtime::EnemyHeldAxe>>())
        axes.push_back(e);
    // Has to pass before the first element is taken below; a second axe fails as well as a missing
    // one.
    TEST_CHECK_MSG(axes.size() == 1, fmt::format("One Lumberjack axe: {} found", axes.size()));
    const engine::Entity axe = axes[0];
    const auto& assets = f.world.resource<combat_runtime::EnemyAssets>();
    const auto* mesh = f.world.get<engine::Mesh3d>(axe);
    TEST_CHECK(mesh != nullptr && assets.axe_mesh.has_value());
    TEST_CHECK(mesh->handle == *assets.axe_mesh);
    const auto* transform = f.world.get<engine::Transform>(axe);
    TEST_CHECK(transform != nullptr);
    TEST_CHECK(same_transform(*transform, preview::held_item_transform("axe", false)));
    const auto* parent = f.world.get<engine::Parent>(axe);
    TEST_CHECK(parent != nullptr);
    const auto* joint = f.world.get<combat_runtime::EnemyJoint>(parent->get());
    TEST_CHECK_MSG(joint != nullptr, "assertion failed: the axe hangs on a part of the mob's model");
    // The local transform alone would also match on the wrong limb, so the parent's kind is
    // checked too.
    TEST_CHECK_EQ(joint->kind, combat_runtime::KIND_ITEM_ARM);
    const auto* seen = f.world.get<engine::ViewVisibility>(axe);
    TEST_CHECK_MSG(seen != nullptr && seen->visible, "Lumberjack axe must be visible to the camera");
}

void cards_setup(Frame& f) {
    auto& p = f.state.progress;
    // Also removes the rank the boss scene gave upgrade 45, which must be unowned to be offered
    // below as a new weapon.
    p.ranks.fill(0);
    p.ranks[40] = p.ranks[44] = 1;
    p.pending = 1;
    // Two upgrades of owned weapons and one new weapon.
    p.offers = {40, 44, 45};
    using weapon_upgrades::Modifier;
    // Parallel to the offers above: the entries for 25, 29 and 30 describe offers 40, 44 and 45,
    // so both lists must keep the same order.
    p.offer_details = {progression::make_offer(p, 25, 1, {static_cast<Modifier>(4)}),
                       progression::make_offer(p, 29, 2, {static_cast<Modifier>(1)}),
                       progression::make_offer(p, 30, 0, {static_cast<Modifier>(1)})};
    f.session.paused = f.session.auto_paused = false;
}

}  // namespace

// Padded to two digits so the files sort by slot: slot 7 gives parity-weapon-07.png.
std::string capture_name(std::uint64_t slot) { return fmt::format("parity-weapon-{:02}.png", slot); }

// Slots above 18 are class 2 without a look at their definition. The rest depend on its reference
// flag, so slot 22 gives 2 while slot 17 gives 1 or 0.
std::uint64_t class_for_slot(std::uint64_t slot) {
    if (slot > 18) return 2;
    return arsenal::definition(slot).reference ? 1 : 0;
}

void run_stage(Frame& f) {
    engine::World& world = f.world;
    FeedbackFixture& fx = f.fx;
    const float dt = f.dt;
    switch (fx.stage) {
        case 13: weapon_setup(f); return next_stage(fx, 14);
        case 14:
            // Repeated on each frame of this stage, before the timer check, so effects and
            // projectiles keep moving until the capture.
            combat_calls::apply_amulet_effects(f.state, dt, f.config, f.motion.position, f.blocks);
            forest_run::update_projectiles(f.state, dt, f.config, f.motion.position, f.blocks);
            if (fx.timer <= 0.1f) return;
            // A capture of a weapon that fired and shows nothing proves nothing. The reactive
            // abilities and the conditional heals are not set off by this scene; the ability
            // tests set them off and look at them.
            TEST_CHECK_MSG(!(f.state.cooldowns[fx.weapon] > 0.0f) || weapon_visuals(f) > 0,
                           fmt::format("Weapon slot {} draws nothing", fx.weapon));
            test_protocol::capture(world, capture_name(fx.weapon));
            return next_stage(fx, 15);
        case 15:
            // Keeps the scene standing a little after the capture was requested, because the next
            // setup resets the run.
            if (fx.timer <= 0.15f) return;
            ++fx.weapon;
            // Back to stage 13 for the next slot, or on to 16 once the index equals WEAPON_SLOTS.
            // From then on it is no longer a valid slot, and the later stages do not use it.
            return next_stage(fx, fx.weapon == WEAPON_SLOTS ? 16 : 13);
        case 16:
            if (fx.timer <= 0.1f) return;
            spdlog::info("{}", CAPTURED_LINE);
            boss_scene_setup(f);
            return next_stage(fx, 17);
        case 17:
            // Gives the window time to take the size requested by boss_scene_setup before the
            // display is captured.
            if (fx.timer <= 0.45f) return;
            axe_checks(f);
            test_protocol::capture(world, "v219-hud-wide.png");
            return next_stage(fx, 24);
        case 24:
            if (fx.timer <= 0.2f) return;
            // The resize has its own stage after the capture, so the wide picture is not taken
            // from a window already changing size.
            test_protocol::resize_window(world, 1024, 720);
            return next_stage(fx, 18);
        case 18:
            if (fx.timer <= 0.45f) return;
            axe_checks(f);
            test_protocol::capture(world, "v219-hud-compact.png");
            return next_stage(fx, 19);
        case 19:
            if (fx.timer <= 0.25f) return;
            // Keeps the compact window from the previous capture, so the cards are taken compact
            // first and wide second, the reverse of the boss scene.
            cards_setup(f);
            return next_stage(fx, 20);
        case 20:
            if (fx.timer <= 0.45f) return;
            test_protocol::capture(world, "v219-cards-compact.png");
            return next_stage(fx, 25);
        case 25:
            if (fx.timer <= 0.2f) return;
            test_protocol::resize_window(world, 1920, 1080);
            return next_stage(fx, 21);
        case 21:
            if (fx.timer <= 0.45f) return;
            test_protocol::capture(world, "v219-cards-wide.png");
            return next_stage(fx, 22);
        case 22:
            if (fx.timer <= 0.4f) return;
            test_protocol::log_pass("PLAYTEST_V219_PRESENTATION", PRESENTATION_FEATURES);
            world.write_message(engine::AppExit::success());
            // Stage 23 has no case, so frames that still run before the app exits fall through to
            // the default and the pass is logged once.
            return next_stage(fx, 23);
        default: return;
    }
}

}  // namespace weapon_parity

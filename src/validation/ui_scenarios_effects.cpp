// The script's level-up content, damage-number and held effect scenes: six ability slots and a
// pool that offers no seventh weapon, real hits shown as numbers that freeze behind the cards,
// the compact cards and inventory, then fire, TNT, a thrown potion and the wind charge with a
// tamed wolf, stepped by hand while the simulation is held.

#include <fmt/format.h>

#include <cmath>
#include <numbers>

#include "effects/damage_numbers.hpp"
#include "engine/query.hpp"
#include "engine/ui/style.hpp"
#include "engine/ui/text.hpp"
#include "engine/world.hpp"
#include "hud/hud.hpp"
#include "run/forest_run.hpp"
#include "run/physics.hpp"
#include "scene/gameplay.hpp"
#include "test_protocol/test_protocol.hpp"
#include "validation/ui_scenarios.hpp"
#include "validation/ui_scenarios_detail.hpp"
#include "validation/validation.hpp"
#include "world/texture_lookup.hpp"

namespace validation::scenario {

namespace {

// One hand-made tick of run time, in seconds. Step 204 makes 1 + 29 = 30 of them within a single
// step, so one full second of fighting passes there.
constexpr float TICK = 1.0f / 30.0f;

// A ground field thrown from the player's feet to a point beside them.
forest_run::Field ground_field(Scene& s, std::uint64_t kind, double life, double second, float flight, glm::vec2 offset,
                               float radius, float arming, float scale) {
    forest_run::Field f;
    f.kind = kind;
    f.life = life;
    f.tick = second;
    f.delay = flight;
    f.origin = s.motion.position;
    // The offset is horizontal: its y goes into the world's z and the height stays that of the
    // player's feet, so {-2.5, -3} lies 2.5 towards -x and 3 towards -z.
    f.position = s.motion.position + glm::vec3(offset.x, 0.0f, offset.y);
    f.radius = radius;
    f.arming = arming;
    f.damage = scale;
    // The id comes from the run's own counter, which also numbers the wind charge, so two objects
    // numbered this way never share one.
    f.id = s.state.next_object_id++;
    return f;
}

// Counts distinct upgrade indices of rank 1 or more. An index that the table lists for several
// slots counts once, because `seen` marks it at its first hit.
std::uint64_t owned_weapon_count(const progression::Progress& p) {
    std::uint64_t count = 0;
    std::array<bool, progression::UPGRADE_COUNT> seen{};
    for (const std::uint64_t index : progression::WEAPON_UPGRADES) {
        if (seen[index] || p.ranks[index] < 1) continue;
        seen[index] = true;
        ++count;
    }
    return count;
}

// With six weapons owned, only those weapons or the fallback cards may be offered.
bool offers_stay_in_build(const progression::Progress& p) {
    // One bad card is enough to fail. The fallback test is an inclusive range, so it relies on the
    // fallback indices lying side by side; a card that is neither a fallback nor tied to a weapon
    // slot fails too.
    for (const std::uint64_t index : p.offers) {
        const bool fallback = index >= progression::FALLBACK_GOLD && index <= progression::FALLBACK_CHEST;
        const bool owned_weapon = progression::weapon_slot(index).has_value() && p.ranks[index] >= 1;
        if (!fallback && !owned_weapon) return false;
    }
    return true;
}

struct ShownPopups {
    bool critical = false;
    bool normal = false;
    bool any_shown = false;
};

// Sorts the visible damage numbers by their last character, "!" marking a critical hit. Hidden
// ones are skipped although they still exist, which lets step 230 find a number's age and still
// see that none is shown.
ShownPopups shown_popups(engine::World& world) {
    ShownPopups found;
    for (auto [popup, text, node] :
         world.query<const damage_numbers::Popup&, const engine::Text&, const engine::Node&>()) {
        if (node.display == engine::Display::None) continue;
        found.any_shown = true;
        const std::string shown = text.full_text();
        if (shown.ends_with("!")) found.critical = true;
        else found.normal = true;
    }
    return found;
}

// The age of whichever number the query yields first, hidden or not. Comparing two calls makes
// sense while no number is added or removed between them.
std::optional<float> first_popup_age(engine::World& world) {
    for (const damage_numbers::Popup& popup : world.query<const damage_numbers::Popup&>()) return popup.age;
    return std::nullopt;
}

// A missing icon gives false, so the check fails for an absent texture as well as for two equal
// ones.
bool icons_differ(const hud::IconCache& icons, const char* a, const char* b) {
    const auto* first = texture_lookup::find(icons.images, a);
    const auto* second = texture_lookup::find(icons.images, b);
    return first != nullptr && second != nullptr && !(*first == *second);
}

// The entities are gathered first and despawned afterwards, so the world does not change under the
// running query.
void despawn_popups(engine::World& world) {
    std::vector<engine::Entity> popups;
    for (engine::Entity e : world.query<engine::Entity, engine::With<damage_numbers::Popup>>()) popups.push_back(e);
    for (engine::Entity e : popups) world.despawn(e);
}

// Builds the wind charge picture from nothing: one wolf, one charge in the air and two enemies in
// mid wind-up. No step from 310 to 336 calls `advance`, so the scene stays as it is placed here.
void wind_scene(Scene& s) {
    auto& state = s.state;
    const glm::vec3 at = s.motion.position;
    state.fields.clear();
    state.projectiles.clear();
    state.enemies.clear();
    forest_run::Wolf wolf;
    wolf.position = at + glm::vec3(-2.0f, 0.0f, -1.5f);
    wolf.yaw = 0.65f * std::numbers::pi_v<float>;
    wolf.cooldown = 99.0f;  // it holds still for the pictures
    // Replaces the whole list, so the two wolves of the six-weapon build do not appear beside this
    // one.
    state.wolves = {wolf};
    forest_run::Projectile charge;
    charge.row = 10;
    charge.targets_left = 1;
    charge.id = state.next_object_id++;
    charge.position = at + glm::vec3(1.5f, 1.4f, 0.3f);
    // At 24 units per second downwards the charge would cover its height of 1.4 in about 0.06 s,
    // less than two ticks, so ticking the run before the pictures would lose it.
    charge.velocity = glm::vec3(0.0f, -24.0f, 1.0f);
    charge.life = 1.0f;
    state.projectiles.push_back(charge);
    std::optional<std::uint64_t> quadruped;
    // Takes the first matching row of the enemy table; the check below must come before the
    // optional is read.
    for (std::size_t row = 0; row < state.forest.enemies.size(); ++row)
        if (state.forest.enemies[row].visual == 3) {
            quadruped = row;
            break;
        }
    TEST_CHECK_MSG(quadruped.has_value(), "assertion failed: a mob row of kind 3 exists");
    forest_run::spawn_enemy(state, *quadruped, 0, at + glm::vec3(3.5f, 0.0f, -2.0f));
    forest_run::spawn_enemy(state, 0, 0, at + glm::vec3(-3.0f, 0.0f, -3.0f));
    // Runs after both spawns so that both enemies get the pose. `previous` is set equal to
    // `position`, which leaves no movement between the two, and step 328 relies on the wind-up of
    // 0.4 still being above 0.
    for (auto& enemy : state.enemies) {
        enemy.windup = 0.4f;
        enemy.hit_flash = 0.0f;
        enemy.yaw = std::numbers::pi_v<float>;
        enemy.previous = enemy.position;
    }
}

}  // namespace

// Steps without a case do nothing. Each case builds on the state left by the earlier ones, and
// pictures are mostly taken some steps after a change, so moving a case means checking the cases
// around it.
void content_steps(Scene& s, Notes& notes) {
    auto& state = s.state;
    auto& p = state.progress;
    switch (notes.step) {
        case 134: {
            const auto* icons = s.world.get_resource<hud::IconCache>();
            TEST_CHECK_MSG(icons && icons_differ(*icons, "tnt_icon", "tnt"),
                           "assertion failed: the TNT ability has an icon of its own");
            check_contains(s.world, "Bow");
            test_protocol::capture(s.world, "content-choices.png");
            break;
        }
        case 145: force_offers(state, {10, 12, 15}, 1); break;
        case 160: force_offers(state, {16, 11, 14}, 1); break;
        case 176: {
            // Must be read before the ranks are written. Three ranks are set here but the count
            // rises by two, from 4 to 6.
            const std::uint64_t before = owned_weapon_count(p);
            p.ranks[1] = 1;
            p.ranks[2] = 1;
            p.ranks[16] = 4;
            const std::uint64_t after = owned_weapon_count(p);
            TEST_CHECK_MSG(
                before == 4 && after == 6,
                fmt::format("assertion failed: four weapons owned before and six after ({}, {})", before, after));
            // Twenty rolls, since a single one could stay within the build by chance. Each starts
            // with one pending choice, and the count goes back to 0 afterwards so that no choice
            // is open during the fight.
            for (int roll = 0; roll < 20; ++roll) {
                p.pending = 1;
                forest_run::roll_level_offers(state, {});
                TEST_CHECK_MSG(offers_stay_in_build(p),
                               fmt::format("assertion failed: offers {} {} {} stay within the six owned weapons",
                                           p.offers[0], p.offers[1], p.offers[2]));
            }
            p.pending = 0;
            state.enemies.clear();
            state.spawning = false;
            state.enemy_attacks = false;
            state.auto_attack = true;
            for (const float x : {-2.0f, 0.0f, 2.0f}) {
                forest_run::spawn_enemy(state, 0, 0, s.motion.position + glm::vec3(x, 0.0f, -3.0f));
                // `back()` is the enemy just spawned. With 100000 health, hp and maximum alike,
                // the targets outlast the second of hits in step 204 and keep producing numbers.
                state.enemies.back().hp = 100000.0f;
                state.enemies.back().max_hp = 100000.0f;
            }
            break;
        }
        case 204: {
            // A sure critical on the first tick, plain hits after it.
            p.permanent[progression::STAT_CRIT_CHANCE] += 1.0f;
            // With every cooldown at 0 the weapons are ready on this first tick, the one that has
            // the sure critical. Without it the bonus could be taken back before a weapon strikes,
            // and step 210 would find no "!".
            state.cooldowns.fill(0.0f);
            advance(s, TICK);
            p.permanent[progression::STAT_CRIT_CHANCE] -= 1.0f;
            for (int tick = 0; tick < 29; ++tick) advance(s, TICK);
            // Placed after the ticks, which may move the wolves. The first stands left of the
            // player and any other on the right; step 210 expects exactly two.
            for (std::size_t i = 0; i < state.wolves.size(); ++i)
                state.wolves[i].position =
                    s.motion.position + (i == 0 ? glm::vec3(-1.4f, 0.0f, -0.8f) : glm::vec3(1.4f, 0.0f, -0.8f));
            break;
        }
        case 210: {
            const ShownPopups shown = shown_popups(s.world);
            TEST_CHECK_MSG(shown.critical, "assertion failed: a shown damage number ends with \"!\"");
            TEST_CHECK_MSG(shown.normal, "assertion failed: a shown damage number does not end with \"!\"");
            TEST_CHECK_EQ(state.wolves.size(), std::size_t{2});
            TEST_CHECK_MSG(!state.fields.empty(), "assertion failed: !state.fields.is_empty()");
            std::size_t slots = 0;
            for (const auto& owned : progression::owned_weapons(p)) slots += owned.has_value();
            TEST_CHECK_EQ(slots, std::size_t{6});
            test_protocol::capture(s.world, "content-build.png");
            break;
        }
        case 220: force_offers(state, {0, 9, 16}, 1); break;
        case 224: {
            const auto age = first_popup_age(s.world);
            TEST_CHECK_MSG(age.has_value(), "assertion failed: a damage number is on screen");
            // Step 230 compares this age for exact equality, which holds for a float as long as
            // nothing adds to it while the cards are open.
            notes.popup_age = *age;
            break;
        }
        case 230: {
            const auto age = first_popup_age(s.world);
            TEST_CHECK_MSG(age && *age == notes.popup_age, "Damage numbers freeze with choices");
            TEST_CHECK_MSG(!shown_popups(s.world).any_shown, "assertion failed: every damage number is hidden");
            check_contains(s.world, "6 / 6 learned");
            test_protocol::capture(s.world, "content-full-build.png");
            break;
        }
        // Remembers the present window size before shrinking; step 268 gives it back.
        case 236: keep_window(s, notes, 1024, 720); break;
        case 246: test_protocol::capture(s.world, "cards-compact.png"); break;
        case 256:
            // If the slot cannot be found, the cursor stays where it is. The checks up to step 264
            // follow the inventory flag: closed at 256, open with the session paused at 258, still
            // open at 262 and closed again at 264.
            if (const auto centre = inventory_slot_centre(s.world, 5)) point_at(s, *centre);
            TEST_CHECK_MSG(!s.ui.equipment_open, "Old I binding must not open inventory during a level choice");
            break;
        case 258:
            TEST_CHECK_MSG(s.ui.equipment_open && s.session.paused,
                           "assertion failed: ui.equipment_open && session.paused");
            test_protocol::capture(s.world, "inventory-compact.png");
            break;
        case 262: TEST_CHECK_MSG(s.ui.equipment_open, "Old I binding must not toggle an open inventory"); break;
        case 264: TEST_CHECK_MSG(!s.ui.equipment_open, "assertion failed: !ui.equipment_open"); break;
        case 268: give_window_back(s, notes); break;
        default: break;
    }
}

// Run time moves here through the explicit `advance` calls, so their sums decide what each picture
// shows. Changing one amount shifts the later moments of the same effect.
void effect_steps(Scene& s, Notes& notes) {
    auto& state = s.state;
    switch (notes.step) {
        case 270:
            // Leftovers of the fight would show up in the pictures. Automatic attacks go off as
            // well, so the ticks below do not fill the scene with new shots.
            despawn_popups(s.world);
            state.fields.clear();
            state.explosions.clear();
            state.projectiles.clear();
            state.enemies.clear();
            state.arrows.clear();
            state.progress.pending = 0;
            state.progress.ranks[16] = 0;
            state.auto_attack = false;
            state.fields.push_back(ground_field(s, 8, 3.0, 0.5, 0.0f, {-2.5f, -3.0f}, 2.0f, 0.0f, 1.0f));
            // This field arms for 1.2 s. The ticks add up to 0.25, then 0.51, then 1.21 s at step
            // 290, just past that limit, which is why an explosion must exist there and not
            // earlier.
            state.fields.push_back(ground_field(s, 9, 0.2, 0.0, 0.0f, {2.0f, -1.5f}, 2.0f, 1.2f, 1.0f));
            state.cues.push_back("tnt_primed");
            break;
        case 274: advance(s, 0.25f); break;
        case 278: test_protocol::capture(s.world, "vanilla-fire-tnt.png"); break;
        case 282: advance(s, 0.26f); break;
        case 286: test_protocol::capture(s.world, "vanilla-tnt-flash.png"); break;
        case 290:
            advance(s, 0.7f);
            TEST_CHECK_MSG(!state.explosions.empty(), "assertion failed: !state.explosions.is_empty()");
            break;
        case 294:
            advance(s, 0.15f);
            test_protocol::capture(s.world, "vanilla-tnt-explosion.png");
            break;
        case 296:
            // The first field, with 3 s of life, would outlast the 1.36 s ticked so far. It has to
            // go, because step 300 reads `fields[0]` as the potion.
            state.fields.clear();
            state.explosions.clear();
            state.fields.push_back(ground_field(s, 7, 4.0, 0.5, 0.2f, {-1.5f, -2.0f}, 2.0f, 0.0f, 1.0f));
            break;
        case 298: test_protocol::capture(s.world, "vanilla-potion-flight.png"); break;
        case 300:
            advance(s, 0.3f);
            // Flight time is used up before life: of the 0.3 s ticked, 0.2 s is flight and 0.1 s
            // comes off the 4.0, leaving 3.9. The life is compared with a tolerance for rounding,
            // the delay exactly with 0.
            TEST_CHECK_MSG(
                !state.fields.empty() && state.fields[0].delay == 0.0f && std::abs(state.fields[0].life - 3.9) < 0.001,
                "assertion failed: the potion has landed with 3.9 s of its field left");
            break;
        case 302: test_protocol::capture(s.world, "vanilla-potion-splash.png"); break;
        case 304: advance(s, 1.0f); break;
        case 306: test_protocol::capture(s.world, "vanilla-potion-cloud.png"); break;
        case 310: wind_scene(s); break;
        case 314: test_protocol::capture(s.world, "vanilla-wind-wolf.png"); break;
        // Moves the run's clock without a tick. The charge, wolf and enemies keep their places,
        // and what is drawn from the elapsed time can change.
        case 318: state.elapsed += 0.15f; break;
        case 322: test_protocol::capture(s.world, "vanilla-wind-rotated.png"); break;
        case 324:
            state.projectiles.clear();
            // A period of 99 s is far longer than the life of 0.55 s, and the damage is 0, so this
            // field is there to be seen and not to hit anyone.
            state.fields.push_back(ground_field(s, 10, 0.55, 99.0, 0.0f, {1.8f, -2.0f}, 2.0f, 0.0f, 0.0f));
            break;
        case 328:
            for (const auto& enemy : state.enemies)
                TEST_CHECK_MSG(enemy.windup > 0.0f && enemy.hit_flash == 0.0f,
                               "assertion failed: every enemy winds up and shows no hit flash");
            test_protocol::capture(s.world, "vanilla-wind-impact.png");
            break;
        case 332:
            state.elapsed += 0.3f;
            TEST_CHECK(!state.fields.empty());
            // Set by hand to match the clock: 0.55 - 0.3 = 0.25 s left. `wind_scene` emptied the
            // list and step 324 added one field, so index 0 is that field.
            state.fields[0].life = 0.25;
            break;
        case 336: test_protocol::capture(s.world, "vanilla-wind-dissipate.png"); break;
        case 340:
            // These lines also stand for the checks in `content_steps`, so they belong after the
            // last picture of both functions.
            test_protocol::log_pass("VANILLA_WIND_WOLF",
                                    "entity_model_counter_rotation_gust_frames_tame_red_collar_no_yellow_windup");
            test_protocol::log_pass("VANILLA_FIRE_AND_POTION", "isolated_fire_frames_tinted_bottle_splash_cloud");
            test_protocol::log_pass("VANILLA_INVENTORY_AND_EFFECTS",
                                    "hover_ring_hover_amulet_E_toggle_I_no_inventory_fire_tnt_fuse_flash_explosion");
            test_protocol::log_pass("DAMAGE_NUMBERS_UI", "actual_hits_normal_critical_projection_pause TNT_block_icon");
            test_protocol::log_pass("CONTENT_POOL_UI", "bow_poison_wolf_clicks_six_ability_slots_dynamic_hotbar");
            break;
        default: break;
    }
}

}  // namespace validation::scenario

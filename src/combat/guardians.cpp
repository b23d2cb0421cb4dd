/*
 * Runs the guardians through waiting, fighting and returning home, and holds the table they are
 * tuned by. The update makes three passes: the first moves living camp enemies between those
 * states, the second clears away what guardians that just gave up left in the world, and the third
 * keeps unhurt waiting ones scaled to the current run. One camp index picks an enemy's home, its
 * flow field and its site row, so these lists must share one order.
 */
#include "combat/guardians.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "combat/class_combat.hpp"
#include "run/navigation.hpp"
#include "run/physics.hpp"
#include "run/run_rules.hpp"
#include "support/stop.hpp"

namespace guardians {

namespace {

Data build_guardian_reference() {
    return parse_guardian_reference(support::catalogue_document("guardians.json", STOP_NAME));
}

// Constant-initialised, so it takes no part in the order in which other global objects are
// constructed.
constinit const support::Catalogue<Data> GUARDIAN_REFERENCE{build_guardian_reference};

constexpr float ARRIVAL = 0.025f;
constexpr float UNHURT_MARGIN = 0.001f;

// The caller must already know that the enemy has a camp; only the range of the index is asserted.
glm::vec3 home_of(const combat::RunState& state, const combat::Enemy& e) {
    SUPPORT_ASSERT(*e.camp < state.camps.size());
    return state.camps[*e.camp].position;
}

bool contains(const std::vector<std::uint32_t>& ids, std::uint32_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The guardian gives up the chase: full health, a fresh fight, nothing it was doing.
void leash(combat::Enemy& e) {
    e.engaged = false;
    e.returning = true;
    e.hp = e.max_hp;
    if (e.boss) reset_fight_state(*e.boss);
    e.cooldown = e.attack_interval;
    e.stampede.reset();
    e.stun = 0.0f;
    e.windup = 0.0f;
    e.hit_flash = 0.0f;
    e.hit_recoil = 0.0f;
    e.freeze = 0.0f;
}

void walk_home(combat::RunState& state, combat::Enemy& e, glm::vec3 home, const physics::BlockWorld& world, float dt) {
    auto& fields = class_combat::extras(state).camp_fields;
    // The list must be grown before the reference below is taken, since growing can move its
    // elements.
    if (fields.size() < state.camps.size()) fields.resize(state.camps.size());
    auto& field = fields[*e.camp];
    navigation::update_flow_field(field, home, world);
    const glm::vec3 direction = navigation::steer_toward(field, e.position, home, world);
    glm::vec3 step = direction * e.speed * dt;
    const float remaining = class_combat::horizontal_distance(e.position, home);
    const float step_length = std::sqrt(step.x * step.x + step.z * step.z);
    // Shortens the last step so that it ends at home: a step of 0.4 with 0.1 left is scaled by
    // 0.25. Otherwise the guardian could keep stepping past the arrival radius.
    if (step_length > remaining && step_length > 0.0f) step *= remaining / step_length;
    const glm::vec3 before = e.position;
    physics::slide_footprint(e.position, glm::vec3(step.x, 0.0f, step.z), world);
    // Measured from the real change of position, so sliding along a wall adds less than the wanted
    // step.
    e.walked += class_combat::length(e.position - before);
    // Keeps the old facing when there is next to no direction. Yaw 0 looks along negative z.
    if (direction.x * direction.x + direction.z * direction.z > 0.001f) e.yaw = std::atan2(-direction.x, -direction.z);
}

// Both ends are raised by one unit before the test. A single obstacle in between blocks the view.
bool sees(glm::vec3 from, glm::vec3 to, const physics::BlockWorld& world) {
    const glm::vec3 lift(0.0f, 1.0f, 0.0f);
    for (std::size_t i : world.obstacles)
        if (physics::segment_box_hit(world, from + lift, to + lift, glm::vec3(0.0f), i).hit) return false;
    return true;
}

}  // namespace

std::optional<std::size_t> match_data_field(std::string_view key) {
    static constexpr std::array<std::string_view, 8> keys{
        "count",          "leash_yards", "aggro_yards", "respawn_seconds", "initial_spawn_seconds",
        "initial_timers", "abilities",   "sites"};
    // The result is the place in this list, so the list must keep the order of the fields in Data:
    // "aggro_yards" gives 2.
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key) return i;
    return std::nullopt;
}

Data parse_guardian_reference(std::string_view document) {
    Data data = support::parse_catalogue<Data>(document, STOP_NAME);
    // Checked once at parsing, so that camps 0 to 3 can rely on having a site row.
    SUPPORT_ASSERT_EQ(data.count, std::uint64_t{4});
    SUPPORT_ASSERT_EQ(data.sites.size(), std::size_t{4});
    SUPPORT_ASSERT_EQ(data.abilities.size(), std::size_t{3});
    return data;
}

const Data& guardian_reference() { return GUARDIAN_REFERENCE.get(); }

void reset_fight_state(combat::BossState& boss) {
    const Data& table = guardian_reference();
    boss.phase = 0;
    for (std::size_t i = 0; i < 3; ++i) boss.countdowns[i] = table.initial_timers[i];
    // With the three abilities the parser insists on, this countdown is infinite and never runs
    // out.
    boss.countdowns[3] = table.abilities.size() >= 4 ? 0.6 * static_cast<double>(table.abilities[3].cooldown)
                                                     : std::numeric_limits<double>::infinity();
    boss.recovery = 0.0f;
    boss.swing = 0.0f;
    boss.enraged = false;
}

void update_guardians(combat::RunState& state, glm::vec3 player, const physics::BlockWorld& world, float dt) {
    const Data& table = guardian_reference();
    // Table distances are halved to get world radii: 40 in the table gives 20 here.
    const float leash_radius = table.leash_yards * 0.5f;
    const float aggro_radius = table.aggro_yards * 0.5f;
    std::vector<std::uint32_t> leashed;
    for (auto& e : state.enemies) {
        if (!e.camp || !(e.hp > 0.0f)) continue;  // most have no camp, which one read of the record tells
        const glm::vec3 home = home_of(state, e);
        // Both distances are measured from home, so either the player or the guardian straying too
        // far ends the chase.
        if (e.engaged && (class_combat::horizontal_distance(player, home) > leash_radius ||
                          class_combat::horizontal_distance(e.position, home) > leash_radius)) {
            leash(e);
            class_combat::extras(state).charges.erase(e.id);
            // The clean-up waits until after the loop, because removing followers erases from the
            // vector being walked here.
            leashed.push_back(e.id);
        }
        // Also reached by a guardian that gave up just above, so it starts home in the same step.
        if (e.returning) {
            // Repeated on each step of the way, so a status put on a returning guardian does not
            // last.
            state.arsenal.statuses.erase(e.id);
            if (class_combat::horizontal_distance(e.position, home) <= ARRIVAL) {
                e.position = home;
                e.returning = false;
                // Makes good any health lost on the way; otherwise the hurt check below would
                // engage it again on the next step.
                e.hp = e.max_hp;
                if (e.boss) reset_fight_state(*e.boss);
                e.cooldown = e.attack_interval * 0.5f;
            } else {
                walk_home(state, e, home, world, dt);
            }
            continue;
        }
        if (e.engaged) continue;
        e.yaw = std::atan2(-(player.x - e.position.x), -(player.z - e.position.z));
        // Sight is tested only inside the radius. A hurt guardian engages at any distance and
        // without sight.
        if (class_combat::horizontal_distance(e.position, player) <= aggro_radius && sees(e.position, player, world))
            e.engaged = true;
        else if (e.hp < e.max_hp) e.engaged = true;
    }
    for (std::uint32_t guardian : leashed) {
        // Starts with the guardian itself and gains its followers, so the shots, burns and
        // statuses of the whole group go.
        std::vector<std::uint32_t> ids{guardian};
        remove_followers(state.enemies, guardian, ids);
        remove_owned_shots(state.arrows, ids);
        std::erase_if(class_combat::extras(state).pending_impacts,
                      [guardian](const class_combat::PendingImpact& p) { return p.caster == guardian; });
        remove_target_effects(state.dots, ids);
        for (std::uint32_t id : ids) state.arsenal.statuses.erase(id);
        state.notice = std::string(RETURNING_NOTICE);
        state.notice_timer = 2.5f;
    }
    for (auto& e : state.enemies) {
        // Rescaling is kept to waiting guardians at full health, so maximum health does not shift
        // during a fight.
        if (!e.camp || e.engaged || e.returning || !(e.hp >= e.max_hp - UNHURT_MARGIN)) continue;
        SUPPORT_ASSERT(*e.camp < table.sites.size());
        const auto scaled = run_rules::enemy_scaling(state.forest, table.sites[*e.camp].species, state.elapsed,
                                                     state.progress.guardians_defeated, state.options);
        e.hp = e.max_hp = scaled.health;
        e.damage = scaled.damage;
    }
}

void remove_followers(std::vector<combat::Enemy>& enemies, std::uint32_t guardian, std::vector<std::uint32_t>& ids) {
    // The predicate also records each removed id. Only direct followers match, not enemies called
    // by those followers.
    std::erase_if(enemies, [&](const combat::Enemy& e) {
        if (!e.summoner || *e.summoner != guardian) return false;
        ids.push_back(e.id);
        return true;
    });
}

void remove_owned_shots(std::vector<forest_run::Arrow>& arrows, const std::vector<std::uint32_t>& ids) {
    // Arrows without a shooter are kept.
    std::erase_if(arrows, [&](const forest_run::Arrow& a) { return a.shooter && contains(ids, *a.shooter); });
}

void remove_target_effects(std::vector<combat::Dot>& burns, const std::vector<std::uint32_t>& ids) {
    std::erase_if(burns, [&](const combat::Dot& d) { return contains(ids, d.target); });
}

}  // namespace guardians

// Spawning of enemies, bosses and guardians, and the spawn director of the forest step.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "run/combat_calls.hpp"
#include "run/forest_run.hpp"
#include "run/forest_run_detail.hpp"
#include "run/hordes.hpp"
#include "run/physics.hpp"
#include "support/stop.hpp"

namespace forest_run {

using combat::Enemy;
using combat::RunState;

namespace {

float minutes(const RunState& state) { return state.elapsed / 60.0f; }

float draw(RunState& state) { return combat::fraction(state); }

// A pick among n items: trunc(n * r) modulo n, the product in single precision.
std::size_t pick_index(RunState& state, std::size_t n) {
    // n must be at least 1, because the modulo by zero is undefined; elite_arrival and the row
    // pick in horde_event test for an empty list first. Should the single-precision product round
    // up to n itself, the modulo wraps it to index 0 instead of running past the end.
    const float r = draw(state);
    const float product = static_cast<float>(n) * r;
    return static_cast<std::size_t>(product) % n;
}

// The cap follows density between fixed bounds: density 1 gives 50, density 2 gives 100, and from
// 2.4 upwards it stays at 120. It is enforced by the callers, not by spawn_enemy, so bosses and
// guardians are added without regard to it and elites get a margin of six.
std::size_t enemy_cap(const RunState& state) {
    const float cap = std::floor(50.0f * detail::density(state));
    return static_cast<std::size_t>(std::clamp(cap, 50.0f, 120.0f));
}

}  // namespace

// Camps are built in the order of the site table, and spawn_guardian relies on that by using one
// index for both. Seeding respawn_at with the initial delay lets respawn_guardians handle the
// first appearance in the same way as later ones.
std::vector<GuardianCamp> new_guardian_camps(const combat_calls::CombatCalls& calls) {
    const auto& table = calls.guardian_table();
    std::vector<GuardianCamp> camps;
    for (const auto& site : table.sites) {
        GuardianCamp camp;
        camp.position = site.position;
        camp.respawn_at = table.initial_spawn_seconds;
        camps.push_back(std::move(camp));
    }
    return camps;
}

// Appends one enemy scaled to the current minute and returns its id. The new enemy is the last
// element of state.enemies, which spawn_guardian and horde_event use to adjust it straight
// afterwards. The append may move the vector's storage, so references to enemies taken before the
// call must not be used after it.
std::uint32_t spawn_enemy(RunState& state, std::uint64_t row, std::uint8_t kind, glm::vec3 position) {
    SUPPORT_ASSERT(row < state.forest.enemies.size());
    const auto& mob = state.forest.enemies[row];
    const bool elite = kind == combat::KIND_ELITE;
    const float m = minutes(state);
    const float k = elite ? 0.00594f : 0.00704f;
    const float h = elite ? 4.8f : 4.95f;
    Enemy e;
    e.id = state.next_enemy_id++;
    state.spawned += 1;
    e.name = mob.display_name;
    e.family = mob.visual;
    e.attack_interval = mob.attack_interval;
    e.xp = mob.xp;
    e.spawn_cost = mob.spawn_cost;
    e.ranged = mob.ranged;
    e.row = row;
    const float strength = state.forest.strength;
    // Health grows with the cube of the minutes. With strength 1 and the health option at 100, a
    // normal enemy has 4.95 times its base health at minute 0, and at minute 10 (7.04 + 3.6 + 1 +
    // 1) * 4.95, about 62.6 times.
    e.hp = mob.base_hp * (k * m * m * m + 0.036f * m * m + 0.1f * m + 1.0f) * h * strength *
           static_cast<float>(state.options.health) / 100.0f;
    e.max_hp = e.hp;
    const float base = elite ? mob.base_damage : mob.base_damage * 1.25f;
    // Strength enters through its square root here but linearly in health: strength 4 means four
    // times the health but twice the damage. At minute 10 the time factor is 0.2 + 1.5 + 0.7 + 1 =
    // 3.4.
    e.damage = base * std::sqrt(strength) * (0.0002f * m * m * m + 0.015f * m * m + 0.07f * m + 1.0f) *
               static_cast<float>(state.options.damage) / 100.0f * state.forest.adaptations.enemy_damage_factor;
    e.speed = mob.base_speed * 1.05f * 0.5f * static_cast<float>(state.options.speed) / 100.0f;
    e.size = elite ? 1.45f : 1.0f;
    // Starting at half the interval keeps a fresh enemy from having its attack ready at once,
    // without making it wait a full interval.
    e.cooldown = e.attack_interval * 0.5f;
    e.position = position;
    e.previous = position;
    e.engaged = true;
    e.kind = kind;
    state.enemies.push_back(std::move(e));
    return state.enemies.back().id;
}

// Unlike spawn_enemy, boss health and damage have no term for elapsed time; they depend on the
// table row, the strength and the options. The boss also doesn't count towards state.spawned.
void spawn_boss(RunState& state, std::uint64_t boss_row, glm::vec3 position) {
    SUPPORT_ASSERT(boss_row < state.forest.bosses.size());
    const auto& def = state.forest.bosses[boss_row];
    Enemy e;
    e.id = state.next_enemy_id++;
    combat::BossState boss;
    const auto cooldowns = combat_calls::boss_ability_cooldowns(state, boss_row);
    // All four slots are filled. An ability starts at 60 percent of its cooldown, so one of 10
    // seconds begins at 6; a slot without an ability gets infinity, which no amount of counting
    // down brings to zero.
    for (std::size_t i = 0; i < 4; ++i)
        boss.countdowns[i] =
            i < cooldowns.size() ? static_cast<double>(cooldowns[i] * 0.6f) : std::numeric_limits<double>::infinity();
    e.boss = boss;
    e.boss_row = boss_row;
    e.name = def.display_name;
    e.family = def.visual;
    e.row = 0;
    e.size = def.visual == 2 ? 2.2f : 1.75f;
    e.attack_interval = 2.0f;
    e.cooldown = 2.0f;
    const float strength = state.forest.strength;
    e.hp = def.base_hp * 5.75f * strength * static_cast<float>(state.options.health) / 100.0f;
    e.max_hp = e.hp;
    e.damage = def.base_damage * std::sqrt(strength) * static_cast<float>(state.options.damage) / 100.0f *
               state.forest.adaptations.boss_damage_factor;
    e.speed = def.base_speed * 0.5f * static_cast<float>(state.options.speed) / 100.0f;
    e.engaged = true;
    e.kind = combat::KIND_BOSS;
    e.position = position;
    e.previous = position;
    state.notice = fmt::format("{} has appeared!", def.display_name);
    state.notice_timer = 5.0f;
    state.voices.push_back(
        {std::nullopt, detail::voice_cue(e.family, combat::VOICE_AMBIENT), position, combat::VOICE_AMBIENT});
    state.enemies.push_back(std::move(e));
}

// Builds on spawn_enemy for the id and the common fields, then overwrites health, damage, size,
// name and engagement, so the time scaling applied there doesn't survive for guardians. The camp
// index must be valid in both the site table and state.camps.
std::uint32_t spawn_guardian(RunState& state, std::size_t camp) {
    const auto& table = combat_calls::guardian_table(state);
    SUPPORT_ASSERT(camp < table.sites.size() && camp < state.camps.size());
    const auto& site = table.sites[camp];
    const std::uint32_t id = spawn_enemy(state, site.species, combat::KIND_GUARDIAN, state.camps[camp].position);
    const auto scaling = run_rules::enemy_scaling(state.forest, site.species, state.elapsed,
                                                  state.progress.guardians_defeated, state.options);
    // Valid because spawn_enemy has just appended this guardian; nothing may be added to
    // state.enemies between that call and the last write through this reference.
    Enemy& e = state.enemies.back();
    e.hp = scaling.health;
    e.max_hp = scaling.health;
    e.damage = scaling.damage;
    e.size = camp == 1 ? 2.1f : camp == 3 ? 1.6f : 1.9f;
    combat::BossState boss;
    // The first three countdowns come straight from the table, while the fourth is derived from
    // its cooldown, or is infinite if the table has fewer than four cooldowns.
    for (std::size_t i = 0; i < 3; ++i) boss.countdowns[i] = table.initial_timers[i];
    boss.countdowns[3] = table.ability_cooldowns.size() >= 4 ? static_cast<double>(table.ability_cooldowns[3] * 0.6f)
                                                             : std::numeric_limits<double>::infinity();
    e.boss = boss;
    e.camp = camp;
    // Undoes the engaged flag that spawn_enemy sets, so a guardian starts out not engaged.
    e.engaged = false;
    e.name = std::string(site.name);
    // Marking the camp occupied is what stops respawn_guardians from adding another guardian on
    // the next step, since respawn_at stays in the past.
    state.camps[camp].occupied = true;
    state.camps[camp].guardian_id = id;
    return id;
}

void respawn_guardians(RunState& state) {
    for (std::size_t i = 0; i < state.camps.size(); ++i)
        if (!state.camps[i].occupied && state.camps[i].respawn_at <= state.elapsed) spawn_guardian(state, i);
}

// Weighted random pick among the unlocked rows that aren't elite. One number is drawn whatever the
// table holds.
std::uint64_t pick_mob_row(RunState& state) {
    const float r = draw(state);
    const float m = minutes(state);
    // Two passes over the rows, the weights worked out alike in both, so that a pick allocates
    // nothing: spawning picks every step.
    const auto weight = [m](const combat::MobDefinition& mob) -> std::optional<float> {
        if (mob.elite || mob.unlock_minute > m) return std::nullopt;
        // A row gains weight for six minutes after its unlock, up to 4, and is divided by its cost
        // so that dear enemies come up less often. Unlocked at minute 2 with cost 2, at minute 6
        // it weighs (1 + 0.5 * 4) / 2 = 1.5.
        return std::min(1.0f + 0.5f * std::max(m - mob.unlock_minute, 0.0f), 4.0f) / mob.spawn_cost;
    };
    float sum = 0.0f;
    for (const auto& mob : state.forest.enemies)
        if (const auto w = weight(mob)) sum += *w;
    // Walks the rows, taking their weights off a random share of the sum; the row that brings the
    // rest to zero or below is picked. With weights 1 and 3 and r = 0.5, x starts at 2, is 1 after
    // the first row and -2 after the second, so the second wins.
    float x = sum * r;
    for (std::uint64_t row = 0; row < state.forest.enemies.size(); ++row) {
        const auto w = weight(state.forest.enemies[row]);
        if (!w) continue;
        x -= *w;
        if (x <= 0.0f) return row;
    }
    // Reached when no row is eligible, or when rounding leaves a small positive rest after the
    // last one. Row 0 is then returned even if it is elite or still locked.
    return 0;
}

// Tries up to 80 random points in the ring between the two radii and returns the first that passes
// all tests, at height 0. An empty result is a normal outcome that callers must handle; some try
// again on the next step, others give up until their next interval.
std::optional<glm::vec3> find_spawn_point(RunState& state, float centre_x, float centre_z,
                                          const physics::BlockWorld& world, float smallest, float largest) {
    for (int attempt = 0; attempt < 80; ++attempt) {
        const float angle = 6.2831855f * draw(state);
        // The radius is drawn evenly, not the area, so points lie denser towards the inner edge of
        // the ring.
        const float radius = smallest + (largest - smallest) * draw(state);
        const glm::vec3 point{centre_x + std::sin(angle) * radius, 0.0f, centre_z + std::cos(angle) * radius};
        if (!physics::footprint_is_free(point, world)) continue;
        // A free footprint isn't enough: a cell that the flow field doesn't reach is rejected too.
        if (!state.flow.reaches(physics::cell_of(point))) continue;
        const bool crowded = std::any_of(state.enemies.begin(), state.enemies.end(), [&](const Enemy& e) {
            // The limit is a squared distance, so enemies closer than about 0.71 units block the
            // point.
            return detail::length_squared(e.position - point) <= 0.5f;
        });
        if (crowded) continue;
        return point;
    }
    return std::nullopt;
}

std::vector<std::uint64_t> elite_rows(const RunState& state) {
    const float m = minutes(state);
    std::vector<std::uint64_t> rows;
    for (std::uint64_t r = 0; r < state.forest.enemies.size(); ++r)
        if (state.forest.enemies[r].elite && state.forest.enemies[r].unlock_minute <= m) rows.push_back(r);
    return rows;
}

namespace {

// Runs once per run. The four starting enemies are of row 0 and respect the cap; a failed search
// merely leaves out that enemy or chest.
void opening_wave(RunState& state, glm::vec3 p, const physics::BlockWorld& world) {
    const std::size_t cap = enemy_cap(state);
    for (int i = 0; i < 4; ++i) {
        if (state.enemies.size() >= cap) continue;
        if (auto point = find_spawn_point(state, p.x, p.z, world, 13.0f, 18.0f))
            spawn_enemy(state, 0, combat::KIND_NORMAL, *point);
    }
    for (int i = 0; i < 2; ++i)
        if (auto point = find_spawn_point(state, p.x, p.z, world, 9.0f, 25.0f))
            place_chest(state, *point, CHEST_BOUGHT);
    // Splits 960 seconds into two or three equal windows with one magnet time in the last 40
    // percent of each. With two windows of 480 seconds, the times fall in 288 to 480 and 768 to
    // 960. They are therefore in ascending order, which magnet_drops needs because it looks at the
    // front entry alone.
    const int n = draw(state) < 0.5f ? 2 : 3;
    const float w = 960.0f / static_cast<float>(n);
    for (int i = 0; i < n; ++i) {
        const float ri = draw(state);
        state.magnet_schedule.emplace_back(static_cast<float>(i) * w, (static_cast<float>(i) + 0.6f + 0.4f * ri) * w);
    }
    // Set even if some placements failed, so the wave isn't repeated and the magnet schedule isn't
    // filled twice.
    state.opening_spawned = true;
}

// Slows ordinary spawning while a boss is alive. Boss row 4 returns at once with the stronger
// reduction, so the result doesn't depend on the order of the enemies; several other bosses
// together count no more than one.
float boss_rate_factor(const RunState& state) {
    bool boss = false;
    for (const auto& e : state.enemies) {
        if (e.boss_row && *e.boss_row == 4) return 0.3f;
        if (e.kind == combat::KIND_BOSS) boss = true;
    }
    return boss ? 0.45f : 1.0f;
}

// Income accrues as a budget and enemies are bought from it, at most eight per step. Whatever
// isn't spent is carried over to the next step.
void budget_spawns(RunState& state, glm::vec3 p, const physics::BlockWorld& world, float g, float dt) {
    const float m = minutes(state);
    const float d = detail::density(state);
    // With g and d at 1, the income is 0.54 per second at minute 0 and (2.5 + 3.2 + 0.9) * 0.6 =
    // 3.96 at minute 10.
    const float rate = (0.025f * m * m + 0.32f * m + 0.9f) * 0.6f * g * d;
    // The exponential of dt makes the decay independent of the step length; after 12 seconds about
    // 37 percent of the pressure is left.
    state.kill_pressure *= std::exp(-dt / 12.0f);
    // Compares recent kills with twelve seconds of income. At a rate of 3.96, a pressure of 76
    // gives 95 / 47.5, a boost of about 2. The lower bound of 1 means few kills don't slow
    // spawning, and the floor on the rate prevents a division by zero.
    const float boost = std::clamp(state.kill_pressure * 1.25f / (std::max(rate, 0.001f) * 12.0f), 1.0f, 3.0f);
    state.spawn_budget += dt * rate * boost;
    const std::size_t cap = enemy_cap(state);
    for (int i = 0; i < 8; ++i) {
        const std::uint64_t row = pick_mob_row(state);
        const float cost = state.forest.enemies[row].spawn_cost;
        // A pick that is too dear ends the step instead of falling back to a cheaper row; the next
        // step draws afresh with the larger budget.
        if (cost > state.spawn_budget) return;
        std::optional<glm::vec3> point;
        if (state.enemies.size() < cap) point = find_spawn_point(state, p.x, p.z, world, 13.0f, 18.0f);
        if (!point) {
            // Without this limit, time spent at the cap or without a free point would pile up
            // budget and release it as a burst once there is room.
            state.spawn_budget = std::min(state.spawn_budget, 12.0f);
            return;
        }
        spawn_enemy(state, row, combat::KIND_NORMAL, *point);
        state.spawn_budget -= cost;
    }
}

// Keeps a minimum number of normal enemies around, without charging the budget. It runs after
// budget_spawns, so enemies bought in this step already count. Horde members count as well, since
// they have the normal kind.
void top_up(RunState& state, glm::vec3 p, const physics::BlockWorld& world, float g) {
    const float m = minutes(state);
    const float d = detail::density(state);
    // With g and d at 1 the target is 20 at minute 10 and stops growing at 36 from minute 20.
    // During an ordinary boss fight, minute 10 gives 20 * 0.45 = 9.
    const auto target = static_cast<std::size_t>(std::floor(std::min(g * (4.0f + 1.6f * m) * d, 36.0f * d)));
    const auto normal = static_cast<std::size_t>(std::count_if(
        state.enemies.begin(), state.enemies.end(), [](const Enemy& e) { return e.kind == combat::KIND_NORMAL; }));
    if (normal >= target) return;
    const std::size_t cap = enemy_cap(state);
    // The early return above keeps this unsigned subtraction from wrapping. Three per step closes
    // a large gap gradually.
    const std::size_t attempts = std::min<std::size_t>(target - normal, 3);
    for (std::size_t i = 0; i < attempts; ++i) {
        const std::uint64_t row = pick_mob_row(state);
        if (state.enemies.size() >= cap) return;
        const auto point = find_spawn_point(state, p.x, p.z, world, 13.0f, 18.0f);
        if (!point) return;
        spawn_enemy(state, row, combat::KIND_NORMAL, *point);
    }
}

void boss_arrivals(RunState& state, glm::vec3 p, const physics::BlockWorld& world) {
    // The forest data has five boss rows; a shorter table is broken data and stops.
    while (state.bosses_spawned < 5 &&
           state.elapsed >= 60.0f * support::at_or_stop(state.forest.bosses, state.bosses_spawned).minute) {
        const auto point = find_spawn_point(state, p.x, p.z, world, 10.0f, 15.0f);
        // bosses_spawned isn't advanced here, so a boss without a place stays due and is tried
        // again on the next step. The loop also catches up if several are overdue.
        if (!point) return;
        spawn_boss(state, state.bosses_spawned, *point);
        state.bosses_spawned += 1;
    }
}

void elite_arrival(RunState& state, glm::vec3 p, const physics::BlockWorld& world) {
    if (state.elapsed < state.next_elite) return;
    const auto rows = elite_rows(state);
    // The margin of six lets elites arrive even when normal enemies have filled the cap.
    if (!rows.empty() && state.enemies.size() < enemy_cap(state) + 6) {
        const std::uint64_t row = rows[pick_index(state, rows.size())];
        if (auto point = find_spawn_point(state, p.x, p.z, world, 13.0f, 18.0f)) {
            spawn_enemy(state, row, combat::KIND_ELITE, *point);
            state.notice = "An elite enemy enters the forest.";
            state.notice_timer = 4.0f;
        }
    }
    // The timer moves on even if nothing spawned, so a failed arrival is skipped, not retried. The
    // gap shrinks from 55 seconds to 25, reached at minute 12.
    state.next_elite = state.elapsed + std::max(55.0f - 2.5f * minutes(state), 25.0f);
}

void chest_arrival(RunState& state, glm::vec3 p, const physics::BlockWorld& world) {
    if (state.elapsed < state.next_chest) return;
    if (state.chests.size() < 3)
        if (auto point = find_spawn_point(state, p.x, p.z, world, 8.0f, 22.0f))
            place_chest(state, *point, CHEST_BOUGHT);
    // Also advanced when three chests already lie about or no point was found; the next chance
    // comes 70 seconds later.
    state.next_chest = state.elapsed + 70.0f;
}

void append_pickup(RunState& state, glm::vec3 point, std::uint8_t kind) {
    state.pickups.push_back({state.next_object_id++, point, 1, kind});
}

void rune_arrival(RunState& state, glm::vec3 p, const physics::BlockWorld& world) {
    if (state.elapsed < state.next_rune) return;
    // Pickup kinds 2 to 4 are the runes, the same range that the draw below produces.
    const auto runes = std::count_if(state.pickups.begin(), state.pickups.end(),
                                     [](const Pickup& k) { return k.kind >= 2 && k.kind <= 4; });
    if (runes < 2)
        if (auto point = find_spawn_point(state, p.x, p.z, world, 5.0f, 14.0f)) {
            const float r = draw(state);
            // The clamp keeps the conversion to a byte defined, and the modulo below folds a value
            // of 3 or more back into range. A draw of 0.7 gives 2.1, hence 2, hence kind 4.
            const auto which = static_cast<std::uint8_t>(std::min(std::max(r * 3.0f, 0.0f), 255.0f));
            append_pickup(state, *point, static_cast<std::uint8_t>(2 + which % 3));
        }
    state.next_rune = state.elapsed + 45.0f;
}

// Searches along one fixed direction from the outer distance inwards in steps of 1, with a last
// try at distance 4. It draws no random numbers and, unlike find_spawn_point, tests neither the
// flow field nor crowding.
std::optional<glm::vec3> first_free_ring_point(glm::vec3 p, float phi, float from, float to,
                                               const physics::BlockWorld& world) {
    for (float l = from; l >= to; l -= 1.0f) {
        const glm::vec3 q{p.x + l * std::cos(phi), p.y, p.z + l * std::sin(phi)};
        if (physics::footprint_is_free(q, world)) return q;
    }
    const glm::vec3 q{p.x + 4.0f * std::cos(phi), p.y, p.z + 4.0f * std::sin(phi)};
    if (physics::footprint_is_free(q, world)) return q;
    return std::nullopt;
}

void horde_event(RunState& state, glm::vec3 p, const physics::BlockWorld& world) {
    using hordes::HordeKind;
    const auto kinds = hordes::next_kinds(state);
    const HordeKind kind = kinds[pick_index(state, kinds.size())];
    // Recorded before the check for empty rows, so the kind counts as the last horde even if no
    // enemy can be spawned.
    state.last_horde = static_cast<std::uint64_t>(kind);
    const auto rows = hordes::horde_rows(state);
    if (rows.empty()) return;
    std::uint64_t row = rows[pick_index(state, rows.size())];
    // A stampede replaces the random row with the fastest one; among equals the later row wins
    // because of the >= comparison.
    if (kind == HordeKind::Stampede && rows.size() > 1) {
        row = rows.front();
        for (std::uint64_t r : rows)
            if (state.forest.enemies[r].base_speed >= state.forest.enemies[row].base_speed) row = r;
    }
    const float m = minutes(state);
    const float d = detail::density(state);
    std::size_t n = 0;
    switch (kind) {
        case HordeKind::Swarm:
            // At minute 10 and density 1, a swarm has (12 + 25) * 0.6 = 22 members, a stampede or
            // wall 18 and a pack 7, the fraction being cut off.
            n = std::max<std::size_t>(1, static_cast<std::size_t>((12.0f + 2.5f * m) * 0.6f * d));
            break;
        case HordeKind::Stampede:
        case HordeKind::Wall:
            n = std::max<std::size_t>(1, static_cast<std::size_t>((10.0f + 2.0f * m) * 0.6f * d));
            break;
        case HordeKind::Pack:
            n = std::max<std::size_t>(2, static_cast<std::size_t>((5.0f + 0.8f * m) * 0.6f * d));
            break;
    }
    const float theta = draw(state) * 6.2831855f;
    const glm::vec3 dir{std::cos(theta), 0.0f, std::sin(theta)};
    const float half_pi = 1.5707964f;
    const glm::vec3 side{std::cos(theta + half_pi), 0.0f, std::sin(theta + half_pi)};
    std::optional<glm::vec3> anchor;
    if (kind == HordeKind::Stampede || kind == HordeKind::Pack) {
        // Looks for a free point on the side opposite to dir, from far to near, so that a stampede
        // running along dir passes through the player's position. If none is free, the anchor
        // stays empty and no member of a stampede or pack is spawned.
        for (int l = kind == HordeKind::Stampede ? 17 : 16; l >= 7 && !anchor; --l) {
            const float lf = static_cast<float>(l);
            const glm::vec3 q{p.x - lf * std::cos(theta), p.y, p.z - lf * std::sin(theta)};
            if (physics::footprint_is_free(q, world)) anchor = q;
        }
    }
    const std::size_t cap = enemy_cap(state);
    // Half of n rounded up, which gives at most two lines: 18 members stand 9 by 2, and 7 stand as
    // 4 and 3.
    const std::size_t cols = n - n / 2;
    for (std::size_t i = 0; i < n; ++i) {
        if (state.enemies.size() >= cap) break;
        std::optional<glm::vec3> q;
        const float fi = static_cast<float>(i);
        const float fn = static_cast<float>(n);
        switch (kind) {
            case HordeKind::Swarm: q = first_free_ring_point(p, fi / fn * 6.2831855f, 13.0f, 5.0f, world); break;
            case HordeKind::Wall:
                // Spreads the members evenly over an arc of 2.4 radians centred on theta; the half
                // step keeps the arc symmetric.
                q = first_free_ring_point(p, theta - 1.2f + (fi + 0.5f) * 2.4f / fn, 15.0f, 5.0f, world);
                break;
            case HordeKind::Stampede:
                if (anchor) {
                    const float col = static_cast<float>(i % cols);
                    const float line = static_cast<float>(i / cols);
                    // Columns are centred on the anchor, so 9 columns reach from -5.2 to 5.2
                    // sideways, and the second line stands 1.5 further from the player.
                    const glm::vec3 c = *anchor + side * ((col - (static_cast<float>(cols) - 1.0f) / 2.0f) * 1.3f) -
                                        dir * (line * 1.5f);
                    if (physics::footprint_is_free(c, world)) q = c;
                }
                break;
            case HordeKind::Pack:
                if (anchor) {
                    // Members sit on a spiral, turning 2.4 radians each time while the radius
                    // grows with the square root, which keeps the spacing roughly even: member 0
                    // is at 0.5, member 2 at 2.1. A blocked place falls back to the anchor, so
                    // members may overlap there.
                    const float rho = 0.5f * (1.0f + 1.6f * std::sqrt(2.0f * fi));
                    const glm::vec3 c = *anchor + glm::vec3(std::cos(2.4f * fi), 0.0f, std::sin(2.4f * fi)) * rho;
                    q = physics::footprint_is_free(c, world) ? c : *anchor;
                }
                break;
        }
        if (!q) continue;
        spawn_enemy(state, row, combat::KIND_NORMAL, *q);
        if (kind == HordeKind::Stampede) {
            Enemy& member = state.enemies.back();
            // The goal lies well beyond the player: from 17 units away the run is 40 long. The
            // time stored with it allows for covering that at 1.4 times the member's speed, plus 3
            // seconds; the floor of 0.5 avoids dividing by a zero speed.
            const float len = 2.0f * detail::length(*q - p) + 6.0f;
            member.stampede =
                combat::Stampede{*q + dir * len, state.elapsed + len / std::max(1.4f * member.speed, 0.5f) + 3.0f};
        }
    }
    state.notice = std::string(hordes::notice(kind));
    state.notice_timer = 4.0f;
}

void magnet_drops(RunState& state, glm::vec3 p, const physics::BlockWorld& world) {
    while (!state.magnet_schedule.empty() && state.elapsed >= state.magnet_schedule.front().second) {
        // Removed before the search, so the loop always ends, and a drop that finds no free point
        // is lost instead of being retried.
        state.magnet_schedule.erase(state.magnet_schedule.begin());
        if (auto point = find_spawn_point(state, p.x, p.z, world, 3.0f, 8.0f))
            append_pickup(state, *point, PICKUP_MAGNET);
    }
}

}  // namespace

// Runs one step of all spawning around the given position. The order matters because the spawners
// share state.enemies: guardians and budget spawns take up room under the cap before top_up,
// elites and hordes test it.
void direct_spawns(RunState& state, const combat::CombatConfig&, glm::vec3 position, const physics::BlockWorld& world,
                   float dt) {
    if (!state.opening_spawned) opening_wave(state, position, world);
    respawn_guardians(state);
    // Taken before boss_arrivals, so a boss that appears in this step slows ordinary spawning from
    // the next step on.
    const float g = boss_rate_factor(state);
    budget_spawns(state, position, world, g, dt);
    top_up(state, position, world, g);
    boss_arrivals(state, position, world);
    elite_arrival(state, position, world);
    chest_arrival(state, position, world);
    rune_arrival(state, position, world);
    if (state.elapsed >= state.next_horde) {
        horde_event(state, position, world);
        // Set whether or not the horde placed anyone. The gap shrinks from 60 seconds to 35,
        // reached shortly before minute 17.
        state.next_horde = state.elapsed + std::max(60.0f - 1.5f * minutes(state), 35.0f);
    }
    magnet_drops(state, position, world);
}

}  // namespace forest_run

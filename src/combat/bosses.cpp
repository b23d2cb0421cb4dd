/*
 * Steps the abilities of bosses and camp guardians and describes them for display. Each step ages
 * the stored rings and impacts, walks the enemies to advance charges and count down abilities, and
 * only then carries out the casts and impacts it collected, because a call for reinforcements adds
 * to the enemy list. Impacts that still have time left go back to the shared class_combat extras
 * for the next step. The marker and label queries read those same extras and the countdowns on
 * each enemy, without changing them.
 */
#include "combat/bosses.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "combat/class_combat.hpp"
#include "combat/guardians.hpp"
#include "combat/miner_combat.hpp"
#include "run/forest_run.hpp"
#include "run/physics.hpp"
#include "support/number_format.hpp"
#include "support/stop.hpp"

namespace bosses {

namespace {

using combat::ENRAGE_DAMAGE;
constexpr double ENRAGE_COOLDOWN = 0.7;
constexpr float CHARGE_SPEED = 12.0f;
constexpr float CHARGE_MINIMUM = 1.1f;
// Countdowns at or below this count as finished, so a tiny remainder from repeated subtraction
// does not delay a cast by a step.
constexpr double DUE = 1e-6;
constexpr float RING_RADIUS = 2.5f;
constexpr float CHARGE_IMPACT_RADIUS = 2.25f;
constexpr float RING_LIFE = 0.55f;
// Seconds before a cast at which the burst circle and the bar label begin to announce it.
constexpr float IMMINENT = 0.8f;

// A windup strikes the spot where the player stood, a call brings reinforcements, a burst strikes
// around the caster, and a charge moves the caster. The values must match the kinds accepted by
// parse_boss_records.
constexpr std::uint8_t KIND_WINDUP = 0, KIND_CALL = 2, KIND_BURST = 3, KIND_CHARGE = 4;

Data build_boss_records() { return parse_boss_records(support::catalogue_document("bosses.json", STOP_NAME)); }

// constinit rules out run-time initialisation of this object, so it does not depend on the order
// in which static objects are set up.
constinit const support::Catalogue<Data> BOSS_RECORDS{build_boss_records};

// A snapshot of a due ability, taken during the enemy loop and carried out after it. The caster is
// held by id, not by pointer, because spawning can move the enemies in memory; position and amount
// stay as they were when the ability came due.
struct Cast {
    std::uint64_t caster_row = 0;
    std::size_t ability = 0;
    std::uint32_t caster = 0;
    glm::vec3 position{0.0f};
    float amount = 0.0f;
};

// A charge that ended during the enemy loop. It is turned into an ordinary impact with no time
// left once the loop is over.
struct ChargeImpact {
    std::uint64_t caster_row = 0;
    std::uint32_t caster = 0;
    glm::vec3 position{0.0f};
    float damage = 0.0f;
};

const combat::Status* status_of(const combat::RunState& state, std::uint32_t id) {
    const auto found = state.arsenal.statuses.find(id);
    return found == state.arsenal.statuses.end() ? nullptr : &found->second;
}

// Whether an enemy takes part in the boss step.
bool acts(const combat::RunState& state, const combat::Enemy& e) {
    // An enemy that fails these tests is skipped by update_bosses altogether, so its countdowns
    // and any running charge stand still and resume later. The caster_row test also lets the
    // caller dereference the row without checking again.
    if (!e.boss || !caster_row(e) || !(e.hp > 0.0f)) return false;
    // Camp enemies take part only while engaged and not on their way back.
    if (e.camp && (!e.engaged || e.returning)) return false;
    if (e.freeze > 0.0f) return false;
    const auto& marks = class_combat::extras(state).mark_times;
    const auto mark = marks.find(e.id);
    return mark == marks.end() || !(mark->second > 0.0f);
}

void add_ring(combat::RunState& state, std::uint64_t caster_row, glm::vec3 at, float radius, std::uint8_t style) {
    auto& rings = class_combat::extras(state).blast_rings;
    // New rings go to the back, so the front one is the oldest and makes room when the list is
    // full.
    if (rings.size() >= class_combat::MAX_BLAST_RINGS) rings.erase(rings.begin());
    const std::uint32_t id = class_combat::next_object_id(state);
    class_combat::extras(state).blast_rings.push_back({caster_row, id, at, radius, RING_LIFE, RING_LIFE, style});
}

void world_cue(combat::RunState& state, std::string_view cue, glm::vec3 at) { state.sounds.push_back({cue, at}); }

// Moves a charging caster along its charge; notes the impact when the charge ends.
void advance_charge(combat::RunState& state, combat::Enemy& e, std::uint64_t row, float dt,
                    const physics::BlockWorld& world, std::vector<ChargeImpact>& impacts) {
    auto& boss = *e.boss;
    auto& charge = class_combat::extras(state).charges[e.id];
    charge.left = std::max(charge.left - dt, 0.0f);
    // start_charge sets charge_time to at least CHARGE_MINIMUM, so the division is not by zero.
    // With 0.55 of 1.65 seconds left, p is about 0.67 and the wanted point lies two thirds along
    // the path.
    const float p = std::clamp(1.0f - charge.left / boss.charge_time, 0.0f, 1.0f);
    const glm::vec3 wanted = charge.from + p * (boss.charge_target - charge.from);
    const glm::vec3 before = e.position;
    // Moves by the gap between the wanted and the actual position, so a caster held up by a block
    // tries to catch up in later steps. Height is left out of the requested move.
    physics::slide_footprint(e.position, glm::vec3(wanted.x - e.position.x, 0.0f, wanted.z - e.position.z), world);
    e.walked += class_combat::length(e.position - before);
    const glm::vec3 path = boss.charge_target - charge.from;
    // Yaw 0 faces negative z. A charge that goes almost nowhere keeps the old yaw, since its
    // direction means nothing.
    if (class_combat::length_squared(path) > 0.001f) e.yaw = std::atan2(-path.x, -path.z);
    // The exact comparison works because the clamp above yields exactly zero. The impact is
    // recorded where the caster really stopped, and its damage is copied before the erase, which
    // ends the life of the charge reference.
    if (charge.left == 0.0f) {
        impacts.push_back({row, e.id, e.position, charge.damage});
        class_combat::extras(state).charges.erase(e.id);  // a landed charge keeps nothing behind
        boss.phase = 0;
        boss.recovery = 0.2f;
        boss.swing = 0.45f;
    }
}

void call_reinforcements(combat::RunState& state, const Cast& cast, const Ability& ability,
                         const physics::BlockWorld& world) {
    const std::size_t density = state.options.density;
    // Half the density, held between 50 and 120, plus 64: density 100 gives 114, density 200 gives
    // 164, and 240 or more gives 184.
    const std::size_t cap = std::min<std::size_t>(std::max<std::size_t>(density * 50 / 100, 50), 120) + 64;
    const combat::Enemy* caster = combat::find_enemy(state, cast.caster);
    // Both values are read before the loop, because a spawn may move the enemies and leave the
    // caster pointer dangling. A caster that cannot be found falls back to the height stored in
    // the cast.
    const bool guardian = caster && caster->camp.has_value();
    const float y = caster ? caster->position.y : cast.position.y;
    const float two_pi = 2.0f * std::numbers::pi_v<float>;
    for (std::uint64_t j = 0; j < ability.count; ++j) {
        // Checked before each spawn, so a call can be cut short partway through.
        if (state.enemies.size() >= cap) break;
        float angle = static_cast<float>(j) / static_cast<float>(ability.count) * two_pi;
        float x = cast.position.x + RING_RADIUS * std::cos(angle);
        float z = cast.position.z + RING_RADIUS * std::sin(angle);
        if (!physics::footprint_is_free(glm::vec3(x, y, z), world)) {
            bool found = false;
            // Looks for a free place nearer the caster in steps of 22.5 degrees. Values 0 to 7 of
            // k test distance 1 from 0 to 157.5 degrees, and 8 to 15 test distance 2 from 180 to
            // 337.5 degrees. If all are taken, this one is not spawned.
            for (int k = 0; k < 16 && !found; ++k) {
                angle = static_cast<float>(k) * two_pi / 16.0f;
                const float distance = 1.0f + static_cast<float>(k / 8);
                x = cast.position.x + distance * std::cos(angle);
                z = cast.position.z + distance * std::sin(angle);
                found = physics::footprint_is_free(glm::vec3(x, y, z), world);
            }
            if (!found) continue;
        }
        // Every third place uses row 1: places 0 to 5 give rows 0, 0, 1, 0, 0, 1. A skipped place
        // still counts in this pattern.
        const std::uint64_t row = j % 3 == 2 ? 1 : 0;
        const std::uint32_t id = forest_run::spawn_enemy(state, row, combat::KIND_NORMAL, glm::vec3(x, y, z));
        if (guardian)
            if (combat::Enemy* called = combat::find_enemy(state, id)) called->summoner = cast.caster;
    }
    add_ring(state, cast.caster_row, cast.position, RING_RADIUS, 2);
    world_cue(state, "wolf_ambient", cast.position);
}

void start_charge(combat::RunState& state, const Cast& cast, glm::vec3 player, const physics::BlockWorld& world) {
    combat::Enemy* e = combat::find_enemy(state, cast.caster);
    if (!e || !e->boss) return;
    const glm::vec3 from = cast.position;
    const glm::vec3 start = from + glm::vec3(0.0f, 0.8f, 0.0f);
    const glm::vec3 end(player.x, start.y, player.z);
    // Keeps the smallest entry over all obstacles, as a fraction of the way to the player; their
    // order in the list does not matter.
    std::optional<float> first;
    for (std::size_t i : world.obstacles) {
        const auto hit = physics::segment_box_hit(world, start, end, glm::vec3(0.35f, 0.0f, 0.35f), i);
        if (hit.hit && (!first || hit.entry < *first)) first = hit.entry;
    }
    glm::vec3 to(player.x, from.y, player.z);
    if (first) {
        const float d = class_combat::horizontal_distance(from, player);
        // Stops half a unit short of the obstacle, converted to a fraction of the path. With the
        // player 10 away and an entry of 0.6, f is 0.55 and the charge ends 5.5 units out. The
        // floor of 0.01 avoids dividing by zero when the player stands on the caster.
        const float f = std::max(*first - 0.5f / std::max(d, 0.01f), 0.0f);
        to = glm::vec3(from.x + f * (player.x - from.x), from.y, from.z + f * (player.z - from.z));
    }
    // When the end point is not free the caster charges on the spot, which still takes the minimum
    // time and still ends in an impact.
    if (!physics::footprint_is_free(to, world)) to = from;
    // 18 units take 1.5 seconds; anything under 13.2 units takes the minimum of 1.1, and so moves
    // slower than CHARGE_SPEED.
    const float time = std::max(class_combat::length(to - from) / CHARGE_SPEED, CHARGE_MINIMUM);
    e->boss->phase = 1;
    e->boss->charge_target = to;
    e->boss->charge_time = time;
    class_combat::extras(state).charges[e->id] = {from, time, 2.0f * cast.amount};
    world_cue(state, "attack_strong", from);
}

// Lands or keeps one impact of the working list.
void resolve_impact(combat::RunState& state, const combat::CombatConfig& config, glm::vec3 player,
                    const physics::BlockWorld& world, const class_combat::PendingImpact& impact) {
    // An impact whose caster is no longer live is dropped here, without damage, ring or sound.
    if (!class_combat::live_enemy(state, impact.caster)) return;
    if (impact.time_left > 0.0f) {
        // Goes to the stored list while the caller walks its own working list, so adding here does
        // not disturb that loop.
        class_combat::extras(state).pending_impacts.push_back(impact);
        return;
    }
    // Distance ignores height, and an obstacle on the raised line between impact and player stops
    // the damage. The ring and sound follow either way.
    if (class_combat::horizontal_distance(player, impact.position) <= impact.radius) {
        const glm::vec3 lift(0.0f, 0.8f, 0.0f);
        bool blocked = false;
        for (std::size_t i : world.obstacles) {
            blocked = physics::segment_box_hit(world, impact.position + lift, player + lift, glm::vec3(0.0f), i).hit;
            if (blocked) break;
        }
        if (!blocked) miner_combat::damage_player(state, config, impact.damage);
    }
    add_ring(state, impact.caster_row, impact.position, impact.radius, impact.wind_up ? 0 : 3);
    world_cue(state, impact.wind_up ? "fire_ignite" : "mace_smash", impact.position);
}

}  // namespace

// Returns the position of the key in this list, so reordering the entries changes the numbers
// callers receive. An unknown key gives no value.
std::optional<std::size_t> match_ability_field(std::string_view key) {
    static constexpr std::array<std::string_view, 9> keys{"kind",   "spell",  "impact_spell", "count", "radius",
                                                          "windup", "damage", "cooldown",     "label"};
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key) return i;
    return std::nullopt;
}

Data parse_boss_records(std::string_view document) {
    Data data = support::parse_catalogue<Data>(document, STOP_NAME);
    // The number five is also the border between boss rows and guardian rows in ability_rows,
    // caster_row and update_bosses; they must change together.
    SUPPORT_ASSERT_EQ(data.bosses.size(), std::size_t{5});
    std::size_t abilities = 0;
    for (const auto& row : data.bosses) abilities += row.abilities.size();
    SUPPORT_ASSERT_EQ(abilities, std::size_t{14});
    for (const auto& row : data.bosses) {
        SUPPORT_ASSERT(!row.name.empty());
        SUPPORT_ASSERT(!row.reference.empty());
        for (const auto& a : row.abilities) {
            // A zero cooldown would make the ability due again on the very next step.
            SUPPORT_ASSERT(a.cooldown > 0.0f);
            SUPPORT_ASSERT(a.kind == 0 || a.kind == 2 || a.kind == 3 || a.kind == 4);
            SUPPORT_ASSERT(a.kind == 2 || a.spell > 0);
            SUPPORT_ASSERT(a.kind != 0 || a.impact_spell > 0);
        }
    }
    return data;
}

const Data& boss_records() { return BOSS_RECORDS.get(); }

// Rows 0 to 4 have their own abilities; every higher row shares the one guardian list.
std::span<const Ability> ability_rows(std::uint64_t caster_row) {
    if (caster_row < 5) return boss_records().bosses.at(caster_row).abilities;
    return guardians::guardian_reference().abilities;
}

// A boss row takes precedence over a camp. Camp numbers follow the five bosses, so camp 2 becomes
// row 7; an enemy with neither has no row and casts nothing.
std::optional<std::uint64_t> caster_row(const combat::Enemy& enemy) {
    if (enemy.boss_row) return *enemy.boss_row;
    if (enemy.camp) return 5 + *enemy.camp;
    return std::nullopt;
}

void update_bosses(combat::RunState& state, const combat::CombatConfig& config, glm::vec3 player,
                   const physics::BlockWorld& world, float dt) {
    auto& x = class_combat::extras(state);
    // Rings age before this step adds any, so a new ring keeps its full life until the next step.
    for (auto& ring : x.blast_rings) ring.time_left -= dt;
    std::erase_if(x.blast_rings, [](const class_combat::BlastRing& r) { return !(r.time_left > 0.0f); });
    // The stored impacts are taken out so that resolve_impact can put back those still waiting.
    // The clear guarantees an empty list after the move, without which an impact might be kept
    // twice.
    std::vector<class_combat::PendingImpact> working = std::move(x.pending_impacts);
    x.pending_impacts.clear();
    for (auto& impact : working) impact.time_left -= dt;

    std::vector<ChargeImpact> charge_impacts;
    std::vector<Cast> casts;
    for (auto& e : state.enemies) {
        if (!acts(state, e)) continue;
        const std::uint64_t row = *caster_row(e);
        auto& boss = *e.boss;
        const bool is_boss = row < 5;
        combat::update_enrage(e);
        boss.recovery = std::max(boss.recovery - dt, 0.0f);
        boss.swing = std::max(boss.swing - dt, 0.0f);
        const combat::Status* status = status_of(state, e.id);
        // A root halts both the movement and the timer of a charge, while the ability countdowns
        // below keep running.
        const bool rooted = status && status->root > 0.0f;
        if (!rooted && charging(boss)) advance_charge(state, e, row, dt, world, charge_impacts);
        const auto abilities = ability_rows(row);
        for (std::size_t i = 0; i < abilities.size() && i < 4; ++i) {
            boss.countdowns[i] -= static_cast<double>(dt);
            if (boss.countdowns[i] > DUE) continue;
            // A second charge that comes due during a charge is held at zero, so it is cast in the
            // first acting step after the current one has landed.
            if (abilities[i].kind == KIND_CHARGE && charging(boss)) {
                boss.countdowns[i] = 0.0;
                continue;
            }
            // Restarts from the full cooldown, dropping any overshoot. An enraged caster waits 7
            // seconds instead of 10.
            boss.countdowns[i] = static_cast<double>(abilities[i].cooldown) * (boss.enraged ? ENRAGE_COOLDOWN : 1.0);
            const float weaken = status && status->weaken > 0.0f ? 1.0f - status->weaken_amount : 1.0f;
            // Weakening by 0.25 turns 40 damage into 30. The enrage factor applies to boss rows
            // alone; an enraged guardian gets just the shorter cooldown.
            const float amount = e.damage * weaken * (is_boss && boss.enraged ? ENRAGE_DAMAGE : 1.0f);
            casts.push_back({row, i, e.id, e.position, amount});
            boss.swing = 0.45f;
        }
    }
    for (const auto& c : charge_impacts) {
        const std::uint32_t id = class_combat::next_object_id(state);
        // No time left means this lands in the final loop of the same step.
        working.push_back({c.caster_row, id, c.caster, c.position, CHARGE_IMPACT_RADIUS, 0.0f, 0.0f, c.damage, false});
    }
    for (const auto& cast : casts) {
        const Ability& ability = ability_rows(cast.caster_row)[cast.ability];
        switch (ability.kind) {
            case KIND_CALL: call_reinforcements(state, cast, ability, world); break;
            case KIND_CHARGE: start_charge(state, cast, player, world); break;
            case KIND_BURST: {
                const std::uint32_t id = class_combat::next_object_id(state);
                // Joins the working list, so a burst with no windup lands in this step; with one,
                // resolve_impact stores it. It stays centred where the caster was when the ability
                // came due.
                working.push_back({cast.caster_row, id, cast.caster, cast.position, ability.radius * 0.5f,
                                   ability.windup, ability.windup, cast.amount * ability.damage, false});
                break;
            }
            case KIND_WINDUP: {
                const std::uint32_t id = class_combat::next_object_id(state);
                // Fixed at the player's place at the moment of the cast, at the caster's height,
                // so the player can walk out of it.
                const glm::vec3 spot(player.x, cast.position.y, player.z);
                // Stored directly, past the working list, so it is first aged and tested in the
                // next step.
                class_combat::extras(state).pending_impacts.push_back(
                    {cast.caster_row, id, cast.caster, spot, ability.radius * 0.5f, ability.windup, ability.windup,
                     cast.amount * ability.damage, true});
                break;
            }
            default: break;
        }
    }
    for (const auto& impact : working) resolve_impact(state, config, player, world, impact);
}

// --- presentation queries --------------------------------------------------------------------

namespace {

// Places 40 points evenly on a flat circle, slightly above the given centre. Owner, kind and point
// number together tell the markers apart.
void push_circle(std::vector<TelegraphMarker>& out, std::uint32_t owner, std::uint8_t kind, glm::vec3 centre,
                 float radius, float lift, float size, std::uint8_t tint) {
    constexpr std::uint32_t points = 40;
    for (std::uint32_t n = 0; n < points; ++n) {
        const float angle = static_cast<float>(n) / static_cast<float>(points) * 2.0f * std::numbers::pi_v<float>;
        out.push_back({owner, kind, n,
                       glm::vec3(centre.x + radius * std::cos(angle), centre.y + 0.12f + lift,
                                 centre.z + radius * std::sin(angle)),
                       size, tint});
    }
}

}  // namespace

std::vector<TelegraphMarker> telegraph_markers(const combat::RunState& state) {
    std::vector<TelegraphMarker> out;
    const auto& x = class_combat::extras(state);
    for (const auto& e : state.enemies) {
        if (!(e.hp > 0.0f) || !e.boss) continue;
        const auto row = caster_row(e);
        if (!row) continue;
        const auto abilities = ability_rows(*row);
        for (std::size_t i = 0; i < abilities.size() && i < 4; ++i)
            if (abilities[i].kind == KIND_BURST && e.boss->countdowns[i] <= IMMINENT)
                push_circle(out, e.id, 4, e.position, abilities[i].radius * 0.5f, 0.0f, 0.18f, *row == 1 ? 1 : 0);
        if (charging(*e.boss)) push_circle(out, e.id, 5, e.boss->charge_target, CHARGE_IMPACT_RADIUS, 0.0f, 0.18f, 0);
    }
    for (const auto& impact : x.pending_impacts)
        push_circle(out, impact.id, 6, impact.position, impact.radius, 0.0f, 0.2f, 3);
    for (const auto& ring : x.blast_rings) {
        // Runs from 0 for a new ring to 1 at its end, while the circle widens from 30% to full
        // radius, rises by 0.65 and thins out. Halfway, a ring of radius 2.5 is drawn at 1.625
        // with point size 0.255.
        const float g = std::clamp(1.0f - ring.time_left / ring.total, 0.0f, 1.0f);
        const std::uint8_t tint = ring.style == 2 ? 4 : ring.style == 0 ? 3 : ring.caster_row == 1 ? 1 : 2;
        push_circle(out, ring.id, 7, ring.position, (0.3f + 0.7f * g) * ring.radius, 0.65f * g,
                    0.08f + 0.35f * (1.0f - g), tint);
    }
    for (const auto& e : state.enemies) {
        if (!e.boss || !charging(*e.boss)) continue;
        const auto found = x.charges.find(e.id);
        const glm::vec3 from = found != x.charges.end() ? found->second.from : e.position;
        for (std::uint32_t i = 0; i < 12; ++i) {
            // Dividing by 11 puts the first of the 12 points on the start and the last on the
            // target.
            const glm::vec3 at = from + static_cast<float>(i) / 11.0f * (e.boss->charge_target - from);
            out.push_back({e.id, 8, i, at + glm::vec3(0.0f, 0.12f, 0.0f), 0.16f, 0});
        }
    }
    for (const auto& impact : x.pending_impacts) {
        // The cluster sinks from 5.3 above the impact point to 0.3 as the time runs out; with 1 of
        // 2 seconds left it is at 2.8. The minimum avoids dividing by zero for an impact without
        // windup.
        const float a = std::clamp(impact.time_left / std::max(impact.total, 0.01f), 0.0f, 1.0f);
        for (std::uint32_t i = 0; i < 8; ++i) {
            const float angle = static_cast<float>(i) * 2.0f * std::numbers::pi_v<float> / 8.0f;
            out.push_back({impact.id, 9, i,
                           glm::vec3(impact.position.x + 0.45f * std::cos(angle), impact.position.y + 0.3f + 5.0f * a,
                                     impact.position.z + 0.45f * std::sin(angle)),
                           0.25f, 3});
        }
    }
    return out;
}

namespace {
std::string seconds_text(double seconds) { return support::fixed(seconds, 1) + "s"; }
}  // namespace

// The first state that applies wins: returning, charging, a waiting windup impact, the next
// imminent ability, then plain enrage. Anything that is not a boss or guardian with boss state
// gets an empty label.
std::string bar_label(const combat::RunState& state, std::uint32_t enemy) {
    const combat::Enemy* e = combat::find_enemy(state, enemy);
    if (!e || (e->kind != combat::KIND_BOSS && e->kind != combat::KIND_GUARDIAN) || !e->boss) return {};
    if (e->returning) return "Returning to lair";
    const std::string prefix = e->boss->enraged ? "Enraged | " : "";
    const auto& x = class_combat::extras(state);
    if (charging(*e->boss)) {
        const auto found = x.charges.find(e->id);
        const float left = found != x.charges.end() ? found->second.left : 0.0f;
        return prefix + "Charge impact: " + seconds_text(left);
    }
    for (const auto& impact : x.pending_impacts)
        if (impact.caster == e->id && impact.wind_up) return prefix + "Emberfall: " + seconds_text(impact.time_left);
    if (const auto row = caster_row(*e))
        if (const auto next = imminent_ability(*e->boss, *row))
            return prefix + ability_rows(*row)[next->ability].label + ": " + seconds_text(next->seconds);
    return e->boss->enraged ? "Enraged" : "";
}

std::optional<Imminent> imminent_ability(const BossState& boss, std::uint64_t caster_row) {
    const auto abilities = ability_rows(caster_row);
    std::optional<Imminent> best;
    for (std::size_t i = 0; i < abilities.size() && i < 4; ++i) {
        const double c = boss.countdowns[i];
        if (!(c <= IMMINENT)) continue;
        // The strict comparison lets the earlier ability win a tie.
        if (!best || c < best->seconds) best = Imminent{i, c};
    }
    // Clamped after the choice, so overdue abilities are still ranked by their true countdowns but
    // the label does not show a negative time.
    if (best) best->seconds = std::max(best->seconds, 0.0);
    return best;
}

}  // namespace bosses

/*
 * Applies damage to enemies and to the player, winds down timed combat effects, moves guardians
 * between waiting, chasing and walking home, and supplies guardian and boss tables. State lives in
 * the RunState passed in, and enemies are named by id because records move when the enemy list is
 * erased from. A killing blow on an enemy is handed to forest_run::resolve_kill, while the
 * player's death or revival is settled here. A guardian that is walking home cannot be hurt
 * through damage_mob until it arrives.
 */
#include "run/combat_calls.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "catalogues/classes/class_registry.hpp"
#include "run/forest_run.hpp"
#include "run/physics.hpp"
#include "support/stop.hpp"

namespace combat_calls {

namespace {

// The voice event keeps only a string_view, so the cue must be a literal that outlives it. Family
// 0 and unlisted families get the zombie cue.
std::string_view hurt_cue(std::uint64_t family) {
    switch (family) {
        case 1: return "skeleton_hurt";
        case 2: return "spider_hurt";
        case 3: return "wolf_hurt";
        default: return "zombie_hurt";
    }
}

// The pointer goes straight into the enemy vector, so it holds only until that list is next
// changed. Returning guardians count as absent, which is what shields them on the walk home.
combat::Enemy* living(combat::RunState& state, std::uint32_t id) {
    for (auto& e : state.enemies)
        if (e.id == id && e.hp > 0.0f && !e.returning) return &e;
    return nullptr;
}

// Height is ignored, so a slope or a ledge does not change aggro or leash range.
float horizontal_distance(glm::vec3 a, glm::vec3 b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

// A guardian gives up the chase: heals, walks home, and its reinforcements vanish.
void leash_guardian(combat::RunState& state, combat::Enemy& guardian) {
    // Everything written through the guardian reference must come before the erasures below:
    // removing reinforcements shifts the vector, and the reference may then name another enemy.
    guardian.engaged = false;
    guardian.returning = true;
    guardian.hp = guardian.max_hp;
    guardian.cooldown = guardian.attack_interval;
    guardian.stampede.reset();
    guardian.stun = 0.0f;
    guardian.windup = 0.0f;
    guardian.freeze = 0.0f;
    if (guardian.boss) {
        const auto& table = guardian_table();
        // Only the first three countdowns restart; the fourth keeps its value.
        for (std::size_t i = 0; i < 3; ++i) guardian.boss->countdowns[i] = table.initial_timers[i];
        guardian.boss->recovery = 0.0f;
        guardian.boss->swing = 0.0f;
        guardian.boss->phase = 0;
    }
    const std::uint32_t id = guardian.id;
    // The list starts with the guardian itself, so its own arrows, damage over time and statuses
    // are cleared too, although it stays in the enemy list. The reinforcements' ids must be
    // gathered before they are erased, or their leftovers could no longer be found.
    std::vector<std::uint32_t> gone{id};
    for (const auto& e : state.enemies)
        if (e.summoner && *e.summoner == id) gone.push_back(e.id);
    const auto is_gone = [&](std::uint32_t who) { return std::find(gone.begin(), gone.end(), who) != gone.end(); };
    std::erase_if(state.enemies, [&](const combat::Enemy& e) { return e.summoner && *e.summoner == id; });
    std::erase_if(state.arrows, [&](const forest_run::Arrow& a) { return a.shooter && is_gone(*a.shooter); });
    std::erase_if(state.dots, [&](const combat::Dot& d) { return is_gone(d.target); });
    std::erase_if(state.class_effects.spell_dots,
                  [&](const combat::SpellDot& d) { return is_gone(d.target); });
    for (std::uint32_t who : gone)
        state.arsenal.statuses.erase(who);
}

}  // namespace

// Amounts that are zero, negative, infinite or not a number do nothing, and neither does an id
// without a living, non-returning enemy. A hit also engages the enemy, which wakes a waiting
// guardian outside its aggro range.
void damage_mob(combat::RunState& state, std::uint32_t enemy, float amount, float source_x, float source_z,
                const combat::CombatConfig& config, bool critical, std::size_t source) {
    (void)source_x;
    (void)source_z;
    if (!(amount > 0.0f) || !std::isfinite(amount)) return;
    combat::Enemy* e = living(state, enemy);
    if (!e) return;
    if (state.arsenal.mark.active && state.arsenal.mark.enemy == enemy) amount *= 1.0f + state.arsenal.mark.bonus;
    // The popup shows only the health actually removed, while the source total takes the whole
    // blow. With 30 health left, a hit of 50 and a mark bonus of 0.2, the amount is 60: the popup
    // shows 30, health falls to -30 and the source gains 60.
    const float shown = std::max(std::min(e->hp, amount), 0.0f);
    e->hp -= amount;
    if (source < state.damage_by_source.size()) state.damage_by_source[source] += amount;
    if (std::isfinite(shown) && shown > 0.0f && state.hit_popups.size() < combat::MAX_HIT_POPUPS)
        state.hit_popups.push_back(
            {e->id, e->position + glm::vec3(0.0f, 1.55f, 0.0f), shown, std::uint8_t(critical ? 1 : 0)});
    e->hit_flash = 0.5f;
    e->engaged = true;
    if (e->hp <= 0.0f) {
        forest_run::resolve_kill(state, enemy, config);
        return;
    }
    state.voices.push_back({e->id, hurt_cue(e->family), e->position, combat::VOICE_HURT});
}

// The shield absorbs first, at the unreduced amount, and reduction applies to what is left. With a
// shield of 20, a hit of 100 and a reduction of 0.25, 80 passes the shield and 60 reaches health.
void damage_player(combat::RunState& state, const combat::CombatConfig& config, float amount) {
    if (state.dead || state.won || !state.enemy_attacks) return;
    if (!(amount > 0.0f) || !std::isfinite(amount)) return;
    auto& arsenal = state.arsenal;
    const float absorbed = std::min(arsenal.shield, amount);
    arsenal.shield -= absorbed;
    amount -= absorbed;
    const auto bonuses = progression::total_bonuses(state.progress);
    const auto* record = class_registry::class_of(state.progress.class_of);
    const float cap = 0.6f + progression::talent_number(state.progress, progression::TALENT_REDUCTION_CAP);
    // The upper bound is the larger of the cap and the configured reduction, so the cap limits
    // bonuses but never cuts the configured base. With a base of 0.7, a cap of 0.6 and bonuses of
    // 0.1, the sum of 0.8 is held at 0.7.
    const float reduction = std::clamp(config.player.damage_reduction + bonuses[progression::STAT_DAMAGE_REDUCTION] +
                                           (record ? record->base_reduction : 0.0f),
                                       0.0f, std::max(cap, config.player.damage_reduction));
    const float left = amount * (1.0f - reduction);
    if (!(left > 0.0f)) return;
    state.hp -= left;
    state.damage_taken += left;
    state.hurt_flash = 0.18f;
    if (state.hp > 0.0f) return;
    auto& equipment = state.progress.equipment;
    // A revive is spent before death is recorded, so the run goes on and damage beyond zero health
    // is forgotten.
    if (equipment.revives > 0) {
        equipment.revives -= 1;
        state.hp = forest_run::max_health(state, config) * 0.5f;
        state.notice = "Soul Anchor: returned at half health!";
        state.notice_timer = 4.0f;
        state.cues.push_back("heal");
        return;
    }
    state.hp = 0.0f;
    state.dead = true;
}

void fire_talent_triggers(combat::RunState&, std::uint32_t, std::uint64_t, float) {}

void on_player_hit(combat::RunState&, const combat::PlayerHit&, const combat::CombatConfig&,
                   const physics::BlockWorld&) {}

void on_damage_dealt(combat::RunState&, std::uint64_t, float, float) {}

void update_companions(combat::RunState&, float, const combat::CombatConfig&, glm::vec3,
                       const physics::BlockWorld&) {}

void update_weapons(combat::RunState&, const combat::CombatConfig&, glm::vec3, float, const physics::BlockWorld&) {}

void apply_weapon_status(combat::RunState&, std::uint32_t, std::uint64_t) {}

void roll_bonus(combat::RunState&, std::uint64_t, float) {}

// Ages timed effects by dt and drops the expired ones. Each list is aged before it is filtered, so
// an entry with no more than dt left goes in this same step.
void apply_amulet_effects(combat::RunState& state, float dt, const combat::CombatConfig&, glm::vec3,
                          const physics::BlockWorld&) {
    auto& arsenal = state.arsenal;
    for (auto& link : arsenal.links) link.life -= dt;
    std::erase_if(arsenal.links, [](const forest_run::Link& l) { return l.life <= 0.0f; });
    for (auto& buff : arsenal.buffs) buff.seconds_left -= dt;
    std::erase_if(arsenal.buffs, [](const combat::Buff& b) { return b.seconds_left <= 0.0f; });
    // The shield timer runs only while some shield remains. On expiry the remaining shield and its
    // peak are cleared together.
    if (arsenal.shield > 0.0f) {
        arsenal.shield_timer -= dt;
        if (arsenal.shield_timer <= 0.0f) {
            arsenal.shield = 0.0f;
            arsenal.shield_timer = 0.0f;
            arsenal.shield_peak = 0.0f;
        }
    }
    arsenal.damage_buff_timer = std::max(arsenal.damage_buff_timer - dt, 0.0f);
    auto& events = state.presentation.events;
    for (auto& event : events) event.age += dt;
    std::erase_if(events, [](const ability_presentation::Event& e) { return e.age >= e.life; });
}

void update_guardians(combat::RunState& state, glm::vec3 position, const physics::BlockWorld& world, float h) {
    const auto& table = guardian_table();
    // Table yards become world distance at half a unit per yard, so a value of 40 would give 20.
    const float leash = table.leash_yards * 0.5f;
    const float aggro = table.aggro_yards * 0.5f;
    // Ids are collected first and looked up again each turn, because leashing one guardian erases
    // enemies and would invalidate iterators held across the loop.
    std::vector<std::uint32_t> ids;
    for (const auto& e : state.enemies)
        if (e.camp) ids.push_back(e.id);
    for (std::uint32_t id : ids) {
        auto it = std::find_if(state.enemies.begin(), state.enemies.end(),
                               [&](const combat::Enemy& e) { return e.id == id; });
        if (it == state.enemies.end() || *it->camp >= state.camps.size()) continue;
        const glm::vec3 site = state.camps[*it->camp].position;
        if (it->returning) {
            const glm::vec3 to_site{site.x - it->position.x, 0.0f, site.z - it->position.z};
            const float dist = std::sqrt(to_site.x * to_site.x + to_site.z * to_site.z);
            // On arrival the guardian is still not engaged, so from the next update it waits for
            // the player to come within aggro range.
            if (dist <= 0.5f) {
                it->returning = false;
                continue;
            }
            // The step is capped at the remaining distance so that it cannot overshoot the camp.
            // That distance is above 0.5 here, which keeps the division below from meeting zero.
            const float step = std::min(it->speed * h, dist);
            physics::slide_footprint(it->position, to_site / dist * step, world);
            continue;
        }
        if (!it->engaged) {
            if (horizontal_distance(it->position, position) <= aggro) it->engaged = true;
            continue;
        }
        // Both distances are measured from the camp, so the chase ends when either the player or
        // the guardian strays too far from it.
        if (horizontal_distance(position, site) > leash || horizontal_distance(it->position, site) > leash)
            leash_guardian(state, *it);
    }
}

void update_bosses(combat::RunState&, const combat::CombatConfig&, glm::vec3, const physics::BlockWorld&, float) {}

void emit_presentation(combat::RunState&, std::uint64_t, ability_presentation::Phase, glm::vec3, glm::vec3) {}

// Hits come back in enemy-list order, not by distance, so a caller that needs the nearest must
// compare the fractions. A hit at exactly the wall fraction is left out.
std::vector<std::pair<std::uint32_t, float>> collect_segment_hits(const std::vector<combat::Enemy>& enemies,
                                                                  glm::vec3 start, glm::vec3 end,
                                                                  std::span<const std::uint32_t> excluded,
                                                                  float wall) {
    std::vector<std::pair<std::uint32_t, float>> hits;
    for (const auto& e : enemies) {
        if (!(e.hp > 0.0f)) continue;
        if (std::find(excluded.begin(), excluded.end(), e.id) != excluded.end()) continue;
        // No best fraction is passed, so a near enemy does not hide those behind it and the
        // segment can pierce several.
        const auto hit = combat::segment_hits_enemy(start, end, std::nullopt, e);
        if (hit && hit->second < wall) hits.push_back(*hit);
    }
    return hits;
}

std::optional<std::uint64_t> companion_kind_index(const class_progression::TalentEffect&) { return std::nullopt; }

// Built on first use and shared afterwards. Values not set here keep the defaults of
// GuardianTable.
const GuardianTable& guardian_table() {
    static const GuardianTable table = [] {
        GuardianTable t;
        t.ability_cooldowns = {9.0f, 7.0f, 16.0f};
        t.sites = {{"Grove Sentinel", {-39.0f, 0.0f, -30.0f}, 5},
                   {"Brood Matriarch", {25.0f, 0.0f, -20.0f}, 2},
                   {"Ruins Archer", {36.0f, 0.0f, 36.0f}, 3},
                   {"Pack Alpha", {-36.0f, 0.0f, 34.0f}, 10}};
        return t;
    }();
    return table;
}

// Returns a copy with one entry per ability, so the length also tells how many the row has: row 2
// gives 7, 9 and 14. Rows above 4 give an empty list.
std::vector<float> boss_ability_cooldowns(std::uint64_t boss_row) {
    static const std::array<std::vector<float>, 5> cooldowns{
        std::vector<float>{7.0f, 14.0f}, std::vector<float>{7.0f, 14.0f}, std::vector<float>{7.0f, 9.0f, 14.0f},
        std::vector<float>{8.0f, 6.0f, 13.0f}, std::vector<float>{6.0f, 7.0f, 5.0f, 11.0f}};
    return boss_row < cooldowns.size() ? cooldowns[boss_row] : std::vector<float>{};
}

}  // namespace combat_calls

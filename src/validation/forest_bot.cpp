/*
 * Plays the forest run by scoring: offers get a number and the highest is taken, and movement is a
 * sum of pulls and pushes. make_choice sends an open loot choice through loadout_context and
 * check_loadout_power, or else the level-up slots through level_offer_score, and hands the winning
 * slot to forest_run::choose_offer. plan_movement takes its goal from movement_target, steers
 * there, adds pushes away from enemies, ground strikes and shots, and turns the sum into input
 * relative to the facing. Only make_choice and open_chest_in_reach act on the run; the rest reads
 * it, apart from the flow field that plan_movement refreshes.
 */
#include "validation/forest_bot.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "catalogues/items/amulets.hpp"
#include "catalogues/items/progression_upgrades.hpp"
#include "combat/class_combat.hpp"
#include "run/forest_run.hpp"

namespace validation {

namespace {

// The score of an offer that cannot be taken. It lies below the -1 of gold, so gold is preferred
// to an impossible offer.
constexpr float NEG_INF = -std::numeric_limits<float>::infinity();
// The bot's own weapons: slots 0 to 11 (a run without a class), weighted by how much their
// output keeps the player alive.
constexpr std::size_t BOT_WEAPONS = 12;
// In slot order; loadout_context multiplies each owned slot's damage per cooldown by its weight.
// BOT_WEAPONS and this table have to grow together.
constexpr std::array<float, BOT_WEAPONS> WEAPON_WEIGHTS{2, 6, 6, 1, 1, 4, 4, 6, 5, 7, 4, 2};
constexpr float CHEST_REACH = 2.5f;

// The indices left out, 4 to 8 and 17 to 26, are scored by the switch in level_offer_score
// instead.
bool is_weapon_upgrade(std::uint64_t index) {
    return index <= 3 || (index >= 9 && index <= 16) || (index >= 27 && index <= 134);
}

// Ranks are kept per upgrade, not per weapon slot, so the slot is first mapped to its upgrade. A
// slot beyond the table counts as not owned, so callers can pass slot numbers from amulet data
// unchecked.
bool owns_slot(const UpgradeRanks& ranks, std::uint64_t slot) {
    return slot < progression::WEAPON_UPGRADES.size() && ranks[progression::WEAPON_UPGRADES[slot]] > 0;
}

bool live(const combat::Enemy& enemy) { return enemy.hp > 0.0f; }

float distance(glm::vec3 a, glm::vec3 b) {
    const glm::vec3 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

float length(glm::vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

float dot(glm::vec3 a, glm::vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

float crit_factor(float chance, float multiplier) {
    return 1.0f + std::min(chance, 1.0f) * (std::max(chance - 1.0f, 0.0f) + multiplier - 1.0f);
}

// Pw with a given damage bonus and stat totals.
float power_of(const LoadoutContext& c, float damage_bonus, const equipment::Stats& totals) {
    const float rank5 = static_cast<float>(c.ranks[5]);
    // Level growth and the damage bonus share one bracket and add up; the other brackets multiply.
    // Level 1 contributes nothing, level 11 contributes 0.3.
    return (1.0f + 0.03f * (c.level - 1.0f) + damage_bonus) * (1.0f + 0.12f * rank5 + totals[1]) *
           crit_factor(c.crit_chance + totals[3], c.crit_multiplier + totals[4]) * (1.0f + 0.5f * totals[7]) *
           (1.0f + totals[8]);
}

// Applies a jewelry or amulet offer to a copy of the record; none when it cannot be taken.
std::optional<equipment::Equipment> with_offer(const LoadoutContext& c, const progression::LootOffer& offer) {
    equipment::Equipment copy = c.equipment;
    if (offer.kind == progression::LOOT_JEWELRY) {
        if (!equipment::equip(copy, offer.row, offer.rarity)) return std::nullopt;
        return copy;
    }
    if (offer.kind != progression::LOOT_AMULET) return std::nullopt;
    const auto& table = *amulets::DEFINITIONS;
    if (offer.row >= table.size()) return std::nullopt;
    const auto& definition = table[offer.row];
    if (!definition.pending_reference_tags.empty()) return std::nullopt;
    // An amulet tied to a spell is refused unless its slot is owned, and a slot above 119 is
    // refused before the lookup.
    if (definition.spell && (*definition.spell > 119 || !owns_slot(c.ranks, *definition.spell))) return std::nullopt;
    // Taking the amulet already worn raises its picks, which stop at the largest value and do not
    // wrap to 0. A different amulet replaces the worn one and starts at one pick.
    if (copy.amulet && copy.amulet->index == offer.row) {
        if (copy.amulet->picks < std::numeric_limits<std::uint32_t>::max()) ++copy.amulet->picks;
    } else {
        copy.amulet = amulets::Owned{offer.row, 1};
    }
    return copy;
}

// The worth of one amulet effect; `e` is the growth of its picks.
float effect_worth(const amulets::Effect& effect, float e, const UpgradeRanks& ranks) {
    // An effect that names no slot applies regardless of the weapons owned; one that names a slot
    // is worth nothing until that slot is owned.
    const auto named_slot_owned = [&](const std::optional<std::uint64_t>& slot) {
        return !slot || owns_slot(ranks, *slot);
    };
    return std::visit(
        [&](const auto& x) -> float {
            using T = std::remove_cvref_t<decltype(x)>;
            if constexpr (std::is_same_v<T, amulets::Targets>) {
                return x.count * e * 0.05f;
            } else if constexpr (std::is_same_v<T, amulets::Thorns>) {
                return x.fraction * e * 0.05f;
            } else if constexpr (std::is_same_v<T, amulets::Spell>) {
                if (!owns_slot(ranks, x.slot)) return 0.0f;
                // Damage weighs most: damage 0.2, area 0.4 and one more target give (0.1 + 0.1 +
                // 0.05) * e, so 0.25 before growth.
                return (0.5f * x.damage + 0.25f * x.area + 0.05f * x.targets) * e;
            } else if constexpr (std::is_same_v<T, amulets::Burn> || std::is_same_v<T, amulets::Splash>) {
                if (!named_slot_owned(x.slot)) return 0.0f;
                return x.fraction * e * 0.35f;
            } else if constexpr (std::is_same_v<T, amulets::Chain>) {
                return static_cast<float>(x.targets) * x.fraction * e * 0.5f;
            } else if constexpr (std::is_same_v<T, amulets::Stun>) {
                return x.duration * 0.08f;
            } else if constexpr (std::is_same_v<T, amulets::Reset>) {
                return 0.1f;
            } else if constexpr (std::is_same_v<T, amulets::DeathExplosion>) {
                return x.fraction * e * 0.75f;
            } else if constexpr (std::is_same_v<T, amulets::DeathWard>) {
                return x.health * 0.25f;
            } else {
                return 0.0f;  // stat effects count through the stat totals
            }
        },
        effect);
}

template <class Item, class Accept>
std::optional<glm::vec3> nearest(const std::vector<Item>& items, glm::vec3 position, Accept accept) {
    // Returns a copy of the position, so the result outlives changes to the list. At equal
    // distance the earlier item stays, and none accepted gives an empty result.
    std::optional<glm::vec3> best;
    float best_distance = 0.0f;
    for (const auto& item : items) {
        if (!accept(item)) continue;
        const float d = distance(item.position, position);
        if (!best || d < best_distance) {
            best = item.position;
            best_distance = d;
        }
    }
    return best;
}

// The threats the bot steps away from: announced ground strikes and flying enemy shots.
struct GroundStrike {
    glm::vec3 centre{0.0f};
    float radius = 0.0f;
    float time_to_impact = 0.0f;
};
struct Shot {
    glm::vec3 position{0.0f};
    glm::vec3 velocity{0.0f};
};

// Brings two lists with different field names into one shape, so that plan_movement dodges both
// alike: time_left and delay both become the time to impact.
std::vector<GroundStrike> ground_strikes(const combat::RunState& state) {
    std::vector<GroundStrike> strikes;
    for (const auto& impact : class_combat::extras(state).pending_impacts)
        strikes.push_back({impact.position, impact.radius, impact.time_left});
    for (const auto& hazard : state.boss_runtime.hazards)
        strikes.push_back({hazard.position, hazard.radius, hazard.delay});
    return strikes;
}

std::vector<Shot> enemy_shots(const combat::RunState& state) {
    std::vector<Shot> shots;
    for (const auto& arrow : state.arrows) shots.push_back({arrow.position, arrow.velocity});
    for (const auto& projectile : state.boss_runtime.projectiles)
        shots.push_back({projectile.position, projectile.velocity});
    return shots;
}

// The steering's own sight test: from chest height to the aim point at height 1, the boxes grown
// a little beyond a footprint.
bool target_in_sight(glm::vec3 from, glm::vec3 target, const physics::BlockWorld& world) {
    constexpr float SIGHT_PAD = 0.31f;
    const glm::vec3 eye{from.x, from.y + 1.0f, from.z};
    const glm::vec3 aim{target.x, 1.0f, target.z};
    return !physics::segment_blocked(eye, aim, world, SIGHT_PAD).has_value();
}

}  // namespace

// --- offers ------------------------------------------------------------------------------------

float level_offer_score(std::uint64_t index, std::uint8_t rank, float health_share) {
    const float r = static_cast<float>(rank);
    if (index > 134) return 0.0f;
    if (is_weapon_upgrade(index)) {
        // A weapon not yet owned starts high and loses 3 per index, while an owned one loses 8 per
        // rank. Index 2 scores 134 when new and 92 at rank 1, so early new weapons come before
        // upgrades.
        if (rank == 0) return 140.0f - 3.0f * static_cast<float>(index);
        return 100.0f - 8.0f * r + (index == 1 ? 8.0f : 0.0f);
    }
    switch (index) {
        case 4: return 76.0f - 5.0f * r;
        // Low health lifts this upgrade over its usual rivals: at rank 2 it scores 90 - 8 = 82
        // with 40% health but 73 - 8 = 65 with 80%.
        case 6: return (health_share < 0.5f ? 90.0f : 73.0f) - 4.0f * r;
        case 7: return (health_share < 0.6f ? 95.0f : 78.0f) - 5.0f * r;
        default: return 82.0f - 5.0f * r;
    }
}

std::size_t pick_level_offer(const combat::RunState& state, const combat::CombatConfig& config) {
    const auto& p = state.progress;
    const float h = state.hp / forest_run::max_health(state, config);
    std::array<float, 3> scores{};
    for (std::size_t slot = 0; slot < 3; ++slot) {
        const std::uint64_t index = p.offers[slot];
        // An index beyond the rank table reads as rank 0 and never reaches past the array.
        const std::uint8_t rank = index < p.ranks.size() ? p.ranks[index] : 0;
        scores[slot] = level_offer_score(index, rank, h);
    }
    // The strict comparisons keep ties low: scores of 80, 90, 90 give slot 1, and three equal
    // scores give slot 0.
    if (scores[2] > scores[0] && scores[2] > scores[1]) return 2;
    if (scores[1] > scores[0]) return 1;
    return 0;
}

LoadoutContext loadout_context(const combat::RunState& state, const combat::CombatConfig& config) {
    const auto& p = state.progress;
    LoadoutContext c;
    c.equipment = p.equipment;
    c.totals = equipment::stat_totals(p.equipment);
    c.bonuses = progression::total_bonuses(p);
    c.ranks = p.ranks;
    c.level = static_cast<float>(p.level);
    c.crit_chance = config.player.crit_chance;
    c.crit_multiplier = config.player.crit_multiplier;
    c.damage_reduction = config.player.damage_reduction;
    c.max_health = forest_run::max_health(state, config);
    // Runs from 1 at full health towards 4 at none; half health gives 2.5. max_health has to be
    // filled in before this line.
    c.heal_weight = (1.0f - state.hp / c.max_health) * 3.0f + 1.0f;
    for (std::size_t slot = 0; slot < BOT_WEAPONS; ++slot) {
        if (!owns_slot(c.ranks, slot)) continue;
        // Damage per unit of cooldown times the slot's weight: 10 damage on a cooldown of 2 with
        // weight 6 adds 30.
        c.weapon_output += progression::ability_damage(p, slot, state.forest) /
                           progression::ability_cooldown(p, slot, state.forest) * WEAPON_WEIGHTS[slot];
    }
    // power_of reads level, ranks and the crit values from the context itself, so this has to
    // follow their assignment.
    c.power = power_of(c, c.bonuses[0], c.totals);
    c.amulet = amulet_value(c.ranks, c.equipment);
    const float cap_raise = progression::talent_number(p, progression::TALENT_REDUCTION_CAP);
    c.reduction = std::min(c.damage_reduction + c.bonuses[5], 0.6f + cap_raise);
    c.kill_rate = static_cast<float>(state.kills) / std::max(state.elapsed, 1.0f);
    return c;
}

float check_loadout_power(const LoadoutContext& c, const progression::LootOffer& offer) {
    if (offer.kind == progression::LOOT_GOLD) return -1.0f;
    const auto copy = with_offer(c, offer);
    if (!copy) return NEG_INF;
    const equipment::Stats& t = c.totals;
    const equipment::Stats after = equipment::stat_totals(*copy);
    const auto gain = [&](std::size_t kind) { return after[kind] - t[kind]; };

    // The run's bonus already contains the current equipment's share, so that share is taken out
    // before the new one goes in. A bonus of 0.5 with 0.2 from equipment becomes 0.6 when the new
    // total is 0.3.
    const float power_after = power_of(c, c.bonuses[0] - t[0] + after[0], after);
    const float amulet_after = amulet_value(c.ranks, *copy);
    const float reduction_after =
        std::min(0.025f * static_cast<float>(c.ranks[6]) + c.damage_reduction + after[5], 0.6f);
    // The gains are weighed by how this run plays: one scales with weapon output and one with the
    // kill rate, so the same item is worth more to a run that deals or kills more.
    const float sustain = gain(6) + gain(17) * c.weapon_output + gain(14) * c.kill_rate;
    const float survival = (reduction_after - c.reduction) / (1.0f - c.reduction) +
                           gain(2) / (1.0f + 0.12f * static_cast<float>(c.ranks[7]) + t[2]) +
                           8.0f * sustain / c.max_health;
    // Only an increase counts; fewer revives add 0, not a penalty.
    const float revives = std::max(static_cast<float>(copy->revives) - static_cast<float>(c.equipment.revives), 0.0f);
    // Terms measure change against the current loadout: power going from 10 to 11 adds 2 * 0.1 =
    // 0.2. Survival is multiplied by heal_weight, so a hurt bot leans towards items that keep it
    // alive.
    return 2.0f * (power_after / c.power - 1.0f) + (amulet_after - c.amulet) + c.heal_weight * survival +
           0.4f * gain(11) + 0.1f * gain(12) + 0.05f * gain(13) + 0.2f * gain(9) + 0.05f * gain(10) + 0.1f * revives;
}

float amulet_value(const UpgradeRanks& ranks, const equipment::Equipment& record) {
    if (!record.amulet) return 0.0f;
    const auto& table = *amulets::DEFINITIONS;
    if (record.amulet->index >= table.size()) return 0.0f;
    const auto& definition = table[record.amulet->index];
    if (definition.effects.empty()) return 0.0f;
    const float e = amulets::growth_multiplier(record.amulet->index, record.amulet->picks);
    float worth = 0.0f;
    for (const auto& effect : definition.effects) worth += effect_worth(effect, e, ranks);
    return worth;
}

std::size_t pick_loot_offer(const combat::RunState& state, const combat::CombatConfig& config) {
    // The loot choice must be open, since it is dereferenced unchecked; make_choice tests for it
    // first.
    const auto& offers = state.progress.loot->offers;
    if (offers.size() < 2) return 0;
    const LoadoutContext context = loadout_context(state, config);
    std::size_t best = 0;
    float best_score = NEG_INF;
    for (std::size_t slot = 0; slot < offers.size(); ++slot) {
        const float score = check_loadout_power(context, offers[slot]);
        // Slot 0 sets the first score and >= lets a later equal one replace it: scores of 0.2, 0.2
        // and -1 give slot 1.
        if (slot == 0 || score >= best_score) {
            best = slot;
            best_score = score;
        }
    }
    return best;
}

bool make_choice(combat::RunState& state, const combat::CombatConfig& config) {
    const std::size_t slot = state.progress.loot ? pick_loot_offer(state, config) : pick_level_offer(state, config);
    return forest_run::choose_offer(state, slot, config);
}

// --- chests and movement -----------------------------------------------------------------------

bool open_chest_in_reach(combat::RunState& state, glm::vec3 position) {
    // The first match in list order, not the nearest chest. touch_chest gets the player's
    // position, not this chest, and does its own selection.
    const auto in_reach = std::find_if(state.chests.begin(), state.chests.end(), [&](const forest_run::Chest& c) {
        return distance(c.position, position) < CHEST_REACH;
    });
    if (in_reach == state.chests.end()) return false;
    if (state.progress.gold < state.progress.chest_price) return false;
    return forest_run::touch_chest(state, position);
}

glm::vec3 movement_target(const combat::RunState& state, const combat::CombatConfig& config, glm::vec3 position) {
    // Below 75% of maximum health, healing is sought alongside magnets, before chests and orbs.
    const bool hurt = state.hp < 0.75f * forest_run::max_health(state, config);
    if (const auto found = nearest(state.pickups, position, [&](const forest_run::Pickup& k) {
            return k.kind == forest_run::PICKUP_MAGNET || (hurt && k.kind == forest_run::PICKUP_HEALING);
        }))
        return *found;
    if (state.progress.gold >= state.progress.chest_price) {
        if (const auto found = nearest(state.chests, position, [](const forest_run::Chest&) { return true; }))
            return *found;
    }
    if (const auto found = nearest(state.pickups, position, [](const forest_run::Pickup& k) {
            return k.kind == forest_run::PICKUP_XP || k.kind == forest_run::PICKUP_GOLD;
        }))
        return *found;
    const float t = state.elapsed;
    // A circle of radius 12 that starts at (0, 0, 12) and takes about 63 seconds a round, as the
    // angle grows by 0.1 radians per second.
    return {12.0f * std::sin(0.1f * t), 0.0f, 12.0f * std::cos(0.1f * t)};
}

Movement plan_movement(const combat::RunState& state, const combat::CombatConfig& config, glm::vec3 position,
                       navigation::FlowField& field, const physics::BlockWorld& world) {
    Movement move;

    // Face the nearest live enemy; the weapons strike where the player looks.
    if (const auto enemy = nearest(state.enemies, position, live)) {
        // Yaw 0 looks along -z, hence the minus signs: an enemy straight towards +x gives a yaw of
        // -pi/2. Without a live enemy the yaw stays 0.
        move.yaw = std::atan2(-(enemy->x - position.x), -(enemy->z - position.z));
    }

    const glm::vec3 target = movement_target(state, config, position);
    // The steering heads straight for a target in sight without reading the field, so the field
    // is brought up to date only when it will be read: the same direction at a fraction of the
    // cost, since the target's cell changes nearly every step.
    if (!target_in_sight(position, target, world)) navigation::update_flow_field(field, target, world);
    const glm::vec3 steering = navigation::steer_toward(field, position, target, world);

    glm::vec3 push{0.0f};
    bool jump = false;
    for (const auto& enemy : state.enemies) {
        if (!live(enemy)) continue;
        const float d = distance(position, enemy.position);
        // The push grows as the enemy comes closer, reaching length 2 at a distance of 1.2. The
        // lower bound avoids dividing by almost nothing when both stand on one spot.
        if (d > 0.01f && d < 2.2f) push += 2.0f * (2.2f - d) * (position - enemy.position) / d;
        if (enemy.windup > 0.0f && d < (enemy.ranged ? 8.0f : 2.5f)) jump = true;
    }
    for (const auto& strike : ground_strikes(state)) {
        const float d = distance(position, strike.centre);
        if (d >= strike.radius + 1.0f) continue;
        // In the exact centre there is no direction to flee in, so only the jump below can help.
        if (d > 0.0f) push += 4.0f * (position - strike.centre) / d;
        if (strike.time_to_impact < 0.35f) jump = true;
    }
    for (const auto& shot : enemy_shots(state)) {
        const glm::vec3 w = position + glm::vec3(0.0f, 1.0f, 0.0f) - shot.position;
        const glm::vec3 v = shot.velocity;
        // The time at which the shot passes closest to a point 1 above the feet. A shot 4 away,
        // flying straight at that point at speed 10, gives 40 / 100 = 0.4, inside the 0.6 window,
        // and misses by 0, so it is dodged.
        const float t = dot(w, v) / std::max(dot(v, v), 0.01f);
        if (!(t >= 0.0f && t < 0.6f) || !(length(w - t * v) < 1.2f)) continue;
        const float horizontal = std::sqrt(v.x * v.x + v.z * v.z);
        const glm::vec3 side = horizontal > 0.0f ? glm::vec3(-v.z, 0.0f, v.x) / horizontal : glm::vec3(0.0f);
        // Of the two directions across the flight path, the one that agrees with the steering is
        // taken, so a dodge costs little progress.
        push += dot(side, steering) >= 0.0f ? 4.0f * side : -4.0f * side;
        jump = true;
    }

    glm::vec3 d = steering + push;
    const float size = length(d);
    // Only longer sums are shortened, so strong pushes change the direction without exceeding full
    // input, and a weak sum stays a slow walk.
    if (size > 1.0f) d /= size;

    const float c = std::cos(move.yaw);
    const float s = std::sin(move.yaw);
    // Turns the world direction into the player's frame, as the input is relative to the yaw. At
    // yaw 0 a heading of (0, 0, -1) becomes input_x 0 and input_y 1; the vertical part is dropped.
    move.input_x = d.x * c - d.z * s;
    move.input_y = -(d.x * s + d.z * c);
    move.jump = jump;
    move.speed_multiplier = forest_run::move_speed_factor(state);
    return move;
}

}  // namespace validation

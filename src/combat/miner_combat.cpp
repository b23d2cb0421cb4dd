/*
 * Takes a hit on the player through immunity, reduction, shield, guards and health, and tries the
 * last stands before the run is lost. The order matters: the shield absorbs damage that is already
 * reduced, the guards act only on what the shield let through, and a stand is tried only once
 * health has reached zero. A broken shield feeds a burst pool, while stands and named casts add
 * slots to the shared cast queue instead of casting on the spot. Cooldowns are read and set in the
 * run state, but nothing here counts them down.
 */
#include "combat/miner_combat.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "catalogues/classes/class_registry.hpp"
#include "catalogues/items/amulets.hpp"
#include "catalogues/items/arsenal.hpp"
#include "combat/catalogue_combat.hpp"
#include "combat/catalogue_talents.hpp"
#include "combat/class_combat.hpp"
#include "run/progression.hpp"
#include "support/stop.hpp"

namespace miner_combat {

namespace {

constexpr float HURT_FLASH = 0.18f;
constexpr float NOTICE_TIME = 4.0f;

// Timers of the legacy guards in the run's effect timers.
constexpr std::size_t GUARD_TIMER = 3, LOW_HEALTH_TIMER = 4;
// The last-stand cooldown among the talent timers.
constexpr std::size_t LAST_STAND_TIMER = 2;

// Stops the program on an unknown id, so callers can use the result without a check.
std::uint64_t slot_named(std::string_view ability) {
    const auto slot = arsenal::slot_of(ability);
    if (!slot) support::stop("no weapon slot for ability id " + std::string(ability));
    return *slot;
}

void show_notice(combat::RunState& state, std::string_view text) {
    state.notice = std::string(text);
    state.notice_timer = NOTICE_TIME;
}

// The time left is tested too, so a spent buff still in the list gives no immunity.
bool immune(const combat::RunState& state) {
    return std::any_of(state.arsenal.buffs.begin(), state.arsenal.buffs.end(),
                       [](const combat::Buff& b) { return b.kind == combat::BUFF_SUSPEND && b.seconds_left > 0.0f; });
}

float reduced(const combat::RunState& state, const combat::CombatConfig& config, float amount) {
    const auto* row = class_registry::class_of(state.progress.class_of);
    // The configured reduction is used only when the class has no row; item and talent bonuses are
    // added in both cases.
    const float r = (row ? row->base_reduction : config.player.damage_reduction) +
                    progression::total_bonuses(state.progress)[progression::STAT_DAMAGE_REDUCTION];
    // With a total reduction of 0.7 and no talent raising the cap, 0.6 applies and a hit of 50
    // deals 20.
    const float cap = 0.6f + progression::talent_number(state.progress, progression::TALENT_REDUCTION_CAP);
    // A reduction above 1 would turn a hit into healing; a hit never deals less than nothing.
    return std::max(amount * (1.0f - std::min(r, cap)), 0.0f);
}

void break_shield(combat::RunState& state) {
    auto& x = class_combat::extras(state);
    // Fired first, while the barrier flag and both shield counters still hold their values from
    // before the break.
    catalogue_talents::fire_talent_triggers(state, 10, 0, false);
    x.ice_barrier_active = false;
    // Limits the payout to the largest shield seen. A shield of 20 takes 15, is topped up to 15
    // and breaks on another 15: 30 was absorbed, but b is 20.
    const float b = std::min(x.shield_absorbed, state.arsenal.shield_peak);
    if (const amulets::Definition* amulet = class_combat::owned_amulet(state)) {
        const float scale = class_combat::amulet_scale(state);
        for (const auto& effect : amulet->effects)
            if (const auto* burst = std::get_if<amulets::ShieldBurst>(&effect))
                x.shield_burst_pool += b * burst->fraction * scale;
    }
    if (class_combat::learned(state, "hammer_righteous")) x.shield_burst_pool += 0.5f * b;
    for (const auto& effect : *state.progress.talents.effects)
        if (effect.code == 3) x.shield_burst_pool += static_cast<float>(effect.rank) * effect.value * b;
    // Both counters restart for the next shield; otherwise its break would pay out again for
    // damage already counted.
    state.arsenal.shield_peak = 0.0f;
    x.shield_absorbed = 0.0f;
}

// The last stands in their order; true when one kept the player alive.
bool last_stand(combat::RunState& state, const combat::CombatConfig& config) {
    auto& x = class_combat::extras(state);
    // One cooldown shared by the talent stands and the two learned ones below, so using one blocks
    // the others. The reference writes straight into the run state.
    float& cooldown = state.class_effects.timers[LAST_STAND_TIMER];
    const float m = class_combat::max_health(state, config);
    if (cooldown <= 0.0f) {
        for (const auto& effect : *state.progress.talents.effects) {
            if (effect.code != 19) continue;
            // A stand that leaves no health would leave the player alive at 0: it does not
            // count and changes nothing, so the stands after it keep their shared cooldown.
            const float health = m * word_float(effect, 2);
            if (!(health > 0.0f)) break;
            state.hp = health;
            cooldown = effect.value;
            const float immunity = word_float(effect, 3);
            // This is the kind of buff that immune() looks for, so further hits are ignored while
            // it lasts.
            if (immunity > 0.0f)
                state.arsenal.buffs.push_back(
                    {slot_named("shadowmeld"), combat::BUFF_SUSPEND, 0.0f, immunity, immunity});
            return true;
        }
    }
    if (state.progress.class_of == 3 && class_combat::learned(state, "divine_intervention") && cooldown <= 0.0f) {
        cooldown = 90.0f;
        state.hp = 0.3f * m;
        catalogue_combat::apply_self_effect(state, slot_named("divine_shield"), config);
        state.class_effects.cast_queue.push_back(slot_named("consecration"));
        show_notice(state, "Totem Reserve!");
        return true;
    }
    if (class_combat::learned(state, "last_stand") && cooldown <= 0.0f) {
        cooldown = 90.0f;
        state.hp = 0.4f * m;
        combat::add_shield(state, 0.1f * m, 0.42f * m);
        state.class_effects.cast_queue.push_back(17);
        show_notice(state, "Last Stand!");
        return true;
    }
    // Works once: the flag set here is not cleared again in this chain, and no cooldown is
    // involved.
    if (legacy_flag(state, 6) && !state.rescue_used) {
        state.rescue_used = true;
        state.hp = 0.2f * m;
        show_notice(state, "Undying Resolve: one last chance!");
        state.cues.push_back("heal");
        return true;
    }
    // The amulet has its own timer, so it can still save the player while the shared cooldown is
    // running.
    if (state.effect_timers[DEATH_WARD_TIMER] <= 0.0f)
        if (const amulets::Definition* amulet = class_combat::owned_amulet(state))
            for (const auto& effect : amulet->effects)
                if (const auto* ward = std::get_if<amulets::DeathWard>(&effect)) {
                    state.hp = ward->health * m;
                    state.effect_timers[DEATH_WARD_TIMER] = ward->cooldown;
                    show_notice(state, "Phoenix Pendant: death prevented!");
                    state.cues.push_back("heal");
                    return true;
                }
    // Stored revives come last, so one is used up only when no other stand has helped.
    auto& revives = state.progress.equipment.revives;
    if (revives > 0) {
        revives -= 1;
        state.hp = 0.5f * m;
        show_notice(state, "Soul Anchor: returned at half health!");
        state.cues.push_back("heal");
        return true;
    }
    (void)x;
    return false;
}

}  // namespace

bool legacy_flag(const combat::RunState& state, std::size_t flag) {
    // Flags count from 1. Zero must be refused, because subtracting 1 from it would wrap to a huge
    // index.
    if (state.progress.class_of != 0 || flag < 1 || flag > state.progress.permanent_flags.size()) return false;
    return state.progress.permanent_flags[flag - 1];
}

void damage_player(combat::RunState& state, const combat::CombatConfig& config, float amount) {
    if (!state.enemy_attacks || state.dead || state.won) return;
    // An ignored hit leaves the shield, the hurt flash and the cues untouched.
    if (immune(state)) return;
    auto& x = class_combat::extras(state);
    // For example, 40 left after reduction against a shield of 15 empties the shield, breaks it
    // and carries 25 on to health.
    float d = reduced(state, config, amount);
    const float s = state.arsenal.shield;
    const float a = std::min(d, s);
    // Noted before the shield shrinks, because break_shield uses the peak as its limit.
    state.arsenal.shield_peak = std::max(state.arsenal.shield_peak, s);
    x.shield_absorbed += a;
    state.arsenal.shield = s - a;
    // Requires that the shield took something, so a hit without any shield does not count as a
    // break.
    if (a > 0.0f && state.arsenal.shield <= 0.0f) break_shield(state);
    d -= a;
    if (d > 0.0f) {
        const float hp_before = state.hp;
        // A hit absorbed in full never gets here, so it does not use up a guard.
        if (legacy_flag(state, 4) && state.effect_timers[GUARD_TIMER] <= 0.0f) {
            d *= 0.7f;
            state.effect_timers[GUARD_TIMER] = 12.0f;
        }
        // Judged by health before this hit. Both guards can act on one hit: 40 becomes 28, then
        // 14.
        if (legacy_flag(state, 5) && hp_before < 0.3f * class_combat::max_health(state, config) &&
            state.effect_timers[LOW_HEALTH_TIMER] <= 0.0f) {
            d *= 0.5f;
            state.effect_timers[LOW_HEALTH_TIMER] = 20.0f;
        }
    }
    // Absorbed hits, non-finite amounts and a full popup list add no number.
    if (std::isfinite(d) && d > 0.0f && state.hit_popups.size() < combat::MAX_HIT_POPUPS)
        state.hit_popups.push_back(
            {class_combat::PLAYER_TARGET, x.player_position + glm::vec3(0.0f, 1.55f, 0.0f), d, 0});
    state.hp = std::max(state.hp - d, 0.0f);
    // Only a wound the player survives without a last stand fires these triggers.
    if (d > 0.0f && state.hp > 0.0f) catalogue_talents::fire_talent_triggers(state, 9, 0, false);
    // Counts the whole hit, even beyond the health that was left: 25 against 10 health adds 25.
    state.damage_taken += d;
    state.hurt_flash = HURT_FLASH;
    state.cues.push_back("hurt");
    if (state.hp > 0.0f) return;
    if (last_stand(state, config)) return;
    state.dead = true;
    state.cues.push_back("lose");
}

void queue_named_cast(combat::RunState& state, std::string_view key, float seconds, std::string_view ability) {
    // Looked up first, so an unknown id stops the program before a cooldown is stored.
    const std::uint64_t slot = slot_named(ability);
    state.class_effects.talent_cooldowns[std::string(key)] = seconds;
    state.class_effects.cast_queue.push_back(slot);
}

}  // namespace miner_combat

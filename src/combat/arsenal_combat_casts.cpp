// What every weapon cast does besides its attack, and the burning test of the fire visuals.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "catalogues/classes/class_progression.hpp"
#include "catalogues/items/arsenal.hpp"
#include "combat/arsenal_combat.hpp"
#include "combat/catalogue_talents.hpp"
#include "run/combat.hpp"
#include "run/progression.hpp"
#include "support/xorshift.hpp"

namespace arsenal_combat {

// Looks through three separate lists and stops at the first match: spell effects, weapon effects,
// then the run's general burns. In the first two, the slot is checked against SLOT_COUNT before
// its definition is looked up.
bool is_burning(const combat::RunState& run, std::uint32_t enemy) {
    for (const combat::SpellDot& dot : run.class_effects.spell_dots)
        if (dot.target == enemy && dot.remaining > 0.0 && dot.slot < arsenal::SLOT_COUNT &&
            arsenal::definition(dot.slot).school == arsenal::FIRE)
            return true;
    for (const combat::WeaponDot& dot : run.arsenal.dots)
        if (dot.enemy == enemy && dot.remaining > 0.0f && dot.slot < arsenal::SLOT_COUNT &&
            arsenal::definition(dot.slot).school == arsenal::FIRE)
            return true;
    for (const combat::Dot& burn : run.dots)
        if (burn.target == enemy && burn.remaining > 0.0 && burn.countdown > 0.0) return true;
    return false;
}

namespace {

constexpr std::uint32_t TRIGGER_CAST = 7;
constexpr arsenal::WeaponSlot ARCANE_PROC_SLOT = 23;
constexpr std::uint32_t MAX_ECHO_REPEATS = 16;

std::uint8_t rank_of(const combat::RunState& run, std::string_view talent) {
    return class_progression::talent_rank(run.progress.talents.talent_ranks, run.progress.class_of, talent);
}

// In a forest run the maximum is worked out from the run's progress, with the given value passed
// on as an input; in other modes the given value is returned unchanged.
float cast_max_health(const combat::RunState& run, float given) {
    if (run.mode != combat::RunMode::Forest) return given;
    return progression::max_health_of(run.progress, progression::class_base_health(run.progress, given));
}

// Adds share x maximum health to the shield, at most cap x maximum health, lasting until used up.
void add_cast_shield(combat::RunState& run, float share, float cap, float health) {
    combat::add_shield(run, share * health, cap * health);
}

void consecration_shield(combat::RunState& run, arsenal::WeaponSlot slot, float health) {
    const auto& reference = arsenal::definition(slot).reference;
    if (run.progress.class_of != 3 || !reference || *reference != "consecration") return;
    const float e =
        (rank_of(run, "ardent_defender") > 0 ? 0.08f : 0.0f) + 0.03f * static_cast<float>(rank_of(run, "blessed_life"));
    if (!(e > 0.0f)) return;
    const bool blessed = class_progression::talent_rank(run.progress.talents.talent_ranks, 3, "blessed_life") > 0;
    add_cast_shield(run, e, blessed ? 0.39f : 0.30f, health);
    run.arsenal.shield_peak = std::max(run.arsenal.shield_peak, run.arsenal.shield);
}

// With fortified and shield_mastery rank 3 the share is 0.1 + 0.12 = 0.22. Any rank of mastery
// also raises the cap from 30% to 42% of health.
void shield_bash_shield(combat::RunState& run, arsenal::WeaponSlot slot, float health) {
    if (slot != 17) return;
    const std::uint8_t mastery = rank_of(run, "shield_mastery");
    const float d = (rank_of(run, "fortified") > 0 ? 0.1f : 0.0f) + 0.04f * static_cast<float>(mastery);
    if (d > 0.0f) add_cast_shield(run, d, mastery > 0 ? 0.42f : 0.30f, health);
}

}  // namespace

// The whole part of the bonus gives certain repeats and the fraction is the chance of one more:
// 2.3 gives 2, and a third on a draw below 0.3. One draw is taken even with no bonus, so each call
// advances the generator.
std::uint32_t echo_repeats(combat::RunState& run) {
    const float bonus = progression::total_bonuses(run.progress)[progression::STAT_ECHO];
    const float e = bonus > 0.0f ? bonus : 0.0f;  // a bonus that is not a number counts as none
    const float whole = std::floor(e);
    // Taking the minimum before the cast keeps a huge bonus from overflowing the integer
    // conversion.
    auto n = static_cast<std::uint32_t>(std::min(whole, static_cast<float>(MAX_ECHO_REPEATS)));
    const bool won = support::draw_fraction(run.rng) < e - whole;
    if (won) ++n;
    // Up to three further repeats follow a won draw, ending at the first failure. A bonus of 1 or
    // more makes p equal 1.
    if (won && rank_of(run, "arcane_power") > 0) {
        const float p = std::min(e, 1.0f);
        for (int extra = 0; extra < 3; ++extra) {
            if (!(support::draw_fraction(run.rng) < p)) break;
            ++n;
        }
    }
    // Needed again because the draws can lift 16 to as much as 20.
    return std::min(n, MAX_ECHO_REPEATS);
}

void on_cast(combat::RunState& run, arsenal::WeaponSlot slot, float max_health) {
    const float health = cast_max_health(run, max_health);
    consecration_shield(run, slot, health);
    catalogue_talents::fire_talent_triggers(run, TRIGGER_CAST, slot, false);
    shield_bash_shield(run, slot, health);
    auto& effects = run.class_effects;
    // Repeats taken from the queue stop here; otherwise an echo could queue further echoes without
    // end.
    if (effects.forcing) return;
    if (rank_of(run, "arcane_concentration") > 0 && support::draw_fraction(run.rng) < 0.3f)
        effects.cast_queue.push_back(ARCANE_PROC_SLOT);
    effects.cast_queue.insert(effects.cast_queue.end(), echo_repeats(run), slot);
}

}  // namespace arsenal_combat

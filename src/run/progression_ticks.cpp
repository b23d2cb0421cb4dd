// The tick figures of the weapons that deal damage in ticks, and two damage figures other
// weapons' texts quote.
#include <algorithm>
#include <cmath>

#include "catalogues/items/amulets.hpp"
#include "catalogues/items/arsenal.hpp"
#include "run/combat.hpp"
#include "run/progression.hpp"

namespace progression {

float amulet_damage_share(const Progress& progress, arsenal::WeaponSlot slot) {
    const auto& held = progress.equipment.amulet;
    return held ? amulets::weapon_bonus(held->index, held->picks, slot).damage : 0.0f;
}

namespace {

float dot_speed_bonus(const Progress& progress) { return total_bonuses(progress)[STAT_DOT_SPEED]; }

// Slot 16's ticks: base interval t, n ticks over the effect duration d, sped up by the bonus b.
struct SlotSixteenTicks {
    float t, n, m;
};
// A row of 6 s with 3 ticks gives t = 2; an effect of 7 s needs n = ceil(3.5) = 4 ticks, and a
// bonus of 0.25 raises that to m = 5. The lower limits on ticks and t prevent a division by zero.
SlotSixteenTicks slot_sixteen_ticks(const arsenal::Definition& row, float d, float b) {
    const float t = std::max(row.duration / static_cast<float>(std::max<std::uint32_t>(row.ticks, 1)), 0.01f);
    const float n = std::max(std::ceil(d / t), 1.0f);
    const float m = std::ceil((1.0f + b) * n);
    return {t, n, m};
}

}  // namespace

float per_tick_factor(const Progress& progress, arsenal::WeaponSlot slot) {
    const arsenal::Definition& row = arsenal::definition(slot);
    const auto ticks = static_cast<float>(std::max<std::uint32_t>(row.ticks, 1));
    if (slot > 31 && (row.kind == arsenal::KIND_FIELD || row.kind == arsenal::KIND_DOT)) return 1.0f / ticks;
    if (slot == 24 || slot == 25) return 1.0f / ticks;
    if (slot == 8) return 2.0f;
    if (slot == 16) {
        const float d = ability_duration(progress, slot);
        const auto ticking = slot_sixteen_ticks(row, d, dot_speed_bonus(progress));
        // The total grows with the duration and is then split over the sped-up ticks: 7 s on a 6 s
        // row with m = 5 gives (7 / 6) / 5, about 0.23 per tick.
        return (d / row.duration) / ticking.m;
    }
    return 1.0f;
}

double tick_interval(const Progress& progress, arsenal::WeaponSlot slot) {
    const arsenal::Definition& row = arsenal::definition(slot);
    const float d = ability_duration(progress, slot);
    const float b = dot_speed_bonus(progress);
    if (slot == 16) {
        const auto ticking = slot_sixteen_ticks(row, d, b);
        // The span of n base ticks is shared among m ticks: 2 x 4 / 5 = 1.6 s.
        return static_cast<double>(ticking.t * ticking.n / std::max(ticking.m, 1.0f));
    }
    // Scales the row's ticks to the actual duration and rounds up: 3 ticks in 6 s become ceil(3.5)
    // = 4 over 7 s, or 1.75 s apart. A speed bonus of 0.25 shortens that to 1.4 s.
    const float n =
        std::ceil(static_cast<float>(std::max<std::uint32_t>(row.ticks, 1)) * d / std::max(row.duration, 0.01f));
    const float g = d / std::max(n, 1.0f);
    float interval = g / (1.0f + b);
    if (row.kind == arsenal::KIND_DOT) interval = std::max(interval, 0.1f);
    return static_cast<double>(interval);
}

// Leaves out the per-tick factor that `damage_figure` applies.
float tnt_damage(const Progress& progress, const combat::ForestData& forest) {
    constexpr arsenal::WeaponSlot TNT = 9;
    return ability_damage(progress, TNT, forest) * (1.0f + amulet_damage_share(progress, TNT));
}

}  // namespace progression

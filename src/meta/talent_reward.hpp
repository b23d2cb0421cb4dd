#pragma once
// What a run pays in talent experience and how many talent points it buys: the summary
// screen shows them before the meta progress credits them, so they stand on records alone.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "catalogues/classes/class_progression.hpp"
#include "meta/meta_progress_records.hpp"
#include "run/run_rules.hpp"
#include "support/number_format.hpp"
#include "support/saturate.hpp"

namespace meta_progress {

// The reward of a run, in single precision so the summary shown and the amount credited agree.
// `tier` is a multiplier step; 0 gives the factor 1.
inline TalentReward run_reward(float seconds, std::uint32_t kills, std::uint32_t bosses, bool won, std::uint32_t tier,
                               run_rules::RunOptions options) {
    // Every step in float, in this order, so that every place that shows or credits it agrees.
    const float density = static_cast<float>(options.density) / 100.0f;
    float s = std::trunc(static_cast<float>(kills) / density) * 0.1f;
    s = s + seconds * 12.0f / 60.0f;
    s = s + static_cast<float>(bosses) * 40.0f;
    s = s + (won ? 200.0f : 0.0f);
    s = s * (static_cast<float>(tier) * 1.6f / 11.0f + 1.0f);
    TalentReward reward;
    reward.base = support::saturating_cast<std::uint32_t>(support::round_half_away(s));

    float m = (density - 1.0f) * 0.05f + 1.0f;
    m = (static_cast<float>(options.health) / 100.0f - 1.0f) * 0.4f + m;
    m = (static_cast<float>(options.damage) / 100.0f - 1.0f) * 0.6f + m;
    m = (static_cast<float>(options.speed) / 100.0f - 1.0f) * 2.0f + m;
    const float bonus = (std::min(m, 2.0f) - 1.0f) * static_cast<float>(reward.base);
    reward.options_bonus = support::saturating_cast<std::uint32_t>(support::round_half_away(bonus));
    reward.total = reward.base > std::numeric_limits<std::uint32_t>::max() - reward.options_bonus
                       ? std::numeric_limits<std::uint32_t>::max()
                       : reward.base + reward.options_bonus;
    return reward;
}

inline constexpr std::uint32_t MAX_TALENT_POINTS = 51;

// The catalogue's rules, so the class builds, the armory and the profile count and check alike.
// Talent points a talent experience has bought: point n costs 65 + 15 n.
inline std::uint32_t earned_points(std::uint64_t talent_xp) { return class_progression::talent_points(talent_xp); }
// The sum of the record's ranks.
inline std::uint32_t spent_points(const MetaProgress& meta) {
    return class_progression::detail::rank_sum(meta.talents);
}

}  // namespace meta_progress

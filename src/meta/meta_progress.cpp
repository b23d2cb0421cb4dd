#include "meta/meta_progress.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/app.hpp"
#include "support/number_format.hpp"
#include "support/saturate.hpp"

namespace meta_progress {

void MetaPlugin::build(engine::App&) {}

TalentReward run_reward(float seconds, std::uint32_t kills, std::uint32_t bosses, bool won, std::uint32_t tier,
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

}  // namespace meta_progress

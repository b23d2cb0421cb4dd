#pragma once
// Meta progression between runs.

#include <cstdint>
#include <string>

#include "run/run_rules.hpp"

namespace engine {
class App;
}

namespace meta_progress {

struct MetaPlugin {
    std::string name() const { return "MetaPlugin"; }
    void build(engine::App& app);
};

// The talent experience one run pays: earned by play, earned by harder options, and their sum.
struct TalentReward {
    std::uint32_t base = 0;
    std::uint32_t options_bonus = 0;
    std::uint32_t total = 0;  // base + options_bonus, saturating
    bool operator==(const TalentReward&) const = default;
};

// The reward of a run, in single precision so the summary shown and the amount credited agree.
// `tier` is a multiplier step; 0 gives the factor 1.
TalentReward run_reward(float seconds, std::uint32_t kills, std::uint32_t bosses, bool won, std::uint32_t tier,
                        run_rules::RunOptions options);

}  // namespace meta_progress

#pragma once
// The run options the player chooses before a run, and the scaling of guardians by run time.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace combat {
struct ForestData;
}

namespace run_rules {

// Four percentages, each 100, 125, 150, 175 or 200.
struct RunOptions {
    std::uint16_t density = 100;
    std::uint16_t health = 100;
    std::uint16_t damage = 100;
    std::uint16_t speed = 100;
    bool operator==(const RunOptions&) const = default;
};

// The record as a check's failure shows it:
// "RunOptions { density: 125, health: 100, damage: 125, speed: 100 }".
std::string describe(const RunOptions& options);

// The options as one word: density in the lowest 16 bits, then health, damage and speed.
std::uint64_t pack(RunOptions options);
RunOptions unpack(std::uint64_t word);

struct Scaling {
    float health = 0.0f;
    float damage = 0.0f;
};

// Health and damage of a guardian of mob `row` at `seconds` of run time.
Scaling enemy_scaling(const combat::ForestData& forest, std::uint64_t row, float seconds,
                      std::uint32_t guardians_defeated, RunOptions options);

}  // namespace run_rules

// So that a failed check comparing options shows both of them.
template <>
struct fmt::formatter<run_rules::RunOptions> : fmt::formatter<std::string_view> {
    template <class Context>
    auto format(const run_rules::RunOptions& options, Context& context) const {
        return fmt::formatter<std::string_view>::format(run_rules::describe(options), context);
    }
};

/*
 * Turns the player's options and the run's progress into guardian health and damage, and packs
 * those options into one 64-bit word and back. Scaling converts seconds to minutes, reads a health
 * curve drawn through the forest's non-final bosses, and takes the larger of that curve and a
 * growth formula for the mob's own row. Results depend only on the arguments; no state is kept
 * between calls.
 */
#include "run/run_rules.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

#include "run/combat.hpp"
#include "support/float_order.hpp"
#include "support/stop.hpp"

namespace run_rules {

std::string describe(const RunOptions& o) {
    return fmt::format("RunOptions {{ density: {}, health: {}, damage: {}, speed: {} }}", o.density, o.health, o.damage,
                       o.speed);
}

std::uint64_t pack(RunOptions o) {
    // Each field is widened before its shift, because a 16-bit value promotes only to int, which
    // is too narrow for shifts of 32 and 48. Options 125, 100, 125, 100 give 0x0064007D0064007D.
    return std::uint64_t{o.density} | (std::uint64_t{o.health} << 16) | (std::uint64_t{o.damage} << 32) |
           (std::uint64_t{o.speed} << 48);
}

RunOptions unpack(std::uint64_t word) {
    return {static_cast<std::uint16_t>(word & 0xffff), static_cast<std::uint16_t>((word >> 16) & 0xffff),
            static_cast<std::uint16_t>((word >> 32) & 0xffff), static_cast<std::uint16_t>((word >> 48) & 0xffff)};
}

namespace {

struct CurvePoint {
    float minute;
    float hp;
};

// The points in minute order, equal minutes kept in their order, as a stable sort gives them,
// in place and allocating nothing: guardians ask for their health every step, and a forest has
// a handful of bosses.
void sort_by_minute(std::span<CurvePoint> points) {
    for (std::size_t i = 1; i < points.size(); ++i) {
        const CurvePoint moving = points[i];
        std::size_t j = i;
        for (; j > 0 && support::total_less(moving.minute, points[j - 1].minute); --j) points[j] = points[j - 1];
        points[j] = moving;
    }
}

// The guardian health curve through the non-final bosses' (minute, base health).
float boss_curve(const combat::ForestData& forest, float f) {
    constexpr std::size_t HELD = 16;
    std::array<CurvePoint, HELD> held;
    std::vector<CurvePoint> spilled;
    std::size_t count = 0;
    for (const auto& boss : forest.bosses)
        if (!boss.final) ++count;
    // Up to 16 non-final bosses fit the stack buffer; the vector allocates only from 17 on.
    if (count > HELD) spilled.resize(count);
    const std::span<CurvePoint> points(count > HELD ? spilled.data() : held.data(), count);
    std::size_t n = 0;
    for (const auto& boss : forest.bosses)
        if (!boss.final) points[n++] = {boss.minute, boss.base_hp};
    sort_by_minute(points);
    if (points.empty()) return 0.0f;
    if (points.size() == 1) return points[0].hp;
    const CurvePoint first = points[0];
    // Rises from 60% of the first boss's health at minute 0 to 100% at its minute: with a first
    // point (5, 1000), minute 2.5 gives 0.8 * 1000 = 800.
    if (f <= first.minute) return (0.4f * f / std::max(first.minute, 0.001f) + 0.6f) * first.hp;
    // Past the last point the final segment is extended: (5, 1000) and (10, 3000) give 1800 at
    // minute 7 and 3800 at minute 12. f lies beyond the first minute here, so the index ends at 1
    // or more and at - 1 stays valid.
    std::size_t at = points.size() - 1;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (points[i].minute >= f) {
            at = i;
            break;
        }
    const CurvePoint p2 = points[at];
    const CurvePoint p1 = points[at - 1];
    return (p2.hp - p1.hp) * (f - p1.minute) / std::max(p2.minute - p1.minute, 0.001f) + p1.hp;
}

}  // namespace

Scaling enemy_scaling(const combat::ForestData& forest, std::uint64_t row, float seconds,
                      std::uint32_t guardians_defeated, RunOptions options) {
    SUPPORT_ASSERT(row < forest.enemies.size());
    const auto& mob = forest.enemies[row];
    const float f = seconds / 60.0f;
    const float s = forest.strength;
    const float g = static_cast<float>(guardians_defeated);
    const float h = static_cast<float>(options.health) / 100.0f;
    const float d = static_cast<float>(options.damage) / 100.0f;
    const float b = boss_curve(forest, f);
    const float boss_term = 0.6f * b * s;
    const float row_term = (0.009f * f * f + 0.12f * f + 1.0f) * s * mob.base_hp * 2.5f;
    const float larger = std::isnan(row_term) ? boss_term : std::max(boss_term, row_term);
    Scaling result;
    result.health = h * (1.0f + 0.25f * g) * 3.0f * larger;
    // Damage grows more slowly than health: strength 4 doubles damage but quadruples health, and
    // four defeated guardians give a factor of 1.2 here against 2 for health.
    result.damage =
        d * (1.0f + 0.05f * g) * std::sqrt(s) * (0.004f * f * f + 0.08f * f + 1.0f) * mob.base_damage * 1.4f;
    return result;
}

}  // namespace run_rules

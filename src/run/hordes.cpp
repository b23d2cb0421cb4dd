/*
 * Supplies a horde event's message, the enemy rows it may draw from and the kinds that may follow
 * the last one, reading the run state without changing it.
 */
#include "run/hordes.hpp"

#include "run/combat.hpp"

namespace hordes {

std::string_view notice(HordeKind kind) {
    switch (kind) {
        case HordeKind::Swarm: return "A swarm surrounds you!";
        case HordeKind::Stampede: return "A stampede charges through!";
        case HordeKind::Wall: return "A wall of foes closes in!";
        case HordeKind::Pack: return "A pack hunts you!";
    }
    return {};
}

std::vector<std::uint64_t> horde_rows(const combat::RunState& state) {
    const float m = state.elapsed / 60.0f;
    std::vector<std::uint64_t> rows;
    for (std::uint64_t r = 0; r < state.forest.enemies.size(); ++r) {
        const auto& mob = state.forest.enemies[r];
        if (!mob.elite && mob.unlock_minute <= m) rows.push_back(r);
    }
    return rows;
}

std::vector<HordeKind> next_kinds(const combat::RunState& state) {
    std::vector<HordeKind> kinds;
    // With last_horde 1 the kinds 0, 2 and 3 remain; a value outside 0 to 3 matches nothing and
    // leaves all four.
    for (std::uint64_t k = 0; k < 4; ++k)
        if (k != state.last_horde) kinds.push_back(static_cast<HordeKind>(k));
    return kinds;
}

}  // namespace hordes

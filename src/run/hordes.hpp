#pragma once
// The horde events of a forest run: their kinds, the rows they draw from and the kind order.
#include <cstdint>
#include <string_view>
#include <vector>

namespace combat {
struct RunState;
}

namespace hordes {

enum class HordeKind : std::uint64_t { Swarm = 0, Stampede = 1, Wall = 2, Pack = 3 };

std::string_view notice(HordeKind kind);

// Non-elite mob rows unlocked at the run's minute, in row order.
std::vector<std::uint64_t> horde_rows(const combat::RunState& state);
// The four kinds in increasing order without the run's last one.
std::vector<HordeKind> next_kinds(const combat::RunState& state);

}  // namespace hordes

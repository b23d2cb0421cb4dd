#pragma once
// Meta progression between runs: the profile's meta record with its file form, talent
// points, the default talent tree, talents, perks, validity, the permanent bonuses a run
// starts with, and the talent experience a run pays.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogues/classes/class_progression.hpp"
#include "catalogues/items/class_gear.hpp"
#include "meta/meta_progress_records.hpp"
#include "meta/talent_reward.hpp"
#include "run/run_rules.hpp"
#include "support/json_reader.hpp"

namespace engine {
class App;
}

namespace meta_progress {

// The records of the meta progress are in meta_progress_records.hpp.

struct MetaPlugin {
    std::string name() const { return "MetaPlugin"; }
    void build(engine::App& app);
};

// The run's reward and the talent points are in talent_reward.hpp.

// ---------------------------------------------------------------------------------------------
// Talent points and the talent trees.

// Whether a node's requirements are met in the record's tree.
bool talent_available(const MetaProgress& meta, std::uint64_t node);
// The status line the talent page shows under a node.
std::string talent_status_text(const MetaProgress& meta, std::uint64_t node, std::uint64_t talent_xp);

inline constexpr std::array<std::string_view, 3> DEFAULT_BRANCHES{"Combat", "Survival", "Exploration"};

// ---------------------------------------------------------------------------------------------
// Achievements and perks.

struct Achievement {
    std::string_view title;
    std::string_view description;
    std::uint32_t perk_points;
};

inline constexpr std::array<Achievement, 6> ACHIEVEMENTS{{
    {"First Expedition", "Finish a run, win or lose.", 10},
    {"Forest Conqueror", "Defeat the fifth boss and win Vovovo Vuzar.", 25},
    {"Boss Hunter", "Defeat a forest boss.", 10},
    {"Veteran", "Defeat 500 enemies across completed runs.", 15},
    {"Treasure Seeker", "Buy 10 chests across completed runs.", 15},
    {"Forest Collector", "Collect your class's Vovovo Vuzar equipment.", 25},
}};

// Perk 0 gives one extra free reroll per rank, perk 1 one extra banish per rank.
inline constexpr std::array<std::string_view, 2> PERK_NAMES{"Second Thoughts", "Banish Mastery"};

inline constexpr std::uint8_t MAX_PERK_RANK = 3;
inline constexpr std::uint64_t SECOND_THOUGHTS_RUNS = 10;

// Perk points the earned achievements give (0 to 100).
std::uint32_t perk_points(const MetaProgress& meta);
// Perk points spent on both perks: rank r costs 15 r (r + 1) / 2 in all.
std::uint32_t perk_cost(const MetaProgress& meta);
// Buys the next rank of a perk when it is unlocked and affordable.
bool add_perk_rank(MetaProgress& meta, std::uint64_t perk, std::uint64_t completed_runs, std::uint64_t wins);

// The first leather piece (position 0 to 4) worn without being collected, if any.
std::optional<std::size_t> first_equipped_uncollected(const MetaProgress& meta);

// ---------------------------------------------------------------------------------------------
// The player's name.

// Characters a name holds at most.
inline constexpr std::size_t NAME_LIMIT = 24;
// Appends `text` (UTF-8) as typing does: control characters are skipped, and so is every
// character past the limit; whether the name changed. Text that is not valid UTF-8 is dropped whole.
bool append_to_name(std::string& name, std::string_view text);
// A name as typing would have let it in; a loaded name passes through it, so that a hand-edited
// file shows no line break or missing glyph.
std::string typed_form(std::string_view name);

}  // namespace meta_progress

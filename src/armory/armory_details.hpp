#pragma once
// Two side panels several pages share: the details of the selected entry (with the equip
// and look buttons of the forest pieces on the collection log), and the worn appearance:
// the five forest positions with what is worn there, then the permanent bonuses.

#include <string>
#include <vector>

#include "armory/armory_state.hpp"
#include "engine/commands.hpp"
#include "hud/hud.hpp"
#include "meta/profile.hpp"
#include "run/combat.hpp"

namespace armory_details {

inline constexpr std::array<std::string_view, 5> POSITION_NAMES{"Head", "Feet", "Legs", "Chest", "Main hand"};

// A details text cut at its blank lines; the first paragraph is the title.
std::vector<std::string> paragraphs(const std::string& text);

// The icon key the details card shows for an entry of a page.
std::string entry_icon(int page, std::uint64_t entry, const meta_progress::MetaProgress& meta);

// The Equip action on a forest position of the candidate profile: takes the worn class-gear
// piece off, or switches the leather piece. Returns whether the record changed. A class-gear
// position with nothing worn is left alone: there is no piece the player picked to put on.
bool equip_position(meta_progress::MetaProgress& candidate, std::size_t position);

void spawn_item_details(engine::Commands& commands, engine::Entity parent, const hud::IconCache& icons,
                        const armory::Armory& armory, const profile::Profile& profile, const combat::ForestData& forest,
                        bool between_runs);

engine::Entity spawn_worn_appearance(engine::Commands& commands, engine::Entity parent, const hud::IconCache& icons,
                                     const meta_progress::MetaProgress& meta, std::uint64_t selected, bool compact);

}  // namespace armory_details

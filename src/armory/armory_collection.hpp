#pragma once
// The forest leather set of a class without class gear: the collection log (what is found,
// worn and missing, and where the missing pieces drop) and the drop tables (each boss with
// the piece it drops). Both sit between the worn appearance and the details panel.

#include "armory/armory_state.hpp"
#include "engine/commands.hpp"
#include "hud/hud.hpp"
#include "meta/profile.hpp"
#include "run/combat.hpp"

namespace armory_collection {

inline constexpr std::array<std::string_view, 5> SLOT_LABELS{"HEAD", "FEET", "LEGS", "CHEST", "WEAPON"};

// "Worn", "Found" or "Missing".
std::string_view slot_state(const meta_progress::MetaProgress& meta, std::size_t slot);
std::size_t collected_count(const meta_progress::MetaProgress& meta);

void build_collection_log(engine::Commands& commands, engine::Entity body, const hud::IconCache& icons,
                          const armory::Armory& armory, const profile::Profile& profile,
                          const combat::ForestData& forest, bool between_runs);

void build_drop_tables(engine::Commands& commands, engine::Entity body, const hud::IconCache& icons,
                       const armory::Armory& armory, const profile::Profile& profile, const combat::ForestData& forest,
                       bool between_runs);

// Every texture key the collection looks up beside the class gear icons: the legacy pieces.
std::vector<std::string> looked_up_textures();

}  // namespace armory_collection

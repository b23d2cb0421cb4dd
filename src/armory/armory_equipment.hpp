#pragma once
// The equipment page of a class that wears class gear: its gear slots with the pieces
// collected in each, the pieces of the selected slot, and the selected piece's details with
// its bonuses, the equip and look buttons and the bosses that drop it.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "armory/armory_state.hpp"
#include "engine/commands.hpp"
#include "hud/hud.hpp"
#include "meta/meta_progress.hpp"
#include "run/combat.hpp"

namespace armory_equipment {

inline constexpr std::array<std::string_view, 10> GEAR_SLOT_NAMES{
    "Head", "Shoulders", "Chest", "Belt", "Legs", "Feet", "Wrists", "Hands", "Main Hand", "Off Hand"};

// Only the Treasure Hunter and the Redstone Engineer carry an off hand.
std::uint64_t slot_count(std::uint64_t class_id);

// The piece the details show: the chosen item when it is in the chosen slot, else the slot's
// first piece, else none.
const class_gear::Item* selected_item(const armory::Armory& armory, const meta_progress::MetaProgress& meta);

// "{boss}\n{chance}% base drop chance" for every forest drop of the item, in pool order.
std::vector<std::string> drop_lines(std::uint32_t item, const std::vector<combat::BossDefinition>& bosses);

void spawn_equipment_page(engine::Commands& commands, engine::Entity parent, const hud::IconCache& icons,
                          const armory::Armory& armory, const meta_progress::MetaProgress& meta,
                          const std::vector<combat::BossDefinition>& bosses, bool between_runs);

// Every texture key the equipment page looks up: each class gear piece's icon.
std::vector<std::string> looked_up_textures();

}  // namespace armory_equipment

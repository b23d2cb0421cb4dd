#pragma once
// The scripted interface scenarios of the forest test: a fixed script of steps, one per frame,
// that drives the HUD as a player would (cursor on a button's centre, a left click, keys), puts
// the run into chosen states, checks the interface and the run, captures the window and logs
// one pass line per scenario. The forest playtest waits until the script has ended.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/input/input.hpp"
#include "hud/hud.hpp"
#include "run/combat.hpp"
#include "run/progression.hpp"

namespace engine {
class App;
class World;
}  // namespace engine

namespace validation {

// The step on which the script hands the run over to the forest playtest.
inline constexpr std::uint32_t LAST_SCENARIO_STEP = 606;

// The HUD button a step clicks, if any.
std::optional<hud::Action> click_at(std::uint32_t step);
// Whether `key` is held down on `step` by the key driver.
bool key_down_at(engine::KeyCode key, std::uint32_t step);

// Makes the three level-up cards show exactly these upgrade indices, with `pending` choices.
// An index that no weapon slot upgrades becomes an offer marked as having no weapon slot.
void force_offers(combat::RunState& state, const std::array<std::uint64_t, 3>& indices, std::uint32_t pending);

// Which of the four first weapon slots' amulets a loot click may take.
using AmuletSlotMask = std::array<bool, 4>;
inline constexpr AmuletSlotMask ALL_AMULET_SLOTS = {true, true, true, true};

// Applies a loot offer to the run's jewelry and amulet record as a click on its card would:
// jewelry is equipped; an amulet of a slot the mask forbids is refused, any other becomes
// the run's amulet, or grows one tier when already held.
void apply_loot_offer(combat::RunState& state, const progression::LootOffer& offer, const AmuletSlotMask& allowed);

void run_ui_scenarios(engine::World& world);
void add_ui_scenarios(engine::App& app);

}  // namespace validation

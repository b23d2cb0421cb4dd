/*
 * Keeps the display names of the upgrades and finds a weapon's name from its slot number. Weapons
 * and other upgrades are mixed in one table ordered by upgrade index, so a slot number cannot
 * index it directly. weapon_name first turns the slot into an upgrade index through
 * WEAPON_UPGRADES and then reads the table.
 */
#include "catalogues/items/progression_upgrades.hpp"

namespace progression {

// The position is the key, so inserting or moving a name shifts later names onto other upgrades. A
// list that is too short still compiles and ends in empty names. Indices 3 and 70 (weapon slots 3
// and 55) share a name, so a name does not identify an upgrade.
const std::array<std::string_view, 135> UPGRADE_NAMES{
    "Sword Sweep", "Axe Whirl", "Mace Slam", "Diamond Finisher",
    "Sharpness", "Haste", "Protection", "Vitality",
    "Regeneration", "Bow", "Crossbow", "Trident",
    "Poison Flask", "Flint and Steel", "TNT", "Wind Charge",
    "Wolf Pack", "Sweeping Edge", "Piercing", "Looting",
    "Fortune", "Thorns", "Swift Sneak", "Mending",
    "Gold Cache", "Healing", "Chest Bargain", "Heavy Strike",
    "Ravager Horn", "Battle Horn", "Mending Strike", "Jagged Edge",
    "Shield Bash", "Berserker Rage", "Ghast Fireball", "Frost Shard",
    "Amethyst Volley", "Frost Nova", "Amethyst Nova", "Snowstorm",
    "Blaze Field", "Blaze Shot", "Frost Breath", "Blaze Wave",
    "Greater Fireball", "Ice Barrier", "Sheep Hex", "Glowstone Ground",
    "Glowstone Bolt", "Flying Anvil", "Prismarine Burst", "Beacon Pulse",
    "Orebreaker", "Anvil Strike", "Golden Apple", "Bedrock Guard",
    "Iron Ward", "Glowstone Aftershock", "Bow Shot", "Amethyst Arrow",
    "Crossbow Volley", "Poisoned Arrow", "Arrow Rain", "TNT Burst",
    "Slowing Arrow", "Spyglass Shot", "Campfire Field", "Powder Snow Field",
    "Spyglass Mark", "Iron Slash", "Diamond Finisher", "Twin Blades",
    "Jagged Cut", "Pommel Strike", "Shears Jab", "Ender Slash",
    "Sugar Rush", "Opportunist Strike", "Battle Focus", "Fortune Strike",
    "Glowstone Splash", "Wither Mixture", "Harming Flask", "Bottled Light",
    "Absorption Shell", "Regeneration Brew", "Blaze Mixture", "Dragon Breath",
    "Warding Fumes", "Wither Concentrate", "Brewing Sentry", "Copper Bolt",
    "Copper Discharge", "Piston Shock", "Redstone Igniter", "Powder Snow Charge",
    "Charged Coil", "Magma Dispenser", "Blaze Dispenser", "Ignition Pulse",
    "Beacon Mending", "Overload", "Wither Bolt", "Wither Spores",
    "Soulfire Brand", "Wither Curse", "Ghast Bombardment", "Netherflare",
    "Soul Coil", "Blaze Spark", "Soul Siphon", "Ghast Wail",
    "Soulfire Burst", "Bone Meal Bolt", "Glow Berry Brand", "Spore Burst",
    "Leaf Storm", "Bee Swarm", "Root Snare", "Fresh Harvest",
    "Golden Harvest", "Bramble Guard", "Polar Bear Swipe", "Cat Claw",
    "Spore Mark", "Spyglass Focus", "Raider Fury", "Iron Skin",
    "Sculk Veil", "Totem Resolve", "Golem Stomp", "Slime Escape",
    "Redstone Rush", "Bottled Radiance", "Amethyst Overdrive",
};

std::string_view weapon_name(std::uint64_t slot) {
    // Slot 4 gives index 9, "Bow", and slot 12 gives index 27, "Heavy Strike". A slot of 120 or
    // more throws std::out_of_range in the inner lookup; the outer one stays in range because the
    // highest mapped index is 134.
    return UPGRADE_NAMES.at(WEAPON_UPGRADES.at(slot));
}

}  // namespace progression

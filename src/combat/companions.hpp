#pragma once
// Companions: the pet table, the run's companions following the player and attacking, and the
// companion hit with the talent effects meant for companion hits.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <glm/vec3.hpp>

#include "catalogues/classes/class_progression.hpp"
#include "combat/class_combat.hpp"
#include "run/combat.hpp"
#include "support/catalogue.hpp"
#include "support/json_reader.hpp"

namespace companions {

struct PetRecord {
    std::string name;
    float raw_damage = 0.0f;
    float attack_interval = 0.0f;
    std::uint32_t projectile_spell = 0;
};

constexpr auto json_fields(support::json::As<PetRecord>) {
    using namespace support::json;
    return fields(required("name", &PetRecord::name), required("raw_damage", &PetRecord::raw_damage),
                  required("attack_interval", &PetRecord::attack_interval),
                  required("projectile_spell", &PetRecord::projectile_spell));
}

struct PetTable {
    std::map<std::string, PetRecord> companions;
};

constexpr auto json_fields(support::json::As<PetTable>) {
    using namespace support::json;
    return fields(required("companions", &PetTable::companions));
}

inline constexpr std::string_view STOP_NAME = "Original pet records";
using CompanionKind = std::uint64_t;
using Companion = combat::Companion;
// The companion ids by kind.
inline constexpr std::array<std::string_view, 7> KIND_IDS{"water_elemental", "wolf",   "raptor",     "imp",
                                                          "felguard",        "treant", "spirit_wolf"};

extern const support::Catalogue<std::map<std::string, PetRecord>> PETS;
std::map<std::string, PetRecord> parse_pets(std::string_view document);
// The pet record of a kind; a kind without a row stops the program.
const PetRecord& pet(CompanionKind kind);

std::optional<CompanionKind> companion_kind_index(const class_progression::TalentEffect& effect);
std::optional<std::string> pet_name_for_source(std::size_t source);
std::vector<CompanionKind> granted_companions(const combat::RunState& state);

void update_companions(combat::RunState& state, float dt, const combat::CombatConfig& config, glm::vec3 player,
                       const physics::BlockWorld& world);
void companion_hit(combat::RunState& state, CompanionKind kind, std::uint32_t target, float damage, float source_x,
                   float source_z, const combat::CombatConfig& config, const physics::BlockWorld& world);

}  // namespace companions

#pragma once
// Bosses and guardians: the boss table with each boss's abilities, the boss step that casts
// them (charges, bursts, wind-up impacts, reinforcements, enrage), and the read-only queries the
// presentation asks (telegraph markers, the bar label, the imminent ability).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "run/combat.hpp"
#include "support/catalogue.hpp"
#include "support/json_reader.hpp"

namespace bosses {

// One ability row of a boss or of the guardians.
struct Ability {
    std::uint8_t kind = 0;  // 0 wind-up cast, 2 call reinforcements, 3 area burst, 4 charge
    std::uint32_t spell = 0;
    std::uint32_t impact_spell = 0;
    std::uint64_t count = 0;
    float radius = 0.0f;  // yards
    float windup = 0.0f;
    float damage = 0.0f;
    float cooldown = 0.0f;
    std::string label;
};

constexpr auto json_fields(support::json::As<Ability>) {
    using namespace support::json;
    return fields(required("kind", &Ability::kind), required("spell", &Ability::spell),
                  required("impact_spell", &Ability::impact_spell), required("count", &Ability::count),
                  required("radius", &Ability::radius), required("windup", &Ability::windup),
                  required("damage", &Ability::damage), required("cooldown", &Ability::cooldown),
                  required("label", &Ability::label));
}

struct Profile {
    std::string reference;
    std::string name;
    std::vector<Ability> abilities;
};

constexpr auto json_fields(support::json::As<Profile>) {
    using namespace support::json;
    return fields(required("reference", &Profile::reference), required("name", &Profile::name),
                  required("abilities", &Profile::abilities));
}

struct Data {
    std::vector<Profile> bosses;
};

constexpr auto json_fields(support::json::As<Data>) {
    using namespace support::json;
    return fields(required("bosses", &Data::bosses));
}

inline constexpr std::string_view STOP_NAME = "Boss records";

// The field index (0 to 8, declared order) of an ability key, or none for a key to skip.
std::optional<std::size_t> match_ability_field(std::string_view key);

// Parses and checks a boss document; a broken one stops the program.
Data parse_boss_records(std::string_view document);
// The built-in boss table, built on first use.
const Data& boss_records();

// The abilities of a caster row: 0 to 4 a boss row, 5 and above the guardians.
std::span<const Ability> ability_rows(std::uint64_t caster_row);
// The caster row of an enemy (boss row, or 5 + guardian site), or none.
std::optional<std::uint64_t> caster_row(const combat::Enemy& enemy);

// The boss state of the run record.
using BossState = combat::BossState;
inline bool charging(const BossState& boss) { return boss.phase == 1; }

// The boss step of one enemy sub-step of length dt.
void update_bosses(combat::RunState& state, const combat::CombatConfig& config, glm::vec3 player,
                   const physics::BlockWorld& world, float dt);

// --- presentation queries --------------------------------------------------------------------

struct TelegraphMarker {
    std::uint32_t owner = 0;
    std::uint8_t kind = 0;  // 4 to 9
    std::uint32_t point = 0;
    glm::vec3 position{0.0f};
    float size = 0.0f;
    std::uint8_t tint = 0;
};

struct Imminent {
    std::size_t ability = 0;
    double seconds = 0.0;
};

std::vector<TelegraphMarker> telegraph_markers(const combat::RunState& state);
std::string bar_label(const combat::RunState& state, std::uint32_t enemy);
std::optional<Imminent> imminent_ability(const BossState& boss, std::uint64_t caster_row);

}  // namespace bosses

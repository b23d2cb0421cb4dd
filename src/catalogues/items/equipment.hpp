#pragma once
// Jewelry and the run's equipment record: the 22 jewelry rows, the 19 stat kinds they share
// with the amulets, and what a run holds (jewelry pieces, revives, the amulet) with the rules
// for taking a pick, summing the stats and the stat texts of cards and tooltips.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogues/items/amulets.hpp"
#include "support/catalogue.hpp"
#include "support/json_reader.hpp"

namespace equipment {

// An index into every 19-entry stat array of the run.
using StatKind = std::uint64_t;
inline constexpr std::size_t STAT_KINDS = 19;
using Stats = std::array<float, STAT_KINDS>;

enum StatKinds : StatKind {
    DAMAGE = 0,
    HASTE = 1,
    MAX_HEALTH = 2,
    CRITICAL_CHANCE = 3,
    CRITICAL_DAMAGE = 4,
    PROTECTION = 5,
    HEALTH_PER_SECOND = 6,
    AREA_RADIUS = 7,
    ECHO_CHANCE = 8,
    MOVEMENT_SPEED = 9,
    PICKUP_RANGE = 10,
    EXPERIENCE = 11,
    GOLD = 12,
    LUCK = 13,
    HEALTH_PER_KILL = 14,
    REVIVES = 15,
    BUFF_STRENGTH = 16,
    LIFE_STEAL = 17,
    DOT_SPEED = 18,
};

// Jewelry slots.
inline constexpr std::uint64_t RING = 0;
inline constexpr std::uint64_t TRINKET = 1;

struct Jewelry {
    std::string id;
    std::string name;
    std::string icon;
    float base = 0.0f;  // value of one pick in the unit of its stat kind
    StatKind kind = 0;
    std::uint64_t slot = 0;  // 0 ring, 1 trinket
};

constexpr auto json_fields(support::json::As<Jewelry>) {
    using namespace support::json;
    return fields(required("id", &Jewelry::id), required("name", &Jewelry::name), required("icon", &Jewelry::icon),
                  required("base", &Jewelry::base), required("kind", &Jewelry::kind), required("slot", &Jewelry::slot));
}

inline constexpr std::size_t JEWELRY_ROWS = 22;

extern const support::Catalogue<std::vector<Jewelry>> JEWELRY;

// Parses and checks a jewelry document (the catalogue uses the embedded one).
std::vector<Jewelry> build(std::string_view document);

// The run's state of one jewelry row.
struct Piece {
    float value = 0.0f;        // accumulated stat value
    std::uint32_t picks = 0;   // owned when above 0
    std::uint64_t rarity = 0;  // highest rarity taken
    friend bool operator==(const Piece&, const Piece&) = default;
};

// The run's jewelry and amulet record (inside the progression record).
struct Equipment {
    std::array<Piece, JEWELRY_ROWS> items{};
    std::uint32_t revives = 0;
    std::optional<amulets::Owned> amulet;
    float xp_fraction = 0.0f;
    float gold_fraction = 0.0f;
    friend bool operator==(const Equipment&, const Equipment&) = default;
};

// The JSON forms of the run summary: "items" (22 pieces of "value", "picks", "rarity"),
// "revives", "amulet" (null when none is held), "xp_fraction" and "gold_fraction".
constexpr auto json_fields(support::json::As<Piece>) {
    using namespace support::json;
    return fields(required("value", &Piece::value), required("picks", &Piece::picks),
                  required("rarity", &Piece::rarity));
}
constexpr auto json_fields(support::json::As<Equipment>) {
    using namespace support::json;
    return fields(required("items", &Equipment::items), required("revives", &Equipment::revives),
                  optional("amulet", &Equipment::amulet), required("xp_fraction", &Equipment::xp_fraction),
                  required("gold_fraction", &Equipment::gold_fraction));
}

inline constexpr std::uint32_t MAX_REVIVES = 2;

// The names of the rarities, 0 to 4.
std::string_view rarity_name(std::uint64_t rarity);
// The label a jewelry stat text shows for a kind ("Protection", "Revives", ...).
std::string_view stat_label(StatKind kind);

bool can_equip(const Equipment& equipment, std::uint64_t row);
float roll_value(const Equipment& equipment, std::uint64_t row, std::uint64_t rarity);
bool equip(Equipment& equipment, std::uint64_t row, std::uint64_t rarity);
Stats stat_totals(const Equipment& equipment);
std::uint64_t count_in_slot(const Equipment& equipment, std::uint64_t slot);
std::string stat_text(StatKind kind, float before, float after, std::uint32_t revives);
std::string piece_text(const Equipment& equipment, std::uint64_t row);

}  // namespace equipment

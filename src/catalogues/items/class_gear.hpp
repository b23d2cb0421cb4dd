#pragma once
// Class gear: the permanent pieces bosses drop for the classes, their drop pools, the
// profile's collection of them and the bonus record the equipped pieces give a run.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/catalogue.hpp"
#include "support/json_reader.hpp"

namespace class_gear {

struct Stat {
    std::uint64_t kind = 0;  // 0 to 12, an entry of GearBonuses
    float value = 0.0f;
};

struct Item {
    std::uint32_t id = 0;
    std::uint64_t class_id = 0;  // 1 to 9
    std::uint64_t slot = 0;      // 0 to 9
    std::uint64_t tier = 0;      // 0 leather, 1 chainmail, 2 iron, 3 diamond, 4 netherite, 5 enchanted diamond
    std::string name;
    std::string icon;
    std::vector<Stat> stats;
};

struct Drop {
    std::uint32_t id = 0;
    float chance = 0.0f;
};

struct Pool {
    std::uint64_t class_id = 0;
    std::uint64_t zone = 0;  // 0 to 11
    std::uint64_t boss = 0;  // 0 to 4
    std::vector<Drop> items;
};

constexpr auto json_fields(support::json::As<Stat>) {
    using namespace support::json;
    return fields(required("kind", &Stat::kind), required("value", &Stat::value));
}
constexpr auto json_fields(support::json::As<Item>) {
    using namespace support::json;
    return fields(required("id", &Item::id), required("class_id", &Item::class_id), required("slot", &Item::slot),
                  required("tier", &Item::tier), required("name", &Item::name), required("icon", &Item::icon),
                  required("stats", &Item::stats));
}
constexpr auto json_fields(support::json::As<Drop>) {
    using namespace support::json;
    return fields(required("id", &Drop::id), required("chance", &Drop::chance));
}
constexpr auto json_fields(support::json::As<Pool>) {
    using namespace support::json;
    return fields(required("class_id", &Pool::class_id), required("zone", &Pool::zone), required("boss", &Pool::boss),
                  required("items", &Pool::items));
}

inline constexpr std::size_t ITEM_COUNT = 498;
inline constexpr std::size_t POOL_COUNT = 540;

extern const support::Catalogue<std::vector<Item>> ITEMS;
extern const support::Catalogue<std::vector<Pool>> POOLS;

// Parse and check the documents (the catalogues use the embedded ones). The pool check
// looks items up in `items`.
std::vector<Item> build_items(std::string_view document);
std::vector<Pool> build_pools(std::string_view document, const std::vector<Item>& items);

// The first item with the id, or nullptr.
const Item* item(std::uint32_t id);
// The drops of the pool of a class, zone and boss; empty when no pool matches.
std::vector<Drop> pool(std::uint64_t class_id, std::uint64_t zone, std::uint64_t boss);
// The items of `ids` in order that exist and belong to the class.
std::vector<const Item*> items_of_class(const std::vector<std::uint32_t>& ids, std::uint64_t class_id);

// The bonus record a class's equipped gear gives a run.
struct GearBonuses {
    std::uint64_t targets = 0;       // kind 11
    float damage = 0.0f;             // kind 0
    float ability_speed = 0.0f;      // kind 1
    float critical_chance = 0.0f;    // kind 3
    float critical_damage = 0.0f;    // kind 4
    float damage_reduction = 0.0f;   // kind 6
    float health_per_second = 0.0f;  // kind 7
    float area = 0.0f;               // kind 10
    float echo_chance = 0.0f;        // kind 12
    float movement_speed = 0.0f;     // kind 5
    float gold = 0.0f;               // kind 9
    float max_health = 0.0f;         // kind 2
    float pickup_range = 1.0f;       // kind 8, a multiplier: 1 + the sum
    friend bool operator==(const GearBonuses&, const GearBonuses&) = default;
};

// The profile's class-gear record.
struct Collection {
    std::vector<std::uint32_t> owned;
    std::vector<std::uint32_t> equipped;
    std::vector<std::uint64_t> active_classes;
    std::vector<std::string> receipts;
    bool legacy_imported = false;
    std::vector<std::array<std::uint64_t, 2>> hidden_slots;  // (class, slot)

    // Puts an owned piece on, or takes it off when worn; false when not a catalogue piece or not owned.
    bool equip(std::uint32_t id);
    // Whether the record is consistent.
    bool valid() const;
    friend bool operator==(const Collection&, const Collection&) = default;
};

constexpr auto json_fields(support::json::As<Collection>) {
    using namespace support::json;
    return fields(defaulted("owned", &Collection::owned), defaulted("equipped", &Collection::equipped),
                  defaulted("active_classes", &Collection::active_classes),
                  defaulted("receipts", &Collection::receipts),
                  defaulted("legacy_imported", &Collection::legacy_imported),
                  defaulted("hidden_slots", &Collection::hidden_slots));
}

GearBonuses equipped_bonuses(const Collection& collection, std::uint64_t class_id);

// Appends one display line per stat, in order.
void stat_lines(const std::vector<Stat>& stats, std::vector<std::string>& lines);

}  // namespace class_gear

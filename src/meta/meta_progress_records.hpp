#pragma once
// The meta progress records and their file form, which the profile, the run's end, the HUD and
// the armory read; the talent, perk and reward rules are meta_progress.hpp's.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogues/classes/class_progression.hpp"
#include "catalogues/items/class_gear.hpp"
#include "run/run_rules.hpp"
#include "support/json_reader.hpp"

// A parked class build is read and written with its five keys, all required.
namespace class_progression {
constexpr auto json_fields(support::json::As<ClassBuild>) {
    using namespace support::json;
    return fields(required("talents", &ClassBuild::talents), required("starter", &ClassBuild::starter),
                  required("collected", &ClassBuild::collected), required("equipped", &ClassBuild::equipped),
                  required("visible", &ClassBuild::visible))
        .also_as_array("ClassBuild");
}
}  // namespace class_progression

namespace meta_progress {

// The talent experience one run pays: earned by play, earned by harder options, and their sum.
struct TalentReward {
    std::uint32_t base = 0;
    std::uint32_t options_bonus = 0;
    std::uint32_t total = 0;  // base + options_bonus, saturating
    bool operator==(const TalentReward&) const = default;
};

constexpr auto json_fields(support::json::As<TalentReward>) {
    using namespace support::json;
    return fields(required("base", &TalentReward::base), required("options_bonus", &TalentReward::options_bonus),
                  required("total", &TalentReward::total))
        .also_as_array("TalentReward");
}

// ---------------------------------------------------------------------------------------------
// The meta record.

inline constexpr std::size_t TALENT_NODES = 42;
inline constexpr std::size_t SKIN_BYTES = 64 * 64 * 4;
inline constexpr std::size_t STAT_KINDS = 19;

// An imported player skin: 64 x 64 RGBA pixels and the arm width.
struct CustomSkin {
    std::vector<std::uint8_t> rgba;
    bool slim = false;
    bool operator==(const CustomSkin&) const = default;
};

constexpr auto json_fields(support::json::As<CustomSkin>) {
    using namespace support::json;
    return fields(required("rgba", &CustomSkin::rgba), required("slim", &CustomSkin::slim)).also_as_array("CustomSkin");
}

// The profile's class-gear collection. It is the catalogue's record; only its file form is
// wider here, since a stored collection may also be written as an array of its values.
struct StoredCollection : class_gear::Collection {
    StoredCollection() = default;
    StoredCollection(const class_gear::Collection& collection) : class_gear::Collection(collection) {}
    StoredCollection& operator=(const class_gear::Collection& collection) {
        class_gear::Collection::operator=(collection);
        return *this;
    }
    bool operator==(const StoredCollection&) const = default;
};

namespace detail {
template <class M>
constexpr M StoredCollection::* stored(M class_gear::Collection::* member) {
    return member;
}
}  // namespace detail

// Every missing key reads as empty or false.
constexpr auto json_fields(support::json::As<StoredCollection>) {
    using namespace support::json;
    using C = class_gear::Collection;
    return fields(defaulted("owned", detail::stored(&C::owned)), defaulted("equipped", detail::stored(&C::equipped)),
                  defaulted("active_classes", detail::stored(&C::active_classes)),
                  defaulted("receipts", detail::stored(&C::receipts)),
                  defaulted("legacy_imported", detail::stored(&C::legacy_imported)),
                  defaulted("hidden_slots", detail::stored(&C::hidden_slots)))
        .also_as_array("Collection");
}

using TalentSpec = std::optional<std::vector<std::uint8_t>>;
using Bonuses = std::array<float, STAT_KINDS>;

// Everything of the profile but the run counters. A default-built record is the default meta record.
// "Brannock", "Tesmer", "Class skin", "Custom skin"; other values read as the class skin.
inline std::string_view skin_label(std::uint64_t skin) {
    switch (skin) {
        case 0: return "Brannock";
        case 1: return "Tesmer";
        case 3: return "Custom skin";
        default: return "Class skin";
    }
}

// The player's name until one is typed, and again when the typed one is cleared.
inline constexpr std::string_view DEFAULT_NAME = "Brannock";

struct MetaProgress {
    std::uint8_t class_schema = 1;
    StoredCollection class_gear;
    std::vector<std::optional<class_progression::ClassBuild>> class_builds =
        std::vector<std::optional<class_progression::ClassBuild>>(10);
    std::vector<std::array<TalentSpec, 3>> talent_specs = std::vector<std::array<TalentSpec, 3>>(10);
    std::vector<std::uint64_t> active_specs = std::vector<std::uint64_t>(10, 0);
    std::string name = std::string(DEFAULT_NAME);
    std::uint64_t skin = 2;  // 0 and 1 the default skins, 2 the class skin, 3 the imported one
    std::optional<CustomSkin> custom_skin;
    std::uint64_t starter = 0;
    std::uint64_t archetype = 1;
    std::vector<std::uint8_t> talents = std::vector<std::uint8_t>(TALENT_NODES, 0);
    std::array<bool, 5> collected{};
    std::array<bool, 5> equipped{};
    std::array<bool, 5> visible{true, true, true, true, true};
    std::vector<std::string> seen;
    std::array<bool, 6> achievements{};
    std::array<std::uint8_t, 2> perks{};
    std::uint64_t total_kills = 0;
    std::uint64_t total_chests = 0;
    std::uint64_t bosses = 0;
    std::uint32_t best_seconds = 0;
    std::vector<std::string> boss_receipts;
    std::vector<std::string> run_receipts;

    // Learns (or refunds) one rank of a node; false, with nothing changed, when that is not allowed.
    bool change_talent(std::uint64_t node, bool learn, std::uint64_t talent_xp);
    // Whether the record may be loaded or saved with this talent experience.
    bool valid(std::uint64_t talent_xp) const;
    // The permanent stat bonuses a run starts with, by stat kind.
    Bonuses bonuses() const;
    // Records a codex key as discovered; false when it already was.
    bool mark_seen(const std::string& key);

    bool operator==(const MetaProgress&) const = default;
};

// A missing meta key takes the default record's value, except `class_schema`, which reads as 0
// so that a record of the older layout is recognised and converted.
constexpr auto json_fields(support::json::As<MetaProgress>) {
    using namespace support::json;
    using M = MetaProgress;
    return fields(defaulted("class_schema", &M::class_schema, std::uint8_t{0}), defaulted("class_gear", &M::class_gear),
                  defaulted("class_builds", &M::class_builds), defaulted("talent_specs", &M::talent_specs),
                  defaulted("active_specs", &M::active_specs), defaulted("name", &M::name), defaulted("skin", &M::skin),
                  optional("custom_skin", &M::custom_skin), defaulted("starter", &M::starter),
                  defaulted("archetype", &M::archetype), defaulted("talents", &M::talents),
                  defaulted("collected", &M::collected), defaulted("equipped", &M::equipped),
                  defaulted("visible", &M::visible), defaulted("seen", &M::seen),
                  defaulted("achievements", &M::achievements), defaulted("perks", &M::perks),
                  defaulted("total_kills", &M::total_kills), defaulted("total_chests", &M::total_chests),
                  defaulted("bosses", &M::bosses), defaulted("best_seconds", &M::best_seconds),
                  defaulted("boss_receipts", &M::boss_receipts), defaulted("run_receipts", &M::run_receipts))
        .also_as_array("MetaProgress");
}

}  // namespace meta_progress

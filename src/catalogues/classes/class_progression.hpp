#pragma once
// The nine class talent trees and everything the game asks of them: tree queries, the
// compilation of a build's learned ranks into a run, talent texts and icons, class builds
// and class switching, and the active class's gear queries.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogues/classes/class_registry.hpp"
#include "support/catalogue.hpp"
#include "support/json_reader.hpp"

namespace class_progression {

using class_registry::ClassId;

// Which hits, casts or kills an effect reacts to (judged by arsenal::matches_filter).
struct SpellFilter {
    std::uint8_t kind = 0;  // 0 all, 1-2 listed slots, 3 school, 4 weapon kind, 5 none, 6 companions
    std::uint8_t qualifier = 0;
    std::vector<std::uint64_t> slots;
};

constexpr auto json_fields(support::json::As<SpellFilter>) {
    using namespace support::json;
    return fields(required("kind", &SpellFilter::kind), required("qualifier", &SpellFilter::qualifier),
                  required("slots", &SpellFilter::slots));
}

inline constexpr std::size_t PARAM_WORDS = 16;

// What one learned rank of a talent grants.
struct Effect {
    std::uint32_t code = 0;  // effect code 0 to 31
    float value = 0.0f;      // figure per rank
    std::uint64_t stat = 0;      // code 30: talent stat index
    std::uint64_t modifier = 0;  // code 31: ability figure
    std::int32_t school = -1;    // code 31: required school, -1 any
    std::vector<std::uint64_t> slots;
    std::vector<std::uint32_t> params;  // sixteen raw words (floats as bit patterns)
    std::optional<SpellFilter> filter;
    std::optional<std::uint64_t> proc_slot;
    bool same_spell = false;
    std::optional<std::string> companion;
};

constexpr auto json_fields(support::json::As<Effect>) {
    using namespace support::json;
    return fields(required("code", &Effect::code), required("value", &Effect::value),
                  defaulted("stat", &Effect::stat, std::uint64_t{0}),
                  defaulted("modifier", &Effect::modifier, std::uint64_t{0}),
                  defaulted("school", &Effect::school, std::int32_t{-1}),
                  defaulted("slots", &Effect::slots, std::vector<std::uint64_t>{}),
                  required("params", &Effect::params), optional("filter", &Effect::filter),
                  optional("proc_slot", &Effect::proc_slot),
                  defaulted("same_spell", &Effect::same_spell, false),
                  optional("companion", &Effect::companion));
}

struct Talent {
    std::string id;
    std::string name;
    std::string description;  // "{v}" marks the figure of the current rank
    std::uint64_t branch = 0;
    std::uint64_t row = 0;
    std::uint64_t column = 0;
    std::uint8_t max_rank = 1;
    std::vector<Effect> effects;
};

constexpr auto json_fields(support::json::As<Talent>) {
    using namespace support::json;
    return fields(required("id", &Talent::id), required("name", &Talent::name),
                  required("description", &Talent::description), required("branch", &Talent::branch),
                  required("row", &Talent::row), required("column", &Talent::column),
                  required("max_rank", &Talent::max_rank), required("effects", &Talent::effects));
}

struct Tree {
    ClassId archetype = 0;
    std::vector<Talent> nodes;  // a node's position is its index in saved builds
};

constexpr auto json_fields(support::json::As<Tree>) {
    using namespace support::json;
    return fields(required("archetype", &Tree::archetype), required("nodes", &Tree::nodes));
}

struct Data {
    std::vector<Tree> trees;
};

constexpr auto json_fields(support::json::As<Data>) {
    using namespace support::json;
    return fields(required("trees", &Data::trees));
}

// The nine trees in document order. The first read builds and checks them.
extern const support::Catalogue<std::vector<Tree>> TREES;

// Parses and checks a talent document; stops with "Class talents: ..." or the failed check.
std::vector<Tree> build(std::string_view document);

// The first tree whose archetype is the class, or nullptr (class 0 has none).
const Tree* tree_of(ClassId class_id);

// ---------------------------------------------------------------------------------------------
// Tree queries. Class 0 describes the fixed 42-node legacy tree.

inline constexpr std::size_t LEGACY_NODES = 42;

std::uint64_t node_count(ClassId class_id);
std::array<std::string, 3> branches(ClassId class_id);
std::uint8_t max_rank(ClassId class_id, std::uint64_t node);
std::optional<std::uint64_t> node(ClassId class_id, std::string_view id);
bool starter_allowed(ClassId class_id, std::uint64_t upgrade);

// ---------------------------------------------------------------------------------------------
// Compilation into a run.

// One compiled effect of a learned talent, as the run's talent rules read it.
struct TalentEffect {
    std::uint32_t code = 0;
    float value = 0.0f;  // per rank; the rules scale it by `rank`
    std::vector<std::uint64_t> slots;
    std::uint64_t stat = 0;
    std::uint64_t modifier = 0;
    std::int32_t school = -1;
    std::vector<std::uint32_t> params;
    std::optional<SpellFilter> filter;
    std::optional<std::uint64_t> proc_slot;
    bool same_spell = false;
    std::optional<std::string> companion;
    std::string key;  // "<talent id>:<effect position>", the effect id of the trigger rules
    std::uint8_t rank = 0;
};

inline constexpr std::size_t TALENT_STATS = 32;
inline constexpr std::size_t SLOT_FIGURES = 7;
inline constexpr std::size_t WEAPON_SLOTS = 120;

using EffectList = std::shared_ptr<const std::vector<TalentEffect>>;

// The process-wide empty effect list that a record without entries shares.
const EffectList& empty_effects();

// The compiled talents of one run; immutable once built.
struct CompiledTalents {
    std::vector<std::uint8_t> talent_ranks;
    EffectList effects = empty_effects();
    std::array<float, TALENT_STATS> stat_talents{};
    std::array<std::array<float, SLOT_FIGURES>, WEAPON_SLOTS> slot_talents{};
};

CompiledTalents compile_talents(ClassId class_id, const std::vector<std::uint8_t>& ranks);
// The same compilation over a given tree (compile_talents passes the class's own tree).
CompiledTalents compile_tree(const Tree& tree, ClassId class_id, const std::vector<std::uint8_t>& ranks);

// The rank of the first node with the id in the class's tree; 0 when absent.
std::uint8_t talent_rank(const std::vector<std::uint8_t>& ranks, ClassId class_id, std::string_view id);

// The name of the learned talent that excludes this node (class 9's two forms), or none.
std::optional<std::string> exclusive_partner(ClassId class_id, std::uint64_t node,
                                             const std::vector<std::uint8_t>& ranks);

// Capstones that grant a fixed weapon slot as a starting ability.
struct Capstone {
    std::string_view id;
    std::uint64_t slot;
    std::uint64_t upgrade;
};
inline constexpr std::array<Capstone, 4> CAPSTONES{{
    {"mortal_wounds", 12, 27}, {"bladestorm", 1, 1}, {"titan", 17, 32}, {"pyroclasm", 29, 44}}};

// Legacy milestone nodes whose flags a class 0 run carries.
inline constexpr std::array<std::uint64_t, 9> MILESTONE_NODES{4, 8, 12, 18, 22, 26, 32, 36, 40};

// Starting upgrade and starting abilities from a class, its ranks and its saved starter.
std::uint64_t starting_upgrade_of(ClassId class_id, const std::vector<std::uint8_t>& ranks,
                                  std::uint64_t saved_starter);
std::vector<std::uint64_t> starting_abilities_of(ClassId class_id, const std::vector<std::uint8_t>& ranks,
                                                 std::uint64_t saved_starter);
// Ranks spent in a branch by a class.
std::uint32_t branch_points_of(ClassId class_id, const std::vector<std::uint8_t>& ranks, std::uint64_t branch);
// Milestone flags of a run of the class (only class 0 carries any).
std::array<bool, 9> milestone_flags_of(ClassId class_id, const std::vector<std::uint8_t>& ranks);

// ---------------------------------------------------------------------------------------------
// Texts and icons.

struct LegacyTalent {
    std::string_view name;
    std::string_view icon;
    std::uint64_t stat_kind;  // equipment::StatKind
    float per_rank;
};
extern const std::array<LegacyTalent, LEGACY_NODES> LEGACY_TALENTS;

// Icon key of each upgrade index.
extern const std::array<std::string_view, 135> UPGRADE_ICONS;

std::string format_number(float x);
std::string base_description(ClassId class_id, std::uint64_t node);
std::string rank_description(ClassId class_id, std::uint64_t node, std::uint64_t rank);
std::string talent_icon(ClassId class_id, std::uint64_t node);
// Nodes of a class's tree in one branch and row, ascending.
std::vector<std::uint64_t> row_nodes_of(ClassId class_id, std::uint64_t branch, std::uint64_t row);

// ---------------------------------------------------------------------------------------------
// Class builds.

// The parked build of a class that is not active.
struct ClassBuild {
    std::vector<std::uint8_t> talents;
    std::uint64_t starter = 0;
    std::array<bool, 5> collected{};
    std::array<bool, 5> equipped{};
    std::array<bool, 5> visible{};
    bool operator==(const ClassBuild&) const = default;
};

// The gear slot shown in each of the five display positions (cap, boots, pants, tunic, weapon).
inline constexpr std::array<std::uint64_t, 5> DISPLAY_SLOTS{0, 5, 4, 2, 8};

// Talent points that a talent experience total buys (at most 51).
std::uint32_t talent_points(std::uint64_t experience);

}  // namespace class_progression

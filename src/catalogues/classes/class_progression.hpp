#pragma once
// The nine class talent trees and everything the game asks of them: tree queries, the
// compilation of a build's learned ranks into a run, talent texts and icons, class builds
// and class switching, and the active class's gear queries.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogues/classes/class_registry.hpp"
#include "catalogues/items/class_gear.hpp"
#include "catalogues/items/progression_upgrades.hpp"
#include "support/catalogue.hpp"
#include "support/json_reader.hpp"
#include "support/stop.hpp"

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
    std::uint32_t code = 0;      // effect code 0 to 31
    float value = 0.0f;          // figure per rank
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
                  defaulted("slots", &Effect::slots, std::vector<std::uint64_t>{}), required("params", &Effect::params),
                  optional("filter", &Effect::filter), optional("proc_slot", &Effect::proc_slot),
                  defaulted("same_spell", &Effect::same_spell, false), optional("companion", &Effect::companion));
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

// A word of an effect's parameters, as it stands and read as a float; a word past them stops.
std::uint32_t word(const TalentEffect& effect, std::size_t index);
float word_float(const TalentEffect& effect, std::size_t index);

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
inline constexpr std::array<Capstone, 4> CAPSTONES{
    {{"mortal_wounds", 12, 27}, {"bladestorm", 1, 1}, {"titan", 17, 32}, {"pyroclasm", 29, 44}}};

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

// =============================================================================================
// Operations on the profile's meta record. They are templates over the record so that any
// record with the meta fields (archetype, talents, starter, collected, equipped, visible,
// class_builds, talent_specs, active_specs, class_schema, class_gear, custom_skin, skin) can
// be switched, checked and repaired here.

namespace detail {

inline std::uint8_t rank_or_zero(const std::vector<std::uint8_t>& ranks, std::size_t index) {
    return index < ranks.size() ? ranks[index] : 0;
}

inline std::uint64_t registry_starter(ClassId class_id) {
    const class_registry::Class* row = class_registry::class_of(class_id);
    return row ? row->starter_upgrade : 0;
}

template <class List, class Value>
bool contains(const List& list, const Value& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

inline std::uint32_t rank_sum(const std::vector<std::uint8_t>& ranks) {
    std::uint32_t sum = 0;
    for (std::uint8_t r : ranks) sum += r;
    return sum;
}

// Whether a node's requirements are met in the class's tree for these ranks: enough points in
// the lower rows of its branch (5 per row), and for the legacy tree a rank in the node two
// below; class 9's two forms exclude each other.
inline bool requirements_met(ClassId class_id, const std::vector<std::uint8_t>& ranks, std::uint64_t index) {
    if (index >= LEGACY_NODES || ranks.size() != LEGACY_NODES) return false;
    if (class_id == 0) {
        const std::uint64_t branch = index / 14, row = (index % 14) / 2;
        std::uint32_t below = 0;
        for (std::uint64_t n = branch * 14; n < branch * 14 + 14; ++n)
            if ((n % 14) / 2 < row) below += ranks[n];
        if (below < 5 * row) return false;
        return row == 0 || ranks[index - 2] > 0;
    }
    const Tree* tree = tree_of(class_id);
    if (!tree || index >= tree->nodes.size()) return false;
    if (exclusive_partner(class_id, index, ranks)) return false;
    const Talent& talent = tree->nodes[index];
    std::uint32_t below = 0;
    for (std::size_t n = 0; n < std::min<std::size_t>(tree->nodes.size(), LEGACY_NODES); ++n)
        if (tree->nodes[n].branch == talent.branch && tree->nodes[n].row < talent.row) below += ranks[n];
    return below >= 5 * talent.row;
}

// The checks a saved set of ranks of a class must pass.
inline bool ranks_valid(ClassId class_id, const std::vector<std::uint8_t>& ranks, std::uint64_t experience) {
    if (ranks.size() != LEGACY_NODES) return false;
    if (rank_sum(ranks) > talent_points(experience)) return false;
    for (std::uint64_t n = 0; n < LEGACY_NODES; ++n) {
        if (ranks[n] > max_rank(class_id, n)) return false;
        if (ranks[n] > 0 && !requirements_met(class_id, ranks, n)) return false;
    }
    return true;
}

// The first tier-0 piece of a class in a gear slot.
inline const class_gear::Item* leather_piece(ClassId class_id, std::uint64_t gear_slot) {
    for (const class_gear::Item& item : *class_gear::ITEMS)
        if (item.class_id == class_id && item.slot == gear_slot && item.tier == 0) return &item;
    return nullptr;
}

inline bool wears_class_slot(const class_gear::Collection& gear, ClassId class_id, std::uint64_t gear_slot) {
    for (std::uint32_t id : gear.equipped) {
        const class_gear::Item* item = class_gear::item(id);
        if (item && item->class_id == class_id && item->slot == gear_slot) return true;
    }
    return false;
}

inline ClassBuild fresh_build(ClassId class_id) {
    ClassBuild build;
    build.talents.assign(LEGACY_NODES, 0);
    build.visible = {true, true, true, true, true};
    build.starter = registry_starter(class_id);
    return build;
}

template <class Meta>
ClassBuild live_build(const Meta& meta) {
    return ClassBuild{meta.talents, meta.starter, meta.collected, meta.equipped, meta.visible};
}

template <class Meta>
void import_legacy_gear(Meta& meta) {
    struct Source {
        ClassId class_id;
        ClassBuild flags;
        bool authoritative;
    };
    std::vector<Source> sources;
    for (ClassId c = 0; c < meta.class_builds.size(); ++c)
        if (meta.class_builds[c]) sources.push_back({c, *meta.class_builds[c], c != meta.archetype});
    sources.push_back({meta.archetype, live_build(meta), true});

    class_gear::Collection& gear = meta.class_gear;
    const std::vector<std::uint64_t> active_before = gear.active_classes;
    for (const Source& source : sources) {
        for (std::size_t p = 0; p < DISPLAY_SLOTS.size(); ++p) {
            const std::uint64_t gear_slot = DISPLAY_SLOTS[p];
            const class_gear::Item* piece = leather_piece(source.class_id, gear_slot);
            if (!piece) continue;
            if (source.flags.collected[p] && !contains(gear.owned, piece->id)) gear.owned.push_back(piece->id);
            if (contains(active_before, source.class_id) || !source.authoritative) continue;
            if (source.flags.collected[p] && source.flags.equipped[p] &&
                !wears_class_slot(gear, source.class_id, gear_slot))
                gear.equip(piece->id);
            const std::array<std::uint64_t, 2> hidden{source.class_id, gear_slot};
            if (p != 4 && !source.flags.visible[p] && !contains(gear.hidden_slots, hidden))
                gear.hidden_slots.push_back(hidden);
        }
    }
    for (ClassId c = 1; c <= 9; ++c)
        if (!contains(gear.active_classes, c)) gear.active_classes.push_back(c);
    gear.legacy_imported = true;
}

}  // namespace detail

template <class Meta>
void select_class(Meta& meta, ClassId class_id) {
    if (class_id > 9 || class_id == meta.archetype) return;
    meta.class_builds.at(meta.archetype) = detail::live_build(meta);
    std::optional<ClassBuild> parked = std::move(meta.class_builds.at(class_id));
    meta.class_builds.at(class_id).reset();
    const ClassBuild build = parked ? std::move(*parked) : detail::fresh_build(class_id);
    meta.archetype = class_id;
    meta.talents = build.talents;
    meta.collected = build.collected;
    meta.equipped = build.equipped;
    meta.visible = build.visible;
    meta.starter = class_id >= 1 ? detail::registry_starter(class_id) : build.starter;
}

template <class Meta>
bool select_spec(Meta& meta, std::uint64_t spec, std::uint64_t experience) {
    std::uint64_t& active = meta.active_specs.at(meta.archetype);
    if (spec > 2 || spec == active) return false;
    auto& specs = meta.talent_specs.at(meta.archetype);
    const std::vector<std::uint8_t> candidate = specs[spec] ? *specs[spec] : std::vector<std::uint8_t>(LEGACY_NODES, 0);
    if (!detail::ranks_valid(meta.archetype, candidate, experience)) return false;
    specs[active] = meta.talents;
    active = spec;
    meta.talents = candidate;
    return true;
}

template <class Meta>
bool builds_valid(const Meta& meta, std::uint64_t experience) {
    if (meta.class_schema != 1 || meta.class_builds.size() != class_registry::STORAGE_CLASSES) return false;
    for (ClassId c = 0; c < class_registry::STORAGE_CLASSES; ++c) {
        const std::optional<ClassBuild>& build = meta.class_builds[c];
        if (!build) continue;
        if (build->talents.size() != LEGACY_NODES || !starter_allowed(c, build->starter)) return false;
        if (!detail::ranks_valid(c, build->talents, experience)) return false;
        for (std::size_t p = 0; p < 5; ++p)
            if (build->equipped[p] && !build->collected[p]) return false;
    }
    return true;
}

template <class Meta>
bool specs_valid(const Meta& meta, std::uint64_t experience) {
    if (meta.active_specs.size() != class_registry::STORAGE_CLASSES ||
        meta.talent_specs.size() != class_registry::STORAGE_CLASSES)
        return false;
    for (std::uint64_t active : meta.active_specs)
        if (active > 2) return false;
    for (ClassId c = 0; c < class_registry::STORAGE_CLASSES; ++c)
        for (const auto& spec : meta.talent_specs[c])
            if (spec && !detail::ranks_valid(c, *spec, experience)) return false;
    return true;
}

// A usable imported skin holds 64 x 64 pixels of which at least 128 are mostly opaque.
inline bool skin_usable(const std::vector<std::uint8_t>& rgba) {
    if (rgba.size() != 64 * 64 * 4) return false;
    std::size_t opaque = 0;
    for (std::size_t i = 3; i < rgba.size(); i += 4) opaque += rgba[i] >= 128;
    return opaque >= 128;
}

template <class Meta>
void restore_loaded(Meta& meta) {
    if (meta.custom_skin && !skin_usable(meta.custom_skin->rgba)) meta.custom_skin.reset();
    if (!meta.custom_skin && meta.skin == 3) meta.skin = 2;

    auto usable_length = [](std::size_t n) { return n == 3 || n == class_registry::STORAGE_CLASSES; };
    if (!usable_length(meta.class_builds.size()) || !usable_length(meta.talent_specs.size()) ||
        !usable_length(meta.active_specs.size()))
        return;
    meta.class_builds.resize(class_registry::STORAGE_CLASSES);
    meta.talent_specs.resize(class_registry::STORAGE_CLASSES);
    meta.active_specs.resize(class_registry::STORAGE_CLASSES, 0);
    if (meta.class_schema == 1) return;

    // The live talents of an older record belong to the legacy tree.
    ClassBuild legacy = detail::live_build(meta);
    const std::optional<std::uint64_t> slot = [&]() -> std::optional<std::uint64_t> {
        for (std::uint64_t s = 0; s < progression::WEAPON_UPGRADES.size(); ++s)
            if (progression::WEAPON_UPGRADES[s] == meta.starter) return s;
        return std::nullopt;
    }();
    legacy.starter = slot && *slot <= 3 ? meta.starter : 0;
    meta.class_builds[0] = std::move(legacy);
    if (meta.archetype != 0) {
        meta.talents.assign(LEGACY_NODES, 0);
    } else {
        meta.class_builds[0].reset();
    }
    meta.class_schema = 1;
}

template <class Meta>
void repair(Meta& meta) {
    if (meta.archetype == 0) select_class(meta, 1);
    meta.starter = detail::registry_starter(meta.archetype);
    if (!meta.class_gear.legacy_imported) detail::import_legacy_gear(meta);
    for (ClassId c = 1; c <= 9 && c < meta.class_builds.size(); ++c)
        if (meta.class_builds[c]) meta.class_builds[c]->starter = detail::registry_starter(c);
}

template <class Meta>
std::uint64_t starting_upgrade(const Meta& meta) {
    return starting_upgrade_of(meta.archetype, meta.talents, meta.starter);
}

template <class Meta>
std::vector<std::uint64_t> starting_abilities(const Meta& meta) {
    return starting_abilities_of(meta.archetype, meta.talents, meta.starter);
}

template <class Meta>
std::uint32_t branch_points(const Meta& meta, std::uint64_t branch) {
    return branch_points_of(meta.archetype, meta.talents, branch);
}

template <class Meta>
std::vector<std::uint64_t> row_nodes(const Meta& meta, std::uint64_t branch, std::uint64_t row) {
    return row_nodes_of(meta.archetype, branch, row);
}

// ---------------------------------------------------------------------------------------------
// The active class's gear: from the legacy flags, or from the class-gear collection.

template <class Meta>
bool uses_class_gear(const Meta& meta) {
    if (meta.archetype == 0) return false;
    return meta.class_gear.legacy_imported || detail::contains(meta.class_gear.active_classes, meta.archetype);
}

// Netherite ranks above enchanted diamond.
inline std::uint64_t tier_rank(std::uint64_t tier) { return tier == 4 ? 6 : tier; }

template <class Meta>
const class_gear::Item* shown_gear(const Meta& meta, std::size_t position) {
    if (!uses_class_gear(meta) || position >= DISPLAY_SLOTS.size()) return nullptr;
    const ClassId c = meta.archetype;
    const std::uint64_t gear_slot = DISPLAY_SLOTS[position];
    for (std::uint32_t id : meta.class_gear.equipped) {
        const class_gear::Item* item = class_gear::item(id);
        if (item && item->class_id == c && item->slot == gear_slot) return item;
    }
    const class_gear::Item* best = nullptr;
    for (const class_gear::Item& item : *class_gear::ITEMS)
        if (item.class_id == c && item.slot == gear_slot && detail::contains(meta.class_gear.owned, item.id) &&
            (!best || tier_rank(item.tier) >= tier_rank(best->tier)))
            best = &item;
    return best ? best : detail::leather_piece(c, gear_slot);
}

template <class Meta>
bool is_equipped(const Meta& meta, std::size_t position) {
    if (!uses_class_gear(meta)) return meta.collected.at(position) && meta.equipped.at(position);
    return detail::wears_class_slot(meta.class_gear, meta.archetype, DISPLAY_SLOTS.at(position));
}

template <class Meta>
bool slot_collected(const Meta& meta, std::size_t position) {
    const class_gear::Item* shown = shown_gear(meta, position);
    return shown ? detail::contains(meta.class_gear.owned, shown->id) : meta.collected.at(position);
}

template <class Meta>
bool slot_visible(const Meta& meta, std::size_t position) {
    if (!uses_class_gear(meta)) return meta.visible.at(position);
    const std::array<std::uint64_t, 2> pair{meta.archetype, DISPLAY_SLOTS.at(position)};
    return !detail::contains(meta.class_gear.hidden_slots, pair);
}

inline constexpr std::array<std::string_view, 5> DEFAULT_GEAR_KEYS{
    "leather_helmet", "leather_boots", "leather_leggings", "leather_chestplate", "diamond_sword"};
inline constexpr std::array<std::string_view, 5> DEFAULT_GEAR_NAMES{"Forester Leather Cap", "Pathfinder Leather Boots",
                                                                    "Warden Leather Pants", "Forest Leather Tunic",
                                                                    "Guardian Blade"};
inline constexpr std::array<std::string_view, 5> SWORDMASTER_GEAR_NAMES{
    "Woodguard Leather Cap", "Woodguard Leather Boots", "Woodguard Leather Pants", "Woodguard Leather Tunic",
    "Woodguard Blade"};
inline constexpr std::array<std::string_view, 5> ENCHANTER_GEAR_NAMES{
    "Emberweave Leather Hood", "Emberweave Leather Boots", "Emberweave Leather Pants", "Emberweave Leather Robe",
    "Amethyst Focus"};
// The weapon each class holds when no class weapon is worn (index = class id).
inline constexpr std::array<std::string_view, 10> DEFAULT_WEAPON_KEYS{
    "",          "class_iron_sword", "gear_book",    "class_iron_pickaxe",
    "class_bow", "class_iron_sword", "class_potion", "class_lightning_rod",
    "blaze_rod", "class_iron_hoe"};

template <class Meta>
std::array<std::string, 5> gear_keys(const Meta& meta) {
    std::array<std::string, 5> keys;
    const bool legacy = !uses_class_gear(meta);
    for (std::size_t p = 0; p < 5; ++p) {
        if (legacy) {
            keys[p] = p == 4 && meta.archetype == 2 ? "amethyst" : std::string(DEFAULT_GEAR_KEYS[p]);
        } else {
            const class_gear::Item* shown = shown_gear(meta, p);
            keys[p] = shown ? shown->icon : "sword";
        }
    }
    return keys;
}

template <class Meta>
std::array<std::string, 5> gear_names(const Meta& meta) {
    std::array<std::string, 5> names;
    const bool legacy = !uses_class_gear(meta);
    for (std::size_t p = 0; p < 5; ++p) {
        if (!legacy) {
            const class_gear::Item* shown = shown_gear(meta, p);
            names[p] = shown ? shown->name : "Equipment";
        } else if (meta.archetype == 1) {
            names[p] = SWORDMASTER_GEAR_NAMES[p];
        } else if (meta.archetype == 2) {
            names[p] = ENCHANTER_GEAR_NAMES[p];
        } else {
            names[p] = DEFAULT_GEAR_NAMES[p];
        }
    }
    return names;
}

template <class Meta>
std::optional<std::string> weapon_key(const Meta& meta) {
    if (!uses_class_gear(meta)) return std::nullopt;
    for (std::uint32_t id : meta.class_gear.equipped) {
        const class_gear::Item* item = class_gear::item(id);
        if (item && item->class_id == meta.archetype && item->slot == 8) return item->icon;
    }
    if (meta.archetype > 9) return std::nullopt;
    return std::string(DEFAULT_WEAPON_KEYS[meta.archetype]);
}

// The stat lines of a class-gear piece, one per line.
std::string gear_stat_text(const class_gear::Item& item);

// ---------------------------------------------------------------------------------------------
// A new run takes the active class, its gear bonuses and its compiled talents.

template <class Meta, class Progress>
void apply_to_run(const Meta& meta, Progress& progress) {
    const ClassId c = meta.archetype;
    progress.class_of = c;
    progress.permanent = meta.bonuses();
    // Only targets, flat health and pickup range are the run's own; the other gear sums reach it
    // through the meta record's bonuses.
    const class_gear::GearBonuses gear = class_gear::equipped_bonuses(meta.class_gear, c);
    progress.gear_targets = gear.targets;
    progress.flat_health = gear.max_health;
    progress.pickup_range = gear.pickup_range;
    // The first six milestones are the hit and damage-taken flags the combat rules number 1 to 6.
    const std::array<bool, 9> milestones = milestone_flags_of(c, meta.talents);
    std::copy_n(milestones.begin(), progress.permanent_flags.size(), progress.permanent_flags.begin());
    progress.level_magnet = milestones[6];
    progress.chest_reroll_bonus = milestones[7];
    progress.boss_banish_bonus = milestones[8];
    progress.talents = compile_talents(c, meta.talents);
    progress.permanent_blade = meta.equipped.at(4) && meta.collected.at(4) && c != 2;
    progress.ranks.fill(0);
    for (std::uint64_t upgrade : starting_abilities(meta)) progress.ranks.at(upgrade) = 1;
}

// ---------------------------------------------------------------------------------------------
// The names under which the profile, the menus and the test drivers ask the same questions.

inline std::optional<std::string> excluded_by(ClassId class_id, std::uint64_t node_index,
                                              const std::vector<std::uint8_t>& ranks) {
    return exclusive_partner(class_id, node_index, ranks);
}
inline std::string icon_title(ClassId class_id, std::uint64_t node_index) { return talent_icon(class_id, node_index); }
inline std::string_view upgrade_name_text(std::uint64_t upgrade) {
    return support::at_or_stop(progression::UPGRADE_NAMES, upgrade);
}

template <class Meta>
std::uint64_t granted_upgrade(const Meta& meta) {
    return starting_upgrade(meta);
}

// The icon key of the held weapon the active class wears (gear slot 8), or none.
template <class Meta>
std::optional<std::string> gear_in_slot(const Meta& meta) {
    if (!uses_class_gear(meta)) return std::nullopt;
    for (std::uint32_t id : meta.class_gear.equipped) {
        const class_gear::Item* item = class_gear::item(id);
        if (item && item->class_id == meta.archetype && item->slot == 8) return item->icon;
    }
    return std::nullopt;
}

}  // namespace class_progression

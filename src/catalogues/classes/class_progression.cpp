/*
 * Reads the talent trees and works out what a list of ranks means for a class: run effects, stat
 * and slot bonuses, starting upgrades, spent points, texts and icons. Ranks are indexed like the
 * tree's nodes, and nodes past the end of a short list count as unlearned. Class 0 is handled
 * apart, with fixed tables and index arithmetic of 14 nodes per branch. For the other classes,
 * queries find the tree through tree_of and walk its nodes. Weapon slots and upgrade indices are
 * different numbers, translated through WEAPON_UPGRADES.
 */
#include "catalogues/classes/class_progression.hpp"

#include <algorithm>
#include <bit>

#include "catalogues/items/arsenal.hpp"
#include "catalogues/items/progression_upgrades.hpp"
#include "support/number_format.hpp"

namespace class_progression {

namespace {

constexpr std::string_view STOP_NAME = "Class talents";
// One count per tree, in document order. Adding or removing nodes in the document needs the
// matching change here.
const std::vector<std::size_t> NODE_COUNTS{40, 39, 40, 39, 39, 39, 39, 39, 40};

// Gives "[40, 39]" for two trees, so that the counts are compared and reported as one readable
// text.
std::string list_text(const std::vector<std::size_t>& values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + std::to_string(values[i]);
    return text + "]";
}

// A full parameter block in each effect lets later readers fetch words by fixed index, as
// base_description does with words 1 and 2.
bool node_in_range(const Talent& node) {
    if (!(node.row < 7 && node.column < 3 && node.branch < 3 && node.max_rank > 0)) return false;
    for (const Effect& effect : node.effects)
        if (effect.params.size() != PARAM_WORDS) return false;
    return true;
}

void check_trees(const std::vector<Tree>& trees) {
    const support::CatalogueChecks check{STOP_NAME};
    std::vector<std::size_t> counts;
    for (const Tree& tree : trees) counts.push_back(tree.nodes.size());
    // Both lists are shown in full when they differ.
    check.equal(list_text(counts), list_text(NODE_COUNTS), "talent node counts");
    for (const Tree& tree : trees)
        for (const Talent& node : tree.nodes)
            check.that(node_in_range(node),
                       "node.row < 7 && node.column < 3 && node.branch < 3 && node.max_rank > 0 && "
                       "every effect has params.size() == 16");
}

std::vector<Tree> build_embedded() { return build(support::catalogue_document("class_talents.json", STOP_NAME)); }

float word_as_float(const Effect& effect, std::size_t word) {
    // Reinterprets the bits instead of converting the number: 0x3F800000 becomes 1.0. A word past
    // the end reads as 0.
    return word < effect.params.size() ? std::bit_cast<float>(effect.params[word]) : 0.0f;
}

std::uint8_t rank_at(const std::vector<std::uint8_t>& ranks, std::size_t index) {
    // A rank list may be shorter than its tree; the nodes it does not reach have rank 0.
    return index < ranks.size() ? ranks[index] : 0;
}

// The first weapon slot whose upgrade index is `upgrade`.
std::optional<std::uint64_t> slot_of_upgrade(std::uint64_t upgrade) {
    // The table is searched upwards, so the lowest slot wins if several share an upgrade.
    for (std::uint64_t slot = 0; slot < progression::WEAPON_UPGRADES.size(); ++slot)
        if (progression::WEAPON_UPGRADES[slot] == upgrade) return slot;
    return std::nullopt;
}

std::uint64_t upgrade_of_slot(std::uint64_t slot) {
    // A slot outside the table gives 0, which is also an ordinary index into UPGRADE_ICONS, so the
    // result alone does not tell the two apart.
    return slot < progression::WEAPON_UPGRADES.size() ? progression::WEAPON_UPGRADES[slot] : 0;
}

bool learned(const Tree* tree, const std::vector<std::uint8_t>& ranks, std::string_view id) {
    // Lets callers pass the null tree of class 0 straight through; nothing counts as learned
    // there.
    if (!tree) return false;
    for (std::size_t n = 0; n < tree->nodes.size(); ++n)
        if (tree->nodes[n].id == id) return rank_at(ranks, n) > 0;
    return false;
}

template <class Visit>
void for_learned_nodes(const Tree& tree, const std::vector<std::uint8_t>& ranks, Visit visit) {
    // Stopping at the shorter list ignores surplus ranks as well as missing ones. Nodes are
    // visited in tree order, which starting_upgrade_of needs for its rule that the first match
    // wins.
    const std::size_t end = std::min(tree.nodes.size(), ranks.size());
    for (std::size_t n = 0; n < end; ++n)
        if (ranks[n] > 0) visit(tree.nodes[n], ranks[n]);
}

void add_unique(std::vector<std::uint64_t>& list, std::uint64_t value) {
    // Keeps the order of first insertion, so the starting upgrade that starting_abilities_of puts
    // in first stays in front.
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// Talents whose description shows the effect's value as it stands, not as a percentage.
bool unscaled_id(std::string_view id) {
    return id == "defiance" || id == "unbreakable" || id == "anger_management" || id == "divine_intellect" ||
           id == "arcane_meditation";
}

// Fixed figures of talents whose text names a number that no effect value carries.
std::optional<float> fixed_figure(std::string_view id) {
    struct Figure {
        std::string_view id;
        float value;
    };
    // base_description looks here before it reads the effects, so an entry overrides the value of
    // the talent's first effect. The bonus case of rank_description does not consult this table.
    static constexpr Figure FIGURES[] = {
        {"ignite", 80},           {"rampage", 7},          {"fortified", 10},      {"frostbite", 40},
        {"pyroclasm", 25},        {"hot_streak", 4},       {"deep_wounds", 80},    {"divine_favor", 40},
        {"splitting_ice", 100},   {"shield_mastery", 4},   {"imp_demo_shout", 5},  {"presence_of_mind", 2},
        {"sweeping_strikes", 70}, {"seal_of_command", 60}, {"ardent_defender", 8}, {"arcane_concentration", 30},
    };
    for (const Figure& figure : FIGURES)
        if (figure.id == id) return figure.value;
    return std::nullopt;
}

std::string fill_placeholder(std::string text, float figure) {
    const std::string number = format_number(figure);
    // The search resumes behind the inserted number, so each placeholder is replaced once: with 4,
    // "{v} hits, {v} s" becomes "4 hits, 4 s".
    for (std::size_t at = text.find("{v}"); at != std::string::npos; at = text.find("{v}", at + number.size()))
        text.replace(at, 3, number);
    return text;
}

std::string_view class_weapon_icon(ClassId class_id) {
    switch (class_id) {
        case 3: return "class_iron_pickaxe";
        case 4: return "class_bow";
        case 5: return "class_iron_sword";
        case 6: return "class_potion";
        case 7: return "class_lightning_rod";
        case 8: return "blaze_rod";
        case 9: return "class_iron_hoe";
        default: return "sword";
    }
}

std::string_view stat_icon(ClassId class_id, std::uint64_t stat) {
    switch (stat) {
        // The one stat whose icon depends on the class.
        case 0: return class_weapon_icon(class_id);
        case 1: return "haste";
        case 2:
        case 15: return "health";
        case 4: return "mace";
        case 5: return "shield";
        case 6: return "mending";
        case 7: return "swift";
        case 8: return "wind";
        case 10: return "sweeping";
        case 11: return "bow";
        case 12: return "fire_charge";
        case 14: return "bone";
        case 19: return "diamond_sword";
        default: return "amethyst";
    }
}

std::string_view branch_icon(ClassId class_id, std::uint64_t branch) {
    switch (class_id) {
        case 1: return branch == 0 ? "sword" : branch == 1 ? "axe" : "shield";
        case 2: return branch == 0 ? "amethyst" : branch == 1 ? "fire_charge" : "snowball";
        case 3: return branch == 0 ? "class_glowstone" : branch == 1 ? "class_iron_pickaxe" : "class_anvil";
        // From class 4 to 9 the branches share the class weapon's icon, so the branch number has
        // no influence.
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9: return class_weapon_icon(class_id);
        default: return "snowball";
    }
}

// talent_icon asks this only after it found no effect that names a slot, so an entry for a talent
// with slots would not show.
std::optional<std::string_view> id_icon(std::string_view id) {
    if (id == "ignite" || id == "deep_wounds") return "flint";
    if (id == "rampage" || id == "bladestorm") return "axe";
    if (id == "pyroclasm") return "fire_charge";
    if (id == "last_stand") return "health";
    if (id == "mortal_wounds") return "mace";
    if (id == "water_elemental") return "snowball";
    if (id == "presence_of_mind") return "amethyst";
    return std::nullopt;
}

}  // namespace

std::vector<Tree> build(std::string_view document) {
    // Trees from the catalogue have passed the checks below, but compile_tree also takes a tree
    // directly and does not repeat them.
    std::vector<Tree> trees = support::parse_catalogue<Data>(document, STOP_NAME).trees;
    check_trees(trees);
    return trees;
}

// constinit turns any change that would need initialization at run time into a compile error, so
// this object does not depend on the start order of translation units.
constinit const support::Catalogue<std::vector<Tree>> TREES{build_embedded};

const Tree* tree_of(ClassId class_id) {
    // Matches by archetype and not by position, so the order of trees in the document does not
    // decide which class they serve.
    for (const Tree& tree : *TREES)
        if (tree.archetype == class_id) return &tree;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Tree queries

std::uint64_t node_count(ClassId class_id) {
    if (class_id == 0) return LEGACY_NODES;
    const Tree* tree = tree_of(class_id);
    return tree ? tree->nodes.size() : 0;
}

std::array<std::string, 3> branches(ClassId class_id) {
    if (const class_registry::Class* row = class_registry::class_of(class_id))
        return {row->branches.at(0), row->branches.at(1), row->branches.at(2)};
    // Fallback names for a class without a registry row.
    return {"Combat", "Survival", "Exploration"};
}

std::uint8_t max_rank(ClassId class_id, std::uint64_t node_index) {
    if (class_id == 0) {
        if (node_index >= LEGACY_NODES) return 0;
        // Each branch has 14 nodes, two to a row. Node 18 has position 4 and row 2; 4 is a
        // multiple of 4, so it has one rank, while node 19 at position 5 has five.
        const std::uint64_t position = node_index % 14;
        const std::uint64_t row = position / 2;
        if (row == 6) return 1;
        // Must come before the multiple-of-4 test, which would give position 0 a single rank.
        if (row == 0) return 5;
        return position % 4 != 0 ? 5 : 1;
    }
    const Tree* tree = tree_of(class_id);
    if (!tree || node_index >= tree->nodes.size()) return 0;
    return tree->nodes[node_index].max_rank;
}

std::optional<std::uint64_t> node(ClassId class_id, std::string_view id) {
    // Class 0 nodes cannot be found by id, so talent_rank answers 0 for that class whatever the
    // ranks are.
    const Tree* tree = class_id == 0 ? nullptr : tree_of(class_id);
    if (!tree) return std::nullopt;
    for (std::size_t n = 0; n < tree->nodes.size(); ++n)
        if (tree->nodes[n].id == id) return n;
    return std::nullopt;
}

bool starter_allowed(ClassId class_id, std::uint64_t upgrade) {
    if (class_id > 9) return false;
    // The argument is an upgrade index while the allowed lists hold slots, so it is translated
    // first; an upgrade that belongs to no slot is refused.
    const std::optional<std::uint64_t> slot = slot_of_upgrade(upgrade);
    if (!slot) return false;
    std::vector<std::uint64_t> allowed;
    if (class_id <= 1) {
        allowed = {0, 1, 2, 3};
    } else if (class_id == 2) {
        // Slot 22 is not among the choices, so this is not a plain range.
        allowed = {19, 20, 21, 23};
    } else if (const class_registry::Class* row = class_registry::class_of(class_id)) {
        // Without a registry row the list stays empty and the answer is false.
        allowed = row->ability_slots;
    }
    return std::find(allowed.begin(), allowed.end(), *slot) != allowed.end();
}

// ---------------------------------------------------------------------------------------------
// Compilation

const EffectList& empty_effects() {
    // A function static is built on the first call, so it is ready even for callers that run
    // during static initialization, and they all share one list.
    static const EffectList EMPTY = std::make_shared<const std::vector<TalentEffect>>();
    return EMPTY;
}

namespace {

TalentEffect compiled_effect(const Talent& talent, const Effect& effect, std::size_t position, std::uint8_t rank) {
    // Values are matched by position, so this list must follow the order TalentEffect expects. The
    // value is not multiplied by the rank, which travels beside it. The label joins the talent's
    // id and the effect's position: the second effect of "ignite" would be "ignite:1".
    return TalentEffect{effect.code,
                        effect.value,
                        effect.slots,
                        effect.stat,
                        effect.modifier,
                        effect.school,
                        effect.params,
                        effect.filter,
                        effect.proc_slot,
                        effect.same_spell,
                        effect.companion,
                        talent.id + ":" + std::to_string(position),
                        rank};
}

void add_slot_bonus(CompiledTalents& compiled, ClassId class_id, const Effect& effect, std::uint8_t rank) {
    const class_registry::Class* row = class_registry::class_of(class_id);
    if (!row) return;
    for (std::uint64_t slot : row->ability_slots) {
        // A negative school means no school filter, and an empty slot list means no slot filter;
        // an effect that has both must pass both. The loop runs over the class's own ability
        // slots, so a slot the effect names outside them gets nothing.
        if (effect.school >= 0 && effect.school != arsenal::definition(slot).school) continue;
        if (!effect.slots.empty() && std::find(effect.slots.begin(), effect.slots.end(), slot) == effect.slots.end())
            continue;
        // Bonuses add up over talents and grow with the rank: a value of 0.02 at rank 3 adds 0.06.
        compiled.slot_talents.at(slot).at(effect.modifier) += effect.value * static_cast<float>(rank);
    }
}

}  // namespace

CompiledTalents compile_talents(ClassId class_id, const std::vector<std::uint8_t>& ranks) {
    const Tree* tree = class_id == 0 ? nullptr : tree_of(class_id);
    if (!tree) {
        CompiledTalents compiled;
        // The ranks are kept as given even though no tree turns them into bonuses.
        compiled.talent_ranks = ranks;
        return compiled;
    }
    return compile_tree(*tree, class_id, ranks);
}

CompiledTalents compile_tree(const Tree& tree, ClassId class_id, const std::vector<std::uint8_t>& ranks) {
    CompiledTalents compiled;
    // Ranks are taken as they are. Nothing here compares them with max_rank, so a rank that is too
    // high would scale its bonuses too far; the caller must pass a valid list.
    compiled.talent_ranks = ranks;
    auto effects = std::make_shared<std::vector<TalentEffect>>();
    for_learned_nodes(tree, ranks, [&](const Talent& talent, std::uint8_t rank) {
        // The position counts all effects of the talent, including those that are not pushed, so
        // the labels follow the document's order.
        for (std::size_t i = 0; i < talent.effects.size(); ++i) {
            const Effect& effect = talent.effects[i];
            // Classes 1 to 3 act through their talent ids; only the later classes get run effects.
            if (class_id > 3 && effect.code != 30 && effect.code != 31)
                effects->push_back(compiled_effect(talent, effect, i, rank));
            // Codes 30 and 31 are folded into sums for every class with a tree, 30 per stat and 31
            // per slot, which is why they are kept out of the run effects above.
            if (effect.code == 30) compiled.stat_talents.at(effect.stat) += effect.value * static_cast<float>(rank);
            if (effect.code == 31) add_slot_bonus(compiled, class_id, effect, rank);
        }
    });
    // The list is filled while it can still be changed and handed over at the end. When nothing
    // was added, the member keeps its default value.
    if (!effects->empty()) compiled.effects = std::move(effects);
    return compiled;
}

std::uint8_t talent_rank(const std::vector<std::uint8_t>& ranks, ClassId class_id, std::string_view id) {
    const std::optional<std::uint64_t> index = node(class_id, id);
    return index ? rank_at(ranks, *index) : 0;
}

std::optional<std::string> exclusive_partner(ClassId class_id, std::uint64_t node_index,
                                             const std::vector<std::uint8_t>& ranks) {
    if (class_id != 9) return std::nullopt;
    const Tree* tree = tree_of(9);
    if (!tree || node_index >= tree->nodes.size()) return std::nullopt;
    const std::string& id = tree->nodes[node_index].id;
    // The pair works both ways: each of the two nodes looks for the other, and any other id has no
    // partner.
    const std::string_view partner_id = id == "leader_of_pack" ? "cat_form" : id == "cat_form" ? "leader_of_pack" : "";
    if (partner_id.empty()) return std::nullopt;
    const std::optional<std::uint64_t> partner = node(9, partner_id);
    // Only a partner with at least one rank is reported, and by its display name, not its id.
    if (!partner || rank_at(ranks, *partner) == 0) return std::nullopt;
    return tree->nodes[*partner].name;
}

std::uint64_t starting_upgrade_of(ClassId class_id, const std::vector<std::uint8_t>& ranks,
                                  std::uint64_t saved_starter) {
    const Tree* tree = class_id == 0 ? nullptr : tree_of(class_id);
    if (tree && class_id > 2) {
        // The first learned node in tree order whose code 28 effect names a slot decides. The walk
        // cannot be stopped early, so later visits return at once.
        std::optional<std::uint64_t> replaced;
        for_learned_nodes(*tree, ranks, [&](const Talent& talent, std::uint8_t) {
            if (replaced) return;
            for (const Effect& effect : talent.effects) {
                if (effect.code != 28) continue;
                // Only the first code 28 effect of a talent is looked at, and only its first slot.
                // If it names none, the search goes on with the next talent.
                if (!effect.slots.empty()) replaced = upgrade_of_slot(effect.slots.front());
                break;
            }
        });
        if (replaced) return *replaced;
    }
    // Tested before water_elemental, so 36 wins when both are learned. Either one replaces the
    // class's own starter below.
    if (learned(tree, ranks, "arcane_power")) return 36;
    if (learned(tree, ranks, "water_elemental")) return 35;
    // Classes 1 to 9 ignore the saved starter, even when their registry row is missing and the
    // answer is 0. It counts only for class 0 and for ids above 9 that nothing above has settled.
    if (class_id >= 1 && class_id <= 9) {
        const class_registry::Class* row = class_registry::class_of(class_id);
        return row ? row->starter_upgrade : 0;
    }
    return saved_starter;
}

std::vector<std::uint64_t> starting_abilities_of(ClassId class_id, const std::vector<std::uint8_t>& ranks,
                                                 std::uint64_t saved_starter) {
    // The starter goes in first and the additions below pass through add_unique, so a talent that
    // grants the same upgrade does not list it twice.
    std::vector<std::uint64_t> upgrades{starting_upgrade_of(class_id, ranks, saved_starter)};
    const Tree* tree = class_id == 0 ? nullptr : tree_of(class_id);
    if (!tree) return upgrades;
    for (const Capstone& capstone : CAPSTONES)
        if (learned(tree, ranks, capstone.id)) add_unique(upgrades, capstone.upgrade);
    // Code 27 grants each slot it names, unlike code 28, which uses only its first.
    for_learned_nodes(*tree, ranks, [&](const Talent& talent, std::uint8_t) {
        for (const Effect& effect : talent.effects)
            if (effect.code == 27)
                for (std::uint64_t slot : effect.slots) add_unique(upgrades, upgrade_of_slot(slot));
    });
    return upgrades;
}

std::uint32_t branch_points_of(ClassId class_id, const std::vector<std::uint8_t>& ranks, std::uint64_t branch) {
    std::uint32_t points = 0;
    if (class_id == 0) {
        // The branch follows from the index: node 30 counts for branch 30 / 14 = 2. Ranks beyond
        // the legacy nodes are ignored.
        for (std::size_t i = 0; i < std::min(ranks.size(), LEGACY_NODES); ++i)
            if (i / 14 == branch) points += ranks[i];
        return points;
    }
    const Tree* tree = tree_of(class_id);
    if (!tree) return 0;
    const std::size_t end = std::min(tree->nodes.size(), ranks.size());
    for (std::size_t i = 0; i < end; ++i)
        if (tree->nodes[i].branch == branch) points += ranks[i];
    return points;
}

std::array<bool, 9> milestone_flags_of(ClassId class_id, const std::vector<std::uint8_t>& ranks) {
    std::array<bool, 9> flags{};
    if (class_id != 0) return flags;
    // Flag k belongs to entry k of MILESTONE_NODES, so that table must not grow past the nine
    // flags. Classes other than 0 have already returned with all flags false.
    for (std::size_t k = 0; k < MILESTONE_NODES.size(); ++k) flags[k] = rank_at(ranks, MILESTONE_NODES[k]) > 0;
    return flags;
}

// ---------------------------------------------------------------------------------------------
// Texts and icons

const std::array<LegacyTalent, LEGACY_NODES> LEGACY_TALENTS{{
    {"Keen Edge", "sword", 0, 0.02f},
    {"Quick Hands", "haste", 1, 0.02f},
    {"Precise Strikes", "bow", 3, 0.005f},
    {"Heavy Blows", "mace", 4, 0.025f},
    {"Sweeping Strikes", "sweeping", 7, 0.15f},
    {"Steady Aim", "crossbow", 0, 0.015f},
    {"Battle Rhythm", "axe", 1, 0.015f},
    {"Exposed Weakness", "spear", 3, 0.004f},
    {"Echoing Blows", "trident", 8, 0.1f},
    {"Wild Fury", "bone", 4, 0.025f},
    {"Master of Arms", "sword", 0, 0.015f},
    {"Lasting Momentum", "haste", 1, 0.015f},
    {"Battle Mastery", "diamond_sword", 8, 0.15f},
    {"Perfect Strike", "mace", 3, 0.03f},
    {"Sturdy Heart", "health", 2, 0.02f},
    {"Iron Skin", "armor", 5, 0.005f},
    {"Recovery", "regen", 6, 0.1f},
    {"Second Wind", "mending", 14, 0.04f},
    {"Deep Reserves", "leather_chestplate", 2, 0.15f},
    {"Firm Footing", "leather_boots", 5, 0.004f},
    {"Restoration", "regen", 6, 0.1f},
    {"Dunmarrow", "health", 2, 0.015f},
    {"Life from Battle", "mending", 17, 0.01f},
    {"Veteran Guard", "leather_helmet", 5, 0.004f},
    {"Enduring Spirit", "health", 2, 0.015f},
    {"Healing Touch", "mending", 14, 0.04f},
    {"Undying Resolve", "leather_chestplate", 2, 0.2f},
    {"Vital Flow", "regen", 6, 0.75f},
    {"Long Reach", "magnet", 10, 0.04f},
    {"Light Feet", "swift", 9, 0.005f},
    {"Prospector", "gold", 12, 0.02f},
    {"Fortunate Finds", "fortune", 13, 0.01f},
    {"Magnetic Field", "magnet", 10, 0.25f},
    {"Wide Horizons", "sweeping", 7, 0.015f},
    {"Trail Runner", "swift", 9, 0.005f},
    {"Gold Rush", "gold", 12, 0.02f},
    {"Treasure Instinct", "fortune", 13, 0.1f},
    {"Forager", "mending", 14, 0.04f},
    {"Wider Reach", "magnet", 10, 0.03f},
    {"Expedition Pace", "swift", 9, 0.005f},
    {"Grand Expedition", "gold", 12, 0.2f},
    {"Open Horizons", "sweeping", 7, 0.15f},
}};

// Indexed by upgrade, not by slot: upgrade 35 shows "snowball" and 36 "amethyst". An insertion in
// the middle shifts the icons after it, and too few entries would still compile, leaving empty
// names at the end.
const std::array<std::string_view, 135> UPGRADE_ICONS{
    "sword",
    "axe",
    "mace",
    "spear",
    "power",
    "haste",
    "armor",
    "health",
    "regen",
    "bow",
    "crossbow",
    "trident",
    "poison",
    "flint",
    "tnt",
    "wind",
    "bone",
    "sweeping",
    "piercing",
    "looting",
    "fortune",
    "thorns",
    "swift",
    "mending",
    "gold",
    "health",
    "chest",
    "mace",
    "goat_horn",
    "goat_horn",
    "sword",
    "flint",
    "shield",
    "blaze_powder",
    "fire_charge",
    "snowball",
    "amethyst",
    "snowball",
    "amethyst",
    "snowball",
    "blaze_powder",
    "blaze_rod",
    "snowball",
    "fire_charge",
    "fire_charge",
    "shield",
    "wheat",
    "class_glowstone",
    "class_glowstone_dust",
    "class_anvil",
    "class_prismarine_shard",
    "class_beacon",
    "class_iron_pickaxe",
    "class_anvil",
    "class_golden_apple",
    "class_bedrock",
    "shield",
    "class_glowstone_dust",
    "class_bow",
    "class_amethyst_shard",
    "class_crossbow",
    "icon_serpent_sting",
    "class_arrow",
    "class_tnt",
    "icon_concussive_shot",
    "class_spyglass",
    "class_campfire",
    "class_powder_snow_bucket",
    "class_spyglass",
    "class_iron_sword",
    "class_diamond_sword",
    "class_iron_sword",
    "class_iron_sword",
    "class_iron_sword",
    "class_shears",
    "class_ender_pearl",
    "class_sugar",
    "class_iron_sword",
    "class_iron_sword",
    "class_emerald",
    "icon_smite",
    "icon_sw_pain",
    "icon_mind_blast",
    "icon_holy_nova",
    "icon_pw_shield",
    "icon_renew",
    "icon_holy_fire",
    "class_dragon_breath",
    "icon_psychic_scream",
    "icon_devouring_plague",
    "class_brewing_stand",
    "class_lightning_rod",
    "class_copper_ingot",
    "class_piston",
    "class_flint_and_steel",
    "class_powder_snow_bucket",
    "class_lightning_rod",
    "class_dispenser",
    "class_dispenser",
    "class_fire_charge",
    "class_beacon",
    "class_redstone",
    "class_wither_rose",
    "class_wither_rose",
    "class_soul_torch",
    "class_wither_rose",
    "class_fire_charge",
    "class_soul_campfire",
    "class_ghast_tear",
    "class_blaze_powder",
    "class_soul_lantern",
    "class_ghast_tear",
    "class_soul_torch",
    "class_bone_meal",
    "class_glow_berries",
    "class_spore_blossom",
    "class_oak_leaves",
    "class_honeycomb",
    "class_vine",
    "class_apple",
    "class_golden_carrot",
    "class_cactus",
    "class_iron_hoe",
    "class_iron_hoe",
    "class_spore_blossom",
    "class_spyglass",
    "class_iron_axe",
    "class_iron_ingot",
    "class_sculk",
    "class_totem_of_undying",
    "class_iron_block",
    "class_slime_ball",
    "class_redstone",
    "icon_penance",
    "class_amethyst_shard",
};

std::string format_number(float x) {
    // The text has one decimal, and the first loop stops at the point, so 80.0 becomes "80" and
    // not "8"; 2.5 stays as it is and 0.0 becomes "0".
    std::string text = support::fixed(x, 1);
    while (!text.empty() && text.back() == '0') text.pop_back();
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

std::string base_description(ClassId class_id, std::uint64_t node_index) {
    // The tree pointer is used unchecked, so the class must have a tree; this function does not
    // serve class 0. A node index past the end throws.
    const Talent& talent = tree_of(class_id)->nodes.at(node_index);
    float figure = 0.0f;
    if (const std::optional<float> fixed = fixed_figure(talent.id)) {
        figure = *fixed;
    } else if (talent.effects.empty()) {
        figure = 0.0f;
    } else {
        const Effect& first = talent.effects.front();
        if (first.code == 1) {
            // Word 1 is a plain integer here, whereas codes 6 and 9 keep the bits of a float in
            // word 2.
            figure = static_cast<float>(first.params.at(1));
        } else if (first.code == 6 || first.code == 9) {
            // The stored value is a fraction: 0.25 is shown as 25.
            figure = word_as_float(first, 2) * 100.0f;
        } else if (first.code == 29) {
            figure = 0.0f;
            // The figure of a talent led by code 29 comes from its first code 6 effect, or stays 0
            // when it has none.
            for (const Effect& effect : talent.effects)
                if (effect.code == 6) {
                    figure = word_as_float(effect, 2) * 100.0f;
                    break;
                }
        } else if (first.code == 30 && (first.stat == 15 || first.stat == 6)) {
            // These two stats are shown as they stand. Other values are taken as fractions and
            // shown times 100, so 0.02 reads as 2, unless unscaled_id lists the talent.
            figure = first.value;
        } else {
            figure = unscaled_id(talent.id) ? first.value : first.value * 100.0f;
        }
    }
    return fill_placeholder(talent.description, figure);
}

std::string rank_description(ClassId class_id, std::uint64_t node_index, std::uint64_t rank) {
    if (class_id == 0) return "Rank " + std::to_string(rank) + ": " + std::string(LEGACY_TALENTS.at(node_index).name);
    const Talent& talent = tree_of(class_id)->nodes.at(node_index);
    const bool bonus_first =
        !talent.effects.empty() && (talent.effects.front().code == 30 || talent.effects.front().code == 31);
    // Only talents led by a code 30 or 31 effect show a total for the given rank. For the others
    // the rank has no influence on the text, and the prefix appears only when there is more than
    // one rank.
    if (!bonus_first) {
        if (talent.max_rank <= 1) return base_description(class_id, node_index);
        return "Per rank:\n" + base_description(class_id, node_index);
    }
    const Effect& first = talent.effects.front();
    // Keep this in step with the scaling rules of base_description, or the same talent would be
    // shown in different units in the two texts.
    const bool unscaled = (first.code == 30 && (first.stat == 15 || first.stat == 6)) || unscaled_id(talent.id);
    const float factor = unscaled ? first.value : first.value * 100.0f;
    // A value of 0.02 gives a factor of 2, so rank 3 shows 6; rank 0 shows 0.
    return fill_placeholder(talent.description, static_cast<float>(rank) * factor);
}

std::string talent_icon(ClassId class_id, std::uint64_t node_index) {
    if (class_id == 0) return std::string(LEGACY_TALENTS.at(node_index).icon);
    const Talent& talent = tree_of(class_id)->nodes.at(node_index);
    // The sources run from the most specific to the most general: the first effect that names a
    // slot, then the talent's id, then its first stat bonus, then its branch. Only the first slot
    // of that effect counts.
    for (const Effect& effect : talent.effects)
        if (!effect.slots.empty()) return std::string(UPGRADE_ICONS.at(upgrade_of_slot(effect.slots.front())));
    if (const std::optional<std::string_view> icon = id_icon(talent.id)) return std::string(*icon);
    for (const Effect& effect : talent.effects)
        if (effect.code == 30) return std::string(stat_icon(class_id, effect.stat));
    return std::string(branch_icon(class_id, talent.branch));
}

std::vector<std::uint64_t> row_nodes_of(ClassId class_id, std::uint64_t branch, std::uint64_t row) {
    std::vector<std::uint64_t> nodes;
    if (class_id == 0) {
        // Branch 1, row 2 gives nodes 18 and 19: both divide by 14 to 1, and their positions 4 and
        // 5 halve to 2.
        for (std::uint64_t i = 0; i < LEGACY_NODES; ++i)
            if (i / 14 == branch && (i % 14) / 2 == row) nodes.push_back(i);
        return nodes;
    }
    const Tree* tree = tree_of(class_id);
    if (!tree) return nodes;
    // The indices come out in tree order, which need not be the order of the columns.
    for (std::uint64_t i = 0; i < tree->nodes.size(); ++i)
        if (tree->nodes[i].branch == branch && tree->nodes[i].row == row) nodes.push_back(i);
    return nodes;
}

// ---------------------------------------------------------------------------------------------
// Builds

std::uint32_t talent_points(std::uint64_t experience) {
    std::uint32_t points = 0;
    std::uint64_t spent = 0;
    while (points < 51) {
        const std::uint64_t p = points;  // the next point, counted from 0
        // The two terms together rise by 15 per point: 80, 95, 110, then 125 for p = 3. With 200
        // experience the first two cost 175 and the third would need 285, so the answer is 2. All
        // 51 points cost 23205.
        const std::uint64_t cost = 80 + 15 * (p % 3) + 45 * (p / 3);
        // Experience that matches the sum exactly still buys the point.
        if (spent + cost > experience) break;
        spent += cost;
        ++points;
    }
    return points;
}

std::string gear_stat_text(const class_gear::Item& item) {
    std::vector<std::string> lines;
    class_gear::stat_lines(item.stats, lines);
    std::string text;
    // The break goes before each line but the first, so the text does not end in one; an item
    // without stat lines gives an empty text.
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    return text;
}

std::uint32_t word(const TalentEffect& effect, std::size_t index) {
    // An index past the end is a caller's error here, whereas word_as_float reads it as 0.
    SUPPORT_ASSERT(index < effect.params.size());
    return effect.params[index];
}

// The bits are read as a float without any check, so the caller must know which words of the
// effect hold floats and which hold integers.
float word_float(const TalentEffect& effect, std::size_t index) { return std::bit_cast<float>(word(effect, index)); }

}  // namespace class_progression

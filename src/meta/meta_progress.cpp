/*
 * Applies the rules by which a meta record may change, checks whole records against them and sums
 * the permanent bonuses a run starts with. Unspent points are not stored: talent points follow
 * from the talent experience and the ranks held, perk points from the achievements and the perk
 * ranks. Archetype 0 uses the fixed legacy table, the other archetypes the tree of their class,
 * and most talent functions branch on that. Edits and the validity check share the same helpers,
 * so a limit changed in one of these applies to both.
 */
#include "meta/meta_progress.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "support/number_format.hpp"
#include "support/saturate.hpp"
#include "support/utf8.hpp"

namespace meta_progress {

// ---------------------------------------------------------------------------------------------
// Talent points and trees.

namespace {

// Null for archetype 0, and possibly for a class, so a caller tests the result or first rules out
// an empty tree through node_total.
const class_progression::Tree* class_tree(const MetaProgress& meta) {
    return meta.archetype == 0 ? nullptr : class_progression::tree_of(meta.archetype);
}

// The number of nodes of the record's tree, 0 when the class has none.
std::uint64_t node_total(const MetaProgress& meta) {
    if (meta.archetype == 0) return TALENT_NODES;
    const class_progression::Tree* tree = class_tree(meta);
    return tree ? tree->nodes.size() : 0;
}

// A branch has 14 nodes, two to a row: node 17 is 17 % 14 = 3, which lies in row 1.
std::uint64_t default_row(std::uint64_t node) { return (node % 14) / 2; }

std::uint8_t node_max_rank(const MetaProgress& meta, std::uint64_t node) {
    return class_progression::max_rank(meta.archetype, node);
}

std::optional<std::string> excluding_talent(const MetaProgress& meta, std::uint64_t node) {
    if (meta.archetype == 0) return std::nullopt;
    return class_progression::exclusive_partner(meta.archetype, node, meta.talents);
}

// Unranked nodes are passed over, as unmet requirements matter only where points were spent. The
// rank list must hold TALENT_NODES entries; both callers check that first.
bool every_ranked_node_available(const MetaProgress& meta) {
    for (std::uint64_t n = 0; n < TALENT_NODES; ++n)
        if (meta.talents[n] > 0 && !talent_available(meta, n)) return false;
    return true;
}

}  // namespace

bool talent_available(const MetaProgress& meta, std::uint64_t node) {
    // A rank list of the wrong length makes every node unavailable instead of being read past its
    // end.
    if (node >= TALENT_NODES || meta.talents.size() != TALENT_NODES) return false;
    return class_progression::detail::requirements_met(meta.archetype, meta.talents, node);
}

bool MetaProgress::change_talent(std::uint64_t node, bool learn, std::uint64_t talent_xp) {
    if (node >= node_total(*this) || node >= TALENT_NODES || talents.size() != TALENT_NODES) return false;
    std::uint8_t& rank = talents[node];
    if (learn) {
        // Points are compared as totals, spent against earned, so an equal count means that none
        // is left.
        if (spent_points(*this) >= earned_points(talent_xp) || !talent_available(*this, node) ||
            rank >= node_max_rank(*this, node))
            return false;
        ++rank;
        return true;
    }
    // The rank is unsigned, so lowering it from 0 would wrap to 255.
    if (rank == 0) return false;
    // The refund is tried in place because the requirements are worked out from the rank list
    // itself; the rank is put back if any ranked node fails.
    --rank;
    // A refund may not strand a node whose requirements it helped to meet.
    if (!every_ranked_node_available(*this)) {
        ++talents[node];
        return false;
    }
    return true;
}

std::string talent_status_text(const MetaProgress& meta, std::uint64_t node, std::uint64_t talent_xp) {
    // A rank list of the wrong length has no nodes to describe.
    if (node >= node_total(meta) || node >= TALENT_NODES || meta.talents.size() != TALENT_NODES)
        return "Unknown talent";
    // Tested before the requirements, so a barred node names the talent in its way and not a
    // number of points.
    if (std::optional<std::string> partner = excluding_talent(meta, node))
        return fmt::format("Cannot combine with {}.", *partner);
    if (talent_available(meta, node)) {
        const std::uint8_t rank = node < meta.talents.size() ? meta.talents[node] : 0;
        // Comes before the points test, so that a full node does not ask for more Talent XP.
        if (rank >= node_max_rank(meta, node)) return "Maximum rank reached.";
        if (spent_points(meta) < earned_points(talent_xp))
            return "Left click: invest one point. Right click: refund one.";
        return "Earn more Talent XP by completing runs.";
    }
    if (meta.archetype != 0) {
        // The tree cannot be null here: without one node_total is 0, and the first check has
        // already returned.
        const class_progression::Talent& talent = class_tree(meta)->nodes[node];
        return fmt::format("Requires {} points in lower rows of {}.", 5 * talent.row,
                           class_progression::branches(meta.archetype).at(talent.branch));
    }
    // Two nodes make a row, so node - 2 is the one directly below in rank order. Node 17 is in row
    // 1 of branch 17 / 14 = 1 and asks for 5 points in Survival and a rank in talent 15.
    return fmt::format("Requires {} points in lower rows of {}\nand a rank in {}.", 5 * default_row(node),
                       DEFAULT_BRANCHES[node / 14], class_progression::LEGACY_TALENTS[node - 2].name);
}

// ---------------------------------------------------------------------------------------------
// Achievements and perks.

std::uint32_t perk_points(const MetaProgress& meta) {
    std::uint32_t points = 0;
    for (std::size_t i = 0; i < ACHIEVEMENTS.size(); ++i)
        if (meta.achievements[i]) points += ACHIEVEMENTS[i].perk_points;
    return points;
}

namespace {
// The sum of 15, 30 and 45 for successive ranks, so rank 3 costs 15 * 3 * 4 / 2 = 90. Both perks
// at rank 3 would cost 180, more than the 100 points the achievements give.
std::uint32_t rank_cost(std::uint32_t rank) { return 15 * rank * (rank + 1) / 2; }
}  // namespace

std::uint32_t perk_cost(const MetaProgress& meta) { return rank_cost(meta.perks[0]) + rank_cost(meta.perks[1]); }

bool add_perk_rank(MetaProgress& meta, std::uint64_t perk, std::uint64_t completed_runs, std::uint64_t wins) {
    if (perk >= meta.perks.size() || meta.perks[perk] >= MAX_PERK_RANK) return false;
    if (perk == 0 && completed_runs < SECOND_THOUGHTS_RUNS) return false;
    if (perk == 1 && wins < 1) return false;
    const std::uint32_t points = perk_points(meta), cost = perk_cost(meta);
    // The subtraction is unsigned; a record that has overspent would otherwise wrap to a huge
    // balance.
    const std::uint32_t unspent = points > cost ? points - cost : 0;
    // The price of the next rank alone, which must agree with rank_cost: going from rank 1 to 2
    // costs 30, and 45 - 15 is 30.
    if (unspent < 15u * (meta.perks[perk] + 1u)) return false;
    ++meta.perks[perk];
    return true;
}

std::optional<std::size_t> first_equipped_uncollected(const MetaProgress& meta) {
    for (std::size_t p = 0; p < meta.equipped.size(); ++p)
        if (meta.equipped[p] && !meta.collected[p]) return p;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Validity and bonuses.

namespace {

// Counts code points and not bytes, so a two-byte letter uses up one place of the name.
std::size_t character_count(std::string_view text) {
    // UTF-8 continuation bytes belong to the character before them.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool skin_valid(const MetaProgress& meta) {
    if (meta.skin >= 4) return false;
    // An imported skin is checked even while another skin is chosen; skin 3 without one is refused
    // below.
    if (meta.custom_skin) return class_progression::skin_usable(meta.custom_skin->rgba);
    return meta.skin != 3;
}

bool talents_valid(const MetaProgress& meta, std::uint64_t talent_xp) {
    // Has to come first, since the loop below indexes the list up to TALENT_NODES.
    if (meta.talents.size() != TALENT_NODES) return false;
    if (spent_points(meta) > earned_points(talent_xp)) return false;
    for (std::uint64_t n = 0; n < TALENT_NODES; ++n)
        if (meta.talents[n] > node_max_rank(meta, n)) return false;
    return every_ranked_node_available(meta);
}

// Talent stat numbers of a class tree and the stat kinds they feed (stat 9 feeds none).
constexpr std::array<int, 16> TALENT_STAT_KINDS{0, 1, 2, 3, 4, 5, 6, 9, 10, -1, 7, 11, 13, 8, 17, 14};

// The leather pieces by position: head, boots, legs, chest, weapon.
struct PieceBonus {
    // Index into Bonuses.
    std::size_t kind;
    float value;
};
// Head and chest both feed kind 2, so wearing the two gives 0.05 + 0.1 = 0.15.
constexpr std::array<PieceBonus, 5> LEATHER_BONUSES{{{2, 0.05f}, {9, 0.03f}, {5, 0.02f}, {2, 0.1f}, {0, 0.08f}}};
constexpr PieceBonus ENCHANTER_HEAD_BONUS{1, 0.03f};

void add_gear_bonuses(const MetaProgress& meta, Bonuses& out) {
    // Flat health, extra targets and the pickup multiplier reach the run by their own fields.
    const class_gear::GearBonuses gear = class_gear::equipped_bonuses(meta.class_gear, meta.archetype);
    out[0] += gear.damage;
    out[1] += gear.ability_speed;
    out[3] += gear.critical_chance;
    out[4] += gear.critical_damage;
    out[5] += gear.damage_reduction;
    out[6] += gear.health_per_second;
    out[7] += gear.area;
    out[8] += gear.echo_chance;
    out[9] += gear.movement_speed;
    out[12] += gear.gold;
}

void add_leather_bonuses(const MetaProgress& meta, Bonuses& out) {
    for (std::size_t p = 0; p < LEATHER_BONUSES.size(); ++p) {
        // A piece worn without being collected adds nothing, so the sum does not depend on valid()
        // having refused such a record.
        if (!meta.equipped[p] || !meta.collected[p]) continue;
        // Archetype 2 gets 0.03 of kind 1 from the head piece in place of 0.05 of kind 2.
        const PieceBonus bonus = p == 0 && meta.archetype == 2 ? ENCHANTER_HEAD_BONUS : LEATHER_BONUSES[p];
        out[bonus.kind] += bonus.value;
    }
}

}  // namespace

bool MetaProgress::valid(std::uint64_t talent_xp) const {
    // The same limit as NAME_LIMIT, 24 characters, written as the first count refused.
    if (character_count(name) >= 25) return false;
    if (!skin_valid(*this)) return false;
    if (!class_progression::starter_allowed(archetype, starter)) return false;
    if (perks[0] > MAX_PERK_RANK || perks[1] > MAX_PERK_RANK) return false;
    if (!talents_valid(*this, talent_xp)) return false;
    if (!class_progression::builds_valid(*this, talent_xp) || !class_gear.valid() ||
        !class_progression::specs_valid(*this, talent_xp))
        return false;
    if (perk_cost(*this) > perk_points(*this)) return false;
    return !first_equipped_uncollected(*this);
}

bool append_to_name(std::string& name, std::string_view text) {
    // The loop relies on this check: it takes each length from the lead byte alone and reads
    // piece[1] without a bounds test.
    if (support::utf8_error(text)) return false;
    bool changed = false;
    std::size_t count = character_count(name);
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::string_view piece = text.substr(i, length);
        // Advances before the skips below, which would otherwise repeat the same character for
        // ever.
        i += length;
        // Only one- and two-byte characters can be control characters.
        const std::uint32_t code =
            length == 2 ? ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(piece[1]) & 0x3Fu) : lead;
        if (length <= 2 && (code < 32 || (code >= 127 && code <= 159))) continue;
        if (count + 1 > NAME_LIMIT) continue;
        name += piece;
        ++count;
        changed = true;
    }
    return changed;
}

// Starts from an empty name, so text that is not valid UTF-8 comes back empty.
std::string typed_form(std::string_view name) {
    std::string kept;
    append_to_name(kept, name);
    return kept;
}

bool MetaProgress::mark_seen(const std::string& key) {
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) return false;
    seen.push_back(key);
    return true;
}

Bonuses MetaProgress::bonuses() const {
    Bonuses out{};
    if (archetype == 0) {
        // Bounded by the list's real length, as this may be called on a record that valid() has
        // not passed.
        for (std::size_t n = 0; n < std::min(talents.size(), TALENT_NODES); ++n) {
            const class_progression::LegacyTalent& talent = class_progression::LEGACY_TALENTS[n];
            out[talent.stat_kind] += static_cast<float>(talents[n]) * talent.per_rank;
        }
    } else if (class_tree(*this)) {
        const class_progression::CompiledTalents compiled = class_progression::compile_talents(archetype, talents);
        // Kind -1 marks a stat without a bonus and has to be skipped before it is used as an
        // index.
        for (std::size_t stat = 0; stat < TALENT_STAT_KINDS.size(); ++stat)
            if (TALENT_STAT_KINDS[stat] >= 0) out[TALENT_STAT_KINDS[stat]] += compiled.stat_talents[stat];
    }
    // Class gear and leather exclude each other, so a class that uses its gear gets nothing from
    // leather pieces still marked as worn. Archetype 0 takes the leather branch.
    if (archetype >= 1 && archetype <= 9 && class_progression::uses_class_gear(*this)) {
        add_gear_bonuses(*this, out);
    } else {
        add_leather_bonuses(*this, out);
    }
    return out;
}

}  // namespace meta_progress

#pragma once
// The armory plugin, and the texts of the armory's details panel.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "armory/armory_state.hpp"
#include "catalogues/classes/class_progression.hpp"
#include "catalogues/items/amulets.hpp"
#include "catalogues/items/equipment.hpp"
#include "catalogues/items/progression_upgrades.hpp"
#include "catalogues/items/weapon_upgrades.hpp"
#include "engine/entity.hpp"
#include "meta/meta_progress.hpp"
#include "run/combat.hpp"
#include "run/loot.hpp"

namespace engine {
class App;
class World;
}  // namespace engine

namespace armory {

struct ArmoryPlugin {
    std::string name() const { return "ArmoryPlugin"; }
    void build(engine::App& app);
};

// A scrollbar's look for a viewport over its content (physical pixels) at a scroll offset
// (menu pixels): hidden while everything fits, else the thumb's height and top in percent.
struct ScrollThumb {
    bool hidden = true;
    float height_percent = 0.0f;
    float top_percent = 0.0f;
};
ScrollThumb scroll_thumb(float viewport, float content, float offset, float inverse_scale);

void update_scroll_thumbs(engine::World& world);

// Display names of the stat kinds 0 to 18.
extern const std::array<std::string_view, 19> STAT_NAMES;

// "+0.50 Health / second" for the flat kinds 6 and 14, "+5.0% Maximum health" for the others.
std::string bonus_line(std::uint64_t kind, float amount);

// The codex name of an amulet not yet found: the weapon it belongs to, or a shared amulet.
std::string amulet_codex_name(std::optional<std::uint64_t> spell_slot);

inline constexpr std::string_view SELECT_AN_ENTRY = "Select an entry to inspect its details.";

namespace detail {

namespace cp = class_progression;

// Bonus of a legacy leather piece by display position (stat kind and amount).
struct PieceBonus {
    std::uint64_t kind;
    float amount;
};
PieceBonus legacy_piece_bonus(cp::ClassId class_id, std::size_t position);

// The milestone text of a legacy node, empty for the nodes without one.
std::string_view milestone_text(std::uint64_t node);

// "{:02}:00" of a boss minute: whole minutes, never below 0.
std::string boss_time(float minute);

std::string codex_upgrade_text(std::uint64_t index, const combat::ForestData& forest);

template <class Meta>
std::string equipment_text(int page, std::uint64_t entry, const Meta& meta, const combat::ForestData& forest) {
    const std::size_t p = static_cast<std::size_t>(std::min<std::uint64_t>(entry, 4));
    if (const class_gear::Item* shown = cp::shown_gear(meta, p)) {
        return shown->name + "\n\n" + (cp::slot_collected(meta, p) ? "Collected" : "Not collected") + "\n\n" +
               cp::gear_stat_text(*shown);
    }
    if (page == 7) return std::string(SELECT_AN_ENTRY);
    const PieceBonus bonus = legacy_piece_bonus(meta.archetype, p);
    const std::string boss = p < forest.bosses.size() ? forest.bosses[p].display_name : std::string{};
    const float minute = p < forest.bosses.size() ? forest.bosses[p].minute : 0.0f;
    return cp::gear_names(meta)[p] + "\n\n" + (meta.collected.at(p) ? "Collected" : "Not collected") + "\n\n" +
           bonus_line(bonus.kind, bonus.amount) + "\n\nDropped by " + boss + "\n" + boss_time(minute) +
           "  |  60% chance\n\nAppearance and equipment bonuses are independent.";
}

template <class Meta>
std::string codex_text(std::uint64_t entry, const Meta& meta, const combat::ForestData& forest) {
    if (entry < progression::UPGRADE_NAMES.size()) return codex_upgrade_text(entry, forest);
    const std::uint64_t jewelry_rows = equipment::JEWELRY->size();
    const bool jewelry = entry - 135 < jewelry_rows;
    progression::LootOffer offer;
    std::string key;
    std::string unknown_name;
    if (jewelry) {
        offer.kind = progression::LOOT_JEWELRY;
        offer.row = entry - 135;
        key = "jewelry:" + std::to_string(offer.row);
        unknown_name = "Ring or trinket";
    } else {
        const std::uint64_t last = amulets::DEFINITIONS->size() - 1;
        offer.kind = progression::LOOT_AMULET;
        offer.row = std::min(entry - 135 - jewelry_rows, last);
        offer.rarity = amulets::DEFINITIONS->at(offer.row).rarity;
        key = "amulet:" + std::to_string(offer.row);
        unknown_name = amulet_codex_name(amulets::DEFINITIONS->at(offer.row).spell);
    }
    if (std::find(meta.seen.begin(), meta.seen.end(), key) != meta.seen.end())
        return equipment::loot_name(offer) + "\n\nDiscovered\n\n" +
               equipment::offer_text(equipment::Equipment{}, offer);
    return "Undiscovered\n\n" + unknown_name + "\n\nNot offered yet. Discover this item when it appears during a run.";
}

template <class Meta>
std::string talent_text(std::uint64_t entry, const Meta& meta, std::uint64_t experience) {
    const cp::ClassId c = meta.archetype;
    const std::uint64_t count = cp::node_count(c);
    if (count == 0) return std::string(SELECT_AN_ENTRY);
    const std::uint64_t n = std::min(entry, count - 1);
    const std::uint8_t rank = n < meta.talents.size() ? meta.talents[n] : 0;
    const std::string status = meta_progress::talent_status_text(meta, n, experience);
    if (c != 0) {
        const cp::Talent& talent = cp::tree_of(c)->nodes[n];
        return talent.name + " | Rank " + std::to_string(rank) + "/" + std::to_string(talent.max_rank) + "\n" +
               cp::branches(c).at(talent.branch) + "\n\n" +
               cp::rank_description(c, n, std::max<std::uint8_t>(rank, 1)) + "\n\n" + status;
    }
    const cp::LegacyTalent& legacy = cp::LEGACY_TALENTS[n];
    const std::uint64_t q = n % 14;
    return std::string(legacy.name) + "\n" + cp::branches(0)[n / 14] + " - Rank " + std::to_string(rank) + "/" +
           std::to_string(cp::max_rank(0, n)) + "\n\n" + bonus_line(legacy.stat_kind, legacy.per_rank) +
           " per rank\nCurrent: " + bonus_line(legacy.stat_kind, static_cast<float>(rank) * legacy.per_rank) + "\n\n" +
           std::string(milestone_text(n)) + "\n\n" + status + "\n\nRow requirement: " + std::to_string(5 * (q / 2)) +
           " points in lower rows.\nRight-click refund is blocked if another talent would lose a prerequisite.";
}

}  // namespace detail

// The details panel text of an armory page and entry. The profile gives its meta record
// (`meta`) and its talent experience (`talent_xp`).
template <class Profile>
std::string details_text(int page, std::uint64_t entry, const Profile& profile, const combat::ForestData& forest) {
    switch (page) {
        case 1:
        case 2:
        case 7: return detail::equipment_text(page, entry, profile.meta, forest);
        case 3: return detail::codex_text(entry, profile.meta, forest);
        case 4: return detail::talent_text(entry, profile.meta, profile.talent_xp);
        default: return std::string(SELECT_AN_ENTRY);
    }
}

}  // namespace armory

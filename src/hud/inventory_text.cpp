// The tooltip texts of what a run owns: jewelry, the amulet, passives and
// abilities (short, or with the damage broken down), and class armour.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "catalogues/classes/class_progression.hpp"
#include "catalogues/items/amulets.hpp"
#include "catalogues/items/arsenal.hpp"
#include "catalogues/items/equipment.hpp"
#include "catalogues/items/progression_upgrades.hpp"
#include "catalogues/items/weapon_upgrades.hpp"
#include "engine/render/color.hpp"
#include "hud/hud_view.hpp"
#include "hud/inventory.hpp"
#include "meta/meta_progress_records.hpp"
#include "run/combat.hpp"
#include "run/progression.hpp"
#include "support/stop.hpp"

namespace inventory {

namespace {

glm::vec4 rarity_tint(std::uint64_t rarity) {
    const engine::Color c = engine::Color::srgb_u8(hud::rarity_colour(rarity));
    return {c.red, c.green, c.blue, c.alpha};
}

// The position of an upgrade in WEAPON_UPGRADES is its weapon slot, so this search is the inverse
// of WEAPON_UPGRADES[slot]. No match means the upgrade is a passive; item_info and item_tooltip
// choose their layout by that.
std::optional<std::uint64_t> weapon_slot_of(std::uint64_t index) {
    const auto& upgrades = progression::WEAPON_UPGRADES;
    const auto found = std::find(upgrades.begin(), upgrades.end(), index);
    if (found == upgrades.end()) return std::nullopt;
    return static_cast<std::uint64_t>(found - upgrades.begin());
}

const arsenal::Definition& definition(std::uint64_t slot) { return arsenal::DEFINITIONS->at(slot); }

// Decides whether an ability gets the plain stat text instead of the damage breakdown. Four slots
// are fixed cases, and the other slots below 32 get the breakdown whatever their kind. From 32 on,
// kinds 9 and 11 and a raw damage of exactly zero choose the stat text. A slot past the end of
// forest.abilities fails the size test first and so falls to the breakdown.
bool uses_stat_text(std::uint64_t slot, const combat::ForestData& forest) {
    if (slot == 14 || slot == 18 || slot == 30 || slot == 31) return true;
    if (slot < 32) return false;
    const auto kind = definition(slot).kind;
    if (kind == 9 || kind == 11) return true;
    return slot < forest.abilities.size() && forest.abilities[slot].raw_damage == 0.0f;
}

// Takes one ability's damage apart, from a bare rank 1 figure to the final hit. `d` is the factor
// of the temporary buffs, where 1 means none, and `t` scales the damage figures to one tick. The
// crit arguments are the run's own values; the bonuses from progress are added further down.
std::string damage_breakdown(const progression::Progress& progress, std::uint64_t slot, float crit_chance,
                             float crit_multiplier, const combat::ForestData& forest, float d) {
    const float t = progression::per_tick_factor(progress, slot);
    // The base figure is computed on a fresh progress with only the class and rank 1 of this
    // weapon carried over, so levels, gear and other ranks of the run don't enter it. `t` still
    // comes from the real progress.
    progression::Progress baseline = combat::new_progress();
    baseline.class_of = progress.class_of;
    baseline.ranks[progression::WEAPON_UPGRADES[slot]] = 1;
    const float base = t * progression::ability_damage(baseline, slot, forest);
    const float damage = progression::ability_damage(progress, slot, forest);
    const float level = progression::level_damage_factor(progress);
    // Dividing the level factor out leaves the damage due to the weapon's rank, and the factor is
    // listed by itself as global damage. With damage 150, factor 1.5 and t 1 this gives 100 at
    // rank and +50% global.
    const float at_rank = damage / level * t;
    const float global = (level - 1.0f) * 100.0f;
    const float gear = equipment::stat_totals(progress.equipment)[0] * 100.0f;
    const auto& amulet = progress.equipment.amulet;
    const float bonus = amulet ? amulets::weapon_bonus(amulet->index, amulet->picks, slot).damage : 0.0f;
    const float temporary = (d - 1.0f) * 100.0f;
    // The amulet bonus is a fraction applied on top of ability_damage, and the temporary factor
    // multiplies that again. Damage 100 with bonus 0.2, d 1.5 and t 1 ends at 180.
    const float final_damage = (1.0f + bonus) * damage * d * t;
    const std::string_view full_label = arsenal::damage_label(slot);
    // Keeps what follows the nine characters of "Damage / ", so "Damage / tick" yields "tick"; a
    // label of another form becomes "hit". The text below puts its own "Damage / " in front again.
    const std::string label = full_label.size() > 8 && full_label.starts_with("Damage / ")
                                  ? std::string(full_label.substr(9))
                                  : std::string("hit");
    const auto bonuses = progression::total_bonuses(progress);
    const float chance = crit_chance + bonuses[3];
    // Crit chance above 100% isn't lost but is added to the multiplier. A chance of 1.3 with
    // multiplier 2 and a bonus of 0.1 gives 0.3 + 2 + 0.1 = 2.4 times the final damage, while the
    // line shows the chance capped at 100%.
    const float crit_damage = (std::max(chance - 1.0f, 0.0f) + crit_multiplier + bonuses[4]) * final_damage;
    const std::uint8_t kind = definition(slot).kind;
    // Kind 6 rules out crits only from slot 32 on; below that, slot 16 is the one exception.
    const std::string critical =
        slot == 16 || (slot >= 32 && kind == 6)
            ? std::string("Ticks cannot critically strike.")
            : fmt::format("Critical: {:.1f} ({:.1f}%)", crit_damage, std::min(chance, 1.0f) * 100.0f);
    const float cooldown = progression::ability_cooldown(progress, slot, forest);
    std::string text = fmt::format(
        "Base damage: {:.1f}\nAt weapon rank {}: {:.1f}\nGlobal damage: +{:.1f}%\n  Equipment: +{:.1f}%\n"
        "Amulet weapon bonus: +{:.1f}%\nTemporary buffs: +{:.0f}%\nDamage / {}: {:.1f}\n{}\nCooldown: {:.1f}s\n"
        "Popups show HP actually removed; overkill is excluded.",
        base, progress.ranks[progression::WEAPON_UPGRADES[slot]], at_rank, global, gear, bonus * 100.0f, temporary,
        label, final_damage, critical, cooldown);
    if (definition(slot).reference) {
        const std::string effect = progression::effect_line(progress, slot);
        if (!effect.empty()) text += "\n" + effect;
    }
    // Unlike the crit test above, this one goes by kind alone, for slots below 32 too.
    if (kind == 3 || kind == 6 || kind == 10)
        text += fmt::format("\nEffect duration: {:.1f}s | Tick: {:.2f}s", progression::ability_duration(progress, slot),
                            progression::tick_interval(progress, slot));
    return text;
}

// Fills in name and icon and leaves the body empty for the caller. The bound check has to come
// first, because both tables are then indexed directly.
ItemInfo upgrade_heading(std::uint64_t index) {
    if (index >= hud::UPGRADE_COUNT) support::stop("upgrade index beyond the upgrade table");
    return {std::string(hud::UPGRADE_NAMES[index]), {}, std::string(hud::UPGRADE_ICONS[index]), glm::vec4(1.0f)};
}

}  // namespace

float amulet_power(std::uint64_t row, std::uint32_t picks) { return amulets::growth_multiplier(row, picks) * 100.0f; }

// Keeps the number of lines, since item_info shows the result as a block. "Damage 10 -> 12\nSpeed
// 5" becomes "12\nSpeed 5": a line without an arrow passes unchanged. The loop condition allows
// start == size, so a trailing newline survives as an empty last line.
std::string current_values(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line(text.data() + start, end - start);
        if (const std::size_t arrow = line.rfind(" -> "); arrow != std::string_view::npos)
            line.remove_prefix(arrow + 4);
        if (start > 0) out += '\n';
        out += line;
        if (end == text.size()) break;
        start = end + 1;
    }
    return out;
}

// Rounds each line up to whole rows: 81 bytes at width 40 give (81 + 39) / 40 = 3. An empty line
// between others takes one row, but an empty body gives 0 and a trailing newline adds nothing. A
// carriage return before the newline isn't counted. `width` is a divisor and must not be zero.
std::uint64_t wrapped_lines(const std::string& body, std::uint64_t width) {
    std::uint64_t lines = 0;
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find('\n', start);
        const bool last = end == std::string::npos;
        if (last) end = body.size();
        std::size_t length = end - start;
        if (length > 0 && body[end - 1] == '\r') --length;
        lines += std::max<std::uint64_t>(1, (length + width - 1) / width);
        if (last) break;
        start = end + 1;
    }
    return lines;
}

// Handles the variant's alternatives in turn; the first two return, so the std::get further down
// meets an Upgrade.
ItemInfo item_info(const SlotContent& content, const progression::Progress& progress, float crit_chance,
                   float crit_multiplier, const combat::ForestData& forest, float temporary) {
    if (const auto* jewel = std::get_if<Jewelry>(&content)) {
        // Name and icon come from the catalogue row, but the rarity comes from the piece held in
        // progress, so the tint follows that piece.
        const equipment::Jewelry& row = support::at_or_stop(*equipment::JEWELRY, jewel->row);
        return {row.name, equipment::piece_text(progress.equipment, jewel->row), row.icon,
                rarity_tint(progress.equipment.items.at(jewel->row).rarity)};
    }
    if (std::holds_alternative<Amulet>(content)) {
        const auto& owned = progress.equipment.amulet;
        // Amulet content carries no row of its own, so the amulet is read from progress. Passing
        // Amulet while none is owned stops the program.
        if (!owned) support::stop("the amulet slot holds no amulet");
        const amulets::Definition& amulet = support::at_or_stop(*amulets::DEFINITIONS, owned->index);
        const std::string body =
            fmt::format("Amulet\n{} | {} {}\nPower: {:.1f}%\n\n{}", equipment::rarity_name(amulet.rarity), owned->picks,
                        owned->picks == 1 ? "find" : "finds", amulet_power(owned->index, owned->picks),
                        amulets::describe(owned->index, owned->picks));
        return {amulet.name, body, amulet.icon, rarity_tint(amulet.rarity)};
    }
    const std::uint64_t index = std::get<Upgrade>(content).index;
    ItemInfo info = upgrade_heading(index);
    const std::string description(weapon_upgrades::upgrade_description_text(index));
    const std::uint8_t rank = progress.ranks[index];
    const auto slot = weapon_slot_of(index);
    if (!slot) {
        // upgrade_text is asked on a copy one rank lower, so that the part after each arrow, which
        // current_values keeps, speaks of the rank held: at rank 3 the copy holds 2. Rank 0 stays
        // 0, as subtracting would wrap the byte to 255.
        progression::Progress before = progress;
        before.ranks[index] = static_cast<std::uint8_t>(rank > 0 ? rank - 1 : 0);
        const std::string stats = current_values(progression::upgrade_text(before, index, forest));
        info.body = fmt::format("Passive | Rank {} / 8\n\n{}\n\n{}", rank, description, stats);
        return info;
    }
    const std::string stats = uses_stat_text(*slot, forest)
                                  ? progression::ability_stat_text(progress, *slot, forest, temporary)
                                  : damage_breakdown(progress, *slot, crit_chance, crit_multiplier, forest, temporary);
    info.body = fmt::format("Ability | Rank {}\n\n{}\n\n{}", rank, description, stats);
    return info;
}

// Jewelry, the amulet and passives have no weapon slot and go to item_info whatever `detailed`
// says. The short ability text uses ability_stat_text even where the full one would show a
// breakdown, and leaves the crit values unused.
ItemInfo item_tooltip(const SlotContent& content, const progression::Progress& progress, float crit_chance,
                      float crit_multiplier, const combat::ForestData& forest, float temporary, bool detailed) {
    const auto* upgrade = std::get_if<Upgrade>(&content);
    const auto slot = upgrade ? weapon_slot_of(upgrade->index) : std::nullopt;
    if (detailed || !slot) return item_info(content, progress, crit_chance, crit_multiplier, forest, temporary);
    ItemInfo info = upgrade_heading(upgrade->index);
    info.body = fmt::format("Ability | Rank {}\n{}\n\n{}\n\n{}\nH: Damage details", progress.ranks[upgrade->index],
                            progression::damage_kind_text(progress, *slot, forest),
                            weapon_upgrades::upgrade_description_text(upgrade->index),
                            progression::ability_stat_text(progress, *slot, forest, temporary));
    return info;
}

bool worn(const meta_progress::MetaProgress& meta, std::uint64_t position) {
    return class_progression::slot_collected(meta, position) && class_progression::is_equipped(meta, position);
}

ItemInfo armor_info(const meta_progress::MetaProgress& meta, std::uint64_t position) {
    constexpr std::array<std::string_view, 4> PLACES = {"head", "feet", "legs", "chest"};
    constexpr std::array<std::string_view, 4> LEATHER = {"leather_helmet", "leather_boots", "leather_leggings",
                                                         "leather_chestplate"};
    // Guards the four-entry arrays here and the indexing of the gear names and keys below.
    if (position > 3) support::stop("armour position beyond the four worn places");
    if (worn(meta, position)) {
        // shown_gear can yield null for a worn place; the body then falls back to a fixed text,
        // while name and icon still come from the class's gear lists.
        const class_gear::Item* item = class_progression::shown_gear(meta, position);
        return {class_progression::gear_names(meta)[position],
                item ? class_progression::gear_stat_text(*item) : std::string("Equipped armor"),
                class_progression::gear_keys(meta)[position], glm::vec4(1.0f)};
    }
    // Both arrays follow the position order, so position 1 gives "Empty feet slot" with the
    // leather_boots icon. Reordering one without the other would mismatch them.
    return {fmt::format("Empty {} slot", PLACES[position]),
            "Collect class armor from bosses. Equip it in Equipment between runs.", std::string(LEATHER[position]),
            glm::vec4(1.0f)};
}

}  // namespace inventory

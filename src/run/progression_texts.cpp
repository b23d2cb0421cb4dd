// The level-up cards' texts and figures on the run's progression record: the card text of an
// upgrade before and after its modifiers, the rarity a card shows, a slot's target count and
// its kind line.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "catalogues/items/amulets.hpp"
#include "catalogues/items/arsenal.hpp"
#include "catalogues/items/weapon_upgrades.hpp"
#include "run/combat.hpp"
#include "run/progression.hpp"
#include "support/number_format.hpp"
#include "support/numbers.hpp"
#include "support/saturate.hpp"

namespace progression {

// An open loot choice takes precedence: `row` then indexes the loot offers, and a row past their
// end gives none. Otherwise `row` indexes the three level-up cards through `at`, so a row of 3 or
// more throws instead of returning none.
std::optional<std::uint64_t> offer_rarity(const Progress& progress, std::size_t row) {
    if (progress.loot) {
        const auto& offers = progress.loot->offers;
        if (row >= offers.size()) return std::nullopt;
        const auto& offer = offers[row];
        switch (offer.kind) {
            case LOOT_JEWELRY: return offer.rarity;
            // An amulet offer carries a row of the amulet table rather than relying on its own
            // rarity field, so the rarity is looked up there; a row outside the table throws.
            case LOOT_AMULET: return amulets::DEFINITIONS->at(offer.row).rarity;
            // Gold still gets a rarity, 0, so a loot card within range never comes back as none.
            default: return 0;
        }
    }
    const weapon_upgrades::UpgradeOffer& offer = progress.offer_details.at(row);
    // The slot bound has to be tested before the next line, which indexes the table by slot
    // without a check of its own.
    if (!weapon_upgrades::is_weapon_offer(offer) || offer.slot >= WEAPON_COUNT) return std::nullopt;
    // The details and the offered index are held in separate arrays. The rarity counts only when
    // both name the same upgrade, so details that belong to another card are not shown on this
    // one.
    if (WEAPON_UPGRADES[offer.slot] != progress.offers.at(row)) return std::nullopt;
    return offer.rarity;
}

namespace {

// Adds the slot's picked extra targets, its forest targets, class gear, talents and amulet,
// without floor or cap. With 1 forest target, 2 extra, 1 from gear, 1 from talents and no amulet
// the sum is 5. The additions saturate, so a huge count cannot wrap round to a small one.
std::uint64_t uncapped_targets(const std::vector<combat::AbilityDefinition>& rows, std::uint64_t slot,
                               const Progress& progress) {
    using support::saturating_add;
    const auto& held = progress.equipment.amulet;
    const std::uint64_t amulet = held ? amulets::weapon_bonus(held->index, held->picks, slot).targets : 0;
    // Talent bonuses are stored as floats, so the target bonus is turned into a whole count before
    // it joins the integer sum.
    const std::uint64_t talents = support::saturating_cast<std::uint64_t>(slot_talents(progress, slot).targets);
    std::uint64_t total = saturating_add(progress.slots.at(slot).extra_targets, rows.at(slot).targets);
    total = saturating_add(total, progress.gear_targets);
    total = saturating_add(total, talents);
    return saturating_add(total, amulet);
}

}  // namespace

std::uint64_t effective_targets(const std::vector<combat::AbilityDefinition>& rows, std::uint64_t slot,
                                const Progress& progress) {
    // The floor comes before the cap: a sum of 0 becomes 1, and a sum of 5 becomes 3 on a slot
    // that shares the cap but stays 5 elsewhere.
    std::uint64_t total = std::max<std::uint64_t>(uncapped_targets(rows, slot, progress), 1);
    if (weapon_upgrades::shares_target_cap(slot)) total = std::min<std::uint64_t>(total, 3);
    return total;
}

std::string damage_kind_text(const Progress& progress, std::uint64_t slot, const combat::ForestData& forest) {
    const arsenal::Definition& row = arsenal::definition(slot);
    // This count has the floor of 1 but not the shared cap of 3, so for a slot sharing that cap it
    // can exceed what `effective_targets` returns.
    const std::uint64_t n = std::max<std::uint64_t>(uncapped_targets(forest.abilities, slot, progress), 1);
    std::string type;
    switch (row.kind) {
        case 2: type = "Area around you"; break;
        // The kind alone does not tell where a field lands: a non-zero forest range means it is
        // placed at the target, a range of exactly 0 at the player.
        case 3: type = forest.abilities.at(slot).range != 0.0f ? "Field at target" : "Field at your position"; break;
        case 4: type = fmt::format("Chain | Targets: {}", n); break;
        case 5:
        case 7: type = fmt::format("Melee | Targets: {}", n); break;
        case 6: type = fmt::format("Damage over time | Targets: {}", n); break;
        case 8: type = "Frontal cone"; break;
        case 9: type = "Self | Auto in combat"; break;
        case 10: type = "Deployed at your position"; break;
        case 11: type = "Triggered ability"; break;
        // Kinds without a case of their own are told apart by projectile speed: above 0 it is a
        // projectile, otherwise the hit is instant.
        default: type = fmt::format("{} | Targets: {}", row.projectile_speed > 0.0f ? "Projectile" : "Instant hit", n);
    }
    return fmt::format("{}\nSchool: {}", type, weapon_upgrades::school_name(row.school));
}

// --- upgrade card texts ---------------------------------------------------------------------

namespace {

bool has_modifier(const weapon_upgrades::UpgradeOffer& offer, weapon_upgrades::Modifier kind) {
    return std::any_of(offer.modifiers.begin(), offer.modifiers.end(),
                       [&](const std::optional<weapon_upgrades::Modifier>& m) { return m && *m == kind; });
}

std::uint64_t amulet_extra_count(const Progress& p, std::uint64_t slot) {
    const auto& held = p.equipment.amulet;
    return held ? amulets::weapon_bonus(held->index, held->picks, slot).targets : 0;
}

// The figure a card prints: ability damage, raised by the amulet's share, then cut down to one hit
// or tick. For example 100 damage with a share of 0.2 and a tick factor of 0.25 gives 100 x 1.2 x
// 0.25 = 30.
float damage_figure(const Progress& p, std::uint64_t slot, const combat::ForestData& forest) {
    return ability_damage(p, slot, forest) * (1.0f + amulet_damage_share(p, slot)) * per_tick_factor(p, slot);
}

// Rounds before the integer conversion, with ties going to the even number, so 2.5 prints as 2 and
// 3.5 as 4. `damage_line` compares with the same rounding and must stay in step with it.
std::string whole_grouped(float value) {
    return weapon_upgrades::grouped_integer(support::saturating_cast<std::uint64_t>(support::round_half_even(value)));
}

// Computes the same figure on both records, which must differ only by the card's effect for the
// arrow to show what the card does. A weapon not yet owned has no earlier figure to compare, so
// only the new one is printed.
std::string damage_line(const Progress& before, const Progress& after, std::uint64_t slot,
                        const combat::ForestData& forest, bool owned) {
    const std::string_view label = arsenal::damage_label(slot);
    const float b = damage_figure(before, slot, forest);
    const float a = damage_figure(after, slot, forest);
    if (!owned) return fmt::format("{}: {}", label, whole_grouped(a));
    if (support::round_half_even(b) != support::round_half_even(a))
        return fmt::format("{}: {} -> {}", label, whole_grouped(b), whole_grouped(a));
    // Reached when both figures round to the same whole number. One decimal keeps a small gain
    // visible: 10.2 and 10.4 would both read 10, so the line says 10.2 -> 10.4.
    return fmt::format("{}: {} -> {}", label, numbers::group_digits(support::fixed(b, 1)),
                       numbers::group_digits(support::fixed(a, 1)));
}

// The wording of a count line and the part of the count that the card's own modifiers don't touch.
// `count_line` adds class gear and the slot's extra targets on top.
struct CountLabel {
    std::string_view label;
    std::uint64_t base;
    std::uint64_t added;
};

// Picks which sources count for a slot. Some low slots start from a fixed number instead of the
// forest targets, and talents are counted only for the projectile group and the default case. A
// default slot with 2 forest targets, 1 from talents and 1 from the amulet yields base 2 and added
// 2.
CountLabel count_label(const Progress& p, std::uint64_t slot, const combat::ForestData& forest) {
    const std::uint64_t forest_targets = forest.abilities.at(slot).targets;
    const auto talent_count = support::saturating_cast<std::uint64_t>(slot_talents(p, slot).targets);
    const std::uint64_t above_eleven = support::saturating_add(talent_count, amulet_extra_count(p, slot));
    switch (slot) {
        case 4: return {"Arrows per shot", 1, 0};
        case 5: return {"Arrows per shot", 3, 0};
        case 7: return {"Flasks per throw", 1, 0};
        case 9: return {"TNT per throw", 1, 0};
        case 11: return {"Wolves", 1, amulet_extra_count(p, slot)};
        case 19:
        case 20:
        case 21:
        case 29: return {"Projectiles per cast", forest_targets, above_eleven};
        case 0:
        case 3:
        case 6: return {"Targets per hit", forest_targets, amulet_extra_count(p, slot)};
        case 1:
        case 2:
        case 8:
        case 10: return {"Targets per hit", forest_targets, 0};
        default: return {"Targets per hit", forest_targets, above_eleven};
    }
}

// Both sides share one fixed part, so the difference comes from the offer's extra targets alone.
// With base 1, added 1, no gear and extra targets going from 0 to 1, the line ends in 2 -> 3 (+1).
std::string count_line(const Progress& p, const weapon_upgrades::UpgradeOffer& offer, const combat::ForestData& forest,
                       bool owned) {
    using support::saturating_add;
    const CountLabel c = count_label(p, offer.slot, forest);
    const std::uint64_t fixed_part = saturating_add(saturating_add(c.base, c.added), p.gear_targets);
    const std::uint64_t before = saturating_add(fixed_part, offer.before.extra_targets);
    const std::uint64_t after = saturating_add(fixed_part, offer.after.extra_targets);
    if (!owned) return fmt::format("{}: {}", c.label, after);
    // The counts are unsigned, so a plain subtraction would wrap to a huge number if the offer
    // ever lowered them; the gain then shows as 0.
    const std::uint64_t gain = offer.after.extra_targets >= offer.before.extra_targets
                                   ? offer.after.extra_targets - offer.before.extra_targets
                                   : 0;
    return fmt::format("{}: {} -> {} (+{})", c.label, before, after, gain);
}

// Builds a base in seconds, multiplies it by the offer's duration factor before and after, and
// adds flat amulet seconds last. In slot 7 with factors 1.0 and 1.2 and 1 flat second, 4 x 1.0 + 1
// and 4 x 1.2 + 1 give 5.0s -> 5.8s.
std::string duration_line(const Progress& p, const weapon_upgrades::UpgradeOffer& offer) {
    const std::uint64_t slot = offer.slot;
    float base = 0.0f;
    float add = 0.0f;
    if (slot > 11) {
        const arsenal::Definition& row = arsenal::definition(slot);
        base = row.duration;
        if (row.reference) base = base * 1.4f;
        float amulet = 0.0f;
        if (const auto& held = p.equipment.amulet)
            amulet = amulets::spell_modifier(held->index, held->picks, slot, amulets::MOD_DURATION);
        // Talent and amulet shares are added together before they multiply, so they don't
        // compound. A reference weapon of 10 s becomes 14 s, and two shares of 0.1 make that 16.8
        // s.
        base = base * (1.0f + slot_talents(p, slot).duration + amulet);
    } else {
        base = slot == 7 ? 4.0f : 3.0f;
        if (slot == 7 && p.equipment.amulet) {
            const auto& held = *p.equipment.amulet;
            const float scale = amulets::growth_multiplier(held.index, held.picks);
            // Sums each duration effect of the held amulet that names slot 7, scaled by the
            // amulet's growth. These seconds stay outside the offer's factor, so the card does not
            // enlarge them.
            for (const amulets::Effect& effect : amulets::DEFINITIONS->at(held.index).effects)
                if (const auto* d = std::get_if<amulets::Duration>(&effect); d && d->slot == 7)
                    add += d->seconds * scale;
        }
    }
    return fmt::format("Duration: {}s -> {}s", support::fixed(base * offer.before.duration + add, 1),
                       support::fixed(base * offer.after.duration + add, 1));
}

std::string area_line(float before, float after) {
    return fmt::format("Area: {}x -> {}x", support::fixed(before, 2), support::fixed(after, 2));
}

// Chooses between `detailed_lines` and `generic_lines`. Slots up to 31 are detailed apart from
// four exceptions; later slots qualify by kind and need non-zero raw damage, since the detailed
// text opens with a damage line.
bool gets_detailed_text(std::uint64_t slot, const combat::ForestData& forest) {
    if (slot <= 31) return slot != 14 && slot != 18 && slot != 30 && slot != 31;
    const arsenal::Definition& row = arsenal::definition(slot);
    return row.kind != arsenal::KIND_SELF && row.kind != arsenal::KIND_TRIGGERED &&
           forest.abilities.at(slot).raw_damage != 0.0f;
}

// Up to slot 31 only the three listed slots show duration and tick lines, whatever their kind
// says; above that the kind decides. A new ticking weapon in the low range must therefore be added
// to the list.
bool shows_field_lines(std::uint64_t slot) {
    if (slot == 16 || slot == 24 || slot == 25) return true;
    const auto kind = arsenal::definition(slot).kind;
    return slot > 31 && (kind == arsenal::KIND_FIELD || kind == arsenal::KIND_DOT || kind == arsenal::KIND_DEPLOYED);
}

// Lines appear in a fixed order: damage, cooldown, the card's modifiers in their stored order,
// field figures, then the effect text. A rank of 0 before the pick marks a new weapon, which shows
// its cooldown even when the card carries no cooldown modifier.
std::vector<std::string> detailed_lines(const Progress& before, const Progress& after,
                                        const weapon_upgrades::UpgradeOffer& offer, const combat::ForestData& forest) {
    const std::uint64_t slot = offer.slot;
    const bool owned = offer.rank_before != 0;
    std::vector<std::string> lines;
    lines.push_back(damage_line(before, after, slot, forest, owned));
    if (!owned) {
        lines.push_back(fmt::format("Cooldown: {}s", support::fixed(ability_cooldown(after, slot, forest), 1)));
    } else if (has_modifier(offer, weapon_upgrades::COOLDOWN)) {
        lines.push_back(fmt::format("Cooldown: {}s -> {}s", support::fixed(ability_cooldown(before, slot, forest), 1),
                                    support::fixed(ability_cooldown(after, slot, forest), 1)));
    }
    for (const auto& modifier : offer.modifiers) {
        if (!modifier) continue;
        if (*modifier == weapon_upgrades::COUNT) lines.push_back(count_line(before, offer, forest, owned));
        if (*modifier == weapon_upgrades::AREA) lines.push_back(area_line(offer.before.area, offer.after.area));
        if (*modifier == weapon_upgrades::DURATION) lines.push_back(duration_line(before, offer));
    }
    if (shows_field_lines(slot)) {
        // A duration modifier has already printed its own before and after line in the loop above,
        // so the plain duration is left out to avoid stating it twice.
        if (!has_modifier(offer, weapon_upgrades::DURATION))
            lines.push_back(fmt::format("{} duration: {}s",
                                        arsenal::definition(slot).kind == arsenal::KIND_DOT ? "Effect" : "Field",
                                        support::fixed(ability_duration(after, slot), 1)));
        lines.push_back(fmt::format("Tick interval: {}s", support::fixed(tick_interval(after, slot), 2)));
    }
    if (arsenal::definition(slot).reference) {
        std::string effect = effect_line(after, slot);
        if (!effect.empty()) lines.push_back(std::move(effect));
    }
    return lines;
}

// Splits at newlines and keeps empty lines, so positions stay comparable: an empty text gives one
// empty line, and a trailing newline gives an empty last line. The views point into the caller's
// string, which must outlive them.
std::vector<std::string_view> text_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        if (end == text.size()) break;
        start = end + 1;
    }
    return lines;
}

// Finds what the card changes by printing the slot's stat text for both records and comparing them
// line by line. Lines are paired by position, so a stat line that appears in only one text would
// shift the pairs after it.
std::vector<std::string> generic_lines(const Progress& before, const Progress& after,
                                       const weapon_upgrades::UpgradeOffer& offer, const combat::ForestData& forest) {
    const std::uint64_t slot = offer.slot;
    const std::string after_text = ability_stat_text(after, slot, forest, 1.0f);
    if (offer.rank_before == 0) return {after_text};
    const std::string before_text = ability_stat_text(before, slot, forest, 1.0f);
    const auto old_lines = text_lines(before_text);
    const auto new_lines = text_lines(after_text);
    std::vector<std::string> lines;
    for (std::size_t k = 0; k < old_lines.size() && k < new_lines.size(); ++k) {
        if (old_lines[k] == new_lines[k]) continue;
        // The label is already in the old line, so it is cut from the new one: "Cooldown: 5.0s"
        // and "Cooldown: 4.5s" become "Cooldown: 5.0s -> 4.5s". A line without a colon and space
        // is kept whole.
        std::string_view value = new_lines[k];
        if (const std::size_t colon = value.find(": "); colon != std::string_view::npos)
            value = value.substr(colon + 2);
        lines.push_back(fmt::format("{} -> {}", old_lines[k], value));
    }
    for (const auto& modifier : offer.modifiers) {
        if (!modifier) continue;
        // These counts pass through the floor and the shared cap, so a capped slot already at 3
        // reads 3 -> 3.
        if (*modifier == weapon_upgrades::COUNT)
            lines.push_back(fmt::format("Targets: {} -> {}", effective_targets(forest.abilities, slot, before),
                                        effective_targets(forest.abilities, slot, after)));
        if (*modifier == weapon_upgrades::AREA)
            lines.push_back(area_line(before.slots.at(slot).area, after.slots.at(slot).area));
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += lines[i];
    }
    return text;
}

}  // namespace

namespace {

// Whether an offer row holds a weapon's card at all: rolled for a weapon, with or without a
// modifier (a row of a passive or fallback card holds none).
bool holds_weapon_offer(const weapon_upgrades::UpgradeOffer& row) {
    // Only the first modifier decides. This test is looser than `is_weapon_offer`, which lets
    // `upgrade_text` tell a card without a modifier, shown as empty text, from no card at all,
    // shown as the current stats.
    const auto& first = row.modifiers[0];
    return first.has_value() && static_cast<std::uint8_t>(*first) != NOT_A_WEAPON_OFFER;
}

}  // namespace

// Resolves the index to a passive or a weapon slot. A weapon with a matching card is described by
// comparing the run with a copy that has the card applied; the run itself is never changed.
std::string upgrade_text(const Progress& progress, std::uint64_t index, const combat::ForestData& forest) {
    if (index >= UPGRADE_COUNT) return {};
    const auto slot = weapon_slot(index);
    if (!slot) {
        Progress raised = progress;
        // The rank is a single byte, so the sum is done in a wider type and held at 255; otherwise
        // a rank of 255 would wrap to 0.
        raised.ranks[index] = static_cast<std::uint8_t>(std::min<unsigned>(progress.ranks[index] + 1u, 255u));
        return weapon_upgrades::passive_text(index, progress.ranks[index], level_damage_factor(progress),
                                             level_damage_factor(raised))
            .value_or(std::string{});
    }
    const weapon_upgrades::UpgradeOffer* offer = nullptr;
    for (const weapon_upgrades::UpgradeOffer& row : progress.offer_details)
        if (holds_weapon_offer(row) && row.slot == *slot) {
            offer = &row;
            break;
        }
    // No card names this slot, so this is a plain tooltip and the weapon's present figures are
    // shown.
    if (!offer) return ability_stat_text(progress, *slot, forest, 1.0f);
    // A card rolled for another state of the slot, or one without a modifier, shows nothing
    // rather than wrong figures.
    if (!weapon_upgrades::is_weapon_offer(*offer)) return {};
    if (weapon_upgrades::mods_of(progress.slots.at(*slot)) != offer->before ||
        progress.ranks[index] != offer->rank_before)
        return {};
    // The copy needs both the new modifiers and the new rank before any line is built, because the
    // formulas read them from the record and not from the offer.
    Progress after = progress;
    weapon_upgrades::store_mods(offer->after, after.slots[*slot]);
    after.ranks[index] = offer->rank_after;
    const auto lines = gets_detailed_text(*slot, forest) ? detailed_lines(progress, after, *offer, forest)
                                                         : generic_lines(progress, after, *offer, forest);
    return joined(lines);
}

}  // namespace progression

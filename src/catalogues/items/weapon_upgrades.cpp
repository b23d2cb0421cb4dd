#include "catalogues/items/weapon_upgrades.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "app/numbers.hpp"
#include "catalogues/items/amulets.hpp"
#include "catalogues/items/arsenal.hpp"
#include "run/combat.hpp"
#include "run/progression.hpp"
#include "support/saturate.hpp"
#include "support/catalogue.hpp"
#include "support/number_format.hpp"
#include "support/stop.hpp"

namespace weapon_upgrades {

namespace {

// Factor of each modifier kind by rarity 0 to 4.
constexpr std::array<float, 5> DAMAGE_FACTORS{0.18f, 0.25f, 0.34f, 0.46f, 0.65f};
constexpr std::array<float, 5> COOLDOWN_FACTORS{0.07f, 0.10f, 0.13f, 0.17f, 0.23f};
constexpr std::array<std::uint64_t, 5> COUNT_STEPS{1, 1, 1, 2, 2};
constexpr std::array<float, 5> AREA_FACTORS{0.12f, 0.18f, 0.25f, 0.35f, 0.50f};
constexpr std::array<float, 5> DURATION_FACTORS{0.15f, 0.22f, 0.30f, 0.40f, 0.60f};

void apply_modifier(WeaponMods& after, Modifier kind, std::uint64_t rarity, std::uint64_t count_cap) {
    switch (kind) {
        case DAMAGE: {
            const float damage_picks = static_cast<float>(after.picks[DAMAGE]);
            after.power = after.power * (1.0f + DAMAGE_FACTORS[rarity] / (1.0f + 0.5f * damage_picks));
            break;
        }
        case COOLDOWN:
            after.cooldown = after.cooldown - COOLDOWN_FACTORS[rarity] * std::max(after.cooldown - 0.2f, 0.0f) / 0.8f;
            break;
        case COUNT: after.extra_targets = std::min(after.extra_targets + COUNT_STEPS[rarity], count_cap); break;
        case AREA: after.area = after.area + AREA_FACTORS[rarity] * 0.25f * std::max(5.0f - after.area, 0.0f); break;
        case DURATION:
            after.duration = after.duration + DURATION_FACTORS[rarity] * std::max(6.0f - after.duration, 0.0f) / 5.0f;
            break;
    }
}

}  // namespace

UpgradeOffer apply_offer(std::uint64_t slot, const WeaponMods& mods, std::uint8_t rank, std::uint64_t rarity,
                         const std::vector<Modifier>& modifiers, const std::vector<Modifier>& eligible,
                         std::uint64_t count_cap) {
    UpgradeOffer offer;
    offer.slot = slot;
    offer.rarity = rarity;
    offer.before = mods;
    offer.after = mods;
    offer.rank_before = rank;
    offer.rank_after = rank;
    const std::size_t applied = std::min<std::size_t>(modifiers.size(), rarity == 4 ? 2 : 1);
    for (std::size_t i = 0; i < applied; ++i) {
        const Modifier m = modifiers[i];
        const bool allowed = std::find(eligible.begin(), eligible.end(), m) != eligible.end();
        if (!(rarity < 5 && allowed)) support::stop_assertion("rarity < 5 && self.eligible_weapon_mods(slot).contains(&m)");
        if (std::find(offer.modifiers.begin(), offer.modifiers.end(), std::optional<Modifier>(m)) != offer.modifiers.end())
            support::stop_assertion("!offer.modifiers.contains(&Some(m))");
        offer.modifiers[i] = m;
        apply_modifier(offer.after, m, rarity, count_cap);
        if (offer.after.picks[m] < 0xFFFF) ++offer.after.picks[m];
        offer.rank_after = static_cast<std::uint8_t>(std::min<unsigned>(offer.rank_after + 1u, 255u));
        // Every rank step also grows the damage a little, less at high ranks.
        const float steps = static_cast<float>(std::max<int>(offer.rank_after - 2, 0));
        offer.after.power = offer.after.power * (1.0f + 0.04f / (1.0f + 0.125f * steps));
    }
    return offer;
}

std::vector<Modifier> eligible_kinds(const std::vector<std::uint8_t>& upgrade_types, const WeaponMods& mods,
                                     std::uint64_t count_cap, bool permanent_effect) {
    std::vector<Modifier> kinds;
    for (std::uint8_t type : upgrade_types) {
        if (type >= MODIFIER_KINDS) continue;
        const auto kind = static_cast<Modifier>(type);
        bool keep = false;
        switch (kind) {
            case DAMAGE: keep = true; break;
            case COOLDOWN: keep = !permanent_effect && mods.cooldown > 0.205f; break;
            case COUNT: keep = mods.extra_targets < count_cap; break;
            case AREA: keep = mods.area < 4.995f; break;
            case DURATION: keep = !permanent_effect && mods.duration < 5.995f; break;
        }
        if (keep) kinds.push_back(kind);
    }
    return kinds;
}

bool shares_target_cap(std::uint64_t slot) {
    const auto& reference = arsenal::definition(slot).reference;
    if (!reference) return false;
    return *reference == "faerie_fire" || *reference == "seal_fate" || *reference == "lightwell" ||
           *reference == "soul_fire";
}

std::uint64_t extra_target_cap_for(std::uint64_t slot, std::uint64_t used) {
    if (slot == 11) return 2;  // the wolf pack: two more wolves from upgrades, whatever else gives
    if (!shares_target_cap(slot)) return 12;
    return used <= 2 ? 2 - used : 0;
}

std::optional<std::string> stat_change_line(std::string_view old_line, std::string_view new_line) {
    if (old_line == new_line) return std::nullopt;
    std::string_view value = new_line;
    if (const std::size_t first = new_line.find(": "); first != std::string_view::npos) {
        value = new_line.substr(first + 2);
        if (const std::size_t second = value.find(": "); second != std::string_view::npos) value = value.substr(0, second);
    }
    return fmt::format("{} -> {}", old_line, value);
}

namespace {

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace

std::vector<std::string> stat_change_lines(std::string_view old_text, std::string_view new_text) {
    const auto old_lines = split_lines(old_text);
    const auto new_lines = split_lines(new_text);
    std::vector<std::string> changes;
    for (std::size_t k = 0; k < old_lines.size() && k < new_lines.size(); ++k)
        if (auto line = stat_change_line(old_lines[k], new_lines[k])) changes.push_back(std::move(*line));
    return changes;
}

std::string grouped_integer(std::uint64_t n) { return numbers::group_digits(std::to_string(n)); }

std::string_view school_name(std::uint64_t school) {
    static constexpr std::array<std::string_view, 7> NAMES{"Physical", "Holy", "Fire", "Nature", "Frost", "Shadow", "Arcane"};
    return school < NAMES.size() ? NAMES[school] : NAMES[0];
}

std::optional<std::string> passive_text(std::uint64_t index, std::uint32_t rank, float level_factor_before,
                                        float level_factor_after) {
    const auto r = static_cast<float>(rank);
    const auto next = static_cast<float>(rank) + 1.0f;
    const auto whole = [](float value) { return support::fixed(value, 0); };
    const auto tenth = [](float value) { return support::fixed(value, 1); };
    switch (index) {
        case 4:
            return fmt::format("All-weapon damage\n{}x -> {}x", support::fixed(level_factor_before, 2),
                               support::fixed(level_factor_after, 2));
        case 5: return fmt::format("Attack speed bonus\n+{}% -> +{}%", whole(12 * r), whole(12 * next));
        case 6: return fmt::format("Damage reduction bonus\n+{}% -> +{}%", tenth(2.5f * r), tenth(2.5f * next));
        case 7: return fmt::format("Maximum health bonus\n+{}% -> +{}%", whole(12 * r), whole(12 * next));
        case 8: return fmt::format("Regeneration bonus\n+{}/s -> +{}/s", tenth(0.6f * r), tenth(0.6f * next));
        case 17: return fmt::format("Area bonus\n+{}% -> +{}%", whole(8 * r), whole(8 * next));
        case 18: return std::string("Extra projectile targets\n+0 -> +0");
        case 19: return fmt::format("Gold bonus\n+{}% -> +{}%", whole(8 * r), whole(8 * next));
        case 20: return fmt::format("Treasure luck bonus\n+{}% -> +{}%", whole(5 * r), whole(5 * next));
        case 21: return fmt::format("Melee damage reflected\n{}% -> {}%", whole(20 * r), whole(20 * next));
        case 22: return fmt::format("Movement speed bonus\n+{}% -> +{}%", whole(4 * r), whole(4 * next));
        case 23: return fmt::format("Health restored per kill\n{} -> {}", tenth(0.3f * r), tenth(0.3f * next));
        default: return std::nullopt;
    }
}

std::vector<std::string> build_descriptions(std::string_view document) {
    const support::CatalogueChecks check{"Upgrade descriptions"};
    auto texts = support::parse_catalogue<std::vector<std::string>>(document, check.name());
    check.equal(texts.size(), std::size_t{135}, "upgrade description count");
    return texts;
}

combat::ForestData build_embedded_forest(std::string_view document) {
    auto forest = combat::read_forest_data(document);
    if (!forest) support::stop_catalogue("Embedded forest", forest.error());
    return std::move(*forest);
}

namespace {

constinit const support::Catalogue<std::vector<std::string>> DESCRIPTIONS{[] {
    return build_descriptions(support::catalogue_document("upgrade_descriptions.json", "Upgrade descriptions"));
}};

}  // namespace

std::string_view upgrade_description_text(std::uint64_t index) {
    const auto& texts = *DESCRIPTIONS;
    if (index >= texts.size())
        support::stop(fmt::format("index out of bounds: the len is {} but the index is {}", texts.size(), index));
    return texts[index];
}

constinit const support::Catalogue<combat::ForestData> EMBEDDED_FOREST{
    [] { return build_embedded_forest(combat::forest_reference()); }};

std::uint64_t extra_target_cap(std::uint64_t slot, const progression::Progress& progress) {
    return progression::extra_target_cap(progress, slot);
}

UpgradeOffer make_offer(const progression::Progress& progress, std::uint64_t slot, std::uint64_t rarity,
                        const std::vector<Modifier>& modifiers) {
    const auto eligible = progression::eligible_weapon_mods(progress, slot);
    return apply_offer(slot, mods_of(progress.slots.at(slot)), progress.ranks[progression::WEAPON_UPGRADES.at(slot)],
                       rarity, modifiers, eligible, progression::extra_target_cap(progress, slot));
}

bool is_weapon_offer(const UpgradeOffer& offer) {
    return offer.modifiers[0].has_value() && static_cast<std::size_t>(*offer.modifiers[0]) < MODIFIER_KINDS;
}

std::optional<std::uint64_t> offer_rarity(const progression::Progress& progress, std::size_t row) {
    if (progress.loot) {
        const auto& offers = progress.loot->offers;
        if (row >= offers.size()) return std::nullopt;
        const auto& offer = offers[row];
        switch (offer.kind) {
            case progression::LOOT_JEWELRY: return offer.rarity;
            case progression::LOOT_AMULET: return amulets::DEFINITIONS->at(offer.row).rarity;
            default: return 0;
        }
    }
    const UpgradeOffer& offer = progress.offer_details.at(row);
    if (!is_weapon_offer(offer) || offer.slot >= progression::WEAPON_COUNT) return std::nullopt;
    if (progression::WEAPON_UPGRADES[offer.slot] != progress.offers.at(row)) return std::nullopt;
    return offer.rarity;
}

namespace {

std::uint64_t uncapped_targets(const std::vector<combat::AbilityDefinition>& rows, std::uint64_t slot,
                               const progression::Progress& progress) {
    using support::saturating_add;
    const auto& held = progress.equipment.amulet;
    const std::uint64_t amulet = held ? amulets::weapon_bonus(held->index, held->picks, slot).targets : 0;
    const std::uint64_t talents = support::saturating_cast<std::uint64_t>(progression::slot_talents(progress, slot).targets);
    std::uint64_t total = saturating_add(progress.slots.at(slot).extra_targets, rows.at(slot).targets);
    total = saturating_add(total, progress.gear_targets);
    total = saturating_add(total, talents);
    return saturating_add(total, amulet);
}

}  // namespace

std::uint64_t effective_targets(const std::vector<combat::AbilityDefinition>& rows, std::uint64_t slot,
                                const progression::Progress& progress) {
    std::uint64_t total = std::max<std::uint64_t>(uncapped_targets(rows, slot, progress), 1);
    if (shares_target_cap(slot)) total = std::min<std::uint64_t>(total, 3);
    return total;
}

std::string damage_kind_text(const progression::Progress& progress, std::uint64_t slot,
                             const combat::ForestData& forest) {
    const arsenal::Definition& row = arsenal::definition(slot);
    const std::uint64_t n = std::max<std::uint64_t>(uncapped_targets(forest.abilities, slot, progress), 1);
    std::string type;
    switch (row.kind) {
        case 2: type = "Area around you"; break;
        case 3: type = forest.abilities.at(slot).range != 0.0f ? "Field at target" : "Field at your position"; break;
        case 4: type = fmt::format("Chain | Targets: {}", n); break;
        case 5:
        case 7: type = fmt::format("Melee | Targets: {}", n); break;
        case 6: type = fmt::format("Damage over time | Targets: {}", n); break;
        case 8: type = "Frontal cone"; break;
        case 9: type = "Self | Auto in combat"; break;
        case 10: type = "Deployed at your position"; break;
        case 11: type = "Triggered ability"; break;
        default:
            type = fmt::format("{} | Targets: {}", row.projectile_speed > 0.0f ? "Projectile" : "Instant hit", n);
    }
    return fmt::format("{}\nSchool: {}", type, school_name(row.school));
}

// --- upgrade card texts ---------------------------------------------------------------------

namespace {

using progression::Progress;

bool has_modifier(const UpgradeOffer& offer, Modifier kind) {
    return std::any_of(offer.modifiers.begin(), offer.modifiers.end(),
                       [&](const std::optional<Modifier>& m) { return m && *m == kind; });
}

float amulet_damage_share(const Progress& p, std::uint64_t slot) {
    const auto& held = p.equipment.amulet;
    return held ? amulets::weapon_bonus(held->index, held->picks, slot).damage : 0.0f;
}

std::uint64_t amulet_extra_count(const Progress& p, std::uint64_t slot) {
    const auto& held = p.equipment.amulet;
    return held ? amulets::weapon_bonus(held->index, held->picks, slot).targets : 0;
}

float damage_figure(const Progress& p, std::uint64_t slot, const combat::ForestData& forest) {
    return progression::ability_damage(p, slot, forest) * (1.0f + amulet_damage_share(p, slot)) *
           arsenal::per_tick_factor(p, slot);
}

std::string whole_grouped(float value) {
    return grouped_integer(support::saturating_cast<std::uint64_t>(support::round_half_even(value)));
}

std::string damage_line(const Progress& before, const Progress& after, std::uint64_t slot,
                        const combat::ForestData& forest, bool owned) {
    const std::string_view label = arsenal::damage_label(slot);
    const float b = damage_figure(before, slot, forest);
    const float a = damage_figure(after, slot, forest);
    if (!owned) return fmt::format("{}: {}", label, whole_grouped(a));
    if (support::round_half_even(b) != support::round_half_even(a))
        return fmt::format("{}: {} -> {}", label, whole_grouped(b), whole_grouped(a));
    return fmt::format("{}: {} -> {}", label, numbers::group_digits(support::fixed(b, 1)),
                       numbers::group_digits(support::fixed(a, 1)));
}

struct CountLabel {
    std::string_view label;
    std::uint64_t base;
    std::uint64_t added;
};

CountLabel count_label(const Progress& p, std::uint64_t slot, const combat::ForestData& forest) {
    const std::uint64_t forest_targets = forest.abilities.at(slot).targets;
    const auto talent_count = support::saturating_cast<std::uint64_t>(progression::slot_talents(p, slot).targets);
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

std::string count_line(const Progress& p, const UpgradeOffer& offer, const combat::ForestData& forest, bool owned) {
    using support::saturating_add;
    const CountLabel c = count_label(p, offer.slot, forest);
    const std::uint64_t fixed_part = saturating_add(saturating_add(c.base, c.added), p.gear_targets);
    const std::uint64_t before = saturating_add(fixed_part, offer.before.extra_targets);
    const std::uint64_t after = saturating_add(fixed_part, offer.after.extra_targets);
    if (!owned) return fmt::format("{}: {}", c.label, after);
    const std::uint64_t gain = offer.after.extra_targets >= offer.before.extra_targets
                                   ? offer.after.extra_targets - offer.before.extra_targets
                                   : 0;
    return fmt::format("{}: {} -> {} (+{})", c.label, before, after, gain);
}

std::string duration_line(const Progress& p, const UpgradeOffer& offer) {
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
        base = base * (1.0f + progression::slot_talents(p, slot).duration + amulet);
    } else {
        base = slot == 7 ? 4.0f : 3.0f;
        if (slot == 7 && p.equipment.amulet) {
            const auto& held = *p.equipment.amulet;
            const float scale = amulets::pick_scale(held.index, held.picks);
            for (const amulets::Effect& effect : amulets::DEFINITIONS->at(held.index).effects)
                if (const auto* d = std::get_if<amulets::Duration>(&effect); d && d->slot == 7) add += d->seconds * scale;
        }
    }
    return fmt::format("Duration: {}s -> {}s", support::fixed(base * offer.before.duration + add, 1),
                       support::fixed(base * offer.after.duration + add, 1));
}

std::string area_line(float before, float after) {
    return fmt::format("Area: {}x -> {}x", support::fixed(before, 2), support::fixed(after, 2));
}

bool gets_detailed_text(std::uint64_t slot, const combat::ForestData& forest) {
    if (slot <= 31) return slot != 14 && slot != 18 && slot != 30 && slot != 31;
    const arsenal::Definition& row = arsenal::definition(slot);
    return row.kind != arsenal::KIND_SELF && row.kind != arsenal::KIND_TRIGGERED && forest.abilities.at(slot).raw_damage != 0.0f;
}

bool shows_field_lines(std::uint64_t slot) {
    if (slot == 16 || slot == 24 || slot == 25) return true;
    const auto kind = arsenal::definition(slot).kind;
    return slot > 31 && (kind == arsenal::KIND_FIELD || kind == arsenal::KIND_DOT || kind == arsenal::KIND_DEPLOYED);
}

std::vector<std::string> detailed_lines(const Progress& before, const Progress& after, const UpgradeOffer& offer,
                                        const combat::ForestData& forest) {
    const std::uint64_t slot = offer.slot;
    const bool owned = offer.rank_before != 0;
    std::vector<std::string> lines;
    lines.push_back(damage_line(before, after, slot, forest, owned));
    if (!owned) {
        lines.push_back(fmt::format("Cooldown: {}s", support::fixed(progression::ability_cooldown(after, slot, forest), 1)));
    } else if (has_modifier(offer, COOLDOWN)) {
        lines.push_back(fmt::format("Cooldown: {}s -> {}s",
                                    support::fixed(progression::ability_cooldown(before, slot, forest), 1),
                                    support::fixed(progression::ability_cooldown(after, slot, forest), 1)));
    }
    for (const auto& modifier : offer.modifiers) {
        if (!modifier) continue;
        if (*modifier == COUNT) lines.push_back(count_line(before, offer, forest, owned));
        if (*modifier == AREA) lines.push_back(area_line(offer.before.area, offer.after.area));
        if (*modifier == DURATION) lines.push_back(duration_line(before, offer));
    }
    if (shows_field_lines(slot)) {
        if (!has_modifier(offer, DURATION))
            lines.push_back(fmt::format("{} duration: {}s", arsenal::definition(slot).kind == arsenal::KIND_DOT ? "Effect" : "Field",
                                        support::fixed(progression::ability_duration(after, slot), 1)));
        lines.push_back(fmt::format("Tick interval: {}s", support::fixed(arsenal::tick_interval(after, slot), 2)));
    }
    if (arsenal::definition(slot).reference) {
        std::string effect = progression::effect_line(after, slot);
        if (!effect.empty()) lines.push_back(std::move(effect));
    }
    return lines;
}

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

std::vector<std::string> generic_lines(const Progress& before, const Progress& after, const UpgradeOffer& offer,
                                       const combat::ForestData& forest) {
    const std::uint64_t slot = offer.slot;
    const std::string after_text = progression::ability_stat_text(after, slot, forest, 1.0f);
    if (offer.rank_before == 0) return {after_text};
    const std::string before_text = progression::ability_stat_text(before, slot, forest, 1.0f);
    const auto old_lines = text_lines(before_text);
    const auto new_lines = text_lines(after_text);
    std::vector<std::string> lines;
    for (std::size_t k = 0; k < old_lines.size() && k < new_lines.size(); ++k) {
        if (old_lines[k] == new_lines[k]) continue;
        std::string_view value = new_lines[k];
        if (const std::size_t colon = value.find(": "); colon != std::string_view::npos) value = value.substr(colon + 2);
        lines.push_back(fmt::format("{} -> {}", old_lines[k], value));
    }
    for (const auto& modifier : offer.modifiers) {
        if (!modifier) continue;
        if (*modifier == COUNT)
            lines.push_back(fmt::format("Targets: {} -> {}", effective_targets(forest.abilities, slot, before),
                                        effective_targets(forest.abilities, slot, after)));
        if (*modifier == AREA) lines.push_back(area_line(before.slots.at(slot).area, after.slots.at(slot).area));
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

std::string upgrade_text(const Progress& progress, std::uint64_t index, const combat::ForestData& forest) {
    if (index >= progression::UPGRADE_COUNT) return {};
    const auto slot = progression::weapon_slot(index);
    if (!slot) {
        Progress raised = progress;
        raised.ranks[index] = static_cast<std::uint8_t>(std::min<unsigned>(progress.ranks[index] + 1u, 255u));
        return passive_text(index, progress.ranks[index], progression::level_damage_factor(progress),
                            progression::level_damage_factor(raised))
            .value_or(std::string{});
    }
    const UpgradeOffer* offer = nullptr;
    for (const UpgradeOffer& row : progress.offer_details)
        if (is_weapon_offer(row) && row.slot == *slot) {
            offer = &row;
            break;
        }
    if (!offer) return progression::ability_stat_text(progress, *slot, forest, 1.0f);
    // A card rolled for another state of the slot shows nothing rather than wrong figures.
    if (mods_of(progress.slots.at(*slot)) != offer->before || progress.ranks[index] != offer->rank_before) return {};
    Progress after = progress;
    store_mods(offer->after, after.slots[*slot]);
    after.ranks[index] = offer->rank_after;
    const auto lines = gets_detailed_text(*slot, forest) ? detailed_lines(progress, after, *offer, forest)
                                                          : generic_lines(progress, after, *offer, forest);
    return joined(lines);
}

}  // namespace weapon_upgrades

/*
 * Works out what a weapon upgrade does to a slot and builds the texts that show upgrades.
 * extra_target_cap_for gives the cap that eligible_kinds and apply_offer both take; eligible_kinds
 * filters the modifiers that still have an effect, and apply_offer accepts only kinds from such a
 * list and returns the state before and after. The text functions work on their arguments alone,
 * except for the fixed descriptions, which come from one table checked when it is built.
 */
#include "catalogues/items/weapon_upgrades.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "catalogues/items/amulets.hpp"
#include "catalogues/items/arsenal.hpp"
#include "support/catalogue.hpp"
#include "support/number_format.hpp"
#include "support/numbers.hpp"
#include "support/saturate.hpp"
#include "support/stop.hpp"

namespace weapon_upgrades {

namespace {

// Factor of each modifier kind by rarity 0 to 4.
constexpr std::array<float, 5> DAMAGE_FACTORS{0.18f, 0.25f, 0.34f, 0.46f, 0.65f};
// Cooldown, area and duration factors are the full change at the starting value 1.0; the change
// shrinks as the value nears its limit.
constexpr std::array<float, 5> COOLDOWN_FACTORS{0.07f, 0.10f, 0.13f, 0.17f, 0.23f};
constexpr std::array<std::uint64_t, 5> COUNT_STEPS{1, 1, 1, 2, 2};
constexpr std::array<float, 5> AREA_FACTORS{0.12f, 0.18f, 0.25f, 0.35f, 0.50f};
constexpr std::array<float, 5> DURATION_FACTORS{0.15f, 0.22f, 0.30f, 0.40f, 0.60f};

// Changes only the value of the kind, not its pick count, which the caller raises afterwards. The
// rarity indexes the tables unchecked, so it must already be known to be below 5.
void apply_modifier(WeaponMods& after, Modifier kind, std::uint64_t rarity, std::uint64_t count_cap) {
    switch (kind) {
        case DAMAGE: {
            const float damage_picks = static_cast<float>(after.picks[DAMAGE]);
            // Earlier damage picks weaken the next one: at rarity 0 the first multiplies power by
            // 1.18, the second by 1 + 0.18 / 1.5 = 1.12 and the third by 1.09.
            after.power = after.power * (1.0f + DAMAGE_FACTORS[rarity] / (1.0f + 0.5f * damage_picks));
            break;
        }
        case COOLDOWN:
            // Takes a share of the distance left to 0.2, so the floor is approached but not
            // crossed. At rarity 4, 1.0 becomes 0.77 and then about 0.61. The max keeps a value
            // already under the floor from being raised.
            after.cooldown = after.cooldown - COOLDOWN_FACTORS[rarity] * std::max(after.cooldown - 0.2f, 0.0f) / 0.8f;
            break;
        case COUNT: after.extra_targets = std::min(after.extra_targets + COUNT_STEPS[rarity], count_cap); break;
        // The factor 0.25 is one over the distance from 1.0 to 5.0. At rarity 4 the area goes from
        // 1.0 to 1.5 and then to 1.9375.
        case AREA: after.area = after.area + AREA_FACTORS[rarity] * 0.25f * std::max(5.0f - after.area, 0.0f); break;
        case DURATION:
            // Same approach towards 6.0: at rarity 2 the duration goes from 1.0 to 1.3 and then to
            // 1.582.
            after.duration = after.duration + DURATION_FACTORS[rarity] * std::max(6.0f - after.duration, 0.0f) / 5.0f;
            break;
    }
}

}  // namespace

// Works on a copy, so the slot itself changes only when the caller stores offer.after. A second
// modifier builds on the result of the first. With no modifiers the offer comes back with equal
// states and ranks.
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
    // Entries beyond this number are ignored. The limit of 2 also keeps i inside offer.modifiers.
    const std::size_t applied = std::min<std::size_t>(modifiers.size(), rarity == 4 ? 2 : 1);
    for (std::size_t i = 0; i < applied; ++i) {
        const Modifier m = modifiers[i];
        const bool allowed = std::find(eligible.begin(), eligible.end(), m) != eligible.end();
        if (!(rarity < 5 && allowed))
            support::stop_assertion("rarity < 5 && self.eligible_weapon_mods(slot).contains(&m)");
        // Must run before m is stored below, or m would find itself. Entries not yet filled are
        // empty and match nothing.
        if (std::find(offer.modifiers.begin(), offer.modifiers.end(), std::optional<Modifier>(m)) !=
            offer.modifiers.end())
            support::stop_assertion("!offer.modifiers.contains(&Some(m))");
        offer.modifiers[i] = m;
        apply_modifier(offer.after, m, rarity, count_cap);
        // Counted after the modifier is applied, so the damage formula sees earlier picks only.
        // The count stays at 65535, since wrapping to 0 would bring back the full damage gain.
        if (offer.after.picks[m] < 0xFFFF) ++offer.after.picks[m];
        // Held at 255, because a wrap to 0 would read as a weapon that is not owned.
        offer.rank_after = static_cast<std::uint8_t>(std::min<unsigned>(offer.rank_after + 1u, 255u));
        // Every rank step also grows the damage a little, less at high ranks.
        const float steps = static_cast<float>(std::max<int>(offer.rank_after - 2, 0));
        // Ranks 1 and 2 give the full 4 percent; rank 10 has 8 steps, which halves it to 2
        // percent. This comes on top of the modifier, so a damage pick raises power twice.
        offer.after.power = offer.after.power * (1.0f + 0.04f / (1.0f + 0.125f * steps));
    }
    return offer;
}

std::vector<Modifier> eligible_kinds(const std::vector<std::uint8_t>& upgrade_types, const WeaponMods& mods,
                                     std::uint64_t count_cap, bool permanent_effect) {
    std::vector<Modifier> kinds;
    for (std::uint8_t type : upgrade_types) {
        // Dropped before the cast, so the switch meets only the five known kinds.
        if (type >= MODIFIER_KINDS) continue;
        const auto kind = static_cast<Modifier>(type);
        bool keep = false;
        switch (kind) {
            case DAMAGE: keep = true; break;
            // The margin of 0.005 ends the offers near the limit, where a pick changes next to
            // nothing: at 0.205 even rarity 4 would take off only about 0.0014. Area and duration
            // use the same margin below their upper limits.
            case COOLDOWN: keep = !permanent_effect && mods.cooldown > 0.205f; break;
            case COUNT: keep = mods.extra_targets < count_cap; break;
            case AREA: keep = mods.area < 4.995f; break;
            case DURATION: keep = !permanent_effect && mods.duration < 5.995f; break;
        }
        if (keep) kinds.push_back(kind);
    }
    return kinds;
}

// The ability is recognised by the reference text of its arsenal definition; a slot without one
// does not share the cap.
bool shares_target_cap(std::uint64_t slot) {
    const auto& reference = arsenal::definition(slot).reference;
    if (!reference) return false;
    return *reference == "faerie_fire" || *reference == "seal_fate" || *reference == "lightwell" ||
           *reference == "soul_fire";
}

std::uint64_t extra_target_cap_for(std::uint64_t slot, std::uint64_t used) {
    if (slot == 11) return 2;  // the wolf pack: two more wolves from upgrades, whatever else gives
    if (!shares_target_cap(slot)) return 12;
    // With 1 target used, 1 is left. The test keeps the unsigned subtraction from wrapping to a
    // huge cap when more than 2 are used.
    return used <= 2 ? 2 - used : 0;
}

// The old line keeps its label and the new one gives only its value: "Area: 10" and "Area: 12"
// become "Area: 10 -> 12". A new line without ": " is used whole.
std::optional<std::string> stat_change_line(std::string_view old_line, std::string_view new_line) {
    if (old_line == new_line) return std::nullopt;
    std::string_view value = new_line;
    if (const std::size_t first = new_line.find(": "); first != std::string_view::npos) {
        value = new_line.substr(first + 2);
        // A second ": " ends the value, so "Area: 12: wide" yields "12".
        if (const std::size_t second = value.find(": "); second != std::string_view::npos)
            value = value.substr(0, second);
    }
    return fmt::format("{} -> {}", old_line, value);
}

namespace {

// The lines are views into text and must not outlive it. Empty lines inside the text are kept, but
// a final line break adds none: "a\r\nb\n" gives "a" and "b".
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
    // Lines are paired by position, so both texts need the same line order; surplus lines of the
    // longer text are left out.
    for (std::size_t k = 0; k < old_lines.size() && k < new_lines.size(); ++k)
        if (auto line = stat_change_line(old_lines[k], new_lines[k])) changes.push_back(std::move(*line));
    return changes;
}

std::string grouped_integer(std::uint64_t n) { return numbers::group_digits(std::to_string(n)); }

std::string_view school_name(std::uint64_t school) {
    static constexpr std::array<std::string_view, 7> NAMES{"Physical", "Holy",   "Fire",  "Nature",
                                                           "Frost",    "Shadow", "Arcane"};
    return school < NAMES.size() ? NAMES[school] : NAMES[0];
}

// Most cases multiply a fixed gain by the current and the next rank: index 6 at rank 3 goes from
// 7.5 to 10 percent. The indices with a text, 4 to 8 and 17 to 23, lie in the gaps that
// WEAPON_UPGRADES leaves.
std::optional<std::string> passive_text(std::uint64_t index, std::uint32_t rank, float level_factor_before,
                                        float level_factor_after) {
    const auto r = static_cast<float>(rank);
    // Adding 1 after the conversion keeps the highest rank from wrapping to 0.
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
    // Texts are found by position and must line up with the 135 entries of UPGRADE_NAMES. The
    // count catches a missing or surplus text, but not two that are swapped.
    check.equal(texts.size(), std::size_t{135}, "upgrade description count");
    return texts;
}

namespace {

// constinit makes the object ready before any run-time initialisation, so its use does not depend
// on the order in which source files are initialised.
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

// apply_offer fills the first entry first, so testing that one is enough; an offer made without
// modifiers counts as no weapon offer.
bool is_weapon_offer(const UpgradeOffer& offer) {
    return offer.modifiers[0].has_value() && static_cast<std::size_t>(*offer.modifiers[0]) < MODIFIER_KINDS;
}

}  // namespace weapon_upgrades

/*
 * Turns the amulet document into a table of definitions and works out what an amulet is worth
 * after a number of picks. Each definition carries a list of effect variants, and its row in the
 * table is the key that the lookups take. The pick count and growth tier give one multiplier,
 * which the numeric functions and the description code both apply to the effect values that grow.
 * The numeric functions filter the list for the variants they know and add them up, while the
 * description code has a text for every variant. The table is shared and read-only; the state of a
 * run lives in the small Owned record that take returns.
 */
#include "catalogues/items/amulets.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "catalogues/items/arsenal.hpp"
#include "catalogues/items/progression_upgrades.hpp"
#include "support/number_format.hpp"
#include "support/saturate.hpp"
#include "support/stop.hpp"

namespace amulets {

namespace {
using namespace support::json;
}

// These overloads stand directly in namespace amulets, not in the unnamed one, so that
// argument-dependent lookup on As<T> can find them through T. The strings are the keys of the JSON
// document, so renaming one means changing the document too.
constexpr auto json_fields(As<BuffDeathExplosion>) {
    return fields(required("slot", &BuffDeathExplosion::slot), required("fraction", &BuffDeathExplosion::fraction),
                  required("radius", &BuffDeathExplosion::radius));
}
constexpr auto json_fields(As<HealingLifesteal>) {
    return fields(required("slot", &HealingLifesteal::slot), required("fraction", &HealingLifesteal::fraction));
}
constexpr auto json_fields(As<PulseHeal>) {
    return fields(required("slot", &PulseHeal::slot), required("fraction", &PulseHeal::fraction));
}
constexpr auto json_fields(As<ChainPreserve>) { return fields(required("slot", &ChainPreserve::slot)); }
constexpr auto json_fields(As<SpellModifier>) {
    return fields(required("slot", &SpellModifier::slot), required("modifier", &SpellModifier::modifier),
                  required("value", &SpellModifier::value));
}
constexpr auto json_fields(As<RepeatHit>) {
    return fields(required("slot", &RepeatHit::slot), required("chance", &RepeatHit::chance),
                  required("fraction", &RepeatHit::fraction));
}
constexpr auto json_fields(As<ShieldOnHit>) {
    return fields(required("slot", &ShieldOnHit::slot), required("fraction", &ShieldOnHit::fraction),
                  required("cap", &ShieldOnHit::cap));
}
constexpr auto json_fields(As<ShieldBurst>) {
    return fields(required("fraction", &ShieldBurst::fraction), required("radius", &ShieldBurst::radius));
}
constexpr auto json_fields(As<SecondExplosion>) {
    return fields(required("slot", &SecondExplosion::slot), required("fraction", &SecondExplosion::fraction));
}
constexpr auto json_fields(As<Stat>) { return fields(required("kind", &Stat::kind), required("value", &Stat::value)); }
constexpr auto json_fields(As<Targets>) { return fields(required("count", &Targets::count)); }
constexpr auto json_fields(As<Spell>) {
    return fields(required("slot", &Spell::slot), required("damage", &Spell::damage), required("area", &Spell::area),
                  required("targets", &Spell::targets));
}
// The slot goes into a std::optional member, which keeps "no slot given" apart from slot 0.
// Splash, Chain and DeathExplosion do the same.
constexpr auto json_fields(As<Burn>) {
    return fields(optional("slot", &Burn::slot), required("fraction", &Burn::fraction),
                  required("duration", &Burn::duration));
}
constexpr auto json_fields(As<Splash>) {
    return fields(optional("slot", &Splash::slot), required("fraction", &Splash::fraction),
                  required("radius", &Splash::radius));
}
constexpr auto json_fields(As<Duration>) {
    return fields(required("slot", &Duration::slot), required("seconds", &Duration::seconds));
}
constexpr auto json_fields(As<Slow>) {
    return fields(required("slot", &Slow::slot), required("duration", &Slow::duration));
}
constexpr auto json_fields(As<Chain>) {
    return fields(optional("slot", &Chain::slot), required("fraction", &Chain::fraction),
                  required("targets", &Chain::targets));
}
constexpr auto json_fields(As<Stun>) {
    return fields(required("slot", &Stun::slot), required("chance", &Stun::chance),
                  required("duration", &Stun::duration));
}
constexpr auto json_fields(As<Reset>) {
    return fields(required("slot", &Reset::slot), required("interval", &Reset::interval));
}
// Two kinds of leniency meet here: slot may stay empty, while afflicted is a plain bool that
// starts as false.
constexpr auto json_fields(As<DeathExplosion>) {
    return fields(optional("slot", &DeathExplosion::slot), defaulted("afflicted", &DeathExplosion::afflicted),
                  required("fraction", &DeathExplosion::fraction), required("radius", &DeathExplosion::radius));
}
constexpr auto json_fields(As<DeathWard>) {
    return fields(required("cooldown", &DeathWard::cooldown), required("health", &DeathWard::health));
}
constexpr auto json_fields(As<Thorns>) { return fields(required("fraction", &Thorns::fraction)); }

constexpr auto json_fields(As<Definition>) {
    return fields(required("id", &Definition::id), required("name", &Definition::name),
                  required("rarity", &Definition::rarity), required("growth_tier", &Definition::growth_tier),
                  required("icon", &Definition::icon), optional("spell", &Definition::spell),
                  required("effects", &Definition::effects),
                  defaulted("pending_reference_tags", &Definition::pending_reference_tags));
}

// Returns a Result, so the caller decides what a failed read means, whereas build stops on a bad
// document.
Result<Effect> read_effect(std::string_view text) { return read<Effect>(text); }

std::vector<Definition> build(std::string_view document) {
    // The amulet and jewelry catalogues carry no stop name: their failures stop with the generic message.
    const support::CatalogueChecks check{support::NO_STOP_NAME};
    auto rows = support::parse_catalogue<std::vector<Definition>>(document, check.name());
    check.equal(rows.size(), ROW_COUNT, "amulet count");
    std::set<std::string> ids;
    for (const Definition& row : rows) {
        // Inserting in a statement of its own records the id of every row, whatever the other
        // conditions give. A second row with the same id makes fresh false.
        const bool fresh = ids.insert(row.id).second;
        // growth_tier has to stay below 5 because it indexes the five GROWTH_FACTORS. An absent
        // spell passes; a present one must be a slot from 0 to 119.
        check.that(fresh && row.rarity < 5 && row.growth_tier < 5 && (!row.spell || *row.spell < 120),
                   "ids.insert(row.id).second && row.rarity < 5 && row.growth_tier < 5 && "
                   "(!row.spell || *row.spell < WEAPON_COUNT)");
    }
    return rows;
}

// The lambda captures nothing and is only stored here, which lets constinit hold: no parsing takes
// place during static initialisation.
constinit const support::Catalogue<std::vector<Definition>> DEFINITIONS{
    [] { return build(support::catalogue_document("amulets.json", "Amulet definitions")); }};

// Works on a copy and leaves the held record alone, so the caller has to store the result. Holding
// row 4 with 2 picks and taking row 4 gives 3 picks; taking row 7 instead gives row 7 with 1 pick,
// and the old count is gone. The row is not compared with the table size here.
Owned take(const std::optional<Owned>& held, std::uint64_t row) {
    if (held && held->index == row) {
        Owned raised = *held;
        // Stops at the largest value; wrapping round to 0 would throw the multiplier back to 1.
        if (raised.picks < std::numeric_limits<std::uint32_t>::max()) ++raised.picks;
        return raised;
    }
    return Owned{row, 1};
}

// --- values ---------------------------------------------------------------------------------

float growth_multiplier_for_tier(GrowthTier tier, std::uint32_t picks) {
    // The multiplier starts at 1 for the first pick and climbs towards 3, with each further pick
    // adding less than the one before. Tier 0 has f = 0.6 and base 0.7, so picks 1, 2 and 3 give
    // 1, 1.6 and 2.02. Tier 4 has f = 0.2 and base 0.9, so its second pick gives only 1.2.
    const float f = support::at_or_stop(GROWTH_FACTORS, tier);
    // Zero picks count like one. Without the test, 0 - 1 would wrap to the largest unsigned value
    // and give the full multiplier of 3.
    const std::uint32_t n = picks == 0 ? 0 : picks - 1;
    const float base = 1.0f - 0.5f * f;
    const float power = std::pow(base, static_cast<float>(n));
    return 3.0f - 2.0f * power;
}

float growth_multiplier(std::uint64_t row, std::uint32_t picks) {
    return growth_multiplier_for_tier(support::at_or_stop(*DEFINITIONS, row).growth_tier, picks);
}

namespace {

// floor(x * m + 0.0001) as a whole count, saturating.
std::uint64_t scaled_count(float x, float m) {
    // The small addition keeps a product that float rounding left just under a whole number from
    // losing a whole count. One target at 1.6 still gives 1, and at 2.02 it gives 2.
    return support::saturating_cast<std::uint64_t>(std::floor(x * m + 0.0001f));
}

// Merges several lambdas into one object by inheriting the call operator of each, so std::visit
// can pick the one that matches the variant held.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

}  // namespace

// Adds up damage, area and targets for one slot. Cooldown, duration, power and effect strength
// modifiers have no place in WeaponBonus and are passed over; spell_modifier reads those.
WeaponBonus weapon_bonus_of(const Definition& amulet, std::uint32_t picks, std::uint64_t slot) {
    const float m = growth_multiplier_for_tier(amulet.growth_tier, picks);
    WeaponBonus bonus;
    for (const Effect& effect : amulet.effects) {
        if (const auto* mod = std::get_if<SpellModifier>(&effect); mod && mod->slot == slot) {
            // Each matching effect adds to the sum, so several for the same slot stack. Target
            // counts are rounded down per effect, before adding: two effects of 1 target at 1.6
            // give 1 + 1 = 2, not 3.
            if (mod->modifier == MOD_DAMAGE) bonus.damage += mod->value * m;
            else if (mod->modifier == MOD_RADIUS) bonus.area += mod->value * m;
            else if (mod->modifier == MOD_TARGETS) bonus.targets += scaled_count(mod->value, m);
        } else if (const auto* targets = std::get_if<Targets>(&effect)) {
            // This effect has no slot of its own, so it counts for whichever slot the caller asks
            // about.
            bonus.targets += scaled_count(targets->count, m);
        } else if (const auto* spell = std::get_if<Spell>(&effect); spell && spell->slot == slot) {
            bonus.damage += spell->damage * m;
            bonus.area += spell->area * m;
            bonus.targets += scaled_count(spell->targets, m);
        }
    }
    return bonus;
}

// The row goes through at(), so one past the end of the table throws std::out_of_range instead of
// reading beyond it.
WeaponBonus weapon_bonus(std::uint64_t row, std::uint32_t picks, std::uint64_t slot) {
    return weapon_bonus_of(DEFINITIONS->at(row), picks, slot);
}

// Sums one kind of modifier for one slot, scaled by growth. The result is a plain float even for
// MOD_TARGETS, where weapon_bonus_of rounds down to whole counts. Spell effects are not included.
float spell_modifier(std::uint64_t row, std::uint32_t picks, std::uint64_t slot, std::uint64_t modifier) {
    const Definition& amulet = DEFINITIONS->at(row);
    // Negative zero is the neutral start for float addition: adding any value to it gives exactly
    // that value. It compares equal to 0.0f, so only code that looks at the sign or prints the
    // number can tell the two apart.
    float sum = -0.0f;  // no matching effect gives negative zero
    for (const Effect& effect : amulet.effects)
        if (const auto* mod = std::get_if<SpellModifier>(&effect);
            mod && mod->slot == slot && mod->modifier == modifier)
            sum += mod->value * growth_multiplier_for_tier(amulet.growth_tier, picks);
    return sum;
}

// Looks at SecondExplosion effects and nothing else: the result is the scaled damage fraction of
// the repeated explosion for this slot, or negative zero if the amulet has none.
float effect_value(std::uint64_t row, std::uint32_t picks, std::uint64_t slot) {
    const Definition& amulet = DEFINITIONS->at(row);
    float sum = -0.0f;
    for (const Effect& effect : amulet.effects)
        if (const auto* second = std::get_if<SecondExplosion>(&effect); second && second->slot == slot)
            sum += second->fraction * growth_multiplier_for_tier(amulet.growth_tier, picks);
    return sum;
}

std::array<float, 19> stat_array(std::uint64_t row, std::uint32_t picks) {
    const Definition& amulet = DEFINITIONS->at(row);
    const float m = growth_multiplier_for_tier(amulet.growth_tier, picks);
    std::array<float, 19> stats{};
    // The array starts at zero and is indexed by the stat's kind, so two effects of the same kind
    // add up. A kind of 19 or more makes at() throw.
    for (const Effect& effect : amulet.effects)
        if (const auto* stat = std::get_if<Stat>(&effect)) stats.at(stat->kind) += stat->value * m;
    return stats;
}

// --- description ----------------------------------------------------------------------------

namespace {

// The position is the stat kind, as in stat_array: 0 is damage, 6 health per second, 14 health per
// kill. Inserting or removing an entry would shift every label after it.
constexpr std::array<std::string_view, 19> STAT_LABELS{"Damage",
                                                       "Haste",
                                                       "Max health",
                                                       "Critical chance",
                                                       "Critical damage",
                                                       "Damage reduction",
                                                       "Health / second",
                                                       "Area",
                                                       "Echo",
                                                       "Movement",
                                                       "Pickup range",
                                                       "Experience",
                                                       "Gold",
                                                       "Luck",
                                                       "Health / kill",
                                                       "",
                                                       "Buff strength",
                                                       "Life steal",
                                                       "DoT speed"};

// MOD_POWER has no case and takes its word from the default, as does a number outside the enum.
// MOD_TARGETS would land there too, but describe_effect handles it before asking for a label.
std::string_view modifier_label(std::uint64_t modifier) {
    switch (modifier) {
        case MOD_DAMAGE: return "damage";
        case MOD_COOLDOWN: return "cooldown";
        case MOD_RADIUS: return "radius";
        case MOD_DURATION: return "duration";
        case MOD_EFFECT_STRENGTH: return "effect strength";
        default: return "power";
    }
}

std::string whole(float value) { return support::fixed(value, 0); }
std::string tenth(float value) { return support::fixed(value, 1); }
std::string_view weapon_name(std::uint64_t slot) { return progression::weapon_name(slot); }

// Writes the text for one effect, with m as the growth multiplier. Only values multiplied by m
// grow with picks; radii, burn, slow and stun times, caps and cooldowns are printed as stored.
// Fractions become percentages, so 0.1 at m = 1.6 reads as 16%. A new variant needs a lambda here,
// or std::visit does not compile.
std::string describe_effect(const Effect& effect, float m) {
    return std::visit(
        Overloaded{
            [&](const BuffDeathExplosion& e) {
                return fmt::format("Kills during the blessing explode for\n{}% enemy max health within {} yd",
                                   whole(e.fraction * m * 100.0f), whole(e.radius));
            },
            [&](const HealingLifesteal& e) {
                return fmt::format("While this healing is active,\n{}% of damage dealt heals you",
                                   whole(e.fraction * m * 100.0f));
            },
            [&](const PulseHeal& e) {
                return fmt::format("Each pulse restores {}% max health", whole(e.fraction * m * 100.0f));
            },
            [&](const ChainPreserve&) { return std::string("Chains retain full damage on each jump"); },
            [&](const SpellModifier& e) {
                // Targets are a whole count, so they go through scaled_count like the bonus itself
                // and carry no percent sign.
                if (e.modifier == MOD_TARGETS)
                    return fmt::format("{}: +{} targets", weapon_name(e.slot), scaled_count(e.value, m));
                // A cooldown value is stored as the size of the cut, so the minus sign comes from
                // here: 0.1 at m = 1 reads as "-10% cooldown".
                return fmt::format("{}: {}{}% {}", weapon_name(e.slot), e.modifier == MOD_COOLDOWN ? "-" : "+",
                                   whole(e.value * m * 100.0f), modifier_label(e.modifier));
            },
            [&](const RepeatHit& e) {
                // Growth raises the chance of the extra strike, not its damage.
                return fmt::format("Hits: {}% chance to strike again\nfor {}% damage", whole(e.chance * m * 100.0f),
                                   whole(e.fraction * 100.0f));
            },
            [&](const ShieldOnHit& e) {
                // The effect does not say how it is triggered, so the wording follows the kind of
                // the weapon in that slot.
                const bool casts = arsenal::definition(e.slot).kind == arsenal::KIND_SELF;
                return fmt::format("{} grant {}% max health as shield\nUp to {}% max health", casts ? "Casts" : "Hits",
                                   whole(e.fraction * m * 100.0f), whole(e.cap * 100.0f));
            },
            [&](const ShieldBurst& e) {
                return fmt::format("Broken shield bursts for {}%\nof absorbed damage within {} yd",
                                   whole(e.fraction * m * 100.0f), whole(e.radius));
            },
            [&](const SecondExplosion& e) {
                if (e.slot == 109) return fmt::format("Spore arc damage: +{}%", whole(e.fraction * m * 100.0f));
                return fmt::format("Explosion repeats for {}% damage", whole(e.fraction * m * 100.0f));
            },
            [&](const Stat& e) {
                const std::string_view label = STAT_LABELS.at(e.kind);
                // Kinds 6 and 14 are flat amounts of health, the others are fractions. A value of
                // 0.5 at m = 1.6 reads as "+0.8" for kind 6, while 0.05 reads as "+8.0%" for a
                // fraction.
                if (e.kind == 6 || e.kind == 14) return fmt::format("{} +{}", label, tenth(e.value * m));
                return fmt::format("{} +{}%", label, tenth(e.value * m * 100.0f));
            },
            [&](const Targets& e) { return fmt::format("Attack targets: +{}", scaled_count(e.count, m)); },
            [&](const Spell& e) {
                // The first line is always present, so the parts below can start with a line
                // break. Without a damage bonus it names the weapon's evolution instead.
                std::string text =
                    e.damage > 0.0f ? fmt::format("{}: +{}% damage", weapon_name(e.slot), whole(e.damage * m * 100.0f))
                                    : fmt::format("{} evolution", weapon_name(e.slot));
                if (e.area > 0.0f) text += fmt::format("\n+{}% radius", whole(e.area * m * 100.0f));
                if (e.targets > 0.0f)
                    text += fmt::format("\n+{} {}", scaled_count(e.targets, m), e.slot == 11 ? "wolves" : "targets");
                return text;
            },
            [&](const Burn& e) {
                return fmt::format("Hits burn for {}%\nover {}s", whole(e.fraction * m * 100.0f), whole(e.duration));
            },
            [&](const Splash& e) {
                return fmt::format("Hits splash {}% in {} yd", whole(e.fraction * m * 100.0f), whole(e.radius));
            },
            [&](const Duration& e) { return fmt::format("Cloud duration +{}s", tenth(e.seconds * m)); },
            [&](const Slow& e) { return fmt::format("Hits slow for {}s", tenth(e.duration)); },
            [&](const Chain& e) {
                // The number of targets is fixed and only the damage grows, so the singular is
                // chosen from the stored count.
                return fmt::format("Hits leap to {} {}\nfor {}% damage", e.targets,
                                   e.targets == 1 ? "target" : "targets", whole(e.fraction * m * 100.0f));
            },
            [&](const Stun& e) {
                // Only the stun time comes from the effect. The recovery times and the boss share
                // are fixed text and have to be edited here if those rules change.
                return fmt::format("Hits stun for {}s\n2s recovery after stun\nBosses: 25% duration, 4s recovery",
                                   tenth(e.duration));
            },
            [&](const Reset& e) {
                return fmt::format("Kills reset cooldown\nAt most once every {}s", tenth(e.interval));
            },
            [&](const DeathExplosion& e) {
                // Afflicted is asked first and wins even if a slot is set. The slot is tested for
                // being present, not for its value, so slot 0 still counts as a weapon.
                const std::string_view head = e.afflicted ? "Afflicted enemies explode"
                                              : e.slot    ? "Weapon kills explode"
                                                          : "Kills explode";
                return fmt::format("{}: {}% enemy HP\nin {} yd", head, whole(e.fraction * m * 100.0f), whole(e.radius));
            },
            [&](const DeathWard& e) {
                return fmt::format("Lethal hit: return at {}% HP\nOnce every {}s", whole(e.health * 100.0f),
                                   whole(e.cooldown));
            },
            [&](const Thorns& e) { return fmt::format("Thorns: {}%", whole(e.fraction * m * 100.0f)); },
        },
        effect);
}

}  // namespace

// Joins the effect texts in the order of the list, with line breaks between them and none at the
// end. An empty list gives an empty text. Single effects may hold line breaks themselves, so the
// number of lines can exceed the number of effects.
std::string describe_definition(const Definition& amulet, std::uint32_t picks) {
    const float m = growth_multiplier_for_tier(amulet.growth_tier, picks);
    std::string text;
    for (std::size_t i = 0; i < amulet.effects.size(); ++i) {
        if (i > 0) text += '\n';
        text += describe_effect(amulet.effects[i], m);
    }
    return text;
}

std::string describe(std::uint64_t row, std::uint32_t picks) {
    return describe_definition(DEFINITIONS->at(row), picks);
}

}  // namespace amulets

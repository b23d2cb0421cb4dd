// The shipped item documents: every count, range, uniqueness rule and cross-reference the
// game relies on.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "catalogues/classes/ability_icons.hpp"
#include "catalogues/classes/class_registry.hpp"
#include "catalogues/items/amulets.hpp"
#include "catalogues/items/arsenal.hpp"
#include "catalogues/items/class_gear.hpp"
#include "catalogues/items/equipment.hpp"
#include "catalogues/items/progression_upgrades.hpp"
#include "catalogues/items/weapon_upgrades.hpp"
#include "run/combat.hpp"
#include "support/embedded_documents.hpp"

namespace {

// Looks a key up without operator[], which would insert a missing key and so change the size of
// the map being checked. An absent key counts as 0.
template <class Map, class Key>
int count_of(const Map& map, const Key& key) {
    const auto found = map.find(key);
    return found == map.end() ? 0 : found->second;
}

// One pass tallies all rows and the totals are compared afterwards. For ticks, durations, speeds
// and spell ids zero means that the row has none, so the ranges apply only to values other than
// zero.
TEST(items_data, arsenal_counts_match_the_outline) {
    const auto& rows = *arsenal::DEFINITIONS;
    ASSERT_EQ(rows.size(), 120u);
    std::map<int, int> kinds, schools, effects;
    int ticks = 0, durations = 0, projectiles = 0, effect_durations = 0;
    std::map<std::vector<std::uint8_t>, int> upgrade_lists;
    std::map<std::uint32_t, int> spells;
    for (std::size_t slot = 0; slot < rows.size(); ++slot) {
        const auto& row = rows[slot];
        ++kinds[row.kind];
        ++schools[row.school];
        ++effects[row.effect];
        if (row.ticks) {
            ++ticks;
            EXPECT_GE(row.ticks, 3u);
            EXPECT_LE(row.ticks, 10u);
        }
        if (row.duration != 0.0f) {
            ++durations;
            EXPECT_GE(row.duration, 3.0f);
            EXPECT_LE(row.duration, 20.0f);
        }
        if (row.projectile_speed != 0.0f) {
            ++projectiles;
            EXPECT_GE(row.projectile_speed, 20.0f);
            EXPECT_LE(row.projectile_speed, 40.0f);
            // Only kinds 0 and 1 may have a projectile speed; a flying row of another kind fails
            // here with its slot in the message.
            EXPECT_LE(row.kind, 1) << slot;
        }
        if (row.effect_duration != 0.0f) {
            ++effect_durations;
            EXPECT_GE(row.effect_duration, 1.5f);
            EXPECT_LE(row.effect_duration, 12.0f);
        }
        // The whole list is the key, order included, so {0, 1, 4, 2} and {0, 1, 2, 4} would count
        // as two different lists.
        ++upgrade_lists[row.upgrade_types];
        if (row.spell_id) {
            ++spells[row.spell_id];
            EXPECT_GE(row.spell_id, 10u);
            EXPECT_LE(row.spell_id, 26635u);
        }
        // Slots 4 to 11 are the rows without a reference. The comparison works both ways: a
        // missing reference elsewhere fails just as a present one does here.
        const bool basic = slot >= 4 && slot <= 11;
        EXPECT_EQ(basic, !row.reference.has_value()) << slot;
        if (basic) {
            // Kinds and schools are tallied from 0 upwards below, so a sum of zero means that all
            // three fields are zero.
            EXPECT_EQ(row.spell_id + row.school + row.kind, 0u) << slot;
        }
    }
    EXPECT_EQ(
        kinds,
        (std::map<int, int>{
            {0, 32}, {1, 5}, {2, 16}, {3, 8}, {4, 1}, {5, 9}, {6, 12}, {7, 3}, {8, 2}, {9, 21}, {10, 2}, {11, 9}}));
    // The tables for kinds, schools and effects each add up to 120. Moving one row from one school
    // to another therefore changes two entries of this table, one down and one up.
    EXPECT_EQ(schools, (std::map<int, int>{{0, 39}, {1, 19}, {2, 17}, {3, 14}, {4, 7}, {5, 13}, {6, 11}}));
    EXPECT_EQ(effects, (std::map<int, int>{{0, 70},
                                           {1, 9},
                                           {2, 4},
                                           {3, 5},
                                           {4, 2},
                                           {5, 4},
                                           {6, 7},
                                           {7, 4},
                                           {8, 5},
                                           {9, 2},
                                           {10, 2},
                                           {11, 3},
                                           {12, 3}}));
    EXPECT_EQ(ticks, 22);
    EXPECT_EQ(durations, 41);
    EXPECT_EQ(projectiles, 15);
    EXPECT_EQ(effect_durations, 11);
    EXPECT_EQ(upgrade_lists.size(), 14u);
    EXPECT_EQ(count_of(upgrade_lists, std::vector<std::uint8_t>{0, 1, 2}), 43);
    EXPECT_GT(count_of(upgrade_lists, std::vector<std::uint8_t>{0, 1, 4, 2}), 0);
    // The eight basic rows have no spell id, which leaves 112 rows. 111 different ids with one of
    // them used twice make exactly 112, so every other row must have an id.
    EXPECT_EQ(spells.size(), 111u);
    EXPECT_EQ(std::count_if(spells.begin(), spells.end(), [](const auto& e) { return e.second == 2; }), 1);
    // The map is ordered by id, so its two ends are the lowest and the highest spell id in use.
    EXPECT_EQ(spells.begin()->first, 10u);
    EXPECT_EQ(spells.rbegin()->first, 26635u);
}

// Tallies cannot notice two rows trading places, so these rows fix full sets of values to their
// slots. Exact float comparison works because the values are read from the document, not computed:
// both sides are the same decimal rounded to float.
TEST(items_data, arsenal_telling_rows) {
    using arsenal::definition;
    EXPECT_EQ(definition(19).school, arsenal::FIRE);
    EXPECT_EQ(definition(19).kind, 0);
    EXPECT_EQ(definition(19).projectile_speed, 24.0f);
    EXPECT_EQ(definition(20).school, arsenal::FROST);
    EXPECT_EQ(definition(20).projectile_speed, 28.0f);
    EXPECT_EQ(definition(20).effect, 1u);
    EXPECT_EQ(definition(20).effect_value, 0.5f);
    EXPECT_EQ(definition(20).effect_duration, 3.0f);
    EXPECT_EQ(definition(13).kind, 2);
    EXPECT_EQ(definition(13).effect, 10u);
    EXPECT_EQ(definition(13).effect_value, 0.35f);
    EXPECT_EQ(definition(13).effect_duration, 6.0f);
    EXPECT_EQ(definition(13).upgrade_types, (std::vector<std::uint8_t>{1, 3}));
    EXPECT_EQ(definition(2).kind, 2);
    EXPECT_EQ(definition(2).effect, 1u);
    EXPECT_EQ(definition(2).effect_value, 0.5f);
    EXPECT_EQ(definition(2).effect_duration, 3.0f);
    EXPECT_EQ(definition(14).kind, 9);
    EXPECT_EQ(definition(14).effect, 8u);
    EXPECT_EQ(definition(14).duration, 8.0f);
    EXPECT_EQ(definition(14).effect_value, 0.4f);
    EXPECT_EQ(definition(14).upgrade_types, (std::vector<std::uint8_t>{1, 4}));
    EXPECT_EQ(definition(16).kind, 6);
    EXPECT_EQ(definition(16).ticks, 5u);
    EXPECT_EQ(definition(16).duration, 5.0f);
    EXPECT_EQ(definition(24).school, arsenal::FROST);
    EXPECT_EQ(definition(24).kind, 3);
    EXPECT_EQ(definition(24).ticks, 7u);
    EXPECT_EQ(definition(24).duration, 7.0f);
    EXPECT_EQ(definition(24).effect, 1u);
    EXPECT_EQ(definition(24).effect_value, 0.4f);
    EXPECT_EQ(definition(24).effect_duration, 1.5f);
    EXPECT_EQ(definition(30).school, arsenal::FROST);
    EXPECT_EQ(definition(30).kind, 9);
    EXPECT_EQ(definition(30).effect, 7u);
    EXPECT_EQ(definition(30).effect_value, 0.45f);
    EXPECT_EQ(definition(30).duration, 15.0f);
}

TEST(items_data, arsenal_references_agree_with_the_class_registry) {
    std::set<std::uint64_t> class_slots;
    for (const auto& record : *class_registry::CLASSES) {
        // The two lists are parallel, with entry i of one belonging to entry i of the other.
        // Unequal lengths must stop the test before the loop reads past the shorter one.
        ASSERT_EQ(record.ability_ids.size(), record.ability_slots.size());
        for (std::size_t i = 0; i < record.ability_ids.size(); ++i) {
            const auto slot = record.ability_slots[i];
            class_slots.insert(slot);
            // This has to stop the test, since the next statement looks the slot up in the 120
            // rows.
            ASSERT_LT(slot, 120u);
            EXPECT_EQ(arsenal::definition(slot).reference, record.ability_ids[i]) << "slot " << slot;
        }
        // The slot of the first ability picks the starter upgrade, so reordering the abilities of
        // a class also changes what it starts with.
        EXPECT_EQ(record.starter_upgrade, progression::WEAPON_UPGRADES[record.ability_slots.front()]);
    }
    // Two groups belong to no class: slots 4 to 11, which have no reference at all, and 110 to
    // 119, which have one but are not listed in the registry.
    for (std::uint64_t slot : {4, 5, 6, 7, 8, 9, 10, 11, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119})
        EXPECT_FALSE(class_slots.contains(slot)) << slot;
    std::set<std::string> references;
    for (const auto& row : *arsenal::DEFINITIONS)
        if (row.reference) {
            // slot_of finds a row by its reference, so two rows with the same one could not be
            // told apart.
            EXPECT_TRUE(references.insert(*row.reference).second) << *row.reference;
        }
}

TEST(items_data, named_abilities_sit_where_the_rules_expect_them) {
    const std::map<std::string, std::uint64_t> placed{
        {"cleave", 0},       {"bloodrage", 18},     {"fireball", 19},      {"frost_nova", 22},
        {"polymorph", 31},   {"consecration", 32},  {"auto_shot", 43},     {"sinister_strike", 54},
        {"seal_fate", 64},   {"smite", 65},         {"lightwell", 75},     {"lightning_bolt", 76},
        {"earth_shock", 78}, {"call_of_flame", 86}, {"shadow_bolt", 87},   {"soul_fire", 97},
        {"wrath", 98},       {"faerie_fire", 109},  {"serpent_sting", 46}, {"concussive_shot", 49},
        {"penance", 118}};
    // Comparing the optional result with a plain number also fails when the reference is not found
    // at all.
    for (const auto& [reference, slot] : placed) EXPECT_EQ(arsenal::slot_of(reference), slot) << reference;
    // These references only have to exist; their slots are left open, unlike those in the table
    // above.
    for (std::string_view reference :
         {"hunters_mark", "redemption", "holy_nova", "hammer_of_justice", "shadowmeld", "divine_shield", "sw_pain",
          "mind_blast", "pw_shield", "renew", "holy_fire", "psychic_scream", "devouring_plague"})
        EXPECT_TRUE(arsenal::slot_of(reference).has_value()) << reference;
    // The seven catalogue abilities with their own tooltips are triggered abilities.
    for (std::string_view reference :
         {"redemption", "faerie_fire", "hunters_mark", "call_of_flame", "seal_fate", "lightwell", "soul_fire"})
        EXPECT_EQ(arsenal::definition(*arsenal::slot_of(reference)).kind, arsenal::KIND_TRIGGERED) << reference;
}

TEST(items_data, catalogue_slots_have_the_kinds_of_the_attack_table) {
    std::map<int, int> kinds;
    // Slots 32 to 119 are 88 rows, and the expected counts add up to 88. Slots 0 to 31 hold the
    // difference to the full table: for kind 0 that is 32 - 21 = 11 rows.
    for (std::uint64_t slot = 32; slot < 120; ++slot) ++kinds[arsenal::definition(slot).kind];
    EXPECT_EQ(
        kinds,
        (std::map<int, int>{
            {0, 21}, {1, 3}, {2, 10}, {3, 6}, {4, 1}, {5, 5}, {6, 11}, {7, 2}, {8, 1}, {9, 19}, {10, 2}, {11, 7}}));
}

// Every weapon that deals damage has the numbers to do it; the rows without attack numbers are
// the self effects, which need only a cooldown.
TEST(items_data, forest_rows_give_every_attack_its_numbers) {
    // The abilities of the forest and the arsenal rows share one index, the weapon slot. The size
    // check comes first because the loop reads both by slot.
    const auto& forest = combat::embedded_forest();
    ASSERT_EQ(forest.abilities.size(), 120u);
    for (std::uint64_t slot = 0; slot < 120; ++slot) {
        const auto& row = forest.abilities[slot];
        const auto& def = arsenal::definition(slot);
        if (def.kind == arsenal::KIND_SELF) {
            // A single sum stands for four fields that must all be zero. Leaving the loop step
            // here keeps these rows away from the checks that demand positive numbers.
            EXPECT_EQ(row.raw_damage + row.range + row.radius + static_cast<float>(row.targets), 0.0f) << slot;
            continue;
        }
        EXPECT_GT(row.raw_damage, 0.0f) << slot;
        EXPECT_TRUE(row.range > 0.0f || row.radius > 0.0f) << slot;
        // Fields tick, chains jump and these bursts strike within the slot's radius.
        const bool by_radius = def.kind == arsenal::KIND_FIELD || def.kind == arsenal::KIND_CHAIN || slot == 18 ||
                               slot == 31 || slot == 86 || slot == 109;
        // A range alone satisfies the check before this one, so the slots that hit by radius need
        // this separate check.
        if (by_radius) {
            EXPECT_GT(row.radius, 0.0f) << slot;
        }
    }
}

TEST(items_data, amulet_counts_match_the_outline) {
    const auto& rows = *amulets::DEFINITIONS;
    ASSERT_EQ(rows.size(), 137u);
    std::map<std::uint64_t, int> rarities, tiers, per_row, modifiers;
    std::map<std::size_t, int> types;
    std::set<std::uint64_t> stat_kinds;
    int effects = 0;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const auto& amulet = rows[row];
        ++rarities[amulet.rarity];
        ++tiers[amulet.growth_tier];
        ++per_row[amulet.effects.size()];
        EXPECT_TRUE(amulet.pending_reference_tags.empty());
        // The first 17 rows are general amulets and belong to no weapon. From there on each weapon
        // has one, in slot order: row 17 is slot 0 and row 136 is slot 119, which gives 17 + 120 =
        // 137 rows.
        if (row < 17) {
            EXPECT_FALSE(amulet.spell.has_value()) << row;
        } else {
            EXPECT_EQ(amulet.spell, row - 17);
            EXPECT_EQ(amulet.rarity, amulets::LEGENDARY);
            EXPECT_EQ(amulet.growth_tier, 4u);
        }
        for (const auto& effect : amulet.effects) {
            ++effects;
            // index() is the position of the alternative within the variant, so reordering the
            // alternatives shifts the keys of the expected table even if the document stays the
            // same.
            ++types[effect.index()];
            if (const auto* mod = std::get_if<amulets::SpellModifier>(&effect)) ++modifiers[mod->modifier];
            if (const auto* stat = std::get_if<amulets::Stat>(&effect)) stat_kinds.insert(stat->kind);
            // Every effect with a weapon slot names the amulet's own weapon.
            std::visit(
                [&](const auto& e) {
                    // Effect types without a slot member compile to nothing here. Copying into an
                    // optional lets the check treat a plain slot and an optional one alike.
                    if constexpr (requires { e.slot; }) {
                        std::optional<std::uint64_t> slot = e.slot;
                        // An effect may leave its slot empty only on a general amulet; on a
                        // weapon's own amulet the slot must be the weapon of that amulet.
                        if (slot) EXPECT_EQ(slot, amulet.spell) << row;
                        else EXPECT_FALSE(amulet.spell.has_value()) << row;
                    }
                },
                effect);
        }
    }
    // Of the 122 legendary rows 120 are weapon amulets, so two of the general ones are legendary
    // as well.
    EXPECT_EQ(rarities, (std::map<std::uint64_t, int>{{0, 4}, {1, 4}, {2, 3}, {3, 4}, {4, 122}}));
    EXPECT_EQ(tiers, (std::map<std::uint64_t, int>{{0, 4}, {1, 4}, {2, 4}, {3, 5}, {4, 120}}));
    EXPECT_EQ(per_row, (std::map<std::uint64_t, int>{{1, 4}, {2, 28}, {3, 92}, {4, 13}}));
    // Follows from the counts per row: 4 x 1 + 28 x 2 + 92 x 3 + 13 x 4 = 388. The counts by
    // variant below add up to the same number.
    EXPECT_EQ(effects, 388);
    // By variant, in declaration order.
    const std::map<std::size_t, int> expected_types{
        {0, 2},  {1, 2},   {2, 2},  {3, 1},  {4, 239}, {5, 5},   {6, 4},   {7, 3},  {8, 3},   {9, 27}, {10, 1},
        {11, 8}, {12, 10}, {13, 6}, {14, 1}, {15, 1},  {16, 29}, {17, 18}, {18, 3}, {19, 21}, {20, 1}, {21, 1}};
    EXPECT_EQ(types, expected_types);
    // These add up to 239, the count of alternative 4 in the table above. Modifier 5 does not
    // occur in the data.
    EXPECT_EQ(modifiers, (std::map<std::uint64_t, int>{{0, 102}, {1, 19}, {2, 51}, {3, 33}, {4, 21}, {6, 13}}));
    EXPECT_EQ(stat_kinds, (std::set<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 8, 9, 12, 13, 14, 17}));
}

TEST(items_data, amulet_values_stay_in_their_ranges) {
    using namespace amulets;
    // Both ends belong to the range, so a value sitting exactly on a limit passes.
    const auto in = [](float v, float low, float high) { return v >= low && v <= high; };
    // Compares floats exactly. That holds because a value read from the document and the literal
    // here round to the same float.
    const auto one_of = [](float v, std::initializer_list<float> values) {
        return std::find(values.begin(), values.end(), v) != values.end();
    };
    for (std::size_t row = 0; row < DEFINITIONS->size(); ++row) {
        for (const Effect& effect : (*DEFINITIONS)[row].effects) {
            std::visit(
                [&](const auto& e) {
                    using E = std::decay_t<decltype(e)>;
                    // Tests for the member and not for the type, so an effect type that gains a
                    // fraction, radius or chance field comes under these limits without a change
                    // here. The checks by type further down cover fields whose limits differ
                    // between types.
                    if constexpr (requires { e.fraction; }) {
                        EXPECT_TRUE(in(e.fraction, 0.01f, 1.0f)) << row;
                    }
                    if constexpr (requires { e.radius; }) {
                        EXPECT_TRUE(in(e.radius, 2.0f, 10.0f)) << row;
                    }
                    if constexpr (requires { e.chance; }) {
                        EXPECT_TRUE(one_of(e.chance, {0.25f, 0.3f, 1.0f})) << row;
                    }
                    if constexpr (std::is_same_v<E, Slow>) {
                        EXPECT_EQ(e.duration, 0.7f) << row;
                    }
                    if constexpr (std::is_same_v<E, Stun>) {
                        EXPECT_EQ(e.duration, 1.5f) << row;
                    }
                    if constexpr (std::is_same_v<E, Burn>) {
                        EXPECT_TRUE(in(e.duration, 3.0f, 6.0f)) << row;
                    }
                    if constexpr (std::is_same_v<E, Reset>) {
                        EXPECT_EQ(e.interval, 0.5f) << row;
                    }
                    if constexpr (std::is_same_v<E, Duration>) {
                        EXPECT_EQ(e.seconds, 2.0f) << row;
                    }
                    if constexpr (std::is_same_v<E, ShieldOnHit>) {
                        EXPECT_TRUE(one_of(e.cap, {0.3f, 0.4f})) << row;
                    }
                    if constexpr (std::is_same_v<E, Chain>) {
                        EXPECT_TRUE(e.targets >= 1 && e.targets <= 3) << row;
                    }
                    if constexpr (std::is_same_v<E, Spell>) {
                        EXPECT_EQ(e.damage, 0.0f) << row;
                        EXPECT_TRUE(in(e.area, 0.0f, 0.6f)) << row;
                        EXPECT_TRUE(in(e.targets, 0.0f, 2.0f)) << row;
                    }
                    if constexpr (std::is_same_v<E, SpellModifier>) {
                        // Extra targets are whole counts, so only the listed numbers pass; the
                        // other modifiers are held to a range.
                        if (e.modifier == MOD_TARGETS) {
                            EXPECT_TRUE(one_of(e.value, {1.0f, 3.0f, 4.0f})) << row;
                        } else {
                            EXPECT_TRUE(in(e.value, 0.2f, 4.0f)) << row;
                        }
                    }
                    if constexpr (std::is_same_v<E, Stat>) {
                        // Kinds 6 and 14 are health per second and per kill, given in points. The
                        // other kinds are fractions, where 0.15 means 15%, and need the lower
                        // range.
                        if (e.kind == 6 || e.kind == 14) {
                            EXPECT_TRUE(in(e.value, 1.0f, 6.0f)) << row;
                        } else {
                            EXPECT_TRUE(in(e.value, 0.03f, 0.3f)) << row;
                        }
                    }
                    if constexpr (std::is_same_v<E, Targets>) {
                        EXPECT_EQ(e.count, 1.0f) << row;
                    }
                    if constexpr (std::is_same_v<E, DeathWard>) {
                        EXPECT_EQ(e.cooldown, 60.0f);
                        EXPECT_EQ(e.health, 0.5f);
                    }
                },
                effect);
        }
    }
}

// Reads the raw JSON because the test tells an absent key from one that is null, a difference that
// belongs to the document and not to the values.
TEST(items_data, amulet_document_keys_follow_the_outline) {
    const auto document = support::embedded_document("amulets.json");
    ASSERT_TRUE(document);
    const auto rows = nlohmann::json::parse(*document);
    int without_tags = 0;
    for (const auto& row : rows) without_tags += row.contains("pending_reference_tags") ? 0 : 1;
    // 49 of the 137 rows lack the key, so the other 88 carry it; the amulet count test requires
    // the list to be empty after loading either way.
    EXPECT_EQ(without_tags, 49);
    // The four slotless effects of general amulets: null on rows 9 and 15, absent on 11 and 16.
    EXPECT_TRUE(rows[9]["effects"][0]["slot"].is_null());
    EXPECT_TRUE(rows[15]["effects"][0]["slot"].is_null());
    // On a const JSON value operator[] must not be given a key that is absent, so absence is asked
    // with contains.
    EXPECT_FALSE(rows[11]["effects"][0].contains("slot"));
    EXPECT_FALSE(rows[16]["effects"][0].contains("slot"));
    std::set<std::string> ids;
    for (const auto& row : rows) {
        const std::string id = row["id"];
        EXPECT_TRUE(ids.insert(id).second);
    }
}

TEST(items_data, amulet_telling_rows_and_names) {
    using namespace amulets;
    const auto& rows = *DEFINITIONS;
    EXPECT_EQ(rows[0].icon, "power");
    EXPECT_EQ(rows[0].rarity, COMMON);
    // Must stop the test, because the next checks read the first effect. std::get throws if that
    // effect is not a Stat.
    ASSERT_EQ(rows[0].effects.size(), 1u);
    EXPECT_EQ(std::get<Stat>(rows[0].effects[0]).kind, 0u);
    EXPECT_EQ(std::get<Stat>(rows[0].effects[0]).value, 0.15f);
    // The description is asked for at 2 picks, yet the first two lines still read 50% and 60s, the
    // values to which the range test holds each DeathWard.
    EXPECT_EQ(describe(13, 2), "Lethal hit: return at 50% HP\nOnce every 60s\nMax health +25.0%\nHealth / second +6.2");
    EXPECT_EQ(rows[17].name, "Bladestorm Medallion");
    EXPECT_EQ(describe(17, 1), "Sword Sweep: +4 targets\nSword Sweep: +50% damage\nHits burn for 80%\nover 6s");
    EXPECT_EQ(describe(21, 1), "Bow evolution\n+2 targets\nHits burn for 60%\nover 4s");
    // Row 126 belongs to slot 126 - 17 = 109, the slot where the placement test expects
    // faerie_fire.
    EXPECT_EQ(describe(126, 1), "Spore Mark: +60% damage\nSpore Mark: +40% radius\nSpore arc damage: +50%");
    EXPECT_EQ(rows[23].name, "Stormcaller Conduit");
    EXPECT_TRUE(describe(23, 1).starts_with("Trident evolution"));
    // Rarity and tier rise with the general rows.
    const std::array<std::pair<Rarity, GrowthTier>, 17> grades{{{0, 0},
                                                                {0, 0},
                                                                {0, 0},
                                                                {0, 0},
                                                                {1, 1},
                                                                {1, 1},
                                                                {1, 1},
                                                                {1, 1},
                                                                {2, 2},
                                                                {2, 2},
                                                                {2, 2},
                                                                {3, 2},
                                                                {3, 3},
                                                                {3, 3},
                                                                {3, 3},
                                                                {4, 3},
                                                                {4, 3}}};
    // Rarity and tier differ on three general rows: row 11 has rarity 3 but tier 2, and rows 15
    // and 16 have rarity 4 but tier 3. This is why tier 2 counts four rows above while rarity 2
    // counts three.
    for (std::size_t row = 0; row < grades.size(); ++row) {
        EXPECT_EQ(rows[row].rarity, grades[row].first) << row;
        EXPECT_EQ(rows[row].growth_tier, grades[row].second) << row;
    }
    // Every description can be written.
    for (std::size_t row = 0; row < rows.size(); ++row) EXPECT_FALSE(describe(row, 1).empty());
}

TEST(items_data, jewelry_binding_values) {
    struct Expected {
        std::uint64_t slot, kind;
        float base;
        std::string_view icon;
    };
    // Rows 0 to 8 are rings and rows 9 to 21 trinkets. The order is binding because an equipment
    // record keeps its pieces by row, so moving a row would attach a saved value to another stat.
    // Each kind from 0 to 18 occurs; only kinds 0, 1 and 2 occur in both slots.
    const std::array<Expected, 22> expected{
        {{0, 0, 0.17f, "power"},   {0, 1, 0.09f, "haste"},    {0, 2, 0.2f, "health"},  {0, 3, 0.04f, "execute"},
         {0, 5, 0.035f, "armor"},  {0, 6, 1.5f, "regen"},     {0, 7, 0.14f, "mace"},   {0, 18, 0.1f, "regen"},
         {0, 17, 0.01f, "health"}, {1, 0, 0.13f, "power"},    {1, 1, 0.07f, "haste"},  {1, 2, 0.16f, "health"},
         {1, 8, 0.06f, "mace"},    {1, 4, 0.195f, "execute"}, {1, 9, 0.08f, "haste"},  {1, 10, 0.35f, "power"},
         {1, 11, 0.12f, "regen"},  {1, 12, 0.25f, "power"},   {1, 13, 0.15f, "regen"}, {1, 14, 2.0f, "health"},
         {1, 16, 0.15f, "mace"},   {1, 15, 1.0f, "armor"}}};
    const auto& rows = *equipment::JEWELRY;
    // Sizes are compared first because the loop reads both lists with the row number of the
    // catalogue.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t row = 0; row < rows.size(); ++row) {
        EXPECT_EQ(rows[row].slot, expected[row].slot) << row;
        EXPECT_EQ(rows[row].kind, expected[row].kind) << row;
        EXPECT_EQ(rows[row].base, expected[row].base) << row;
        EXPECT_EQ(rows[row].icon, expected[row].icon) << row;
    }
    EXPECT_EQ(rows[21].name, "Soul Anchor");
    EXPECT_EQ(rows[0].name, "Diamond Band");
    // The document spells each base as the decimal expansion of its single-precision value.
    EXPECT_NE(support::embedded_document("jewelry.json")->find("0.17000000178813934"), std::string_view::npos);
}

TEST(items_data, class_gear_layout_and_pools_follow_the_rule) {
    const auto& items = *class_gear::ITEMS;
    ASSERT_EQ(items.size(), 498u);
    std::map<std::uint64_t, int> per_tier, per_slot;
    std::set<std::uint64_t> kinds;
    std::vector<std::uint64_t> class_order;
    for (const auto& piece : items) {
        ++per_tier[piece.tier];
        ++per_slot[piece.slot];
        EXPECT_GE(piece.id, 100000u);
        EXPECT_LE(piece.id, 999999u);
        EXPECT_GE(piece.stats.size(), 1u);
        EXPECT_LE(piece.stats.size(), 6u);
        for (const auto& stat : piece.stats) {
            kinds.insert(stat.kind);
            if (stat.kind == 11) {
                EXPECT_EQ(stat.value, 1.0f);
            }
        }
        // Adds a class only when it differs from the previous row. A class whose pieces lie in two
        // separate runs would appear twice, so the comparison below also proves that each class is
        // stored in one block.
        if (class_order.empty() || class_order.back() != piece.class_id) class_order.push_back(piece.class_id);
    }
    // This is the order of the code inside the ids, not of the class number: class 3 has code 2
    // and class 2 has code 8, so class 2 comes after class 7.
    EXPECT_EQ(class_order, (std::vector<std::uint64_t>{1, 3, 4, 5, 6, 7, 2, 8, 9}));
    for (std::uint64_t tier = 0; tier < 6; ++tier) EXPECT_EQ(per_tier[tier], 83) << tier;
    // Slots 0 to 8 have one piece for each of 9 classes in 6 tiers, which makes 54. Slot 9 exists
    // for classes 5 and 7 only, hence 12, and 9 x 54 + 12 gives the 498 items.
    for (std::uint64_t slot = 0; slot < 9; ++slot) EXPECT_EQ(per_slot[slot], 54) << slot;
    EXPECT_EQ(per_slot[9], 12);
    EXPECT_EQ(kinds.size(), 13u);

    const auto& pools = *class_gear::POOLS;
    ASSERT_EQ(pools.size(), 540u);
    // Two neighbouring zones share a tier and a drop chance, so zone / 2 picks the entry. Tiers do
    // not rise all the way: zones 8 and 9 drop tier 5, and the last two zones drop tier 4.
    const std::array<std::pair<std::uint64_t, float>, 6> zone_pairs{
        {{0, 0.6f}, {1, 0.5f}, {2, 0.4f}, {3, 0.3f}, {5, 0.25f}, {4, 0.2f}}};
    std::map<std::uint32_t, int> appearances;
    // Counts through the pools in step with the three loops, class outermost and boss innermost.
    // Class 2, zone 3, boss 1 lies at 60 + 15 + 1 = 76, and the whole walk covers 9 x 12 x 5 = 540
    // pools.
    std::size_t at = 0;
    for (std::uint64_t class_id = 1; class_id <= 9; ++class_id)
        for (std::uint64_t zone = 0; zone < 12; ++zone)
            for (std::uint64_t boss = 0; boss < 5; ++boss, ++at) {
                const auto& drops = pools[at];
                EXPECT_EQ(drops.class_id, class_id);
                EXPECT_EQ(drops.zone, zone);
                EXPECT_EQ(drops.boss, boss);
                std::vector<std::uint64_t> slots;
                // The first four bosses drop slots 0 to 3 in an even zone and 4 to 7 in the odd
                // zone after it, so a pair of zones covers all eight. The last boss drops the same
                // slot 8 in both.
                if (boss < 4) slots = {zone % 2 == 0 ? boss : boss + 4};
                else if (class_id == 5 || class_id == 7) slots = {8, 9};
                else slots = {8};
                ASSERT_EQ(drops.items.size(), slots.size());
                for (std::size_t i = 0; i < slots.size(); ++i) {
                    const auto* piece = class_gear::item(drops.items[i].id);
                    ASSERT_NE(piece, nullptr);
                    EXPECT_EQ(piece->class_id, class_id);
                    EXPECT_EQ(piece->slot, slots[i]);
                    EXPECT_EQ(piece->tier, zone_pairs[zone / 2].first);
                    EXPECT_EQ(drops.items[i].chance, zone_pairs[zone / 2].second);
                    ++appearances[drops.items[i].id];
                }
            }
    for (const auto& piece : items) {
        // An id that was never dropped reads as 0 from the map and fails here. Pieces of slots 0
        // to 7 appear once, in one zone of their pair, while slots 8 and 9 appear in both zones
        // and so twice.
        EXPECT_GE(appearances[piece.id], 1) << piece.id;
        EXPECT_LE(appearances[piece.id], 2) << piece.id;
    }
}

// Saved collections and the armory fixtures name pieces by id: 100000 + class code x 1000 + slot x 100
// + tier x 10, one code per class.
TEST(items_data, class_gear_ids_spell_class_slot_and_tier) {
    struct Named {
        std::uint32_t id;
        std::uint64_t class_id, slot, tier;
    };
    // The rows of classes 2 and 3 show that the code is not the class number: 108800 is class 2
    // with code 8, and 102000 is class 3 with code 2.
    for (const Named& n : std::initializer_list<Named>{{101000, 1, 0, 0},
                                                       {101010, 1, 0, 1},
                                                       {101020, 1, 0, 2},
                                                       {101030, 1, 0, 3},
                                                       {101040, 1, 0, 4},
                                                       {101050, 1, 0, 5},
                                                       {101100, 1, 1, 0},
                                                       {101300, 1, 3, 0},
                                                       {101600, 1, 6, 0},
                                                       {101840, 1, 8, 4},
                                                       {108800, 2, 8, 0},
                                                       {102000, 3, 0, 0},
                                                       {102200, 3, 2, 0}}) {
        const auto* piece = class_gear::item(n.id);
        ASSERT_NE(piece, nullptr) << n.id;
        EXPECT_EQ(std::tuple(piece->class_id, piece->slot, piece->tier), std::tuple(n.class_id, n.slot, n.tier))
            << n.id;
    }
    std::map<std::uint64_t, std::uint32_t> code_of_class;
    std::set<std::uint32_t> codes;
    for (const auto& piece : *class_gear::ITEMS) {
        EXPECT_EQ(piece.id % 10, 0u) << piece.id;
        // Takes the id apart digit by digit: for 101840 the tens digit gives tier 4 and the
        // hundreds digit gives slot 8. Both need a single digit, which holds as slots end at 9 and
        // tiers at 5.
        EXPECT_EQ(piece.id / 10 % 10, piece.tier) << piece.id;
        EXPECT_EQ(piece.id / 100 % 10, piece.slot) << piece.id;
        const std::uint32_t code = (piece.id - 100000) / 1000;
        // emplace keeps an existing entry, so known refers to the code first seen for the class
        // and every later piece is compared with that one.
        const auto [known, added] = code_of_class.emplace(piece.class_id, code);
        EXPECT_EQ(known->second, code) << piece.id;
        // A code is recorded only when its class is first met. A failed insert therefore means
        // that two classes share a code, not that one class has many pieces.
        if (added) {
            EXPECT_TRUE(codes.insert(code).second) << "class " << piece.class_id << " shares code " << code;
        }
    }
    EXPECT_EQ(code_of_class.size(), 9u);
}

TEST(items_data, upgrade_descriptions_hold_the_given_rows) {
    // Runs over all indexes from 0 to 134. The texts compared below include both ends, so a list
    // shifted by one entry fails even though no text is empty.
    for (std::uint64_t index = 0; index < 135; ++index)
        EXPECT_FALSE(weapon_upgrades::upgrade_description_text(index).empty()) << index;
    EXPECT_EQ(weapon_upgrades::upgrade_description_text(0), "Sweep an iron blade through nearby enemies.");
    EXPECT_EQ(weapon_upgrades::upgrade_description_text(4),
              "+10% damage for all weapons per rank. Adds to level and equipment bonuses.");
    EXPECT_EQ(weapon_upgrades::upgrade_description_text(24),
              "Gain 50 gold. Available when your build has few upgrades left.");
    EXPECT_EQ(weapon_upgrades::upgrade_description_text(25), "Restore 30% of your maximum health.");
    EXPECT_EQ(weapon_upgrades::upgrade_description_text(26),
              "Reduce the next chest's price by 10%, with a minimum price of 20 gold.");
    EXPECT_EQ(weapon_upgrades::upgrade_description_text(134), "Overcharge your focus with amethyst resonance.");
}

// The texture keys the item documents need, for the item icon composer and the icon audit.
// An ability icon style key is composed from its source item's image, which must exist.
std::set<std::string> item_icon_keys() {
    // Works in two steps: first it gathers the names as the documents give them, then it turns
    // each into the key of a real image. Sets merge the many items that share an icon.
    std::set<std::string> named;
    for (const auto& amulet : *amulets::DEFINITIONS) named.insert(amulet.icon);
    for (const auto& jewel : *equipment::JEWELRY) named.insert(jewel.icon);
    for (const auto& piece : *class_gear::ITEMS) named.insert(piece.icon);
    named.insert("power");  // the gold card
    std::set<std::string> keys;
    for (const std::string& key : named) {
        // A name with a style gives way to the source image of that style; any other name is
        // already a texture key and passes unchanged.
        const auto style = ability_icons::STYLES->find(key);
        keys.insert(style == ability_icons::STYLES->end() ? key : style->second.source);
    }
    return keys;
}

// The seven different icons used by the jewelry rows. The manifest check takes any one of them as
// the sign that the item icon set has been generated.
constexpr std::string_view JEWELRY_ICONS[] = {"power", "haste", "health", "execute", "armor", "regen", "mace"};

std::optional<std::filesystem::path> find_import_manifest() {
    const std::filesystem::path path = std::filesystem::path(GAME_BASE_DIR) / "assets/tellwick/import_manifest.json";
    if (std::filesystem::exists(path)) return path;
    return std::nullopt;
}

TEST(items_data, icon_keys_are_in_the_import_manifest) {
    const auto manifest_path = find_import_manifest();
    // The skip returns from the test, so the path is not read when it is empty. A build without
    // generated files is reported as skipped, not failed.
    if (!manifest_path) GTEST_SKIP() << "no generated game files next to the test (run the game_files tool first)";
    std::ifstream file(*manifest_path);
    std::stringstream text;
    text << file.rdbuf();
    const auto manifest = nlohmann::json::parse(text.str());
    ASSERT_TRUE(manifest.contains("textures"));
    // Missing keys are collected instead of failing one at a time, so a single message can name
    // them all in either outcome below.
    std::vector<std::string> missing;
    for (const std::string& key : item_icon_keys())
        if (!manifest["textures"].contains(key)) missing.push_back(key);
    // Until the generator writes the interface's item icon set (the jewelry icons among them),
    // the check can only report what is still to come.
    const bool item_icons_generated =
        std::any_of(std::begin(JEWELRY_ICONS), std::end(JEWELRY_ICONS),
                    [&](std::string_view key) { return manifest["textures"].contains(std::string(key)); });
    // While none of the jewelry icons is in the manifest, missing keys are only listed in the skip
    // message. As soon as one of them is there, any missing key, also one of an amulet or a class
    // piece, fails the test.
    if (!item_icons_generated)
        GTEST_SKIP() << "the item icon set is not generated yet; keys to come: " << ::testing::PrintToString(missing);
    EXPECT_TRUE(missing.empty()) << "missing texture keys: " << ::testing::PrintToString(missing);
}

}  // namespace

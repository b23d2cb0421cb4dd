#include "catalogues/items/arsenal.hpp"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "catalogues/classes/class_progression.hpp"
#include "catalogues/items/amulets.hpp"

namespace {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

// A document of `count` rows; row `odd` gets `odd_row` instead of the plain row.
std::string arsenal_document(std::size_t count, std::size_t odd = SIZE_MAX, std::string odd_row = {}) {
    const std::string plain =
        R"({"upgrade_types": [0], "duration": 0, "ticks": 0, "effect": 0, "effect_value": 0, "effect_duration": 0, "projectile_speed": 0})";
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) {
        if (i) text += ",\n";
        text += i == odd ? odd_row : plain;
    }
    return text + "]";
}

TEST(arsenal_build, defaults_for_missing_kind_school_spell_and_reference) {
    const auto rows = arsenal::build(arsenal_document(120));
    EXPECT_EQ(rows[0].kind, 0);
    EXPECT_EQ(rows[0].school, 0);
    EXPECT_EQ(rows[0].spell_id, 0u);
    EXPECT_FALSE(rows[0].reference.has_value());
    const auto with_null = arsenal::build(arsenal_document(
        120, 3,
        R"({"reference": null, "kind": 11, "upgrade_types": [1, 3], "duration": 2.5, "ticks": 4, "effect": 3, "effect_value": 1, "effect_duration": 0, "projectile_speed": 0, "note": "skipped"})"));
    EXPECT_FALSE(with_null[3].reference.has_value());
    EXPECT_EQ(with_null[3].kind, 11);
    EXPECT_EQ(with_null[3].upgrade_types, (std::vector<std::uint8_t>{1, 3}));
}

struct BrokenArsenal {
    friend void PrintTo(const BrokenArsenal& c, std::ostream* os) { *os << c.name; }
    std::string name;
    std::string document;
    std::string message;
};

class arsenal_build_failure : public ::testing::TestWithParam<BrokenArsenal> {};

TEST_P(arsenal_build_failure, stops_with_its_message) {
    EXPECT_EXIT(arsenal::build(GetParam().document), ExitedWithCode(3), HasSubstr(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    arsenal_build, arsenal_build_failure,
    ::testing::Values(
        BrokenArsenal{"missing_duration",
                      arsenal_document(120, 7,
                                       R"({"upgrade_types": [0], "ticks": 0, "effect": 0, "effect_value": 0, "effect_duration": 0, "projectile_speed": 0})"),
                      "Arsenal definitions: missing field `duration`"},
        BrokenArsenal{"too_few_rows", arsenal_document(119), "arsenal row count not equal: found 119, expected 120"},
        BrokenArsenal{"kind_above_11",
                      arsenal_document(120, 5,
                                       R"({"kind": 12, "upgrade_types": [0], "duration": 0, "ticks": 0, "effect": 0, "effect_value": 0, "effect_duration": 0, "projectile_speed": 0})"),
                      "assertion failed: definition.kind <= 11"},
        BrokenArsenal{"empty_reference",
                      arsenal_document(120, 5,
                                       R"({"reference": "", "upgrade_types": [0], "duration": 0, "ticks": 0, "effect": 0, "effect_value": 0, "effect_duration": 0, "projectile_speed": 0})"),
                      "assertion failed: definition.reference is not empty"},
        BrokenArsenal{"empty_upgrade_types",
                      arsenal_document(120, 5,
                                       R"({"upgrade_types": [], "duration": 0, "ticks": 0, "effect": 0, "effect_value": 0, "effect_duration": 0, "projectile_speed": 0})"),
                      "assertion failed: !definition.upgrade_types.is_empty()"}),
    [](const auto& info) { return info.param.name; });

TEST(arsenal_lookups, by_reference_and_spell) {
    EXPECT_EQ(arsenal::slot_of("soul_fire"), 97u);
    EXPECT_EQ(arsenal::slot_of("hunters_mark"), 53u);
    EXPECT_FALSE(arsenal::slot_of("no_such_ability").has_value());
    EXPECT_FALSE(arsenal::slot_of("").has_value());
    EXPECT_EQ(arsenal::BY_REFERENCE->size(), 112u);
    // The one spell id on two rows maps to the higher slot.
    const auto& rows = *arsenal::DEFINITIONS;
    std::map<std::uint32_t, std::vector<std::uint64_t>> slots_by_spell;
    for (std::uint64_t slot = 0; slot < rows.size(); ++slot)
        if (rows[slot].spell_id) slots_by_spell[rows[slot].spell_id].push_back(slot);
    for (const auto& [spell, slots] : slots_by_spell) EXPECT_EQ(arsenal::slot_of_spell(spell), slots.back());
    EXPECT_FALSE(arsenal::slot_of_spell(0).has_value());
}

TEST(arsenal_lookups, definition_out_of_range_stops) {
    EXPECT_EXIT(arsenal::definition(120), ExitedWithCode(3), HasSubstr("index out of bounds"));
}

TEST(arsenal_lookups, cooldown_floors) {
    const std::vector<std::pair<std::string_view, float>> floors{
        {"call_of_flame", 1.5f}, {"hunters_mark", 2.0f}, {"bloodrage", 8.0f}, {"seal_fate", 2.0f},
        {"lightwell", 6.0f},     {"soul_fire", 3.0f},    {"polymorph", 3.0f}, {"cleave", 0.25f}};
    for (const auto& [reference, seconds] : floors) EXPECT_EQ(arsenal::min_cooldown(*arsenal::slot_of(reference)), seconds);
    EXPECT_EQ(arsenal::min_cooldown(7), 0.25f);  // no reference
}

TEST(arsenal_lookups, pools_and_base_health) {
    EXPECT_EQ(arsenal::pool(0), (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(arsenal::pool(9), (std::vector<std::uint64_t>{98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 109, 108}));
    EXPECT_TRUE(arsenal::pool(10).empty());
    EXPECT_EQ(arsenal::class_base_hp(0, 230.0f), 230.0f);
    EXPECT_EQ(arsenal::class_base_hp(2, 230.0f), 215.0f);
}

TEST(arsenal_lookups, talent_filters) {
    class_progression::SpellFilter filter;
    for (std::uint64_t slot = 0; slot < 120; ++slot) {
        filter.kind = 0;
        EXPECT_TRUE(arsenal::matches_filter(filter, slot, false));
        filter.kind = 5;
        EXPECT_FALSE(arsenal::matches_filter(filter, slot, true));
    }
    filter.kind = 1;
    filter.slots = {19, 29};
    EXPECT_TRUE(arsenal::matches_filter(filter, 29, false));
    EXPECT_FALSE(arsenal::matches_filter(filter, 20, false));
    filter.kind = 3;
    filter.qualifier = arsenal::FIRE;
    EXPECT_TRUE(arsenal::matches_filter(filter, 19, false));
    EXPECT_FALSE(arsenal::matches_filter(filter, 20, false));
    filter.kind = 4;
    filter.qualifier = arsenal::KIND_DOT;
    EXPECT_TRUE(arsenal::matches_filter(filter, 16, false));
    filter.kind = 6;
    EXPECT_TRUE(arsenal::matches_filter(filter, 16, true));
    EXPECT_FALSE(arsenal::matches_filter(filter, 16, false));
    filter.kind = 7;
    EXPECT_FALSE(arsenal::matches_filter(filter, 16, true));
}

TEST(arsenal_lookups, codex_filters) {
    amulets::Definition amulet;
    EXPECT_FALSE(arsenal::in_class_pool(0, amulet));  // no spell
    amulet.spell = 5;                                 // a basic weapon without reference
    EXPECT_TRUE(arsenal::in_class_pool(0, amulet));
    EXPECT_FALSE(arsenal::in_class_pool(1, amulet));
    EXPECT_FALSE(arsenal::in_no_class_pool(amulet));
    amulet.spell = 19;
    EXPECT_TRUE(arsenal::in_class_pool(2, amulet));
    EXPECT_FALSE(arsenal::in_class_pool(1, amulet));
    EXPECT_FALSE(arsenal::in_class_pool(0, amulet));
    EXPECT_FALSE(arsenal::in_class_pool(10, amulet));
    EXPECT_FALSE(arsenal::in_no_class_pool(amulet));
    amulet.spell = 118;  // a referenced ability of no class
    EXPECT_TRUE(arsenal::in_no_class_pool(amulet));
}

TEST(arsenal_lookups, damage_labels) {
    const std::vector<std::pair<std::uint64_t, std::string_view>> labels{
        {0, "Damage / hit"},        {3, "Damage / hit"},       {4, "Damage / arrow"},     {8, "Damage / tick"},
        {9, "Damage / TNT"},        {11, "Damage / bite"},     {20, "Damage / projectile"}, {31, "Burst damage (max)"},
        {16, "Damage / tick"},      {12, "Damage / hit"},      {43, "Damage / projectile"}, {50, "Damage / projectile"},
        {67, "Damage / hit"},       {32, "Damage / tick"},     {66, "Damage / tick"},     {82, "Damage / tick"},
        {68, "Damage / hit"}};
    for (const auto& [slot, label] : labels) EXPECT_EQ(arsenal::damage_label(slot), label) << slot;
}

}  // namespace

#include "run/progression.hpp"

namespace {

TEST(arsenal_ticks, factors_and_intervals) {
    progression::Progress p;
    EXPECT_EQ(arsenal::per_tick_factor(p, 8), 2.0f);
    EXPECT_FLOAT_EQ(arsenal::per_tick_factor(p, 24), 1.0f / 7.0f);
    EXPECT_FLOAT_EQ(arsenal::per_tick_factor(p, 32), 1.0f / 8.0f);  // a field above slot 31
    EXPECT_EQ(arsenal::per_tick_factor(p, 0), 1.0f);
    // Slot 16: 5 ticks over 5 s, its effect lasting 7 s: (7 / 5) / 7.
    EXPECT_FLOAT_EQ(arsenal::per_tick_factor(p, 16), 0.2f);
    EXPECT_NEAR(arsenal::tick_interval(p, 16), 1.0, 1e-6);
    const double plain = arsenal::tick_interval(p, 24);
    EXPECT_NEAR(plain, 0.98, 1e-6);
    p.permanent[progression::STAT_DOT_SPEED] = 1.0f;
    EXPECT_NEAR(arsenal::tick_interval(p, 24), plain / 2.0, 1e-6);
    p.permanent[progression::STAT_DOT_SPEED] = 100.0f;
    EXPECT_EQ(arsenal::tick_interval(p, 46), static_cast<double>(0.1f));  // a damage-over-time weapon never ticks faster
}

}  // namespace

#include "run/combat.hpp"

namespace {

TEST(arsenal_burning, fire_dots_and_burns) {
    combat::RunState run;
    EXPECT_FALSE(arsenal::is_burning(run, 7));
    run.arsenal.dots.push_back({19, 0.0f, 7, 5.0f, 0.0f, 1});  // a Fire weapon's entry that ran out
    EXPECT_FALSE(arsenal::is_burning(run, 7));
    run.arsenal.dots.push_back({20, 2.0f, 7, 5.0f, 0.0f, 1});  // Frost
    EXPECT_FALSE(arsenal::is_burning(run, 7));
    run.arsenal.dots.push_back({19, 2.0f, 7, 5.0f, 0.0f, 1});
    EXPECT_TRUE(arsenal::is_burning(run, 7));
    EXPECT_FALSE(arsenal::is_burning(run, 8));
    combat::Dot burn;
    burn.target = 8;
    burn.remaining = 1.0;
    burn.amount = 3.0f;
    run.dots.push_back(burn);  // a burn of a non-Fire weapon: damage but no fire time
    EXPECT_FALSE(arsenal::is_burning(run, 8));
    run.dots.back().countdown = 0.5;
    EXPECT_TRUE(arsenal::is_burning(run, 8));
    run.dots.back().remaining = 0.0;
    EXPECT_FALSE(arsenal::is_burning(run, 8));
}

}  // namespace

#include <limits>

#include "run/progression.hpp"
#include "support/xorshift.hpp"

namespace {

// A run of the class with the given talents learned.
combat::RunState learned_run(std::uint64_t class_id, std::initializer_list<std::pair<std::string_view, std::uint8_t>> talents) {
    combat::RunState run;
    run.progress.class_of = class_id;
    run.progress.talents.talent_ranks.assign(64, 0);
    for (const auto& [id, rank] : talents) {
        const auto index = class_progression::node(class_id, id);
        EXPECT_TRUE(index.has_value()) << id;
        if (index) run.progress.talents.talent_ranks[*index] = rank;
    }
    return run;
}

// The class whose tree holds the talent.
std::uint64_t class_with(std::string_view talent) {
    for (std::uint64_t c = 1; c <= 9; ++c)
        if (class_progression::node(c, talent)) return c;
    ADD_FAILURE() << talent;
    return 0;
}

// A seed whose first draw is below or at least the threshold.
std::uint32_t seed_drawing(bool below, float threshold) {
    for (std::uint32_t seed = 1;; ++seed) {
        std::uint32_t s = seed;
        if ((support::draw_fraction(s) < threshold) == below) return seed;
    }
}

TEST(arsenal_on_cast, echo_repeats_by_table) {
    const std::uint64_t mage = class_with("arcane_power");
    struct Case {
        float echo;
        bool fraction_won;
        bool arcane_power;
        std::size_t repeats;
    };
    // With arcane power p = min(e, 1) = 1, so the three extra draws all win.
    for (const Case c : {Case{0.0f, false, false, 0}, Case{1.5f, false, false, 1}, Case{1.5f, true, false, 2},
                         Case{1.5f, false, true, 1}, Case{1.5f, true, true, 5}, Case{40.0f, false, true, 16}}) {
        auto run = c.arcane_power ? learned_run(mage, {{"arcane_power", 1}}) : learned_run(mage, {});
        run.progress.permanent[progression::STAT_ECHO] = c.echo;
        run.rng = seed_drawing(c.fraction_won, c.echo - std::floor(c.echo));
        arsenal::on_cast(run, 40, 100.0f);
        EXPECT_EQ(run.class_effects.cast_queue, std::vector<std::uint64_t>(c.repeats, 40))
            << c.echo << " " << c.fraction_won << " " << c.arcane_power;
    }
}

TEST(arsenal_on_cast, each_draw_advances_the_generator_once) {
    auto run = learned_run(class_with("arcane_power"), {{"arcane_power", 1}});
    run.progress.permanent[progression::STAT_ECHO] = 0.5f;
    run.rng = seed_drawing(true, 0.5f);
    std::uint32_t expected = run.rng;
    support::draw_fraction(expected);  // the fraction draw, won
    const float p = 0.5f;
    std::size_t repeats = 1;
    for (int i = 0; i < 3; ++i, ++repeats)
        if (!(support::draw_fraction(expected) < p)) break;
    arsenal::on_cast(run, 40, 100.0f);
    EXPECT_EQ(run.rng, expected);
    EXPECT_EQ(run.class_effects.cast_queue.size(), repeats);
}

TEST(arsenal_on_cast, a_repeat_queues_nothing_and_draws_nothing) {
    auto run = learned_run(class_with("arcane_concentration"), {{"arcane_concentration", 1}});
    run.progress.permanent[progression::STAT_ECHO] = 3.0f;
    run.class_effects.forcing = true;
    const std::uint32_t seed = run.rng;
    arsenal::on_cast(run, 40, 100.0f);
    EXPECT_TRUE(run.class_effects.cast_queue.empty());
    EXPECT_EQ(run.rng, seed);
}

TEST(arsenal_on_cast, arcane_concentration_queues_slot_23_before_the_echo) {
    const std::uint64_t mage = class_with("arcane_concentration");
    for (const bool won : {true, false}) {
        auto run = learned_run(mage, {{"arcane_concentration", 1}});
        run.progress.permanent[progression::STAT_ECHO] = 1.0f;  // one sure repeat
        run.rng = seed_drawing(won, 0.3f);
        arsenal::on_cast(run, 40, 100.0f);
        const std::vector<std::uint64_t> expected = won ? std::vector<std::uint64_t>{23, 40} : std::vector<std::uint64_t>{40};
        EXPECT_EQ(run.class_effects.cast_queue, expected);
    }
}

TEST(arsenal_on_cast, consecration_shield_with_its_talents) {
    const auto consecration = arsenal::slot_of("consecration");
    ASSERT_TRUE(consecration.has_value());
    struct Case {
        std::uint8_t ardent, blessed;
        float shield_before, shield_after;
    };
    // Maximum health 200: ardent_defender gives 0.08, each rank of blessed_life 0.03; the cap is
    // 0.30 of health, or 0.39 with blessed_life.
    for (const Case c : {Case{1, 0, 0.0f, 16.0f}, Case{1, 0, 50.0f, 60.0f}, Case{0, 2, 0.0f, 12.0f},
                         Case{1, 3, 60.0f, 78.0f}, Case{0, 0, 5.0f, 5.0f}}) {
        auto run = learned_run(3, {{"ardent_defender", c.ardent}, {"blessed_life", c.blessed}});
        run.arsenal.shield = run.arsenal.shield_peak = c.shield_before;
        run.arsenal.shield_timer = 2.0f;
        arsenal::on_cast(run, *consecration, 200.0f);
        EXPECT_FLOAT_EQ(run.arsenal.shield, c.shield_after) << int(c.ardent) << " " << int(c.blessed);
        EXPECT_FLOAT_EQ(run.arsenal.shield_peak, c.shield_after);
        EXPECT_EQ(run.arsenal.shield_timer, c.ardent + c.blessed > 0 ? std::numeric_limits<float>::infinity() : 2.0f);
    }
    auto other_class = learned_run(3, {{"ardent_defender", 1}});
    other_class.progress.class_of = 1;
    arsenal::on_cast(other_class, *consecration, 200.0f);
    EXPECT_EQ(other_class.arsenal.shield, 0.0f);
}

TEST(arsenal_on_cast, slot_17_shield_and_the_forest_maximum_health) {
    struct Case {
        std::uint8_t fortified, mastery;
        float shield_before, shield_after;
    };
    // Forest run of class 1 at level 1: maximum health is the class's base health.
    const float m = arsenal::class_base_hp(1, 0.0f);
    for (const Case c : {Case{1, 0, 0.0f, 0.1f * m}, Case{1, 0, 0.25f * m, 0.3f * m}, Case{0, 2, 0.0f, 0.08f * m},
                         Case{1, 3, 0.3f * m, 0.42f * m}}) {
        auto run = learned_run(1, {{"fortified", c.fortified}, {"shield_mastery", c.mastery}});
        run.mode = combat::RunMode::Forest;
        run.arsenal.shield = c.shield_before;
        run.class_effects.forcing = true;  // a repeat still gets its shield
        arsenal::on_cast(run, 17, 1.0f);
        EXPECT_NEAR(run.arsenal.shield, c.shield_after, 1e-3f) << int(c.fortified) << " " << int(c.mastery);
        EXPECT_EQ(run.arsenal.shield_timer, std::numeric_limits<float>::infinity());
    }
    auto other_slot = learned_run(1, {{"fortified", 1}});
    arsenal::on_cast(other_slot, 16, 200.0f);
    EXPECT_EQ(other_slot.arsenal.shield, 0.0f);
}

}  // namespace

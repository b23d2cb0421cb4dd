/*
 * Checks the rules for a run's state, config parsing, forest data and arena fighting, using small
 * hand-built worlds and edited copies of known JSON documents. The parsing tests change one piece
 * of a valid document, so a refusal can be traced to that change. The arena tests build a state,
 * fill its flow field, place enemies by hand or by budget, then step the simulation at 120 steps a
 * second. Several tests compare the random state itself, because the number of draws is part of
 * the behaviour they pin down.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "combat/combat_calls.hpp"
#include "run/combat.hpp"
#include "run_fixture.hpp"
#include "support/embedded_documents.hpp"
#include "support/xorshift.hpp"

namespace {

using run_fixture::config;
using run_fixture::open_world;

// Rank 0 is the only rank that starts above zero, so the loop over the others begins at 1.
TEST(combat_run_state, new_state_has_its_initial_values) {
    const auto cfg = config();
    const combat::RunState s = combat::new_run_state(cfg, combat_calls::table());
    EXPECT_EQ(s.hp, 230.0f);
    EXPECT_EQ(s.spawn_budget, 4.0f);
    EXPECT_EQ(s.progress.level, 1u);
    EXPECT_EQ(s.progress.ranks[0], 1);
    for (std::size_t i = 1; i < s.progress.ranks.size(); ++i) EXPECT_EQ(s.progress.ranks[i], 0) << i;
    // The extra parentheses keep the macro from taking the commas inside the braces as argument
    // separators.
    EXPECT_EQ(s.progress.offers, (std::array<std::uint64_t, 3>{0, 1, 2}));
    EXPECT_EQ(s.progress.chest_price, 20u);
    EXPECT_EQ(s.progress.selection.free_rerolls, 3u);
    EXPECT_EQ(s.progress.selection.banishes, 3u);
    EXPECT_EQ(s.options, (run_rules::RunOptions{100, 100, 100, 100}));
    EXPECT_EQ(s.next_elite, 240.0f);
    EXPECT_EQ(s.next_chest, 60.0f);
    EXPECT_EQ(s.next_rune, 40.0f);
    EXPECT_EQ(s.next_horde, 60.0f);
    EXPECT_EQ(s.last_horde, 3u);
    EXPECT_EQ(s.seed, 2732598787u);
    // The random stream starts exactly at the seed, so building a state must leave no draw behind
    // in it. A draw added to the setup would break this line even if all other values stayed the
    // same.
    EXPECT_EQ(s.rng, 2732598787u);
    EXPECT_EQ(s.mode, combat::RunMode::Arena);
    EXPECT_EQ(s.progress.talents.talent_ranks.size(), 42u);
    EXPECT_EQ(s.camps.size(), 4u);
    EXPECT_EQ(s.forest.enemies.size(), 12u);
}

// The ids are compared with each other and not with fixed numbers, since other tests in the same
// process may also create states and move the counter on.
TEST(combat_run_state, run_ids_differ_by_their_counter) {
    const auto cfg = config();
    const auto a = combat::new_run_state(cfg, combat_calls::table());
    const auto b = combat::new_run_state(cfg, combat_calls::table());
    ASSERT_NE(a.run_id, b.run_id);
    // The counter is the number after the first hyphen. Without a hyphen, find gives npos, adding
    // 1 wraps to 0, and the whole id would be parsed instead.
    const auto counter = [](const std::string& id) { return std::stoull(id.substr(id.find('-') + 1)); };
    EXPECT_EQ(counter(b.run_id), counter(a.run_id) + 1);
}

// A reset splits the state in two: the player's choices and discoveries survive, while kills and
// level go back to their starting values. Each field set here differs from its default, so a kept
// value cannot be mistaken for a fresh one.
TEST(combat_run_state, reset_keeps_mode_forest_options_and_discoveries_and_derives_the_seed) {
    const auto cfg = config();
    auto s = combat::new_run_state(cfg, combat_calls::table());
    s.mode = combat::RunMode::Forest;
    s.options.density = 150;
    s.forest.strength = 2.0f;
    s.discoveries.push_back(combat::CodexOffered{"jewelry:3"});
    s.kills = 40;
    s.progress.level = 7;
    const std::uint32_t seed = combat::reset_run(s, cfg, 1);
    // The new seed is the current random state plus the generation, times a constant, cut to 32
    // bits. The ull suffixes make the product 64 bits wide, and the cast keeps the low half, which
    // equals wrapping 32-bit arithmetic.
    EXPECT_EQ(seed, static_cast<std::uint32_t>((2732598787ull + 1) * 747796405ull));
    EXPECT_EQ(s.seed, seed);
    EXPECT_EQ(s.rng, seed);
    EXPECT_EQ(s.epoch, 1u);
    EXPECT_EQ(s.mode, combat::RunMode::Forest);
    EXPECT_EQ(s.options.density, 150);
    EXPECT_EQ(s.forest.strength, 2.0f);
    EXPECT_EQ(s.discoveries.size(), 1u);
    EXPECT_EQ(s.kills, 0u);
    EXPECT_EQ(s.progress.level, 1u);
}

// Zero is a fixed point of xorshift: a stream seeded with it would return zero for ever. The reset
// therefore has to replace a zero product with 1.
TEST(combat_run_state, a_reset_whose_product_is_zero_seeds_with_one) {
    const auto cfg = config();
    auto s = combat::new_run_state(cfg, combat_calls::table());
    // In 32 bits 0 - 5 is 4294967291; adding generation 5 gives 2^32, which wraps to 0, and the
    // multiplication leaves it at 0.
    s.rng = 0u - 5u;  // rng + generation wraps to 0
    EXPECT_EQ(combat::reset_run(s, cfg, 5), 1u);
}

// The inner block ends the original's life before the checks run, so a copy that still leaned on
// the original's storage would be caught reading a dead object.
TEST(combat_run_state, a_killed_copy_outlives_the_enemy) {
    combat::Enemy e;
    e.name = "Forest Spider";
    e.boss = combat::BossState{};
    combat::Enemy copy;
    {
        auto original = e;
        copy = combat::clone_enemy(original);
    }
    EXPECT_EQ(copy.name, "Forest Spider");
    EXPECT_TRUE(copy.boss.has_value());
}

// The segment runs along x at height 0.85 through an enemy at the origin. The result pairs the
// enemy's id with the fraction of the segment covered before entry, and gives nothing on a miss.
TEST(combat_segment, body_test_reports_entry_fraction_and_respects_the_best) {
    combat::Enemy e;
    e.id = 9;
    e.position = {0.0f, 0.0f, 0.0f};
    const glm::vec3 start{-5.0f, 0.85f, 0.0f}, end{5.0f, 0.85f, 0.0f};
    const auto hit = combat::segment_hits_enemy(start, end, std::nullopt, e);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->first, 9u);
    // The body reaches 0.55 from its centre at this height, so a segment of length 10 starting at
    // x = -5 enters at x = -0.55, after 4.45 units: fraction 0.445.
    EXPECT_NEAR(hit->second, (5.0f - 0.55f) / 10.0f, 1e-6f);
    // The third argument is the best fraction found so far. Entry at 0.445 lies beyond 0.2, so
    // this enemy cannot replace the nearer hit.
    EXPECT_FALSE(combat::segment_hits_enemy(start, end, 0.2f, e));
    // A start inside the body counts as an immediate hit at fraction 0, with no entry point to
    // compute.
    EXPECT_EQ(combat::segment_hits_enemy({0.0f, 0.85f, 0.0f}, end, std::nullopt, e)->second, 0.0f);
    // Height 3 passes over the body, and the next check shows that a segment without length,
    // starting outside, hits nothing either.
    EXPECT_FALSE(combat::segment_hits_enemy({-5, 3, 0}, {5, 3, 0}, std::nullopt, e));
    EXPECT_FALSE(combat::segment_hits_enemy(start, start, std::nullopt, e));
    // A start on the surface is not inside: it hits at once only when heading in.
    const glm::vec3 surface{0.55f, 0.85f, 0.0f};
    EXPECT_FALSE(combat::segment_hits_enemy(surface, {5.0f, 0.85f, 0.0f}, std::nullopt, e));
    EXPECT_EQ(combat::segment_hits_enemy(surface, {-5.0f, 0.85f, 0.0f}, std::nullopt, e)->second, 0.0f);
    // Comparisons with NaN are false, so the hit test must be arranged so that a NaN coordinate
    // ends as a miss and not as a hit with a NaN fraction.
    EXPECT_FALSE(combat::segment_hits_enemy({std::nanf(""), 0.85f, 0.0f}, end, std::nullopt, e));
}

// --- configuration ---------------------------------------------------------------------------

std::string with(std::string text, std::string_view from, std::string_view to) {
    // Only the first match is replaced. The check matters because a fragment that no longer occurs
    // in the document would otherwise leave the case without its intended edit; replace would then
    // throw on the npos position.
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    return text;
}

// Many cases come in pairs around a limit, such as 0.95 accepted and 0.951 refused, so both the
// limit and whether it is inclusive are fixed. Each case edits a fresh copy of the base text, so
// edits never add up.
TEST(combat_config, bounds_are_checked_with_one_message) {
    const std::string base(run_fixture::COMBAT_JSON);
    struct Case {
        std::string_view from, to;
        bool accepted;
    };
    // Zero is allowed for the start budget, the regeneration and the damage reduction, but not for
    // the attack telegraph or the target count.
    const Case cases[] = {
        {"\"damage_reduction\": 0.05", "\"damage_reduction\": 0.95", true},
        {"\"damage_reduction\": 0.05", "\"damage_reduction\": 0.951", false},
        {"\"damage_reduction\": 0.05", "\"damage_reduction\": 0", true},
        {"\"hard_cap\": 120", "\"hard_cap\": 121", false},
        {"\"initial_count\": 6", "\"initial_count\": 120", true},
        {"\"targets\": 3", "\"targets\": 0", false},
        {"\"targets\": 3", "\"targets\": 51", false},
        {"\"min_radius_yards\": 16", "\"min_radius_yards\": 30", true},
        {"\"min_radius_yards\": 16", "\"min_radius_yards\": 31", false},
        {"\"forward_dot\": 0.3", "\"forward_dot\": -1", true},
        {"\"crit_multiplier\": 1.5", "\"crit_multiplier\": 1", true},
        {"\"crit_multiplier\": 1.5", "\"crit_multiplier\": 0.99", false},
        {"\"start_budget\": 4", "\"start_budget\": 0", true},
        {"\"regeneration\": 0.5", "\"regeneration\": 0", true},
        {"\"attack_telegraph\": 0.35", "\"attack_telegraph\": 0", false},
    };
    for (const auto& c : cases) {
        const auto result = combat::parse_combat_config(with(base, c.from, c.to));
        EXPECT_EQ(result.has_value(), c.accepted) << c.to;
        if (!result) {
            // Each refused value yields this same message, which does not name the field; the text
            // streamed after the check tells which case failed.
            EXPECT_EQ(result.error(), combat::COMBAT_BOUNDS_MESSAGE) << c.to;
        }
    }
}

// A document that cannot be read fails before any range is considered, and its message points at a
// position in the text. Mixing the two kinds up would hide a typing error behind a complaint about
// ranges.
TEST(combat_config, reader_errors_are_not_the_bounds_message) {
    const std::string base(run_fixture::COMBAT_JSON);
    // The three texts are a missing member, stray text after the end of the document, and a string
    // where a number belongs.
    for (const std::string& text : {with(base, "\"attack_telegraph\": 0.35,", ""), base + "x",
                                    with(base, "\"hard_cap\": 120", "\"hard_cap\": \"many\"")}) {
        const auto result = combat::parse_combat_config(text);
        ASSERT_FALSE(result);
        EXPECT_NE(result.error(), combat::COMBAT_BOUNDS_MESSAGE);
        EXPECT_NE(result.error().find("line"), std::string::npos) << result.error();
    }
    EXPECT_NE(
        combat::parse_combat_config(with(base, "\"attack_telegraph\": 0.35,", "")).error().find("attack_telegraph"),
        std::string::npos);
}

// The array form carries no names, so the order of the values decides their meaning: the fourth of
// the five, 1.6, must arrive as the attack interval. Reordering the record's members would change
// how such files are read.
TEST(combat_config, records_may_be_arrays_of_their_members) {
    const std::string text =
        with(std::string(run_fixture::COMBAT_JSON),
             R"({"base_hp": 20, "base_damage": 4, "base_speed": 5, "attack_interval": 1.6, "spawn_cost": 1})",
             "[20, 4, 5, 1.6, 1]");
    const auto cfg = combat::parse_combat_config(text);
    ASSERT_TRUE(cfg) << cfg.error();
    EXPECT_EQ(cfg->enemy.attack_interval, 1.6f);
    const std::string short_enemy = with(
        std::string(run_fixture::COMBAT_JSON),
        R"({"base_hp": 20, "base_damage": 4, "base_speed": 5, "attack_interval": 1.6, "spawn_cost": 1})", "[20, 4]");
    const auto refused = combat::parse_combat_config(short_enemy);
    ASSERT_FALSE(refused);
    // Only the start of the message is compared, which leaves room for further detail after it.
    EXPECT_TRUE(refused.error().starts_with("invalid length 2, expected struct EnemyConfig with 5 elements"))
        << refused.error();
}

// --- forest data -----------------------------------------------------------------------------

TEST(combat_forest_data, the_built_in_document_loads_as_a_game_file_and_holds_the_given_rows) {
    const auto data = combat::parse_forest_data(combat::forest_reference());
    ASSERT_TRUE(data) << data.error();
    EXPECT_EQ(data->strength, 0.82f);
    EXPECT_EQ(data->enemies[9].display_name, "Lumberjack Champion");
    EXPECT_EQ(data->enemies[3].cast_time, 1.8f);
    EXPECT_TRUE(data->bosses[4].final);
    EXPECT_EQ(data->bosses[1].melee_range, 2.3725f);
    // Packs one ability row into five floats in the order damage, cooldown, range, radius,
    // targets, so a whole row is compared in one check. The target count is cast because the array
    // holds a single type.
    const auto row = [&](std::size_t s) {
        const auto& a = data->abilities[s];
        return std::array<float, 5>{a.raw_damage, a.cooldown, a.range, a.radius, static_cast<float>(a.targets)};
    };
    EXPECT_EQ(row(0), (std::array<float, 5>{47, 1.5f, 7, 0, 3}));
    EXPECT_EQ(row(42), (std::array<float, 5>{52, 0.36f, 0, 8, 0}));
    EXPECT_EQ(row(97), (std::array<float, 5>{600, 4.29f, 35, 0, 1}));
    EXPECT_EQ(row(113), (std::array<float, 5>{0, 75, 0, 0, 0}));
}

// Sorts the ability rows by which of their numbers are set and pins the size of each group; the
// five counts add up to 120. A row that matches no branch is not counted at all.
TEST(combat_forest_data, the_ability_rows_fall_into_the_five_shapes) {
    const auto data = *combat::parse_forest_data(combat::forest_reference());
    int at_range = 0, around = 0, area_at_range = 0, none = 0, bare = 0;
    for (const auto& a : data.abilities) {
        EXPECT_GE(a.raw_damage, 0.0f);
        EXPECT_LE(a.raw_damage, 600.0f);
        EXPECT_GE(a.cooldown, 0.36f);
        EXPECT_LE(a.cooldown, 75.0f);
        EXPECT_LE(a.range, 35.0f);
        EXPECT_LE(a.radius, 14.0f);
        EXPECT_LE(a.targets, 5u);
        // The order of the branches matters, as a row counts for the first one it fits. A row with
        // range that reaches the last branch has no targets and no radius, only damage.
        if (a.targets >= 1 && a.range > 0) ++at_range;
        else if (a.targets == 0 && a.range == 0 && a.radius > 0) ++around;
        else if (a.targets == 0 && a.range > 0 && a.radius > 0) ++area_at_range;
        else if (a.raw_damage == 0 && a.range == 0 && a.radius == 0) ++none;
        else if (a.raw_damage > 0 && a.range > 0) ++bare;
    }
    EXPECT_EQ(at_range, 63);
    EXPECT_EQ(around, 24);
    EXPECT_EQ(area_at_range, 10);
    EXPECT_EQ(none, 21);
    EXPECT_EQ(bare, 2);
}

// The table sizes are exact: one row too few and one too many are both refused, with the same
// message as a strength that is not above zero.
TEST(combat_forest_data, wrong_counts_and_strength_are_an_incomplete_table) {
    const std::string doc(combat::forest_reference());
    for (const auto& [list, delta] : std::initializer_list<std::pair<const char*, int>>{
             {"enemies", -1}, {"enemies", 1}, {"bosses", -1}, {"bosses", 1}, {"abilities", -1}, {"abilities", 1}}) {
        // The document is parsed anew on each pass so that an earlier removal or addition does not
        // carry over into the next case.
        auto json = nlohmann::json::parse(doc);
        auto& rows = json[list];
        // The added row is a copy of the first one, so it is well formed and only the count is
        // wrong.
        if (delta < 0) rows.erase(rows.size() - 1);
        else rows.push_back(rows[0]);
        const auto r = combat::parse_forest_data(json.dump());
        ASSERT_FALSE(r) << list << delta;
        EXPECT_EQ(r.error(), "Incomplete forest data table");
    }
    for (std::string_view strength : {"0", "-1"}) {
        const auto bad = combat::parse_forest_data(
            with(doc, "\"strength\": 0.82", std::string("\"strength\": ") + std::string(strength)));
        ASSERT_FALSE(bad);
        EXPECT_EQ(bad.error(), "Incomplete forest data table");
    }
    // A tiny positive strength passes, so the limit is strictly greater than zero with no higher
    // minimum down to 0.0001.
    EXPECT_TRUE(combat::parse_forest_data(with(doc, "\"strength\": 0.82", "\"strength\": 0.0001")));
}

// Uses read_forest_data, which takes tables of any length; the exact row counts are enforced by
// parse_forest_data. That is why one enemy and two empty lists are enough here.
TEST(combat_forest_data, optional_reaches_default_to_zero_and_names_are_required) {
    // The row leaves out the melee range and the cast time, which must then read as 0, and carries
    // late_hp_coefficient, a name the reader does not know and must skip without an error.
    const auto mob = R"({"strength": 1, "enemies": [{"display_name": "Shade", "base_hp": 24, "base_damage": 3,
        "base_speed": 5, "attack_interval": 1, "xp": 1, "spawn_cost": 1, "unlock_minute": 0, "elite": false,
        "visual": 0, "ranged": false, "late_hp_coefficient": 9}], "bosses": [], "abilities": [],
        "adaptations": [1, 1]})";
    const auto data = combat::read_forest_data(mob);
    ASSERT_TRUE(data) << data.error();
    EXPECT_EQ(data->enemies[0].melee_range, 0.0f);
    EXPECT_EQ(data->enemies[0].cast_time, 0.0f);
    EXPECT_EQ(data->enemies[0].base_hp, 24.0f);
    const auto unnamed = combat::read_forest_data(with(mob, "\"display_name\": \"Shade\", ", ""));
    ASSERT_FALSE(unnamed);
    EXPECT_NE(unnamed.error().find("display_name"), std::string::npos);
    // A fraction in a whole-number field is refused instead of rounded, and below a member given
    // twice is refused instead of letting one of the values win.
    EXPECT_FALSE(combat::read_forest_data(with(mob, "\"xp\": 1", "\"xp\": 1.5")));
    EXPECT_FALSE(combat::read_forest_data(with(mob, "\"xp\": 1", "\"xp\": 1, \"xp\": 2")));
}

// A short array-form record names itself and its field count.
TEST(combat_forest_data, a_short_array_record_is_a_length_error_naming_the_record) {
    // The array form lists all 14 members, including those that may be left out of the object
    // form. The name sits at index 3, the position that match_mob_definition_field gives for it.
    const std::string mob = R"([0, 0, 0, "Shade", 24, 3, 5, 1, 1, 1, 0, false, 0, false])";
    const std::string boss = R"([2, "Stump", 3, 900, 12, 4, 1, false])";
    const auto doc = [](std::string_view enemy, std::string_view boss_row, std::string_view ability,
                        std::string_view curve) {
        // Doubled braces are literal braces to fmt; the single pairs are the four places to fill.
        return fmt::format(
            R"({{"strength": 1, "enemies": [{}], "bosses": [{}], "abilities": [{}], "adaptations": {}}})", enemy,
            boss_row, ability, curve);
    };
    // The complete document has to be readable first, or the refusals below could come from
    // something other than the shortened record.
    ASSERT_TRUE(combat::read_forest_data(doc(mob, boss, "[1, 2, 3, 4, 5]", "[1, 1]")));
    // Each case shortens one kind of record and leaves the others whole. The first shortens the
    // document itself, written as an array of four values where five are expected.
    for (const auto& [text, message] : std::initializer_list<std::pair<std::string, std::string_view>>{
             {R"([1, [], [], []])", "invalid length 4, expected struct ForestData with 5 elements"},
             {doc(R"([0, 0, 0, "Shade", 24])", boss, "[1, 2, 3, 4, 5]", "[1, 1]"),
              "invalid length 5, expected struct MobDefinition with 14 elements"},
             {doc(mob, R"([2, "Stump", 3])", "[1, 2, 3, 4, 5]", "[1, 1]"),
              "invalid length 3, expected struct BossDefinition with 8 elements"},
             {doc(mob, boss, "[1, 2]", "[1, 1]"),
              "invalid length 2, expected struct AbilityDefinition with 5 elements"},
             {doc(mob, boss, "[1, 2, 3, 4, 5]", "[1]"),
              "invalid length 1, expected struct RankCurve with 2 elements"}}) {
        const auto read = combat::read_forest_data(text);
        ASSERT_FALSE(read) << message;
        EXPECT_TRUE(read.error().starts_with(message)) << read.error();
    }
}

TEST(combat_forest_data, the_game_file_matches_the_built_in_document) {
    // The shipped config/forest.json is the built-in document copied into the base folder.
    EXPECT_TRUE(combat::parse_forest_data(combat::forest_reference()));
    // The index returned for a name is also the member's place in the array form, so the two forms
    // must change together. An unknown name gives no index.
    EXPECT_EQ(combat::match_mob_definition_field("display_name"), 3u);
    EXPECT_EQ(combat::match_boss_definition_field("final"), 7u);
    EXPECT_FALSE(combat::match_mob_definition_field("late_hp_coefficient"));
}

// --- arena -----------------------------------------------------------------------------------

combat::RunState arena(const combat::CombatConfig& cfg) {
    auto s = combat::new_run_state(cfg, combat_calls::table());
    // Spawning accepts only spots the flow field reaches, and an empty field reaches none. Filling
    // it here lets tests call the spawn functions directly, before any tick.
    navigation::update_flow_field(s.flow, glm::vec3(0.0f), open_world());
    return s;
}

// Runs 240 steps, two seconds of play. The opening wave must also stay unmarked, so that it is
// held back and not counted as done.
TEST(combat_arena, without_spawning_nothing_is_placed_not_even_the_opening_wave) {
    const auto cfg = config();
    auto s = arena(cfg);
    s.spawning = false;
    for (int i = 0; i < 240; ++i) combat::tick(s, cfg, {0, 0, 0}, 0.0f, open_world(), 1.0f / 120.0f);
    EXPECT_TRUE(s.enemies.empty());
    EXPECT_FALSE(s.opening_spawned);
}

// Random draws are part of a run's repeatable course, so the cost of each outcome is fixed: none
// when the cap stops the attempt early, 128 when every try fails.
TEST(combat_arena, an_attempt_at_the_cap_draws_nothing_and_a_failed_one_draws_128) {
    auto cfg = config();
    cfg.spawn.hard_cap = 1;
    auto s = arena(cfg);
    combat::spawn_arena_zombie(s, cfg, {0, 0, 0});
    // Taken after the zombie is placed, so draws made by that call would not count against the
    // attempt.
    const std::uint32_t before = s.rng;
    EXPECT_FALSE(combat::try_spawn_arena(s, cfg, 0, 0, open_world()));
    EXPECT_EQ(s.rng, before);
    // The cap is raised so that the next attempt gets past that check and fails only for want of a
    // reachable spot.
    cfg.spawn.hard_cap = 10;
    s.flow = {};  // nothing is reachable
    EXPECT_FALSE(combat::try_spawn_arena(s, cfg, 0, 0, open_world()));
    // The refused attempt left the stream untouched, so the expected state still starts from the
    // value saved before it.
    std::uint32_t expected = before;
    for (int i = 0; i < 128; ++i) support::xorshift32(expected);
    EXPECT_EQ(s.rng, expected);
}

TEST(combat_arena, a_budget_spends_eight_spawns_a_step_on_free_reachable_spots) {
    const auto cfg = config();
    // A wall over the half of the spawn ring with negative x: tries that land on it must fail.
    physics::BlockWorld world;
    physics::BlockBox wall;
    wall.min = {-20.0f, 0.0f, -20.0f};
    wall.max = {-1.0f, 3.0f, 20.0f};
    wall.obstacle = true;
    world.boxes.push_back(wall);
    world.rebuild();
    auto s = combat::new_run_state(cfg, combat_calls::table());
    navigation::update_flow_field(s.flow, glm::vec3(0.0f), world);
    // Marking the opening wave as done leaves the budget as the only source of enemies, and
    // switching off the attack keeps the player from thinning them out before they are counted.
    s.opening_spawned = true;
    s.auto_attack = false;
    s.spawn_budget = 9.5f;  // nine spawns' worth at cost 1
    combat::tick(s, cfg, {0, 0, 0}, 0.0f, world, 1.0f / 120.0f);
    ASSERT_EQ(s.enemies.size(), 8u);
    // Eight spawns at cost 1 take 9.5 down to 1.5. The range up to 1.6 leaves room for the budget
    // earned during the step.
    EXPECT_GE(s.spawn_budget, 1.5f);  // the ninth waits for the next step
    EXPECT_LT(s.spawn_budget, 1.6f);
    for (std::size_t i = 0; i < s.enemies.size(); ++i) {
        const glm::vec3 at = s.enemies[i].position;
        EXPECT_TRUE(physics::footprint_is_free(at, world)) << at.x << " " << at.z;
        EXPECT_TRUE(s.flow.reaches(physics::cell_of(at)));
        const float r = std::sqrt(at.x * at.x + at.z * at.z);
        EXPECT_GE(r, 8.0f - 1e-4f);
        EXPECT_LE(r, 15.0f + 1e-4f);
        for (std::size_t j = 0; j < i; ++j) {
            const glm::vec3 d = at - s.enemies[j].position;
            // Distances are compared squared: 0.49 is 0.7 times 0.7, so any two new enemies stand
            // more than 0.7 apart.
            EXPECT_GT(d.x * d.x + d.y * d.y + d.z * d.z, 0.49f);
        }
    }
    combat::tick(s, cfg, {0, 0, 0}, 0.0f, world, 1.0f / 120.0f);
    EXPECT_EQ(s.enemies.size(), 9u);
    // The ninth spawn takes the remaining 1.5 and a little income to just over 0.5, too little for
    // a tenth.
    EXPECT_LT(s.spawn_budget, 1.0f);
}

TEST(combat_arena, a_hit_shows_only_the_health_left_and_cone_misses_keep_the_cooldown) {
    auto cfg = config();
    // Without critical hits the blow has a fixed size, which the exact numbers below depend on.
    cfg.player.crit_chance = 0.0f;
    auto s = arena(cfg);
    s.spawning = false;
    const auto id = combat::spawn_arena_zombie(s, cfg, {0, 0, -1.5f});
    s.enemies[0].hp = 10.0f;
    combat::tick(s, cfg, {0, 0, 0}, 0.0f, open_world(), 1.0f / 120.0f);
    ASSERT_EQ(s.hit_popups.size(), 1u);
    EXPECT_EQ(s.hit_popups[0].enemy, id);
    EXPECT_EQ(s.hit_popups[0].amount, 10.0f);
    EXPECT_EQ(s.killed.size(), 1u);
    // The blow is worth 30: health goes from 10 to -20 and is not clamped in the killed record,
    // while the popup shows only the 10 that were left.
    EXPECT_EQ(s.killed[0].hp, -20.0f);
    EXPECT_TRUE(s.enemies.empty());
    EXPECT_EQ(s.attacks, 1u);

    auto behind = arena(cfg);
    behind.spawning = false;
    combat::spawn_arena_zombie(behind, cfg, {0, 0, 1.5f});  // behind the player facing -z
    combat::tick(behind, cfg, {0, 0, 0}, 0.0f, open_world(), 1.0f / 120.0f);
    EXPECT_EQ(behind.attacks, 0u);
    // An attack that finds nobody in its cone does not start the cooldown, so the player can
    // strike on the very next step when an enemy comes into view.
    EXPECT_EQ(behind.attack_cooldown, 0.0f);
}

TEST(combat_arena, beyond_512_popups_a_hit_still_deals_damage_and_counts) {
    auto cfg = config();
    cfg.player.crit_chance = 0.0f;
    auto s = arena(cfg);
    s.spawning = false;
    combat::spawn_arena_zombie(s, cfg, {0, 0, -1.5f});
    s.enemies[0].hp = 10.0f;
    // Fills the popup list to its limit with blank entries, so the hit has no room for a popup of
    // its own.
    s.hit_popups.resize(combat::MAX_HIT_POPUPS);
    combat::tick(s, cfg, {0, 0, 0}, 0.0f, open_world(), 1.0f / 120.0f);
    EXPECT_EQ(s.hit_popups.size(), combat::MAX_HIT_POPUPS);
    EXPECT_EQ(s.kills, 1u);
    // The damage total counts only the 10 health removed, not the full blow, even though no popup
    // was stored.
    EXPECT_EQ(s.damage_by_source[0], 10.0);
    EXPECT_EQ(s.hit_marks.size(), 1u);
}

TEST(combat_arena, a_strike_needs_a_clear_path_and_is_lost_when_the_player_leaves_reach) {
    auto cfg = config();
    constexpr float STEP = 1.0f / 120.0f;
    // In reach behind a thin wall: no telegraph starts and nothing lands.
    physics::BlockWorld walled;
    physics::BlockBox wall;
    wall.min = {-2.0f, 0.0f, -0.5f};
    wall.max = {2.0f, 3.0f, -0.4f};
    wall.obstacle = true;
    walled.boxes.push_back(wall);
    walled.rebuild();
    auto blocked = arena(cfg);
    blocked.spawning = false;
    blocked.auto_attack = false;
    combat::spawn_arena_zombie(blocked, cfg, {0, 0, -0.9f});
    for (int i = 0; i < 240; ++i) {
        combat::tick(blocked, cfg, {0, 0, 0}, 0.0f, walled, STEP);
        // Checked on every step, since a telegraph that started and ended behind the wall would go
        // unnoticed if only the final state were examined.
        ASSERT_EQ(blocked.enemies[0].windup, 0.0f) << i;
    }
    EXPECT_EQ(blocked.damage_taken, 0.0f);
    EXPECT_LT(blocked.enemies[0].position.z, -0.4f - 0.3f + 1e-4f);  // held at the wall's face

    // A telegraph under way when the player steps away runs down where the enemy stands.
    auto left = arena(cfg);
    left.spawning = false;
    left.auto_attack = false;
    combat::spawn_arena_zombie(left, cfg, {0, 0, -1.0f});
    // The telegraph is set by hand and the player is placed 6 units away, so the strike is already
    // under way with its target out of reach.
    left.enemies[0].windup = cfg.attack_telegraph;
    int steps = 0;
    // The step limit turns a telegraph that never runs out into a failed check instead of an
    // endless loop.
    while (left.enemies[0].windup > 0.0f && steps < 240) {
        combat::tick(left, cfg, {0, 0, 5}, 0.0f, open_world(), STEP);
        ++steps;
        // The position is checked only while the telegraph still runs, because the enemy may walk
        // again in the step that ends it.
        if (left.enemies[0].windup > 0.0f) {
            ASSERT_EQ(left.enemies[0].position.z, -1.0f) << steps;
        }
    }
    EXPECT_EQ(left.enemies[0].windup, 0.0f);
    EXPECT_EQ(left.damage_taken, 0.0f);
    EXPECT_EQ(left.hp, 230.0f);

    // A telegraphing enemy holds its place but keeps turning toward the player.
    auto turning = arena(cfg);
    turning.spawning = false;
    turning.auto_attack = false;
    combat::spawn_arena_zombie(turning, cfg, {0, 0, -0.8f});
    turning.enemies[0].windup = cfg.attack_telegraph;
    const glm::vec3 player{0.5f, 0.0f, 0.0f};
    for (int i = 0; i < 8; ++i) combat::tick(turning, cfg, player, 0.0f, open_world(), STEP);
    // Eight steps are about 0.07 seconds. If the telegraph had already ended, the enemy would be
    // free to move and the position check would prove nothing.
    ASSERT_GT(turning.enemies[0].windup, 0.0f);
    EXPECT_EQ(turning.enemies[0].position, glm::vec3(0.0f, 0.0f, -0.8f));
    // The player is 0.5 along x and 0.8 along z from the enemy. The yaw is atan2 of both offsets
    // negated, which fits yaw 0 facing -z.
    EXPECT_FLOAT_EQ(turning.enemies[0].yaw, std::atan2(-0.5f, -0.8f));
}

TEST(combat_arena, enemies_close_in_telegraph_and_strike) {
    auto cfg = config();
    auto s = arena(cfg);
    s.spawning = false;
    s.auto_attack = false;
    combat::spawn_arena_zombie(s, cfg, {0, 0, -6});
    // Allows at most 960 steps, eight seconds, to cover the 6 units and strike. Stopping at the
    // first damage also means that regeneration has no time to refill the health checked below.
    for (int i = 0; i < 120 * 8 && s.damage_taken == 0.0f; ++i)
        combat::tick(s, cfg, {0, 0, 0}, 0.0f, open_world(), 1.0f / 120.0f);
    EXPECT_GT(s.damage_taken, 0.0f);
    EXPECT_LT(s.hp, 230.0f);
    EXPECT_LT(std::abs(s.enemies[0].position.z), 1.05f);
}

}  // namespace

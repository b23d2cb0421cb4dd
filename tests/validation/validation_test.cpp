/*
 * Pins down how a validation run reads its command line, names and writes its report, prints
 * progress and finds a place to approach a boss, along with the equipment, profile and reward
 * records. The tests call plain functions on hand-built state, so no app or window is involved.
 * Parsers hand back either a value or a failure that the caller must check. Report builders return
 * a JSON node, which is written to text and compared with literal strings, so key order,
 * indentation and number format are all part of what is tested.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meta/meta_progress.hpp"
#include "meta/profile.hpp"
#include "run/combat.hpp"
#include "run/physics.hpp"
#include "run_world/forest_runtime.hpp"
#include "support/json_writer.hpp"
#include "validation/forest_playtest.hpp"
#include "validation/validation.hpp"

namespace {

// An option counts only in its joined form: the separate "--seed" and "9" are passed over, and the
// first of the two joined seeds wins. An empty value after the equals sign is returned as an empty
// string, which differs from nullopt for an option without the sign.
TEST(validation, arguments_are_found_by_their_first_prefix) {
    const std::vector<std::string> args{
        "/game/TellwickDunmarrows", "--seed", "9", "--seed=12", "--seed=13", "--run-options="};
    EXPECT_EQ(validation::seed_argument(args), "12");
    EXPECT_EQ(validation::run_options_argument(args), "");
    EXPECT_EQ(validation::run_options_argument(std::vector<std::string>{"--run-options"}), std::nullopt);
}

// One leading plus and leading zeros are accepted; zero, signs without digits, spaces and trailing
// letters are not. 4294967296 is one above the 32-bit maximum and must be refused rather than wrap
// to 0. The last entry does not fit 64 bits either, so a wider intermediate type must not overflow
// unnoticed.
TEST(validation, seeds_are_nonzero_unsigned_32_bit_decimals) {
    EXPECT_EQ(validation::parse_seed("+7"), 7u);
    EXPECT_EQ(validation::parse_seed("4294967295"), 4294967295u);
    EXPECT_EQ(validation::parse_seed("007"), 7u);
    for (const char* bad : {"0", "", "+", "-5", "4294967296", "12a", " 7", "++7", "99999999999999999999"})
        EXPECT_EQ(validation::parse_seed(bad), std::nullopt) << bad;
}

// The values stand in the order density, health, damage, speed. Each of the three kinds of mistake
// has its own message: a field that is no unsigned integer, a wrong number of fields, and a value
// off the allowed steps. A trailing comma makes an empty fourth field, so it is reported as a bad
// integer and not as a wrong count.
TEST(validation, run_options_are_four_steps_of_25_from_100_to_200) {
    const auto parsed = validation::parse_run_options("150,+100,125,200");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, (run_rules::RunOptions{150, 100, 125, 200}));
    struct Case {
        const char* text;
        const char* error;
    };
    for (const Case c : {Case{"", "Use four integer percentages"}, Case{"100,100,100,", "Use four integer percentages"},
                         Case{"100,100,-100,100", "Use four integer percentages"},
                         Case{"100,100,100", "Use density,health,damage,speed"},
                         Case{"100,100,100,100,100", "Use density,health,damage,speed"},
                         Case{"100,100,100,225", "Use 100..200 in steps of 25"},
                         Case{"75,100,100,100", "Use 100..200 in steps of 25"}}) {
        const auto result = validation::parse_run_options(c.text);
        ASSERT_FALSE(result.has_value()) << c.text;
        EXPECT_EQ(result.error(), c.error) << c.text;
    }
}

// With the first argument true the seed names the file, even when the options differ from the
// defaults. With false the seed 7 is ignored, and a single changed option, here 125 damage, is
// enough to pick the other name.
TEST(validation, the_report_file_is_named_by_the_seed_then_by_the_options) {
    const run_rules::RunOptions plain{};
    const run_rules::RunOptions harder{100, 100, 125, 100};
    EXPECT_EQ(validation::report_path(true, 7, harder), "artifacts/forest-full-run-7.json");
    EXPECT_EQ(validation::report_path(false, 7, plain), "artifacts/forest-full-run.json");
    EXPECT_EQ(validation::report_path(false, 7, harder), "artifacts/forest-options-run.json");
}

TEST(validation, the_compact_form_keeps_the_spaces_inside_strings) {
    // The escaped quote must not end the string. If it did, the space before y would count as
    // layout and be dropped.
    EXPECT_EQ(validation::compact_json("{\n  \"a b\": \"x \\\" y\",\n  \"c\": [\n    1,\n    2\n  ]\n}"),
              "{\"a b\":\"x \\\" y\",\"c\":[1,2]}");
}

TEST(validation, the_report_lists_its_keys_in_byte_order_with_widened_floats) {
    combat::RunState state;
    state.hp = 84.3f;
    state.elapsed = 1800.0f;
    state.seed = 5;
    const std::string text = support::json::write(validation::forest_report(state, 54321));
    std::vector<std::string> keys;
    // Finds top-level keys by their indentation: a line break, exactly two spaces and a quote.
    // Nested keys are indented deeper and do not match. The key starts 4 characters after the
    // match and runs to the next quote.
    for (std::size_t at = text.find("\n  \""); at != std::string::npos; at = text.find("\n  \"", at + 1))
        keys.push_back(text.substr(at + 4, text.find('"', at + 4) - at - 4));
    EXPECT_EQ(keys,
              (std::vector<std::string>{"boss_hp_reduced", "bosses", "chests", "dead", "equipment", "gold_collected",
                                        "guardians", "hp", "invulnerability_cheat", "kills", "level", "options",
                                        "ranks", "seconds", "seed", "steps", "talent_xp", "won"}));
    EXPECT_NE(text.find("\"hp\": 84.30000305175781,"), std::string::npos);
    EXPECT_NE(text.find("\"seconds\": 1800.0,"), std::string::npos);
    EXPECT_NE(text.find("\"steps\": 54321,"), std::string::npos);
    // An empty amulet slot is written as null, so the key is present whether or not one is held.
    EXPECT_NE(text.find("\"amulet\": null,"), std::string::npos);
}

// The chosen values all lie halfway between two integers and go to the even one: 60.5 seconds
// gives 60, 83.5 health gives 84 and 2.5 damage gives 2. Rounding halves upwards would print 61
// and 3 instead.
TEST(validation, progress_lines_round_and_list_every_rank) {
    combat::RunState state;
    state.elapsed = 60.5f;
    state.hp = 83.5f;
    state.kills = 212;
    state.damage_taken = 2.5f;
    const std::string bot = validation::bot_line(state);
    EXPECT_TRUE(bot.starts_with("BOT 60s L1 HP84 kills212 bosses0 ranks[1, 0, 0, ")) << bot;
    EXPECT_TRUE(bot.ends_with(", 0]"));
    physics::PlayerMotion body;
    EXPECT_EQ(validation::position_line(state, body), "POS Vec3(0.0, 0.0, 2.0) enemies0 elites0 damage2");
}

// The boss approach of the forest playtest takes the first free candidate: a blocking box
// over the footprint rules a spot out, leaves overhead and a box a hair beside it do not,
// and a wall between spot and boss rules it out too.
TEST(validation, the_boss_approach_takes_the_first_free_spot) {
    const auto box = [](glm::vec3 min, glm::vec3 max) {
        physics::BlockBox b;
        b.min = min;
        b.max = max;
        b.obstacle = true;
        return b;
    };
    const std::array<glm::vec3, 4> offsets = {glm::vec3(0, 0, 2), glm::vec3(0, 0, -2), glm::vec3(2, 0, 0),
                                              glm::vec3(-2, 0, 0)};
    physics::BlockWorld world;
    // The boss is at the origin and the spots are tried in the order of offsets. The first two
    // boxes rule out the first two spots, so (2, 0) is the answer as long as the last two boxes do
    // not block it.
    world.boxes = {box({-0.1f, 0.0f, 2.2f}, {0.9f, 4.0f, 3.2f}),    // a trunk on (0, 2)
                   box({-0.5f, 0.0f, -1.5f}, {0.5f, 3.0f, -1.2f}),  // a wall before (0, -2)
                   box({2.3f, 0.0f, -0.5f}, {3.0f, 1.0f, 0.5f}),    // touching (2, 0), within the margin
                   box({1.5f, 3.0f, -0.5f}, {2.5f, 4.0f, 0.5f})};   // leaves over (2, 0)
    world.rebuild();
    EXPECT_EQ(validation::free_spot_near(offsets, world, glm::vec3(0.0f), glm::vec3(0.0f)), glm::vec3(2, 0, 0));
    // Moves the near face of the box from 0.3 to 0.2 units away from the spot's centre. That is
    // now too close, so the search goes on to the last candidate. The boxes are edited in place,
    // hence the second rebuild before asking again.
    world.boxes[2].min.x = 2.2f;
    world.rebuild();
    EXPECT_EQ(validation::free_spot_near(offsets, world, glm::vec3(0.0f), glm::vec3(0.0f)), glm::vec3(-2, 0, 0));
    // Out of the playfield: nothing is free.
    EXPECT_EQ(validation::free_spot_near(offsets, physics::BlockWorld{}, glm::vec3(72.0f, 0, 72.0f),
                                         glm::vec3(72.0f, 0, 72.0f)),
              std::nullopt);
}

TEST(forest_runtime, the_equipment_record_lists_all_jewelry_rows) {
    equipment::Equipment record;
    // The initialiser is value, picks, rarity, as the sorted JSON row below shows.
    record.items[3] = {0.25f, 2, 1};
    record.amulet = amulets::Owned{17, 3};
    record.revives = 1;
    const std::string text = support::json::write(forest_runtime::equipment_json(record));
    EXPECT_TRUE(
        text.starts_with("{\n  \"amulet\": {\n    \"index\": 17,\n    \"picks\": 3\n  },\n  \"gold_fraction\""));
    EXPECT_NE(text.find("{\n      \"picks\": 2,\n      \"rarity\": 1,\n      \"value\": 0.25\n    }"),
              std::string::npos);
    std::size_t items = 0;
    for (std::size_t at = text.find("\"picks\""); at != std::string::npos; at = text.find("\"picks\"", at + 1)) ++items;
    // Only one row was filled, so a count of 22 rows shows that untouched ones are listed too. The
    // amulet has a picks key of its own, which adds one.
    EXPECT_EQ(items, 22u + 1u);  // the rows and the amulet
}

// The initialisers follow the field order of the structs, density before health before damage,
// while the text is sorted by key. The reward's total is the sum of the other two: 790 + 39 = 829.
TEST(profile, report_objects_keep_their_keys_in_byte_order) {
    const std::string options = support::json::write(profile::run_options_json({150, 100, 125, 100}));
    EXPECT_EQ(options, "{\n  \"damage\": 125,\n  \"density\": 150,\n  \"health\": 100,\n  \"speed\": 100\n}");
    const std::string reward = support::json::write(profile::talent_reward_json({790, 39, 829}));
    EXPECT_EQ(reward, "{\n  \"base\": 790,\n  \"options_bonus\": 39,\n  \"total\": 829\n}");
}

// The expected reward is base, options bonus and total. Fractions are dropped, so one second with
// one kill earns nothing, and double density adds 39 to a base of 790, where 5 percent would be
// 39.5. A speed of 150 already doubles the reward, and 200 gives no more.
TEST(meta_progress, the_run_reward_follows_single_precision_steps) {
    struct Case {
        float seconds;
        std::uint32_t kills, bosses;
        bool won;
        run_rules::RunOptions options;
        meta_progress::TalentReward reward;
    };
    const std::vector<Case> cases{
        {360.0f, 250, 1, false, {}, {137, 0, 137}},
        {276.0f, 621, 1, false, {}, {157, 0, 157}},
        {1200.0f, 3000, 5, true, {200, 100, 100, 100}, {790, 39, 829}},
        {1200.0f, 3000, 5, true, {100, 200, 200, 100}, {940, 940, 1880}},
        {1200.0f, 3000, 5, true, {125, 125, 125, 125}, {880, 671, 1551}},
        {900.0f, 2000, 5, true, {100, 100, 100, 150}, {780, 780, 1560}},
        {900.0f, 2000, 5, true, {100, 100, 100, 200}, {780, 780, 1560}},
        {1.0f, 1, 0, false, {}, {0, 0, 0}},
        {0.0f, 0, 0, false, {}, {0, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(meta_progress::run_reward(c.seconds, c.kills, c.bosses, c.won, 0, c.options), c.reward)
            << c.seconds << " s " << c.kills << " kills";
    // A huge run saturates instead of wrapping.
    const auto huge = meta_progress::run_reward(3.0e10f, 0, 0, false, 0, {100, 100, 100, 200});
    // The base alone reaches the largest 32-bit value, and the speed option would add a bonus on
    // top, so the sum has to saturate as well.
    EXPECT_EQ(huge.base, 4294967295u);
    EXPECT_EQ(huge.total, 4294967295u);
}

}  // namespace

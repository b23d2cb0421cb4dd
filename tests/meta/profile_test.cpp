// The profile file: its exact text, what a reader accepts and what it refuses.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "meta/profile.hpp"

namespace {

// Pins down the text of the profile file from both sides: what encode_profile writes, down to the
// byte, and what decode_profile takes or refuses. Profiles built in code are encoded and compared
// with a stored file or with text fragments, then decoded again; hand-written JSON checks the
// reader by itself. The reader takes more than the writer produces, such as absent keys, unknown
// keys and records given as arrays. Decoding is only the first gate: a text accepted here can
// still be refused by the load, as one with schema 0 is.
std::string golden(const std::string& name) {
    std::ifstream in(std::string(TEST_SOURCE_DIR) + "/tests/meta/golden/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A failed encoding is recorded as a test failure and gives an empty string, so the caller goes
// on. ASSERT cannot be used here because it returns without a value.
std::string encode(const profile::Profile& p) {
    auto text = profile::encode_profile(p);
    EXPECT_TRUE(text.has_value());
    return text.value_or("");
}

// A profile that uses every optional and nested record.
profile::Profile rich_profile() {
    profile::Profile p = profile::default_profile();
    p.talent_xp = 5000;
    p.completed_runs = 12;
    p.wins = 3;
    // The order is density, health, damage, speed.
    p.last_options = {150, 100, 125, 200};
    p.last_receipt = profile::Receipt{"run-7", {790, 39, 829}, true};
    p.credited_runs = {"run-1", "run-7"};
    meta_progress::MetaProgress& m = p.meta;
    // The quotation marks must be escaped in the file, while the two-byte letter at the end must
    // pass through unchanged.
    m.name = "Bran \"the\" Wanderer \xc3\xa9";
    m.skin = 3;
    m.custom_skin = meta_progress::CustomSkin{std::vector<std::uint8_t>(meta_progress::SKIN_BYTES, 255), true};
    // One byte unlike the others shows that the array is written from its start and in order.
    m.custom_skin->rgba[0] = 7;
    class_progression::ClassBuild build;
    build.talents = std::vector<std::uint8_t>(42, 0);
    build.talents[3] = 2;
    build.starter = 4;
    // The two flag patterns differ, so a mix-up of collected and visible would break the round
    // trip.
    build.collected = {true, false, true, false, false};
    build.visible = {true, true, false, true, true};
    m.class_builds[2] = build;
    m.talent_specs[4][1] = std::vector<std::uint8_t>(42, 1);
    // Points at the second spec of class 4, the one filled in just above.
    m.active_specs[4] = 1;
    m.class_gear.owned = {3, 9};
    m.class_gear.equipped = {9};
    m.class_gear.active_classes = {1, 2};
    m.class_gear.receipts = {"run-7:0"};
    m.class_gear.legacy_imported = true;
    m.class_gear.hidden_slots = {{1, 0}, {2, 5}};
    m.seen = {"jewelry:3", "amulet:1"};
    m.achievements = {true, false, true, false, false, false};
    m.perks = {1, 0};
    m.total_kills = 812;
    m.total_chests = 4;
    m.bosses = 2;
    m.best_seconds = 901;
    m.boss_receipts = {"run-7:0"};
    m.run_receipts = {"run-7"};
    return p;
}

TEST(profile, the_default_profile_matches_its_file_byte_for_byte) {
    const std::string file = golden("default_profile.json");
    // A golden file that cannot be opened reads as empty text; this stops the test there instead
    // of showing a confusing difference.
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(encode(profile::default_profile()), file);
    auto decoded = profile::decode_profile(file);
    ASSERT_TRUE(decoded) << decoded.error().describe();
    EXPECT_EQ(*decoded, profile::default_profile());
}

TEST(profile, a_rich_profile_round_trips_to_identical_bytes) {
    const profile::Profile p = rich_profile();
    const std::string text = encode(p);
    auto decoded = profile::decode_profile(text);
    ASSERT_TRUE(decoded) << decoded.error().describe();
    EXPECT_EQ(*decoded, p);
    // Loading a profile and saving it unchanged must not alter the text.
    EXPECT_EQ(encode(*decoded), text);
    // Strings: the quotation mark escaped, the non-ASCII letter as its raw bytes.
    EXPECT_NE(text.find("\"name\": \"Bran \\\"the\\\" Wanderer \xc3\xa9\""), std::string::npos);
    // Nested arrays also put one number on a line, indented two more spaces for each level.
    EXPECT_NE(text.find("\"hidden_slots\": [\n        [\n          1,\n          0\n        ],"), std::string::npos);
    EXPECT_FALSE(text.ends_with("\n"));

    profile::Profile controls = profile::default_profile();
    controls.meta.name = "a\tb\x1f\\";
    EXPECT_NE(encode(controls).find("\"name\": \"a\\tb\\u001f\\\\\""), std::string::npos);
}

TEST(profile, a_custom_skin_writes_one_line_per_byte) {
    const std::string text = encode(rich_profile());
    const std::size_t start = text.find("\"rgba\": [\n");
    ASSERT_NE(start, std::string::npos);
    // The array holds plain numbers, so the first closing bracket after its start is its own.
    const std::size_t end = text.find(']', start);
    std::istringstream lines(text.substr(start, end - start));
    std::string line;
    std::getline(lines, line);  // the key
    std::size_t count = 0;
    while (std::getline(lines, line))
        if (line.find_first_of("0123456789") != std::string::npos) ++count;
    // 16384 is 4 bytes for each of 4096 pixels. Lines without a digit, such as the indent before
    // the closing bracket, are not counted.
    EXPECT_EQ(count, 16384u);
    EXPECT_NE(text.find("\"rgba\": [\n        7,\n        255,"), std::string::npos);
}

TEST(profile, missing_keys_take_their_record_defaults) {
    auto empty = profile::decode_profile("{}");
    ASSERT_TRUE(empty);
    profile::Profile expected = profile::default_profile();
    // An absent schema does not become the current one but 0, so a file that does not state its
    // schema can be told apart.
    expected.schema = 0;  // which the load refuses
    EXPECT_EQ(*empty, expected);

    auto schema_only = profile::decode_profile(" \t\r\n{\"schema\": 1}\n");
    ASSERT_TRUE(schema_only);
    EXPECT_EQ(*schema_only, profile::default_profile());

    auto meta = profile::decode_profile(R"({"schema": 1, "meta": {"name": "Ivo"}})");
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->meta.class_schema, 0);  // the older layout, converted by the load
    EXPECT_EQ(meta->meta.name, "Ivo");
    EXPECT_EQ(meta->meta.skin, 2u);
    EXPECT_EQ(meta->meta.archetype, 1u);
    EXPECT_EQ(meta->meta.visible, (std::array<bool, 5>{true, true, true, true, true}));
    EXPECT_EQ(meta->meta.class_builds.size(), 10u);
}

TEST(profile, unknown_keys_are_skipped_and_gone_after_the_next_write) {
    // Unknown keys stand at the root, in meta, in class_gear, in the receipt and in its reward, so
    // skipping has to work at each of these depths and over nested values.
    const std::string text = R"({"extra": {"deep": [1, {"x": null}]}, "schema": 1,
        "meta": {"future": true, "class_schema": 1, "class_gear": {"shiny": "yes"}},
        "last_receipt": {"run_id": "a", "won": false, "note": 3,
                         "reward": {"total": 3, "base": 2, "options_bonus": 1, "why": []}}})";
    auto decoded = profile::decode_profile(text);
    ASSERT_TRUE(decoded) << decoded.error().describe();
    // The reward's keys come in another order in the text, total first, so values are placed by
    // name: base 2, bonus 1, total 3.
    EXPECT_EQ(decoded->last_receipt, (profile::Receipt{"a", {2, 1, 3}, false}));
    const std::string written = encode(*decoded);
    for (const char* key : {"extra", "future", "shiny", "note", "why"})
        EXPECT_EQ(written.find(key), std::string::npos) << key;
}

TEST(profile, records_may_be_written_as_arrays_of_their_values) {
    // In an array the position decides: meta's first value is class_schema and its second
    // class_gear, whose five values are owned, equipped, active classes, receipts and
    // legacy_imported.
    const std::string text = R"({"schema": 1, "last_options": [125, 150, 175, 200],
        "last_receipt": ["r", [1, 2, 3], true],
        "meta": [1, [[5], [], [], [], true]]})";
    auto decoded = profile::decode_profile(text);
    ASSERT_TRUE(decoded) << decoded.error().describe();
    EXPECT_EQ(decoded->last_options, (run_rules::RunOptions{125, 150, 175, 200}));
    EXPECT_EQ(decoded->last_receipt, (profile::Receipt{"r", {1, 2, 3}, true}));
    EXPECT_EQ(decoded->meta.class_schema, 1);
    EXPECT_EQ(decoded->meta.class_gear.owned, std::vector<std::uint32_t>{5});
    EXPECT_TRUE(decoded->meta.class_gear.legacy_imported);
    EXPECT_EQ(decoded->meta.name, "Brannock");  // the rest of a short array keeps the defaults
    EXPECT_TRUE(profile::decode_profile("[]"));
}

TEST(profile, broken_files_are_refused_whole) {
    // The profile and meta fill absent keys with defaults, but a class build does not: leaving out
    // visible refuses the whole file.
    const std::string build_without_visible =
        R"({"schema": 1, "meta": {"class_builds": [{"talents": [], "starter": 0,
            "collected": [false, false, false, false, false], "equipped": [false, false, false, false, false]}]}})";
    // Several cases leave out the schema, which decoding allows, so the refusal comes from the
    // broken part. Numbers must be written as plain integers within their field's range: 1.0 and
    // 1e2 fail although their values are whole, perks end at 255, and 4294967296 is one more than
    // 32 bits can hold.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"class build without a key", build_without_visible},
        {"receipt without a key", R"({"last_receipt": {"run_id": "a", "won": true}})"},
        {"reward without a key",
         R"({"last_receipt": {"run_id": "a", "won": true, "reward": {"base": 1, "total": 1}}})"},
        {"options without a key", R"({"last_options": {"density": 100, "health": 100, "damage": 100}})"},
        {"custom skin without a key", R"({"meta": {"custom_skin": {"rgba": []}}})"},
        {"four collected flags", R"({"meta": {"collected": [false, false, false, false]}})"},
        {"seven achievements", R"({"meta": {"achievements": [false, false, false, false, false, false, false]}})"},
        {"one perk", R"({"meta": {"perks": [0]}})"},
        {"a spec pair", R"({"meta": {"talent_specs": [[null, null]]}})"},
        {"a hidden slot triple", R"({"meta": {"class_gear": {"hidden_slots": [[1, 2, 3]]}}})"},
        {"perk 256", R"({"meta": {"perks": [256, 0]}})"},
        {"perk -1", R"({"meta": {"perks": [-1, 0]}})"},
        {"rank 1.0", R"({"meta": {"talents": [1.0]}})"},
        {"rank 1e2", R"({"meta": {"talents": [1e2]}})"},
        {"schema too wide", R"({"schema": 4294967296})"},
        {"text for a number", R"({"wins": "3"})"},
        {"number for a flag", R"({"meta": {"visible": [1, 1, 1, 1, 1]}})"},
        {"null meta", R"({"meta": null})"},
        {"null name", R"({"meta": {"name": null}})"},
        {"null run id", R"({"credited_runs": [null]})"},
        {"duplicate root key", R"({"wins": 1, "wins": 1})"},
        {"duplicate meta key", R"({"meta": {"skin": 1, "skin": 1}})"},
        {"trailing data", R"({"schema": 1} {})"},
        {"trailing comma", R"({"schema": 1,})"},
        {"comment", "{\"schema\": 1 /* one */}"},
        {"byte-order mark", "\xEF\xBB\xBF{\"schema\": 1}"},
        {"invalid UTF-8", "{\"meta\": {\"name\": \"\xC3\"}}"},
        {"too many options", R"({"last_options": [100, 100, 100, 100, 100]})"},
        {"short receipt array", R"({"last_receipt": ["a", [1, 1, 2]]})"},
        {"too many profile values", "[{}, 1, 0, 0, 0, [100, 100, 100, 100], null, [], 9]"},
        {"not an object", "7"},
        {"empty file", ""},
    };
    // Checks the refusal alone, not the error text; the label tells which case got through.
    for (const auto& [what, text] : cases) EXPECT_FALSE(profile::decode_profile(text)) << what;
}

TEST(profile, report_objects_sort_their_keys) {
    const support::json::Node node = profile::run_options_json({150, 100, 125, 100});
    ASSERT_EQ(node.members().size(), 4u);
    // The keys come out as damage, density, health, speed, so 125, the third value passed in, is
    // now the first member.
    EXPECT_EQ(node.members().front().first, "damage");
    EXPECT_EQ(support::json::write(node.members().front().second), "125");
    EXPECT_EQ(node.members().back().first, "speed");
    // A failed check shows the record in field order.
    EXPECT_EQ(fmt::format("{}", run_rules::RunOptions{150, 100, 125, 100}),
              "RunOptions { density: 150, health: 100, damage: 125, speed: 100 }");
}

}  // namespace

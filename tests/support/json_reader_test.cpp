/*
 * Checks the reader that turns JSON text into C++ values: what it accepts, how its errors are
 * worded and which line and column they carry. The probe records declare their keys through
 * json_fields, and a read gives back either the filled value or an error. Larger sets of cases are
 * tables fed to one parameterised test, and a helper builds documents that differ from a valid one
 * in a single member. Records are read from text and also from values that were parsed earlier.
 */
#include "support/json_reader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace probe {

// Holds one member for each kind of target the error cases need: text, a small unsigned integer, a
// float, an array of fixed length, a list and a map.
struct Entry {
    std::string name;
    std::uint8_t level = 0;
    float scale = 0.0f;
    std::array<std::uint8_t, 3> tint{};
    std::vector<std::uint32_t> ids;
    std::map<std::string, std::int32_t> table;
};

// Stands in the record's own namespace, where argument-dependent lookup through the As argument
// can find it. The strings are the JSON keys, and a required key that is absent makes the read
// fail.
constexpr auto json_fields(support::json::As<Entry>) {
    using namespace support::json;
    return fields(required("name", &Entry::name), required("level", &Entry::level), required("scale", &Entry::scale),
                  required("tint", &Entry::tint), required("ids", &Entry::ids), required("table", &Entry::table));
}

struct Pair {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
};

constexpr auto json_fields(support::json::As<Pair>) {
    using namespace support::json;
    return fields(required("a", &Pair::a), required("b", &Pair::b));
}

struct Settings {
    bool sound = true;
    std::uint16_t volume = 100;
    std::string title = "x";
    std::optional<std::uint64_t> slot;
    std::optional<std::uint64_t> pinned;
};

constexpr auto json_fields(support::json::As<Settings>) {
    using namespace support::json;
    // The ways to treat an absent key, side by side: sound keeps its initialiser true, volume
    // takes the declared 55 and not its initialiser 100, title calls the lambda, and slot stays
    // empty. A required optional such as pinned must be present but may be null. The order of this
    // list also fixes the positions in the array form, so moving an entry changes which element
    // fills which member.
    return fields(defaulted("sound", &Settings::sound), defaulted("volume", &Settings::volume, 55),
                  defaulted("title", &Settings::title, [] { return std::string("made"); }),
                  optional("slot", &Settings::slot), required("pinned", &Settings::pinned))
        .also_as_array("Settings");
}

// Three variants in the shape of the amulet effect records.
struct Stat {
    // The value of the "type" key that selects this variant; the match is case-sensitive, so
    // "Stat" is refused.
    static constexpr std::string_view json_type = "stat";
    std::uint64_t kind = 0;
    float value = 0.0f;
};
constexpr auto json_fields(support::json::As<Stat>) {
    using namespace support::json;
    return fields(required("kind", &Stat::kind), required("value", &Stat::value));
}

struct Burn {
    static constexpr std::string_view json_type = "burn";
    // A second tag for the same variant. The unknown-variant message lists it directly after
    // "burn", so adding an alias changes that expected text.
    static constexpr std::array<std::string_view, 1> json_type_aliases{"dot"};
    std::optional<std::uint64_t> slot;
    float fraction = 0.0f;
    float duration = 0.0f;
};
constexpr auto json_fields(support::json::As<Burn>) {
    using namespace support::json;
    return fields(optional("slot", &Burn::slot), required("fraction", &Burn::fraction),
                  required("duration", &Burn::duration));
}

struct DeathExplosion {
    static constexpr std::string_view json_type = "death_explosion";
    std::optional<std::uint64_t> slot;
    bool afflicted = false;
    float fraction = 0.0f;
    float radius = 0.0f;
};
constexpr auto json_fields(support::json::As<DeathExplosion>) {
    using namespace support::json;
    return fields(optional("slot", &DeathExplosion::slot), defaulted("afflicted", &DeathExplosion::afflicted),
                  required("fraction", &DeathExplosion::fraction), required("radius", &DeathExplosion::radius));
}

struct HealingLifesteal {
    static constexpr std::string_view json_type = "healing_lifesteal";
    // Not an optional, unlike the slot of the other variants, so null is refused here with
    // "expected u64".
    std::uint64_t slot = 0;
    float fraction = 0.0f;
};
constexpr auto json_fields(support::json::As<HealingLifesteal>) {
    using namespace support::json;
    return fields(required("slot", &HealingLifesteal::slot), required("fraction", &HealingLifesteal::fraction));
}

using Effect = std::variant<Stat, Burn, DeathExplosion, HealingLifesteal>;

}  // namespace probe

namespace {

using support::json::read;

// Sits on the edges of what is accepted: 255 and 4294967295 are the largest u8 and u32, and scale
// is an integer read into a float. The key "x" appears twice in the table, where the later 7 wins
// over -5. The unknown key "note" also appears twice, which is no error because only declared
// fields are checked for duplicates.
constexpr const char* VALID_ENTRY =
    R"({"name": "a", "level": 255, "scale": 2, "tint": [0, 128, 255], "ids": [1, 4294967295],
       "table": {"x": -5, "y": 1, "x": 7},
       "reference_sha256": "00ff", "note": {"deep": [1, {"z": null}]}, "note": [true], "n": -1.5e3})";

TEST(json_reader, reads_a_record_skipping_unknown_keys_and_keeping_the_last_repeated_map_key) {
    auto entry = read<probe::Entry>(VALID_ENTRY);
    ASSERT_TRUE(entry) << entry.error().describe();
    EXPECT_EQ(entry->name, "a");
    EXPECT_EQ(entry->level, 255);
    EXPECT_EQ(entry->scale, 2.0f);
    EXPECT_EQ(entry->tint, (std::array<std::uint8_t, 3>{0, 128, 255}));
    EXPECT_EQ(entry->ids, (std::vector<std::uint32_t>{1, 4294967295u}));
    EXPECT_EQ(entry->table, (std::map<std::string, std::int32_t>{{"x", 7}, {"y", 1}}));
}

struct MessageCase {
    const char* name;
    std::string document;
    std::string message;
};

// The replacement is the whole member, key included, not just its value. That lets one call write
// a key twice, as in "name": "a", "name": "b", or drop it with an empty string.
std::string entry_with(const std::string& replaced_key, const std::string& replacement) {
    // The valid entry with one member's text replaced (or removed when empty).
    std::map<std::string, std::string> members{{"name", R"("name": "a")"},   {"level", R"("level": 1)"},
                                               {"scale", R"("scale": 0.5)"}, {"tint", R"("tint": [1, 2, 3])"},
                                               {"ids", R"("ids": [])"},      {"table", R"("table": {})"}};
    // The key should be one of the six above: another one would be added to the map but never
    // written, because the loop below walks a fixed list.
    members[replaced_key] = replacement;
    std::string text = "{";
    for (const char* key : {"name", "level", "scale", "tint", "ids", "table"}) {
        if (members[key].empty()) continue;
        // The size is 1 while only the opening brace is there, so the first member written gets no
        // comma, even when "name" has been removed.
        if (text.size() > 1) text += ", ";
        text += members[key];
    }
    return text + "}";
}

class json_reader_messages : public testing::TestWithParam<MessageCase> {};

// Compares the message without its position; line and column have their own table of cases below.
TEST_P(json_reader_messages, names_the_problem) {
    auto entry = read<probe::Entry>(GetParam().document);
    ASSERT_FALSE(entry) << GetParam().document;
    EXPECT_EQ(entry.error().message, GetParam().message) << GetParam().document;
}

// "Invalid type" means the wrong kind of JSON value, "invalid value" the right kind but out of
// range. A number with a fraction or exponent counts as floating point, so 4.0 and 1e2 are refused
// for u8 although they are whole. An integer one past the u64 maximum is still reported as an
// integer, with its digits as written. The duplicate "level": "x" is reported as a duplicate and
// not as text, so the key is judged before its value. The case names become test names, so they
// must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    json_reader, json_reader_messages,
    testing::Values(
        MessageCase{"missing", entry_with("level", ""), "missing field `level`"},
        MessageCase{"duplicate", entry_with("name", R"("name": "a", "name": "b")"), "duplicate field `name`"},
        MessageCase{"duplicate_before_value_check", entry_with("level", R"("level": 1, "level": "x")"),
                    "duplicate field `level`"},
        MessageCase{"u8_too_large", entry_with("level", R"("level": 256)"),
                    "invalid value: integer `256`, expected u8"},
        MessageCase{"u8_negative", entry_with("level", R"("level": -1)"), "invalid value: integer `-1`, expected u8"},
        MessageCase{"u8_fraction", entry_with("level", R"("level": 4.0)"),
                    "invalid type: floating point `4.0`, expected u8"},
        MessageCase{"u8_exponent", entry_with("level", R"("level": 1e2)"),
                    "invalid type: floating point `1e2`, expected u8"},
        MessageCase{"u8_text", entry_with("level", R"("level": "4")"), "invalid type: string \"4\", expected u8"},
        MessageCase{"u32_beyond_u64", entry_with("ids", R"("ids": [18446744073709551616])"),
                    "invalid value: integer `18446744073709551616`, expected u32"},
        MessageCase{"f32_null", entry_with("scale", R"("scale": null)"), "invalid type: null, expected f32"},
        MessageCase{"f32_out_of_range", entry_with("scale", R"("scale": 1e39)"),
                    "invalid value: floating point `1e39`, expected f32"},
        MessageCase{"text_bool", entry_with("name", R"("name": true)"),
                    "invalid type: boolean `true`, expected a string"},
        MessageCase{"array_short", entry_with("tint", R"("tint": [1, 2])"), "invalid length 2, expected 3"},
        MessageCase{"array_long", entry_with("tint", R"("tint": [1, 2, 3, 4])"), "invalid length 4, expected 3"},
        MessageCase{"array_of_wrong_kind", entry_with("tint", R"("tint": {"r": 1})"),
                    "invalid type: map, expected an array of length 3"},
        MessageCase{"list_of_wrong_kind", entry_with("ids", R"("ids": 3)"),
                    "invalid type: integer `3`, expected a sequence"},
        MessageCase{"map_of_wrong_kind", entry_with("table", R"("table": [])"),
                    "invalid type: sequence, expected a map"},
        MessageCase{"record_of_wrong_kind", "[1]", "invalid type: sequence, expected an object"},
        MessageCase{"i32_too_small", entry_with("table", R"("table": {"k": -2147483649})"),
                    "invalid value: integer `-2147483649`, expected i32"}),
    [](const auto& info) { return std::string(info.param.name); });

struct LocationCase {
    const char* name;
    std::string document;
    std::string described;
};

class json_reader_locations : public testing::TestWithParam<LocationCase> {};

// The text from describe() and from fmt must agree, so a caller may log an error either way.
TEST_P(json_reader_locations, gives_line_and_column) {
    auto pair = read<probe::Pair>(GetParam().document);
    ASSERT_FALSE(pair);
    EXPECT_EQ(pair.error().describe(), GetParam().described);
    EXPECT_EQ(fmt::format("{}", pair.error()), GetParam().described);
}

// Lines and columns count from 1. A duplicate points at the opening quote of the second key, a
// missing field at the closing brace: in {"a": 1} that is column 8. A trailing comma is reported
// at the brace after it, and text that ends early one place past its last character. Several
// documents are not objects at all, yet the syntax error is what gets reported, not the wrong
// type.
INSTANTIATE_TEST_SUITE_P(
    json_reader, json_reader_locations,
    testing::Values(
        LocationCase{"duplicate_at_second_key", R"({"a": 1, "a": 2, "b": 3})",
                     "duplicate field `a` at line 1 column 10"},
        LocationCase{"missing_at_closing_brace", R"({"a": 1})", "missing field `b` at line 1 column 8"},
        LocationCase{"value_on_later_line", "{\n  \"a\": -1,\n  \"b\": 2\n}",
                     "invalid value: integer `-1`, expected u32 at line 2 column 8"},
        LocationCase{"missing_on_last_line", "{\n  \"a\": 1\n}", "missing field `b` at line 3 column 1"},
        LocationCase{"trailing_comma", R"({"a": 1, "b": 2,})", "trailing comma at line 1 column 17"},
        LocationCase{"trailing_characters", R"({"a": 1, "b": 2} x)", "trailing characters at line 1 column 18"},
        LocationCase{"unterminated_string", "\"abc", "EOF while parsing a string at line 1 column 5"},
        LocationCase{"control_character", "\"a\x01\"",
                     "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        LocationCase{"invalid_utf8", "\"\xff\"", "invalid UTF-8 in string at line 1 column 2"},
        LocationCase{"overlong_utf8", "\"\xc0\xaf\"", "invalid UTF-8 in string at line 1 column 2"},
        LocationCase{"lone_surrogate", R"("\udc00")", "lone trailing surrogate in hex escape at line 1 column 8"},
        LocationCase{"leading_zero", "01", "invalid number: leading zero at line 1 column 2"},
        LocationCase{"bare_word", "{\"a\": nul}", "expected ident at line 1 column 10"},
        LocationCase{"comment", "// x\n{}", "expected value at line 1 column 1"},
        LocationCase{"byte_order_mark", "\xef\xbb\xbf{}", "expected value at line 1 column 1"},
        LocationCase{"empty", "", "EOF while parsing a value at line 1 column 1"},
        LocationCase{"key_not_text", "{1: 2}", "key must be a string at line 1 column 2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(json_reader, refuses_nesting_deeper_than_the_limit_without_crashing) {
    // Without a depth limit, a parser that recurses for each bracket could exhaust the stack on
    // 100000 levels. The second check keeps the limit from being set so low that 100 levels fail.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    auto value = support::json::parse(deep);
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error().message, "recursion limit exceeded");
    EXPECT_TRUE(support::json::parse(std::string(100, '[') + std::string(100, ']')));
}

TEST(json_reader, quotes_a_short_excerpt_of_a_huge_bad_value) {
    // 1 MB of "é" where a number belongs: the message quotes 77 bytes at most, never half a
    // character, and still says where.
    std::string huge = "\n  \"";
    for (int i = 0; i < 500000; ++i) huge += "\xc3\xa9";
    huge += "\"";
    const auto number = read<float>(huge);
    ASSERT_FALSE(number);
    const std::string message = number.error().describe();
    EXPECT_LT(message.size(), 160u);
    EXPECT_TRUE(message.starts_with("invalid type: string \"\xc3\xa9")) << message;
    // A whole character must stand right before the dots. As each takes two bytes, a cut at an odd
    // count such as 77 would split one, so only 38 of them, 76 bytes, fit.
    EXPECT_NE(message.find("\xc3\xa9...\", expected f32 at line 2 column 3"), std::string::npos) << message;
    // Numbers are shortened in messages too, not only strings.
    const auto digits = read<std::string>(std::string(5000, '7'));
    ASSERT_FALSE(digits);
    EXPECT_LT(digits.error().describe().size(), 160u);
    // Short values are quoted whole.
    EXPECT_EQ(read<float>(R"("seven")").error().describe(),
              "invalid type: string \"seven\", expected f32 at line 1 column 1");
}

TEST(json_reader, decodes_escapes_and_keeps_utf8) {
    auto text = read<std::string>(R"("q\" b\\ s\/ \b\f\n\r\t \u00e9 \ud83d\ude00 é😀")");
    ASSERT_TRUE(text) << text.error().describe();
    EXPECT_EQ(*text, "q\" b\\ s/ \b\f\n\r\t \xc3\xa9 \xf0\x9f\x98\x80 \xc3\xa9\xf0\x9f\x98\x80");
}

TEST(json_reader, reads_floats_to_the_nearest_value_and_accepts_integers) {
    EXPECT_EQ(*read<float>("1"), 1.0f);
    EXPECT_EQ(*read<float>("0.1"), 0.1f);
    EXPECT_EQ(*read<float>("-2.5e-3"), -2.5e-3f);
    // The two ends of the range differ: a value too small for a float becomes zero, while one too
    // large, such as 1e39, is an error.
    EXPECT_EQ(*read<float>("1e-50"), 0.0f);  // underflow reads as zero
    EXPECT_EQ(*read<double>("0.1"), 0.1);
    // These limits need an exact integer path: a double holds 53 significant bits and would round
    // 18446744073709551615 up to 2^64.
    EXPECT_EQ(*read<std::int64_t>("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(*read<std::uint64_t>("18446744073709551615"), UINT64_MAX);
}

TEST(json_reader, defaults_keep_the_record_value_or_take_the_declared_one) {
    // Only the required key is given, so each other member shows its own default; the null leaves
    // pinned empty.
    auto settings = read<probe::Settings>(R"({"pinned": null, "unknown": [1, 2]})");
    ASSERT_TRUE(settings) << settings.error().describe();
    EXPECT_TRUE(settings->sound);
    EXPECT_EQ(settings->volume, 55);
    EXPECT_EQ(settings->title, "made");
    EXPECT_FALSE(settings->slot);
    EXPECT_FALSE(settings->pinned);

    auto given = read<probe::Settings>(R"({"sound": false, "slot": 4, "pinned": 9, "title": "t"})");
    ASSERT_TRUE(given);
    EXPECT_FALSE(given->sound);
    EXPECT_EQ(given->slot, 4u);
    EXPECT_EQ(given->pinned, 9u);
    EXPECT_EQ(given->title, "t");

    // A required optional may be null but not absent.
    auto absent = read<probe::Settings>("{}");
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().message, "missing field `pinned`");
}

TEST(json_reader, reads_the_array_form_of_a_record_where_declared) {
    // Elements fill the fields in declared order: sound, volume, title, slot, pinned. The final
    // null still counts as an element.
    auto full = read<probe::Settings>(R"([false, 7, "t", 3, null])");
    ASSERT_TRUE(full) << full.error().describe();
    EXPECT_FALSE(full->sound);
    EXPECT_EQ(full->volume, 7);
    EXPECT_EQ(full->slot, 3u);

    // The last field is required: a shorter array fails, a longer one too.
    EXPECT_EQ(read<probe::Settings>(R"([false, 7])").error().describe(),
              "invalid length 2, expected struct Settings with 5 elements at line 1 column 10");
    // The length reported is that of the whole array, 6, not the place of the first surplus
    // element.
    EXPECT_EQ(read<probe::Settings>(R"([false, 7, "t", 3, null, 1])").error().message,
              "invalid length 6, expected struct Settings with 5 elements");
    // Records without the array form refuse it.
    EXPECT_EQ(read<probe::Pair>("[1, 2]").error().message, "invalid type: sequence, expected an object");
}

TEST(json_reader, reads_a_record_from_an_already_parsed_value) {
    // Parsed values remember where they stood in the text. The second row's missing "b" is
    // therefore reported at column 49 of the full document, the closing brace of that row, and not
    // at a column counted from the row's own start.
    auto root = support::json::parse(R"({"header": 1, "rows": [{"a": 1, "b": 2}, {"a": 3}]})");
    ASSERT_TRUE(root);
    const support::json::Value* rows = root->find("rows");
    ASSERT_NE(rows, nullptr);
    auto first = read<probe::Pair>(rows->items()[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->b, 2u);
    auto second = read<probe::Pair>(rows->items()[1]);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().describe(), "missing field `b` at line 1 column 49");
}

TEST(json_reader, keeps_raw_values_for_callers_that_read_them_later) {
    // A null entry stays in the map as a null value; it is not dropped.
    auto raw = read<std::map<std::string, support::json::Value>>(R"({"k": [1, "x"], "n": null})");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->at("k").items().size(), 2u);
    EXPECT_TRUE(raw->at("n").is_null());
}

// --- tagged variants ------------------------------------------------------------

struct VariantCase {
    const char* name;
    std::string document;
    std::string error;  // empty when the read succeeds
};

class json_reader_variants : public testing::TestWithParam<VariantCase> {};

TEST_P(json_reader_variants, follow_the_tag_rules) {
    auto effect = read<probe::Effect>(GetParam().document);
    // An empty error text marks a case that must succeed, so a failing case needs its message
    // filled in.
    if (GetParam().error.empty()) {
        EXPECT_TRUE(effect) << effect.error().describe();
    } else {
        ASSERT_FALSE(effect);
        EXPECT_EQ(effect.error().message, GetParam().error);
    }
}

// The tag may stand anywhere in the object, even last, and is settled before the fields are read:
// with "kind": "bad" ahead of "type": 5, the error is about the tag. A declared field or the tag
// may not be repeated, whereas an unknown key may. The list in the unknown-variant message follows
// the order of the types in Effect, so reordering them changes the text.
INSTANTIATE_TEST_SUITE_P(
    json_reader, json_reader_variants,
    testing::Values(
        VariantCase{"fields_in_any_order", R"({"value": 0.1, "kind": 2, "type": "stat"})", ""},
        VariantCase{"unknown_key_repeated", R"({"type": "stat", "kind": 2, "value": 0.1, "note": "x", "note": "y"})",
                    ""},
        VariantCase{"duplicate_field", R"({"type": "stat", "kind": 2, "kind": 3, "value": 0.1})",
                    "duplicate field `kind`"},
        VariantCase{"integer_written_as_float", R"({"type": "stat", "kind": 2.0, "value": 0.1})",
                    "invalid type: floating point `2.0`, expected u64"},
        VariantCase{"tag_case_sensitive", R"({"type": "Stat", "kind": 2, "value": 0.1})",
                    "unknown variant `Stat`, expected one of `stat`, `burn`, `dot`, `death_explosion`, "
                    "`healing_lifesteal`"},
        VariantCase{"missing_tag", R"({"kind": 2, "value": 0.1})", "missing field `type`"},
        VariantCase{"missing_field", R"({"type": "stat", "kind": 2})", "missing field `value`"},
        VariantCase{"tag_judged_before_fields", R"({"kind": "bad", "type": 5})",
                    "invalid type: integer `5`, expected a variant name"},
        VariantCase{"second_tag", R"({"type": "stat", "type": 5, "kind": 2, "value": 0.1})", "duplicate field `type`"},
        VariantCase{"negative_slot", R"({"type": "healing_lifesteal", "slot": -1, "fraction": 0.2})",
                    "invalid value: integer `-1`, expected u64"},
        VariantCase{"null_for_required_slot", R"({"type": "healing_lifesteal", "slot": null, "fraction": 0.05})",
                    "invalid type: null, expected u64"},
        VariantCase{"not_an_object", R"(["stat", 2, 0.1])",
                    "invalid type: sequence, expected an object with a \"type\" key"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(json_reader, reads_variant_aliases_and_absent_optional_fields) {
    // The alias yields a Burn like the main tag does, and the absent slot is left empty.
    auto dot = read<probe::Effect>(R"({"type": "dot", "fraction": 0.5, "duration": 3})");
    ASSERT_TRUE(dot);
    ASSERT_TRUE(std::holds_alternative<probe::Burn>(*dot));
    EXPECT_FALSE(std::get<probe::Burn>(*dot).slot);
    EXPECT_EQ(std::get<probe::Burn>(*dot).duration, 3.0f);

    // For an optional field, null and absence give the same empty result.
    auto with_null = read<probe::Effect>(R"({"type": "burn", "slot": null, "fraction": 0.8, "duration": 4.0})");
    auto without = read<probe::Effect>(R"({"type": "burn", "fraction": 0.8, "duration": 4.0})");
    ASSERT_TRUE(with_null && without);
    EXPECT_FALSE(std::get<probe::Burn>(*with_null).slot);
    EXPECT_FALSE(std::get<probe::Burn>(*without).slot);

    // Leaves out both slot and afflicted: the first stays empty, the second keeps its initialiser
    // false.
    auto explosion = read<probe::Effect>(R"({"type": "death_explosion", "fraction": 0.15, "radius": 6})");
    ASSERT_TRUE(explosion);
    const auto& blast = std::get<probe::DeathExplosion>(*explosion);
    EXPECT_FALSE(blast.slot);
    EXPECT_FALSE(blast.afflicted);
    EXPECT_EQ(blast.radius, 6.0f);

    // Tagged variants also work as list elements, each with its own tag.
    auto stat = read<std::vector<probe::Effect>>(R"([{"type": "stat", "kind": 2, "value": 1}])");
    ASSERT_TRUE(stat);
    EXPECT_EQ(std::get<probe::Stat>((*stat)[0]).value, 1.0f);
}

}  // namespace

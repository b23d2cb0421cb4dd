/*
 * Checks the updater's plain data rules without a server or a game process: version parsing and
 * order, release validation, the JSON forms of a release, the configuration file and the progress
 * text. Most tests are tables whose rows pair an input with its expected result and name the row
 * on failure. The validation and round-trip tests start from the valid record of good_release, so
 * a refusal comes from the one field a row changes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_fixtures.hpp"
#include "updater/updater_native.hpp"

namespace {

using namespace updater_native;
using app_fixtures::ScratchFolder;
using app_fixtures::write_file;

// Has the length of a SHA-256 digest in hexadecimal, 64 digits, which validation requires.
const std::string DIGEST(64, 'a');

Release good_release() {
    return Release{1, "2.36.0", File{"TellwickDunmarrows", 1000, DIGEST}, File{"game.pak", 2000, DIGEST}};
}

TEST(updater_native_records, version_parts_parse_as_unsigned_decimals) {
    struct Case {
        const char* text;
        std::optional<std::vector<std::uint64_t>> parts;
    };
    // Parsing does not fix the number of parts, so "2.36" gives two. Each part needs at least one
    // digit and must fit 64 bits: 18446744073709551615 is the largest value, and one more is
    // refused. One plus sign may lead the part, but "+.1.1" fails because no digit follows the
    // sign.
    const std::vector<Case> cases = {
        {"2.36.0", std::vector<std::uint64_t>{2, 36, 0}},
        {"+2.36.0", std::vector<std::uint64_t>{2, 36, 0}},
        {"02.036.000", std::vector<std::uint64_t>{2, 36, 0}},
        {"2.36", std::vector<std::uint64_t>{2, 36}},
        {"18446744073709551615", std::vector<std::uint64_t>{18446744073709551615ull}},
        {"18446744073709551616", std::nullopt},
        {"2..0", std::nullopt},
        {"2.36.x", std::nullopt},
        {"-1.0.0", std::nullopt},
        {"+.1.1", std::nullopt},
        {"++1.0.0", std::nullopt},
        {" 1.0.0", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_version(c.text), c.parts) << c.text;
}

TEST(updater_native_records, only_a_greater_triple_is_newer) {
    // Parts are compared as numbers: "10.0.0" is newer than 2.35.0, although as text it would sort
    // before it. Leading zeros and a plus sign make no difference.
    for (const char* newer : {"2.35.1", "2.36.0", "3.0.0", "10.0.0", "+2.36.0", "02.036.000"})
        EXPECT_TRUE(is_newer_than(newer, CURRENT_VERSION)) << newer;
    // Anything but three readable parts is not newer, even "2.36", whose numbers are greater. An
    // equal version is not newer either, so the installed version is not offered again.
    for (const char* not_newer : {"2.35.0", "2.34.99", "1.99.99", "2.36", "2.36.0.1", "2.36.x", ""})
        EXPECT_FALSE(is_newer_than(not_newer, CURRENT_VERSION)) << not_newer;
}

TEST(updater_native_records, validation_refuses_every_broken_rule_with_one_text) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*change)(Release&);
        bool valid;
    };
    // The size limits are inclusive: 536870912 bytes is 512 times 1048576 and passes for the
    // program, and one byte more fails. The package may have half of that, 268435456 bytes. Zero
    // bytes are refused for both files. Digests need exactly 64 hexadecimal digits, in either
    // case.
    const std::vector<Case> cases = {
        {"as given", [](Release&) {}, true},
        {"schema 2", [](Release& r) { r.schema = 2; }, false},
        {"two parts", [](Release& r) { r.version = "2.36"; }, false},
        {"four parts", [](Release& r) { r.version = "2.36.0.1"; }, false},
        {"empty part", [](Release& r) { r.version = "2..0"; }, false},
        {"letter", [](Release& r) { r.version = "2.36.x"; }, false},
        {"minus", [](Release& r) { r.version = "-1.0.0"; }, false},
        {"empty version", [](Release& r) { r.version = ""; }, false},
        {"plus and zeros", [](Release& r) { r.version = "+02.036.000"; }, true},
        {"empty program", [](Release& r) { r.program.bytes = 0; }, false},
        {"largest program", [](Release& r) { r.program.bytes = 536'870'912; }, true},
        {"program too large", [](Release& r) { r.program.bytes = 536'870'913; }, false},
        {"empty package", [](Release& r) { r.resources.bytes = 0; }, false},
        {"largest package", [](Release& r) { r.resources.bytes = 268'435'456; }, true},
        {"package too large", [](Release& r) { r.resources.bytes = 268'435'457; }, false},
        {"63 digits", [](Release& r) { r.program.sha256.pop_back(); }, false},
        {"65 digits", [](Release& r) { r.resources.sha256 += "a"; }, false},
        {"letter g", [](Release& r) { r.program.sha256[10] = 'g'; }, false},
        {"upper case", [](Release& r) { r.resources.sha256 = std::string(64, 'F'); }, true},
    };
    for (const Case& c : cases) {
        // Each row changes a fresh record, so one row's change cannot reach the next.
        Release release = good_release();
        c.change(release);
        auto result = validate_release(release);
        EXPECT_EQ(result.has_value(), c.valid) << c.name;
        if (!result) {
            EXPECT_EQ(result.error(), INVALID_MANIFEST) << c.name;
        }
    }
}

TEST(updater_native_records, both_written_forms_read_back_as_the_record) {
    const Release release = good_release();
    const std::string compact = compact_text(release);
    // None of the record's values contains a space or line break, so finding one would mean that
    // the writer had put it between the elements.
    EXPECT_EQ(compact.find_first_of(" \n"), std::string::npos);
    EXPECT_TRUE(compact.starts_with(R"({"schema":1,"version":"2.36.0","program":{"url":)")) << compact;
    const std::string pretty = pretty_text(release);
    EXPECT_TRUE(pretty.starts_with("{\n  \"schema\": 1,\n  \"version\": \"2.36.0\",\n  \"program\": {\n    \"url\""))
        << pretty;
    // The indented text ends at the closing brace, with no line break after it.
    EXPECT_TRUE(pretty.ends_with("\n  }\n}")) << pretty;
    EXPECT_EQ(read_release(compact), release);
    EXPECT_EQ(read_release(pretty), release);
}

TEST(updater_native_records, a_release_needs_every_key_once_with_its_type) {
    const std::string file = R"({"url":"a","bytes":1,"sha256":"x"})";
    const std::string whole = R"({"schema":1,"version":"2.36.0","program":)" + file + R"(,"resources":)" + file + "}";
    EXPECT_TRUE(read_release(whole).has_value());
    // Dropping the first character removes the opening brace, so the unknown key can be put in
    // front; such a key is ignored.
    EXPECT_TRUE(read_release(R"({"extra":true,)" + whole.substr(1)).has_value());
    // In order: a missing "resources", "schema" given twice, a schema of 4294967296, which is one
    // more than 32 unsigned bits can hold, a negative size, a fractional size, and text that is
    // not JSON.
    for (const std::string& broken : {
             std::string(R"({"schema":1,"version":"2.36.0","program":)") + file + "}",
             std::string(R"({"schema":1,"schema":1,"version":"2.36.0","program":)") + file + R"(,"resources":)" + file +
                 "}",
             std::string(R"({"schema":4294967296,"version":"2.36.0","program":)") + file + R"(,"resources":)" + file +
                 "}",
             std::string(
                 R"({"schema":1,"version":"2.36.0","program":{"url":"a","bytes":-1,"sha256":"x"},"resources":)") +
                 file + "}",
             std::string(
                 R"({"schema":1,"version":"2.36.0","program":{"url":"a","bytes":1.5,"sha256":"x"},"resources":)") +
                 file + "}",
             std::string("not json"),
         }) {
        auto read = read_release(broken);
        // Ends the test when a broken text is accepted, because error() may only be called on a
        // failed result.
        ASSERT_FALSE(read.has_value()) << broken;
        EXPECT_FALSE(read.error().empty());
    }
}

TEST(updater_native_records, configuration_needs_the_package_and_a_readable_file) {
    struct Case {
        const char* name;
        bool package;
        std::optional<std::string> update_json;
        Config expected;
    };
    const Config unconfigured{std::nullopt, false};
    // A readable file without "check_on_start" turns the check on, even when it gives no address.
    // A missing package, a missing file or a file with any error gives the unconfigured value,
    // where the check is off. One wrong key is enough: the valid address beside
    // "check_on_start":"yes" is dropped as well.
    const std::vector<Case> cases = {
        {"no package", false, R"({"manifest_url":"https://u.example/m.json"})", unconfigured},
        {"no file", true, std::nullopt, unconfigured},
        {"empty object", true, "{}", Config{std::nullopt, true}},
        {"address only", true, R"({"manifest_url":"https://u.example/m.json"})",
         Config{"https://u.example/m.json", true}},
        {"no check on start", true, R"({"manifest_url":"https://u.example/m.json","check_on_start":false,"x":1})",
         Config{"https://u.example/m.json", false}},
        {"null address", true, R"({"manifest_url":null})", Config{std::nullopt, true}},
        {"malformed", true, R"({"manifest_url":)", unconfigured},
        {"repeated key", true, R"({"manifest_url":"a","manifest_url":"b"})", unconfigured},
        {"wrong type", true, R"({"manifest_url":"a","check_on_start":"yes"})", unconfigured},
    };
    for (const Case& c : cases) {
        ScratchFolder base;
        // Only the presence of game.pak matters for the configuration; these bytes are not a valid
        // package.
        if (c.package) write_file(base.path() / "game.pak", "any bytes");
        if (c.update_json) write_file(base.path() / "update.json", *c.update_json);
        EXPECT_EQ(load_config_from(base.path()), c.expected) << c.name;
    }
}

TEST(updater_native_records, progress_shows_mebibytes_with_one_decimal) {
    // One MB in the text is 1048576 bytes: 1572864 divided by that is 1.5, and 3145728 is 3.0.
    EXPECT_EQ(progress_message(1'572'864, 3'145'728), "Downloading update... 1.5 / 3.0 MB");
    // A total of a single byte rounds to 0.0 and is still shown.
    EXPECT_EQ(progress_message(0, 1), "Downloading update... 0.0 / 0.0 MB");
}

}  // namespace

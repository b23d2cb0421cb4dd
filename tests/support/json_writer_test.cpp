/*
 * Builds JSON trees by hand and from typed records, then compares the written text character for
 * character, since indentation, key order and number form are all part of the expected output.
 * Records and variants reach the writer through the json_fields overloads at the top, while
 * hand-built trees go through Node and write. Several tests also feed the text back through the
 * reader, so the two sides must agree on tags and number precision.
 */
#include "support/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/json_reader.hpp"

namespace scribe {

struct Options {
    std::uint16_t density = 100;
    bool fast = false;
    std::optional<std::string> note;
    std::vector<float> marks;
};

// This overload has to stay in the namespace of Options: library code included above it can find
// it only by argument-dependent lookup, which considers scribe because Options is the template
// argument of As.
constexpr auto json_fields(support::json::As<Options>) {
    using namespace support::json;
    // The order of this list is the order of the written keys, and the strings are the keys
    // themselves.
    return fields(defaulted("density", &Options::density), defaulted("fast", &Options::fast),
                  defaulted("note", &Options::note), defaulted("marks", &Options::marks));
}

struct Shield {
    // This text becomes the value of the "type" key when a Shield is written as a variant
    // alternative.
    static constexpr std::string_view json_type = "shield";
    float cap = 0.0f;
};
constexpr auto json_fields(support::json::As<Shield>) {
    using namespace support::json;
    return fields(required("cap", &Shield::cap));
}
struct Thorns {
    static constexpr std::string_view json_type = "thorns";
    // Being a double matters for the expected text: 0.3f widened to double would be written as
    // 0.30000001192092896.
    double fraction = 0.0;
};
constexpr auto json_fields(support::json::As<Thorns>) {
    using namespace support::json;
    return fields(required("fraction", &Thorns::fraction));
}

}  // namespace scribe

namespace {

using support::json::Node;
using support::json::write;

TEST(json_writer, writes_the_canonical_pretty_form) {
    Node root = Node::object();
    Node nested = Node::object();
    nested.set("empty_list", Node::array()).set("empty_map", Node::object()).set("none", nullptr);
    Node list = Node::array();
    // The same 0.1f appears as a float and widened to double. The float gives 0.1, but the double
    // needs 0.10000000149011612, so a node has to remember the width it was given.
    list.push(1800.0f).push(0.1f).push(static_cast<double>(0.1f)).push(0.1).push(-0.0).push(-3).push(7u);
    root.set("zeta", "first").set("alpha", true).set("nested", std::move(nested)).set("list", std::move(list));
    // Setting "zeta" a second time replaces its value but keeps its first position, ahead of
    // "alpha".
    root.set("text", "q\" b\\ \t\n\x01 \xc3\xa9\x7f").set("zeta", "kept in place");

    EXPECT_EQ(write(root),
              "{\n"
              "  \"zeta\": \"kept in place\",\n"
              "  \"alpha\": true,\n"
              "  \"nested\": {\n"
              "    \"empty_list\": [],\n"
              "    \"empty_map\": {},\n"
              "    \"none\": null\n"
              "  },\n"
              "  \"list\": [\n"
              "    1800.0,\n"
              "    0.1,\n"
              "    0.10000000149011612,\n"
              "    0.1,\n"
              "    -0.0,\n"
              "    -3,\n"
              "    7\n"
              "  ],\n"
              "  \"text\": \"q\\\" b\\\\ \\t\\n\\u0001 \xc3\xa9\x7f\"\n"
              "}");
}

TEST(json_writer, writes_scalars_alone_and_non_finite_numbers_as_null) {
    EXPECT_EQ(write(Node(42)), "42");
    // The largest 64-bit value must not travel through a double, which would round it up to
    // 18446744073709551616.
    EXPECT_EQ(write(Node(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
    // JSON has no spelling for NaN or infinity, so both turn into null.
    EXPECT_EQ(write(Node(std::numeric_limits<float>::quiet_NaN())), "null");
    EXPECT_EQ(write(Node(-std::numeric_limits<double>::infinity())), "null");
    EXPECT_EQ(write(Node(1e300)), "1.0e300");
    EXPECT_EQ(write(Node()), "null");
}

TEST(json_writer, writes_records_in_declared_order_with_none_as_null) {
    scribe::Options options;
    options.marks = {0.5f, 2.0f};
    // The empty optional is written as null; its key is not left out.
    EXPECT_EQ(support::json::write_value(options),
              "{\n"
              "  \"density\": 100,\n"
              "  \"fast\": false,\n"
              "  \"note\": null,\n"
              "  \"marks\": [\n"
              "    0.5,\n"
              "    2.0\n"
              "  ]\n"
              "}");
}

TEST(json_writer, writes_tagged_variants_with_the_tag_first_and_reads_them_back) {
    using Effect = std::variant<scribe::Shield, scribe::Thorns>;
    const std::vector<Effect> effects{scribe::Shield{0.3f}, scribe::Thorns{0.3}};
    const std::string text = support::json::write_value(effects);
    EXPECT_EQ(text,
              "[\n"
              "  {\n"
              "    \"type\": \"shield\",\n"
              "    \"cap\": 0.3\n"
              "  },\n"
              "  {\n"
              "    \"type\": \"thorns\",\n"
              "    \"fraction\": 0.3\n"
              "  }\n"
              "]");
    auto back = support::json::read<std::vector<Effect>>(text);
    // ASSERT ends the test here on failure, so the result is not dereferenced when reading failed.
    ASSERT_TRUE(back);
    // std::get throws if the tag led to the wrong alternative, so this line checks the choice of
    // type as well as the value.
    EXPECT_EQ(std::get<scribe::Shield>((*back)[0]).cap, 0.3f);
}

TEST(json_writer, sorts_keys_by_bytes_on_request) {
    Node options = Node::object();
    options.set("speed", 100).set("density", 125).set("health", 150).set("damage", 175).sort_keys();
    EXPECT_EQ(write(options), "{\n  \"damage\": 175,\n  \"density\": 125,\n  \"health\": 150,\n  \"speed\": 100\n}");
}

TEST(json_writer, sorting_reaches_every_nested_object_and_keeps_array_order) {
    Node inner = Node::object();
    inner.set("z", 1).set("a", 2);
    Node second = Node::object();
    second.set("y", 3).set("b", Node::object().set("q", 4).set("c", 5));
    Node list = Node::array();
    list.push(std::move(second)).push("last");
    Node report = Node::object();
    // One call on the root sorts the objects below it too, including the one inside the array and
    // the "b" object within that. The array itself keeps its order, with "last" still second.
    report.set("ranks", std::move(list)).set("equipment", std::move(inner)).sort_keys();
    EXPECT_EQ(write(report),
              "{\n"
              "  \"equipment\": {\n"
              "    \"a\": 2,\n"
              "    \"z\": 1\n"
              "  },\n"
              "  \"ranks\": [\n"
              "    {\n"
              "      \"b\": {\n"
              "        \"c\": 5,\n"
              "        \"q\": 4\n"
              "      },\n"
              "      \"y\": 3\n"
              "    },\n"
              "    \"last\"\n"
              "  ]\n"
              "}");
}

TEST(json_writer, floats_read_back_as_the_same_bits) {
    // These cover the largest float, the smallest normal and the smallest subnormal. 16777217 does
    // not fit a float and is already 16777216 before writing.
    const float floats[] = {0.1f, 1.0f / 3.0f, 3.4028235e38f, 1.17549435e-38f, 1e-45f, 16777217.0f, 95.42f, -7.5e-5f};
    for (const float value : floats) {
        const auto back = support::json::read<float>(write(Node(value)));
        ASSERT_TRUE(back) << write(Node(value));
        // Comparing bits is stricter than comparing values, which would accept 0.0 for -0.0.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(*back), std::bit_cast<std::uint32_t>(value)) << write(Node(value));
    }
    const double doubles[] = {0.1, 1.0 / 3.0, 1.7976931348623157e308, 5e-324, 9007199254740993.0, 1e16, 1e-5};
    for (const double value : doubles) {
        const auto back = support::json::read<double>(write(Node(value)));
        ASSERT_TRUE(back) << write(Node(value));
        EXPECT_EQ(*back, value) << write(Node(value));
    }
}

TEST(json_writer, writes_a_parsed_value_back_unchanged_in_substance) {
    auto value = support::json::parse(R"({"b": [1, -2, 2.5, "x"], "a": {"n": null, "t": true}})");
    ASSERT_TRUE(value);
    // Keys stay in source order, "b" before "a", and integers stay integers: 1 does not become
    // 1.0.
    EXPECT_EQ(support::json::write_value(*value),
              "{\n  \"b\": [\n    1,\n    -2,\n    2.5,\n    \"x\"\n  ],\n  \"a\": {\n    \"n\": null,\n    \"t\": "
              "true\n  }\n}");
}

}  // namespace

// The strict reader on a document the size of the largest catalogue (~350 KB).
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "support/json_reader.hpp"

namespace shape {

// The structs in this namespace mirror the nesting of the generated document, from Trees down to
// Filter. Each json_fields overload ties the JSON keys to the members and has to stay in the
// namespace of its struct, where argument-dependent lookup finds it through the As<...> tag.
struct Filter {
    std::vector<std::string> references;
    std::optional<std::uint32_t> school;
};
constexpr auto json_fields(support::json::As<Filter>) {
    using namespace support::json;
    // Neither key is required, yet every filter object that make_document writes has both, so the
    // timed read does not cover a missing one.
    return fields(defaulted("references", &Filter::references), optional("school", &Filter::school));
}

struct Effect {
    std::uint32_t code = 0;
    std::string trigger;
    // Fixed length: make_document writes exactly 16 numbers for each effect, and the two have to
    // change together.
    std::array<float, 16> params{};
    // Null in the first effect of each talent and an object in the second, so both cases are read
    // equally often.
    std::optional<Filter> filter;
};
constexpr auto json_fields(support::json::As<Effect>) {
    using namespace support::json;
    return fields(required("code", &Effect::code), required("trigger", &Effect::trigger),
                  required("params", &Effect::params), optional("filter", &Effect::filter));
}

struct Talent {
    std::string id;
    std::string name;
    std::string description;
    // The generated values fit easily into eight bits: rows reach 13, columns 3, branches 2 and
    // ranks 5.
    std::uint8_t row = 0;
    std::uint8_t column = 0;
    std::uint8_t branch = 0;
    std::uint8_t max_rank = 0;
    // `requires` is a keyword in C++20, so the member has a longer name than its JSON key.
    std::optional<std::string> requires_id;
    std::vector<Effect> effects;
};
constexpr auto json_fields(support::json::As<Talent>) {
    using namespace support::json;
    return fields(required("id", &Talent::id), required("name", &Talent::name),
                  required("description", &Talent::description), required("row", &Talent::row),
                  required("column", &Talent::column), required("branch", &Talent::branch),
                  required("max_rank", &Talent::max_rank), optional("requires", &Talent::requires_id),
                  required("effects", &Talent::effects));
}

struct Tree {
    std::uint32_t class_id = 0;
    std::array<std::string, 3> branches;
    std::vector<Talent> talents;
};
constexpr auto json_fields(support::json::As<Tree>) {
    using namespace support::json;
    return fields(required("class_id", &Tree::class_id), required("branches", &Tree::branches),
                  required("talents", &Tree::talents));
}

struct Trees {
    std::vector<Tree> trees;
};
// The document's root also holds "reference_sha256", which no field here claims; BM_read_records
// counts on the read succeeding with that key present.
constexpr auto json_fields(support::json::As<Trees>) {
    using namespace support::json;
    return fields(required("trees", &Trees::trees));
}

}  // namespace shape

namespace {

// Writes 9 trees of 40 talents with 2 effects each: 360 talents, 720 effects and 11,520
// parameters. The text is the same on every run, so timings can be compared. Doubled braces stand
// for single ones in the strings that go through fmt::format; the plain literals use single
// braces.
std::string make_document() {
    std::string text = "{\n  \"reference_sha256\": \"" + std::string(64, 'a') + "\",\n  \"trees\": [\n";
    for (int tree = 0; tree < 9; ++tree) {
        text += fmt::format(
            "    {{\n      \"class_id\": {},\n      \"branches\": [\"Might\", \"Guile\", \"Faith\"],\n"
            "      \"talents\": [\n",
            tree + 1);
        for (int node = 0; node < 40; ++node) {
            // For example, node 7 of the first tree gets row 2, column 3, branch 1 and max_rank 3,
            // and requires "class1_talent_6". Even nodes require nothing and write null.
            text += fmt::format(
                "        {{\n          \"id\": \"class{}_talent_{}\",\n          \"name\": \"Talent number {}\",\n"
                "          \"description\": \"Raises the damage of your abilities by {{}}% for {{}} seconds after a "
                "critical strike.\",\n          \"row\": {},\n          \"column\": {},\n          \"branch\": {},\n"
                "          \"max_rank\": {},\n          \"requires\": {},\n          \"effects\": [\n",
                tree + 1, node, node, node / 3, node % 4, node % 3, 1 + node % 5,
                node % 2 ? fmt::format("\"class{}_talent_{}\"", tree + 1, node - 1) : std::string("null"));
            for (int effect = 0; effect < 2; ++effect) {
                text += fmt::format(
                    "            {{\n              \"code\": {},\n              \"trigger\": \"on_hit\",\n"
                    "              \"params\": [",
                    (node + effect) % 32);
                // The products are printed with as many digits as a double needs to read back
                // exactly, so short numbers such as 0.2 stand beside long ones such as
                // 0.15000000000000002, and the number parser meets both.
                for (int p = 0; p < 16; ++p) text += fmt::format("{}{}", p ? ", " : "", 0.05 * (p + node % 7));
                text += "],\n";
                text += effect
                            ? "              \"filter\": {\"references\": [\"smite\", \"holy_fire\"], \"school\": 2}\n"
                            : "              \"filter\": null\n";
                text += effect ? "            }\n" : "            },\n";
            }
            // JSON allows no comma after the last element, so 39 here and 8 below must stay one
            // less than the bounds of their loops.
            text += node == 39 ? "          ]\n        }\n" : "          ]\n        },\n";
        }
        text += tree == 8 ? "      ]\n    }\n" : "      ]\n    },\n";
    }
    text += "  ]\n}";
    return text;
}

// Built on the first call and then shared by both benchmarks, which fetch it before their timed
// loops, so writing the text is never measured.
const std::string& document() {
    static const std::string text = make_document();
    return text;
}

// Parses the text into generic values without the shape structs; BM_read_records runs on the same
// text and fills the structs.
void BM_parse_values(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        auto value = support::json::parse(text);
        if (!value) state.SkipWithError(value.error().describe().c_str());
        benchmark::DoNotOptimize(value);
    }
    // Every iteration goes through the whole text, so the library can report bytes per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["document_kb"] = static_cast<double>(text.size()) / 1024.0;
}
BENCHMARK(BM_parse_values)->Unit(benchmark::kMillisecond);

void BM_read_records(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        auto trees = support::json::read<shape::Trees>(text);
        // The count guards against a read that succeeds but comes back without its trees; it has
        // to match the 9 trees of make_document.
        if (!trees || trees->trees.size() != 9) state.SkipWithError("document did not read");
        benchmark::DoNotOptimize(trees);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["document_kb"] = static_cast<double>(text.size()) / 1024.0;
}
BENCHMARK(BM_read_records)->Unit(benchmark::kMillisecond);

}  // namespace

// The strict JSON reader: the parser, then typed reading of a record with the
// common member kinds, so both the tree and the field rules see hostile text.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "fuzz_input.hpp"
#include "support/json_reader.hpp"

namespace {

struct Inner {
    std::string name;
    std::optional<double> weight;
};

struct Sample {
    std::uint32_t count = 0;
    std::int16_t offset = 0;
    float scale = 1.0f;
    bool flag = false;
    std::vector<Inner> items;
    std::array<std::uint8_t, 3> colour{};
    std::map<std::string, std::int64_t> totals;
    support::json::Value rest;
};

constexpr auto json_fields(support::json::As<Inner>) {
    using namespace support::json;
    return fields(required("name", &Inner::name), optional("weight", &Inner::weight));
}

constexpr auto json_fields(support::json::As<Sample>) {
    using namespace support::json;
    return fields(required("count", &Sample::count), defaulted("offset", &Sample::offset),
                  defaulted("scale", &Sample::scale), defaulted("flag", &Sample::flag),
                  defaulted("items", &Sample::items), defaulted("colour", &Sample::colour),
                  defaulted("totals", &Sample::totals), defaulted("rest", &Sample::rest));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz_input::text(data, size);
    const auto tree = support::json::parse(text);
    if (!tree) {
        fuzz_input::require(tree.error().line >= 1 && tree.error().column >= 1, "an error has a place");
        (void)tree.error().describe();
    }
    const auto record = support::json::read<Sample>(text);
    // A document the parser refuses cannot become a record.
    fuzz_input::require(tree || !record, "a refused document reads as no record");
    if (!record) (void)record.error().describe();
    return 0;
}

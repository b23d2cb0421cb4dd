#pragma once
// Ability icon styles: abilities without an item of their own are drawn from
// an existing item image and a tint colour.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "support/catalogue.hpp"
#include "support/json_reader.hpp"

namespace ability_icons {

struct Style {
    std::string reference;               // the ability id the icon stands for
    std::string source;                  // the item whose image the icon is drawn from
    std::array<std::uint8_t, 3> tint{};  // red, green, blue
};

constexpr auto json_fields(support::json::As<Style>) {
    using namespace support::json;
    return fields(required("reference", &Style::reference), required("source", &Style::source),
                  required("tint", &Style::tint));
}

// Icon key to style, keys ordered byte by byte.
using Table = std::map<std::string, Style, std::less<>>;

inline constexpr std::string_view STOP_NAME = "Ability icon styles";

extern const support::Catalogue<Table> STYLES;

// The style of an icon key, or nullptr when the key names none (readers then
// use the key as an ordinary item key).
const Style* find(std::string_view icon_key);

// Reads a styles document, stopping on a broken one as the built-in table does.
Table parse_styles(std::string_view document);

}  // namespace ability_icons

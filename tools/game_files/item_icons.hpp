#pragma once
// The 16 by 16 item icons of the interface and the held items: every icon key
// the item and class catalogues name, drawn in code from the key's words
// (material and item kind), with a plain gem for words no drawing knows.

#include <string>
#include <string_view>
#include <vector>

#include "pixel_art.hpp"
#include "textures.hpp"

namespace item_icons {

// Every icon key the catalogues name, ordered byte by byte.
std::vector<std::string> icon_keys();

// The icon of one key; an unknown key still gets a drawing.
pixel_art::Image draw(std::string_view key);

// Adds an icon for every key of `icon_keys` that `list` does not hold yet.
void append_missing(std::vector<textures::Texture>& list);

}  // namespace item_icons

/*
 * Paints the interface textures texel by texel in code and adds the absent ones to a texture list.
 * append_missing pairs keys with drawing functions, compares the keys with those already in the
 * list, and calls a function only for a key that is absent. The drawing functions share no state:
 * each starts a new image, sorts texels by their distance to the edge or by a character mask, and
 * picks a colour. Positional noise with fixed seeds breaks up the flat areas.
 */
#include "hud_textures.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <string>

namespace hud_textures {

using pixel_art::Image;
using pixel_art::jitter;
using pixel_art::Rgba;
using pixel_art::shade;

namespace {

// Nine cells of 20 texels between 1-texel frame lines: the HUD shows texels
// 0 to 61 and 121 to 182, three cells each.
Image hotbar() {
    // Nine cells of 20 make 180 columns. Column 180 is a wall through the modulo below, and column
    // 181 needs its own test to close the bar.
    Image image(182, 22, {18, 20, 16, 178});
    const Rgba frame{12, 12, 10, 235};
    const Rgba rim{120, 126, 108, 235};
    for (std::uint32_t y = 0; y < 22; ++y)
        for (std::uint32_t x = 0; x < 182; ++x) {
            // Position inside the current cell: x 45 gives 5, so it lies in the third cell, which
            // starts with the wall at x 40.
            const std::uint32_t cell_x = x % 20;
            const bool wall = cell_x == 0 || x == 181 || y == 0 || y == 21;
            const bool inner = cell_x == 1 || y == 1;
            const bool lower = cell_x == 19 || y == 20;
            // The order of the tests settles the corners. Texel (1, 20) is both inner and lower,
            // and gets the lighter rim because inner is tested first.
            if (wall) image.set(x, y, frame);
            else if (inner) image.set(x, y, rim);
            else if (lower) image.set(x, y, {58, 62, 52, 220});
            else image.set(x, y, shade(Rgba{40, 44, 36, 170}, jitter(x, y, 911, 3)));
        }
    return image;
}

// A bright two-texel frame around one cell, open in the middle.
Image hotbar_selection() {
    Image image(24, 23);
    for (std::uint32_t y = 0; y < 23; ++y)
        for (std::uint32_t x = 0; x < 24; ++x) {
            // Distance to the nearest side, 0 on the border. For x 22, y 10 it is min(min(22, 1),
            // min(10, 12)) = 1, a bright texel. The loop limits keep the unsigned subtractions
            // from wrapping. Texels at 3 or more are not set, which leaves the cell open.
            const std::uint32_t edge = std::min(std::min(x, 23 - x), std::min(y, 22 - y));
            if (edge == 0) image.set(x, y, {24, 22, 12, 255});
            else if (edge == 1) image.set(x, y, {255, 236, 140, 255});
            else if (edge == 2) image.set(x, y, {196, 160, 60, 255});
        }
    return image;
}

// A bar of 182 by 5 texels: a dark trough or its lit fill, with a rim.
Image bar(Rgba body, bool fill, std::uint32_t seed) {
    Image image(182, 5);
    for (std::uint32_t y = 0; y < 5; ++y)
        for (std::uint32_t x = 0; x < 182; ++x) {
            const bool end = x == 0 || x == 181;
            Rgba colour = body;
            if (fill) {
                // Row 1 is lit and row 3 shaded around the plain row 2, so the fill looks rounded.
                // The next line then replaces the colour on the border.
                colour = y == 1 ? shade(body, 46) : y == 3 ? shade(body, -34) : body;
                if (y == 0 || y == 4 || end) colour = shade(body, -80);
            } else {
                // Inside the trough a lighter tick falls on columns 20, 40 and so on up to 180.
                // Column 0 belongs to the rim, which is tested first.
                if (y == 0 || y == 4 || end) colour = {10, 10, 10, 235};
                else if (x % 20 == 0) colour = shade(body, 18);
            }
            image.set(x, y, shade(colour, jitter(x, y, seed, fill ? 5 : 3)));
        }
    return image;
}

// Rows of a 9 by 9 heart: 0 outside, 1 outline, 2 body, 3 highlight.
constexpr const char* HEART[9] = {
    ".11...11.", "133111221", "132222221", "122222221", ".1222221.", "..12221..", "...121...", "....1....", ".........",
};
// A chestplate of the same size.
constexpr const char* ARMOR[9] = {
    "11.....11", "131...121", "132111221", "132222221", ".1222221.", ".1322221.", ".1222221.", ".1222221.", ".1111111.",
};

// `shape` filled with `body` (the left half only when `half`), or empty.
Image symbol(const char* const* shape, Rgba body, Rgba light, Rgba empty, int fill) {
    // Fill is 2 for full, 1 for half and 0 for empty. The outline looks the same at all three
    // levels, so the symbols line up when one replaces another.
    Image image(9, 9);
    for (std::uint32_t y = 0; y < 9; ++y)
        for (std::uint32_t x = 0; x < 9; ++x) {
            // `shape` must point to nine strings of at least nine characters, because nothing here
            // checks their length.
            const char c = shape[y][x];
            if (c == '.' || c == ' ' || c == 0) continue;
            // Half covers columns 0 to 4, so the middle column counts as filled and four columns
            // stay empty.
            const bool filled = fill == 2 || (fill == 1 && x < 5);
            Rgba colour{12, 10, 10, 255};
            if (c == '2') colour = filled ? body : empty;
            if (c == '3') colour = filled ? light : shade(empty, 20);
            image.set(x, y, colour);
        }
    return image;
}

Image button_hover() {
    Image image(16, 16, {138, 150, 122, 255});
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 16; ++x) {
            if (x == 0 || y == 0 || x == 15 || y == 15) image.set(x, y, {16, 16, 16, 255});
            else if (x == 1 || y == 1) image.set(x, y, {206, 222, 178, 255});
            else if (x == 14 || y == 14) image.set(x, y, {84, 96, 70, 255});
            else image.set(x, y, shade(Rgba{138, 150, 122}, jitter(x, y, 802, 4)));
        }
    return image;
}

// A dark panel with a gold rim, four texels of border for the nine-slice.
Image toast() {
    Image image(32, 32, {26, 22, 30, 240});
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 32; ++x) {
            // Distances 0 to 3 are the four rings of the border. The noisy panel colour survives
            // only from distance 4 on, so a stretched border shows no noise.
            const std::uint32_t edge = std::min(std::min(x, 31 - x), std::min(y, 31 - y));
            Rgba colour = shade(Rgba{30, 26, 36, 236}, jitter(x, y, 803, 3));
            if (edge == 0) colour = {8, 6, 10, 255};
            else if (edge == 1) colour = {236, 196, 92, 255};
            else if (edge == 2) colour = {150, 112, 48, 255};
            else if (edge == 3) colour = {18, 14, 22, 250};
            image.set(x, y, colour);
        }
    return image;
}

// A square tile frame: a dark bevelled plate, its rim gold once the thing is obtained.
Image advancement_frame(bool obtained) {
    Image image(26, 26);
    const Rgba rim = obtained ? Rgba{236, 196, 92, 255} : Rgba{128, 118, 100, 255};
    const Rgba inner = obtained ? Rgba{150, 112, 48, 255} : Rgba{84, 76, 64, 255};
    const Rgba plate = obtained ? Rgba{70, 56, 34, 255} : Rgba{46, 42, 36, 255};
    for (std::uint32_t y = 0; y < 26; ++y)
        for (std::uint32_t x = 0; x < 26; ++x) {
            const std::uint32_t edge = std::min(std::min(x, 25 - x), std::min(y, 25 - y));
            // Corners cut by one texel read as a rounded tile.
            if (edge == 0 && (x == 0 || x == 25) && (y == 0 || y == 25)) continue;
            Rgba colour = shade(plate, jitter(x, y, obtained ? 821 : 822, 4));
            if (edge == 0) colour = {14, 12, 10, 255};
            else if (edge == 1) colour = rim;
            else if (edge == 2) colour = inner;
            else if (x + y < 14) colour = shade(colour, 10);
            image.set(x, y, colour);
        }
    return image;
}

// The frame of a one-rank talent: the same plate with its corners cut deep, so milestones and
// capstones stand apart from ranked talents; its rim turns purple once learned.
Image challenge_frame(bool done) {
    Image image(26, 26);
    const Rgba rim = done ? Rgba{196, 120, 236, 255} : Rgba{124, 112, 128, 255};
    const Rgba inner = done ? Rgba{112, 60, 150, 255} : Rgba{78, 70, 84, 255};
    const Rgba plate = done ? Rgba{56, 34, 70, 255} : Rgba{42, 38, 46, 255};
    for (std::uint32_t y = 0; y < 26; ++y)
        for (std::uint32_t x = 0; x < 26; ++x) {
            const std::uint32_t dx = std::min(x, 25 - x), dy = std::min(y, 25 - y);
            // Distance to the nearest corner counted in steps along both axes. Leaving out sums
            // below 4 removes ten texels per corner in a staircase.
            const std::uint32_t corner = dx + dy;
            if (corner < 4) continue;
            // The diagonal cut counts as a third side, so the rim follows it. Texel (2, 3) has sum
            // 5 and edge min(2, 3, 1) = 1, a rim texel. The skip above must come first, or the
            // unsigned `corner - 4` would wrap.
            const std::uint32_t edge = std::min({dx, dy, corner - 4});
            Rgba colour = shade(plate, jitter(x, y, done ? 823 : 824, 4));
            if (edge == 0) colour = {14, 12, 10, 255};
            else if (edge == 1) colour = rim;
            else if (edge == 2) colour = inner;
            image.set(x, y, colour);
        }
    return image;
}

}  // namespace

void append_missing(std::vector<textures::Texture>& list) {
    std::set<std::string> present;
    for (const textures::Texture& t : list) present.insert(t.key);
    const Rgba heart_red{222, 36, 40}, heart_light{255, 150, 150}, heart_empty{52, 22, 24};
    const Rgba armor_body{196, 210, 226}, armor_light{250, 252, 255}, armor_empty{70, 76, 90};
    // The heart and armour lambdas hold references to the colours above, so this table must not
    // outlive the function.
    const std::vector<std::pair<std::string, std::function<Image()>>> drawn = {
        {"hotbar", hotbar},
        {"hotbar_selection", hotbar_selection},
        {"xp_back", [] { return bar({26, 38, 20, 220}, false, 811); }},
        {"xp_fill", [] { return bar({128, 255, 32, 255}, true, 812); }},
        {"rage_back", [] { return bar({40, 18, 14, 220}, false, 813); }},
        {"rage_fill", [] { return bar({255, 96, 40, 255}, true, 814); }},
        {"boss_back", [] { return bar({34, 14, 40, 225}, false, 815); }},
        {"boss_fill", [] { return bar({204, 44, 196, 255}, true, 816); }},
        {"guardian_back", [] { return bar({12, 30, 36, 225}, false, 817); }},
        {"guardian_fill", [] { return bar({40, 210, 220, 255}, true, 818); }},
        {"heart_full", [&] { return symbol(HEART, heart_red, heart_light, heart_empty, 2); }},
        {"heart_half", [&] { return symbol(HEART, heart_red, heart_light, heart_empty, 1); }},
        {"heart_empty", [&] { return symbol(HEART, heart_red, heart_light, heart_empty, 0); }},
        {"armor_full", [&] { return symbol(ARMOR, armor_body, armor_light, armor_empty, 2); }},
        {"armor_half", [&] { return symbol(ARMOR, armor_body, armor_light, armor_empty, 1); }},
        {"armor_empty", [&] { return symbol(ARMOR, armor_body, armor_light, armor_empty, 0); }},
        {"button_hover", button_hover},
        {"toast", toast},
        {"adv_frame", [] { return advancement_frame(false); }},
        {"adv_obtained", [] { return advancement_frame(true); }},
        {"adv_challenge", [] { return challenge_frame(false); }},
        {"adv_challenge_done", [] { return challenge_frame(true); }},
    };
    for (const auto& [key, draw] : drawn) {
        // `present` is not updated in the loop, so a key listed twice in the table would be added
        // twice.
        if (present.count(key)) continue;
        list.push_back(textures::Texture{key, "tellwick/gui/" + key + ".png", draw()});
    }
}

}  // namespace hud_textures

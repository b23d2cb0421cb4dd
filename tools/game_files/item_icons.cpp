/*
 * Turns an item key into a 16 by 16 picture and adds the pictures a texture list lacks.
 * append_missing walks the keys from icon_keys and calls draw for the absent ones. draw settles
 * separate layers, cactus faces, ability styles and fx_ faces, and leaves other keys to
 * draw_named, which tries an exact drawing, an armour mask, a tool in a material and last a gem
 * coloured from the text. Shapes paint onto a Canvas in order, later strokes covering earlier
 * ones, so the order of calls inside them matters.
 */
#include "item_icons.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "catalogues/classes/ability_icons.hpp"
#include "catalogues/classes/ability_presentation.hpp"
#include "catalogues/classes/class_progression.hpp"
#include "catalogues/items/amulets.hpp"
#include "catalogues/items/class_gear.hpp"
#include "catalogues/items/equipment.hpp"
#include "icon_canvas.hpp"

namespace item_icons {

using icon_canvas::Canvas;
using pixel_art::Image;
using pixel_art::Rgba;
using pixel_art::shade;

namespace {

// --- colours ---------------------------------------------------------------------------------

constexpr Rgba WOOD{137, 102, 60};
constexpr Rgba DARK_WOOD{96, 68, 38};
constexpr Rgba STRING{222, 222, 214};
// The fourth number is alpha: at 200 the glass lets a little of a layer beneath it through.
constexpr Rgba GLASS{196, 224, 236, 200};
constexpr Rgba WATER_BLUE{56, 93, 198};
constexpr Rgba GOLD{244, 204, 62};
constexpr Rgba IRON{206, 208, 214};
constexpr Rgba RED{204, 38, 42};
constexpr Rgba FLAME{255, 176, 48};
constexpr Rgba SOUL_FLAME{96, 226, 236};
constexpr Rgba LEAF{72, 150, 52};

// Ties the first word of an item name to the colour its armour or tool is painted in.
struct Material {
    std::string_view word;
    Rgba colour;
    bool links = false;  // chainmail: rings with gaps
};

// The first match wins. "gold" and "golden" need separate entries because material_of compares
// whole words.
constexpr Material MATERIALS[] = {
    {"leather", {150, 92, 54}},
    {"chainmail", {160, 162, 170}, true},
    {"iron", IRON},
    {"golden", GOLD},
    {"gold", GOLD},
    {"diamond", {86, 226, 218}},
    {"netherite", {78, 68, 74}},
    {"copper", {208, 118, 78}},
    {"wooden", WOOD},
    {"stone", {136, 136, 136}},
    {"emerald", {48, 206, 108}},
    {"amethyst", {168, 104, 226}},
};

// The material a key's words name, iron when none.
Material material_of(std::string_view name) {
    // The character after the word must be an underscore or the end. "golden_sword" passes over
    // nothing but "golden": for "gold" the next character would be 'e', so that entry could not
    // match it.
    for (const Material& m : MATERIALS)
        if (name.starts_with(m.word) && (name.size() == m.word.size() || name[m.word.size()] == '_')) return m;
    // Callers cannot tell this default from a real iron name by the result alone, which is why
    // draw_named also checks how the name starts.
    return {"iron", IRON};
}

// A stable colour for a key no drawing knows, so each unknown item still differs.
Rgba colour_of_text(std::string_view text) {
    // 32-bit FNV-1a: each byte is mixed in by exclusive or, then multiplied, with the overflow
    // wrapping as unsigned arithmetic does. The cast to an unsigned byte gives the same colour
    // whether or not plain char is signed.
    std::uint32_t h = 2166136261u;
    for (char c : text) h = (h ^ static_cast<std::uint8_t>(c)) * 16777619u;
    const Rgba palette[] = {{210, 70, 70},  {70, 170, 210}, {90, 190, 90},  {220, 180, 60},
                            {170, 90, 210}, {230, 130, 60}, {80, 200, 180}, {200, 90, 150}};
    // The divisor must equal the number of palette entries. With eight colours, two unknown keys
    // can still share one.
    return palette[h % 8];
}

// --- armour, from masks ('#' material, 'x' accent, 'k' dark detail) ----------------------------

using icon_canvas::Mask;

// Masks are read as mask[y][x], top row first, and need 16 characters in each row. A dot leaves
// the pixel clear.
constexpr Mask HELMET{"................", "................", "................", "................",
                      "....########....", "...##########...", "..############..", "..############..",
                      "..###xxxxxx###..", "..###......###..", "..##........##..", "..##........##..",
                      "................", "................", "................", "................"};
// The clear columns between arms and chest count as empty for the bevel, so the sleeves get their
// own light and dark edges.
constexpr Mask CHESTPLATE{"................", "..####....####..", "..#####..#####..", ".##############.",
                          ".##############.", ".###.######.###.", ".###.######.###.", "....########....",
                          "....########....", "....xxxxxxxx....", "....########....", "....########....",
                          "....########....", "....########....", "................", "................"};
constexpr Mask LEGGINGS{"................", "................", "...##########...", "...xxxxxxxxxx...",
                        "...##########...", "...####..####...", "...####..####...", "...###....###...",
                        "...###....###...", "...###....###...", "...###....###...", "...###....###...",
                        "...###....###...", "...###....###...", "................", "................"};
constexpr Mask BOOTS{"................", "................", "................", "................",
                     "................", "....###...###...", "....###...###...", "....xxx...xxx...",
                     "....###...###...", "....###...###...", "..#####.#####...", "..#####.#####...",
                     "..#####.#####...", "................", "................", "................"};
// The one mask with 'k' cells: they form the dark middle of the buckle inside its 'x' frame.
constexpr Mask BELT{"................", "................", "................", "................",
                    "................", "................", ".#####xxxx#####.", ".#####xkkx#####.",
                    ".#####xkkx#####.", ".#####xxxx#####.", "...........##...", "...........##...",
                    "................", "................", "................", "................"};
constexpr Mask BRACERS{"................", "................", "..#####..#####..", "..#####..#####..",
                       "..xxxxx..xxxxx..", "..#####..#####..", "..#####..#####..", "..#####..#####..",
                       "...####...####..", "...####...####..", "...xxxx...xxxx..", "...####...####..",
                       "................", "................", "................", "................"};
constexpr Mask CLOAK{"................", ".....xxxxxx.....", "....xx####xx....", "....########....",
                     "...##########...", "...##########...", "...##########...", "..############..",
                     "..############..", "..############..", ".##############.", ".##############.",
                     ".##############.", ".#.###.##.###.#.", "................", "................"};
constexpr Mask GLOVES{"................", "................", "......#.#.#.....", "......#.#.#.#...",
                      "....#.#.#.#.#...", "....#.#.#.#.#...", "....#########...", "....#########...",
                      "..#.#########...", "..###########...", "...##########...", "....########....",
                      "....xxxxxxxx....", "....xxxxxxxx....", "................", "................"};

// The armour mask of a word, or nullptr.
const Mask* armour_mask(std::string_view word) {
    // Built on the first call and kept. The pointers stay valid because the masks have static
    // storage. "pants" and "armor" are second names for the leggings and chestplate masks.
    static const std::map<std::string_view, const Mask*> masks{
        {"helmet", &HELMET},  {"chestplate", &CHESTPLATE}, {"leggings", &LEGGINGS}, {"boots", &BOOTS},
        {"belt", &BELT},      {"bracers", &BRACERS},       {"cloak", &CLOAK},       {"gloves", &GLOVES},
        {"pants", &LEGGINGS}, {"armor", &CHESTPLATE}};
    auto found = masks.find(word);
    return found == masks.end() ? nullptr : found->second;
}

// Paints the roles of the mask, bevels the result, and only then adds links or glints. In the
// other order the bevel would shade those single pixels along the edges.
void armour(Canvas& c, const Mask& mask, const Material& m) {
    // Leather gets brass fittings, metals a darker trim, so the pieces read at a glance.
    const Rgba trim = m.word == "leather" ? Rgba{200, 160, 70} : shade(m.colour, -50);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Characters other than the three roles paint nothing, so the canvas stays clear
            // there.
            char role = mask[y][x];
            if (role == '#') c.put(x, y, m.colour);
            if (role == 'x') c.put(x, y, trim);
            if (role == 'k') c.put(x, y, shade(m.colour, -90));
        }
    c.bevel();
    // Darkens the '#' cells where x and y are both odd, one in four: (5, 7) turns dark, (6, 7) and
    // (5, 8) do not. They remain opaque, so the outline does not treat them as holes.
    if (m.links)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                if (mask[y][x] == '#' && x % 2 == 1 && y % 2 == 1) c.put(x, y, shade(m.colour, -70));
    // Reuses the mask, so glints fall on '#' cells and leave the trim alone.
    if (m.word == "diamond" || m.word == "netherite") c.sparkle(mask, m.colour);
}

// --- tools and weapons: handles run from the lower left to the upper right --------------------

void handle(Canvas& c, int x0, int y0, int x1, int y1, Rgba wood = WOOD) {
    // Two equal strokes one pixel apart make a grip two pixels wide, light on the left and dark on
    // the right.
    c.line(x0, y0, x1, y1, wood);
    c.line(x0 + 1, y0, x1 + 1, y1, shade(wood, -30));
}

// Draws from the tip down: blade, cross-guard, grip, pommel. The guard runs across the blade and
// covers its foot at (5, 11), so it has to follow the blade.
void sword(Canvas& c, Rgba metal) {
    c.line(5, 10, 13, 2, shade(metal, 40));
    c.line(6, 10, 14, 2, metal);
    c.line(5, 11, 13, 3, shade(metal, -30));
    c.put(14, 1, shade(metal, 40));
    c.line(2, 8, 7, 13, shade(metal, -45));  // cross-guard
    c.line(3, 12, 1, 14, DARK_WOOD);
    c.line(4, 12, 2, 14, WOOD);
    c.put(1, 15, shade(metal, -45));  // pommel
}

void axe(Canvas& c, Rgba metal) {
    handle(c, 2, 14, 10, 6);
    // Entries are y, first x, last x: {3, 7, 13} fills seven pixels of row 3. The head is painted
    // after the handle and covers its upper end.
    const int rows[][3] = {{1, 8, 10}, {2, 7, 12}, {3, 7, 13}, {4, 8, 13}, {5, 9, 13}, {6, 11, 13}};
    for (const auto& r : rows) c.hline(r[1], r[2], r[0], metal);
    c.line(13, 2, 13, 6, shade(metal, 40));  // the edge catches the light
    c.line(8, 2, 10, 4, shade(metal, -35));
}

void pickaxe(Canvas& c, Rgba metal) {
    handle(c, 2, 14, 11, 5);
    // The head is one bent band: up from (3, 3) to (5, 1), along rows 1 and 2, then down the right
    // side to row 11.
    c.line(3, 3, 5, 1, metal);
    c.hline(5, 9, 1, shade(metal, 30));
    c.hline(4, 10, 2, metal);
    c.line(10, 2, 14, 6, metal);
    c.line(11, 2, 14, 5, shade(metal, 30));
    c.line(14, 6, 14, 10, metal);
    c.line(13, 6, 13, 11, shade(metal, -30));
    c.put(2, 4, shade(metal, -30));
}

void hoe(Canvas& c, Rgba metal) {
    handle(c, 2, 14, 11, 5);
    c.hline(6, 11, 2, shade(metal, 30));
    c.hline(6, 12, 3, metal);
    c.hline(6, 7, 4, shade(metal, -40));
}

void mace(Canvas& c, Rgba metal) {
    handle(c, 2, 14, 7, 9, DARK_WOOD);
    c.disc(10.5f, 5.5f, 3.6f, metal);
    // The small light disc sits one pixel up and left of the head's centre, which makes the flat
    // disc look round.
    c.disc(9.5f, 4.5f, 1.6f, shade(metal, 45));
    // The spikes are single pixels more than 3.6 from the centre (10.5, 5.5), so they stand clear
    // of the head. A larger head would swallow them.
    for (auto [x, y] : {std::pair{10, 0}, {15, 5}, {14, 1}, {6, 3}, {13, 9}}) c.put(x, y, shade(metal, -20));
}

void spear(Canvas& c, Rgba metal) {
    handle(c, 1, 14, 10, 5);
    // The light ridge lies between two plain strokes, one on the diagonal below it and one on the
    // diagonal above, so the point looks three-sided.
    c.line(10, 5, 14, 1, shade(metal, 40));
    c.line(11, 5, 14, 2, metal);
    c.line(10, 4, 13, 1, metal);
    c.put(9, 4, shade(metal, -30));
    c.put(11, 6, shade(metal, -30));
}

// Takes no accent, so a tint does not change it. The cross bar runs at right angles to the shaft,
// and the outer prongs start at its two ends.
void trident(Canvas& c) {
    const Rgba prong{88, 196, 186}, shaft{64, 150, 140};
    c.line(1, 14, 9, 6, shaft);
    c.line(2, 14, 10, 6, shade(shaft, -30));
    c.line(7, 5, 11, 9, prong);             // cross bar
    c.line(9, 6, 14, 1, shade(prong, 40));  // middle prong
    c.line(7, 5, 10, 2, prong);
    c.line(11, 9, 14, 6, prong);
    c.put(10, 1, shade(prong, 50));
    c.put(15, 5, shade(prong, 50));
}

// The bow at rest (stage -1) or drawn (stages 0 to 2, the string further back each time,
// with an arrow on it).
void bow(Canvas& c, int stage = -1) {
    // A quarter circle of radius 11 around (2, 13), from (2, 2) at angle 0 to (13, 13) at a right
    // angle. The arc is about 17 pixels long, so 41 samples leave no gaps; several land on the
    // same pixel.
    for (int i = 0; i <= 40; ++i) {
        float t = static_cast<float>(i) / 40.0f * 1.5708f;
        int x = 2 + static_cast<int>(std::lround(11.0f * std::sin(t)));
        int y = 13 - static_cast<int>(std::lround(11.0f * std::cos(t)));
        // Five light and five dark samples in turn give the wood its bands.
        c.put(x, y, i % 10 < 5 ? WOOD : shade(WOOD, -25));
    }
    c.put(2, 2, DARK_WOOD);
    c.put(13, 13, DARK_WOOD);
    if (stage < 0) {
        // At rest the string is one straight stroke between the tips, and no arrow is drawn.
        c.line(3, 2, 13, 12, STRING);
        return;
    }
    // The held point moves two pixels down and left per stage: (6, 9), (4, 11), (2, 13).
    const int px = 6 - 2 * stage, py = 9 + 2 * stage;  // where the string is held
    c.line(3, 2, px, py, STRING);
    c.line(13, 12, px, py, STRING);
    // The arrow starts beside the held point and moves back with it. At stage 1 it runs from (5,
    // 10) to (13, 2), with the head around (14, 1).
    c.line(px + 1, py - 1, px + 9, py - 9, WOOD);
    c.put(px + 10, py - 10, IRON);
    c.put(px + 9, py - 10, IRON);
    c.put(px + 10, py - 9, IRON);
}

// The crossbow at rest (pull 0), drawn further back (1 to 3), or charged with a bolt.
void crossbow(Canvas& c, int pull = 0, bool charged = false) {
    handle(c, 2, 13, 10, 5, DARK_WOOD);
    // The limbs bow out towards the front, across the stock.
    for (int i = 0; i <= 24; ++i) {
        // A quadratic Bezier curve with the control points (4, 2), (13, 2) and (14, 12). Halfway,
        // u and t are 0.5 and the point is (11, 4.5), which rounds to pixel (11, 5).
        const float t = static_cast<float>(i) / 24.0f, u = 1.0f - t;
        const float x = u * u * 4.0f + 2.0f * u * t * 13.0f + t * t * 14.0f;
        const float y = u * u * 2.0f + 2.0f * u * t * 2.0f + t * t * 12.0f;
        c.put(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), i % 8 < 5 ? WOOD : shade(WOOD, -25));
    }
    // A charged crossbow holds its string fully back, whatever pull the caller passed.
    if (charged) pull = 3;
    // At pull 0 the point (9, 7) lies on the straight line from (5, 3) to (13, 11), so the string
    // looks unbent. Each step moves it one pixel down and left, to (6, 10) at pull 3.
    const int px = 9 - pull, py = 7 + pull;
    c.line(5, 3, px, py, STRING);
    c.line(13, 11, px, py, STRING);
    if (charged) {
        // With the pull at 3 the bolt runs from (7, 8) to (12, 3), and its iron point follows at
        // (13, 2). The end is fixed, so the start must stay on that diagonal.
        c.line(px + 1, py - 2, 12, 3, {150, 150, 156});
        c.put(13, 2, IRON);
    }
    c.put(4, 11, IRON);  // the trigger
}

// The arrow without its head, and the head alone: the tipped arrow dyes the head.
void arrow_shaft(Canvas& c) {
    c.line(3, 12, 11, 4, WOOD);
    c.line(1, 11, 3, 13, {236, 236, 236});  // fletching
    c.line(1, 12, 2, 13, {200, 200, 200});
    c.line(2, 10, 5, 13, {236, 236, 236});
    c.put(1, 14, {190, 190, 190});
}

// Begins at (12, 3), one step past the shaft's end at (11, 4). The two share no pixel, so they can
// also serve as separate layers.
void arrow_head(Canvas& c, Rgba tip) {
    c.put(12, 3, tip);
    c.put(13, 2, shade(tip, 30));
    c.line(11, 2, 14, 2, tip);
    c.line(13, 1, 13, 5, tip);
    c.put(14, 1, shade(tip, 40));
}

void shield(Canvas& c) {
    for (int y = 1; y <= 14; ++y) {
        // Down to row 9 the shield is ten pixels wide, then each row loses one on both sides: row
        // 12 has inset 3 and runs from 6 to 9.
        int inset = y <= 9 ? 0 : (y - 9);
        for (int x = 3 + inset; x <= 12 - inset; ++x) {
            bool rim = y == 1 || x == 3 + inset || x == 12 - inset || y == 14;
            // Rim pixels come first; inside, each diagonal whose x + y divides by 5 is darkened as
            // wood grain.
            c.put(x, y, rim ? Rgba{150, 150, 158} : ((x + y) % 5 == 0 ? shade(WOOD, -20) : WOOD));
        }
    }
    c.rect(7, 5, 2, 4, {170, 170, 178});  // the boss
}

void shears(Canvas& c) {
    c.line(8, 2, 13, 7, IRON);
    c.line(9, 2, 13, 6, shade(IRON, 40));
    c.line(13, 3, 8, 8, IRON);
    c.ring(5.0f, 10.0f, 2.4f, RED);
    c.ring(9.5f, 12.0f, 2.0f, RED);
}

void spyglass(Canvas& c) {
    c.line(3, 12, 11, 4, {196, 120, 70});
    c.line(4, 12, 12, 4, {160, 92, 50});
    c.line(3, 13, 11, 5, {130, 74, 40});
    c.rect(11, 2, 3, 3, {150, 210, 230});
    c.put(12, 3, {240, 252, 255});
    c.rect(2, 12, 2, 2, {120, 70, 40});
}

// Shared by the lightning rod and the blaze rod. The tip has its own colour so that a caller can
// make it glow independently of the shaft.
void rod(Canvas& c, Rgba colour, Rgba tip) {
    c.line(4, 12, 11, 5, colour);
    c.line(5, 12, 12, 5, shade(colour, -40));
    c.rect(11, 3, 2, 2, tip);
    c.put(13, 2, shade(tip, 50));
}

void flint_and_steel(Canvas& c) {
    c.ring(6.0f, 9.0f, 3.5f, {150, 150, 156});
    c.line(9, 6, 12, 3, {150, 150, 156});
    c.rect(10, 9, 4, 4, {66, 66, 70});
    c.put(11, 10, {120, 120, 124});
    c.put(14, 7, FLAME);
}

void goat_horn(Canvas& c) {
    // Thirteen overlapping discs shrink from radius 2.2 at the mouth to 0.6 at the tip. The sine
    // term lowers the middle: halfway the disc is at (8, 10.5) with radius 1.4.
    for (int i = 0; i <= 12; ++i) {
        float t = static_cast<float>(i) / 12.0f;
        float x = 3.0f + 10.0f * t, y = 12.0f - 9.0f * t + 3.0f * std::sin(t * 3.1416f);
        // Later discs cover most of the earlier ones, so the lighter colour on every third disc
        // shows as a band across the horn.
        c.disc(x, y, 0.6f + 1.6f * (1.0f - t), i % 3 == 0 ? Rgba{214, 200, 176} : Rgba{188, 170, 140});
    }
}

void book(Canvas& c, Rgba cover) {
    c.rect(3, 2, 10, 12, cover);
    // Leaves one pixel of the plain cover around the lighter panel. The page strip then covers the
    // right edge, so it must follow both cover rectangles.
    c.rect(4, 3, 8, 10, shade(cover, 25));
    c.rect(12, 3, 2, 11, {236, 230, 210});  // pages
    c.line(3, 2, 3, 13, shade(cover, -40));
    c.rect(6, 5, 4, 2, GOLD);
}

void totem(Canvas& c) {
    c.rect(5, 1, 6, 5, GOLD);
    c.put(6, 3, {40, 170, 60});
    c.put(9, 3, {40, 170, 60});
    c.rect(4, 6, 8, 6, shade(GOLD, -20));
    c.rect(2, 7, 2, 3, GOLD);
    c.rect(12, 7, 2, 3, GOLD);
    c.rect(6, 12, 4, 3, shade(GOLD, -40));
    c.hline(5, 10, 8, {40, 170, 60});
}

// --- small materials ---------------------------------------------------------------------------

void gem(Canvas& c, Rgba colour) {
    for (int y = 3; y <= 13; ++y) {
        // Half the width of a row. It grows from 2 to 5 over rows 3 to 6, then shrinks by integer
        // division: row 10 gives 5 - 20 / 7 = 3, so x runs from 5 to 10, and row 12 gives 1, a
        // point of two pixels.
        int half = y <= 6 ? 2 + (y - 3) : 5 - (y - 6) * 5 / 7;
        for (int x = 8 - half; x <= 7 + half; ++x) c.put(x, y, colour);
    }
    // The bevel has to precede the facet line and the white glint, or it would shade the glint at
    // the edge.
    c.bevel();
    c.hline(6, 9, 6, shade(colour, 50));
    c.put(6, 4, {255, 255, 255});
}

constexpr Mask SHARD{"................", "..........##....", ".........####...", "........#####...",
                     ".......######...", "......######....", ".....######.....", "....######......",
                     "...######.......", "...#####........", "...####.........", "....##..........",
                     "................", "................", "................", "................"};

void shard(Canvas& c, Rgba colour) {
    // The mask fixes the shape and the colour is free, so amethyst and prismarine share one
    // drawing.
    c.paint(SHARD, colour);
    c.bevel();
    c.line(5, 8, 10, 3, shade(colour, 55));  // the ridge of the crystal
    c.put(11, 1, {255, 255, 255});
}

// A big crystal with a small one growing beside it.
void crystal_cluster(Canvas& c, Rgba colour) {
    shard(c, colour);
    // The small crystal leans right by one pixel every two rows: columns 8 to 10 on row 13, 9 to
    // 11 on row 11, 10 to 12 on row 9. It comes after the bevel in shard and so keeps its flat
    // colour.
    for (int y = 9; y <= 13; ++y) c.hline(8 + (13 - y) / 2, 10 + (13 - y) / 2, y, shade(colour, -20));
    c.line(9, 12, 11, 9, shade(colour, 40));
}

void ingot(Canvas& c, Rgba colour) {
    for (int y = 6; y <= 11; ++y) {
        // Moves each pair of rows one pixel left: rows 6 and 7 cover x 4 to 12, rows 10 and 11
        // cover 2 to 10. The result is a bar seen at a slant.
        int slope = (y - 6) / 2;
        for (int x = 4 - slope; x <= 12 - slope; ++x) c.put(x, y, colour);
    }
    c.bevel();
    c.hline(5, 10, 7, shade(colour, 45));
}

void ball(Canvas& c, Rgba colour, float radius = 5.0f) {
    // The shine scales with the radius but the glint at (5, 5) does not. It lies about 3.9 from
    // the centre, so a smaller radius would leave it floating outside the ball.
    c.disc(7.5f, 8.0f, radius, colour);
    c.disc(6.3f, 6.6f, radius * 0.45f, shade(colour, 35));
    c.put(5, 5, shade(colour, 80));
}

void dust(Canvas& c, Rgba colour) {
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // An ellipse around (7.5, 10.5), 6 wide and 3.5 high to each side, makes a low heap.
            // The strong jitter gives it visible grains.
            float dx = (static_cast<float>(x) - 7.5f) / 6.0f, dy = (static_cast<float>(y) - 10.5f) / 3.5f;
            if (dx * dx + dy * dy <= 1.0f && y <= 13) c.put(x, y, shade(colour, c.jitter(x, y, 24)));
        }
    // Four loose grains above the heap, each outside the ellipse.
    for (auto [x, y] : {std::pair{4, 5}, {10, 4}, {12, 7}, {7, 3}}) c.put(x, y, shade(colour, 30));
}

// A pocket watch: the run's time on the results screen.
void watch(Canvas& c) {
    c.disc(7.5f, 8.5f, 6.0f, GOLD);
    c.disc(7.5f, 8.5f, 4.6f, {244, 238, 214});
    c.rect(7, 1, 2, 2, GOLD);
    // Two hands from the middle of the dial, one straight up and one to the right.
    c.line(8, 8, 8, 5, {50, 40, 30});
    c.line(8, 8, 10, 9, {50, 40, 30});
    // draw_named outlines the icon again, so the watch ends with a second dark ring wherever the
    // canvas has room. That ring has a third of the first one's colour and is nearly black.
    c.outline();
}

// A pale orb the results screen tints: talent experience.
void orb(Canvas& c) {
    // Neutral greys, with the brightest spot up and left, let a tint set the hue while the shading
    // stays visible. As with the watch, the outline here is followed by the one in draw_named.
    c.disc(7.5f, 7.5f, 5.5f, {200, 200, 200});
    c.disc(7.5f, 7.5f, 3.5f, {235, 235, 235});
    c.disc(6.0f, 6.0f, 1.4f, {255, 255, 255});
    c.outline();
}

void bone(Canvas& c) {
    const Rgba white{232, 228, 210};
    c.line(4, 11, 11, 4, white);
    c.line(5, 11, 12, 4, shade(white, -30));
    // Two square knobs at either end, set on both sides of the shaft's diagonal.
    for (auto [x, y] : {std::pair{11, 2}, {13, 4}, {2, 11}, {4, 13}}) c.rect(x, y, 2, 2, white);
}

void wheat(Canvas& c) {
    const Rgba stalk{200, 170, 70};
    c.line(3, 14, 10, 4, {150, 140, 60});
    // Each step moves the grains one pixel right and one up, so the three rows of the ear follow
    // the stalk's upper end.
    for (int i = 0; i < 4; ++i) {
        c.put(8 + i, 6 - i, stalk);
        c.put(10 + i, 7 - i, shade(stalk, 30));
        c.put(7 + i, 4 - i, shade(stalk, -20));
    }
    c.line(5, 10, 8, 10, {170, 150, 60});
}

void flint(Canvas& c) {
    const Rgba stone{70, 70, 76};
    // The rectangle loses its four corners to diagonal limits. (4, 3) falls to x + y >= 9, (11,
    // 13) to x + y <= 22, (11, 3) to x - y <= 5 and (4, 13) to y - x <= 6.
    for (int y = 3; y <= 13; ++y)
        for (int x = 4; x <= 11; ++x)
            if (x + y >= 9 && x + y <= 22 && x - y <= 5 && y - x <= 6) c.put(x, y, shade(stone, c.jitter(x, y, 10)));
    c.line(6, 5, 9, 4, {130, 130, 136});
}

// Only the skin follows the accent. Stem and leaf keep fixed colours, so a golden apple still has
// a green leaf.
void fruit(Canvas& c, Rgba skin) {
    c.disc(7.5f, 9.0f, 5.0f, skin);
    c.disc(6.0f, 7.5f, 1.5f, shade(skin, 45));
    c.line(8, 4, 9, 2, DARK_WOOD);
    c.rect(10, 2, 2, 2, LEAF);
}

void berries(Canvas& c, Rgba berry) {
    c.line(7, 1, 7, 6, LEAF);
    c.line(7, 5, 3, 9, LEAF);
    c.line(8, 5, 12, 9, LEAF);
    for (auto [x, y] : {std::pair{3.0f, 11.0f}, {7.5f, 9.5f}, {12.0f, 11.5f}, {6.0f, 13.5f}}) {
        c.disc(x, y, 1.7f, berry);
        // The casts cut the half off, so the glint lies up and left of the centre: a berry at
        // (7.5, 9.5) gets it at (6, 8).
        c.put(static_cast<int>(x) - 1, static_cast<int>(y) - 1, shade(berry, 60));
    }
}

void carrot(Canvas& c, Rgba colour) {
    c.line(3, 13, 10, 6, colour);
    c.line(4, 13, 11, 6, colour);
    c.line(4, 12, 10, 6, shade(colour, 30));
    c.line(5, 13, 11, 7, shade(colour, -30));
    c.line(11, 5, 13, 2, LEAF);
    c.line(11, 5, 14, 4, LEAF);
}

void honeycomb(Canvas& c) {
    const Rgba honey{236, 164, 40};
    for (int y = 3; y <= 12; ++y)
        for (int x = 2; x <= 13; ++x) {
            // Rows 3, 6, 9 and 12 are walls. Between them the upright walls stand four columns
            // apart and shift by two per band: x 2, 6, 10 on rows 4 and 5, then x 4, 8, 12 on rows
            // 7 and 8, staggered like bricks.
            bool wall = (y % 3 == 0) || ((x + (y / 3) * 2) % 4 == 0);
            c.put(x, y, wall ? shade(honey, -40) : honey);
        }
}

void vine(Canvas& c) {
    for (int x = 1; x < 15; x += 4) {
        // The strand sways one pixel to the right for three rows and back for the next three.
        for (int y = 0; y < 16; ++y) c.put(x + ((y / 3) % 2), y, LEAF);
        for (int y = 2; y < 16; y += 4) c.rect(x + 1, y, 2, 2, shade(LEAF, 30));
    }
}

void leaves(Canvas& c) {
    for (int y = 1; y < 15; ++y)
        for (int x = 1; x < 15; ++x) {
            float dx = static_cast<float>(x) - 7.5f, dy = static_cast<float>(y) - 7.5f;
            // A disc of radius about 6.8 with roughly one pixel in five left out. The outline pass
            // later darkens a hole that touches a leaf pixel, so the gaps look like shade.
            if (dx * dx + dy * dy < 46.0f && c.hash(x, y, 5) % 5 != 0) c.put(x, y, shade(LEAF, c.jitter(x, y, 30)));
        }
}

void cactus(Canvas& c) {
    const Rgba green{70, 130, 50};
    c.rect(6, 1, 4, 14, green);
    c.rect(2, 5, 2, 5, green);
    c.rect(4, 8, 2, 2, green);
    c.rect(12, 3, 2, 5, green);
    c.rect(10, 6, 2, 2, green);
    for (int y = 2; y < 15; y += 3) c.put(8, y, {200, 220, 160});
    // Drawn at x 7, beside the spines at x 8, so the light ridge does not cover them.
    c.line(7, 1, 7, 14, shade(green, 35));
}

void flower(Canvas& c, Rgba petal, Rgba centre) {
    c.line(8, 15, 8, 7, LEAF);
    c.rect(9, 11, 2, 2, LEAF);
    c.rect(5, 10, 2, 2, LEAF);
    // Petals come after the stem and cover its top; the centre comes last and covers the inner
    // edges of the petals.
    for (auto [x, y] : {std::pair{8.0f, 2.5f}, {5.0f, 5.0f}, {11.0f, 5.0f}, {6.0f, 8.0f}, {10.0f, 8.0f}})
        c.disc(x, y, 1.6f, petal);
    c.rect(7, 5, 2, 2, centre);
}

void torch(Canvas& c, Rgba fire) {
    c.rect(7, 6, 2, 9, WOOD);
    c.line(8, 6, 8, 14, shade(WOOD, -30));
    // Only the flame uses the colour passed in, so the soul torch shares the wooden stick.
    c.rect(7, 3, 2, 3, fire);
    c.put(7, 2, shade(fire, 60));
    c.put(8, 4, {255, 255, 230});
}

void lantern(Canvas& c, Rgba fire) {
    const Rgba metal{70, 72, 84};
    c.rect(7, 1, 2, 2, metal);
    c.rect(4, 3, 8, 2, metal);
    c.rect(4, 5, 8, 8, metal);
    // Painted onto the solid metal body and one pixel smaller on every side, so the metal that
    // remains forms the frame.
    c.rect(5, 6, 6, 6, fire);
    c.rect(7, 7, 2, 3, shade(fire, 60));
    c.rect(4, 13, 8, 2, metal);
}

void campfire(Canvas& c, Rgba fire) {
    c.line(1, 13, 14, 10, WOOD);
    c.line(1, 10, 14, 13, DARK_WOOD);
    c.hline(2, 13, 14, {90, 84, 80});
    for (int x = 4; x <= 11; ++x) {
        // The height of this column of flame: 3, plus 0 to 4 from the hash, plus 2 in the middle
        // columns 6 to 9, so 3 to 9 pixels. The hash takes a fixed seed, so no random state is
        // involved.
        int height = 3 + static_cast<int>(c.hash(x, 0, 77) % 5) + (x >= 6 && x <= 9 ? 2 : 0);
        // Flames rise from row 10, and the top two pixels of a column are lighter.
        for (int y = 11 - height; y < 11; ++y) c.put(x, y, y < 11 - height + 2 ? shade(fire, 50) : fire);
    }
}

void bucket(Canvas& c, Rgba contents) {
    for (int y = 5; y <= 14; ++y) {
        // One pixel narrower on both sides every three rows: rows 5 to 7 run from 3 to 12, row 14
        // from 6 to 9.
        int inset = (y - 5) / 3;
        for (int x = 3 + inset; x <= 12 - inset; ++x) c.put(x, y, IRON);
    }
    c.bevel();
    // The contents stay between x 4 and 11, inside the iron rim, and follow the bevel so that
    // their surface remains even.
    c.hline(4, 11, 5, contents);
    c.hline(4, 11, 6, shade(contents, -15));
    // Only the half above row 5 is drawn, which leaves an arched handle instead of a full ring
    // through the bucket.
    c.ring(7.5f, 5.0f, 4.6f, {120, 122, 130}, true);
}

void tear(Canvas& c, Rgba colour) {
    c.disc(7.5f, 10.0f, 3.8f, colour);
    // Narrows the top of the drop: two pixels on rows 5 and 6, four on row 7, where the disc takes
    // over.
    for (int y = 3; y <= 7; ++y) c.hline(8 - (y - 3) / 2, 7 + (y - 3) / 2, y, colour);
    c.rect(6, 8, 2, 2, {255, 255, 255, 220});
}

// Bottles: the glass shows the liquid faintly, so the composed icons can lay a tinted
// liquid under it and still read as the same bottle.
enum class Flask { bottle, splash, lingering };

// Tests a pixel against the ellipse of the flask's belly. bottle and liquid_only both use it, so a
// separate liquid layer fits the plain bottle exactly; a change here moves both. The lingering
// flask is wider and sits lower, the splash flask is taller.
bool in_liquid(Flask flask, int x, int y) {
    float cx = 7.5f, cy = flask == Flask::lingering ? 10.0f : 9.5f;
    float rx = flask == Flask::lingering ? 5.5f : 4.5f, ry = flask == Flask::splash ? 4.5f : 3.8f;
    float dx = (static_cast<float>(x) - cx) / rx, dy = (static_cast<float>(y) - cy) / ry;
    return dx * dx + dy * dy <= 1.0f;
}

void bottle(Canvas& c, Flask flask, Rgba liquid, std::uint8_t liquid_alpha) {
    for (int y = 4; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            if (!in_liquid(flask, x, y)) continue;
            // A pixel with at least one of its four neighbours outside the ellipse belongs to the
            // glass, which makes the wall one pixel thick.
            bool edge = !in_liquid(flask, x - 1, y) || !in_liquid(flask, x + 1, y) || !in_liquid(flask, x, y - 1) ||
                        !in_liquid(flask, x, y + 1);
            Rgba inside = liquid;
            // Replaces the alpha of the colour: 70 for the potions, so they look mostly clear, and
            // 210 for the dense dragon breath.
            inside.a = liquid_alpha;
            c.put(x, y, edge ? GLASS : inside);
        }
    // The splash neck starts one row lower. Cork, lip and neck are all placed from this value, so
    // they move together.
    int neck_top = flask == Flask::splash ? 3 : 2;
    c.rect(7, neck_top + 1, 2, 3, GLASS);
    c.rect(6, neck_top, 4, 1, GLASS);
    c.rect(7, neck_top - 1, 2, 1, {150, 110, 70});  // cork
    c.put(5, 8, {255, 255, 255, 230});
}

void liquid_only(Canvas& c) {
    for (int y = 4; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (in_liquid(Flask::bottle, x, y)) c.put(x, y, {232, 232, 232});
}

// The TNT faces fill the whole square: the held TNT is a cube of side, top and bottom.
constexpr Rgba TNT_RED{204, 48, 40};

void tnt(Canvas& c) {
    // Each fourth column is 40 darker, which splits the red into upright sticks. The square has no
    // clear pixel left, so the outline pass has nothing to paint.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) c.put(x, y, shade(TNT_RED, (x % 4 == 3 ? -40 : 0) + c.jitter(x, y, 8)));
    c.rect(0, 5, 16, 6, {236, 236, 230});
    // Pairs of first column and width: {7, 2} darkens columns 7 and 8 inside the pale band.
    const int letters[][2] = {{2, 3}, {7, 2}, {11, 3}};  // three dark marks for the lettering
    for (const auto& l : letters) c.rect(l[0], 6, l[1], 4, {40, 40, 40});
}

void tnt_top(Canvas& c, bool fuse) {
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) c.put(x, y, shade(TNT_RED, -20 + c.jitter(x, y, 10)));
    // The fuse is all that sets the top face apart from the bottom one.
    if (fuse) {
        c.ring(7.5f, 7.5f, 3.0f, {236, 236, 230});
        c.rect(7, 7, 2, 2, {60, 60, 60});
    }
}

void wind(Canvas& c) {
    const Rgba air{206, 226, 246};
    for (int i = 0; i < 60; ++i) {
        // The angle runs from 0 to 11.8 radians, just under two turns, while the radius grows from
        // 1 to about 6.9, so the spiral stays on the canvas.
        float t = static_cast<float>(i) / 60.0f * 12.0f;
        float r = 1.0f + t * 0.5f;
        c.put(static_cast<int>(std::lround(7.5f + r * std::cos(t))),
              static_cast<int>(std::lround(7.5f + r * std::sin(t))), i % 12 < 8 ? air : shade(air, -40));
    }
}

// --- stat and perk icons -----------------------------------------------------------------------

void heart(Canvas& c, Rgba colour) {
    // The highlight is added after the bevel and keeps its full brightness. The regen icon lays a
    // green cross over the finished heart.
    c.paint(icon_canvas::HEART, colour);
    c.bevel();
    c.rect(3, 4, 2, 2, shade(colour, 70));
}

void plus(Canvas& c, Rgba colour, int cx, int cy) {
    // Arms seven pixels long and three thick, centred on (cx, cy): the centre (11, 11) covers 8 to
    // 14 both ways.
    c.rect(cx - 1, cy - 3, 3, 7, colour);
    c.rect(cx - 3, cy - 1, 7, 3, colour);
}

void bolt(Canvas& c, Rgba colour) {
    // Entries are y, first x, last x. The bolt shifts left row by row until row 5 jumps out to x
    // 12, which makes the kink.
    const int rows[][3] = {{1, 9, 12}, {2, 8, 11}, {3, 7, 10}, {4, 6, 9},  {5, 5, 12}, {6, 6, 11}, {7, 7, 10},
                           {8, 6, 9},  {9, 5, 8},  {10, 4, 7}, {11, 4, 6}, {12, 3, 5}, {13, 3, 4}, {14, 3, 3}};
    for (const auto& r : rows) c.hline(r[1], r[2], r[0], colour);
    c.bevel();
}

void skull(Canvas& c) {
    const Rgba bone{230, 226, 208}, hollow{40, 34, 34};
    c.disc(7.5f, 7.0f, 5.5f, bone);
    c.rect(5, 10, 6, 4, bone);
    c.rect(4, 6, 3, 3, hollow);
    c.rect(9, 6, 3, 3, hollow);
    c.put(7, 10, hollow);
    c.put(8, 10, hollow);
    // Gaps at x 5, 7 and 9 in the lowest row leave the bone between them as teeth.
    for (int x = 5; x <= 10; x += 2) c.put(x, 13, hollow);
}

void card(Canvas& c, Rgba colour) {
    c.rect(3, 1, 10, 14, colour);
    // Bevels the plain card first; the lighter panel then covers all but a border one pixel wide,
    // so the bevel remains as the card's edge.
    c.bevel();
    c.rect(4, 2, 8, 12, shade(colour, 15));
    // A star in the middle of the card.
    c.line(8, 4, 8, 11, {255, 250, 220});
    c.line(5, 7, 11, 7, {255, 250, 220});
    c.line(6, 5, 10, 9, shade(colour, -40));
    c.line(10, 5, 6, 9, shade(colour, -40));
    c.put(8, 7, {255, 255, 255});
}

// Status effects: a round badge in the effect's colour with a white symbol,
// so the buff strip reads at 36 pixels.
void status_badge(Canvas& c, Rgba colour) {
    // The larger dark disc shows as a ring around the smaller one. Radius 7 around 7.5 covers
    // pixels 1 to 14, which leaves a free pixel on each side for the outline.
    c.disc(7.5f, 7.5f, 7.0f, shade(colour, -45));
    c.disc(7.5f, 7.5f, 6.0f, colour);
    c.bevel();
}

// The letter selects the symbol, and a letter without a case leaves a bare badge. The symbols go
// on after the bevel, so their strokes stay evenly light.
void status(Canvas& c, Rgba colour, char symbol) {
    status_badge(c, colour);
    const Rgba ink{252, 250, 240};
    switch (symbol) {
        case 's':  // strength: a raised sword
            c.line(5, 10, 10, 5, ink), c.line(6, 10, 11, 5, ink), c.line(4, 8, 7, 11, ink), c.rect(3, 11, 2, 2, ink);
            break;
        case 'v':  // speed: two chevrons
            // The same pair of strokes is drawn twice, the second time four pixels further right:
            // the tips point right at x 7 and x 11.
            for (int dx : {0, 4}) c.line(4 + dx, 4, 7 + dx, 7, ink), c.line(7 + dx, 8, 4 + dx, 11, ink);
            break;
        case 'l':  // luck: a four-leaf clover
            for (const auto& [x, y] : {std::pair{7.5f, 4.5f}, {10.5f, 7.5f}, {7.5f, 10.5f}, {4.5f, 7.5f}})
                c.disc(x, y, 1.7f, ink);
            c.rect(7, 7, 2, 2, shade(colour, -40));
            break;
        case 'a':  // absorption: a heart
            c.rect(4, 5, 3, 3, ink), c.rect(9, 5, 3, 3, ink), c.rect(5, 7, 6, 3, ink), c.rect(6, 10, 4, 1, ink);
            c.rect(7, 11, 2, 1, ink);
            break;
        case 'r':  // regeneration: a cross
            plus(c, ink, 7, 7);
            break;
        case 'h':  // haste: a pickaxe head over its handle
            c.line(4, 5, 11, 5, ink), c.line(3, 6, 4, 6, ink), c.line(11, 6, 12, 6, ink), c.line(7, 6, 7, 12, ink);
            c.line(8, 6, 8, 12, ink);
            break;
        case 'd':  // resistance: a shield
            c.rect(4, 4, 8, 5, ink), c.rect(5, 9, 6, 2, ink), c.rect(6, 11, 4, 1, ink), c.rect(7, 12, 2, 1, ink);
            c.line(8, 5, 8, 10, shade(colour, -30));
            break;
        case 'i':  // invisibility: an eye
            c.hline(5, 10, 5, ink), c.hline(3, 12, 7, ink), c.hline(5, 10, 9, ink), c.hline(4, 11, 6, ink);
            // The pupil is painted last, because the rows of the eye would cover it.
            c.hline(4, 11, 8, ink), c.disc(7.5f, 7.0f, 1.5f, shade(colour, -60));
            break;
        default: break;
    }
}

void feather(Canvas& c) {
    const Rgba white{236, 240, 244};
    for (int i = 0; i < 10; ++i) {
        // Barbs start on the quill's diagonal and reach down and right, two pixels at first and
        // one for the last two. Alternating shades keep them apart.
        c.line(3 + i, 12 - i, 3 + i + 2, 12 - i + (i < 8 ? 2 : 1), i % 2 ? white : shade(white, -25));
        c.line(3 + i, 12 - i, 3 + i - 1, 12 - i - 2, shade(white, -10));
    }
    // The quill goes on last and covers the roots of the barbs.
    c.line(1, 14, 12, 3, {170, 170, 176});
}

void sweep_arc(Canvas& c) {
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            float dx = static_cast<float>(x) - 7.5f, dy = static_cast<float>(y) - 12.0f;
            float d = std::sqrt(dx * dx + dy * dy);
            // Keeps the part of a ring around (7.5, 12) that lies above the centre: white from 7
            // to 8, bluish out to 10. The sword is then laid over it.
            if (d >= 7.0f && d <= 10.0f && dy < 0.0f) c.put(x, y, d < 8.0f ? Rgba{255, 255, 255} : Rgba{200, 210, 230});
        }
    sword(c, IRON);
}

void magnet(Canvas& c) {
    for (int y = 2; y <= 13; ++y)
        for (int x = 2; x <= 13; ++x) {
            float dx = static_cast<float>(x) - 7.5f, dy = static_cast<float>(y) - 7.5f;
            float d = std::sqrt(dx * dx + dy * dy);
            // Above row 9 the ring is whole. Below, only pixels at least 2.5 to the side of the
            // centre remain, which opens the ring into two legs; from row 10 on they are iron.
            bool arc = d >= 2.5f && d <= 5.6f && (y <= 8 || std::abs(dx) >= 2.5f);
            if (arc) c.put(x, y, y >= 10 ? IRON : RED);
        }
    c.bevel();
}

void clover(Canvas& c) {
    for (auto [x, y] : {std::pair{5.0f, 5.0f}, {10.0f, 5.0f}, {5.0f, 10.0f}, {10.0f, 10.0f}}) c.disc(x, y, 2.8f, LEAF);
    c.line(8, 8, 12, 15, shade(LEAF, -30));
    c.put(7, 7, shade(LEAF, 50));
}

void coins(Canvas& c) {
    // The upper coin comes last and overlaps the two beneath it, so the pile has a front.
    for (auto [x, y] : {std::pair{5.0f, 10.0f}, {10.0f, 10.5f}, {7.5f, 6.0f}}) {
        c.disc(x, y, 3.2f, GOLD);
        c.disc(x - 0.8f, y - 0.8f, 1.2f, shade(GOLD, 40));
    }
}

void sack(Canvas& c) {
    const Rgba cloth{170, 130, 80};
    c.disc(7.5f, 10.0f, 5.0f, cloth);
    c.rect(6, 3, 4, 3, cloth);
    c.hline(5, 10, 5, RED);
    c.disc(7.5f, 10.5f, 1.5f, GOLD);
}

// --- block items: a small cube in three shades --------------------------------------------------

enum class BlockLook { plain, grid, spots, veins, face, stripes, rings };

void cube(Canvas& c, Rgba colour, BlockLook look, Rgba detail) {
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
            // Half the height of the top diamond at this column. At fx 7.5 it is 3.5, so the top
            // face spans 0.5 to 7.5 and the sides reach 15.5. At fx 0.5 it is 0, and only the side
            // from 4 to 12 remains.
            float rise = (7.5f - std::abs(fx - 8.0f)) / 2.0f;
            float top = 4.0f - rise, middle = 4.0f + rise, bottom = middle + 8.0f;
            if (fx < 0.5f || fx > 15.5f || fy < top || fy >= bottom) continue;
            bool on_top = fy < middle;
            // Light from above: the top is 30 lighter, the left side plain and the right side 35
            // darker.
            int face_shade = on_top ? 30 : (fx < 8.0f ? 0 : -35);
            Rgba pixel = shade(colour, face_shade + c.jitter(x, y, 6));
            bool marked = false;
            switch (look) {
                case BlockLook::plain: break;
                case BlockLook::grid:
                    // Rows are counted from the lower edge of the top face, so the horizontal
                    // lines slant along with the sides.
                    marked = (x % 4 == 0) || (!on_top && static_cast<int>(fy - middle) % 4 == 0);
                    break;
                case BlockLook::spots: marked = c.hash(x, y, 91) % 4 == 0; break;
                // Halving the coordinates gives four neighbouring pixels the same hash, so veins
                // come in blocks of two by two, while spots are single pixels.
                case BlockLook::veins: marked = c.hash(x / 2, y / 2, 92) % 5 == 0; break;
                case BlockLook::face:
                    // The fx limits lie left of the middle, so the opening appears on the left
                    // side alone.
                    marked = !on_top && fx >= 2.5f && fx <= 5.5f && fy - middle >= 2.0f && fy - middle <= 5.0f;
                    break;
                case BlockLook::stripes:
                    marked = !on_top && static_cast<int>(fy - middle) >= 3 && static_cast<int>(fy - middle) <= 4;
                    break;
                case BlockLook::rings:
                    marked = on_top && std::abs(fx - 8.0f) < 2.5f && std::abs(fy - 4.0f) < 1.5f;
                    break;
            }
            // Details take the shade of their face as well, which keeps the cube's form visible.
            // They carry no noise.
            c.put(x, y, marked ? shade(detail, face_shade) : pixel);
        }
}

void anvil(Canvas& c) {
    const Rgba metal{74, 74, 80};
    c.rect(1, 4, 14, 3, metal);
    c.rect(0, 4, 2, 2, metal);
    c.rect(5, 7, 6, 4, shade(metal, -15));
    c.rect(3, 11, 10, 3, metal);
    c.hline(2, 13, 4, shade(metal, 40));
}

void brewing_stand(Canvas& c) {
    c.rect(7, 2, 2, 10, {110, 110, 110});
    c.rect(6, 1, 4, 2, {230, 190, 60});
    c.line(3, 8, 7, 6, {110, 110, 110});
    c.line(8, 6, 12, 8, {110, 110, 110});
    c.rect(2, 9, 3, 4, GLASS);
    c.rect(11, 9, 3, 4, GLASS);
    c.rect(3, 13, 10, 2, {90, 90, 90});
}

void beacon(Canvas& c) { cube(c, {120, 220, 230}, BlockLook::rings, {250, 255, 255}); }

// --- the drawing of a key -----------------------------------------------------------------------

using Drawer = std::function<void(Canvas&, Rgba accent)>;

// Pairs a drawing with the colour it uses when no tint is given. Drawings that ignore the accent
// leave it empty.
struct Known {
    Drawer draw;
    Rgba accent;  // the part a tint replaces: liquid, arrowhead, crystal
};

// Finds a drawing by its plain name. The map is built on the first call, and `std::less<>` allows
// lookups with a string_view without making a string. Entries such as "sword" also serve names
// that end in that word, through draw_named.
const std::map<std::string, Known, std::less<>>& known_items() {
    static const std::map<std::string, Known, std::less<>> items{
        {"sword", {[](Canvas& c, Rgba a) { sword(c, a); }, IRON}},
        {"axe", {[](Canvas& c, Rgba a) { axe(c, a); }, IRON}},
        {"pickaxe", {[](Canvas& c, Rgba a) { pickaxe(c, a); }, IRON}},
        {"hoe", {[](Canvas& c, Rgba a) { hoe(c, a); }, IRON}},
        {"mace", {[](Canvas& c, Rgba a) { mace(c, a); }, {150, 150, 160}}},
        {"spear", {[](Canvas& c, Rgba a) { spear(c, a); }, IRON}},
        {"trident", {[](Canvas& c, Rgba) { trident(c); }, {}}},
        {"bow", {[](Canvas& c, Rgba) { bow(c); }, {}}},
        {"crossbow", {[](Canvas& c, Rgba) { crossbow(c); }, {}}},
        {"arrow", {[](Canvas& c, Rgba a) { arrow_shaft(c), arrow_head(c, a); }, {210, 210, 214}}},
        {"tipped_arrow", {[](Canvas& c, Rgba a) { arrow_shaft(c), arrow_head(c, a); }, WATER_BLUE}},
        {"piercing",
         {[](Canvas& c, Rgba a) {
              arrow_shaft(c), arrow_head(c, a);
              // The red ring goes over the finished arrow, as if marking the spot it passes
              // through.
              c.ring(7.5f, 7.5f, 2.5f, RED);
          },
          IRON}},
        {"shield", {[](Canvas& c, Rgba) { shield(c); }, {}}},
        {"shears", {[](Canvas& c, Rgba) { shears(c); }, {}}},
        {"spyglass", {[](Canvas& c, Rgba) { spyglass(c); }, {}}},
        {"lightning_rod", {[](Canvas& c, Rgba a) { rod(c, a, shade(a, 30)); }, {208, 118, 78}}},
        {"blaze_rod", {[](Canvas& c, Rgba a) { rod(c, a, {255, 240, 150}); }, {250, 180, 40}}},
        {"flint_and_steel", {[](Canvas& c, Rgba) { flint_and_steel(c); }, {}}},
        {"goat_horn", {[](Canvas& c, Rgba) { goat_horn(c); }, {}}},
        {"book", {[](Canvas& c, Rgba a) { book(c, a); }, {120, 60, 40}}},
        {"mending", {[](Canvas& c, Rgba a) { book(c, a); }, {70, 150, 80}}},
        {"totem_of_undying", {[](Canvas& c, Rgba) { totem(c); }, {}}},
        {"amethyst", {[](Canvas& c, Rgba a) { crystal_cluster(c, a); }, {168, 104, 226}}},
        {"amethyst_shard", {[](Canvas& c, Rgba a) { shard(c, a); }, {168, 104, 226}}},
        {"prismarine_shard", {[](Canvas& c, Rgba a) { shard(c, a); }, {96, 180, 160}}},
        {"emerald", {[](Canvas& c, Rgba a) { gem(c, a); }, {48, 206, 108}}},
        {"diamond", {[](Canvas& c, Rgba a) { gem(c, a); }, {86, 226, 218}}},
        {"fortune", {[](Canvas& c, Rgba) { clover(c); }, {}}},
        {"flint", {[](Canvas& c, Rgba) { flint(c); }, {}}},
        {"iron_ingot", {[](Canvas& c, Rgba a) { ingot(c, a); }, IRON}},
        {"copper_ingot", {[](Canvas& c, Rgba a) { ingot(c, a); }, {208, 118, 78}}},
        {"gold_ingot", {[](Canvas& c, Rgba a) { ingot(c, a); }, GOLD}},
        {"gold", {[](Canvas& c, Rgba) { coins(c); }, {}}},
        {"companion_cat_food", {[](Canvas& c, Rgba a) { berries(c, a); }, {150, 100, 60}}},
        {"looting", {[](Canvas& c, Rgba) { sack(c); }, {}}},
        {"snowball", {[](Canvas& c, Rgba a) { ball(c, a, 4.5f); }, {240, 248, 255}}},
        {"slime_ball", {[](Canvas& c, Rgba a) { ball(c, a, 4.5f); }, {110, 200, 90}}},
        {"fire_charge",
         {[](Canvas& c, Rgba a) {
              ball(c, a, 4.8f);
              c.line(5, 9, 9, 6, {60, 30, 20});
          },
          {230, 110, 30}}},
        {"ender_pearl",
         {[](Canvas& c, Rgba a) {
              ball(c, a, 4.5f);
              // The dark pupil is added here and not in ball, so the other round items do not get
              // it.
              c.disc(7.5f, 8.0f, 1.5f, {20, 70, 60});
          },
          {40, 140, 120}}},
        {"ghast_tear", {[](Canvas& c, Rgba a) { tear(c, a); }, {190, 230, 236}}},
        {"glowstone_dust", {[](Canvas& c, Rgba a) { dust(c, a); }, {240, 210, 100}}},
        {"redstone", {[](Canvas& c, Rgba a) { dust(c, a); }, {200, 20, 20}}},
        {"blaze_powder", {[](Canvas& c, Rgba a) { dust(c, a); }, {250, 160, 30}}},
        {"sugar", {[](Canvas& c, Rgba a) { dust(c, a); }, {246, 246, 250}}},
        {"bone_meal", {[](Canvas& c, Rgba a) { dust(c, a); }, {226, 226, 236}}},
        {"dragon_breath", {[](Canvas& c, Rgba a) { bottle(c, Flask::splash, a, 210); }, {220, 100, 190}}},
        {"potion", {[](Canvas& c, Rgba a) { bottle(c, Flask::bottle, a, 70); }, WATER_BLUE}},
        {"splash_potion", {[](Canvas& c, Rgba a) { bottle(c, Flask::splash, a, 70); }, WATER_BLUE}},
        {"lingering_potion", {[](Canvas& c, Rgba a) { bottle(c, Flask::lingering, a, 70); }, WATER_BLUE}},
        {"poison", {[](Canvas& c, Rgba a) { bottle(c, Flask::splash, a, 70); }, {135, 167, 54}}},
        {"bone", {[](Canvas& c, Rgba) { bone(c); }, {}}},
        {"wheat", {[](Canvas& c, Rgba) { wheat(c); }, {}}},
        {"apple", {[](Canvas& c, Rgba a) { fruit(c, a); }, RED}},
        {"golden_apple", {[](Canvas& c, Rgba a) { fruit(c, a); }, GOLD}},
        {"golden_carrot", {[](Canvas& c, Rgba a) { carrot(c, a); }, GOLD}},
        {"carrot", {[](Canvas& c, Rgba a) { carrot(c, a); }, {240, 140, 30}}},
        {"glow_berries", {[](Canvas& c, Rgba a) { berries(c, a); }, {250, 170, 50}}},
        {"honeycomb", {[](Canvas& c, Rgba) { honeycomb(c); }, {}}},
        {"vine", {[](Canvas& c, Rgba) { vine(c); }, {}}},
        {"oak_leaves", {[](Canvas& c, Rgba) { leaves(c); }, {}}},
        {"cactus", {[](Canvas& c, Rgba) { cactus(c); }, {}}},
        {"wither_rose", {[](Canvas& c, Rgba a) { flower(c, a, {120, 20, 20}); }, {40, 34, 36}}},
        {"spore_blossom", {[](Canvas& c, Rgba a) { flower(c, a, {120, 200, 80}); }, {226, 110, 180}}},
        {"torch", {[](Canvas& c, Rgba a) { torch(c, a); }, FLAME}},
        {"soul_torch", {[](Canvas& c, Rgba a) { torch(c, a); }, SOUL_FLAME}},
        {"soul_lantern", {[](Canvas& c, Rgba a) { lantern(c, a); }, SOUL_FLAME}},
        {"lantern", {[](Canvas& c, Rgba a) { lantern(c, a); }, FLAME}},
        {"campfire", {[](Canvas& c, Rgba a) { campfire(c, a); }, FLAME}},
        {"soul_campfire", {[](Canvas& c, Rgba a) { campfire(c, a); }, SOUL_FLAME}},
        {"powder_snow_bucket", {[](Canvas& c, Rgba a) { bucket(c, a); }, {244, 248, 252}}},
        {"bucket", {[](Canvas& c, Rgba a) { bucket(c, a); }, {100, 100, 106}}},
        {"tnt", {[](Canvas& c, Rgba) { tnt(c); }, {}}},
        {"tnt_top", {[](Canvas& c, Rgba) { tnt_top(c, true); }, {}}},
        {"tnt_bottom", {[](Canvas& c, Rgba) { tnt_top(c, false); }, {}}},
        {"bow_pull_0", {[](Canvas& c, Rgba) { bow(c, 0); }, {}}},
        {"bow_pull_1", {[](Canvas& c, Rgba) { bow(c, 1); }, {}}},
        {"bow_pull_2", {[](Canvas& c, Rgba) { bow(c, 2); }, {}}},
        {"crossbow_pull_0", {[](Canvas& c, Rgba) { crossbow(c, 1); }, {}}},
        {"crossbow_pull_1", {[](Canvas& c, Rgba) { crossbow(c, 2); }, {}}},
        {"crossbow_pull_2", {[](Canvas& c, Rgba) { crossbow(c, 3); }, {}}},
        {"crossbow_charged", {[](Canvas& c, Rgba) { crossbow(c, 3, true); }, {}}},
        {"arrow_entity", {[](Canvas& c, Rgba a) { arrow_shaft(c), arrow_head(c, a); }, {210, 210, 214}}},
        {"trident_entity", {[](Canvas& c, Rgba) { trident(c); }, {}}},
        {"spear_held", {[](Canvas& c, Rgba a) { spear(c, a); }, IRON}},
        {"wind", {[](Canvas& c, Rgba) { wind(c); }, {}}},
        {"status_strength", {[](Canvas& c, Rgba a) { status(c, a, 's'); }, {196, 52, 40}}},
        {"status_speed", {[](Canvas& c, Rgba a) { status(c, a, 'v'); }, {80, 170, 230}}},
        {"status_luck", {[](Canvas& c, Rgba a) { status(c, a, 'l'); }, {60, 170, 70}}},
        {"status_absorption", {[](Canvas& c, Rgba a) { status(c, a, 'a'); }, {230, 176, 40}}},
        {"status_regeneration", {[](Canvas& c, Rgba a) { status(c, a, 'r'); }, {220, 90, 160}}},
        {"status_haste", {[](Canvas& c, Rgba a) { status(c, a, 'h'); }, {220, 200, 60}}},
        {"status_resistance", {[](Canvas& c, Rgba a) { status(c, a, 'd'); }, {130, 100, 170}}},
        {"status_invisibility", {[](Canvas& c, Rgba a) { status(c, a, 'i'); }, {120, 130, 150}}},
        {"result_clock", {[](Canvas& c, Rgba) { watch(c); }, {}}},
        {"result_xp", {[](Canvas& c, Rgba) { orb(c); }, {}}},
        {"swift", {[](Canvas& c, Rgba) { feather(c); }, {}}},
        {"haste", {[](Canvas& c, Rgba a) { bolt(c, a); }, {250, 216, 60}}},
        {"health", {[](Canvas& c, Rgba a) { heart(c, a); }, RED}},
        {"regen",
         {[](Canvas& c, Rgba a) {
              heart(c, a);
              plus(c, {90, 220, 90}, 11, 11);
          },
          {230, 80, 140}}},
        {"execute", {[](Canvas& c, Rgba) { skull(c); }, {}}},
        {"power", {[](Canvas& c, Rgba a) { card(c, a); }, GOLD}},
        {"sweeping", {[](Canvas& c, Rgba) { sweep_arc(c); }, {}}},
        {"magnet", {[](Canvas& c, Rgba) { magnet(c); }, {}}},
        {"anvil", {[](Canvas& c, Rgba) { anvil(c); }, {}}},
        {"brewing_stand", {[](Canvas& c, Rgba) { brewing_stand(c); }, {}}},
        {"beacon", {[](Canvas& c, Rgba) { beacon(c); }, {}}},
        {"iron_block", {[](Canvas& c, Rgba a) { cube(c, a, BlockLook::grid, shade(a, -30)); }, IRON}},
        {"bedrock", {[](Canvas& c, Rgba a) { cube(c, a, BlockLook::veins, {40, 40, 40}); }, {90, 90, 90}}},
        {"sculk", {[](Canvas& c, Rgba a) { cube(c, a, BlockLook::spots, {40, 200, 210}); }, {14, 36, 48}}},
        {"glowstone", {[](Canvas& c, Rgba a) { cube(c, a, BlockLook::spots, {255, 240, 180}); }, {200, 150, 70}}},
        {"dispenser", {[](Canvas& c, Rgba a) { cube(c, a, BlockLook::face, {30, 30, 30}); }, {120, 120, 120}}},
        {"piston", {[](Canvas& c, Rgba a) { cube(c, a, BlockLook::stripes, {170, 140, 90}); }, {120, 120, 120}}},
    };
    return items;
}

// The name of the drawing a key asks for: prefixes that mark a variant come off.
std::string_view item_name(std::string_view key) {
    // The longest prefix has to come before "class_": otherwise "class_texture_item_bow" would
    // become "texture_item_bow". Only one prefix is removed, and the result is a view into the
    // caller's text.
    for (std::string_view prefix : {"class_texture_item_", "class_", "gear_", "fx_"})
        if (key.starts_with(prefix)) return key.substr(prefix.size());
    return key;
}

std::string_view last_word(std::string_view name) {
    // "diamond_sword" gives "sword"; a name without an underscore comes back whole.
    std::size_t cut = name.rfind('_');
    return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

// A flat 16 by 16 face for the block models of the effects (they wrap it round a cube).
Image block_face(std::string_view name) {
    struct Face {
        std::string_view name;
        Rgba colour;
        Rgba detail;
    };
    const Face faces[] = {
        {"piston_base", {120, 120, 120}, {90, 90, 90}},
        {"piston_head", {170, 140, 90}, {120, 120, 120}},
        {"brewing_stand", {110, 110, 110}, {230, 190, 60}},
        {"campfire", {110, 80, 50}, {255, 176, 48}},
        {"powder_snow", {240, 246, 252}, {210, 224, 240}},
        {"glowstone", {200, 150, 70}, {255, 240, 180}},
        {"bedrock", {90, 90, 90}, {40, 40, 40}},
        {"tripwire", {0, 0, 0}, {200, 200, 200}},
        {"roots", {110, 82, 50}, {70, 50, 30}},
        {"oak_leaves", LEAF, shade(LEAF, -40)},
        {"berry_bush", {50, 110, 50}, {200, 30, 40}},
        {"magma", {120, 40, 20}, {255, 140, 30}},
        {"ice", {150, 190, 240}, {210, 230, 255}},
        {"slimeball", {110, 200, 90}, {150, 230, 120}},
        {"bee", {240, 190, 50}, {40, 30, 20}},
        {"beacon_beam", {200, 240, 250}, {255, 255, 255}},
    };
    // The starting point for names not in the table: a colour from the text with white details. A
    // match below replaces both.
    Face face{name, colour_of_text(name), {255, 255, 255}};
    for (const Face& f : faces)
        if (f.name == name) face = f;
    Canvas c;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Tripwire is a single line on row 7; the remaining rows stay clear.
            if (name == "tripwire") {
                if (y == 7) c.put(x, y, face.detail);
                continue;
            }
            // One block of two by two pixels in five takes the detail colour.
            bool detail = c.hash(x / 2, y / 2, 300) % 5 == 0;
            // Leaves about one pixel in six clear in the foliage. This is decided per pixel, so
            // the holes are finer than the detail blocks.
            if ((name == "oak_leaves" || name == "berry_bush") && c.hash(x, y, 301) % 6 == 0) continue;
            if (name == "piston_head" && (x == 0 || y == 0 || x == 15 || y == 15)) detail = true;
            c.put(x, y, detail ? face.detail : shade(face.colour, c.jitter(x, y, 10)));
        }
    // Returned without an outline, because the face should run to the edge of the cube it covers.
    return c.take();
}

// A gem in a colour taken from the key: readable, and different per unknown item.
void fallback(Canvas& c, std::string_view key) { gem(c, colour_of_text(key)); }

// The part of a leather piece the dye leaves alone: its brass fittings, on clear.
Image leather_overlay(std::string_view piece) {
    // An unknown piece gives an entirely clear image.
    Canvas c;
    if (const Mask* mask = armour_mask(piece))
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                if ((*mask)[y][x] == 'x') c.put(x, y, {200, 160, 70});
    return c.take();
}

// Cactus faces: the side (also the thorns icon) and the top, for the cube icon.
Image cactus_face(bool top) {
    const Rgba green{70, 130, 50};
    Canvas c;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // The side is dark only at its left and right columns, the top all the way round.
            const bool rim = x == 0 || x == 15 || (top && (y == 0 || y == 15));
            const bool rib = !top && x % 4 == 2;
            c.put(x, y, shade(green, (rim ? -35 : rib ? 18 : 0) + c.jitter(x, y, 6)));
        }
    if (top) {
        c.rect(6, 6, 4, 4, shade(green, 25));
        return c.take();
    }
    // Spines stand four apart, and every second row shifts by one: x 1, 5, 9, 13 on row 1, then 2,
    // 6, 10, 14 on row 5, on the lighter ribs.
    for (int y = 1; y < 16; y += 4)
        for (int x = 1; x < 16; x += 4) c.put(x + (y / 4) % 2, y, {226, 226, 190});  // the spines
    return c.take();
}

Image draw_named(std::string_view name, std::optional<Rgba> tint) {
    Canvas c;
    const auto& items = known_items();
    const Material material = material_of(name);
    if (auto found = items.find(name); found != items.end()) {
        // An exact name takes precedence, so "golden_apple" and "iron_ingot" get their own
        // drawings before the material word matters. A tint replaces the entry's accent; a drawing
        // that ignores its accent looks the same either way.
        Rgba accent = tint.value_or(found->second.accent);
        // An iron or diamond sword and the like keep their drawing in their metal.
        found->second.draw(c, accent);
    } else if (const Mask* mask = armour_mask(last_word(name))) {
        // Armour takes its colour from the material, so a tint has no effect on it.
        armour(c, *mask, material);
    } else if (auto tool = items.find(last_word(name)); tool != items.end() && name != last_word(name)) {
        // A tint wins. Otherwise "diamond_sword" uses the diamond colour and "iron_hoe" iron. A
        // name whose first word is no material also reports iron, and the name check then gives it
        // the tool's own accent, so an unknown mace keeps its grey.
        tool->second.draw(c, tint.value_or(material.word == "iron" && !name.starts_with("iron") ? tool->second.accent
                                                                                                : material.colour));
    } else {
        fallback(c, name);
    }
    // Comes after the drawing is finished, because it colours each border pixel from the shape
    // beside it.
    c.outline();
    return c.take();
}

}  // namespace

Image draw(std::string_view key) {
    // A bare layer without an outline: a dark ring here would be dyed together with the liquid.
    if (key == "potion_overlay") {
        Canvas c;
        liquid_only(c);
        return c.take();
    }
    if (key == "class_texture_item_tipped_arrow_base") {
        Canvas c;
        arrow_shaft(c);
        // The base layer carries an outline and the head layer does not. The outline pass runs
        // before the head is stacked on, so it follows the shaft alone.
        c.outline();
        return c.take();
    }
    if (key == "class_texture_item_tipped_arrow_head") {
        Canvas c;
        // Light grey, so that a dye decides the final colour.
        arrow_head(c, {230, 230, 230});
        return c.take();
    }
    // "leather_" and "_overlay" have eight characters each, so the piece is what remains after
    // removing 16: "leather_boots_overlay" has 21 and leaves "boots". Any other remainder falls
    // through to the rules below.
    for (std::string_view piece : {"helmet", "chestplate", "leggings", "boots"})
        if (key.starts_with("leather_") && key.ends_with("_overlay") && key.substr(8, key.size() - 16) == piece)
            return leather_overlay(piece);
    // "thorns" shows the side face. These two keys are settled before the style lookup, so a style
    // of the same name would not be reached.
    if (key == "thorns" || key == "cactus_top") return cactus_face(key == "cactus_top");
    // An ability icon style is its source item in the style's colour.
    if (const ability_icons::Style* style = ability_icons::find(key)) {
        const auto& t = style->tint;
        // Goes straight to draw_named, so a source that is itself a style key is not followed
        // further. The tint shows only where the source's drawing uses its accent.
        return draw_named(item_name(style->source), Rgba{t[0], t[1], t[2]});
    }
    // Checked after the styles, so a style key that begins with "fx_" keeps its style.
    if (key.starts_with("fx_")) return block_face(item_name(key));
    return draw_named(item_name(key), std::nullopt);
}

std::vector<std::string> icon_keys() {
    // The set drops keys that several catalogues name and keeps the rest sorted, so the order does
    // not depend on the catalogues.
    std::set<std::string> keys;
    for (const auto& amulet : *amulets::DEFINITIONS) keys.insert(amulet.icon);
    for (const auto& jewel : *equipment::JEWELRY) keys.insert(jewel.icon);
    for (const auto& piece : *class_gear::ITEMS) keys.insert(piece.icon);
    for (std::string_view icon : class_progression::UPGRADE_ICONS) keys.insert(std::string(icon));
    for (const auto& talent : class_progression::LEGACY_TALENTS) keys.insert(std::string(talent.icon));
    // Both names are needed: the style's key for the tinted icon and the source for the plain one.
    for (const auto& [key, style] : *ability_icons::STYLES) {
        keys.insert(key);
        keys.insert(style.source);
    }
    for (const auto& profile : *ability_presentation::PROFILES)
        for (const std::string* model : {&profile.model, &profile.projectile})
            if (!model->empty()) keys.insert(*model);
    // The gold card, the default gear, the held weapons with their draw stages, the TNT and
    // cactus faces, and the layers the icon composer dyes.
    for (const char* key : {"power",
                            "diamond_sword",
                            "leather_leggings",
                            "amethyst",
                            "gear_book",
                            "blaze_rod",
                            "class_iron_hoe",
                            "gear_potion",
                            "poison",
                            "potion_overlay",
                            "fortune",
                            "magnet",
                            "class_texture_item_tipped_arrow_base",
                            "class_texture_item_tipped_arrow_head",
                            "fx_piston_base",
                            "fx_piston_head",
                            "fx_glowstone",
                            "fx_slimeball",
                            "fx_bee",
                            "fx_beacon_beam",
                            "fx_oak_leaves",
                            "fx_tripwire",
                            "tnt",
                            "tnt_top",
                            "tnt_bottom",
                            "bow",
                            "bow_pull_0",
                            "bow_pull_1",
                            "bow_pull_2",
                            "crossbow",
                            "crossbow_pull_0",
                            "crossbow_pull_1",
                            "crossbow_pull_2",
                            "crossbow_charged",
                            "arrow_entity",
                            "trident_entity",
                            "spear_held",
                            "leather_helmet_overlay",
                            "leather_chestplate_overlay",
                            "leather_leggings_overlay",
                            "leather_boots_overlay",
                            "leather_boots",
                            "cactus_top",
                            "thorns",
                            "status_strength",
                            "status_speed",
                            "status_luck",
                            "status_absorption",
                            "status_regeneration",
                            "status_haste",
                            "status_resistance",
                            "status_invisibility",
                            "result_clock",
                            "result_xp",
                            "gold",
                            "mending",
                            "bone",
                            "snowball",
                            "companion_cat_food",
                            "blaze_powder",
                            "class_iron_ingot",
                            "haste",
                            "health"})
        keys.insert(key);
    // The chest is a box-mapped 64 by 64 model texture, not an item icon.
    keys.erase("chest");
    // Copies the keys out in the set's order, byte by byte.
    return {keys.begin(), keys.end()};
}

void append_missing(std::vector<textures::Texture>& list) {
    std::set<std::string> present;
    for (const textures::Texture& t : list) present.insert(t.key);
    for (std::string& key : icon_keys()) {
        // `present` holds the keys from before the loop. That is enough, because icon_keys returns
        // no key twice.
        if (present.count(key)) continue;
        Image image = draw(key);
        // The picture and the path both read the key, so they are made before the next line moves
        // it into the texture.
        std::string path = "tellwick/item/" + key + ".png";
        list.push_back(textures::Texture{std::move(key), std::move(path), std::move(image)});
    }
}

}  // namespace item_icons

/*
 * Draws in code the textures that the class, companion and held-item models need, and adds those
 * the list lacks. append_missing walks the atlas keys of the class models and then a fixed set of
 * entity and item keys. An atlas key goes through atlas_texture, which sends block names to
 * block_face and its table of 16 by 16 painters, and item names to the icon kit. Companion skins
 * take another path: paint_model visits the boxes of a model and asks a colour function for each
 * texel. Irregularity comes from hash and jitter with fixed seeds, so a painter's seeds are part
 * of its look.
 */
#include "model_textures.hpp"

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "item_icons.hpp"
#include "preview/class_models.hpp"
#include "preview/companion_models.hpp"

namespace model_textures {

using pixel_art::CLEAR;
using pixel_art::hash;
using pixel_art::Image;
using pixel_art::jitter;
using pixel_art::Rgba;
using pixel_art::shade;

namespace {

constexpr std::uint32_t N = 16;

// Blends from `a` at t = 0 to `b` at t = 1, alpha included. Each difference is taken in int, so
// falling channels work: from 255 to 140 at 0.5 gives 197.5, rounded to 198. Keep t within 0 to 1,
// or a result may leave the byte range before the cast.
Rgba mix(Rgba a, Rgba b, float t) {
    auto lerp = [t](std::uint8_t x, std::uint8_t y) { return static_cast<std::uint8_t>(std::lround(x + (y - x) * t)); };
    return {lerp(a.r, b.r), lerp(a.g, b.g), lerp(a.b, b.b), lerp(a.a, b.a)};
}

// Every pixel from `paint(x, y)`.
Image face(const std::function<Rgba(std::uint32_t, std::uint32_t)>& paint) {
    Image image(N, N);
    for (std::uint32_t y = 0; y < N; ++y)
        for (std::uint32_t x = 0; x < N; ++x) image.set(x, y, paint(x, y));
    return image;
}

Image noisy(Rgba base, std::uint32_t seed, int spread) {
    return face([=](std::uint32_t x, std::uint32_t y) { return shade(base, jitter(x, y, seed, spread)); });
}

// With a nonzero inset the four lines still run the full width and height: rim(1, 0, 1) is true
// although that pixel lies on the outer border. Callers wanting an inner ring must rule out the
// outer rim first, as the cactus top does.
bool rim(std::uint32_t x, std::uint32_t y, std::uint32_t inset = 0) {
    return x == inset || y == inset || x == N - 1 - inset || y == N - 1 - inset;
}

// Stone-like blotches two or three pixels across.
Rgba blotched(Rgba base, Rgba spot, std::uint32_t x, std::uint32_t y, std::uint32_t seed, std::uint32_t every) {
    // Pixels sharing a 2 by 2 cell share one hash, and on every third row the cell index moves on
    // by one, which breaks the square outlines. About one cell in `every` takes the spot colour,
    // so `every` must not be zero. The grain uses seed + 1, so a caller occupies two seeds.
    const bool dark = hash(x / 2 + (y % 3 == 0), y / 2, seed) % every == 0;
    return shade(dark ? spot : base, jitter(x, y, seed + 1, 8));
}

Image glowstone() {
    return face([](std::uint32_t x, std::uint32_t y) {
        // One hash per 3 by 3 cell gives patches rather than single-pixel noise. Of its four
        // values one is the brightest tone, one the amber, and the remaining two the dark tone,
        // which therefore covers about half the face.
        const std::uint32_t cell = hash(x / 3, y / 3, 501) % 4;
        const Rgba base = cell == 0 ? Rgba{255, 236, 170} : cell == 1 ? Rgba{232, 176, 84} : Rgba{178, 122, 58};
        return shade(base, jitter(x, y, 502, 14));
    });
}

Image bedrock() {
    return face([](std::uint32_t x, std::uint32_t y) {
        const std::uint32_t h = hash(x / 2, y / 2, 511) % 5;
        const Rgba base = h == 0 ? Rgba{34, 34, 36} : h == 1 ? Rgba{150, 150, 150} : Rgba{92, 92, 94};
        return shade(base, jitter(x, y, 512, 10));
    });
}

// A wooden-framed stone block side: a band at the top, bricks below.
Image furnace_side() {
    return face([](std::uint32_t x, std::uint32_t y) {
        // Each course is three pixel rows and a mortar row. Upright joints are eight pixels apart
        // and move by four with each course: x = 0 and 8 in rows 0 to 2, x = 4 and 12 in rows 4 to
        // 6. The rim colour set afterwards replaces both brick and mortar.
        const bool mortar = y % 4 == 3 || (x + (y / 4) * 4) % 8 == 0;
        Rgba base = mortar ? Rgba{82, 82, 84} : Rgba{128, 128, 130};
        if (rim(x, y)) base = Rgba{96, 96, 98};
        return shade(base, jitter(x, y, 521, 8));
    });
}

Image furnace_top() {
    return face([](std::uint32_t x, std::uint32_t y) {
        // This plain stone face is also the ground that the piston side, bottom and inner faces
        // paint over, so a change here shows in those as well.
        Rgba base = blotched({126, 126, 128}, {104, 104, 106}, x, y, 531, 4);
        if (rim(x, y)) base = shade(base, -28);
        return base;
    });
}

Image dispenser_front() {
    Image image = furnace_side();
    // The dark mouth the arrows come from, with a bevelled rim.
    for (std::uint32_t y = 4; y < 11; ++y)
        for (std::uint32_t x = 5; x < 11; ++x) {
            const bool edge = x == 5 || x == 10 || y == 4 || y == 10;
            image.set(x, y, edge ? Rgba{60, 60, 62} : Rgba{22, 20, 20});
        }
    image.fill_rect(7, 6, 2, 3, {48, 40, 36});
    return image;
}

Image planks(std::uint32_t seed) {
    return face([=](std::uint32_t x, std::uint32_t y) {
        // Boards are four rows high with the seam in their last row. The end joint alternates
        // between x = 5 and x = 11, so that joints of neighbouring boards do not line up.
        const bool seam = y % 4 == 3 || (y / 4 % 2 == 0 ? x == 5 : x == 11);
        const Rgba wood{164, 124, 74};
        // The second hash ignores x, so its offset falls on a whole pixel row at once and reads as
        // grain running along the board, while jitter varies pixel by pixel.
        return shade(seam ? shade(wood, -44) : wood, jitter(x, y, seed, 9) + (hash(0, y, seed) % 3 == 0 ? -8 : 0));
    });
}

Image piston_side() {
    Image image = furnace_top();
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < N; ++x)
            image.set(x, y, shade(Rgba{164, 124, 74}, (y == 3 ? -40 : 0) + jitter(x, y, 541, 8)));
    return image;
}

Image piston_top() {
    Image image = planks(551);
    for (std::uint32_t y = 0; y < N; ++y)
        for (std::uint32_t x = 0; x < N; ++x)
            if (rim(x, y)) image.set(x, y, shade(image.get(x, y), -40));
    // The iron disc of the pushing plate.
    for (std::uint32_t y = 5; y < 11; ++y)
        for (std::uint32_t x = 5; x < 11; ++x)
            image.set(x, y, (x == 5 || x == 10 || y == 5 || y == 10) ? Rgba{120, 120, 126} : Rgba{180, 182, 188});
    return image;
}

Image piston_bottom() {
    Image image = furnace_top();
    image.fill_rect(6, 6, 4, 4, {70, 70, 72});
    return image;
}

Image piston_inner() {
    Image image = furnace_top();
    for (std::uint32_t y = 4; y < 12; ++y)
        for (std::uint32_t x = 4; x < 12; ++x) image.set(x, y, shade(Rgba{164, 124, 74}, jitter(x, y, 561, 8)));
    image.fill_rect(6, 6, 4, 4, {180, 182, 188});
    return image;
}

Image iron_block() {
    return face([](std::uint32_t x, std::uint32_t y) {
        Rgba base{214, 216, 222};
        // The order settles the crossings: the rim wins over the highlight line at 1, and the
        // highlight over the seams at 8, so pixel (1, 8) is light and (0, 8) has the rim colour.
        if (rim(x, y)) base = Rgba{168, 170, 178};
        else if (x == 1 || y == 1) base = Rgba{238, 240, 244};
        else if (y == 8 || x == 8) base = Rgba{196, 198, 206};
        return shade(base, jitter(x, y, 571, 4));
    });
}

Image anvil() {
    return face([](std::uint32_t x, std::uint32_t y) {
        const Rgba base{70, 70, 74};
        // Dividing only y makes each streak one pixel wide and three rows tall; about one in five
        // of these cells gets the offset of 18.
        const int streak = hash(x, y / 3, 581) % 5 == 0 ? 18 : 0;
        return shade(base, streak + jitter(x, y, 582, 6));
    });
}

Image anvil_top() {
    return face([](std::uint32_t x, std::uint32_t y) {
        Rgba base{84, 84, 90};
        if (x >= 3 && x <= 12 && y >= 2 && y <= 13) base = Rgba{104, 104, 110};
        // This test ignores y and comes after the plate, so the two dark lines run from top to
        // bottom and cover the plate's outer columns, leaving columns 4 to 11 in the plate colour.
        if (x == 3 || x == 12) base = Rgba{58, 58, 62};
        return shade(base, jitter(x, y, 591, 6));
    });
}

Image glass() {
    return face([](std::uint32_t x, std::uint32_t y) {
        if (rim(x, y)) return Rgba{206, 232, 240, 255};
        // A diagonal glint two pixels wide: on row 2 it covers x = 4 and 5, on row 6 x = 8 and 9.
        // The frame is opaque, the glint nearly so, and the pane's alpha of 40 lets what lies
        // behind show through.
        if ((x == y + 2 || x == y + 3) && x > 3 && x < 10) return Rgba{255, 255, 255, 220};
        return Rgba{200, 230, 240, 40};
    });
}

Image obsidian() {
    return face([](std::uint32_t x, std::uint32_t y) {
        const std::uint32_t h = hash(x / 2, y / 2, 601) % 6;
        const Rgba base = h == 0 ? Rgba{70, 40, 110} : h == 1 ? Rgba{10, 8, 18} : Rgba{24, 18, 38};
        return shade(base, jitter(x, y, 602, 6));
    });
}

Image beacon() {
    return face([](std::uint32_t x, std::uint32_t y) {
        // 7.5 lies between the two middle pixels, which centres the glow on the face. Subtracting
        // a float converts x first, so the left half gives negative distances instead of wrapping
        // as unsigned arithmetic would.
        const float dx = x - 7.5f, dy = y - 7.5f;
        const float d = std::sqrt(dx * dx + dy * dy);
        if (d < 4.0f) return mix(Rgba{255, 255, 255}, Rgba{140, 240, 236}, d / 4.0f);
        return shade(Rgba{90, 210, 210}, jitter(x, y, 611, 12));
    });
}

Image tnt_side() {
    // A white band across the middle with the word in dark letters.
    static constexpr std::string_view LETTERS[5] = {".###.#...#.###..", "..#..##..#..#...", "..#..#.#.#..#...",
                                                    "..#..#..##..#...", "..#..#...#..#..."};
    return face([](std::uint32_t x, std::uint32_t y) {
        if (y == 4 || y == 10) return Rgba{206, 206, 200};
        // Rows 5 to 9 read the five strings, so row 5 uses the first. The lookup has no bounds
        // check, so each string must keep its 16 characters, one per column. The table is static
        // so that the lambda can read it without a capture.
        if (y > 4 && y < 10) return LETTERS[y - 5][x] == '#' ? Rgba{40, 36, 36} : Rgba{236, 236, 230};
        const bool stripe = x % 4 == 3;
        return shade(stripe ? Rgba{150, 30, 24} : Rgba{212, 54, 40}, jitter(x, y, 621, 8));
    });
}

Image tnt_top() {
    return face([](std::uint32_t x, std::uint32_t y) {
        const float dx = x - 7.5f, dy = y - 7.5f;
        // Pixel centres lie at half steps from the middle, so the limit of 5 takes in offsets of
        // 1.5 by 1.5 (4.5) but not 2.5 by 0.5 (6.5). The fuse is therefore a 4 by 4 square over
        // pixels 6 to 9.
        if (dx * dx + dy * dy < 5.0f) return Rgba{60, 56, 52};
        if (rim(x, y)) return Rgba{150, 30, 24};
        return shade(Rgba{212, 54, 40}, jitter(x, y, 631, 10));
    });
}

Image tnt_bottom() {
    return face([](std::uint32_t x, std::uint32_t y) {
        return shade(rim(x, y) ? Rgba{150, 30, 24} : Rgba{190, 46, 34}, jitter(x, y, 641, 8));
    });
}

Image lightning_rod() {
    // The tip's four-texel square, then the shaft's columns (the model's face rectangles).
    return face([](std::uint32_t x, std::uint32_t y) {
        const Rgba copper{206, 116, 74};
        // The first test wins at shared corners, so (3, 0) and (0, 3) get the +30 edge and not the
        // -30 one.
        if (y < 4 && x < 4) return shade(copper, (x == 0 || y == 0) ? 30 : (x == 3 || y == 3) ? -30 : 0);
        if (y >= 4 && x < 8) return shade(copper, (x % 2 == 0 ? 16 : -18) + (hash(x, y, 651) % 7 == 0 ? -30 : 0));
        return CLEAR;
    });
}

Image leaves(bool tinted) {
    // The tinted variant is drawn in greys: the model's constant tint colours it.
    const Rgba base = tinted ? Rgba{170, 170, 170} : Rgba{66, 140, 44};
    return face([=](std::uint32_t x, std::uint32_t y) {
        // Of nine hash values one is a hole, two are dark, one is light and five keep the jittered
        // base. Both variants use the same seeds, so their holes and shadows fall on the same
        // pixels.
        const std::uint32_t h = hash(x, y, 661) % 9;
        if (h == 0) return CLEAR;
        if (h <= 2) return shade(base, -40);
        if (h == 3) return shade(base, 26);
        return shade(base, jitter(x, y, 662, 10));
    });
}

// Any part other than "side" and "top" is drawn as the bottom. Both end faces leave the outer ring
// clear, matching the clear outer columns of the side.
Image cactus(std::string_view part) {
    const Rgba green{72, 134, 52};
    return face([=](std::uint32_t x, std::uint32_t y) {
        if (part == "side") {
            // The side face sits one pixel in: its outer columns stay clear.
            if (x == 0 || x == 15) return CLEAR;
            const bool rib = x % 4 == 2;
            // Column 0 has already returned, so spines stand in columns 4, 8 and 12. The row test
            // moves each column down by one: rows 1, 5, 9, 13 in column 4, rows 2, 6, 10, 14 in
            // column 8, and rows 3, 7, 11, 15 in column 12.
            const bool spine = (x % 4 == 0) && (y % 4 == (x / 4) % 4);
            if (spine) return Rgba{232, 230, 196};
            return shade(green, (rib ? 20 : 0) + (x == 1 || x == 14 ? -30 : 0) + jitter(x, y, 671, 6));
        }
        if (part == "top") {
            if (rim(x, y)) return CLEAR;
            if (rim(x, y, 1)) return shade(green, -26);
            const float dx = x - 7.5f, dy = y - 7.5f;
            return shade(green, dx * dx + dy * dy < 6.0f ? 28 : jitter(x, y, 672, 6));
        }
        return rim(x, y) ? CLEAR : shade(green, -18 + jitter(x, y, 673, 6));
    });
}

Image sculk() {
    return face([](std::uint32_t x, std::uint32_t y) {
        const std::uint32_t h = hash(x / 2, y / 2, 681) % 11;
        if (h == 0) return Rgba{40, 200, 214};
        // The second hash is taken per pixel, so a cell with h = 1 is only speckled with the
        // bright colour, about half of its pixels falling through to the dark ground.
        if (h == 1 && hash(x, y, 682) % 2 == 0) return Rgba{120, 240, 240};
        return shade(Rgba{14, 34, 46}, jitter(x, y, 683, 8));
    });
}

Image spore_blossom() {
    return face([](std::uint32_t x, std::uint32_t y) {
        const float dx = x - 7.5f, dy = y - 7.5f;
        const float d = std::sqrt(dx * dx + dy * dy);
        if (d > 7.6f) return CLEAR;
        // The nearest pixel centres lie 0.5 from each axis and the next 1.5, so the limit of 0.6
        // gives a cross exactly two pixels wide.
        const bool vein = std::fabs(dx) < 0.6f || std::fabs(dy) < 0.6f;
        return shade(vein ? Rgba{170, 54, 120} : Rgba{222, 104, 170}, (d < 3 ? 20 : 0) + jitter(x, y, 691, 8));
    });
}

Image spore_blossom_base() {
    return face([](std::uint32_t x, std::uint32_t y) {
        return shade((x + y) % 5 == 0 ? Rgba{60, 110, 40} : Rgba{92, 150, 60}, jitter(x, y, 701, 10));
    });
}

Image brewing_stand() {
    // The rod in the middle columns, the bottles' glass to both sides.
    return face([](std::uint32_t x, std::uint32_t y) {
        if (x == 7 || x == 8) return shade(Rgba{196, 160, 70}, x == 7 ? 20 : -20);
        if (y > 8 && (x == 2 || x == 13)) return Rgba{200, 230, 240, 200};
        return CLEAR;
    });
}

Image brewing_stand_base() {
    return face([](std::uint32_t x, std::uint32_t y) {
        return shade(rim(x, y) ? Rgba{80, 80, 84} : Rgba{118, 118, 122}, jitter(x, y, 711, 8));
    });
}

Image campfire_log(bool lit) {
    return face([=](std::uint32_t x, std::uint32_t y) {
        const bool bark = y < 2 || y > 13 || x < 2 || x > 13;
        Rgba base = bark ? Rgba{92, 64, 38} : Rgba{150, 112, 68};
        // The per-row hash moves the grain lines sideways by 0 to 2 pixels, which keeps them from
        // running straight. Embers come next and replace grain where they fall; apart from them
        // the lit and unlit logs are identical, since they share seeds.
        if (!bark && (x + hash(0, y, 721) % 3) % 5 == 0) base = Rgba{120, 88, 52};
        if (lit && !bark && hash(x, y, 722) % 6 == 0) base = Rgba{255, 160, 40};
        return shade(base, jitter(x, y, 723, 8));
    });
}

Image campfire_fire(bool soul) {
    const Rgba hot = soul ? Rgba{200, 250, 255} : Rgba{255, 236, 140};
    const Rgba warm = soul ? Rgba{70, 200, 220} : Rgba{255, 150, 30};
    const Rgba edge = soul ? Rgba{30, 110, 160} : Rgba{200, 60, 20};
    return face([=](std::uint32_t x, std::uint32_t y) {
        // Tongues of flame: each column rises to its own height.
        const std::uint32_t top = 2 + hash(x, 0, 731) % 7;
        if (y < top) return CLEAR;
        const float t = static_cast<float>(y - top) / static_cast<float>(N - top);
        const bool centre = x >= 4 && x <= 11;
        // t runs from 0 at the tip towards 1 at the bottom. With the tip at row 6, row 8 gives 0.2
        // and the edge colour, row 9 gives 0.3 and the warm one, and row 12 gives 0.6, which is
        // hot in the centre columns and warm outside them.
        return t < 0.25f ? edge : (centre && t > 0.5f) ? hot : warm;
    });
}

Image powder_snow() {
    return face([](std::uint32_t x, std::uint32_t y) {
        return shade(hash(x, y, 741) % 7 == 0 ? Rgba{214, 228, 244} : Rgba{246, 250, 255}, jitter(x, y, 742, 4));
    });
}

Image tripwire() {
    return face([](std::uint32_t x, std::uint32_t y) {
        if (y == 6 || y == 7) return shade(Rgba{214, 214, 210}, (x % 3 == 0 ? -30 : 0) + (y == 7 ? -20 : 0));
        return CLEAR;
    });
}

Image tripwire_hook() {
    return face([](std::uint32_t x, std::uint32_t y) {
        if (x >= 6 && x < 10 && y < 6) return shade(Rgba{150, 112, 68}, jitter(x, y, 751, 8));  // the wooden post
        if (x < 2 && y >= 14) return Rgba{190, 190, 196};                                       // the iron ring
        return CLEAR;
    });
}

Image hanging_roots() {
    return face([](std::uint32_t x, std::uint32_t y) {
        // Strands of root hanging from the top, each to its own length.
        if (x % 3 == 1) return CLEAR;
        // Lengths run from 6 to 15, taken from the column alone, so each strand is unbroken from
        // the top and the last pixel row stays clear.
        const std::uint32_t length = 6 + hash(x, 0, 761) % 10;
        if (y >= length) return CLEAR;
        return shade(Rgba{136, 100, 64}, (x % 3 == 0 ? 14 : -14) + jitter(x, y, 762, 8));
    });
}

Image sweet_berry_bush() {
    return face([](std::uint32_t x, std::uint32_t y) {
        // From row 4 down the ten hash values split into one for a berry, three for gaps and six
        // for leaves. The berry test must precede the gap test, which would otherwise take the
        // value 0 as well.
        const std::uint32_t h = hash(x, y, 771) % 10;
        if (y < 3 && h > 3) return CLEAR;
        if (h == 0 && y > 3) return Rgba{206, 28, 46};  // a ripe berry
        if (h <= 3) return CLEAR;
        return shade(Rgba{52, 112, 48}, jitter(x, y, 772, 12));
    });
}

Image magma() {
    return face([](std::uint32_t x, std::uint32_t y) {
        // Dark crust plates with glowing cracks between them.
        const bool crack = (x + hash(0, y / 4, 781) % 4) % 5 == 0 || (y + hash(x / 4, 0, 782) % 4) % 5 == 0;
        if (crack) return shade(Rgba{255, 140, 30}, jitter(x, y, 783, 16));
        return shade(Rgba{110, 36, 20}, jitter(x, y, 784, 12));
    });
}

Image ice() {
    return face([](std::uint32_t x, std::uint32_t y) {
        // Each row down moves the pale line two pixels to the left, which gives a shallow
        // diagonal; row 0 has it at x = 11, row 1 at x = 9.
        if ((x + 2 * y) % 11 == 0 && x > 2) return Rgba{236, 246, 255, 230};
        return shade(Rgba{150, 188, 238, 220}, jitter(x, y, 791, 8));
    });
}

const std::map<std::string_view, std::function<Image()>>& block_painters() {
    // Built once, on the first call. The keys are views of string literals, which live as long as
    // the program; a view of a temporary string would dangle here. Painters that take an argument
    // are wrapped in lambdas, so each entry can be called without one.
    static const std::map<std::string_view, std::function<Image()>> painters{
        {"glowstone", glowstone},
        {"bedrock", bedrock},
        {"anvil", anvil},
        {"anvil_top", anvil_top},
        {"glass", glass},
        {"obsidian", obsidian},
        {"beacon", beacon},
        {"tnt_side", tnt_side},
        {"tnt_top", tnt_top},
        {"tnt_bottom", tnt_bottom},
        {"lightning_rod", lightning_rod},
        {"piston_side", piston_side},
        {"piston_top", piston_top},
        {"piston_bottom", piston_bottom},
        {"piston_inner", piston_inner},
        {"furnace_side", furnace_side},
        {"furnace_top", furnace_top},
        {"dispenser_front", dispenser_front},
        {"spore_blossom", spore_blossom},
        {"spore_blossom_base", spore_blossom_base},
        {"cactus_side", [] { return cactus("side"); }},
        {"cactus_top", [] { return cactus("top"); }},
        {"cactus_bottom", [] { return cactus("bottom"); }},
        {"sculk", sculk},
        {"iron_block", iron_block},
        {"brewing_stand", brewing_stand},
        {"brewing_stand_base", brewing_stand_base},
        {"campfire_log", [] { return campfire_log(false); }},
        {"campfire_log_lit", [] { return campfire_log(true); }},
        {"campfire_fire", [] { return campfire_fire(false); }},
        {"powder_snow", powder_snow},
        {"tripwire", tripwire},
        {"tripwire_hook", tripwire_hook},
        {"hanging_roots", hanging_roots},
        {"sweet_berry_bush", sweet_berry_bush},
        {"magma", magma},
        {"ice", ice},
    };
    return painters;
}

// --- the texture of one atlas key ------------------------------------------------

constexpr std::string_view CLASS_BLOCK = "class_texture_block_";
constexpr std::string_view FX_BLOCK = "fx_model_block_";
// atlas_texture cuts this length from each key that has neither block prefix, without testing for
// it, so a new family of atlas keys needs its own branch there.
constexpr std::string_view CLASS_ITEM = "class_texture_item_";

Image atlas_texture(std::string_view key) {
    if (key.starts_with(CLASS_BLOCK)) {
        const std::string_view name = key.substr(CLASS_BLOCK.size());
        // Leaves have no entry in the painter table because the two prefixes need different
        // drawings: grey ones for class models, green ones for the fx models. Through block_face
        // the name would come out as plain grey noise.
        return name == "oak_leaves" ? leaves(true) : block_face(name);
    }
    if (key.starts_with(FX_BLOCK)) {
        const std::string_view name = key.substr(FX_BLOCK.size());
        return name == "oak_leaves" ? leaves(false) : block_face(name);
    }
    // The item layers: the two arrow layers and the bottle are layers the icon
    // kit draws on their own; every other sprite is the class item's icon.
    const std::string_view name = key.substr(CLASS_ITEM.size());
    // The arrow layers are asked for by their full key, the bottle by the bare name and all others
    // as "class_" and the name, so a key ending in "item_bow" asks the icon kit for "class_bow".
    if (name == "tipped_arrow_base" || name == "tipped_arrow_head") return item_icons::draw(key);
    if (name == "potion_overlay") return item_icons::draw("potion_overlay");
    return item_icons::draw("class_" + std::string(name));
}

// --- companion skins in the box layout ---------------------------------------------------

// Faces of a model box: 0 front, 1 back, 2 and 3 the sides, 4 top, 5 bottom.
struct FaceArea {
    int face;
    float left, top, width, height;  // texels
};

// The unfolded box starts at its uv corner: top and bottom lie side by side in a strip d texels
// high, and below them side, front, side and back in a strip h high. An 8 by 8 by 8 box at (0, 0)
// has its top at (8, 0), bottom at (16, 0), front at (8, 8), side 3 at (16, 8) and back at (24,
// 8).
std::array<FaceArea, 6> box_areas(const companion_models::Cuboid& box) {
    const float u = box.uv[0], v = box.uv[1];
    const float w = box.size[0], h = box.size[1], d = box.size[2];
    return {{{0, u + d, v + d, w, h},
             {1, u + 2 * d + w, v + d, w, h},
             {2, u, v + d, d, h},
             {3, u + d + w, v + d, d, h},
             {4, u + d, v, w, d},
             {5, u + d + w, v, w, d}}};
}

// The colour of texel (x, y) of a face, (0, 0) its top-left, w x h its size.
using SkinPaint = std::function<Rgba(std::string_view part, int box, int face, int x, int y, int w, int h)>;

void paint_model(Image& image, const companion_models::Part& part, const SkinPaint& paint) {
    // Only children are painted, each under its own name, so boxes attached directly to the part
    // passed in are skipped; for the first call that part is the model's root. A parent is painted
    // before its children, and where two boxes share texels the later one stays.
    for (const auto& [name, child] : part.children) {
        for (std::size_t b = 0; b < child.boxes.size(); ++b)
            for (const FaceArea& area : box_areas(child.boxes[b])) {
                const int w = static_cast<int>(area.width), h = static_cast<int>(area.height);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const auto px = static_cast<std::uint32_t>(area.left) + x;
                        const auto py = static_cast<std::uint32_t>(area.top) + y;
                        // Texels of a box that reach past the image are dropped, so a skin size
                        // smaller than the model's layout loses detail instead of writing out of
                        // bounds.
                        if (px < image.width && py < image.height)
                            image.set(px, py, paint(name, static_cast<int>(b), area.face, x, y, w, h));
                    }
            }
        paint_model(image, child, paint);
    }
}

Image companion_skin(std::string_view model, std::uint32_t width, std::uint32_t height, const SkinPaint& paint) {
    Image image(width, height);
    // The lookup throws std::out_of_range for a model name that is not in the table. Width and
    // height must be those the model's uv coordinates are measured in.
    paint_model(image, companion_models::MODELS->at(std::string(model)).root, paint);
    return image;
}

// The coordinates count from the corner of a face, not of the skin, so faces painted with the same
// seed repeat the same grain.
Rgba grainy(Rgba base, int x, int y, std::uint32_t seed, int spread = 8) {
    return shade(base, jitter(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), seed, spread));
}

Image blaze() {
    // Everything not named "head" is a rod, whose colour depends on the row's share of the height:
    // row 4 of 8 mixes the two tones evenly, (243, 183, 75) before the grain.
    return companion_skin("blaze", 64, 32, [](std::string_view part, int, int face, int x, int y, int, int h) {
        if (part == "head") {
            const Rgba skin{236, 180, 48};
            if (face == 0 && y == 3 && (x == 1 || x == 2 || x == 5 || x == 6)) return Rgba{60, 20, 10};
            if (face == 0 && y == 5 && x >= 2 && x <= 5) return Rgba{150, 80, 20};
            return grainy(hash(x / 2, y / 2, 801) % 4 == 0 ? Rgba{250, 216, 90} : skin, x, y, 802, 10);
        }
        // The rods: bright at the top, glowing orange lower down.
        return grainy(mix(Rgba{255, 236, 120}, Rgba{230, 130, 30}, static_cast<float>(y) / std::max(h, 1)), x, y, 803);
    });
}

Image iron_golem() {
    return companion_skin(
        "iron_golem", 128, 128, [](std::string_view part, int box, int face, int x, int y, int w, int) {
            const Rgba iron{156, 150, 142};
            // The hash cells are two texels wide and three high, so vines appear as small patches.
            // Parts are matched by the end of their name, which covers each leg with one test.
            const bool vine =
                hash(static_cast<std::uint32_t>(x / 2), static_cast<std::uint32_t>(y / 3), 811) % 9 == 0 &&
                (part == "body" || part.ends_with("leg"));
            // The eyes and brow return before the later tests, so no seam or rust fleck can cover
            // them. The checks go from the most specific detail to plain iron, and a new detail
            // belongs above the ones it must hide.
            if (part == "head" && box == 0 && face == 0) {
                if (y >= 3 && y <= 4 && (x == 1 || x == 2 || x == 5 || x == 6)) return Rgba{150, 30, 20};  // eyes
                if (y == 2 && x >= 1 && x <= 6) return Rgba{150, 146, 138};                                // brow
            }
            if (part == "head" && box == 1) return grainy({178, 170, 160}, x, y, 812);  // the nose
            if (vine) return grainy({72, 130, 48}, x, y, 813, 14);
            if (part == "body" && box == 0 && face == 0 && (x == w / 2 || x == w / 2 - 1))
                return grainy({176, 170, 160}, x, y, 814);
            // Riveted plates: darker seams every few texels and a rust fleck here and there.
            const bool seam = (y % 5 == 4) || (x % 6 == 5);
            const bool rust = hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 815) % 23 == 0;
            return grainy(rust ? Rgba{150, 104, 70} : seam ? Rgba{124, 118, 110} : iron, x, y, 816, 6);
        });
}

Image cat() {
    return companion_skin("cat", 64, 32, [](std::string_view part, int box, int face, int x, int y, int, int) {
        const Rgba fur{224, 146, 66};
        const Rgba stripe{168, 92, 34};
        if (part == "head") {
            // Boxes are told apart by their index within the head: 0 carries the eyes and stripes,
            // 1 the pale muzzle and 2 onwards the ears. Reordering the model's boxes would move
            // these features.
            if (box == 1)
                return face == 0 && y == 0 && (x == 1) ? Rgba{232, 140, 150} : grainy({240, 214, 180}, x, y, 821);
            if (box >= 2) return face == 0 ? Rgba{232, 150, 150} : grainy(fur, x, y, 822);
            if (face == 0 && y == 1 && (x == 0 || x == 4)) return Rgba{110, 210, 80};  // eyes
            if (face == 0 && y == 1 && (x == 1 || x == 3)) return Rgba{20, 24, 20};
            if (face == 4 && x % 2 == 0) return stripe;
        }
        // The height is counted within the face, so the white begins at row 8 of a leg's sides; a
        // leg shorter than that would be white only underneath.
        if (part.ends_with("leg") && (face == 5 || y >= 8)) return grainy({240, 220, 196}, x, y, 823);  // white paws
        if (part.starts_with("tail") && y % 3 == 2) return stripe;
        if (part == "body" && face != 5 && (y % 4 == 1)) return grainy(stripe, x, y, 824);
        if (part == "body" && face == 5) return grainy({244, 226, 200}, x, y, 825);
        return grainy(fur, x, y, 826);
    });
}

Image polar_bear() {
    return companion_skin(
        "polar_bear", 128, 64, [](std::string_view part, int box, int face, int x, int y, int w, int) {
            const Rgba fur{238, 236, 228};
            // w / 2 and the column before it are the two middle columns when the width is even, so
            // the nose stays centred if the muzzle box is resized to another even width.
            if (part == "head" && box == 1 && face == 0 && y == 0 && (x == w / 2 || x == w / 2 - 1))
                return Rgba{30, 28, 30};
            if (part == "head" && box == 0 && face == 0 && y == 2 && (x == 1 || x == 5)) return Rgba{24, 22, 24};
            if (part == "head" && box >= 2 && face == 0) return Rgba{200, 196, 186};
            if (part.ends_with("leg") && face == 5) return Rgba{90, 86, 82};  // the paw pads
            return grainy(hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y / 2), 831) % 7 == 0
                              ? Rgba{214, 212, 202}
                              : fur,
                          x, y, 832, 5);
        });
}

Image bee() {
    return companion_skin("bee", 64, 64, [](std::string_view part, int, int face, int x, int y, int, int) {
        if (part == "body") {
            if (face == 0) {
                if (y >= 2 && y <= 3 && (x <= 1 || x >= 5)) return Rgba{28, 22, 20};  // the big eyes
                return grainy({236, 186, 48}, x, y, 841);
            }
            if (face == 1) return grainy({60, 44, 28}, x, y, 842);
            // Bands along the body: on the sides the length runs along x, on the top and bottom along y.
            const int along = (face == 2 || face == 3) ? x : y;
            // Two yellow texels alternate with two dark ones along the length, starting with
            // yellow: 0 and 1 are yellow, 2 and 3 dark.
            const bool band = along % 4 >= 2;
            return grainy(band ? Rgba{50, 38, 26} : Rgba{236, 186, 48}, x, y, 843);
        }
        if (part.ends_with("wing")) return Rgba{226, 242, 255, 180};
        if (part == "stinger") return Rgba{180, 176, 170};
        return Rgba{34, 28, 24};
    });
}

// --- the shield and trident of the held items, in their box layouts ---------------------------

Image shield_base() {
    Image image(64, 64);
    const Rgba oak{150, 108, 62};
    const Rgba iron{176, 178, 186};
    // Plate 12 x 22 x 1 at (0, 0): front (1, 1), back (14, 1), sides, top and bottom edges.
    for (std::uint32_t y = 0; y < 23; ++y)
        for (std::uint32_t x = 0; x < 26; ++x) {
            const bool front = x >= 1 && x < 13 && y >= 1;
            // Converts to columns of the plate's own face, so front and back share the frame test:
            // x = 1 and x = 14 both give 0, x = 12 and x = 25 both give 11. The edge columns 0 and
            // 13 also give 0, which is why the frame test asks for front or back as well.
            const std::uint32_t fx = front ? x - 1 : x >= 14 ? x - 14 : 0;
            const std::uint32_t fy = y >= 1 ? y - 1 : 0;
            const bool boss = front && fx >= 4 && fx <= 7 && fy >= 9 && fy <= 12;
            const bool frame = (front || x >= 14) && (fx == 0 || fx == 11 || fy == 0 || fy == 21);
            const bool band = front && (fy == 5 || fy == 16);
            Rgba colour = frame || band ? iron : boss ? Rgba{210, 212, 220} : oak;
            // Only the wood gets grain and board lines; the metal parts keep one flat colour,
            // which sets them off from the oak.
            if (!frame && !band && !boss) colour = shade(colour, (fx % 4 == 0 ? -22 : 0) + jitter(x, y, 851, 8));
            image.set(x, y, colour);
        }
    // The handle: a strap of dark leather.
    for (std::uint32_t y = 0; y < 12; ++y)
        for (std::uint32_t x = 26; x < 42; ++x) image.set(x, y, shade(Rgba{92, 60, 36}, jitter(x, y, 852, 8)));
    return image;
}

Image wind_entity() {
    // Pale swirling air in bands that wrap left to right, since the charge scrolls it sideways.
    Image image(64, 32);
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            // One turn takes 16 texels, so the width of 64 holds exactly four and the last column
            // runs on into the first. The y term slants the bands. A period that does not divide
            // 64 would leave a visible seam as the texture scrolls.
            const float phase = 6.2831853f * (static_cast<float>(x) / 16.0f) + static_cast<float>(y) * 0.7f;
            const float band = std::sin(phase) * 0.5f + 0.5f;
            // In the weakest part of a band about two of three pixels are left unpainted, which
            // frays the edge of the band instead of cutting it off sharply.
            if (band < 0.22f && hash(x, y, 661) % 3 != 0) continue;
            const Rgba colour = mix(Rgba{236, 244, 255}, Rgba{150, 186, 230}, band);
            // The remainder is 0 to 16 and becomes an offset of -8 to 8. The cast must come before
            // the subtraction, since in unsigned arithmetic a small remainder minus 8 would wrap.
            image.set(x, y, shade(colour, static_cast<int>(hash(x, y, 662) % 17) - 8));
        }
    return image;
}

Image trident_entity() {
    // The mesh lays its boxes out on 64 x 32 and doubles u, so each box's texels lie at their
    // layout's full width here: pole (0, 6) 4 x 26, middle prong (0, 0) 4 x 5, base (4, 0) 8 x 3,
    // side prongs (4, 3) 4 x 5.
    Image image(32, 32);
    const Rgba prong{110, 200, 196};
    const Rgba shaft{70, 150, 150};
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 32; ++x) {
            Rgba colour = CLEAR;
            // The four areas do not overlap, so the order of the tests does not matter; texels
            // outside them, such as row 5 above the pole, stay clear.
            if (y >= 6 && x < 4) colour = shade(shaft, (y % 5 == 0 ? -24 : 0) + (x == 0 ? 12 : -8));  // pole
            else if (y < 3 && x >= 4 && x < 12) colour = shade(prong, -10);                           // base
            else if (y < 5 && x < 4) colour = shade(prong, y == 0 ? 40 : 10);                         // middle prong
            else if (y >= 3 && y < 8 && x >= 4 && x < 8) colour = shade(prong, y == 3 ? 40 : 0);      // side prongs
            image.set(x, y, colour);
        }
    return image;
}

void add_if_missing(std::vector<textures::Texture>& list, std::set<std::string>& present, std::string key,
                    std::string_view folder, const std::function<Image()>& draw) {
    // Inserting the key both tests and records it, so a texture already in the list is kept and
    // `draw` is not even called for it.
    if (!present.insert(key).second) return;
    std::string path = "tellwick/" + std::string(folder) + "/" + key + ".png";
    // The path is built before this line because the key is moved away here. A `draw` that needs
    // the key must refer to the caller's string, as the lambda in append_missing does, and not to
    // this parameter.
    list.push_back(textures::Texture{std::move(key), std::move(path), draw()});
}

}  // namespace

// A name without a painter gives grey noise instead of an error, so a new block in the models
// still gets a valid texture; plain grey on a model is the sign that a table entry is needed.
Image block_face(std::string_view name) {
    const auto& painters = block_painters();
    if (const auto found = painters.find(name); found != painters.end()) return found->second();
    return noisy({128, 128, 128}, 900, 10);
}

void append_missing(std::vector<textures::Texture>& list) {
    std::set<std::string> present;
    // Starts from what the list already holds, so those textures take precedence over the drawings
    // here. The same set then catches keys that several models share, which are drawn once.
    for (const textures::Texture& texture : list) present.insert(texture.key);
    for (const auto& [model_key, entry] : *class_models::MODELS)
        for (const auto& [path, key] : entry.atlas_keys)
            add_if_missing(list, present, key, key.starts_with("fx_") ? "fx" : "class",
                           [&key] { return atlas_texture(key); });
    // These keys are not taken from the atlas tables, so each is listed with its painter. Those in
    // the "entity" folder are whole skins laid out for a mesh rather than single block faces.
    add_if_missing(list, present, "companion_blaze", "entity", blaze);
    add_if_missing(list, present, "companion_iron_golem", "entity", iron_golem);
    add_if_missing(list, present, "companion_cat", "entity", cat);
    add_if_missing(list, present, "form_polar_bear", "entity", polar_bear);
    add_if_missing(list, present, "fx_bee", "entity", bee);
    add_if_missing(list, present, "shield_base", "entity", shield_base);
    // The faces the interface composes the held TNT strip from.
    add_if_missing(list, present, "tnt", "item", [] { return tnt_side(); });
    add_if_missing(list, present, "tnt_top", "item", [] { return tnt_top(); });
    add_if_missing(list, present, "tnt_bottom", "item", [] { return tnt_bottom(); });
    add_if_missing(list, present, "trident_entity", "entity", trident_entity);
    add_if_missing(list, present, "wind_entity", "entity", wind_entity);
}

}  // namespace model_textures

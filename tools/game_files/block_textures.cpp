/*
 * Draws 16 by 16 block and plant textures in code and appends those whose keys a texture list does
 * not hold yet. A table pairs each key with a drawing function, and append_missing walks it,
 * calling a function only when its key is absent. Most drawings begin with a noisy base colour or
 * a clear plant background, then paint layers over it, so a later layer covers an earlier one. The
 * irregular details come from hash and jitter fed with texel coordinates and fixed seed numbers,
 * not from a running generator, so no drawing depends on another having run first.
 */
#include "block_textures.hpp"

#include <cmath>
#include <functional>
#include <set>
#include <string>

namespace block_textures {

using pixel_art::CLEAR;
using pixel_art::hash;
using pixel_art::Image;
using pixel_art::jitter;
using pixel_art::Rgba;
using pixel_art::shade;

namespace {

// Many shapes below use literal coordinates, such as the ring centre at 7.5 and the flower head at
// (7, 4), so changing this size alone would not rescale them.
constexpr std::uint32_t N = 16;

void each(const std::function<void(std::uint32_t, std::uint32_t)>& paint) {
    for (std::uint32_t y = 0; y < N; ++y)
        for (std::uint32_t x = 0; x < N; ++x) paint(x, y);
}

Image noisy(Rgba base, std::uint32_t seed, int spread) {
    Image image(N, N);
    each([&](std::uint32_t x, std::uint32_t y) { image.set(x, y, shade(base, jitter(x, y, seed, spread))); });
    return image;
}

// Scatters `colour` over about one texel in `one_in`.
void speckle(Image& image, Rgba colour, std::uint32_t seed, std::uint32_t one_in, int spread = 8) {
    // The seed picks the texels and seed + 1 varies their tone. A further layer that wants its own
    // pattern therefore starts two seeds later, as dirt_base does with seed + 2 and seed + 4.
    // one_in is a divisor and must not be zero.
    each([&](std::uint32_t x, std::uint32_t y) {
        if (hash(x, y, seed) % one_in == 0) image.set(x, y, shade(colour, jitter(x, y, seed + 1, spread)));
    });
}

// Two-by-two blotches lightened or darkened from a coarser grid.
void blotches(Image& image, std::uint32_t seed, int dark, int light) {
    // Halving the coordinates gives all four texels of a two-by-two cell the same hash, so they
    // change together. Two of the six remainders act, leaving about two thirds of the cells alone.
    // The result builds on the colours already there, so the base has to be painted first.
    each([&](std::uint32_t x, std::uint32_t y) {
        std::uint32_t cell = hash(x / 2, y / 2, seed) % 6;
        if (cell == 0) image.set(x, y, shade(image.get(x, y), dark));
        if (cell == 1) image.set(x, y, shade(image.get(x, y), light));
    });
}

constexpr Rgba DIRT{134, 96, 67};

Image dirt_base(std::uint32_t seed) {
    Image image = noisy(DIRT, seed, 14);
    speckle(image, {96, 67, 45}, seed + 2, 11, 4);
    speckle(image, {160, 128, 98}, seed + 4, 13, 4);
    return image;
}

Image path_top() {
    Image image = noisy({152, 124, 80}, 101, 10);
    // Worn ruts along the path, a little darker, and pale trodden pebbles.
    each([&](std::uint32_t x, std::uint32_t y) {
        // The per-row hash moves the ruts sideways by 0 or 1, which makes their edges ragged. A
        // row with 0 darkens columns 2 and 9; a row with 1 darkens columns 1, 8 and 15.
        if ((x + hash(0, y, 102) % 2) % 7 == 2) image.set(x, y, shade(image.get(x, y), -16));
    });
    speckle(image, {184, 166, 128}, 103, 12, 6);
    speckle(image, {112, 88, 56}, 105, 17, 4);
    return image;
}

constexpr Rgba BIRCH_BARK{220, 218, 208};

Image birch_side() {
    Image image = noisy(BIRCH_BARK, 111, 6);
    // Dark lenticels: short horizontal dashes scattered over the white bark.
    for (std::uint32_t y = 0; y < N; ++y) {
        std::uint32_t h = hash(0, y, 112);
        if (h % 3 != 0) continue;
        // One hash supplies three choices: h % 3 decides whether the row has a dash, h / 3 % 16
        // its start, and h / 48 % 4 its extra length, so dashes are 2 to 5 texels long. For h =
        // 237 the start is 79 % 16 = 15 and the length 2 + 4 % 4 = 2, and the dash covers column
        // 15 and wraps to column 0.
        std::uint32_t start = h / 3 % N, length = 2 + h / 48 % 4;
        for (std::uint32_t i = 0; i < length; ++i)
            image.set((start + i) % N, y, shade(Rgba{54, 50, 44}, jitter(i, y, 113, 10)));
    }
    speckle(image, {150, 146, 134}, 114, 19, 6);
    return image;
}

Image rings(Rgba bark, Rgba light, Rgba dark, std::uint32_t seed) {
    Image image(N, N);
    each([&](std::uint32_t x, std::uint32_t y) {
        // The centre lies between texels 7 and 8, which keeps the rings symmetric on an even-sized
        // image.
        float dx = static_cast<float>(x) - 7.5f, dy = static_cast<float>(y) - 7.5f;
        float distance = std::sqrt(dx * dx + dy * dy);
        // Scaling by 1.2 makes each ring a little narrower than one texel. At (1, 7) the distance
        // is about 6.52, which scales to 7.8 and truncates to 7, an odd ring, so it is dark. At
        // (0, 7) the distance is about 7.52, beyond 6.8, so it is bark.
        Rgba colour = distance > 6.8f ? bark : (static_cast<int>(distance * 1.2f) % 2 == 0 ? light : dark);
        image.set(x, y, shade(colour, jitter(x, y, seed, 6)));
    });
    return image;
}

// Grey, tinted by the world; clear texels are cut out.
Image leaf_cutout(std::uint32_t seed, std::uint32_t holes_one_in) {
    Image image = noisy({156, 156, 156}, seed, 34);
    each([&](std::uint32_t x, std::uint32_t y) {
        if (hash(x / 2, y, seed + 1) % 9 == 0) image.set(x, y, shade(image.get(x, y), -30));
        // Holes are cut after the darkening, so a texel chosen by both tests ends up clear.
        if (hash(x, y, seed + 2) % holes_one_in == 0) image.set(x, y, CLEAR);
    });
    return image;
}

Image planks() {
    Image image(N, N);
    const Rgba wood{170, 134, 82};
    each([&](std::uint32_t x, std::uint32_t y) {
        std::uint32_t board = y / 4;
        // The first term is constant across a board and gives it its own tone; the second changes
        // every three columns and every row, which reads as short grain streaks.
        int tone = jitter(board, 0, 121, 10) + jitter(x / 3, y, 122, 6);
        Rgba colour = shade(wood, tone);
        // Seams between boards, and a butt joint at a different place on each board.
        bool seam = y % 4 == 3 || x == (hash(board, 0, 123) % 12 + 2);
        image.set(x, y, seam ? shade(wood, -52) : colour);
    });
    return image;
}

Image moss() {
    Image image = noisy({86, 124, 46}, 131, 16);
    blotches(image, 132, -20, 16);
    speckle(image, {126, 160, 70}, 133, 9, 8);
    return image;
}

Image sand() {
    Image image = noisy({220, 208, 160}, 141, 7);
    speckle(image, {196, 180, 132}, 142, 7, 4);
    speckle(image, {236, 228, 190}, 144, 11, 4);
    return image;
}

Image coarse_dirt() {
    Image image = dirt_base(151);
    // Small stones through the soil.
    speckle(image, {122, 118, 110}, 152, 7, 10);
    blotches(image, 154, -14, 0);
    return image;
}

Image gravel() {
    Image image(N, N);
    each([&](std::uint32_t x, std::uint32_t y) {
        // The texels of a two-by-two cell share one hash and so one of the four stone tones.
        std::uint32_t stone = hash(x / 2 + (y / 2 % 2), y / 2, 161) % 4;
        const Rgba tones[4] = {{132, 126, 122}, {104, 100, 98}, {156, 150, 146}, {118, 108, 100}};
        Rgba colour = shade(tones[stone], jitter(x, y, 162, 8));
        // Only texels with an even x + y can be darkened, so two of these dark specks never touch
        // edge to edge.
        if ((x + y) % 2 == 0 && hash(x, y, 163) % 5 == 0) colour = shade(colour, -26);
        image.set(x, y, colour);
    });
    return image;
}

Image farmland() {
    Image image = noisy({94, 64, 40}, 171, 8);
    // Furrows every four rows, with a moist dark bottom.
    each([&](std::uint32_t x, std::uint32_t y) {
        if (y % 4 == 0) image.set(x, y, shade(Rgba{64, 42, 26}, jitter(x, y, 172, 6)));
        if (y % 4 == 1) image.set(x, y, shade(image.get(x, y), 10));
    });
    return image;
}

Image cliff_stone() {
    Image image = noisy({118, 116, 112}, 181, 7);
    // Strata: horizontal bands at uneven heights, and a few cracks.
    each([&](std::uint32_t x, std::uint32_t y) {
        // Each group of four columns shifts its bands by 0 or 1 row, so the strata step instead of
        // running straight. Without a shift the dark rows are 0, 5, 10 and 15; with a shift of 1
        // they are 4, 9 and 14.
        std::uint32_t band = (y + hash(x / 4, 0, 182) % 2) % 5;
        if (band == 0) image.set(x, y, shade(image.get(x, y), -18));
        if (band == 2) image.set(x, y, shade(image.get(x, y), 10));
    });
    for (std::uint32_t i = 0; i < 5; ++i) image.set(3 + i, 9 + i / 2, Rgba{78, 76, 74});
    for (std::uint32_t i = 0; i < 4; ++i) image.set(11 + i / 2, 2 + i, Rgba{82, 80, 78});
    return image;
}

Image cliff_andesite() {
    Image image = noisy({138, 138, 134}, 191, 6);
    speckle(image, {168, 168, 164}, 192, 6, 6);
    speckle(image, {100, 100, 98}, 194, 8, 6);
    blotches(image, 196, -8, 6);
    return image;
}

constexpr Rgba HAY{198, 164, 58};
constexpr Rgba HAY_BAND{150, 84, 40};

Image hay_side() {
    Image image(N, N);
    each([&](std::uint32_t x, std::uint32_t y) {
        // The first jitter ignores y, so a column keeps one tone from top to bottom and looks like
        // upright straw; the second adds a little noise per texel.
        Rgba colour = shade(HAY, jitter(x, 0, 201, 16) + jitter(x, y, 202, 6));
        if (y == 3 || y == 4 || y == 11 || y == 12) colour = shade(HAY_BAND, jitter(x, y, 203, 8));
        image.set(x, y, colour);
    });
    return image;
}

Image hay_top() {
    Image image(N, N);
    each([&](std::uint32_t x, std::uint32_t y) {
        // Straw ends pointing every which way: short diagonal strokes.
        int tone = ((x + y + hash(x / 3, y / 3, 211) % 3) % 3 == 0) ? -22 : jitter(x, y, 212, 10);
        image.set(x, y, shade(HAY, tone));
    });
    return image;
}

// A plant on a clear background: `paint` decides each texel.
Image plant(const std::function<Rgba(std::uint32_t, std::uint32_t)>& paint) {
    Image image(N, N, CLEAR);
    each([&](std::uint32_t x, std::uint32_t y) { image.set(x, y, paint(x, y)); });
    return image;
}

constexpr Rgba STEM{62, 116, 40};

// Grass blades in greys rising from the bottom row, of uneven height.
Image short_grass() {
    return plant([](std::uint32_t x, std::uint32_t y) {
        std::uint32_t height = 5 + hash(x, 0, 221) % 10;
        // Row 15 is the bottom, so N - 1 - y counts rows up from the ground. Heights run from 5 to
        // 14: a height of 5 fills rows 11 to 15. Odd columns are mostly dropped to leave gaps
        // between blades.
        if ((x % 2 == 1 && hash(x, 1, 222) % 3 != 0) || N - 1 - y >= height) return CLEAR;
        // Subtracting a multiple of -6 adds to the shade: nothing in rows 0 to 3, rising to 18 in
        // rows 12 to 15.
        return shade(Rgba{160, 160, 160}, jitter(x, y, 223, 22) - static_cast<int>(y / 4) * -6);
    });
}

Image fern() {
    return plant([](std::uint32_t x, std::uint32_t y) {
        // A central rib and fronds leaning outwards, in greys for the tint.
        int cx = 8 - static_cast<int>(y) / 6;
        // The rib's column steps from 8 to 7 at row 6 and to 6 at row 12, so it leans; dx is
        // measured from that moving rib.
        int dx = static_cast<int>(x) - cx;
        if (y < 2) return CLEAR;
        if (dx == 0) return shade(Rgba{124, 124, 124}, jitter(x, y, 231, 6));
        // Requiring y + |dx| to be a multiple of 3 makes fronds climb one row for each column
        // outwards, and the y / 2 + 2 limit narrows the plant towards its tip. In row 9 the rib is
        // at column 7 and only |dx| = 3 passes, giving columns 4 and 10, as |dx| = 6 is not below
        // 4 + 2.
        if (std::abs(dx) <= 6 && (static_cast<int>(y) + std::abs(dx)) % 3 == 0 &&
            std::abs(dx) < static_cast<int>(y) / 2 + 2)
            return shade(Rgba{168, 168, 168}, jitter(x, y, 232, 18));
        return CLEAR;
    });
}

// A flower: a stem with two leaves, and `head` painted around (7, 4).
Image flower_on_stem(const std::function<Rgba(int, int)>& head) {
    return plant([&](std::uint32_t x, std::uint32_t y) {
        int dx = static_cast<int>(x) - 7, dy = static_cast<int>(y) - 4;
        Rgba petal = head(dx, dy);
        // The head is asked first and wins wherever its alpha is not zero, so it hides the top of
        // the stem; returning CLEAR lets the stem and leaves show.
        if (petal.a) return petal;
        if (x == 7 && y >= 6) return shade(STEM, jitter(x, y, 241, 8));
        if ((y == 10 && (x == 6 || x == 5)) || (y == 12 && (x == 8 || x == 9))) return shade(STEM, 16);
        return CLEAR;
    });
}

Image poppy() {
    return flower_on_stem([](int dx, int dy) -> Rgba {
        if (dx == 0 && dy == 0) return {34, 22, 16};
        // The two tests together give three rows of five texels plus one texel above and one
        // below. Adding 8 to dx and dy keeps the petal coordinates passed to jitter positive.
        if (std::abs(dx) + std::abs(dy) <= 2 || (std::abs(dx) <= 2 && std::abs(dy) <= 1))
            return shade(Rgba{214, 38, 32}, jitter(dx + 8, dy + 8, 251, 14));
        return CLEAR;
    });
}

Image dandelion() {
    return flower_on_stem([](int dx, int dy) -> Rgba {
        if (dx * dx + dy * dy <= 4) return shade(Rgba{246, 206, 36}, jitter(dx + 8, dy + 8, 261, 14));
        return CLEAR;
    });
}

Image daisy() {
    return flower_on_stem([](int dx, int dy) -> Rgba {
        if (dx == 0 && dy == 0) return {236, 184, 40};
        if ((dx == 0 && std::abs(dy) <= 2) || (dy == 0 && std::abs(dx) <= 2) ||
            (std::abs(dx) == 1 && std::abs(dy) == 1))
            return shade(Rgba{244, 244, 240}, jitter(dx + 8, dy + 8, 271, 6));
        return CLEAR;
    });
}

Image wheat_crop() {
    return plant([](std::uint32_t x, std::uint32_t y) {
        if (x % 3 == 2) return CLEAR;
        // Stalks are two columns wide with a clear column between them, and x / 3 gives both
        // columns the same top row, 1 to 3. With a top of 2, rows 2 to 6 are grain and rows 7 to
        // 15 are stalk.
        std::uint32_t top = 1 + hash(x / 3, 0, 281) % 3;
        if (y < top) return CLEAR;
        // Ears of grain at the top, green-gold stalks below.
        if (y < top + 5) return shade(Rgba{214, 178, 74}, jitter(x, y, 282, 14) - ((y + x) % 2 ? 12 : 0));
        return shade(Rgba{150, 150, 62}, jitter(x, y, 283, 10));
    });
}

Image rooted_dirt() {
    Image image = dirt_base(291);
    // Pale roots winding down through the soil.
    for (std::uint32_t root = 0; root < 3; ++root) {
        // Roots start at column 2 or 3, 7 or 8, and 12 or 13. Each drifts right by one after
        // roughly a quarter of its rows, and x % N wraps one that passes the right edge.
        std::uint32_t x = 2 + root * 5 + hash(root, 0, 292) % 2;
        for (std::uint32_t y = 0; y < N; ++y) {
            image.set(x % N, y, shade(Rgba{176, 146, 104}, jitter(x, y, 293, 10)));
            if (hash(root, y, 294) % 4 == 0) ++x;
        }
    }
    return image;
}

Image podzol() {
    Image image = noisy({122, 84, 42}, 301, 12);
    speckle(image, {86, 56, 28}, 302, 5, 6);
    speckle(image, {150, 110, 58}, 304, 9, 6);
    return image;
}

Image moss_ground() {
    Image image = noisy({84, 120, 46}, 311, 14);
    // Soil shows through the moss in small gaps.
    each([&](std::uint32_t x, std::uint32_t y) {
        if (hash(x / 2, y / 2, 312) % 7 == 0) image.set(x, y, shade(DIRT, jitter(x, y, 313, 10)));
    });
    speckle(image, {122, 158, 66}, 314, 10, 8);
    return image;
}

Image forest_granite() {
    Image image = noisy({156, 110, 92}, 321, 8);
    speckle(image, {196, 162, 148}, 322, 5, 6);
    speckle(image, {92, 70, 64}, 324, 7, 6);
    return image;
}

Image forest_litter() {
    Image image = noisy({104, 78, 46}, 331, 10);
    // Fallen leaves in autumn colours, two or three texels each.
    const Rgba leaf_colours[4] = {{168, 102, 38}, {136, 62, 30}, {186, 146, 58}, {92, 96, 40}};
    each([&](std::uint32_t x, std::uint32_t y) {
        std::uint32_t h = hash(x / 2, y / 2 + (x / 2) % 2, 332);
        if (h % 3 != 0) return;
        // A leaf cell paints its two diagonal texels, or all four when h is also a multiple of 5.
        // For h = 30 the colour index is 10 % 4 = 2 and the whole cell is filled; for h = 21 it is
        // 7 % 4 = 3 and only the diagonal is.
        if ((x + y) % 2 == 0 || h % 5 == 0) image.set(x, y, shade(leaf_colours[h / 3 % 4], jitter(x, y, 333, 12)));
    });
    return image;
}

constexpr Rgba AZALEA_LEAF{92, 128, 44};
constexpr Rgba AZALEA_BLOSSOM{222, 120, 184};

Image azalea_leaves(std::uint32_t seed, std::uint32_t holes_one_in, std::uint32_t blossoms_one_in) {
    Image image = noisy(AZALEA_LEAF, seed, 18);
    each([&](std::uint32_t x, std::uint32_t y) {
        // Blossoms are chosen per two-by-two cell and tested before the holes, so no hole breaks a
        // blossom. A large holes_one_in, such as the 1000 used for the top face, leaves the
        // surface almost solid. Both divisors must be nonzero.
        if (hash(x / 2, y / 2, seed + 1) % blossoms_one_in == 0)
            image.set(x, y, shade(AZALEA_BLOSSOM, jitter(x, y, seed + 2, 16)));
        else if (hash(x, y, seed + 3) % holes_one_in == 0) image.set(x, y, CLEAR);
    });
    return image;
}

Image azalea_side() {
    Image image = azalea_leaves(351, 5, 9);
    // The woody stem shows at the foot of the bush.
    for (std::uint32_t y = 11; y < N; ++y)
        for (std::uint32_t x = 6; x < 10; ++x)
            image.set(x, y, (x == 7 || x == 8) ? shade(Rgba{96, 72, 44}, jitter(x, y, 352, 8)) : CLEAR);
    return image;
}

Image dead_bush() {
    Image image(N, N, CLEAR);
    const Rgba twig{122, 86, 46};
    // A short trunk splitting into bare twigs.
    for (std::uint32_t y = 10; y < N; ++y) image.set(7, y, shade(twig, -12));
    // Each step moves before it paints, so the starting texel keeps its colour and a twig joins on
    // to wood already drawn. Coordinates are signed so that a step past the left or top edge is
    // caught before the cast to unsigned; the twig simply ends there. branch(7, 6, 1, 3) paints
    // (8, 5), (9, 4) and (10, 3).
    auto branch = [&](int x, int y, int dx, int steps) {
        for (int i = 0; i < steps; ++i) {
            x += dx;
            --y;
            if (x < 0 || x >= static_cast<int>(N) || y < 0) return;
            image.set(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), shade(twig, jitter(x, y, 361, 12)));
        }
    };
    branch(7, 11, -1, 6);
    branch(7, 11, 1, 6);
    branch(7, 10, 0, 7);
    branch(4, 8, -1, 3);
    branch(10, 8, 1, 3);
    branch(7, 6, 1, 3);
    return image;
}

struct Entry {
    const char* key;
    // A plain function pointer, so a table lambda must capture nothing; drawings that need
    // arguments are wrapped in one that fixes them.
    Image (*draw)();
};

// The key also forms the file name in append_missing, and the table order is the order in which
// textures are appended.
const Entry ENTRIES[] = {
    {"path_top", path_top},
    {"birch_side", birch_side},
    {"birch_top", [] { return rings({220, 218, 208}, {214, 190, 138}, {186, 160, 110}, 116); }},
    {"birch_leaves", [] { return leaf_cutout(117, 5); }},
    {"planks", planks},
    {"moss", moss},
    {"sand", sand},
    {"coarse_dirt", coarse_dirt},
    {"gravel", gravel},
    {"farmland", farmland},
    {"cliff_stone", cliff_stone},
    {"cliff_andesite", cliff_andesite},
    {"hay_side", hay_side},
    {"hay_top", hay_top},
    {"short_grass", short_grass},
    {"flower", poppy},
    {"dandelion", dandelion},
    {"daisy", daisy},
    {"wheat_crop", wheat_crop},
    {"rooted_dirt", rooted_dirt},
    {"podzol", podzol},
    {"moss_ground", moss_ground},
    {"forest_granite", forest_granite},
    {"forest_litter", forest_litter},
    {"forest_azalea", [] { return azalea_leaves(341, 6, 7); }},
    {"forest_azalea_top", [] { return azalea_leaves(345, 1000, 5); }},
    {"forest_azalea_side", azalea_side},
    {"forest_dead_bush", dead_bush},
    {"fern", fern},
};

}  // namespace

void append_missing(std::vector<textures::Texture>& list) {
    // Keys are gathered once, before anything is added, and the set is not updated in the loop, so
    // keys in the table must be unique or both entries would be appended. Existing textures keep
    // their place and take precedence over a drawing with the same key, and a second call on the
    // same list adds nothing.
    std::set<std::string> present;
    for (const textures::Texture& t : list) present.insert(t.key);
    for (const Entry& entry : ENTRIES) {
        if (present.count(entry.key)) continue;
        list.push_back(textures::Texture{entry.key, std::string("tellwick/block/") + entry.key + ".png", entry.draw()});
    }
}

}  // namespace block_textures

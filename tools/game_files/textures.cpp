/*
 * Draws block, entity, armour, item, sky and button textures in code and gathers them, each with
 * its key and output path, into one list. The drawing functions return a fresh Image and share no
 * changing state; their noise comes from hashes of position and fixed seeds, so changing a seed or
 * the order of Face changes the pixels. Block faces are drawn on a 16 by 16 grid, while skins,
 * armour and creatures hand paint_box a lambda that picks a colour for each face pixel.
 * all_textures collects the results, then lets the other texture modules extend the list.
 */
#include "textures.hpp"

#include "block_textures.hpp"
#include "effect_frames.hpp"
#include "hud_textures.hpp"
#include "item_icons.hpp"
#include "model_textures.hpp"
#include "skin_boxes.hpp"

#include <cmath>
#include <functional>
#include <string>
#include <utility>

namespace textures {

using pixel_art::CLEAR;
using pixel_art::hash;
using pixel_art::Image;
using pixel_art::jitter;
using pixel_art::Rgba;
using pixel_art::shade;

namespace {

constexpr std::uint32_t BLOCK = 16;

// Each pixel of `base`, lightened or darkened a little by the position hash.
Image noisy(Rgba base, std::uint32_t seed, int spread, std::uint32_t size = BLOCK) {
    // One jitter value moves red, green and blue together, so a pixel gets lighter or darker but
    // roughly keeps its hue.
    Image image(size, size);
    for (std::uint32_t y = 0; y < size; ++y)
        for (std::uint32_t x = 0; x < size; ++x) image.set(x, y, shade(base, jitter(x, y, seed, spread)));
    return image;
}

// Tinted in the world, so drawn in greys.
Image grass_top() {
    // The dark spots use seed 12, not the noise seed 11, so they fall independently of the grain.
    // About one pixel in nine drops by 34 more; the darkest possible grey is 166 - 22 - 34 = 110.
    Image image = noisy({166, 166, 166}, 11, 22);
    for (std::uint32_t y = 0; y < BLOCK; ++y)
        for (std::uint32_t x = 0; x < BLOCK; ++x)
            if (hash(x, y, 12) % 9 == 0) image.set(x, y, shade(image.get(x, y), -34));
    return image;
}

Image dirt() {
    Image image = noisy({134, 96, 67}, 21, 14);
    for (std::uint32_t y = 0; y < BLOCK; ++y)
        for (std::uint32_t x = 0; x < BLOCK; ++x) {
            // Two of the thirteen remainders replace the noise with a fixed dark or light colour,
            // so about two pixels in thirteen stand out.
            std::uint32_t h = hash(x, y, 22) % 13;
            if (h == 0) image.set(x, y, {96, 67, 45});
            if (h == 1) image.set(x, y, {160, 128, 98});
        }
    return image;
}

// How many rows of grass hang down a block's side in column x.
std::uint32_t fringe_depth(std::uint32_t x) { return 2 + hash(x, 0, 31) % 3; }

Image grass_side() {
    // The fringe is painted over a full dirt face. Its depth, 2 to 4 rows, comes from the same
    // fringe_depth that grass_overlay uses, so the tinted overlay covers exactly these grass
    // pixels.
    Image image = dirt();
    for (std::uint32_t x = 0; x < BLOCK; ++x)
        for (std::uint32_t y = 0; y < fringe_depth(x); ++y)
            image.set(x, y, shade(Rgba{104, 158, 72}, jitter(x, y, 32, 14)));
    return image;
}

// The grass fringe alone, in greys, for tinting over a side.
Image grass_overlay() {
    Image image(BLOCK, BLOCK, CLEAR);
    for (std::uint32_t x = 0; x < BLOCK; ++x)
        for (std::uint32_t y = 0; y < fringe_depth(x); ++y)
            image.set(x, y, shade(Rgba{170, 170, 170}, jitter(x, y, 33, 18)));
    return image;
}

Image stone() {
    Image image = noisy({126, 126, 126}, 41, 8);
    for (std::uint32_t y = 0; y < BLOCK; ++y)
        for (std::uint32_t x = 0; x < BLOCK; ++x) {
            // Blotches two or three pixels across, from a coarser hash.
            std::uint32_t cell = hash(x / 3, y / 3, 42) % 5;
            // About one cell in five darkens as a whole, while another fifth lightens only half
            // its pixels. As 16 is no multiple of 3, the last column and row form cells one pixel
            // wide.
            if (cell == 0) image.set(x, y, shade(image.get(x, y), -18));
            if (cell == 1 && hash(x, y, 43) % 2 == 0) image.set(x, y, shade(image.get(x, y), 14));
        }
    return image;
}

constexpr Rgba BARK{103, 80, 48};

Image log_side() {
    Image image(BLOCK, BLOCK);
    for (std::uint32_t x = 0; x < BLOCK; ++x) {
        // One value for the whole column makes the streaks run vertically. Columns 1, 5, 9 and 13
        // go 22 darker as grooves; with the per-pixel jitter the shift stays between -38 and 16,
        // so BARK is never clamped at zero.
        int column = jitter(x, 0, 51, 10) - (x % 4 == 1 ? 22 : 0);
        for (std::uint32_t y = 0; y < BLOCK; ++y) image.set(x, y, shade(BARK, column + jitter(x, y, 52, 6)));
    }
    return image;
}

Image log_top() {
    Image image(BLOCK, BLOCK);
    for (std::uint32_t y = 0; y < BLOCK; ++y)
        for (std::uint32_t x = 0; x < BLOCK; ++x) {
            float dx = static_cast<float>(x) - 7.5f;
            float dy = static_cast<float>(y) - 7.5f;
            float distance = std::sqrt(dx * dx + dy * dy);
            // The two wood colours alternate every 1 / 1.2, about 0.83 pixels. Pixel (7, 7) is
            // 0.71 from the centre, 0.85 scaled, so ring 0 and light; (14, 7) is 6.52 away, 7.8
            // scaled, so ring 7 and dark; (15, 7) is 7.5 away and becomes bark.
            Rgba colour = distance > 6.8f                                ? BARK
                          : (static_cast<int>(distance * 1.2f) % 2 == 0) ? Rgba{178, 144, 92}
                                                                         : Rgba{150, 117, 70};
            image.set(x, y, shade(colour, jitter(x, y, 61, 6)));
        }
    return image;
}

// Tinted in the world and cut out where the alpha is clear.
Image leaves() {
    Image image = noisy({150, 150, 150}, 71, 36);
    for (std::uint32_t y = 0; y < BLOCK; ++y)
        for (std::uint32_t x = 0; x < BLOCK; ++x)
            if (hash(x, y, 72) % 6 == 0) image.set(x, y, CLEAR);
    return image;
}

Image sword() {
    Image image(BLOCK, BLOCK, CLEAR);
    const Rgba edge{62, 62, 70}, blade{214, 220, 228}, shine{245, 248, 252}, grip{101, 67, 38}, guard{92, 92, 104};
    // The blade runs from the guard at the lower left to the tip at the upper right.
    for (std::uint32_t i = 0; i <= 9; ++i) {
        // x + y stays 15, so the blade climbs from (5, 10) to (14, 1). The edge pixels have sums
        // of 14 and 16, so no step overwrites the blade pixel of another.
        std::uint32_t x = 5 + i, y = 10 - i;
        image.set(x, y, i == 9 ? edge : (i % 3 == 0 ? shine : blade));
        image.set(x - 1, y, edge);
        image.set(x, y + 1, edge);
    }
    for (std::uint32_t i = 0; i < 5; ++i) image.set(2 + i, 13 - i, guard);  // the cross-guard
    image.set(3, 12, guard);
    image.set(5, 10, guard);
    image.set(3, 13, grip);
    image.set(2, 14, grip);
    image.set(1, 15, guard);  // the pommel
    return image;
}

// --- character skins -----------------------------------------------------------

using skin_boxes::Face;
using skin_boxes::paint_box;

// The look of one humanoid skin. The painters add small fixed offsets to seed for hair, cloth,
// arms and shoes, so that those parts do not repeat one grain pattern.
struct Outfit {
    Rgba skin, hair, eyes, shirt, trousers, shoes;
    bool bald = false;
    bool ragged = false;  // torn clothes show the skin here and there
    std::uint32_t seed = 0;
};

Rgba grain(Rgba colour, Face face, std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    // The face index is mixed into the seed, so the same x and y on two faces get different grain:
    // front is 3 and shifts the seed by 393.
    return shade(colour, jitter(x, y, seed + static_cast<std::uint32_t>(face) * 131, 7));
}

void paint_head(Image& image, const Outfit& o) {
    paint_box(image, 0, 0, 8, 8, 8, [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t) {
        // Hair covers the top and back completely, two rows of the front and three rows of the
        // right and left sides. The side rule also matches the bottom face, which is why the skin
        // return for the bottom must come before the hair return.
        bool hair = !o.bald && (face == Face::top || face == Face::back ? true : face == Face::front ? y < 2 : y < 3);
        if (face == Face::bottom) return grain(o.skin, face, x, y, o.seed);
        if (hair) return grain(o.hair, face, x, y, o.seed + 1);
        if (face == Face::front) {
            if (y == 4 && (x == 1 || x == 5)) return Rgba{240, 240, 240};
            if (y == 4 && (x == 2 || x == 6)) return o.eyes;
            if (y == 6 && (x == 3 || x == 4)) return shade(o.skin, -45);
        }
        return grain(o.skin, face, x, y, o.seed);
    });
}

Rgba cloth(const Outfit& o, Rgba colour, Face face, std::uint32_t x, std::uint32_t y, std::uint32_t salt) {
    // Torn spots fall on about one pixel in seven. The salt differs between shirt, sleeves and
    // trousers, so their tears do not repeat on the same face.
    if (o.ragged && hash(x, y, o.seed + salt + static_cast<std::uint32_t>(face)) % 7 == 0)
        return grain(o.skin, face, x, y, o.seed);
    return grain(colour, face, x, y, o.seed + salt);
}

void paint_body(Image& image, const Outfit& o) {
    paint_box(image, 16, 16, 8, 12, 4,
              [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t h) {
                  // The side faces are 12 rows high, so the belt lands on rows 8 and 9. A ragged
                  // outfit has none.
                  if (face != Face::top && face != Face::bottom && (y == h - 3 || y == h - 4) && !o.ragged)
                      return Rgba{74, 52, 30};  // belt
                  return cloth(o, o.shirt, face, x, y, 5);
              });
}

void paint_arm(Image& image, const Outfit& o, std::uint32_t u, std::uint32_t v) {
    paint_box(image, u, v, 4, 12, 4, [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t) {
        // The bottom face is the hand and stays bare; on the sides only the first 4 of 12 rows are
        // sleeve.
        bool sleeve = face == Face::top || (face != Face::bottom && y < 4);
        return sleeve ? cloth(o, o.shirt, face, x, y, 9) : grain(o.skin, face, x, y, o.seed + 2);
    });
}

void paint_leg(Image& image, const Outfit& o, std::uint32_t u, std::uint32_t v) {
    paint_box(image, u, v, 4, 12, 4, [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t h) {
        // With h = 12 the shoe takes side rows 10 and 11 as well as the whole sole.
        bool shoe = face == Face::bottom || (face != Face::top && y >= h - 2);
        return shoe ? grain(o.shoes, face, x, y, o.seed + 3) : cloth(o, o.trousers, face, x, y, 13);
    });
}

// A 64 by 64 skin: base layer filled, left limbs in their own regions, and
// the overlay layer left clear.
Image skin(const Outfit& o) {
    Image image(64, 64, CLEAR);
    paint_head(image, o);
    paint_body(image, o);
    paint_leg(image, o, 0, 16);
    paint_arm(image, o, 40, 16);
    // The limb painters see face-local coordinates and the same seed, so this second pair comes
    // out pixel for pixel equal to the first pair at (0, 16) and (40, 16).
    paint_leg(image, o, 16, 48);
    paint_arm(image, o, 32, 48);
    return image;
}

Image player() {
    // Designated initialisers must follow the field order of Outfit; bald and ragged keep their
    // default of false.
    return skin({.skin = {212, 168, 128},
                 .hair = {72, 46, 26},
                 .eyes = {52, 92, 168},
                 .shirt = {38, 118, 128},
                 .trousers = {58, 60, 110},
                 .shoes = {52, 40, 30},
                 .seed = 101});
}

// The second default skin: slim (three-texel) arms, red hair, a green tunic.
Image player_tesmer() {
    const Outfit o{.skin = {232, 190, 156},
                   .hair = {168, 70, 34},
                   .eyes = {60, 130, 70},
                   .shirt = {64, 120, 58},
                   .trousers = {92, 72, 52},
                   .shoes = {60, 42, 30},
                   .seed = 111};
    Image image(64, 64, CLEAR);
    paint_head(image, o);
    paint_body(image, o);
    paint_leg(image, o, 0, 16);
    paint_leg(image, o, 16, 48);
    // paint_arm fixes the arm width at 4, so the slim arms are painted here at the same two
    // corners. Width 3 shrinks the unfolded region from 16 to 14 columns, and the sleeve is one
    // row longer than in paint_arm.
    for (const auto& [u, v] : {std::pair{40u, 16u}, std::pair{32u, 48u}})
        paint_box(image, u, v, 3, 12, 4,
                  [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t) {
                      const bool sleeve = face == Face::top || (face != Face::bottom && y < 5);
                      return sleeve ? cloth(o, o.shirt, face, x, y, 9) : grain(o.skin, face, x, y, o.seed + 2);
                  });
    return image;
}

// --- armour: 64 by 32 overlays in the humanoid box layout ----------------------

struct ArmourLook {
    Rgba colour;
    Rgba trim;
    bool links = false;  // chain mail: every other texel left open
    std::uint32_t seed = 0;
};

Rgba armour_texel(const ArmourLook& look, Face face, std::uint32_t x, std::uint32_t y, bool edge) {
    // Chain mail opens a checkerboard: (2, 3) has an odd sum and is clear, (3, 3) is solid. Edge
    // texels skip the test, so the trim stays an unbroken line even on chain.
    if (look.links && (x + y) % 2 == 1 && !edge) return CLEAR;
    const Rgba base = edge ? look.trim : look.colour;
    return shade(base, jitter(x, y, look.seed + static_cast<std::uint32_t>(face) * 29, 10));
}

// Helmet, boots and chestplate share one texture; the face and the legs' tops stay clear.
Image armour(const ArmourLook& look) {
    Image image(64, 32, CLEAR);
    paint_box(image, 0, 0, 8, 8, 8, [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t) {
        if (face == Face::bottom) return CLEAR;
        // The front keeps rows 0 and 1 and, below them, only columns 0 and 7, which frame the open
        // face.
        if (face == Face::front && y >= 2 && x > 0 && x + 1 < w) return CLEAR;
        if ((face == Face::right || face == Face::left) && y >= 5 && x < 5) return CLEAR;
        return armour_texel(look, face, x, y, y == 0 || (face != Face::top && y == 7));
    });
    // Boots: the bottom face and side rows 8 to 11, with trim along row 8. The bottom face has
    // only 4 rows, so it never gets trim.
    paint_box(image, 0, 16, 4, 12, 4, [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t) {
        if (face == Face::top || (face != Face::bottom && y < 8)) return CLEAR;
        return armour_texel(look, face, x, y, y == 8);
    });
    paint_box(image, 16, 16, 8, 12, 4,
              [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t h) {
                  if (face == Face::bottom) return CLEAR;
                  // h is the height of the face being painted, so the trim falls on rows 0 and 11
                  // of the sides but on rows 0 and 3 of the 4-row top.
                  return armour_texel(look, face, x, y, y == 0 || y + 1 == h);
              });
    // Sleeves: the top face and side rows 0 to 4, ending in a trim row.
    paint_box(image, 40, 16, 4, 12, 4, [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t) {
        if (face == Face::bottom || (face != Face::top && y >= 5)) return CLEAR;
        return armour_texel(look, face, x, y, y == 4);
    });
    return image;
}

// Leggings: the waist of the body box and the legs above the boots.
Image pants(const ArmourLook& look) {
    Image image(64, 32, CLEAR);
    paint_box(image, 16, 16, 8, 12, 4, [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t) {
        if (face == Face::top || (face != Face::bottom && y < 8)) return CLEAR;
        return armour_texel(look, face, x, y, y == 8);
    });
    // The legs reach down to row 8, the row where the boots in armour() begin, so the two layers
    // share one row and leave no bare strip between them.
    paint_box(image, 0, 16, 4, 12, 4, [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t) {
        if (face == Face::bottom || (face != Face::top && y >= 9)) return CLEAR;
        return armour_texel(look, face, x, y, false);
    });
    return image;
}

struct ArmourTier {
    const char* name;
    ArmourLook look;
};

// Values follow the field order of ArmourLook: colour, trim, links, seed. A new row yields both an
// armour and a pants texture, with the name built into their keys by all_textures.
constexpr ArmourTier ARMOUR_TIERS[] = {
    {"leather", {{150, 92, 54}, {108, 62, 34}, false, 601}},
    {"chainmail", {{168, 170, 178}, {112, 114, 122}, true, 602}},
    {"iron", {{214, 214, 212}, {150, 150, 150}, false, 603}},
    {"diamond", {{84, 218, 214}, {38, 150, 150}, false, 604}},
    {"netherite", {{74, 66, 70}, {46, 40, 44}, false, 605}},
};

Image zombie() {
    return skin({.skin = {92, 138, 84},
                 .hair = {58, 84, 50},
                 .eyes = {18, 24, 18},
                 .shirt = {64, 86, 112},
                 .trousers = {72, 58, 96},
                 .shoes = {60, 52, 44},
                 .bald = true,
                 .ragged = true,
                 .seed = 202});
}

Image lumberjack() {
    Outfit o{.skin = {204, 156, 116},
             .hair = {120, 62, 30},
             .eyes = {40, 60, 40},
             .shirt = {168, 36, 32},
             .trousers = {52, 70, 120},
             .shoes = {70, 48, 30},
             .seed = 303};
    Image image = skin(o);
    // A checked shirt and a full beard.
    for (std::uint32_t y = 16; y < 64; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            Rgba c = image.get(x, y);
            // The shirt is found by colour, not position: its red stays within 161 to 175 and its
            // green within 29 to 43, while skin fails on green and trousers, shoes and belt fail
            // on red. A new shirt colour needs new limits. Checks are 2 by 2 texels: (20, 20)
            // gives 10 + 10, even, so it darkens; (22, 20) gives 21 and does not.
            if (c.a != 0 && c.r > 140 && c.g < 70 && ((x / 2 + y / 2) % 2 == 0)) image.set(x, y, shade(c, -60));
        }
    // The head's front face starts at (8, 8), so this covers its rows 5 to 7 and hides the mouth
    // that paint_head drew in row 6; it has to run after skin.
    for (std::uint32_t x = 8; x < 16; ++x)
        for (std::uint32_t y = 13; y < 16; ++y) image.set(x, y, grain(o.hair, Face::front, x, y, 304));
    return image;
}

// 64 by 32: a thin humanoid of bones.
Image skeleton() {
    Image image(64, 32, CLEAR);
    const Rgba bone{206, 204, 192}, dark{60, 58, 56};
    paint_box(image, 0, 0, 8, 8, 8, [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t) {
        if (face == Face::front && y == 3 && (x == 1 || x == 2 || x == 5 || x == 6)) return dark;
        if (face == Face::front && y == 4 && (x == 1 || x == 2 || x == 5 || x == 6)) return dark;
        if (face == Face::front && y == 6 && x >= 2 && x <= 5) return (x % 2 == 0) ? dark : bone;
        return grain(bone, face, x, y, 401);
    });
    paint_box(image, 16, 16, 8, 12, 4, [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t) {
        // Ribs are rows 1, 3, 5 and 7; columns 3 and 4 stay bone as the spine.
        bool rib = face == Face::front && y < 8 && y % 2 == 1 && x != 3 && x != 4;
        return rib ? dark : grain(bone, face, x, y, 402);
    });
    auto limb = [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t) {
        return grain(bone, face, x, y, 403);
    };
    // The limbs start at the same corners as in skin() but are 2 by 2 across instead of 4 by 4.
    paint_box(image, 0, 16, 2, 12, 2, limb);
    paint_box(image, 40, 16, 2, 12, 2, limb);
    return image;
}

// 64 by 32: head, neck, body and legs of the spider's cuboids.
Image spider() {
    Image image(64, 32, CLEAR);
    const Rgba hide{54, 44, 40}, hair{78, 66, 58}, eye{200, 24, 24};
    auto body = [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t) {
        return hash(x, y, 501 + static_cast<std::uint32_t>(face)) % 4 == 0 ? grain(hair, face, x, y, 502)
                                                                           : grain(hide, face, x, y, 503);
    };
    paint_box(image, 32, 4, 8, 8, 8,
              [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
                  if (face == Face::front && y >= 2 && y <= 3 && (x == 1 || x == 2 || x == 5 || x == 6)) return eye;
                  if (face == Face::front && y == 5 && (x == 3 || x == 4)) return eye;
                  return body(face, x, y, w, h);
              });
    paint_box(image, 0, 0, 6, 6, 6, body);
    // The unfolded boxes interlock. This one spans x 0 to 43 and y 12 to 31, yet its top and
    // bottom faces end before x 32 and its sides start at y 24, so the head's region at (32, 4),
    // which ends before y 20, stays untouched. Before moving a box, check which blank corners its
    // neighbours use.
    paint_box(image, 0, 12, 10, 8, 12, body);
    paint_box(image, 18, 0, 16, 2, 2, body);
    return image;
}

// 64 by 32: the wolf's head, ears, snout, body, mane, legs and tail.
Image wolf() {
    Image image(64, 32, CLEAR);
    const Rgba fur{214, 210, 204}, dark_fur{168, 160, 150}, nose{40, 34, 32};
    // Returns a painter that owns copies of base and seed. The inner lambda must capture by value,
    // since both parameters are gone once coat returns.
    auto coat = [&](Rgba base, std::uint32_t seed) {
        return [=](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t) {
            return grain(base, face, x, y, seed);
        };
    };
    paint_box(image, 0, 0, 6, 6, 4, [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t) {
        if (face == Face::front && y == 2 && (x == 1 || x == 4)) return nose;
        return grain(fur, face, x, y, 601);
    });
    paint_box(image, 16, 14, 2, 2, 1, coat(dark_fur, 602));
    paint_box(image, 0, 10, 3, 3, 4, [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t) {
        if (face == Face::front && y == 0) return nose;
        return grain(fur, face, x, y, 603);
    });
    // The ears at (16, 14) sit partly in this region's blank top-left corner: the body paints
    // nothing in x 18 to 23 above y 20.
    paint_box(image, 18, 14, 6, 9, 6, coat(fur, 604));
    paint_box(image, 21, 0, 8, 6, 7, coat(dark_fur, 605));
    paint_box(image, 0, 18, 2, 8, 2, coat(fur, 606));
    paint_box(image, 9, 18, 2, 8, 2, coat(dark_fur, 607));
    return image;
}

// The tamed wolf's collar, laid over its coat by the game: a band round the
// middle of the mane, white so that the game's red tint gives the colour; clear
// everywhere else.
Image wolf_collar() {
    Image image(64, 32, CLEAR);
    // This box must equal the mane box in wolf(), at (21, 0) with size 8, 6, 7, or the band would
    // slip off the mane.
    paint_box(image, 21, 0, 8, 6, 7, [](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t) {
        const bool side = face != Face::top && face != Face::bottom;
        if (!side || (y != 2 && y != 3)) return CLEAR;
        // Columns 1, 4 and 7 of the lower row are slightly grey, so they stay darker than the rest
        // of the band once tinted.
        return x % 3 == 1 && y == 3 ? Rgba{210, 210, 210, 255} : Rgba{255, 255, 255, 255};
    });
    return image;
}

// The Ashen Knight: the skeleton's frame in charred bone, with ember eyes and
// ash-grey ribs.
Image wither_skeleton() {
    Image image(64, 32, CLEAR);
    const Rgba bone{58, 56, 58}, ash{96, 92, 90}, ember{236, 120, 40};
    paint_box(image, 0, 0, 8, 8, 8, [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t) {
        // Each eye is 2 pixels wide, ember in row 3 with a near-black row beneath it.
        if (face == Face::front && (y == 3 || y == 4) && (x == 1 || x == 2 || x == 5 || x == 6))
            return y == 3 ? ember : Rgba{20, 16, 16};
        if (face == Face::front && y == 6 && x >= 2 && x <= 5) return (x % 2 == 0) ? Rgba{20, 16, 16} : ash;
        return grain(bone, face, x, y, 421);
    });
    paint_box(image, 16, 16, 8, 12, 4, [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t) {
        bool rib = face == Face::front && y < 8 && y % 2 == 1 && x != 3 && x != 4;
        return rib ? ash : grain(bone, face, x, y, 422);
    });
    auto limb = [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t) {
        // Rows 3, 7 and 11 become ash bands round the limb; the 2-row top and bottom faces never
        // reach them.
        return y % 4 == 3 ? grain(ash, face, x, y, 423) : grain(bone, face, x, y, 424);
    };
    paint_box(image, 0, 16, 2, 12, 2, limb);
    paint_box(image, 40, 16, 2, 12, 2, limb);
    return image;
}

// The copper wolf: the wolf's shape in a beaten copper coat with patches of
// green where it has weathered.
Image copper_wolf() {
    Image image(64, 32, CLEAR);
    const Rgba copper{192, 112, 66}, dark_copper{148, 82, 52}, verdigris{86, 164, 136}, eye{250, 220, 120};
    auto coat = [&](Rgba base, std::uint32_t seed) {
        return [=](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t) {
            // Halving x and y gives each 2 by 2 block one hash, so the weathering comes in
            // patches: (4, 6) and (5, 7) both ask for (2, 3). About one block in seven turns
            // green.
            if (hash(x / 2, y / 2, seed + static_cast<std::uint32_t>(face)) % 7 == 0)
                return grain(verdigris, face, x, y, seed);
            return grain(base, face, x, y, seed);
        };
    };
    // The box positions and sizes repeat those of wolf(), so both textures fit the same shape;
    // change them together.
    paint_box(image, 0, 0, 6, 6, 4, [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
        if (face == Face::front && y == 2 && (x == 1 || x == 4)) return eye;
        return coat(copper, 611)(face, x, y, w, h);
    });
    paint_box(image, 16, 14, 2, 2, 1, coat(dark_copper, 612));
    paint_box(image, 0, 10, 3, 3, 4,
              [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
                  if (face == Face::front && y == 0) return Rgba{60, 36, 26};
                  return coat(copper, 613)(face, x, y, w, h);
              });
    paint_box(image, 18, 14, 6, 9, 6, coat(copper, 614));
    paint_box(image, 21, 0, 8, 6, 7, coat(dark_copper, 615));
    paint_box(image, 0, 18, 2, 8, 2, coat(copper, 616));
    paint_box(image, 9, 18, 2, 8, 2, coat(dark_copper, 617));
    return image;
}

// The Ashen Knight's blade: soot-dark steel with a glowing edge and a bone grip.
Image companion_sword() {
    Image image(BLOCK, BLOCK, CLEAR);
    const Rgba edge{28, 26, 30}, blade{78, 74, 80}, glow{240, 132, 52}, grip{170, 164, 150}, guard{52, 48, 54};
    for (std::uint32_t i = 0; i <= 10; ++i) {
        // The blade runs from (4, 11) to (14, 1). Even steps glow, including the tip at step 10,
        // and odd steps show dark steel between them.
        std::uint32_t x = 4 + i, y = 11 - i;
        image.set(x, y, i == 10 ? glow : (i % 2 == 0 ? glow : blade));
        image.set(x - 1, y, edge);
        image.set(x, y + 1, blade);
    }
    for (std::uint32_t i = 0; i < 5; ++i) image.set(1 + i, 14 - i, guard);  // the cross-guard
    image.set(2, 13, grip);
    image.set(1, 14, grip);
    image.set(0, 15, guard);  // the pommel
    return image;
}

// 64 by 64: the golem's three snowballs, a coal face on the top one, and
// stick arms.
Image snow_golem() {
    Image image(64, 64, CLEAR);
    const Rgba snow{238, 242, 248}, shadow{206, 214, 228}, coal{30, 30, 34}, stick{112, 78, 44};
    auto snowball = [&](std::uint32_t seed) {
        return [=](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t) {
            return hash(x, y, seed + static_cast<std::uint32_t>(face)) % 6 == 0 ? shadow
                                                                                : grain(snow, face, x, y, seed);
        };
    };
    // The three balls stack in the texture without gaps. A region is depth plus height rows high,
    // so the top ball ends at 8 + 8 = 16, where the middle one starts, and that ends at 16 + 10 +
    // 10 = 36, where this one starts.
    paint_box(image, 0, 36, 12, 12, 12, snowball(631));
    paint_box(image, 0, 16, 10, 10, 10,
              [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
                  if (face == Face::front && x == 4 && (y == 3 || y == 6)) return coal;  // buttons
                  return snowball(632)(face, x, y, w, h);
              });
    paint_box(image, 0, 0, 8, 8, 8, [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
        if (face == Face::front) {
            if (y == 3 && (x == 2 || x == 5)) return coal;
            if (y == 4 && (x == 3 || x == 4)) return Rgba{236, 124, 36};  // the carrot nose
            if (y == 6 && x >= 2 && x <= 5) return coal;
        }
        return snowball(633)(face, x, y, w, h);
    });
    paint_box(image, 32, 0, 2, 12, 2, [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t) {
        return grain(stick, face, x, y, 634);
    });
    return image;
}

// 64 by 32: the shorn sheep underneath its wool, a pale face with dark eyes
// and hooves.
Image sheep() {
    Image image(64, 32, CLEAR);
    const Rgba skin{214, 176, 160}, face_skin{226, 196, 180}, eye{30, 26, 26}, hoof{86, 70, 60};
    paint_box(image, 0, 0, 6, 6, 8, [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t) {
        if (face == Face::front && y == 2 && (x == 0 || x == 5)) return eye;
        if (face == Face::front && y == 4 && (x == 2 || x == 3)) return Rgba{180, 120, 120};
        return grain(face_skin, face, x, y, 641);
    });
    paint_box(image, 28, 8, 8, 16, 6, [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t) {
        return grain(skin, face, x, y, 642);
    });
    paint_box(image, 0, 16, 4, 12, 4, [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t) {
        // On the sides the last 2 of 12 rows are hoof.
        return y >= 10 ? grain(hoof, face, x, y, 643) : grain(skin, face, x, y, 644);
    });
    return image;
}

// The sheep's fleece, laid a little outside its body: thick cream wool with
// the face left bare.
Image sheep_wool() {
    Image image(64, 32, CLEAR);
    const Rgba wool{240, 236, 226}, tuft{218, 212, 198};
    auto fleece = [&](std::uint32_t seed) {
        return [=](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t) {
            return hash(x, y, seed + static_cast<std::uint32_t>(face)) % 4 == 0 ? grain(tuft, face, x, y, seed)
                                                                                : grain(wool, face, x, y, seed + 1);
        };
    };
    paint_box(image, 0, 0, 6, 6, 6, [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
        // Row 0 of the front stays woolly as a fringe above the face.
        if (face == Face::front && y >= 1) return CLEAR;  // the face shows through
        if (face == Face::bottom) return CLEAR;
        return fleece(651)(face, x, y, w, h);
    });
    paint_box(image, 28, 8, 8, 16, 6, fleece(652));
    // The wool takes 6 rows where the leg box in sheep() has 12, with the same 4 by 4
    // cross-section.
    paint_box(image, 0, 16, 4, 6, 4, fleece(653));
    return image;
}

// 256 by 256, one texel per block of the cloud layer: blocky white clouds,
// clear between them.
Image clouds() {
    constexpr std::uint32_t SIZE = 256, CELL = 8;
    Image image(SIZE, SIZE, CLEAR);
    auto cloudy = [](std::uint32_t cx, std::uint32_t cy) {
        // Neighbouring cells vote, so clouds come in clumps.
        int votes = 0;
        // The map is 256 / 8 = 32 cells wide, and & 31 wraps neighbours across the border: for cx
        // = 0 and dx = -1 the unsigned sum wraps round and masks to 31. Clouds therefore continue
        // across opposite edges and the texture tiles without a seam.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) votes += hash((cx + dx) & 31u, (cy + dy) & 31u, 701) % 100 < 38 ? 1 : 0;
        // Nine cells, this one included, each vote yes with a chance of about 38 in 100, or 3.4
        // votes on average. Raising the threshold of 4 thins the clouds.
        return votes >= 4;
    };
    for (std::uint32_t y = 0; y < SIZE; ++y)
        for (std::uint32_t x = 0; x < SIZE; ++x)
            if (cloudy(x / CELL, y / CELL)) image.set(x, y, {250, 250, 252, 235});
    return image;
}

// 64 by 64 on black, which the sky blends additively: a round white-gold
// disc in a stepped halo that fades into the sky, pixel by pixel.
Image sun() {
    constexpr int SIZE = 64;
    // Opaque black adds nothing in additive blending, so the corners of the square stay invisible.
    Image image(SIZE, SIZE, {0, 0, 0, 255});
    struct Ring {
        float radius;
        Rgba colour;
    };
    // Outermost first; each ring paints over the one outside it.
    constexpr Ring RINGS[] = {
        {31.0f, {34, 26, 12, 255}},   {27.0f, {62, 48, 22, 255}},    {23.0f, {104, 82, 40, 255}},
        {19.0f, {168, 138, 76, 255}}, {15.5f, {255, 226, 150, 255}}, {12.5f, {255, 244, 204, 255}},
        {9.0f, {255, 252, 236, 255}},
    };
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            // Adding 0.5 measures from the pixel's middle to the centre at 32. The nearest border
            // pixels are about 31.5 away, beyond the largest radius, so the halo never touches the
            // edge of the image.
            const float dx = static_cast<float>(x) + 0.5f - SIZE / 2.0f;
            const float dy = static_cast<float>(y) + 0.5f - SIZE / 2.0f;
            const float distance = std::sqrt(dx * dx + dy * dy);
            // There is no break: the last ring that fits wins, so the radii must shrink down the
            // table. At distance 14 the rings from 31 to 15.5 all match and the 15.5 colour stays.
            for (const Ring& ring : RINGS)
                if (distance <= ring.radius)
                    image.set(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), ring.colour);
        }
    return image;
}

// 16 by 16, drawn as a nine-slice with 2-texel borders.
Image button() {
    Image image(16, 16, {116, 116, 116, 255});
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 16; ++x) {
            // The order of the tests settles the corners: the outer frame wins everywhere, and (1,
            // 14) and (14, 1) come out light because the light side of the bevel is tested before
            // the dark one.
            if (x == 0 || y == 0 || x == 15 || y == 15) image.set(x, y, {16, 16, 16, 255});
            else if (x == 1 || y == 1) image.set(x, y, {170, 170, 170, 255});
            else if (x == 14 || y == 14) image.set(x, y, {70, 70, 70, 255});
            else image.set(x, y, shade(Rgba{116, 116, 116}, jitter(x, y, 801, 4)));
        }
    return image;
}

// --- the chest ----------------------------------------------------------------

// The chest's box-mapped model texture: oak planks banded with dark wood, an
// iron rim where lid and base meet, and a gold latch.
Image chest() {
    const Rgba plank{164, 116, 62};
    const Rgba band{92, 60, 30};
    const Rgba iron{70, 70, 76};
    Image image(64, 64);
    // Makes a painter for one wooden box. rim_at_bottom puts the iron on the last side row for the
    // lid and on the first for the base, so the two rims meet at the seam.
    auto wood = [&](std::uint32_t seed, bool rim_at_bottom) {
        return [=](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
            bool edge = x == 0 || y == 0 || x + 1 == w || y + 1 == h;
            bool side = face != Face::top && face != Face::bottom;
            // The rim is tested before the band colour is chosen, since rows 0 and h - 1 also
            // count as edge and would otherwise turn into dark wood.
            if (side && (rim_at_bottom ? y + 1 == h : y == 0)) return shade(iron, jitter(x, y, seed + 7, 8));
            // Every fourth line is a darker gap between planks: a row on the sides, a column on
            // the top and bottom.
            Rgba colour =
                edge ? band
                     : (side ? (y % 4 == 3 ? shade(plank, -26) : plank) : (x % 4 == 3 ? shade(plank, -26) : plank));
            return shade(colour, jitter(x, y, seed + static_cast<std::uint32_t>(face) * 17, 9));
        };
    };
    // The lid's region is 14 + 5 = 19 rows high, so the base starts at v = 19, right below it.
    paint_box(image, 0, 19, 14, 10, 14, wood(401, false));
    paint_box(image, 0, 0, 14, 5, 14, wood(402, true));
    // The latch region is 6 by 5 and fits in the lid's blank top-left corner of 14 by 14.
    paint_box(image, 0, 0, 2, 4, 1, [](Face, std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t) {
        return shade(Rgba{236, 196, 74}, jitter(x, y, 403, 14));
    });
    return image;
}

Texture texture(std::string key, std::string folder, Image image) {
    // The path is built first because the next line moves key away, after which its text can no
    // longer be relied on.
    std::string path = "tellwick/" + folder + "/" + key + ".png";
    return Texture{std::move(key), std::move(path), std::move(image)};
}

}  // namespace

std::vector<Texture> all_textures() {
    std::vector<Texture> list;
    list.push_back(texture("grass_top", "block", grass_top()));
    list.push_back(texture("grass_side", "block", grass_side()));
    list.push_back(texture("grass_overlay", "block", grass_overlay()));
    list.push_back(texture("dirt", "block", dirt()));
    list.push_back(texture("stone", "block", stone()));
    list.push_back(texture("log_side", "block", log_side()));
    list.push_back(texture("log_top", "block", log_top()));
    list.push_back(texture("leaves", "block", leaves()));
    list.push_back(texture("player", "entity", player()));
    list.push_back(texture("player_tesmer", "entity", player_tesmer()));
    for (const ArmourTier& tier : ARMOUR_TIERS) {
        const std::string name = tier.name;
        // Leather has keys of its own form, leather_armor and leather_pants; the other tiers put
        // the name last, as in gear_armor_iron.
        if (name == "leather") {
            list.push_back(texture("leather_armor", "armor", armour(tier.look)));
            list.push_back(texture("leather_pants", "armor", pants(tier.look)));
        } else {
            list.push_back(texture("gear_armor_" + name, "armor", armour(tier.look)));
            list.push_back(texture("gear_pants_" + name, "armor", pants(tier.look)));
        }
    }
    list.push_back(texture("zombie", "entity", zombie()));
    list.push_back(texture("sword", "item", sword()));
    list.push_back(texture("skeleton", "entity", skeleton()));
    list.push_back(texture("spider", "entity", spider()));
    list.push_back(texture("wolf", "entity", wolf()));
    // A tamed wolf keeps the wild coat and wears a collar.
    list.push_back(texture("companion_wolf", "entity", wolf()));
    list.push_back(texture("wolf_collar", "entity", wolf_collar()));
    list.push_back(texture("companion_copper_wolf", "entity", copper_wolf()));
    list.push_back(texture("companion_wither_skeleton", "entity", wither_skeleton()));
    list.push_back(texture("companion_sword", "item", companion_sword()));
    list.push_back(texture("snow_golem", "entity", snow_golem()));
    list.push_back(texture("sheep", "entity", sheep()));
    list.push_back(texture("sheep_wool", "entity", sheep_wool()));
    list.push_back(texture("lumberjack_skin", "entity", lumberjack()));
    list.push_back(texture("clouds", "environment", clouds()));
    list.push_back(texture("sun", "environment", sun()));
    list.push_back(texture("button", "gui", button()));
    list.push_back(texture("chest", "entity", chest()));
    // These calls run last, on the filled list. model_textures adds only what the list does not
    // hold yet, so a texture pushed above takes the place of one it would add; a push placed after
    // these calls would lose that.
    hud_textures::append_missing(list);
    block_textures::append_missing(list);
    model_textures::append_missing(list);
    item_icons::append_missing(list);
    effect_frames::append_missing(list);
    return list;
}

}  // namespace textures

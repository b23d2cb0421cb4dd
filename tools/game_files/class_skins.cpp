#include "class_skins.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "skin_boxes.hpp"

namespace class_skins {

namespace {

using pixel_art::CLEAR;
using pixel_art::hash;
using pixel_art::Image;
using pixel_art::jitter;
using pixel_art::Rgba;
using pixel_art::shade;
using skin_boxes::Face;
using skin_boxes::paint_box;

struct Look {
    Rgba skin{}, hair{}, eyes{}, shirt{}, trousers{}, shoes{};
    std::optional<Rgba> sleeves = std::nullopt;  // long sleeves of their own colour; bare forearms when absent
    std::optional<Rgba> belt = std::nullopt;
    std::optional<Rgba> gloves = std::nullopt;
    std::optional<Rgba> trim = std::nullopt;  // hems and cuffs
    std::optional<Rgba> robe = std::nullopt;  // a long garment over the legs
    std::optional<Rgba> hood = std::nullopt;  // on the overlay layer, framing the face
    std::optional<Rgba> hat = std::nullopt;   // on the overlay layer: crown and band
    std::optional<Rgba> hat_band = std::nullopt;
    std::optional<Rgba> beard = std::nullopt;
    bool glowing_eyes = false;
    std::uint32_t seed = 0;
};

Rgba grain(Rgba colour, Face face, std::uint32_t x, std::uint32_t y, std::uint32_t seed, int spread = 7) {
    return shade(colour, jitter(x, y, seed + static_cast<std::uint32_t>(face) * 131, spread));
}

bool side(Face face) { return face != Face::top && face != Face::bottom; }

void paint_head(Image& image, const Look& o) {
    paint_box(image, 0, 0, 8, 8, 8, [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t) {
        if (face == Face::bottom) return grain(o.skin, face, x, y, o.seed);
        const bool hair = face == Face::top || face == Face::back || (face == Face::front ? y < 2 : y < 4);
        if (hair) return grain(o.hair, face, x, y, o.seed + 1);
        if (face == Face::front) {
            if (y == 4 && (x == 1 || x == 5)) return o.glowing_eyes ? shade(o.eyes, 40) : Rgba{240, 240, 240};
            if (y == 4 && (x == 2 || x == 6)) return o.eyes;
            if (o.beard && y >= 6) return grain(*o.beard, face, x, y, o.seed + 4);
            if (o.beard && y == 5 && (x < 2 || x > 5)) return grain(*o.beard, face, x, y, o.seed + 4);
            if (y == 6 && (x == 3 || x == 4)) return shade(o.skin, -45);
        }
        if (o.beard && (face == Face::left || face == Face::right) && y >= 5 && (face == Face::right ? x >= 5 : x < 3))
            return grain(*o.beard, face, x, y, o.seed + 4);
        return grain(o.skin, face, x, y, o.seed);
    });
}

// The head's overlay layer: a hood that leaves the face open, or a hat.
void paint_headwear(Image& image, const Look& o) {
    if (!o.hood && !o.hat) return;
    paint_box(image, 32, 0, 8, 8, 8, [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t) {
        if (o.hood) {
            if (face == Face::bottom) return CLEAR;
            if (face == Face::front && y >= 2 && x >= 1 && x + 1 < w) return CLEAR;
            const Rgba edge = o.trim && face == Face::front ? *o.trim : shade(*o.hood, -18);
            if (face == Face::front) return grain(edge, face, x, y, o.seed + 20);
            return grain(*o.hood, face, x, y, o.seed + 21);
        }
        if (face == Face::bottom) return CLEAR;
        if (face == Face::top) return grain(*o.hat, face, x, y, o.seed + 22);
        if (y < 2) return grain(*o.hat, face, x, y, o.seed + 22);
        if (y == 2) return o.hat_band ? *o.hat_band : shade(*o.hat, -30);
        if (y == 3 && face != Face::front) return shade(*o.hat, -12);  // the brim's shadow over the ears
        return CLEAR;
    });
}

Rgba garment(const Look& o, Rgba colour, Face face, std::uint32_t x, std::uint32_t y, std::uint32_t salt) {
    return grain(colour, face, x, y, o.seed + salt);
}

void paint_body(Image& image, const Look& o) {
    paint_box(image, 16, 16, 8, 12, 4,
              [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t h) {
                  if (o.belt && side(face) && (y == h - 4 || y == h - 3))
                      return grain(*o.belt, face, x, y, o.seed + 6, 4);
                  if (o.trim && side(face) && y == h - 1 && o.robe) return *o.trim;
                  return garment(o, o.shirt, face, x, y, 5);
              });
}

void paint_arm(Image& image, const Look& o, std::uint32_t u, std::uint32_t v) {
    paint_box(image, u, v, 4, 12, 4, [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t h) {
        if (face == Face::bottom || (side(face) && y >= h - 3 && o.gloves))
            return o.gloves ? grain(*o.gloves, face, x, y, o.seed + 7) : grain(o.skin, face, x, y, o.seed + 2);
        if (o.trim && o.sleeves && side(face) && y == h - 4) return *o.trim;
        if (o.sleeves && (face == Face::top || y < h - 3)) return garment(o, *o.sleeves, face, x, y, 9);
        if (face == Face::top || y < 4) return garment(o, o.shirt, face, x, y, 9);
        return grain(o.skin, face, x, y, o.seed + 2);
    });
}

void paint_leg(Image& image, const Look& o, std::uint32_t u, std::uint32_t v) {
    paint_box(image, u, v, 4, 12, 4, [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t h) {
        if (face == Face::bottom || (side(face) && y >= h - 2)) return grain(o.shoes, face, x, y, o.seed + 3);
        if (o.robe) {
            if (o.trim && side(face) && y == h - 3) return *o.trim;
            return garment(o, *o.robe, face, x, y, 13);
        }
        return garment(o, o.trousers, face, x, y, 13);
    });
}

Image dress(const Look& o) {
    Image image(64, 64, CLEAR);
    paint_head(image, o);
    paint_headwear(image, o);
    paint_body(image, o);
    paint_leg(image, o, 0, 16);
    paint_arm(image, o, 40, 16);
    paint_leg(image, o, 16, 48);
    paint_arm(image, o, 32, 48);
    return image;
}

// Front faces, in texels from their top-left corner (x = 0 is the wearer's right).
void body_front(Image& image, std::uint32_t x, std::uint32_t y, Rgba c) { image.set(20 + x, 20 + y, c); }
void body_back(Image& image, std::uint32_t x, std::uint32_t y, Rgba c) { image.set(32 + x, 20 + y, c); }
void hat_front(Image& image, std::uint32_t x, std::uint32_t y, Rgba c) { image.set(40 + x, 8 + y, c); }
void head_front(Image& image, std::uint32_t x, std::uint32_t y, Rgba c) { image.set(8 + x, 8 + y, c); }
void legs_front(Image& image, std::uint32_t x, std::uint32_t y, Rgba c) {
    // Both legs side by side, as one eight-texel-wide front.
    if (x < 4) image.set(4 + x, 20 + y, c);
    else image.set(20 + x - 4, 52 + y, c);
}
// The overlay layer of the body, drawn a little proud of it.
// Goggles on the head's overlay layer at a row of the face, the strap running round the head.
void goggles(Image& image, std::uint32_t row, Rgba frame, Rgba lens) {
    for (std::uint32_t x = 0; x < 8; ++x) {
        hat_front(image, x, row, frame);
        for (std::uint32_t side_u : {32u, 48u, 56u}) image.set(side_u + x, 8 + row, frame);
    }
    for (std::uint32_t x : {1u, 2u, 5u, 6u}) hat_front(image, x, row, lens);
}

void jacket_box(Image& image, const skin_boxes::FacePainter& paint) { paint_box(image, 16, 32, 8, 12, 4, paint); }

// --- the eight classes ---------------------------------------------------------------------------

// Enchanter: a violet robe hemmed in gold, a hood, a lapis gem on the chest.
Image enchanter() {
    const Rgba violet{92, 52, 148}, gold{222, 184, 60}, lapis{48, 84, 196};
    Image image = dress({.skin = {226, 186, 150},
                         .hair = {230, 230, 236},
                         .eyes = {70, 110, 220},
                         .shirt = violet,
                         .trousers = violet,
                         .shoes = {46, 34, 60},
                         .sleeves = violet,
                         .belt = gold,
                         .trim = gold,
                         .robe = violet,
                         .hood = shade(violet, -16),
                         .beard = Rgba{230, 230, 236},
                         .seed = 201});
    for (std::uint32_t y = 0; y < 8; ++y) body_front(image, 3 + (y % 2), y, shade(gold, -10));  // the robe's seam
    body_front(image, 3, 2, lapis);
    body_front(image, 4, 2, lapis);
    body_front(image, 3, 3, shade(lapis, 40));
    body_front(image, 4, 3, lapis);
    for (std::uint32_t x = 0; x < 8; ++x) legs_front(image, x, 0, shade(violet, -8));
    return image;
}

// Miner: a yellow hard hat with a lamp, a soot-streaked grey shirt, brown
// overalls with braces, a black beard and heavy gloves.
Image miner() {
    const Rgba helmet{226, 178, 34}, overalls{112, 76, 44}, lamp{255, 244, 170};
    Image image = dress({.skin = {198, 150, 110},
                         .hair = {40, 30, 24},
                         .eyes = {60, 50, 40},
                         .shirt = {112, 112, 116},
                         .trousers = overalls,
                         .shoes = {40, 32, 26},
                         .belt = Rgba{60, 44, 28},
                         .gloves = Rgba{88, 64, 40},
                         .hat = helmet,
                         .hat_band = shade(helmet, -60),
                         .beard = Rgba{36, 28, 22},
                         .seed = 301});
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 3; x < 5; ++x) hat_front(image, x, y, y == 0 ? lamp : Rgba{255, 210, 90});
    for (std::uint32_t y = 0; y < 8; ++y) {  // braces over the shirt, front and back
        body_front(image, 1, y, overalls);
        body_front(image, 6, y, overalls);
        body_back(image, 1, y, overalls);
        body_back(image, 6, y, overalls);
    }
    for (std::uint32_t x = 1; x < 7; ++x)
        for (std::uint32_t y = 5; y < 8; ++y) body_front(image, x, y, shade(overalls, jitter(x, y, 305, 6)));
    body_front(image, 3, 6, Rgba{170, 170, 176});  // a pocket rivet
    body_front(image, 2, 1, Rgba{70, 70, 74});     // soot
    body_front(image, 5, 3, Rgba{78, 78, 82});
    return image;
}

// Beastkeeper: a green leather jerkin, a wolf-pelt mantle over the shoulders,
// a fang necklace.
Image beastkeeper() {
    const Rgba jerkin{70, 104, 52}, pelt{150, 150, 146}, leather{110, 78, 46};
    Image image = dress({.skin = {204, 156, 116},
                         .hair = {110, 62, 30},
                         .eyes = {70, 120, 60},
                         .shirt = jerkin,
                         .trousers = leather,
                         .shoes = {64, 44, 28},
                         .belt = Rgba{80, 54, 30},
                         .gloves = Rgba{96, 68, 40},
                         .seed = 401});
    jacket_box(image, [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t) {
        const bool mantle = face == Face::top || (side(face) && y < 3 + (x + y) % 2) ||
                            (face == Face::back && y < 6 && x > 0 && x + 1 < w);
        return mantle ? grain(pelt, face, x, y, 405, 16) : CLEAR;
    });
    for (const auto& [u, v] : {std::pair{40u, 32u}, std::pair{48u, 48u}})  // the pelt over the shoulders
        paint_box(image, u, v, 4, 12, 4,
                  [&](Face face, std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t) {
                      return face == Face::top || (side(face) && y < 2) ? grain(pelt, face, x, y, 406, 16) : CLEAR;
                  });
    for (std::uint32_t x = 2; x < 6; ++x) body_front(image, x, 3 + (x == 2 || x == 5 ? 0 : 1), Rgba{240, 236, 220});
    return image;
}

// Treasure Hunter: a wide brown hat, a tan coat over a white shirt, a red
// scarf and a satchel strap studded with gold.
Image treasure_hunter() {
    const Rgba coat{176, 136, 84}, hat{96, 62, 36}, gold{240, 200, 60}, scarf{178, 36, 32};
    Image image = dress({.skin = {220, 174, 132},
                         .hair = {60, 40, 24},
                         .eyes = {80, 60, 40},
                         .shirt = {232, 228, 214},
                         .trousers = {96, 80, 60},
                         .shoes = {70, 46, 26},
                         .sleeves = coat,
                         .belt = Rgba{72, 48, 26},
                         .hat = hat,
                         .hat_band = Rgba{40, 28, 18},
                         .seed = 501});
    for (std::uint32_t y = 0; y < 12; ++y) {  // the open coat
        for (std::uint32_t x : {0u, 1u, 6u, 7u}) body_front(image, x, y, shade(coat, jitter(x, y, 502, 6)));
        for (std::uint32_t x = 0; x < 8; ++x) body_back(image, x, y, shade(coat, jitter(x, y, 503, 6)));
    }
    for (std::uint32_t x = 0; x < 8; ++x) body_front(image, x, 0, scarf);
    body_front(image, 5, 1, scarf);
    for (std::uint32_t k = 0; k < 8; ++k)  // the strap, right shoulder to left hip
        body_front(image, k, std::min<std::uint32_t>(k + 1, 11), k % 3 == 1 ? gold : Rgba{90, 56, 30});
    body_front(image, 7, 9, gold);  // the satchel's clasp
    body_front(image, 6, 9, shade(gold, -50));
    return image;
}

// Brewer: a cream apron over a purple shirt, goggles pushed up on the
// forehead, green-stained gloves and a potion on the belt.
Image brewer() {
    const Rgba apron{232, 222, 196}, potion{90, 200, 110};
    Image image = dress({.skin = {236, 196, 164},
                         .hair = {150, 76, 150},
                         .eyes = {80, 160, 90},
                         .shirt = {120, 60, 130},
                         .trousers = {70, 56, 70},
                         .shoes = {50, 40, 40},
                         .sleeves = Rgba{120, 60, 130},
                         .belt = Rgba{92, 60, 38},
                         .gloves = Rgba{92, 150, 88},
                         .seed = 601});
    for (std::uint32_t y = 1; y < 12; ++y)
        for (std::uint32_t x = 1; x < 7; ++x)
            if (y > 2 || (x > 1 && x < 6)) body_front(image, x, y, shade(apron, jitter(x, y, 602, 5)));
    for (std::uint32_t y = 0; y < 7; ++y)
        for (std::uint32_t x = 1; x < 7; ++x) legs_front(image, x, y, shade(apron, jitter(x, y, 603, 5)));
    body_front(image, 2, 0, apron);  // the neck strap
    body_front(image, 5, 0, apron);
    body_front(image, 3, 7, Rgba{120, 170, 110});  // a stain
    body_front(image, 0, 8, potion);               // the flask on the belt
    body_front(image, 0, 9, shade(potion, -30));
    goggles(image, 1, {176, 140, 60}, {150, 220, 230});  // pushed up on the forehead
    return image;
}

// Redstone Engineer: red overalls over a grey shirt, brass goggles over the
// eyes, black gloves and a glowing redstone badge.
Image redstone_engineer() {
    const Rgba red{170, 30, 24}, dust{255, 60, 40};
    Image image = dress({.skin = {214, 168, 128},
                         .hair = {40, 36, 34},
                         .eyes = {90, 90, 96},
                         .shirt = {130, 130, 136},
                         .trousers = red,
                         .shoes = {36, 34, 34},
                         .belt = Rgba{60, 58, 56},
                         .gloves = Rgba{34, 32, 32},
                         .seed = 701});
    for (std::uint32_t y = 2; y < 12; ++y)
        for (std::uint32_t x = 1; x < 7; ++x) body_front(image, x, y, shade(red, jitter(x, y, 702, 6)));
    for (std::uint32_t y = 0; y < 2; ++y) {
        body_front(image, 1, y, red);
        body_front(image, 6, y, red);
    }
    body_front(image, 3, 4, dust);
    body_front(image, 4, 4, dust);
    body_front(image, 3, 5, shade(dust, -40));
    body_front(image, 4, 5, dust);
    legs_front(image, 1, 5, dust);  // dust on the knees
    legs_front(image, 6, 7, dust);
    goggles(image, 4, {190, 150, 70}, {255, 110, 60});  // over the eyes
    return image;
}

// Netherbinder: a black robe with crimson hems and ember sparks, a deep hood,
// pale skin and burning eyes.
Image netherbinder() {
    const Rgba robe{34, 24, 30}, crimson{150, 24, 30};
    Image image = dress({.skin = {200, 190, 184},
                         .hair = {20, 16, 18},
                         .eyes = {255, 120, 20},
                         .shirt = robe,
                         .trousers = robe,
                         .shoes = {20, 16, 16},
                         .sleeves = robe,
                         .belt = crimson,
                         .gloves = Rgba{60, 20, 24},
                         .trim = crimson,
                         .robe = robe,
                         .hood = Rgba{44, 26, 34},
                         .glowing_eyes = true,
                         .seed = 801});
    for (std::uint32_t x = 0; x < 8; ++x)
        if (hash(x, 0, 802) % 3 == 0) legs_front(image, x, 6 + hash(x, 1, 803) % 3, Rgba{255, 140, 30});
    for (std::uint32_t y = 1; y < 7; ++y) body_front(image, 3 + (y % 2), y, crimson);
    body_front(image, 3, 3, Rgba{255, 170, 60});
    head_front(image, 2, 4, Rgba{255, 200, 80});
    head_front(image, 6, 4, Rgba{255, 200, 80});
    return image;
}

// Farmer: a straw hat, blue denim overalls over a red checked shirt and
// brown boots.
Image farmer() {
    const Rgba straw{222, 196, 110}, denim{56, 84, 150};
    Image image = dress({.skin = {222, 170, 124},
                         .hair = {150, 100, 50},
                         .eyes = {60, 110, 160},
                         .shirt = {180, 40, 36},
                         .trousers = denim,
                         .shoes = {92, 60, 30},
                         .hat = straw,
                         .hat_band = Rgba{170, 60, 40},
                         .seed = 901});
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            // checks on the shirt and sleeves: every other column and row darker
            const bool shirt = (y >= 20 && y < 32 && x >= 16 && x < 40) || (y >= 20 && y < 24 && x >= 40 && x < 56) ||
                               (y >= 52 && y < 56 && x >= 32 && x < 48);
            if (shirt && (x + y / 2) % 2 == 0 && (y / 2) % 2 == 0) image.set(x, y, Rgba{120, 24, 24});
        }
    for (std::uint32_t y = 3; y < 12; ++y)
        for (std::uint32_t x = 1; x < 7; ++x) body_front(image, x, y, shade(denim, jitter(x, y, 902, 6)));
    for (std::uint32_t y = 0; y < 3; ++y) {
        body_front(image, 1, y, denim);
        body_front(image, 6, y, denim);
        body_back(image, 1, y, denim);
        body_back(image, 6, y, denim);
    }
    body_front(image, 1, 3, Rgba{220, 200, 90});  // the buttons of the bib
    body_front(image, 6, 3, Rgba{220, 200, 90});
    for (std::uint32_t x = 2; x < 6; ++x) body_front(image, x, 5, shade(denim, -30));  // the bib pocket
    for (std::uint32_t x = 0; x < 8; ++x) hat_front(image, x, 1, shade(straw, (x % 2) ? -20 : 10));
    return image;
}

}  // namespace

Image class_skin(std::uint64_t class_of) {
    switch (class_of) {
        case 2: return enchanter();
        case 3: return miner();
        case 4: return beastkeeper();
        case 5: return treasure_hunter();
        case 6: return brewer();
        case 7: return redstone_engineer();
        case 8: return netherbinder();
        default: return farmer();
    }
}

}  // namespace class_skins

#include "world_blocks.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <utility>

namespace world_blocks {

namespace {

using pixel_art::CLEAR;
using pixel_art::hash;
using pixel_art::Image;
using pixel_art::jitter;
using pixel_art::Rgba;
using pixel_art::shade;

constexpr std::uint32_t SIDE = 16;

Image noisy(Rgba base, std::uint32_t seed, int spread) {
    Image image(SIDE, SIDE);
    for (std::uint32_t y = 0; y < SIDE; ++y)
        for (std::uint32_t x = 0; x < SIDE; ++x) image.set(x, y, shade(base, jitter(x, y, seed, spread)));
    return image;
}

// Noise with scattered specks of two other colours.
Image speckled(Rgba base, Rgba dark, Rgba light, std::uint32_t seed, std::uint32_t every) {
    Image image = noisy(base, seed, 12);
    for (std::uint32_t y = 0; y < SIDE; ++y)
        for (std::uint32_t x = 0; x < SIDE; ++x) {
            const std::uint32_t h = hash(x, y, seed + 1) % every;
            if (h == 0) image.set(x, y, dark);
            if (h == 1) image.set(x, y, light);
        }
    return image;
}

// Stone with blotches from a coarser hash and a few dark cracks.
Image rock(Rgba base, std::uint32_t seed) {
    Image image = noisy(base, seed, 9);
    for (std::uint32_t y = 0; y < SIDE; ++y)
        for (std::uint32_t x = 0; x < SIDE; ++x) {
            const std::uint32_t cell = hash(x / 4, y / 3, seed + 1) % 6;
            if (cell == 0) image.set(x, y, shade(image.get(x, y), -16));
            if (cell == 1) image.set(x, y, shade(image.get(x, y), 12));
            if (hash(x, y / 5, seed + 2) % 23 == 0) image.set(x, y, shade(base, -42));
        }
    return image;
}

Image planks() {
    Image image = noisy({162, 124, 76}, 501, 8);
    for (std::uint32_t y = 0; y < SIDE; ++y)
        for (std::uint32_t x = 0; x < SIDE; ++x) {
            if (y % 4 == 3) image.set(x, y, {104, 76, 44});
            // Board ends, staggered from row to row.
            if (y % 4 != 3 && (x + (y / 4) * 5) % 16 == 0) image.set(x, y, {118, 88, 52});
        }
    return image;
}

Image birch_side() {
    Image image = noisy({214, 210, 198}, 511, 8);
    for (std::uint32_t y = 0; y < SIDE; ++y)
        for (std::uint32_t x = 0; x < SIDE; ++x)
            if (hash(x / 3, y, 512) % 9 == 0) image.set(x, y, {52, 48, 44});
    return image;
}

// End grain: rings around the centre in two tones with a bark rim.
Image rings(Rgba light, Rgba dark, Rgba bark, std::uint32_t seed) {
    Image image(SIDE, SIDE);
    for (std::uint32_t y = 0; y < SIDE; ++y)
        for (std::uint32_t x = 0; x < SIDE; ++x) {
            const int dx = static_cast<int>(x) * 2 - 15, dy = static_cast<int>(y) * 2 - 15;
            const int ring = std::max(std::abs(dx), std::abs(dy)) / 2;
            Rgba c = ring >= 7 ? bark : (ring % 2 ? dark : light);
            image.set(x, y, shade(c, jitter(x, y, seed, 6)));
        }
    return image;
}

Image hay_side() {
    Image image = noisy({196, 164, 64}, 521, 14);
    for (std::uint32_t y = 0; y < SIDE; ++y)
        for (std::uint32_t x = 0; x < SIDE; ++x)
            if (y == 3 || y == 12) image.set(x, y, {128, 88, 36});
    return image;
}

Image farmland() {
    Image image = noisy({104, 70, 44}, 531, 8);
    for (std::uint32_t y = 0; y < SIDE; ++y)
        for (std::uint32_t x = 0; x < SIDE; ++x)
            if (x % 4 == 0) image.set(x, y, shade(Rgba{72, 48, 30}, jitter(x, y, 532, 5)));
    return image;
}

Image rooted_dirt() {
    Image image = noisy({128, 92, 64}, 541, 12);
    for (std::uint32_t y = 0; y < SIDE; ++y) {
        const std::uint32_t x = (hash(0, y / 3, 542) + y) % SIDE;
        image.set(x, y, {176, 140, 100});
    }
    return image;
}

// Leaves in greys with holes: tinted in the world.
Image leafy(std::uint32_t seed, int spread) {
    Image image = noisy({150, 150, 150}, seed, spread);
    for (std::uint32_t y = 0; y < SIDE; ++y)
        for (std::uint32_t x = 0; x < SIDE; ++x)
            if (hash(x, y, seed + 1) % 6 == 0) image.set(x, y, CLEAR);
    return image;
}

// Blades rising from the bottom edge, each of its own height.
Image blades(Rgba colour, std::uint32_t seed, std::uint32_t tallest) {
    Image image(SIDE, SIDE, CLEAR);
    for (std::uint32_t x = 0; x < SIDE; ++x) {
        if (hash(x, 0, seed) % 3 == 0) continue;
        const std::uint32_t height = 4 + hash(x, 1, seed) % (tallest - 3);
        for (std::uint32_t i = 0; i < height; ++i) image.set(x, SIDE - 1 - i, shade(colour, jitter(x, i, seed, 16)));
    }
    return image;
}

// A stem with a blossom of `petal` around a `heart` at its top.
Image flower(Rgba petal, Rgba heart, std::uint32_t top) {
    Image image(SIDE, SIDE, CLEAR);
    for (std::uint32_t y = top + 2; y < SIDE; ++y) image.set(7, y, {74, 122, 44});
    image.set(6, 12, {74, 122, 44});
    image.set(8, 10, {74, 122, 44});
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            if (std::abs(dx) + std::abs(dy) <= 2)
                image.set(static_cast<std::uint32_t>(7 + dx), static_cast<std::uint32_t>(static_cast<int>(top) + dy),
                          dx == 0 && dy == 0 ? heart : petal);
    return image;
}

Image wheat() {
    Image image = blades({176, 164, 74}, 551, 14);
    for (std::uint32_t x = 1; x < SIDE; x += 3)
        for (std::uint32_t y = 1; y < 5; ++y) image.set(x, y, {206, 178, 80});
    return image;
}

Image azalea() {
    Image image = leafy(561, 28);
    for (std::uint32_t y = 0; y < SIDE; ++y)
        for (std::uint32_t x = 0; x < SIDE; ++x)
            if (hash(x, y, 562) % 17 == 0) image.set(x, y, {214, 120, 186});
    return image;
}

// Fallen leaves lying apart on the ground.
Image litter() {
    Image image(SIDE, SIDE, CLEAR);
    const Rgba tones[3] = {{142, 92, 44}, {168, 122, 52}, {112, 76, 40}};
    for (std::uint32_t y = 0; y < SIDE; y += 2)
        for (std::uint32_t x = 0; x < SIDE; x += 2) {
            if (hash(x, y, 571) % 3 != 0) continue;
            const Rgba c = tones[hash(x, y, 572) % 3];
            image.fill_rect(x, y, 2, 2, c);
        }
    return image;
}

using Painter = std::function<Image()>;

const std::vector<std::pair<std::string, Painter>>& painters() {
    static const std::vector<std::pair<std::string, Painter>> list{
        {"path_top", [] { return speckled({154, 130, 94}, {124, 104, 74}, {180, 160, 122}, 401, 11); }},
        {"rooted_dirt", rooted_dirt},
        {"moss", [] { return noisy({86, 122, 50}, 411, 18); }},
        {"moss_ground", [] { return speckled({98, 118, 62}, {70, 88, 44}, {124, 100, 66}, 421, 7); }},
        {"coarse_dirt", [] { return speckled({122, 88, 60}, {86, 62, 42}, {150, 118, 86}, 431, 5); }},
        {"gravel", [] { return speckled({132, 126, 122}, {92, 88, 86}, {170, 164, 160}, 441, 4); }},
        {"farmland", farmland},
        {"podzol", [] { return speckled({118, 82, 40}, {86, 56, 28}, {150, 112, 56}, 451, 6); }},
        {"sand", [] { return noisy({218, 206, 158}, 461, 10); }},
        {"cliff_stone", [] { return rock({128, 126, 120}, 471); }},
        {"cliff_andesite", [] { return rock({142, 142, 138}, 481); }},
        {"forest_granite", [] { return speckled({150, 112, 98}, {104, 78, 70}, {190, 164, 150}, 491, 5); }},
        {"planks", planks},
        {"birch_side", birch_side},
        {"birch_top", [] { return rings({212, 196, 150}, {190, 172, 124}, {214, 210, 198}, 513); }},
        {"hay_side", hay_side},
        {"hay_top", [] { return rings({204, 172, 70}, {176, 142, 52}, {128, 88, 36}, 523); }},
        {"birch_leaves", [] { return leafy(581, 30); }},
        {"short_grass", [] { return blades({160, 160, 160}, 591, 11); }},
        {"fern", [] { return blades({150, 150, 150}, 601, 14); }},
        {"flower", [] { return flower({206, 48, 44}, {242, 206, 70}, 5); }},
        {"dandelion", [] { return flower({238, 206, 48}, {214, 160, 30}, 7); }},
        {"daisy", [] { return flower({240, 240, 232}, {236, 196, 60}, 6); }},
        {"wheat_crop", wheat},
        {"forest_azalea", azalea},
        {"forest_litter", litter},
    };
    return list;
}

}  // namespace

void append_missing(std::vector<textures::Texture>& list) {
    std::set<std::string> present;
    for (const textures::Texture& t : list) present.insert(t.key);
    for (const auto& [key, paint] : painters()) {
        if (present.count(key)) continue;
        list.push_back(textures::Texture{key, "tellwick/block/" + key + ".png", paint()});
    }
}

}  // namespace world_blocks

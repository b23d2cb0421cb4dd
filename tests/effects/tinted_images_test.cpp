// Composing a tinted base under an overlay, pixel by pixel.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "effects/tinted_images.hpp"

namespace {

using Pixel = std::array<std::uint8_t, 4>;

// Lays the pixels out as one row of RGBA bytes, so a pixel's index is also its x position.
engine::Image image_of(const std::vector<Pixel>& pixels) {
    engine::Image image;
    image.width = static_cast<std::uint32_t>(pixels.size());
    image.height = 1;
    for (const Pixel& p : pixels) image.data.insert(image.data.end(), p.begin(), p.end());
    return image;
}

// Does no bounds check: i must be below the pixel count, since the four bytes are read from i * 4
// onwards.
Pixel pixel_at(const engine::Image& image, std::size_t i) {
    return {image.data[i * 4], image.data[i * 4 + 1], image.data[i * 4 + 2], image.data[i * 4 + 3]};
}

TEST(tinted_images_compose, one_pixel_cases) {
    struct Case {
        const char* what;
        Pixel top;
        Pixel base;
        std::array<float, 3> tint;
        Pixel expected;
    };
    // Tinted channels are clamped to 255 and rounded: 50 x 0.25 = 12.5 gives 13, and 200 x 2 gives
    // 255. The tint applies to the base alone, which is why the opaque top keeps its bytes under a
    // tint of 2.
    const Case cases[] = {
        {"clear top shows the tinted base",
         {9, 9, 9, 0},
         {200, 100, 50, 255},
         {0.5f, 1.0f, 0.25f},
         {100, 100, 13, 255}},
        {"opaque top is kept", {10, 20, 30, 255}, {200, 100, 50, 255}, {2.0f, 2.0f, 2.0f}, {10, 20, 30, 255}},
        {"both clear keep the top bytes", {7, 8, 9, 0}, {200, 100, 50, 0}, {1.0f, 1.0f, 1.0f}, {7, 8, 9, 0}},
        // a = 1, each channel the alpha-weighted mean: 128/255 of the top, the rest of the base.
        {"half top over opaque base", {255, 0, 100, 128}, {0, 255, 200, 255}, {1.0f, 1.0f, 1.0f}, {128, 127, 150, 255}},
        {"tint above one clamps", {0, 0, 0, 0}, {200, 100, 10, 255}, {2.0f, 3.0f, 1.0f}, {255, 255, 10, 255}},
        // Coverage 128/255 + (127/255)(128/255), about 0.752.
        {"partial base under partial top", {0, 0, 0, 128}, {255, 255, 255, 128}, {1.0f, 1.0f, 1.0f}, {85, 85, 85, 192}},
    };
    for (const Case& c : cases) {
        const engine::Image out = tinted_images::compose_tinted_image(image_of({c.top}), image_of({c.base}), c.tint);
        EXPECT_EQ(pixel_at(out, 0), c.expected) << c.what;
    }
}

TEST(tinted_images_compose, keeps_attributes_and_composes_only_the_common_prefix) {
    // The top has three pixels and the base one. Only pixel 0 has a partner and takes the base
    // colour; the other two keep their bytes, hidden colour included.
    engine::Image top = image_of({{0, 0, 0, 0}, {1, 2, 3, 0}, {4, 5, 6, 0}});
    top.width = 3;
    top.format = engine::TextureFormat::Rgba8Unorm;
    const engine::Image base = image_of({{50, 60, 70, 255}});
    const engine::Image out = tinted_images::compose_tinted_image(top, base, {1.0f, 1.0f, 1.0f});
    // Size and format come from the top image, not from the base.
    EXPECT_EQ(out.width, 3u);
    EXPECT_EQ(out.format, engine::TextureFormat::Rgba8Unorm);
    EXPECT_EQ(pixel_at(out, 0), (Pixel{50, 60, 70, 255}));
    EXPECT_EQ(pixel_at(out, 1), (Pixel{1, 2, 3, 0}));
    EXPECT_EQ(pixel_at(out, 2), (Pixel{4, 5, 6, 0}));
}

TEST(tinted_images_compose, an_image_without_pixels_stops) {
    // The data is cleared explicitly, so the test does not depend on what a default image holds.
    const engine::Image empty = [] {
        engine::Image image;
        image.data.clear();
        return image;
    }();
    // The call must end the process, so gtest runs it in a child and matches the message against
    // its error output.
    EXPECT_DEATH(tinted_images::compose_tinted_image(empty, image_of({{0, 0, 0, 255}}), {1.0f, 1.0f, 1.0f}),
                 "no pixel data");
}

}  // namespace

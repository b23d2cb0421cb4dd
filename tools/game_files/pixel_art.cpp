/*
 * Stores RGBA pixels row by row in one byte array, derives repeatable noise from integer hashes,
 * and turns a finished image into PNG bytes in memory through libpng. Drawing goes through set,
 * which drops pixels outside the image. Nothing is kept between calls, so equal inputs give equal
 * pixels.
 */
#include "pixel_art.hpp"

#include <png.h>

#include <algorithm>
#include <stdexcept>

namespace pixel_art {

Image::Image(std::uint32_t w, std::uint32_t h, Rgba fill) : width(w), height(h), rgba(std::size_t{w} * h * 4) {
    fill_rect(0, 0, w, h, fill);
}

void Image::set(std::uint32_t x, std::uint32_t y, Rgba c) {
    if (x >= width || y >= height) return;
    std::size_t at = (std::size_t{y} * width + x) * 4;
    rgba[at] = c.r;
    rgba[at + 1] = c.g;
    rgba[at + 2] = c.b;
    rgba[at + 3] = c.a;
}

// Unlike set, this does no range check, so x must be below width and y below height.
Rgba Image::get(std::uint32_t x, std::uint32_t y) const {
    std::size_t at = (std::size_t{y} * width + x) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

void Image::fill_rect(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, Rgba colour) {
    for (std::uint32_t j = y; j < y + h; ++j)
        for (std::uint32_t i = x; i < x + w; ++i) set(i, j, colour);
}

std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    std::uint32_t h = seed * 0x9E3779B9u ^ x * 0x85EBCA6Bu ^ y * 0xC2B2AE35u;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

Rgba shade(Rgba c, int delta) {
    // Adding as int lets clamp see sums outside the byte range: 250 + 20 becomes 255 instead of
    // wrapping to 14.
    auto move = [delta](std::uint8_t v) { return static_cast<std::uint8_t>(std::clamp(int{v} + delta, 0, 255)); };
    return {move(c.r), move(c.g), move(c.b), c.a};
}

// The remainder has 2 * spread + 1 values: with spread 8, hash % 17 gives 0 to 16, and subtracting
// 8 gives -8 to 8.
int jitter(std::uint32_t x, std::uint32_t y, std::uint32_t seed, int spread) {
    if (spread <= 0) return 0;
    return static_cast<int>(hash(x, y, seed) % static_cast<std::uint32_t>(2 * spread + 1)) - spread;
}

namespace {

void append_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void no_flush(png_structp) {}

}  // namespace

std::vector<std::uint8_t> encode_png(const Image& image) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) throw std::runtime_error("libpng could not start");
    // libpng reports an error by jumping back here, so the jump point is set before the first
    // write call and the structs are freed before throwing.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng could not encode an image");
    }
    png_set_write_fn(png, &out, append_bytes, no_flush);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < image.height; ++y)
        png_write_row(png, const_cast<png_bytep>(image.rgba.data() + std::size_t{y} * image.width * 4));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace pixel_art

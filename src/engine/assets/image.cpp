/*
 * Builds and edits RGBA8 images in memory and converts them to and from PNG through libpng. Pixel
 * access, resizing and both PNG directions share one layout: four bytes a texel, rows packed from
 * the top, level 0 at the start of the data. The libpng callbacks move bytes between its structs
 * and memory buffers, and a libpng error jumps back into decode_png or encode_png, which frees the
 * structs and returns the message. Saving encodes fully in memory before it touches the disk.
 */
#include "engine/assets/image.hpp"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace engine {

// The data size is a multiple of 4, so the loop copies whole texels. A width or height of 0 gives
// empty data and no copies.
Image Image::filled(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> rgba, TextureFormat format) {
    Image image;
    image.width = width;
    image.height = height;
    image.format = format;
    image.data.resize(image.level0_size());
    for (std::size_t i = 0; i < image.data.size(); i += 4) std::memcpy(&image.data[i], rgba.data(), 4);
    return image;
}

Image Image::new_render_target(std::uint32_t width, std::uint32_t height) {
    Image image = filled(width, height, {0, 0, 0, 0});
    image.render_target = true;
    return image;
}

// A position outside the image, or one whose bytes the data does not hold, reads as transparent
// black. The widening to size_t comes before the multiplication, so large images do not overflow
// 32 bits. In an image 4 wide, texel (1, 2) starts at byte (2 * 4 + 1) * 4 = 36.
std::array<std::uint8_t, 4> Image::pixel(std::uint32_t x, std::uint32_t y) const {
    if (x >= width || y >= height) return {0, 0, 0, 0};
    std::size_t at = (std::size_t{y} * width + x) * 4;
    if (at + 4 > data.size()) return {0, 0, 0, 0};
    return {data[at], data[at + 1], data[at + 2], data[at + 3]};
}

// Writes outside the image or past the end of the data are dropped silently, matching the checks
// in pixel.
void Image::set_pixel(std::uint32_t x, std::uint32_t y, std::array<std::uint8_t, 4> rgba) {
    if (x >= width || y >= height) return;
    std::size_t at = (std::size_t{y} * width + x) * 4;
    if (at + 4 <= data.size()) std::memcpy(&data[at], rgba.data(), 4);
}

// Rows are copied one at a time because the row length changes. Going from 4x4 to 2x3 keeps 2
// texels of 3 rows: row 1 moves from byte 16 to byte 8, 8 bytes long. Added area is transparent
// black, and smaller mip levels are dropped.
void Image::resize(std::uint32_t new_width, std::uint32_t new_height) {
    std::vector<std::uint8_t> fresh(std::size_t{new_width} * new_height * 4, 0);
    std::uint32_t keep_w = std::min(width, new_width);
    std::uint32_t keep_h = std::min(height, new_height);
    for (std::uint32_t y = 0; y < keep_h; ++y) {
        std::size_t from = std::size_t{y} * width * 4;
        // Data shorter than width and height promise ends the copy here; the remaining rows stay
        // transparent.
        if (from + std::size_t{keep_w} * 4 > data.size()) break;
        std::memcpy(&fresh[std::size_t{y} * new_width * 4], &data[from], std::size_t{keep_w} * 4);
    }
    // The loop above uses the old width as its source row length, so the size changes after it.
    width = new_width;
    height = new_height;
    data = std::move(fresh);
    mip_level_count = 1;
}

namespace {

struct MemoryReader {
    std::span<const std::uint8_t> bytes;
    std::size_t offset = 0;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // png_error does not return, so the copy below runs when enough bytes are left, and offset
    // stays within the span.
    if (reader->offset + length > reader->bytes.size()) png_error(png, "unexpected end of PNG data");
    std::memcpy(out, reader->bytes.data() + reader->offset, length);
    reader->offset += length;
}

void write_to_memory(png_structp png, png_bytep in, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), in, in + length);
}
// The bytes are already in the vector. Passing null instead would make libpng use its default
// flush, which treats the io pointer as a FILE.
void flush_nothing(png_structp) {}

// libpng reports errors by longjmp; the message is kept for the result.
void record_error(png_structp png, png_const_charp message) {
    auto* text = static_cast<std::string*>(png_get_error_ptr(png));
    *text = message;
    // libpng requires that an error handler does not return. The jump lands at the setjmp of the
    // running decode_png or encode_png.
    png_longjmp(png, 1);
}
void ignore_warning(png_structp, png_const_charp) {}

}  // namespace

std::expected<Image, std::string> decode_png(std::span<const std::uint8_t> bytes) {
    // The length test comes first because the signature check reads 8 bytes. It consumes nothing:
    // the reader below starts at offset 0 and libpng reads the signature again.
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return std::unexpected(std::string("not a PNG file"));
    std::string error;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, record_error, ignore_warning);
    if (!png) return std::unexpected(std::string("out of memory"));
    png_infop info = png_create_info_struct(png);
    MemoryReader reader{bytes};
    Image image;
    std::vector<png_bytep> rows;
    // Objects with destructors are declared above this point, so a jump back does not skip their
    // cleanup.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::unexpected("invalid PNG: " + error);
    }
    png_set_read_fn(png, &reader, read_from_memory);
    // A file may claim any size in its header; refuse sizes no game image has
    // before anything is allocated for them.
    png_set_user_limits(png, MAX_PNG_SIDE, MAX_PNG_SIDE);
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    int colour_type = png_get_color_type(png, info);
    int bit_depth = png_get_bit_depth(png, info);
    // The transforms bring each colour type to four 8-bit channels, which the row size below
    // relies on. A 2-bit grey file without transparency is widened to 8 bits, spread to RGB and
    // given an alpha of 255. A 16-bit channel keeps its high byte.
    if (bit_depth == 16) png_set_strip_16(png);
    if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    // The filler is for files with neither an alpha channel nor a tRNS chunk; the others already
    // get their fourth byte from real alpha.
    if (!(colour_type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Applies the transforms chosen above to the row layout, so they must all be set before it.
    png_read_update_info(png, info);
    image.width = width;
    image.height = height;
    image.data.resize(std::size_t{width} * height * 4);
    rows.resize(height);
    // libpng writes straight into the image through these pointers, so data must not be resized
    // after this.
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = image.data.data() + std::size_t{y} * width * 4;
    png_read_image(png, rows.data());
    // Reads the chunks after the pixels, so a file cut off there still fails.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return image;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_png(const Image& image) {
    // Data may be longer than level 0, since smaller levels follow it; those are not written.
    if (image.data.size() < image.level0_size() || image.width == 0 || image.height == 0)
        return std::unexpected(std::string("image has no pixel data to encode"));
    std::string error;
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, record_error, ignore_warning);
    if (!png) return std::unexpected(std::string("out of memory"));
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows(image.height);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::unexpected("PNG encoding failed: " + error);
    }
    png_set_write_fn(png, &out, write_to_memory, flush_nothing);
    // The file layout equals the memory layout, so no transforms are needed. The image's format is
    // not recorded.
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < image.height; ++y)
        rows[y] = const_cast<png_bytep>(image.data.data() + std::size_t{y} * image.width * 4);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Encoding comes before opening, so an image that cannot be encoded leaves an existing file
// untouched.
std::expected<void, std::string> save_png(const Image& image, const std::filesystem::path& path) {
    auto bytes = encode_png(image);
    if (!bytes) return std::unexpected(bytes.error());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return std::unexpected("cannot open " + path.string() + " for writing");
    file.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    // Flushing here brings out write errors that would otherwise pass unnoticed when the stream is
    // destroyed.
    if (!file.flush()) return std::unexpected("cannot write " + path.string());
    return {};
}

}  // namespace engine

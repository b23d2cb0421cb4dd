#include "meta/skin_png.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <png.h>

#include "support/embedded_documents.hpp"

namespace skins {

namespace {

constexpr std::array<std::uint8_t, 8> PNG_SIGNATURE{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::size_t MAX_CHUNKS = 1024;
constexpr std::size_t SIDE = 64;
constexpr std::size_t ROW_BYTES = SIDE * 4;

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
           static_cast<std::uint32_t>(b[at + 2]) << 8 | static_cast<std::uint32_t>(b[at + 3]);
}

const std::array<std::uint32_t, 256>& crc_table() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) c = crc_table()[(c ^ data[i]) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

bool type_is(const std::vector<std::uint8_t>& b, std::size_t at, std::string_view type) {
    return std::memcmp(b.data() + at, type.data(), 4) == 0;
}

// Every chunk's length and CRC, IEND last and empty, no animation: checked before any decoding.
std::optional<std::string_view> walk_chunks(const std::vector<std::uint8_t>& bytes) {
    const std::uint64_t size = bytes.size();
    std::uint64_t offset = 8;
    std::size_t chunks = 0;
    while (size - offset >= 12 && chunks < MAX_CHUNKS) {
        const std::uint64_t length = be32(bytes, offset);
        const std::uint64_t end = offset + length + 12;
        if (end > size) return DAMAGED;
        const std::uint32_t stored = be32(bytes, offset + 8 + length);
        if (crc32(bytes.data() + offset + 4, length + 4) != stored) return DAMAGED;
        if (type_is(bytes, offset + 4, "IEND")) {
            if (length != 0 || end != size) return DAMAGED;
            return std::nullopt;
        }
        ++chunks;
        if (type_is(bytes, offset + 4, "acTL")) return ANIMATED;
        offset = end;
    }
    return DAMAGED;
}

struct MemoryRead {
    const std::vector<std::uint8_t>& bytes;
    std::size_t at = 0;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<MemoryRead*>(png_get_io_ptr(png));
    if (source->bytes.size() - source->at < length) png_error(png, "read past the end");
    std::memcpy(out, source->bytes.data() + source->at, length);
    source->at += length;
}

void decode_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void decode_warning(png_structp, png_const_charp) {}

// Any colour type and bit depth libpng reads, as 8-bit RGBA rows.
std::optional<std::vector<std::uint8_t>> decode_rgba(const std::vector<std::uint8_t>& bytes, std::size_t height) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, decode_error, decode_warning);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return std::nullopt;
    }
    // Sized before the jump point: a longjmp must not skip a change to these objects.
    MemoryRead source{bytes};
    std::vector<std::uint8_t> pixels(height * ROW_BYTES);
    std::vector<png_bytep> rows(height);
    for (std::size_t y = 0; y < height; ++y) rows[y] = pixels.data() + y * ROW_BYTES;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    png_set_read_fn(png, &source, read_from_memory);
    // The chunk walk has bounded the chunks already; the decoder's own cap is lower.
    png_set_chunk_cache_max(png, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    const png_size_t stride = png_get_rowbytes(png, info);
    if (h != height || stride != ROW_BYTES) png_error(png, "unexpected size");
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return pixels;
}

std::size_t opaque_pixels(const std::vector<std::uint8_t>& rgba) {
    std::size_t count = 0;
    for (std::size_t i = 3; i < rgba.size(); i += 4)
        if (rgba[i] >= 128) ++count;
    return count;
}

std::uint8_t& alpha_at(std::vector<std::uint8_t>& rgba, std::size_t x, std::size_t y) {
    return rgba[(y * SIDE + x) * 4 + 3];
}

struct Mirror {
    std::size_t sx, sy, dx, dy, w, h;
};
// The right leg and arm, face by face, become the left ones.
constexpr std::array<Mirror, 12> LEGACY_MIRRORS{{
    {4, 16, 20, 48, 4, 4},
    {8, 16, 24, 48, 4, 4},
    {0, 20, 24, 52, 4, 12},
    {4, 20, 20, 52, 4, 12},
    {8, 20, 16, 52, 4, 12},
    {12, 20, 28, 52, 4, 12},
    {44, 16, 36, 48, 4, 4},
    {48, 16, 40, 48, 4, 4},
    {40, 20, 40, 52, 4, 12},
    {44, 20, 36, 52, 4, 12},
    {48, 20, 32, 52, 4, 12},
    {52, 20, 44, 52, 4, 12},
}};

void convert_legacy(std::vector<std::uint8_t>& rgba) {
    for (const Mirror& m : LEGACY_MIRRORS)
        for (std::size_t row = 0; row < m.h; ++row)
            for (std::size_t i = 0; i < m.w; ++i) {
                const std::size_t from = ((m.sy + row) * SIDE + m.sx + m.w - 1 - i) * 4;
                const std::size_t to = ((m.dy + row) * SIDE + m.dx + i) * 4;
                std::copy_n(rgba.begin() + static_cast<std::ptrdiff_t>(from), 4,
                            rgba.begin() + static_cast<std::ptrdiff_t>(to));
            }
    // Old editors filled the unused hat layer with solid colour; it would cover the head.
    bool hat_opaque = true;
    for (std::size_t y = 0; y < 32 && hat_opaque; ++y)
        for (std::size_t x = 32; x < 64; ++x)
            if (alpha_at(rgba, x, y) < 128) {
                hat_opaque = false;
                break;
            }
    if (hat_opaque)
        for (std::size_t y = 0; y < 32; ++y)
            for (std::size_t x = 32; x < 64; ++x) alpha_at(rgba, x, y) = 0;
    const auto solid = [&](std::size_t x0, std::size_t x1, std::size_t y0, std::size_t y1) {
        for (std::size_t y = y0; y <= y1; ++y)
            for (std::size_t x = x0; x <= x1; ++x) alpha_at(rgba, x, y) = 255;
    };
    solid(0, 31, 0, 15);
    solid(0, 63, 16, 31);
    solid(16, 47, 48, 63);
}

SkinResult decode_failure(std::string_view message) { return std::unexpected(std::string(message)); }

}  // namespace

std::vector<std::uint8_t> blank_rgba_64() { return std::vector<std::uint8_t>(SIDE * SIDE * 4, 0); }

std::optional<std::string_view> class_skin_png(std::uint64_t class_of) {
    if (class_of < 2 || class_of > 9) return std::nullopt;
    return support::embedded_document("class_skin_" + std::to_string(class_of) + ".png");
}

SkinResult decode_skin_png(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() > MAX_SKIN_FILE_BYTES) return decode_failure(TOO_LARGE);
    if (bytes.size() < 33 || !std::equal(PNG_SIGNATURE.begin(), PNG_SIGNATURE.end(), bytes.begin()))
        return decode_failure(NOT_PNG);
    if (be32(bytes, 8) != 13 || !type_is(bytes, 12, "IHDR")) return decode_failure(DAMAGED);
    const std::uint32_t width = be32(bytes, 16), height = be32(bytes, 20);
    if (width != SIDE || (height != 64 && height != 32)) return decode_failure(WRONG_SIZE);
    if (auto refused = walk_chunks(bytes)) return decode_failure(*refused);
    std::optional<std::vector<std::uint8_t>> decoded = decode_rgba(bytes, height);
    if (!decoded) return decode_failure(DAMAGED);
    if (opaque_pixels(*decoded) < 128) return decode_failure(TRANSPARENT);
    CustomSkin skin{blank_rgba_64(), false};
    std::copy(decoded->begin(), decoded->end(), skin.rgba.begin());
    if (height == 32) convert_legacy(skin.rgba);
    if (opaque_pixels(skin.rgba) < 128) return decode_failure(TRANSPARENT);
    return skin;
}

}  // namespace skins

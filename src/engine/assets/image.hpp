#pragma once
// Images: 8-bit RGBA pixels kept readable in main memory, an optional chain
// of mip levels stored one after the other, and the sampler they are drawn
// with. PNG files are read and written through libpng.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <array>

namespace engine {

enum class TextureFormat : std::uint8_t {
    Rgba8UnormSrgb,  // colour textures, decoded to linear light when sampled
    Rgba8Unorm,      // data textures, sampled as stored
};

enum class AddressMode : std::uint8_t { ClampToEdge, Repeat, MirrorRepeat, ClampToBorder };
enum class FilterMode : std::uint8_t { Nearest, Linear };
enum class CompareFunction : std::uint8_t { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class SamplerBorderColor : std::uint8_t { TransparentBlack, OpaqueBlack, OpaqueWhite };

struct SamplerDescriptor {
    std::optional<std::string> label;
    AddressMode address_mode_u = AddressMode::ClampToEdge;
    AddressMode address_mode_v = AddressMode::ClampToEdge;
    AddressMode address_mode_w = AddressMode::ClampToEdge;
    FilterMode mag_filter = FilterMode::Nearest;
    FilterMode min_filter = FilterMode::Nearest;
    FilterMode mipmap_filter = FilterMode::Nearest;
    float lod_min_clamp = 0.0f;
    float lod_max_clamp = 32.0f;
    std::optional<CompareFunction> compare;
    std::uint16_t anisotropy_clamp = 1;
    std::optional<SamplerBorderColor> border_color;

    static SamplerDescriptor nearest() { return {}; }
    static SamplerDescriptor linear() {
        SamplerDescriptor d;
        d.mag_filter = d.min_filter = d.mipmap_filter = FilterMode::Linear;
        return d;
    }
    friend bool operator==(const SamplerDescriptor&, const SamplerDescriptor&) = default;
};

// An image either follows the application's default sampler or has its own.
struct ImageSampler {
    std::optional<SamplerDescriptor> descriptor;  // empty: the default

    static ImageSampler default_sampler() { return {}; }
    static ImageSampler with(SamplerDescriptor d) { return {std::move(d)}; }
    bool is_default() const { return !descriptor.has_value(); }
    friend bool operator==(const ImageSampler&, const ImageSampler&) = default;
};

// The sampler of every image that does not carry its own.
struct DefaultImageSampler {
    SamplerDescriptor descriptor = SamplerDescriptor::linear();
};

struct Image {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    TextureFormat format = TextureFormat::Rgba8UnormSrgb;
    std::vector<std::uint8_t> data;  // level 0 first, then each smaller level
    std::uint32_t mip_level_count = 1;
    ImageSampler sampler;
    // May be drawn into by a camera.
    bool render_target = false;

    // A width x height image filled with one RGBA colour.
    static Image filled(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> rgba,
                        TextureFormat format = TextureFormat::Rgba8UnormSrgb);
    // A transparent image that cameras can draw into.
    static Image new_render_target(std::uint32_t width, std::uint32_t height);

    std::size_t level0_size() const { return std::size_t{width} * height * 4; }
    // Texel (x, y) of level 0 as RGBA bytes; y counts from the top row.
    std::array<std::uint8_t, 4> pixel(std::uint32_t x, std::uint32_t y) const;
    void set_pixel(std::uint32_t x, std::uint32_t y, std::array<std::uint8_t, 4> rgba);
    // New size with one level; level 0 pixels are kept where they still fit.
    void resize(std::uint32_t new_width, std::uint32_t new_height);
};

// The largest width or height a PNG file may have.
inline constexpr std::uint32_t MAX_PNG_SIDE = 16384;

// PNG decoding to RGBA8 (palette, grey and 16-bit files are converted).
std::expected<Image, std::string> decode_png(std::span<const std::uint8_t> bytes);
// PNG encoding of level 0, as bytes or into a file (replacing it).
std::expected<std::vector<std::uint8_t>, std::string> encode_png(const Image& image);
std::expected<void, std::string> save_png(const Image& image, const std::filesystem::path& path);

}  // namespace engine

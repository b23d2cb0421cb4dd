#pragma once
// Draws a UiDrawList into the bound framebuffer with OpenGL: one program,
// one vertex buffer, the glyph atlas as a single-channel texture and images
// through the renderer's textures. Needs the renderer's current GL context.

#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include <glm/vec2.hpp>

#include "engine/assets/asset_store.hpp"
#include "engine/assets/image.hpp"
#include "engine/ui/ui_draw.hpp"

namespace engine {

class GlRenderer;
class GlyphAtlas;

class UiGlPass {
public:
    UiGlPass();
    ~UiGlPass();
    UiGlPass(const UiGlPass&) = delete;
    UiGlPass& operator=(const UiGlPass&) = delete;

    // Into the framebuffer bound now.
    void draw(const UiDrawList& list, glm::uvec2 target_size, const GlyphAtlas& atlas, GlRenderer& renderer,
              const Assets<Image>* images, const SamplerDescriptor& default_sampler);
    // Into the image a camera draws into, on top of what it drew.
    void draw_into_image(const UiDrawList& list, AssetId image, glm::uvec2 size, const GlyphAtlas& atlas,
                         GlRenderer& renderer, const Assets<Image>& images, const SamplerDescriptor& default_sampler);

private:
    void upload_atlas(const GlyphAtlas& atlas);
    void draw_list(const UiDrawList& list, glm::uvec2 target_size, const GlyphAtlas& atlas, GlRenderer& renderer,
                   const Assets<Image>* images, const SamplerDescriptor& default_sampler, bool window);

    // One program per kind of quad: plain colour, image, glyphs. A software
    // rasteriser would otherwise run every kind's fetch for every pixel.
    struct Program {
        std::uint32_t id = 0;
        std::int32_t viewport_location = -1;
        std::int32_t y_down_location = -1;
    };
    std::array<Program, 3> programs_{};
    std::uint32_t vertex_array_ = 0;
    std::uint32_t vertex_buffer_ = 0;
    std::uint32_t atlas_texture_ = 0;
    std::uint32_t atlas_size_ = 0;
    std::uint64_t atlas_version_ = 0;
    struct ImageFramebuffer {
        std::uint32_t framebuffer = 0;
        std::uint32_t texture = 0;
    };
    std::map<AssetId, ImageFramebuffer> framebuffers_;
};

}  // namespace engine

#pragma once
// The OpenGL 4.5 core renderer. It knows nothing of entities: each frame it
// takes plain lists of views, drawables and the sun, plus the asset stores,
// and draws every view into its target. The engine's render plugin gathers
// those lists from the world.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/assets/asset_store.hpp"
#include "engine/assets/image.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/light.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "engine/render/post_effects.hpp"
#include "engine/render/render_stats.hpp"
#include "engine/render/window_rect.hpp"

namespace engine {

struct DrawItem {
    std::uint64_t key = 0;  // the caller's name for it (an entity); reported back when seen
    AssetId mesh;
    AssetId material;
    glm::mat4 world{1.0f};
    bool casts_shadows = true;
    bool receives_shadows = true;
    RenderLayers layers;
};

struct SunSetup {
    glm::vec3 direction{0.0f, -1.0f, 0.0f};  // the way the light travels
    DirectionalLight light;
    CascadeShadowConfig cascades;
    bool lights_fog = false;  // the sun carries VolumetricLight: shafts in fog volumes
};

// A fog box: the unit cube under `world_from_local`.
struct FogVolumeSetup {
    glm::mat4 world_from_local{1.0f};
    FogVolume volume;
};

struct ViewSetup {
    glm::mat4 world_from_view{1.0f};  // the camera's global transform
    Projection projection = PerspectiveProjection{};
    RenderTarget target;
    std::int32_t order = 0;
    std::optional<Color> clear_color;  // none: keep what the target holds
    Msaa msaa = Msaa::Sample4;
    bool hdr = false;
    Tonemapping tonemapping = Tonemapping::None;
    DebandDither deband = DebandDither::Disabled;
    ColorGrading grading;
    std::optional<DistanceFog> fog;
    RenderLayers layers;
    ShadowFilteringMethod shadow_filter = ShadowFilteringMethod::Gaussian;
    std::optional<Bloom> bloom;
    std::optional<VolumetricFog> volumetric_fog;  // drawn when fog volumes exist
    std::optional<ScreenSpaceReflections> reflections;
    float exposure = 1.0f / (1.2f * 831.7464f);  // a camera at EV100 9.7
};

struct FrameInput {
    std::vector<ViewSetup> views;
    std::vector<DrawItem> items;
    std::optional<SunSetup> sun;
    std::vector<FogVolumeSetup> fog_volumes;  // the first eight are drawn
    AmbientLight ambient;
    std::uint32_t shadow_map_size = 2048;
    SamplerDescriptor default_sampler = SamplerDescriptor::linear();
    Color window_clear_color = Color::black();  // shown when no camera draws the window
    // On a software rasteriser, which pays for every sample, a view's
    // multisampling is realised by smoothing the geometry edges of a
    // single-sample scene: about a third of the cost, block textures as crisp.
    bool smooth_edges_in_software = false;
    // The window's image reaches no display (an offscreen video driver) and no
    // read-back this frame: a smoothing pass over it would serve nobody.
    bool window_unseen = false;
    // What the interface will cover with opaque colour after every view:
    // views of the window leave the scene there undrawn.
    std::vector<WindowRect> window_occluders;
    // Called once, before this frame's first draw into the window: the frame
    // before it is presented there, so that this one's scenes are set up
    // while the rasteriser still draws that one.
    std::function<void()> before_window_drawn;
    const Assets<Mesh>* meshes = nullptr;
    const Assets<StandardMaterial>* materials = nullptr;
    const Assets<Image>* images = nullptr;
};

struct FrameOutput {
    RenderStats stats;
    std::vector<std::uint64_t> visible_keys;           // items inside at least one view, sorted
    std::vector<std::vector<std::uint64_t>> per_view;  // the same per view, in the order of FrameInput::views
};

class GlRenderer {
public:
    // Needs a current OpenGL 4.5 core context; `window_size` reports the
    // default framebuffer's size in pixels.
    explicit GlRenderer(std::function<glm::uvec2()> window_size);
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    FrameOutput render(const FrameInput& frame);

    // The pixels of the window or of an image target as drawn by the latest
    // render, top row first. Read before presenting.
    std::optional<Image> read_window() const;
    std::optional<Image> read_image(AssetId image) const;

    // The GL texture an image is drawn with (a camera's target when it is
    // one); 0 when the image is unknown. For the interface's own drawing.
    std::uint32_t texture_for(AssetId image, const Assets<Image>& images, const SamplerDescriptor& default_sampler);
    std::uint32_t sampler_for(AssetId image, const Assets<Image>& images, const SamplerDescriptor& default_sampler);

    // Mesa's llvmpipe or softpipe: every pixel costs the processor.
    bool software() const;

    // Passes drawn into the window after every camera, in order (the interface).
    void set_overlay(std::function<void(glm::uvec2 window_size)> overlay) { overlay_ = std::move(overlay); }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::function<void(glm::uvec2)> overlay_;
};

}  // namespace engine

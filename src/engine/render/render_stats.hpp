#pragma once
// What the renderer drew in the latest frame.

#include <cstdint>
#include <string>

namespace engine {

struct RenderStats {
    std::uint32_t views = 0;
    std::uint32_t draw_calls = 0;      // including shadow passes
    std::uint32_t drawn_objects = 0;   // per view, summed
    std::uint32_t culled_objects = 0;  // outside a view's frustum or layers
    std::uint64_t triangles = 0;
    std::uint32_t shadow_cascades = 0;
    double cpu_frame_ms = 0.0;  // time spent in the renderer this frame
    std::uint64_t frames = 0;
};

// The OpenGL driver's own description of itself, read once when the renderer starts.
struct RendererInfo {
    std::string vendor;
    std::string renderer;
    std::string version;
};

}  // namespace engine

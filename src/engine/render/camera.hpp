#pragma once
// Cameras: what they draw into, in which order, with which projection.

#include <cstdint>
#include <optional>
#include <variant>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include "engine/assets/handle.hpp"
#include "engine/assets/image.hpp"
#include "engine/render/color.hpp"

namespace engine {

// Where a camera draws: the primary window or an image of the image store.
struct RenderTarget {
    std::optional<Handle<Image>> image;  // empty: the primary window
    float scale_factor = 1.0f;           // image targets only

    static RenderTarget window() { return {}; }
    static RenderTarget to_image(Handle<Image> h, float scale = 1.0f) { return {h, scale}; }
    bool is_window() const { return !image.has_value(); }
};

enum class ClearColorKind : std::uint8_t { Default, Custom, None };
struct ClearColorConfig {
    ClearColorKind kind = ClearColorKind::Default;  // Default: the ClearColor resource
    Color color = Color::black();

    static ClearColorConfig custom(Color c) { return {ClearColorKind::Custom, c}; }
    static ClearColorConfig none() { return {ClearColorKind::None, {}}; }
};

struct Camera {
    bool is_active = true;
    std::int32_t order = 0;  // lower orders draw first
    RenderTarget target;
    ClearColorConfig clear_color;
};

// Marks a camera that draws the 3-D scene.
struct Camera3d {};
// Marks a camera that draws in high dynamic range.
struct Hdr {};

struct PerspectiveProjection {
    float fov = 0.7853982f;     // vertical, radians
    float aspect_ratio = 1.0f;  // replaced by the target's aspect when drawn
    float near = 0.1f;
    float far = 1000.0f;
};

enum class ScalingModeKind : std::uint8_t { WindowSize, Fixed, FixedVertical, FixedHorizontal };
struct ScalingMode {
    ScalingModeKind kind = ScalingModeKind::WindowSize;
    float width = 1.0f;   // Fixed and FixedHorizontal
    float height = 1.0f;  // Fixed and FixedVertical
};

struct OrthographicProjection {
    float near = 0.0f;
    float far = 1000.0f;
    float scale = 1.0f;
    ScalingMode scaling_mode;
    glm::vec2 viewport_origin{0.5f, 0.5f};
};

using Projection = std::variant<PerspectiveProjection, OrthographicProjection>;

// The projection matrix for a target of the given size in pixels.
glm::mat4 projection_matrix(const Projection& projection, glm::vec2 target_size);
float projection_near(const Projection& projection);
float projection_far(const Projection& projection);

// Which layers an entity is on, or which a camera sees; layer 0 by default.
struct RenderLayers {
    std::uint32_t mask = 1;

    static RenderLayers layer(unsigned n) { return {1u << n}; }
    RenderLayers with(unsigned n) const { return {mask | (1u << n)}; }
    bool intersects(const RenderLayers& other) const { return (mask & other.mask) != 0; }
    friend bool operator==(const RenderLayers&, const RenderLayers&) = default;
};

enum class Msaa : std::uint8_t { Off = 1, Sample2 = 2, Sample4 = 4, Sample8 = 8 };

}  // namespace engine

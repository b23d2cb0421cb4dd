/*
 * Holds image settings as plain values that sit on entities as components and are copied into the
 * renderer's input each frame. Most belong to a camera: where one of the optional effects is
 * absent, the view's field stays empty, and where grading is absent its defaults apply. Fog in
 * volumes is split over three entities: VolumetricFog on the camera, FogVolume on the box and
 * VolumetricLight on the sun. Larger settings are built by nesting smaller ones, such as a falloff
 * inside DistanceFog.
 */
#pragma once
// Per-camera image settings: fog, tonemapping, colour grading, bloom,
// reflections and prepass markers. Each is a component tests can read; the
// renderer honours distance fog, tonemapping, grading and multisampling, the
// rest are carried as data until their look is built.

#include <cstdint>
#include <optional>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/assets/handle.hpp"
#include "engine/assets/image.hpp"
#include "engine/render/color.hpp"

namespace engine {

enum class Tonemapping : std::uint8_t {
    None,
    Reinhard,
    ReinhardLuminance,
    AcesFitted,
    AgX,
};

enum class DebandDither : std::uint8_t { Disabled, Enabled };

struct ColorGradingGlobal {
    float exposure = 0.0f;  // stops
    float temperature = 0.0f;
    float tint = 0.0f;
    float hue = 0.0f;
    float post_saturation = 1.0f;
    float midtones_range_start = 0.2f;
    float midtones_range_end = 0.7f;
    // Compares floats exactly, with no tolerance, and so do the two comparisons below that build
    // on the same rule.
    friend bool operator==(const ColorGradingGlobal&, const ColorGradingGlobal&) = default;
};

struct ColorGradingSection {
    float saturation = 1.0f;
    float contrast = 1.0f;
    float gamma = 1.0f;
    float gain = 1.0f;
    float lift = 0.0f;
    friend bool operator==(const ColorGradingSection&, const ColorGradingSection&) = default;
};

struct ColorGrading {
    ColorGradingGlobal global;
    ColorGradingSection shadows;
    ColorGradingSection midtones;
    ColorGradingSection highlights;

    // Touches two global values; the three tonal sections keep their defaults. Exposure is in
    // stops, so 1.0 stands for twice the light and -1.0 for half.
    static ColorGrading with_exposure_and_saturation(float exposure, float post_saturation) {
        ColorGrading g;
        g.global.exposure = exposure;
        g.global.post_saturation = post_saturation;
        return g;
    }
    friend bool operator==(const ColorGrading&, const ColorGrading&) = default;
};

enum class FogFalloffKind : std::uint8_t { Linear, Exponential, ExponentialSquared, Atmospheric };
// One struct carries the parameters of all the kinds, and `kind` tells which of them count. The
// others may hold leftover defaults and should not be read.
struct FogFalloff {
    FogFalloffKind kind = FogFalloffKind::Linear;
    float start = 0.0f;            // Linear
    float end = 100.0f;            // Linear
    float density = 0.05f;         // Exponential kinds
    glm::vec3 extinction{0.0f};    // Atmospheric
    glm::vec3 inscattering{0.0f};  // Atmospheric

    // Values are matched to fields by position, so reordering the float fields would still compile
    // but fill the wrong ones.
    static FogFalloff linear(float start, float end) { return {FogFalloffKind::Linear, start, end}; }
    // The two zeros fill start and end merely to reach density; this kind does not use them.
    static FogFalloff exponential(float density) { return {FogFalloffKind::Exponential, 0, 0, density}; }
};

struct DistanceFog {
    Color color = Color::linear_rgba(1.0f, 1.0f, 1.0f, 1.0f);
    Color directional_light_color = Color::linear_rgba(0.0f, 0.0f, 0.0f, 0.0f);
    float directional_light_exponent = 8.0f;
    FogFalloff falloff;
};

struct VolumetricFog {
    Color ambient_color = Color::white();
    float ambient_intensity = 0.1f;
    float jitter = 0.0f;
    std::uint32_t step_count = 64;
};

// A box of fog (the unit cube under the entity's transform).
struct FogVolume {
    Color fog_color = Color::white();
    float density_factor = 0.1f;
    std::optional<Handle<Image>> density_texture;
    glm::vec3 density_texture_offset{0.0f};
    float absorption = 0.3f;
    float scattering = 0.3f;
    float scattering_asymmetry = 0.5f;
    Color light_tint = Color::white();
    float light_intensity = 1.0f;
};

// Marks a directional light whose light shows in fog volumes.
struct VolumetricLight {};

enum class BloomCompositeMode : std::uint8_t { EnergyConserving, Additive };
struct BloomPrefilter {
    float threshold = 0.0f;
    float threshold_softness = 0.0f;
};
struct Bloom {
    float intensity = 0.15f;
    float low_frequency_boost = 0.7f;
    float low_frequency_boost_curvature = 0.95f;
    float high_pass_frequency = 1.0f;
    BloomPrefilter prefilter;
    BloomCompositeMode composite_mode = BloomCompositeMode::EnergyConserving;
    std::uint32_t max_mip_dimension = 512;
    glm::vec2 scale{1.0f, 1.0f};
};

struct ScreenSpaceReflections {
    float perceptual_roughness_threshold = 0.1f;
    float thickness = 0.25f;
    std::uint32_t linear_steps = 16;
    float linear_march_exponent = 1.0f;
    std::uint32_t bisection_steps = 4;
    bool use_secant = true;
};

// These markers are empty, so presence on an entity is all they can say.
struct DepthPrepass {};
struct DeferredPrepass {};
struct NormalPrepass {};
// Unlike the markers above it has a flag, so it can stay on an entity while switched off.
struct Fxaa {
    bool enabled = true;
};

}  // namespace engine

#pragma once
// The sun, its cascaded shadows, ambient light and the clear colour.

#include <cstdint>
#include <vector>

#include "engine/render/color.hpp"

namespace engine {

struct DirectionalLight {
    Color color = Color::white();
    float illuminance = 10000.0f;  // lux
    bool shadows_enabled = false;
    bool contact_shadows_enabled = false;
    float shadow_depth_bias = 0.02f;
    float shadow_normal_bias = 1.8f;
};

struct Cascade {
    float far_bound;
};

// The far bound of each cascade in view depth, nearest first.
struct CascadeShadowConfig {
    std::vector<float> bounds;
    float overlap_proportion = 0.2f;
    float minimum_distance = 0.1f;
};

struct CascadeShadowConfigBuilder {
    std::uint32_t num_cascades = 4;
    float minimum_distance = 0.1f;
    float maximum_distance = 150.0f;
    float first_cascade_far_bound = 5.0f;
    float overlap_proportion = 0.2f;

    // Far bounds grow geometrically from the first to the maximum distance.
    CascadeShadowConfig build() const;
};

// Size in texels of each directional shadow map (a power of two).
struct DirectionalLightShadowMap {
    std::uint32_t size = 2048;
};

// Entities with this marker cast no shadow; with the other, receive none.
struct NotShadowCaster {};
struct NotShadowReceiver {};

enum class ShadowFilteringMethod : std::uint8_t { Hardware2x2, Gaussian, Temporal };

struct AmbientLight {
    Color color = Color::white();
    float brightness = 80.0f;
    bool affects_lightmapped_meshes = true;
};

// The colour a camera clears to unless it chooses its own.
struct ClearColor {
    Color color = Color::srgb(0.169f, 0.169f, 0.169f);
};

}  // namespace engine

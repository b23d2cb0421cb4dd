/*
 * Plain surface settings that a mesh is drawn with, where a default-constructed material is white,
 * opaque and culls back faces. The alpha mode pairs a blending kind with a cutoff, and the rest
 * are independent values.
 */
#pragma once
// The physically based material every mesh is drawn with.

#include <cstdint>
#include <optional>

#include <glm/mat3x3.hpp>

#include "engine/assets/handle.hpp"
#include "engine/assets/image.hpp"
#include "engine/render/color.hpp"

namespace engine {

enum class AlphaModeKind : std::uint8_t { Opaque, Mask, Blend, Premultiplied, Add, Multiply };

struct AlphaMode {
    AlphaModeKind kind = AlphaModeKind::Opaque;
    float cutoff = 0.5f;  // Mask only: fragments with alpha below are dropped

    // Kinds without a use for the cutoff still set it to 0.5, because the defaulted comparison
    // includes it: two blend() values must compare equal.
    static AlphaMode opaque() { return {AlphaModeKind::Opaque, 0.5f}; }
    static AlphaMode mask(float cutoff) { return {AlphaModeKind::Mask, cutoff}; }
    static AlphaMode blend() { return {AlphaModeKind::Blend, 0.5f}; }
    static AlphaMode add() { return {AlphaModeKind::Add, 0.5f}; }
    // Mask counts as not transparent, since a fragment is either dropped or kept.
    bool is_transparent() const { return kind != AlphaModeKind::Opaque && kind != AlphaModeKind::Mask; }
    friend bool operator==(const AlphaMode&, const AlphaMode&) = default;
};

enum class Face : std::uint8_t { Front, Back };

struct StandardMaterial {
    Color base_color = Color::white();
    std::optional<Handle<Image>> base_color_texture;
    Color emissive = Color::black();  // linear
    float perceptual_roughness = 0.5f;
    float metallic = 0.0f;
    float reflectance = 0.5f;
    AlphaMode alpha_mode = AlphaMode::opaque();
    std::optional<Face> cull_mode = Face::Back;
    bool double_sided = false;
    bool unlit = false;
    bool fog_enabled = true;
    glm::mat3 uv_transform{1.0f};  // applied to texture coordinates
};

}  // namespace engine

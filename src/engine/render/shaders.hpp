#pragma once
// The GLSL programs of the renderer.

namespace engine::shaders {

extern const char* const MESH_VERTEX;
extern const char* const MESH_FRAGMENT;
extern const char* const SHADOW_VERTEX;
extern const char* const SHADOW_FRAGMENT;
extern const char* const POST_VERTEX;
extern const char* const POST_FRAGMENT;

}  // namespace engine::shaders

#pragma once
// The GLSL programs of the renderer.

namespace engine::shaders {

extern const char* const MESH_VERTEX;
// Compiled in variants by the defines ALPHA_MASK (may discard fragments,
// which costs the early depth test), UNLIT, FOG and SHADOWS: the software
// rasteriser runs every branch of a shader, so unused paths are left out.
extern const char* const MESH_FRAGMENT;
extern const char* const SHADOW_VERTEX;
extern const char* const SHADOW_FRAGMENT;
extern const char* const POST_VERTEX;
extern const char* const POST_FRAGMENT;
extern const char* const EDGE_BLOCKS_FRAGMENT;  // drawn with POST_VERTEX at half size
// Effect passes, each a full-screen triangle drawn with POST_VERTEX.
extern const char* const VOLUMETRIC_FRAGMENT;
extern const char* const SSR_FRAGMENT;
extern const char* const BLOOM_DOWN_FRAGMENT;
extern const char* const BLOOM_UP_FRAGMENT;

}  // namespace engine::shaders

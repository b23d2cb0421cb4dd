/*
 * Holds the GLSL sources that draw the scene and turn it into the final image, as constant strings
 * for the renderer to compile. The mesh pair shades geometry and looks up the depth that the
 * shadow pair wrote; the edge pass reduces scene depth to bit masks, and the post stage reads
 * scene, masks, fog and bloom to write the displayed colour. Adjacent string literals join, so the
 * two macros paste one GLSL helper into several programs and keep their results identical.
 * Attribute locations, texture bindings, uniform names and the mask's bit layout are contracts
 * between stages, so change both sides together.
 */
#include "engine/render/shaders.hpp"

namespace engine::shaders {

// Linear light to sRGB-encoded values. The power segment is a fit in square
// roots, within a hundredth of a step of 8-bit output: the software
// rasteriser's pow costs several times as much, and every pixel pays it.
#define TO_SRGB_GLSL                                                                                        \
    "vec3 to_srgb(vec3 c) {\n"                                                                              \
    "    c = clamp(c, 0.0, 1.0);\n"                                                                         \
    "    vec3 s1 = sqrt(c), s2 = sqrt(s1), s3 = sqrt(s2);\n"                                                \
    "    vec3 power = 0.65402330 * s1 + 0.68865021 * s2 - 0.31842975 * s3 - 0.02019993 * c - 0.00407612;\n" \
    "    return mix(c * 12.92, power, step(vec3(0.0031308), c));\n"                                         \
    "}\n"

// Whether depth `c` at pixel `p` leaves the line of its neighbours `around`
// (left, right, below, above). Depth is affine on the screen across a flat
// surface, so a bend is a silhouette or a crease.
// clang-format off
#define DEPTH_BENDS_GLSL \
    "bool depth_bends(float c, vec4 around, ivec2 p, ivec2 size) {\n" \
    "    vec4 rise = abs(around - c);\n" \
    "    vec2 bend = abs(around.xz + around.yw - 2.0 * c);\n" \
    /* On the border the clamped neighbour is the pixel itself, which bends \
       any sloped surface (a floor along the bottom row): the axis that \
       leaves the target is not tested there. */ \
    "    bvec2 inside = bvec2(p.x > 0 && p.x < size.x - 1, p.y > 0 && p.y < size.y - 1);\n" \
    /* Scale-free: the bend against the steeper side, with a floor for the \
       depth buffer's own rounding. */ \
    "    bvec2 bent = greaterThan(bend, 0.25 * (max(rise.xz, rise.yw) + 4e-6));\n" \
    "    return (inside.x && bent.x) || (inside.y && bent.y);\n" \
    "}\n"
// clang-format on

const char* const MESH_VERTEX = R"(#version 450 core
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 a_color;
layout(location = 4) in mat4 a_model;
uniform mat4 u_view_proj;
uniform mat3 u_uv_transform;
out vec3 v_world;
out vec3 v_normal;
out vec2 v_uv;
out vec4 v_color;
void main() {
    vec4 world = a_model * vec4(a_position, 1.0);
    v_world = world.xyz;
    // The cofactor matrix turns normals like the inverse transpose, up to a
    // scale that the fragment stage normalises away, at a fraction of the cost.
    mat3 m = mat3(a_model);
    mat3 cofactor = mat3(cross(m[1], m[2]), cross(m[2], m[0]), cross(m[0], m[1]));
    v_normal = cofactor * a_normal * sign(dot(m[0], cofactor[0]));
    v_uv = (u_uv_transform * vec3(a_uv, 1.0)).xy;
    v_color = a_color;
    gl_Position = u_view_proj * world;
}
)";

// Shades in linear light and encodes only under ENCODE_SRGB. The first cascade whose far limit
// exceeds the view depth is used, so u_cascade_far must ascend and u_cascade_count stay within 4;
// beyond the last cascade, or outside its map, the surface counts as lit. Masked materials need
// both mode 1 and ALPHA_MASK, or nothing is discarded. Fog comes after exposure, so its colour is
// not scaled by it: linear fog from 10 to 50 gives (20 - 10) / 40 = 0.25 at distance 20.
// Premultiplying follows fog so that fog is weighted by alpha too; mode 4 then zeroes alpha, which
// makes a premultiplied blend purely additive.
const char* const MESH_FRAGMENT = R"(#version 450 core
in vec3 v_world;
in vec3 v_normal;
in vec2 v_uv;
in vec4 v_color;
layout(location = 0) out vec4 o_color;
#ifdef NORMALS
layout(location = 1) out vec4 o_normal;  // read by screen-space reflections
#endif

layout(binding = 0) uniform sampler2D u_texture;
layout(binding = 1) uniform sampler2DArrayShadow u_shadow_map;

uniform vec4 u_base_color;       // linear
uniform vec3 u_emissive;         // linear
uniform float u_roughness;
uniform float u_metallic;
uniform float u_reflectance;
uniform int u_alpha_mode;        // 0 opaque, 1 mask, 2 blend, 3 premultiplied, 4 add, 5 multiply
uniform float u_alpha_cutoff;
uniform bool u_double_sided;

uniform vec3 u_camera_position;
uniform mat4 u_view;
uniform float u_exposure;
uniform vec3 u_ambient;          // colour times brightness

uniform bool u_sun_present;
uniform vec3 u_sun_to_light;     // unit vector towards the sun
uniform vec3 u_sun_light;        // colour times illuminance
uniform int u_cascade_count;
uniform mat4 u_cascade_from_world[4];
uniform float u_cascade_far[4];
uniform float u_cascade_normal_bias[4];
uniform float u_cascade_depth_bias[4];

uniform int u_fog_mode;          // 0 none, 1 linear, 2 exponential, 3 exponential squared, 4 atmospheric
uniform vec4 u_fog_color;
uniform vec4 u_fog_light_color;
uniform float u_fog_light_exponent;
uniform vec3 u_fog_params;       // start, end, density
uniform vec3 u_fog_extinction;
uniform vec3 u_fog_inscattering;

const float PI = 3.14159265;
)" TO_SRGB_GLSL R"(
#ifdef SHADOWS
float sample_shadow(vec3 normal) {
    float depth = -(u_view * vec4(v_world, 1.0)).z;
    int cascade = -1;
    for (int i = 0; i < u_cascade_count; ++i) {
        if (depth < u_cascade_far[i]) { cascade = i; break; }
    }
    if (cascade < 0) return 1.0;
    vec3 offset_world = v_world + normal * u_cascade_normal_bias[cascade];
    vec4 light = u_cascade_from_world[cascade] * vec4(offset_world, 1.0);
    vec3 coords = light.xyz / light.w * 0.5 + 0.5;
    if (any(lessThan(coords.xy, vec2(0.0))) || any(greaterThan(coords.xy, vec2(1.0)))) return 1.0;
    float reference = coords.z - u_cascade_depth_bias[cascade];
    // The filter is fixed per variant (SHADOW_FILTER 0 hardware 2x2, 1
    // Gaussian, 2 a 3x3 tent): the rasteriser would run every branch.
#if SHADOW_FILTER == 0
    return texture(u_shadow_map, vec4(coords.xy, float(cascade), reference));
#else
    vec2 texel = 1.0 / vec2(textureSize(u_shadow_map, 0).xy);
    float sum = 0.0;
#if SHADOW_FILTER == 2
    // Four bilinear comparisons half a texel apart: a 3 x 3 tent.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            sum += texture(u_shadow_map, vec4(coords.xy + (vec2(x, y) - 0.5) * texel, float(cascade), reference));
    return sum * 0.25;
#else
    // Soft: nine bilinear comparisons a texel apart with 1-2-1 weights, a
    // Gaussian-like 4 x 4 texel footprint whose edge fades over two texels.
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            float w = (2.0 - abs(float(x))) * (2.0 - abs(float(y)));
            sum += w * texture(u_shadow_map, vec4(coords.xy + vec2(x, y) * texel, float(cascade), reference));
        }
    }
    return sum / 16.0;
#endif
#endif
}

#endif

vec3 apply_fog(vec3 color) {
    vec3 to_fragment = v_world - u_camera_position;
    float distance = length(to_fragment);
    vec3 fog = u_fog_color.rgb;
    if (u_sun_present && u_fog_light_color.a > 0.0) {
        float facing = max(dot(normalize(to_fragment), u_sun_to_light), 0.0);
        fog = mix(fog, u_fog_light_color.rgb, pow(facing, u_fog_light_exponent) * u_fog_light_color.a);
    }
    if (u_fog_mode == 4) {
        vec3 extinction = exp(-distance * u_fog_extinction);
        vec3 inscattering = exp(-distance * u_fog_inscattering);
        return color * extinction + fog * (1.0 - inscattering) * u_fog_color.a;
    }
    float amount;
    if (u_fog_mode == 1) amount = clamp((distance - u_fog_params.x) / max(u_fog_params.y - u_fog_params.x, 1e-5), 0.0, 1.0);
    else if (u_fog_mode == 2) amount = 1.0 - exp(-distance * u_fog_params.z);
    else amount = 1.0 - exp(-pow(distance * u_fog_params.z, 2.0));
    return mix(color, fog, amount * u_fog_color.a);
}

void main() {
#ifdef TEXTURED
    vec4 base = u_base_color * v_color * texture(u_texture, v_uv);
#else
    vec4 base = u_base_color * v_color;
#endif
    if (u_alpha_mode == 1) {
#ifdef ALPHA_MASK
        if (base.a < u_alpha_cutoff) discard;
#endif
        base.a = 1.0;
    } else if (u_alpha_mode == 0) {
        base.a = 1.0;
    }
    vec3 color;
#if !defined(UNLIT) || defined(NORMALS)
    vec3 n = normalize(v_normal);
    if (u_double_sided && !gl_FrontFacing) n = -n;
#endif
#ifdef UNLIT
    color = base.rgb;
#ifdef NORMALS
    o_normal = vec4(n * 0.5 + 0.5, 1.0);
#endif
#else
    {
#ifdef NORMALS
        o_normal = vec4(n * 0.5 + 0.5, u_roughness);
#endif
        vec3 v = normalize(u_camera_position - v_world);
        vec3 diffuse_color = base.rgb * (1.0 - u_metallic);
        vec3 lit = diffuse_color * u_ambient;
        if (u_sun_present) {
            vec3 l = u_sun_to_light;
            float n_dot_l = max(dot(n, l), 0.0);
#ifdef SHADOWS
            float shadow = n_dot_l > 0.0 ? sample_shadow(n) : 1.0;
#else
            float shadow = 1.0;
#endif
            float roughness = max(u_roughness * u_roughness, 0.045);
            vec3 h = normalize(l + v);
            float n_dot_h = max(dot(n, h), 0.0);
            float n_dot_v = max(dot(n, v), 1e-4);
            float a2 = roughness * roughness;
            float d = a2 / (PI * pow(n_dot_h * n_dot_h * (a2 - 1.0) + 1.0, 2.0));
            float k = roughness * 0.5;
            float g = (n_dot_l / (n_dot_l * (1.0 - k) + k)) * (n_dot_v / (n_dot_v * (1.0 - k) + k));
            vec3 f0 = mix(vec3(0.16 * u_reflectance * u_reflectance), base.rgb, u_metallic);
            vec3 f = f0 + (1.0 - f0) * pow(1.0 - max(dot(v, h), 0.0), 5.0);
            vec3 specular = d * g * f / max(4.0 * n_dot_l * n_dot_v, 1e-4);
            lit += (diffuse_color / PI + specular) * u_sun_light * n_dot_l * shadow;
        }
        color = (lit + u_emissive) * u_exposure;
    }
#endif
#ifdef FOG
    color = apply_fog(color);
#endif
    if (u_alpha_mode == 3 || u_alpha_mode == 4) color *= base.a;
    if (u_alpha_mode == 4) base.a = 0.0;
#ifdef ENCODE_SRGB
    color = to_srgb(color);
#endif
    o_color = vec4(color, base.a);
}
)";

// Places casters in a light's clip space. Attribute locations repeat those of MESH_VERTEX, so one
// vertex layout can feed both programs; normal and colour, at 1 and 3, are left out because depth
// does not need them. The per-instance matrix a_model takes four consecutive locations, 4 to 7,
// one a column, which must stay free of other attributes. The UV transform is applied exactly as
// in MESH_VERTEX: if the two differed, the holes of a masked texture would fall in different
// places in the shadow and on the surface.
const char* const SHADOW_VERTEX = R"(#version 450 core
layout(location = 0) in vec3 a_position;
layout(location = 2) in vec2 a_uv;
layout(location = 4) in mat4 a_model;
uniform mat4 u_light_from_world;
uniform mat3 u_uv_transform;
out vec2 v_uv;
void main() {
    v_uv = (u_uv_transform * vec3(a_uv, 1.0)).xy;
    gl_Position = u_light_from_world * a_model * vec4(a_position, 1.0);
}
)";

// Has no colour output, since the pass is only after depth. Without ALPHA_MASK the body is empty
// and the rasterised depth is written as it is, which leaves early depth testing possible; with
// it, a discarded fragment writes no depth and so lets light through. The test is strict, as in
// MESH_FRAGMENT: a base alpha of 0.8 over a texel alpha of 0.5 gives 0.4, dropped at a cutoff of
// 0.5, while an alpha equal to the cutoff is kept. Texture unit 0 must hold the material's texture
// in that variant.
const char* const SHADOW_FRAGMENT = R"(#version 450 core
in vec2 v_uv;
layout(binding = 0) uniform sampler2D u_texture;
uniform float u_alpha_cutoff;
uniform float u_base_alpha;
void main() {
#ifdef ALPHA_MASK
    if (u_base_alpha * texture(u_texture, v_uv).a < u_alpha_cutoff) discard;
#endif
}
)";

// Builds one triangle that covers the whole target from gl_VertexID alone, so it takes no
// attributes and must be drawn as three vertices counted from 0. Ids 0, 1 and 2 give corners
// (0,0), (2,0) and (0,2), hence clip positions (-1,-1), (3,-1) and (-1,3); the parts beyond 1 are
// clipped away, and there is no diagonal seam as between two triangles. Nothing is passed on,
// because the fragment stages work from gl_FragCoord. With the default depth range z = 0 becomes
// depth 0.5, between the 0 and 1 that EDGE_MARK writes, so a depth comparison can tell the two
// apart.
const char* const POST_VERTEX = R"(#version 450 core
void main() {
    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Order matters: fog and bloom are mixed in linear light, then exposure, grading and tone mapping,
// then saturation, encoding and, last, dither of at most half an 8-bit step, where steps are even.
// ENCODED_SCENE returns before all that. SCENE_SAMPLES takes precedence over EDGE_AA. Mask lookup
// mirrors EDGE_BLOCKS_FRAGMENT: pixel (5,2) reads block (2,1), bit 1. In depth_bends, a row 0.50,
// 0.51, 0.52 bends by 0, while 0.50, 0.51, 0.60 bends by 0.08 against a limit near 0.0225 and is
// an edge. EDGE_GATED skips that test, so it relies on the depth comparison being set up.
const char* const POST_FRAGMENT = R"(#version 450 core
#ifdef SCENE_SAMPLES
layout(binding = 0) uniform sampler2DMS u_scene;
#else
layout(binding = 0) uniform sampler2D u_scene;
#endif
layout(binding = 1) uniform sampler2D u_fog;    // low resolution: in-scattered light, transmittance
layout(binding = 2) uniform sampler2D u_bloom;  // the largest level of the bloom chain
layout(location = 0) out vec4 o_color;
// Each view's choices are compiled in (the rasteriser would run every
// branch): TONEMAPPING (the Tonemapping enumeration), FOG_ON, BLOOM_MODE (0
// none, 1 energy conserving, 2 additive), GRADE (sections not neutral), DEBAND.
uniform float u_bloom_blend;
uniform float u_exposure_scale;
uniform float u_post_saturation;
uniform vec2 u_midtones_range;
uniform vec4 u_section[3];     // saturation, contrast, gamma, gain per section
uniform float u_section_lift[3];

float luminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

#ifdef EDGE_AA
// A single-sample scene smoothed along its geometry edges, where a software
// rasteriser would pay four times over for multisampling. Edges are found in
// depth, which is affine on the screen across any flat surface: a pixel whose
// depth leaves the line of its neighbours sits on a silhouette or a crease,
// and texture detail never counts, so the block textures stay crisp.
// EDGE_MARK draws the scene as usual and leaves in the target's depth 0 on
// the edges that EDGE_BLOCKS_FRAGMENT found and 1 elsewhere, so that
// EDGE_AA, tested against it, runs on the edges alone.
layout(binding = 3) uniform sampler2D u_depth;

)" DEPTH_BENDS_GLSL R"(

bool geometry_edge(ivec2 p) {
    // Two gathers hold the pixel, its four neighbours and two diagonals.
    ivec2 size = textureSize(u_depth, 0);
    vec2 texel = 1.0 / vec2(size);
    vec4 low = textureGather(u_depth, vec2(p) * texel);             // (-1,0) (0,0) (0,-1) (-1,-1)
    vec4 high = textureGather(u_depth, vec2(p + ivec2(1)) * texel);  // (0,1) (1,1) (1,0) (0,0)
    return depth_bends(low.y, vec4(low.x, high.z, low.z, high.x), p, size);
}
#endif
#ifdef EDGE_MARK
// The edges of each 2 x 2 block, one bit a pixel (see EDGE_BLOCKS_FRAGMENT).
layout(binding = 4) uniform usampler2D u_edge_blocks;

bool marked_edge(ivec2 p) {
    uint bits = texelFetch(u_edge_blocks, p >> 1, 0).r;
    return ((bits >> uint((p.x & 1) | ((p.y & 1) << 1))) & 1u) != 0u;
}
#endif

#ifdef EDGE_AA
float aa_luma(vec3 c) {
#ifdef ENCODED_SCENE
    return dot(c, vec3(0.299, 0.587, 0.114));
#else
    c = c / (1.0 + c);
    return sqrt(dot(c, vec3(0.299, 0.587, 0.114)));
#endif
}

// Blends along the edge's direction, found from the luma of the four
// diagonal neighbours.
vec4 smooth_edges(vec2 uv, vec2 texel) {
    vec4 m = textureLod(u_scene, uv, 0.0);
    float l_nw = aa_luma(textureLodOffset(u_scene, uv, 0.0, ivec2(-1, -1)).rgb);
    float l_ne = aa_luma(textureLodOffset(u_scene, uv, 0.0, ivec2(1, -1)).rgb);
    float l_sw = aa_luma(textureLodOffset(u_scene, uv, 0.0, ivec2(-1, 1)).rgb);
    float l_se = aa_luma(textureLodOffset(u_scene, uv, 0.0, ivec2(1, 1)).rgb);
    float l_m = aa_luma(m.rgb);
    float l_min = min(l_m, min(min(l_nw, l_ne), min(l_sw, l_se)));
    float l_max = max(l_m, max(max(l_nw, l_ne), max(l_sw, l_se)));
    vec2 dir = vec2(-((l_nw + l_ne) - (l_sw + l_se)), (l_nw + l_sw) - (l_ne + l_se));
    float reduce = max((l_nw + l_ne + l_sw + l_se) * (0.25 / 8.0), 1.0 / 128.0);
    dir = clamp(dir / (min(abs(dir.x), abs(dir.y)) + reduce), -8.0, 8.0) * texel;
    vec4 a = 0.5 * (textureLod(u_scene, uv + dir * (1.0 / 3.0 - 0.5), 0.0) + textureLod(u_scene, uv + dir * (2.0 / 3.0 - 0.5), 0.0));
    vec4 b = a * 0.5 + 0.25 * (textureLod(u_scene, uv - dir * 0.5, 0.0) + textureLod(u_scene, uv + dir * 0.5, 0.0));
    float l_b = aa_luma(b.rgb);
    vec4 smoothed = (l_b < l_min || l_b > l_max) ? a : b;
#ifdef EDGE_GATED
    return smoothed;  // the depth test let edges through alone
#else
    return geometry_edge(ivec2(gl_FragCoord.xy)) ? smoothed : m;
#endif
}
#endif

vec3 aces_fitted(vec3 c) {
    const mat3 to_aces = mat3(0.59719, 0.07600, 0.02840, 0.35458, 0.90834, 0.13383, 0.04823, 0.01566, 0.83777);
    const mat3 from_aces = mat3(1.60475, -0.10208, -0.00327, -0.53108, 1.10813, -0.07276, -0.07367, -0.00605, 1.07602);
    c = to_aces * c;
    vec3 a = c * (c + 0.0245786) - 0.000090537;
    vec3 b = c * (0.983729 * c + 0.4329510) + 0.238081;
    return clamp(from_aces * (a / b), 0.0, 1.0);
}

// A polynomial fit of the AgX base curve with its inset and outset matrices.
vec3 agx(vec3 c) {
    const mat3 inset = mat3(0.842479, 0.0423282, 0.0423756, 0.0784336, 0.878468, 0.0784336, 0.0792237, 0.0791661, 0.879142);
    const mat3 outset = mat3(1.19688, -0.0528969, -0.0529716, -0.0980209, 1.15190, -0.0980435, -0.0990297, -0.0989612, 1.15107);
    c = inset * max(c, vec3(1e-10));
    c = clamp((log2(c) + 12.47393) / 16.5, 0.0, 1.0);
    vec3 x2 = c * c;
    vec3 x4 = x2 * x2;
    c = 15.5 * x4 * x2 - 40.14 * x4 * c + 31.96 * x4 - 6.868 * x2 * c + 0.4298 * x2 + 0.1191 * c - 0.00232;
    c = outset * c;
    return clamp(pow(max(c, vec3(0.0)), vec3(2.2)), 0.0, 1.0);
}

vec3 tonemap(vec3 c) {
#if TONEMAPPING == 0
    return c;
#elif TONEMAPPING == 1
    return c / (1.0 + c);
#elif TONEMAPPING == 2
    float l = luminance(c);
    return c * (1.0 / (1.0 + l));
#elif TONEMAPPING == 3
    return aces_fitted(c);
#else
    return agx(c);
#endif
}

vec3 grade_section(vec3 c, vec4 s, float lift) {
    float l = luminance(c);
    c = mix(vec3(l), c, s.x);
    c = (c - 0.18) * s.y + 0.18;
    c = max(c, vec3(0.0));
    c = pow(c, vec3(1.0 / max(s.z, 1e-4))) * s.w + lift;
    return c;
}

vec3 grade(vec3 c) {
    float l = luminance(c);
    float shadows = 1.0 - smoothstep(0.0, u_midtones_range.x, l);
    float highlights = smoothstep(u_midtones_range.y, 1.0, l);
    float midtones = max(1.0 - shadows - highlights, 0.0);
    return grade_section(c, u_section[0], u_section_lift[0]) * shadows
         + grade_section(c, u_section[1], u_section_lift[1]) * midtones
         + grade_section(c, u_section[2], u_section_lift[2]) * highlights;
}

)" TO_SRGB_GLSL R"(

void main() {
#ifdef SCENE_SAMPLES
    vec4 scene = vec4(0.0);
    for (int i = 0; i < SCENE_SAMPLES; ++i) scene += texelFetch(u_scene, ivec2(gl_FragCoord.xy), i);
    scene /= float(SCENE_SAMPLES);
    vec2 uv = gl_FragCoord.xy / vec2(textureSize(u_scene));
#elif defined(EDGE_AA)
    vec2 texel = 1.0 / vec2(textureSize(u_scene, 0));
    vec2 uv = gl_FragCoord.xy * texel;
    vec4 scene = smooth_edges(uv, texel);
#else
    vec4 scene = texelFetch(u_scene, ivec2(gl_FragCoord.xy), 0);
    vec2 uv = gl_FragCoord.xy / vec2(textureSize(u_scene, 0));
#endif
#ifdef EDGE_MARK
    gl_FragDepth = marked_edge(ivec2(gl_FragCoord.xy)) ? 0.0 : 1.0;
#endif
#ifdef ENCODED_SCENE
    // Already encoded, and nothing to change: the pass copies (and smooths).
    o_color = vec4(scene.rgb, clamp(scene.a, 0.0, 1.0));
    return;
#endif
    vec3 c = max(scene.rgb, vec3(0.0));
#ifdef FOG_ON
    vec4 fog = textureLod(u_fog, uv, 0.0);
    c = c * fog.a + fog.rgb;
#endif
#if BLOOM_MODE != 0
    vec3 glow = textureLod(u_bloom, uv, 0.0).rgb;
#if BLOOM_MODE == 1
    c = mix(c, glow, u_bloom_blend);
#else
    c = c + glow * u_bloom_blend;
#endif
#endif
    c *= u_exposure_scale;
#ifdef GRADE
    c = grade(c);
#endif
    c = tonemap(c);
    float l = luminance(c);
    c = max(mix(vec3(l), c, u_post_saturation), vec3(0.0));
    vec3 encoded = to_srgb(c);
#ifdef DEBAND
    float noise = fract(52.9829189 * fract(dot(gl_FragCoord.xy, vec2(0.06711056, 0.00583715))));
    encoded += (noise - 0.5) / 255.0;
#endif
    o_color = vec4(encoded, clamp(scene.a, 0.0, 1.0));
}
)";

// The geometry edges of a scene's depth at half resolution: one texel a
// 2 x 2 block, bit (x & 1) | (y & 1) << 1 set where that pixel of the block
// is an edge. Four gathers a block hold it and the ring around it, where
// the test a pixel at a time took two a pixel.
const char* const EDGE_BLOCKS_FRAGMENT = R"(#version 450 core
layout(binding = 3) uniform sampler2D u_depth;
layout(location = 0) out uint o_edges;
)" DEPTH_BENDS_GLSL R"(
void main() {
    ivec2 size = textureSize(u_depth, 0);
    vec2 texel = 1.0 / vec2(size);
    ivec2 p = ivec2(gl_FragCoord.xy) * 2;
    vec4 g00 = textureGather(u_depth, vec2(p) * texel);                // (-1,0) (0,0) (0,-1) (-1,-1)
    vec4 g10 = textureGather(u_depth, vec2(p + ivec2(2, 0)) * texel);  // (1,0) (2,0) (2,-1) (1,-1)
    vec4 g01 = textureGather(u_depth, vec2(p + ivec2(0, 2)) * texel);  // (-1,2) (0,2) (0,1) (-1,1)
    vec4 g11 = textureGather(u_depth, vec2(p + ivec2(2, 2)) * texel);  // (1,2) (2,2) (2,1) (1,1)
    float d00 = g00.y, d10 = g10.x, d01 = g01.z, d11 = g11.w;
    uint edges = 0u;
    if (depth_bends(d00, vec4(g00.x, d10, g00.z, d01), p, size)) edges |= 1u;
    if (depth_bends(d10, vec4(d00, g10.y, g10.w, d11), p + ivec2(1, 0), size)) edges |= 2u;
    if (depth_bends(d01, vec4(g01.w, d11, d00, g01.y), p + ivec2(0, 1), size)) edges |= 4u;
    if (depth_bends(d11, vec4(d01, g11.z, d10, g11.x), p + ivec2(1, 1), size)) edges |= 8u;
    o_edges = edges;
}
)";

#undef TO_SRGB_GLSL
#undef DEPTH_BENDS_GLSL

}  // namespace engine::shaders

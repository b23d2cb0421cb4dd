#include "engine/render/shaders.hpp"

namespace engine::shaders {

// Light scattered by fog boxes along each view ray, at low resolution. The
// sun's shadow map decides where the sun reaches the fog, which draws the
// shafts. Output: in-scattered light (rgb) and transmittance (a).
const char* const VOLUMETRIC_FRAGMENT = R"(#version 450 core
layout(binding = 0) uniform sampler2D u_depth;
layout(binding = 1) uniform sampler2DArrayShadow u_shadow_map;
layout(location = 0) out vec4 o_fog;

uniform mat4 u_world_from_clip;
uniform mat4 u_view;
uniform vec3 u_camera_position;
uniform vec2 u_scale;            // full-resolution pixels per fog pixel
uniform int u_steps;
uniform float u_jitter;
uniform vec3 u_ambient;          // ambient colour x intensity x exposure
uniform float u_gain;

uniform int u_volume_count;
uniform mat4 u_volume_from_world[8];
uniform vec4 u_volume_color[8];  // fog colour, density factor
uniform vec4 u_volume_optics[8]; // absorption, scattering, asymmetry, light intensity
uniform vec3 u_volume_tint[8];

uniform bool u_sun_lights_fog;
uniform vec3 u_sun_to_light;
uniform vec3 u_sun_light;        // colour x illuminance x exposure
uniform int u_cascade_count;
uniform mat4 u_cascade_from_world[4];
uniform float u_cascade_far[4];

const float PI = 3.14159265;

// Everything along the ray is linear in the distance t from the camera, so
// the light-space position and the view depth of each sample come from a
// start and a step worked out once per pixel.
vec4 light_start[4];
vec4 light_step[4];
float depth_start, depth_step;

float sun_visibility(float t) {
    float depth = depth_start + depth_step * t;
    for (int i = 0; i < u_cascade_count; ++i) {
        if (depth < u_cascade_far[i]) {
            vec4 light = light_start[i] + light_step[i] * t;
            vec3 c = light.xyz / light.w * 0.5 + 0.5;
            if (any(lessThan(c.xy, vec2(0.0))) || any(greaterThan(c.xy, vec2(1.0)))) return 1.0;
            return texture(u_shadow_map, vec4(c.xy, float(i), c.z - 0.0005));
        }
    }
    return 1.0;
}

float henyey_greenstein(float cos_theta, float g) {
    float d = 1.0 + g * g - 2.0 * g * cos_theta;
    return (1.0 - g * g) / (4.0 * PI * d * sqrt(d));
}

// The distances [t0, t1] along the ray (origin o, unit direction d, at most
// `reach`) inside volume i's unit box.
vec2 box_span(int i, vec3 o, vec3 d, float reach) {
    vec3 lo = (u_volume_from_world[i] * vec4(o, 1.0)).xyz;
    vec3 ld = (u_volume_from_world[i] * vec4(d, 0.0)).xyz;
    vec3 inv = 1.0 / (abs(ld) + 1e-8) * sign(ld + 1e-12);
    vec3 t_low = (vec3(-0.5) - lo) * inv;
    vec3 t_high = (vec3(0.5) - lo) * inv;
    vec3 t_near = min(t_low, t_high), t_far = max(t_low, t_high);
    return vec2(max(max(t_near.x, t_near.y), max(t_near.z, 0.0)), min(min(t_far.x, t_far.y), min(t_far.z, reach)));
}

void main() {
    ivec2 full = ivec2(gl_FragCoord.xy * u_scale);
    vec2 size = vec2(textureSize(u_depth, 0));
    full = min(full, ivec2(size) - 1);
    float depth = texelFetch(u_depth, full, 0).r;
    vec2 ndc = (vec2(full) + 0.5) / size * 2.0 - 1.0;
    vec4 world = u_world_from_clip * vec4(ndc, depth * 2.0 - 1.0, 1.0);
    vec3 start = u_camera_position;
    vec3 ray = world.xyz / world.w - start;
    float reach = length(ray);
    vec3 dir = ray / max(reach, 1e-6);

    vec2 spans[8];
    float t_min = 1e30, t_max = 0.0;
    for (int i = 0; i < u_volume_count; ++i) {
        spans[i] = box_span(i, start, dir, reach);
        if (spans[i].x < spans[i].y) {
            t_min = min(t_min, spans[i].x);
            t_max = max(t_max, spans[i].y);
        }
    }
    if (t_min >= t_max) {
        o_fog = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }
    for (int i = 0; i < u_cascade_count; ++i) {
        light_start[i] = u_cascade_from_world[i] * vec4(start, 1.0);
        light_step[i] = u_cascade_from_world[i] * vec4(dir, 0.0);
    }
    depth_start = -(u_view * vec4(start, 1.0)).z;
    depth_step = -(u_view * vec4(dir, 0.0)).z;

    float dt = (t_max - t_min) / float(u_steps);
    float noise = fract(52.9829189 * fract(dot(gl_FragCoord.xy, vec2(0.06711056, 0.00583715))));
    float offset = mix(0.5, noise, u_jitter);
    float cos_theta = dot(dir, u_sun_to_light);
    float phase[8];
    for (int i = 0; i < u_volume_count; ++i) phase[i] = henyey_greenstein(cos_theta, u_volume_optics[i].z);

    vec3 scattered = vec3(0.0);
    float transmittance = 1.0;
    for (int s = 0; s < u_steps; ++s) {
        float t = t_min + (float(s) + offset) * dt;
        vec3 light = vec3(0.0);
        float extinction = 0.0;
        float sun = -1.0;
        for (int i = 0; i < u_volume_count; ++i) {
            if (t < spans[i].x || t > spans[i].y) continue;
            float density = u_volume_color[i].a;
            vec4 optics = u_volume_optics[i];
            float scattering = density * optics.y;
            extinction += density * (optics.x + optics.y);
            vec3 in_light = u_ambient;
            if (u_sun_lights_fog) {
                if (sun < 0.0) sun = sun_visibility(t);
                in_light += u_sun_light * u_volume_tint[i] * optics.w * sun * phase[i];
            }
            light += u_volume_color[i].rgb * scattering * in_light;
        }
        scattered += transmittance * light * dt * u_gain;
        transmittance *= exp(-extinction * dt);
    }
    o_fog = vec4(scattered, transmittance);
}
)";

// Screen-space reflections: smooth surfaces march the reflected view ray
// through the depth buffer and take the colour where it passes behind it.
const char* const SSR_FRAGMENT = R"(#version 450 core
layout(binding = 0) uniform sampler2D u_scene;
layout(binding = 1) uniform sampler2D u_depth;
layout(binding = 2) uniform sampler2D u_normals;  // world normal * 0.5 + 0.5, perceptual roughness
layout(location = 0) out vec4 o_color;

uniform mat4 u_projection;
uniform mat4 u_view_from_clip;
uniform mat4 u_view;
uniform float u_roughness_threshold;
uniform float u_thickness;
uniform int u_linear_steps;
uniform float u_march_exponent;
uniform int u_bisection_steps;
uniform float u_max_distance;

vec3 view_position(vec2 uv, float depth) {
    vec4 p = u_view_from_clip * vec4(uv * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
    return p.xyz / p.w;
}

vec3 project(vec3 view_pos) {
    vec4 clip = u_projection * vec4(view_pos, 1.0);
    return vec3(clip.xy / clip.w * 0.5 + 0.5, clip.w);
}

// How far behind the depth buffer the point lies (positive: behind).
float depth_gap(vec3 view_pos, out vec2 uv) {
    vec3 s = project(view_pos);
    uv = s.xy;
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0))) || s.z <= 0.0) return -1e9;
    float scene_depth = textureLod(u_depth, uv, 0.0).r;
    if (scene_depth >= 1.0) return -1e9;
    return view_position(uv, scene_depth).z - view_pos.z;
}

void main() {
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec4 scene = texelFetch(u_scene, pixel, 0);
    o_color = scene;
    vec4 nr = texelFetch(u_normals, pixel, 0);
    float depth = texelFetch(u_depth, pixel, 0).r;
    if (depth >= 1.0 || nr.a >= u_roughness_threshold) return;
    vec2 size = vec2(textureSize(u_scene, 0));
    vec2 uv = (vec2(pixel) + 0.5) / size;
    vec3 origin = view_position(uv, depth);
    vec3 normal = normalize(mat3(u_view) * (nr.xyz * 2.0 - 1.0));
    vec3 incoming = normalize(origin);
    vec3 dir = reflect(incoming, normal);
    float previous = 0.0;
    float hit = -1.0;
    vec2 hit_uv = vec2(0.0);
    for (int i = 1; i <= u_linear_steps; ++i) {
        float t = pow(float(i) / float(u_linear_steps), u_march_exponent) * u_max_distance;
        vec2 at;
        float gap = depth_gap(origin + dir * t, at);
        if (gap < -1e8) break;
        if (gap > 0.0) {
            // Passed behind something: find where, then take it only if the
            // ray went behind a surface and not far behind a thin one.
            float low = previous, high = t;
            for (int b = 0; b < u_bisection_steps; ++b) {
                float mid = 0.5 * (low + high);
                vec2 mid_uv;
                if (depth_gap(origin + dir * mid, mid_uv) > 0.0) { high = mid; at = mid_uv; } else { low = mid; }
            }
            vec2 final_uv;
            float final_gap = depth_gap(origin + dir * high, final_uv);
            if (final_gap > 0.0 && final_gap < u_thickness + (t - previous)) {
                hit = high;
                hit_uv = final_uv;
                break;
            }
        }
        previous = t;
    }
    if (hit < 0.0) return;
    vec3 reflected = textureLod(u_scene, hit_uv, 0.0).rgb;
    vec2 edge = min(hit_uv, 1.0 - hit_uv);
    float fade = clamp(min(edge.x, edge.y) * 10.0, 0.0, 1.0) * (1.0 - nr.a / u_roughness_threshold);
    float cos_v = clamp(dot(-incoming, normal), 0.0, 1.0);
    float fresnel = 0.04 + 0.96 * pow(1.0 - cos_v, 5.0);
    float weight = clamp(fresnel * fade, 0.0, 1.0);
    o_color = vec4(mix(scene.rgb, reflected, weight), scene.a);
}
)";

// Bloom: a chain of ever smaller copies of the bright image, each made from
// the one above by a 13-tap filter; the first one applies the threshold.
const char* const BLOOM_DOWN_FRAGMENT = R"(#version 450 core
layout(binding = 0) uniform sampler2D u_source;
layout(location = 0) out vec4 o_color;
uniform vec2 u_target_size;
uniform bool u_prefilter;
uniform float u_threshold;
uniform float u_knee;

vec3 sample_at(vec2 uv) { return textureLod(u_source, uv, 0.0).rgb; }

vec3 threshold(vec3 c) {
    float brightness = max(c.r, max(c.g, c.b));
    float soft = clamp(brightness - u_threshold + u_knee, 0.0, 2.0 * u_knee);
    soft = soft * soft / (4.0 * u_knee + 1e-5);
    float contribution = max(soft, brightness - u_threshold) / max(brightness, 1e-5);
    return c * clamp(contribution, 0.0, 1.0);
}

void main() {
    vec2 uv = gl_FragCoord.xy / u_target_size;
    vec2 t = 1.0 / vec2(textureSize(u_source, 0));
    vec3 a = sample_at(uv + t * vec2(-2, -2)), b = sample_at(uv + t * vec2(0, -2)), c = sample_at(uv + t * vec2(2, -2));
    vec3 d = sample_at(uv + t * vec2(-2, 0)), e = sample_at(uv), f = sample_at(uv + t * vec2(2, 0));
    vec3 g = sample_at(uv + t * vec2(-2, 2)), h = sample_at(uv + t * vec2(0, 2)), i = sample_at(uv + t * vec2(2, 2));
    vec3 j = sample_at(uv + t * vec2(-1, -1)), k = sample_at(uv + t * vec2(1, -1));
    vec3 l = sample_at(uv + t * vec2(-1, 1)), m = sample_at(uv + t * vec2(1, 1));
    vec3 sum = e * 0.125 + (a + c + g + i) * 0.03125 + (b + d + f + h) * 0.0625 + (j + k + l + m) * 0.125;
    if (u_prefilter) sum = threshold(sum);
    o_color = vec4(max(sum, vec3(0.0)), 1.0);
}
)";

// Bloom: each smaller copy, blurred by a tent filter, is blended into the
// next larger one (by the blend constant the renderer sets per level).
const char* const BLOOM_UP_FRAGMENT = R"(#version 450 core
layout(binding = 0) uniform sampler2D u_source;
layout(location = 0) out vec4 o_color;
uniform vec2 u_target_size;
uniform vec2 u_scale;

void main() {
    vec2 uv = gl_FragCoord.xy / u_target_size;
    vec2 t = u_scale / vec2(textureSize(u_source, 0));
    vec3 sum = textureLod(u_source, uv, 0.0).rgb * 4.0;
    sum += (textureLod(u_source, uv + vec2(-t.x, 0), 0.0).rgb + textureLod(u_source, uv + vec2(t.x, 0), 0.0).rgb +
            textureLod(u_source, uv + vec2(0, -t.y), 0.0).rgb + textureLod(u_source, uv + vec2(0, t.y), 0.0).rgb) * 2.0;
    sum += textureLod(u_source, uv + vec2(-t.x, -t.y), 0.0).rgb + textureLod(u_source, uv + vec2(t.x, -t.y), 0.0).rgb +
           textureLod(u_source, uv + vec2(-t.x, t.y), 0.0).rgb + textureLod(u_source, uv + vec2(t.x, t.y), 0.0).rgb;
    o_color = vec4(sum / 16.0, 1.0);
}
)";

}  // namespace engine::shaders

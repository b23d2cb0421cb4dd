/*
 * Draws a frame of views and items with OpenGL and reports what was seen. For each view, in order,
 * it culls the items, fills the sun's shadow cascades, draws opaque batches near to far and
 * see-through surfaces far to near, then ends directly in the window or runs effect and post
 * passes over an off-screen target. GPU copies are made on first use and cached in Impl by asset,
 * size or variant. The instance list, the current view, the cull eye and the encode flag are
 * shared by the draws that follow them, so the order of steps matters.
 */
#include "engine/render/gl_renderer.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine/render/gl_program.hpp"
#include "engine/render/shaders.hpp"
#include "support/stop.hpp"

namespace engine {

namespace {

// The shadow array has this many layers, and the volumetric shader declares its cascade uniforms
// with the same four elements. A larger number here alone would send cascades the shader has no
// room for.
constexpr int MAX_CASCADES = 4;
// The vertex buffer binding of the model matrices. The mesh attributes use bindings 0 to 3, one
// each, so the four columns of the matrix, at attribute locations 4 to 7, can share this free one.
constexpr GLuint INSTANCE_BINDING = 4;
// Meshes this small keep a copy of their vertices, so that many instances of
// one can be drawn as a single stream the CPU has placed: the software
// rasteriser runs its whole vertex pipeline once per instance otherwise.
constexpr std::size_t STREAMED_MESH_VERTICES = 256;

// One vertex of the placed stream; the attribute locations of the mesh shaders.
struct StreamVertex {
    // The vertices are built by position in braces in upload_mesh and draw_placed, and the GPU
    // finds the fields by offsetof in create_stream. A change of order or type here has to be
    // carried to those places.
    glm::vec3 position;
    glm::vec3 normal;
    glm::vec2 uv;
    glm::vec4 color;
};
// Fog volumes take their density in thin per-block units; this brings the
// sunlight they scatter up to where shafts read on screen without the
// extinction that a denser fog would bring.
constexpr float VOLUMETRIC_GAIN = 6.0f;
// Soft bloom's intensities are small; the glow is lifted to be seen.
constexpr float BLOOM_GAIN = 4.0f;

// Uniform locations looked up once per name.
class Program {
public:
    // Links at once, for variants whose source is put together at the moment they are needed.
    void create(const char* vertex, const char* fragment) { id_ = link_shader_program(vertex, fragment, "renderer"); }
    // Linked when first used, so that the start-up, which the first frame
    // waits for, links none of them.
    void create_when_used(const char* vertex, std::string fragment) {
        // Only the pointer to the vertex source is kept, so that text has to outlive the program
        // object. The fragment source is owned, because a caller may build it in a local string,
        // as the masked shadow program does.
        vertex_ = vertex;
        fragment_ = std::move(fragment);
    }
    void destroy() {
        // Dropping vertex_ as well as the name keeps id() from linking the pending sources again
        // after the program was destroyed.
        if (id_) glDeleteProgram(id_);
        id_ = 0;
        vertex_ = nullptr;
    }
    GLuint id() {
        // The first use links the pending sources and clears vertex_ to mark them as spent. A
        // program that was never given sources answers 0, as edge_blocks_program would outside
        // software rendering.
        if (!id_ && vertex_) {
            create(vertex_, fragment_.c_str());
            vertex_ = nullptr;
        }
        return id_;
    }
    GLint at(const char* name) {
        auto it = locations_.find(name);
        if (it != locations_.end()) return it->second;
        // A location of -1, for a name the linked program does not have, is cached like the
        // others. OpenGL ignores writes to -1, so callers can set a uniform without asking whether
        // this variant was compiled with it.
        GLint loc = glGetUniformLocation(id(), name);
        locations_.emplace(name, loc);
        return loc;
    }
    // These write into the program object itself, so the program need not be the bound one, and a
    // value stays until it is overwritten. render_shadows relies on the first, use_variant on the
    // second when it skips a view's uniforms.
    void set(const char* n, int v) { glProgramUniform1i(id(), at(n), v); }
    void set(const char* n, float v) { glProgramUniform1f(id(), at(n), v); }
    void set(const char* n, glm::vec2 v) { glProgramUniform2fv(id(), at(n), 1, glm::value_ptr(v)); }
    void set(const char* n, glm::vec3 v) { glProgramUniform3fv(id(), at(n), 1, glm::value_ptr(v)); }
    void set(const char* n, glm::vec4 v) { glProgramUniform4fv(id(), at(n), 1, glm::value_ptr(v)); }
    void set(const char* n, const glm::mat3& m) {
        glProgramUniformMatrix3fv(id(), at(n), 1, GL_FALSE, glm::value_ptr(m));
    }
    void set(const char* n, const glm::mat4& m) {
        glProgramUniformMatrix4fv(id(), at(n), 1, GL_FALSE, glm::value_ptr(m));
    }

private:
    GLuint id_ = 0;
    const char* vertex_ = nullptr;  // with fragment_: the sources of a program not yet linked
    std::string fragment_;
    std::map<std::string, GLint> locations_;
};

// The GPU copy of one mesh, current while `version` equals the store's. Small meshes also keep
// their vertices on the CPU for draw_placed, and large indexed ones carry facing lists for
// draw_facing. An `ebo` of 0 means that the mesh is drawn without indices.
struct GpuMesh {
    GLuint vao = 0, vbo = 0, ebo = 0;
    std::uint64_t version = 0;
    // What is left after triangles with indices out of range were dropped. An unindexed mesh has 0
    // here and draws vertex_count vertices, which is then a multiple of three.
    GLsizei index_count = 0;
    GLsizei vertex_count = 0;
    bool has_normals = false, has_uvs = false, has_colors = false;
    // Without bounds a mesh is never drawn: the view loop and the shadow loop both skip it, having
    // nothing to cull it by.
    std::optional<Aabb> bounds;
    // Small meshes only: the vertices with the defaults the shaders would see
    // for missing attributes, and the triangles' indices.
    std::vector<StreamVertex> local;
    // For an unindexed mesh these simply count 0, 1, 2 and on, so that draw_placed has one path
    // for both kinds.
    std::vector<std::uint32_t> local_indices;
    // Whether `local_indices` close a convex solid (see closed_convex).
    bool closed_convex = false;
    // Per cut-out texture and sampler: the triangles that can show a texel at all.
    struct KeptTriangles {
        // The fields from here to `sampler` are the key of the entry. Each of them can change
        // which texels a triangle meets or whether they pass the cut-off, so another input with
        // such an effect has to be compared in shown_triangles too.
        AssetId image;
        std::uint64_t image_version = 0;
        float cutoff = 0.0f, base_alpha = 1.0f;
        glm::mat3 uv_transform{1.0f};
        SamplerDescriptor sampler;
        std::vector<std::uint32_t> indices;
        bool solid = false;  // a closed convex solid whose every fragment passes the mask
    };
    std::vector<KeptTriangles> kept;
    // Large meshes: their triangles by the axis they face (+x, -x, +y, -y,
    // +z, -z, then the rest), each axis's faces nearest-first for an eye in
    // front of them. `planes[axis]` holds their plane coordinates in that
    // order; the faces an eye sees form the tail of its list.
    bool by_facing = false;
    std::array<std::vector<float>, 6> planes;
    // Counted in indices, not in triangles or bytes. The last group holds the faces that lie flat
    // on no axis, so its offset is also where the axis-aligned faces end, and rest_count, again in
    // indices, is its length.
    std::array<GLsizei, 7> facing_first{};  // index offsets of the seven groups
    GLsizei rest_count = 0;

    void destroy() {
        // OpenGL ignores the name 0 in these calls, so a mesh without an index buffer needs no
        // test. The reset afterwards also drops the cached triangle lists, which belong to the old
        // vertices.
        glDeleteVertexArrays(1, &vao);
        glDeleteBuffers(1, &vbo);
        glDeleteBuffers(1, &ebo);
        *this = {};
    }
};

// An uploaded image and the store version it was made from. texture() uploads again when the store
// has moved on.
struct GpuTexture {
    GLuint texture = 0;
    std::uint64_t version = 0;
};

// An image that a camera draws into. What was drawn lives only here on the GPU, so texture() looks
// among these before it looks at the pixels in the store.
struct TargetTexture {
    GLuint texture = 0, fbo = 0;
    std::uint32_t width = 0, height = 0;
};

// The off-screen scene of one size, sample count and format. Surfaces are drawn through draw_fbo
// or opaque_fbo and the later passes read the resolve textures. With a single sample, drawing goes
// into those very textures and nothing has to be copied.
struct Intermediate {
    std::uint32_t width = 0, height = 0;
    int samples = 0;
    bool normals = false;  // a second target with normals and roughness, for reflections
    bool hdr = false;      // half floats; otherwise 8-bit sRGB, enough for what is never brighter than white
    GLuint draw_fbo = 0, color_ms = 0, normal_rb = 0, depth_rb = 0;
    // The 8-bit target seen as plain bytes: opaque surfaces write encoded
    // colours into it, once per fragment, where the sRGB store would encode
    // every sample. The draw framebuffer when the target is high-precision.
    GLuint encoded_view = 0, opaque_fbo = 0;
    GLuint resolve_fbo = 0, resolve_texture = 0, depth_texture = 0, normal_texture = 0;

    void destroy() {
        // For a high-precision target opaque_fbo is just a second name for draw_fbo, so it is
        // deleted separately only when the two differ.
        if (opaque_fbo != draw_fbo) glDeleteFramebuffers(1, &opaque_fbo);
        glDeleteFramebuffers(1, &draw_fbo);
        glDeleteTextures(1, &encoded_view);
        glDeleteTextures(1, &color_ms);
        glDeleteRenderbuffers(1, &normal_rb);
        glDeleteRenderbuffers(1, &depth_rb);
        glDeleteFramebuffers(1, &resolve_fbo);
        glDeleteTextures(1, &resolve_texture);
        glDeleteTextures(1, &depth_texture);
        glDeleteTextures(1, &normal_texture);
        *this = {};
    }
};

// A texture with its framebuffer, for the effect passes.
struct PassTarget {
    GLuint texture = 0, fbo = 0;
    std::uint32_t width = 0, height = 0;

    // The storage cannot change its size afterwards, which is why targets are kept per view size.
    // A second call without destroy() in between would lose the names of the first texture and
    // framebuffer.
    void create(std::uint32_t w, std::uint32_t h, GLenum format = GL_RGBA16F) {
        width = w;
        height = h;
        glCreateTextures(GL_TEXTURE_2D, 1, &texture);
        glTextureStorage2D(texture, 1, format, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
        glCreateFramebuffers(1, &fbo);
        glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, texture, 0);
    }
    void destroy() {
        glDeleteTextures(1, &texture);
        glDeleteFramebuffers(1, &fbo);
        *this = {};
    }
};

// The effect passes' targets for one view size, made when first needed.
struct EffectTargets {
    // A texture name of 0 means that no pass has asked for the target yet; each pass tests that
    // and creates its own.
    PassTarget fog, reflections;
    PassTarget edge_blocks;  // half size: which pixels of each 2 x 2 block are geometry edges
    // Level 0 is the largest. The list is empty before the first bloom pass, and stays so for a
    // view too small to hold even one level.
    std::vector<PassTarget> bloom;

    void destroy() {
        fog.destroy();
        reflections.destroy();
        edge_blocks.destroy();
        for (PassTarget& level : bloom) level.destroy();
        bloom.clear();
    }
};

// The blend constant of bloom level `mip` of `max_mip`: low frequencies get
// a boost that grows with the level, cut above the high-pass frequency.
float bloom_blend_factor(const Bloom& bloom, float mip, float max_mip) {
    // The place of the level in the chain, from 0 for the largest to 1 for the smallest. A chain
    // of one level has a max_mip of 0, which must not be divided by.
    float at = max_mip > 0.0f ? mip / max_mip : 0.0f;
    // A curvature of 1 would divide by zero in the exponent below; 0.999 holds the exponent at
    // about 1000.
    float curvature = std::min(bloom.low_frequency_boost_curvature, 0.999f);
    // The boost rises from nothing at the largest level to low_frequency_boost at the smallest.
    // Halfway down with a curvature of 0.5 the exponent is 2, so the level gets 1 - 0.5 * 0.5 =
    // 0.75 of it.
    float boost = (1.0f - std::pow(1.0f - at, 1.0f / (1.0f - curvature))) * bloom.low_frequency_boost;
    // Full strength up to the high-pass frequency, then a straight fall to zero at twice that.
    // With a frequency of 0.25, a level at 0.375 keeps 1 - 0.125 / 0.25 = 0.5; with a frequency of
    // 1 nothing is cut.
    float high_pass = 1.0f - std::clamp((at - bloom.high_pass_frequency) / bloom.high_pass_frequency, 0.0f, 1.0f);
    // When energy is conserved, the boost may only fill what the intensity leaves free: with an
    // intensity of 0.2, a boost of 0.5 becomes 0.4 and the sum 0.6.
    if (bloom.composite_mode == BloomCompositeMode::EnergyConserving) boost *= 1.0f - bloom.intensity;
    return std::clamp((bloom.intensity + boost) * high_pass, 0.0f, 1.0f);
}

// Six planes, each a normal and an offset, with the inside where dot(normal, point) + offset is
// not negative. The same test serves the camera's view and each shadow cascade.
struct Frustum {
    std::array<glm::vec4, 6> planes;

    static Frustum from(const glm::mat4& clip) {
        Frustum f;
        // glm stores columns, so the transpose makes the rows available. A point is inside when -w
        // <= x <= w, so row 3 plus row 0 gives the left plane and row 3 minus row 0 the right one;
        // y and z follow alike. The planes are not normalised, since only the sign of the test
        // counts.
        glm::mat4 t = glm::transpose(clip);
        f.planes = {t[3] + t[0], t[3] - t[0], t[3] + t[1], t[3] - t[1], t[3] + t[2], t[3] - t[2]};
        return f;
    }
    bool intersects(const Aabb& box) const {
        // For each plane the corner lying farthest along its normal is tested: if even that one is
        // outside, the whole box is. A box just beyond an edge of the frustum can still pass,
        // which costs a draw but never loses something visible.
        for (const glm::vec4& p : planes) {
            glm::vec3 far_corner{p.x >= 0 ? box.max.x : box.min.x, p.y >= 0 ? box.max.y : box.min.y,
                                 p.z >= 0 ? box.max.z : box.min.z};
            if (glm::dot(glm::vec3(p), far_corner) + p.w < 0.0f) return false;
        }
        return true;
    }
};

Aabb transform_box(const Aabb& box, const glm::mat4& m) {
    // The axis-aligned box around the transformed box, found without visiting its corners: the
    // centre is moved, and the half size goes through the absolute values of the matrix. A cube of
    // half size 0.5 turned by 45 degrees about y gets 0.5 * 0.707 * 2 = 0.707 in x and z. The
    // matrix must be affine, as w is dropped.
    glm::vec3 centre = (box.min + box.max) * 0.5f;
    glm::vec3 half = (box.max - box.min) * 0.5f;
    glm::vec3 world_centre = glm::vec3(m * glm::vec4(centre, 1.0f));
    glm::vec3 world_half{0.0f};
    for (int i = 0; i < 3; ++i)
        world_half[i] = std::abs(m[0][i]) * half.x + std::abs(m[1][i]) * half.y + std::abs(m[2][i]) * half.z;
    return {world_centre - world_half, world_centre + world_half};
}

GLenum gl_address(AddressMode mode) {
    switch (mode) {
        case AddressMode::ClampToEdge: return GL_CLAMP_TO_EDGE;
        case AddressMode::Repeat: return GL_REPEAT;
        case AddressMode::MirrorRepeat: return GL_MIRRORED_REPEAT;
        case AddressMode::ClampToBorder: return GL_CLAMP_TO_BORDER;
    }
    // A mode without a case above falls back to clamping.
    return GL_CLAMP_TO_EDGE;
}

// OpenGL names the filter within a level first and the one between levels second, so linear within
// and nearest between is GL_LINEAR_MIPMAP_NEAREST. Textures of a single level can use these as
// well, since upload_image allocates and declares exactly the levels it fills.
GLenum gl_min_filter(FilterMode min, FilterMode mip) {
    if (min == FilterMode::Nearest)
        return mip == FilterMode::Nearest ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_LINEAR;
    return mip == FilterMode::Nearest ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR;
}

// Counts the levels down to 1 x 1, with both sides halved, rounded down and held at 1. An image of
// 8 x 2 goes through 4 x 1 and 2 x 1 to 1 x 1 and so has 4.
std::uint32_t full_mip_count(std::uint32_t w, std::uint32_t h) {
    std::uint32_t levels = 1;
    while ((w > 1 || h > 1)) {
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
        ++levels;
    }
    return levels;
}

// The number of the enumerator is what the shader receives as u_alpha_mode, so the order of the
// enumeration is part of the contract with the shader.
int alpha_mode_index(AlphaModeKind kind) { return static_cast<int>(kind); }

unsigned shadow_filter_index(ShadowFilteringMethod method) {
    // The number ends up in two bits of the variant and as SHADOW_FILTER in the shader source, so
    // it has to stay between 0 and 3. A method not named here counts as 2.
    return method == ShadowFilteringMethod::Hardware2x2 ? 0 : method == ShadowFilteringMethod::Gaussian ? 1 : 2;
}

// The indices of the triangles that show at least one fragment under an
// alpha mask: a triangle whose texture coordinates reach only texels below
// the cut-off (for every alpha the vertex colours and the base colour can
// give it) would discard all its fragments, and is left out. Conservative:
// every texel the rectangle of the triangle's coordinates meets counts (half
// a texel more on every side when filtering is linear), and repeating
// coordinates that leave the texture keep the triangle.
// `opaque` is set when, besides, every texel the kept triangles meet passes
// the cut-off: then no fragment of theirs is discarded.
std::vector<std::uint32_t> visible_cutout_triangles(const std::vector<StreamVertex>& vertices,
                                                    const std::vector<std::uint32_t>& indices, const Image& image,
                                                    const SamplerDescriptor& sampler, float cutoff, float base_alpha,
                                                    const glm::mat3& uv_transform, bool& opaque) {
    // The early return below leaves it false: nothing has been proved about the texels, so the
    // caller must not treat the mesh as free of holes.
    opaque = false;
    // Coarser levels average texels beyond a triangle's rectangle.
    if (cutoff <= 0.0f || image.mip_level_count > 1 || image.width == 0 || image.height == 0 ||
        image.data.size() < image.level0_size())
        return indices;
    // From here it stays true until a triangle fails the check or cannot be checked.
    opaque = true;
    // Which of the two filters applies depends on the distance, so a single linear one is enough
    // to call for the wider rectangle.
    const bool linear = sampler.mag_filter == FilterMode::Linear || sampler.min_filter == FilterMode::Linear;
    // Clamped coordinates beyond the texture read its edge texels, which the clamps in `span`
    // below reproduce. Repeated or mirrored ones would wrap to texels that the rectangle does not
    // contain.
    const bool clamps =
        sampler.address_mode_u == AddressMode::ClampToEdge && sampler.address_mode_v == AddressMode::ClampToEdge;
    const auto w = static_cast<float>(image.width), h = static_cast<float>(image.height);
    std::vector<std::uint32_t> out;
    out.reserve(indices.size());
    // The condition leaves out one or two indices that do not fill a last triangle.
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        glm::vec2 lo{std::numeric_limits<float>::max()}, hi{std::numeric_limits<float>::lowest()};
        // Interpolation inside the triangle stays between the extremes of its corners, so these
        // two bound the alpha of every fragment. Starting both at 1 only widens the range: the
        // upper bound never drops below 1 and the lower one never rises above it.
        float vertex_alpha = 1.0f, least_vertex_alpha = 1.0f;
        for (std::size_t k = 0; k < 3; ++k) {
            const StreamVertex& v = vertices[indices[t + k]];
            // The 1 as third component lets the matrix shift the coordinates as well as scale and
            // turn them, as the shader is given the same matrix.
            const glm::vec2 uv = glm::vec2(uv_transform * glm::vec3(v.uv, 1.0f));
            lo = glm::min(lo, uv);
            hi = glm::max(hi, uv);
            vertex_alpha = std::max(vertex_alpha, v.color.a);
            least_vertex_alpha = std::min(least_vertex_alpha, v.color.a);
        }
        // The texels whose area meets the rectangle, grown by the half texel
        // a linear filter reaches beyond its sample point.
        const float pad = linear ? 0.5f : 0.0f;
        bool shows = true;
        // The padded rectangle lies wholly within the texture, so no address mode comes into play.
        const bool inside =
            lo.x * w - pad >= 0.0f && lo.y * h - pad >= 0.0f && hi.x * w + pad <= w && hi.y * h + pad <= h;
        // Only a rectangle inside the texture, or one whose coordinates are clamped, is looked up
        // texel by texel. For anything else the triangle is kept, because `shows` is still true,
        // and `opaque` is given up.
        if (std::isfinite(lo.x + lo.y + hi.x + hi.y) && (inside || clamps)) {
            auto span = [pad](float from, float to, float size) {
                // With 16 texels, coordinates from 0.25 to 0.5 and a linear filter, this runs from
                // floor(4 - 0.5) = 3 to ceil(8 + 0.5) - 1 = 8. With a nearest filter it is 4 to 7.
                auto first = static_cast<std::int64_t>(std::clamp(std::floor(from * size - pad), 0.0f, size - 1.0f));
                auto last = static_cast<std::int64_t>(std::clamp(std::ceil(to * size + pad) - 1.0f, 0.0f, size - 1.0f));
                // A rectangle without width on the border between two texels would end before it
                // starts: 0.25 to 0.25 of 16 texels gives 4 and 3. It still counts the one texel
                // it starts in.
                return std::pair{first, std::max(first, last)};
            };
            const auto [x0, x1] = span(lo.x, hi.x, w);
            const auto [y0, y1] = span(lo.y, hi.y, h);
            // A small margin against rounding in the shader's comparison.
            const float scale = std::max(base_alpha, 0.0f) * vertex_alpha / 255.0f;
            // One scale for the most opaque corner and one for the least. With a base alpha of 1
            // and corner alphas between 0.5 and 1, a texel of 200 can give from 0.39 to 0.78, so
            // under a cut-off of 0.5 the triangle shows but is not solid.
            const float least_scale = std::max(base_alpha, 0.0f) * std::max(least_vertex_alpha, 0.0f) / 255.0f;
            shows = false;
            bool solid = true;
            // The rows end early once the triangle is known to show and nothing more can be
            // learnt: `opaque` is already lost, or this triangle has already turned out not to be
            // solid.
            for (std::int64_t y = y0; y <= y1 && (!shows || (opaque && solid)); ++y)
                for (std::int64_t x = x0; x <= x1; ++x) {
                    // Alpha is the fourth byte of a texel. The size check at the top of the
                    // function keeps the index within the data.
                    const std::uint8_t alpha =
                        image.data[(static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 4 + 3];
                    // The two margins lean in opposite directions: a texel just under the cut-off
                    // still keeps the triangle, and one just above it does not yet make it solid.
                    // Rounding can therefore neither drop something visible nor call a surface
                    // with holes closed.
                    shows = shows || alpha * scale >= cutoff - 1e-3f;
                    solid = solid && alpha * least_scale >= cutoff + 1e-3f;
                }
            opaque = opaque && solid;
        } else {
            opaque = false;
        }
        if (shows) out.insert(out.end(), {indices[t], indices[t + 1], indices[t + 2]});
        else opaque = false;
    }
    return out;
}

// Whether the triangles close a convex solid, wound counter-clockwise seen
// from outside: every edge is met once the other way round, and no corner
// lies in front of any triangle. Seen from outside such a solid, its
// back-facing triangles lie behind its front-facing ones.
bool closed_convex(const std::vector<StreamVertex>& vertices, const std::vector<std::uint32_t>& indices) {
    // Twelve indices are four triangles, the fewest that can enclose a volume.
    if (indices.size() < 12 || indices.size() % 3 != 0) return false;
    glm::vec3 lo{std::numeric_limits<float>::max()}, hi{std::numeric_limits<float>::lowest()};
    for (std::uint32_t i : indices) {
        lo = glm::min(lo, vertices[i].position);
        hi = glm::max(hi, vertices[i].position);
    }
    // The diagonal of the bounding box, which scales the tolerances below, so that the answer does
    // not depend on the size of the mesh.
    const float extent = glm::length(hi - lo);
    // First what takes one look a triangle, so that meshes rebuilt every
    // frame (text, particles) are turned down cheaply: the faces of a closed
    // surface sum to nothing, and it encloses some volume (a flat sheet drawn
    // both ways round is closed too, but encloses nothing).
    glm::vec3 faces{0.0f};
    float area = 0.0f, volume = 0.0f;  // twice the area, six times the volume
    for (std::size_t t = 0; t < indices.size(); t += 3) {
        // Corners are taken relative to the low corner of the box, so that a small mesh far from
        // its origin does not lose its volume to rounding.
        const glm::vec3 a = vertices[indices[t]].position - lo, b = vertices[indices[t + 1]].position - lo,
                        c = vertices[indices[t + 2]].position - lo;
        const glm::vec3 n = glm::cross(b - a, c - a);
        faces += n;
        area += glm::length(n);
        // The signed volume of the tetrahedron between the low corner and the triangle, times six.
        // Outward windings add up to a positive sum, 6 for a unit cube; a mesh wound the other way
        // round comes out negative and is turned down below.
        volume += glm::dot(a, glm::cross(b, c));
    }
    // The tests are written as negated comparisons because a comparison with a value that is not a
    // number is false: such a mesh fails here instead of passing.
    if (!(area > 0.0f) || !std::isfinite(area + volume) || glm::length(faces) > 1e-3f * area ||
        !(volume > 1e-3f * extent * extent * extent))
        return false;
    using Point = std::array<float, 3>;
    // Edges are matched by position and not by index, so that corners stored several times, each
    // with its own normal or texture coordinate, still meet. A box with 24 vertices counts as
    // closed this way.
    auto point = [&](std::uint32_t i) {
        return Point{vertices[i].position.x, vertices[i].position.y, vertices[i].position.z};
    };
    // The smaller point comes first in the key, so that both directions of an edge fall into one
    // entry.
    std::map<std::pair<Point, Point>, int> edges;
    for (std::size_t t = 0; t < indices.size(); t += 3) {
        for (std::size_t k = 0; k < 3; ++k) {
            const Point from = point(indices[t + k]), to = point(indices[t + (k + 1) % 3]);
            // A triangle with two corners in the same place has no surface, and its edge of no
            // length could not be paired.
            if (from == to) return false;
            // +1 for an edge one way, -1 the other: a closed surface sums every edge to zero.
            if (from < to) ++edges[{from, to}];
            else --edges[{to, from}];
        }
    }
    if (!std::all_of(edges.begin(), edges.end(), [](const auto& e) { return e.second == 0; })) return false;
    // A ten-thousandth of the diagonal, so that corners of one flat face that differ by rounding
    // do not count as lying in front of it.
    const float tolerance = 1e-4f * std::max(extent, 1e-6f);
    // This compares each triangle with each index, so the cost grows with the square of the mesh.
    // It is bearable because callers hand in small meshes and the cheaper tests have come first.
    for (std::size_t t = 0; t < indices.size(); t += 3) {
        const glm::vec3 a = vertices[indices[t]].position;
        const glm::vec3 n = glm::cross(vertices[indices[t + 1]].position - a, vertices[indices[t + 2]].position - a);
        // The normal is not of unit length. The tolerance below is multiplied by this length
        // instead of dividing each dot product by it.
        const float length = glm::length(n);
        if (!(length > 0.0f)) return false;
        for (std::uint32_t i : indices)
            if (glm::dot(n, vertices[i].position - a) > tolerance * length) return false;
    }
    return true;
}

// One slice of the sun's shadow map. `far_bound` is measured along the view, and the volumetric
// shader takes the first cascade whose bound lies beyond the sample. The frustum is that of the
// light, for leaving out casters that cannot touch the slice.
struct CascadeSetup {
    glm::mat4 light_from_world{1.0f};
    float far_bound = 0.0f;
    float normal_bias = 0.0f;
    float depth_bias = 0.0f;
    Frustum frustum;
};

}  // namespace

struct GlRenderer::Impl {
    // Asked again for each view of the window and once more at the end of the frame, so that a
    // resized window needs no call into the renderer.
    std::function<glm::uvec2()> window_size;
    std::map<unsigned, Program> mesh_variants;       // by variant bits, compiled when first needed
    std::map<unsigned, std::uint64_t> variant_view;  // the view whose uniforms each variant holds
    Program shadow_program, masked_shadow_program;
    // All that is compiled into a post program. A choice that becomes a define in post_variant has
    // to be part of this key, or two views that differ in it would share a program built for only
    // one of them.
    struct PostKey {
        int samples, tonemapping;
        bool fog;
        int bloom_mode;
        bool grade, deband;
        int edges;  // an EdgePass
        bool encoded;
        friend auto operator<=>(const PostKey&, const PostKey&) = default;
    };
    std::map<PostKey, Program> post_programs;
    Program volumetric_program, reflection_program, bloom_down_program, bloom_up_program;
    Program edge_blocks_program;
    GLuint linear_clamp = 0, nearest_clamp = 0;
    bool software = false;  // llvmpipe or softpipe: every sample costs

    bool window_srgb = false;   // the window's buffer encodes sRGB itself
    bool window_depth = false;  // the window has a depth buffer, which can gate the smoothing
    // How the post pass takes part in smoothing edges: not at all; marking
    // the edges in the target's depth; smoothing where they are marked;
    // smoothing wherever it finds them.
    enum EdgePass { EDGES_NONE, EDGES_MARK, EDGES_GATED, EDGES_EVERYWHERE };
    std::map<std::uint64_t, EffectTargets> effect_targets;  // by view size
    // The full-screen passes take no vertex data, but the core profile still refuses to draw
    // without a vertex array bound.
    GLuint empty_vao = 0;
    GLuint instance_buffer = 0;
    // Each list of draws replaces it, and `first_instance` in the draw methods is an index into
    // it. It is kept on the CPU because draw_placed and draw_facing read the matrices from here
    // and not from the buffer.
    std::vector<glm::mat4> instances;  // what the instance buffer holds
    // The placed stream of many small instances, refilled from the start each frame.
    GLuint stream_vao = 0, stream_vbo = 0, stream_ebo = 0, identity_instance = 0;
    // The capacities and the used counts are in vertices and indices, not in bytes.
    std::size_t stream_vertex_capacity = 0, stream_index_capacity = 0;
    std::size_t stream_vertices_used = 0, stream_indices_used = 0;
    bool stream_fresh = false;  // given new storage this frame
    // Stands in wherever a slot has no usable image, so that a shader multiplying by the texel
    // leaves the colour as it was.
    GLuint white_texture = 0;
    GLuint shadow_array = 0, shadow_fbo = 0, shadow_sampler = 0;
    std::uint32_t shadow_size = 0;
    int max_samples = 1;
    std::unordered_map<AssetId, GpuMesh> meshes;
    std::unordered_map<AssetId, GpuTexture> textures;
    std::unordered_map<AssetId, TargetTexture> targets;
    std::vector<std::pair<SamplerDescriptor, GLuint>> samplers;
    std::map<std::pair<std::uint64_t, int>, Intermediate> intermediates;
    RenderStats stats;
    // The end of the latest frame's commands. A software rasteriser lets the
    // caller queue dozens of frames ahead of it and then stalls for the whole
    // queue at once; there each frame waits for the one before it instead.
    // Fences at the end of the last two frames: a frame begins once the one
    // before the last is drawn, so the rasteriser may hold one frame while the
    // next is set up, and never more.
    GLsync previous_frame = nullptr, frame_before = nullptr;
    bool window_begun = false;  // this frame has drawn into the window
    // On a software rasteriser, meshes wholly this far along the view sample
    // their mipmapped textures from one texel of one level: there a level's
    // texel is about a pixel, so blending four texels of two levels changes
    // next to nothing on screen, and costs the rasteriser eight fetches for one.
    static constexpr float DISTANT_SAMPLING_FROM = 24.0f;
    bool sampling_distant = false;  // the draws being set up are wholly that far

    // The view being drawn, whose uniforms each variant receives on first use.
    struct CurrentView {
        std::uint64_t serial = 0;
        // The pointers are borrowed from render_view and from the frame handed to it, so they are
        // good only while that view is being drawn.
        const ViewSetup* view = nullptr;
        glm::mat4 view_from_world{1.0f};
        glm::mat4 clip{1.0f};
        const FrameInput* frame = nullptr;
        const std::vector<CascadeSetup>* cascades = nullptr;
    } current_view;
    const FrameInput* frame_now = nullptr;  // the frame being drawn
    bool encode_output = false;             // opaque surfaces into an 8-bit target: write sRGB-encoded colours
    // Where the view's eye is (or, orthographic, the direction towards it),
    // for the placed stream to leave out the faces turned away.
    struct PlacedCull {
        // Off while the shadow maps are drawn and between views. draw_placed then keeps every
        // shown triangle, and draw_facing does not apply.
        bool active = false;
        bool ortho = false;
        glm::vec3 point{0.0f};
    } placed_cull;

    // Bits 6 and 7 belong to the shadow filter, which is why the encoding flag is 256 and not 64.
    // A new flag has to keep clear of those two and get its define in mesh_variant.
    static constexpr unsigned VARIANT_MASK = 1, VARIANT_UNLIT = 2, VARIANT_FOG = 4, VARIANT_SHADOWS = 8,
                              VARIANT_TEXTURED = 16, VARIANT_NORMALS = 32, VARIANT_ENCODE = 256;
    static constexpr unsigned VARIANT_FILTER_SHIFT = 6;  // two bits: the shadow filter

    // --- resources ---------------------------------------------------------

    GpuMesh* mesh(AssetId id, const Assets<Mesh>& store) {
        const Mesh* source = store.get(id);
        if (!source) return nullptr;
        // The pointer handed out stays good while other meshes are added, because an unordered_map
        // does not move its elements when it grows. The lists of visible items count on that when
        // the shadow pass uploads further meshes.
        GpuMesh& gpu = meshes[id];
        std::uint64_t version = store.version(id);
        // An empty mesh keeps its vertex array, so it is not uploaded again each frame, but
        // callers get null for it and skip it.
        if (gpu.vao && gpu.version == version) return gpu.index_count || gpu.vertex_count ? &gpu : nullptr;
        if (gpu.vao) gpu.destroy();
        upload_mesh(gpu, *source);
        gpu.version = version;
        return gpu.index_count || gpu.vertex_count ? &gpu : nullptr;
    }

    void upload_mesh(GpuMesh& gpu, const Mesh& mesh) {
        const auto* positions = mesh.positions();
        std::size_t n = positions ? positions->size() : 0;
        const auto* normals = mesh.normals();
        const auto* uvs = mesh.uvs();
        const auto* colors = mesh.colors();
        // An attribute whose length differs from that of the positions is left out altogether,
        // since the GPU would read past its end. The mesh then draws with the plain value of that
        // attribute.
        gpu.has_normals = normals && normals->size() == n;
        gpu.has_uvs = uvs && uvs->size() == n;
        gpu.has_colors = colors && colors->size() == n;
        gpu.bounds = mesh.compute_aabb();

        // One buffer holds the attributes one after another, not interleaved. For 100 vertices
        // with normals and texture coordinates that is 100 * 12 * 2 + 100 * 8 = 3200 bytes, with
        // the normals at 1200 and the coordinates at 2400.
        std::size_t bytes = n * sizeof(glm::vec3) * (gpu.has_normals ? 2 : 1) +
                            (gpu.has_uvs ? n * sizeof(glm::vec2) : 0) + (gpu.has_colors ? n * sizeof(glm::vec4) : 0);
        std::vector<std::uint8_t> data(bytes);
        std::size_t offset = 0;
        // Copies one attribute behind the last and returns where it starts, for the binding below.
        // The order of the calls is therefore the layout of the buffer.
        auto append = [&](const void* src, std::size_t size) {
            std::size_t at = offset;
            if (size) std::memcpy(data.data() + offset, src, size);
            offset += size;
            return at;
        };
        glCreateVertexArrays(1, &gpu.vao);
        glCreateBuffers(1, &gpu.vbo);
        std::size_t pos_at = n ? append(positions->data(), n * sizeof(glm::vec3)) : 0;
        std::size_t nor_at = gpu.has_normals ? append(normals->data(), n * sizeof(glm::vec3)) : 0;
        std::size_t uv_at = gpu.has_uvs ? append(uvs->data(), n * sizeof(glm::vec2)) : 0;
        std::size_t col_at = gpu.has_colors ? append(colors->data(), n * sizeof(glm::vec4)) : 0;
        glNamedBufferData(gpu.vbo, static_cast<GLsizeiptr>(std::max<std::size_t>(bytes, 1)), data.data(),
                          GL_STATIC_DRAW);

        // Each attribute gets the binding with its own number, because each starts at another
        // offset of the shared buffer and has its own stride.
        auto bind = [&](GLuint location, GLint width, std::size_t at, GLsizei stride) {
            glEnableVertexArrayAttrib(gpu.vao, location);
            glVertexArrayAttribFormat(gpu.vao, location, width, GL_FLOAT, GL_FALSE, 0);
            glVertexArrayVertexBuffer(gpu.vao, location, gpu.vbo, static_cast<GLintptr>(at), stride);
            glVertexArrayAttribBinding(gpu.vao, location, location);
        };
        bind(0, 3, pos_at, sizeof(glm::vec3));
        if (gpu.has_normals) bind(1, 3, nor_at, sizeof(glm::vec3));
        if (gpu.has_uvs) bind(2, 2, uv_at, sizeof(glm::vec2));
        if (gpu.has_colors) bind(3, 4, col_at, sizeof(glm::vec4));
        // A matrix takes four attribute locations, one for each column. They share one binding,
        // whose buffer is not set here but by bind_instances before each draw.
        for (GLuint column = 0; column < 4; ++column) {
            GLuint location = 4 + column;
            glEnableVertexArrayAttrib(gpu.vao, location);
            glVertexArrayAttribFormat(gpu.vao, location, 4, GL_FLOAT, GL_FALSE, column * sizeof(glm::vec4));
            glVertexArrayAttribBinding(gpu.vao, location, INSTANCE_BINDING);
        }
        // Steps to the next matrix once per instance and not once per vertex.
        glVertexArrayBindingDivisor(gpu.vao, INSTANCE_BINDING, 1);

        gpu.vertex_count = static_cast<GLsizei>(n);
        std::vector<std::uint32_t> safe;
        if (const auto& indices = mesh.indices()) {
            // Indices past the vertices would read out of bounds on the GPU.
            safe.reserve(indices->size() - indices->size() % 3);
            for (std::size_t i = 0; i + 2 < indices->size(); i += 3) {
                if ((*indices)[i] < n && (*indices)[i + 1] < n && (*indices)[i + 2] < n)
                    safe.insert(safe.end(), {(*indices)[i], (*indices)[i + 1], (*indices)[i + 2]});
            }
            // Has to come before the upload, since it reorders `safe` in place. Only meshes too
            // large for a CPU copy are sorted; for the small ones draw_placed can test each
            // triangle by itself.
            if (n > STREAMED_MESH_VERTICES) sort_by_facing(gpu, *positions, safe);
            glCreateBuffers(1, &gpu.ebo);
            glNamedBufferData(gpu.ebo, static_cast<GLsizeiptr>(std::max<std::size_t>(safe.size(), 1) * 4), safe.data(),
                              GL_STATIC_DRAW);
            glVertexArrayElementBuffer(gpu.vao, gpu.ebo);
            gpu.index_count = static_cast<GLsizei>(safe.size());
        } else {
            // Vertices that do not fill a last triangle are left out: 10 vertices draw 9.
            gpu.vertex_count -= gpu.vertex_count % 3;
        }
        // Everything below is the CPU copy, which large and empty meshes do without; an empty
        // `local` is how draw_mesh tells.
        if (n == 0 || n > STREAMED_MESH_VERTICES) return;
        gpu.local.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            // The values for missing attributes have to be the same as in bind_instances: a normal
            // along z, coordinates of zero and white. Otherwise a mesh would change its look with
            // the number of its instances.
            gpu.local[i] = {(*positions)[i], gpu.has_normals ? (*normals)[i] : glm::vec3(0.0f, 0.0f, 1.0f),
                            gpu.has_uvs ? (*uvs)[i] : glm::vec2(0.0f), gpu.has_colors ? (*colors)[i] : glm::vec4(1.0f)};
        }
        if (gpu.ebo) {
            // The indices are already on the GPU, so the list can be moved instead of copied.
            gpu.local_indices = std::move(safe);
        } else {
            gpu.local_indices.resize(static_cast<std::size_t>(gpu.vertex_count));
            for (std::size_t i = 0; i < gpu.local_indices.size(); ++i)
                gpu.local_indices[i] = static_cast<std::uint32_t>(i);
        }
        gpu.closed_convex = closed_convex(gpu.local, gpu.local_indices);
    }

    // Orders a large mesh's triangles by the axis they face (see GpuMesh).
    static void sort_by_facing(GpuMesh& gpu, const std::vector<glm::vec3>& positions,
                               std::vector<std::uint32_t>& indices) {
        struct Face {
            // 0 to 5 for the six directions in the order of GpuMesh, 6 for the rest.
            int group;
            float key;  // ascending: nearest first for an eye in front
            float plane;
            std::array<std::uint32_t, 3> corners;
        };
        std::vector<Face> faces;
        faces.reserve(indices.size() / 3);
        for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
            const glm::vec3 &a = positions[indices[t]], &b = positions[indices[t + 1]], &c = positions[indices[t + 2]];
            const glm::vec3 n = glm::cross(b - a, c - a);
            // A face starts out in the last group and stays there unless one axis claims it below.
            Face face{6, 0.0f, 0.0f, {indices[t], indices[t + 1], indices[t + 2]}};
            for (int axis = 0; axis < 3; ++axis) {
                const float along = std::abs(n[axis]);
                const int u = (axis + 1) % 3, v = (axis + 2) % 3;
                // Flat on the axis: the other components vanish and the corners share the coordinate.
                if (along == 0.0f || std::abs(n[u]) > along * 1e-5f || std::abs(n[v]) > along * 1e-5f) continue;
                // The comparison is exact because a single plane number will stand for all three
                // corners when draw_facing decides whether the face is seen.
                if (a[axis] != b[axis] || a[axis] != c[axis]) continue;
                const bool positive = n[axis] > 0.0f;
                // A face looking down -y has axis 1 and a negative normal, so it goes to group 1 *
                // 2 + 1 = 3.
                face.group = axis * 2 + (positive ? 0 : 1);
                face.plane = a[axis];
                // An eye in front of a face that looks up an axis has the larger coordinate, so
                // the nearest plane is the highest one: the negated key sorts 1, 5, 3 into 5, 3,
                // 1. Facing down the axis it is the lowest, and the coordinate itself serves as
                // key.
                face.key = positive ? -a[axis] : a[axis];
            }
            faces.push_back(face);
        }
        // Faces in the same plane keep the order they had in the mesh, as do those of the last
        // group, whose keys are all zero.
        std::stable_sort(faces.begin(), faces.end(), [](const Face& x, const Face& y) {
            return x.group != y.group ? x.group < y.group : x.key < y.key;
        });
        gpu.by_facing = true;
        for (auto& list : gpu.planes) list.clear();
        gpu.facing_first.fill(0);
        std::size_t at = 0;
        for (int group = 0; group <= 6; ++group) {
            // A group without faces still gets the offset at which it would begin.
            gpu.facing_first[static_cast<std::size_t>(group)] = static_cast<GLsizei>(at * 3);
            for (; at < faces.size() && faces[at].group == group; ++at) {
                if (group < 6) gpu.planes[static_cast<std::size_t>(group)].push_back(faces[at].plane);
                // The sorted corners are written over the list they were read from, which works
                // because each Face holds its own copy.
                std::copy(faces[at].corners.begin(), faces[at].corners.end(),
                          indices.begin() + static_cast<std::ptrdiff_t>(at * 3));
            }
        }
        gpu.rest_count = static_cast<GLsizei>((faces.size() * 3) - static_cast<std::size_t>(gpu.facing_first[6]));
    }

    // Draws the faces of a large back-culled mesh that turn towards the eye,
    // nearest first along each axis; false when that does not apply.
    // The mesh's vertex arrays from the given instance on, with plain values for
    // the attributes it has none of.
    void bind_instances(GpuMesh& gpu, std::size_t first_instance) {
        // Moving the start of the buffer makes the first instance of the draw read
        // `instances[first_instance]`, so the draw calls need no base instance.
        glVertexArrayVertexBuffer(gpu.vao, INSTANCE_BINDING, instance_buffer,
                                  static_cast<GLintptr>(first_instance * sizeof(glm::mat4)), sizeof(glm::mat4));
        glBindVertexArray(gpu.vao);
        // These values belong to the context and not to the vertex array, so they have to be set
        // again for each mesh that lacks the attribute.
        if (!gpu.has_normals) glVertexAttrib3f(1, 0.0f, 0.0f, 1.0f);
        if (!gpu.has_uvs) glVertexAttrib2f(2, 0.0f, 0.0f);
        if (!gpu.has_colors) glVertexAttrib4f(3, 1.0f, 1.0f, 1.0f, 1.0f);
    }

    bool draw_facing(GpuMesh& gpu, std::size_t first_instance, const StandardMaterial* material) {
        // Leaving faces out is only right for a material that hides its back faces and an eye at a
        // known point. Shadow maps have no active eye, and see-through draws pass no material, so
        // both fall back to drawing the mesh whole.
        if (!gpu.by_facing || !material || material->cull_mode != Face::Back || !placed_cull.active ||
            placed_cull.ortho)
            return false;
        const glm::mat4& model = instances[first_instance];
        // The eye is brought into the space of the mesh, so that its coordinates can be compared
        // directly with the stored planes.
        const glm::vec3 eye = glm::vec3(glm::inverse(model) * glm::vec4(placed_cull.point, 1.0f));
        // A mirroring placement turns the windings round.
        if (glm::determinant(glm::mat3(model)) <= 0.0f) return false;
        std::array<GLsizei, 7> counts{};
        std::array<const void*, 7> offsets{};
        GLsizei groups = 0;
        GLsizei total = 0;
        for (std::size_t group = 0; group < 6; ++group) {
            const std::vector<float>& planes = gpu.planes[group];
            // Groups come in pairs, so half the group number is the axis: 0 and 1 for x, 2 and 3
            // for y, 4 and 5 for z.
            const float e = eye[static_cast<glm::length_t>(group / 2)];
            // Facing +axis, planes descending: seen where the plane lies below the eye; facing -axis, ascending: above.
            const bool positive = group % 2 == 0;
            // Finds where the visible tail begins. For planes 5, 3, 1 facing +x and an eye at x =
            // 4, the first plane below the eye is 3, at position 1, so 3 and 1 are drawn. A plane
            // level with the eye is seen edge on and left out.
            const auto seen = positive ? std::upper_bound(planes.begin(), planes.end(), e, std::greater<>())
                                       : std::upper_bound(planes.begin(), planes.end(), e);
            const auto first = static_cast<GLsizei>(seen - planes.begin());
            const auto count = static_cast<GLsizei>(planes.size()) - first;
            if (count == 0) continue;
            counts[static_cast<std::size_t>(groups)] = count * 3;
            // OpenGL takes the start of each range as a byte offset dressed up as a pointer.
            // facing_first already counts indices, while `first` counts triangles and is
            // multiplied by three.
            offsets[static_cast<std::size_t>(groups)] = reinterpret_cast<const void*>(
                static_cast<std::uintptr_t>(gpu.facing_first[group] + first * 3) * sizeof(std::uint32_t));
            ++groups;
            total += count * 3;
        }
        // Slanted faces are sent whole, and the rasteriser culls those turned away. With them
        // there are at most seven ranges, which is what the two arrays hold.
        if (gpu.rest_count > 0) {
            counts[static_cast<std::size_t>(groups)] = gpu.rest_count;
            offsets[static_cast<std::size_t>(groups)] =
                reinterpret_cast<const void*>(static_cast<std::uintptr_t>(gpu.facing_first[6]) * sizeof(std::uint32_t));
            ++groups;
            total += gpu.rest_count;
        }
        bind_instances(gpu, first_instance);
        // With every face turned away nothing is sent, but the mesh has still been dealt with, so
        // the method returns true and the caller does not draw it again.
        if (groups > 0) {
            glMultiDrawElements(GL_TRIANGLES, counts.data(), GL_UNSIGNED_INT, offsets.data(), groups);
            ++stats.draw_calls;
        }
        stats.triangles += static_cast<std::uint64_t>(total / 3);
        return true;
    }

    GLuint sampler(const SamplerDescriptor& d) {
        // Equal descriptors share one sampler object. It is never changed and lives as long as the
        // renderer, so the names given out by sampler_for stay good.
        for (const auto& [known, id] : samplers)
            if (known == d) return id;
        GLuint id = 0;
        glCreateSamplers(1, &id);
        glSamplerParameteri(id, GL_TEXTURE_WRAP_S, static_cast<GLint>(gl_address(d.address_mode_u)));
        glSamplerParameteri(id, GL_TEXTURE_WRAP_T, static_cast<GLint>(gl_address(d.address_mode_v)));
        glSamplerParameteri(id, GL_TEXTURE_WRAP_R, static_cast<GLint>(gl_address(d.address_mode_w)));
        // Magnification reads the largest level alone, so the mipmap filter has no part in it.
        glSamplerParameteri(id, GL_TEXTURE_MAG_FILTER, d.mag_filter == FilterMode::Nearest ? GL_NEAREST : GL_LINEAR);
        glSamplerParameteri(id, GL_TEXTURE_MIN_FILTER,
                            static_cast<GLint>(gl_min_filter(d.min_filter, d.mipmap_filter)));
        glSamplerParameterf(id, GL_TEXTURE_MIN_LOD, d.lod_min_clamp);
        glSamplerParameterf(id, GL_TEXTURE_MAX_LOD, d.lod_max_clamp);
        // The parameter exists only with the extension; setting it without would be an error. A
        // clamp of 1 means no anisotropic filtering and needs no call.
        if (d.anisotropy_clamp > 1 && epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic"))
            glSamplerParameterf(id, GL_TEXTURE_MAX_ANISOTROPY, d.anisotropy_clamp);
        if (d.border_color) {
            // A border colour that is neither of the two opaque ones becomes transparent black.
            glm::vec4 c = *d.border_color == SamplerBorderColor::OpaqueWhite   ? glm::vec4(1.0f)
                          : *d.border_color == SamplerBorderColor::OpaqueBlack ? glm::vec4(0, 0, 0, 1)
                                                                               : glm::vec4(0.0f);
            glSamplerParameterfv(id, GL_TEXTURE_BORDER_COLOR, glm::value_ptr(c));
        }
        samplers.emplace_back(d, id);
        return id;
    }

    GLuint texture(AssetId id, const Assets<Image>& store) {
        // An image that a camera draws into is shown as it was drawn; the pixels in the store know
        // nothing of that.
        if (auto target = targets.find(id); target != targets.end()) return target->second.texture;
        const Image* image = store.get(id);
        if (!image || image->width == 0 || image->height == 0 || image->data.size() < image->level0_size())
            return white_texture;
        GpuTexture& gpu = textures[id];
        std::uint64_t version = store.version(id);
        if (gpu.texture && gpu.version == version) return gpu.texture;
        // The storage of a texture is fixed in size and format, so a new version gets a new
        // texture. A name handed out for the old version is dead from then on and has to be asked
        // for again.
        if (gpu.texture) glDeleteTextures(1, &gpu.texture);
        gpu.texture = upload_image(*image);
        gpu.version = version;
        return gpu.texture;
    }

    static GLuint upload_image(const Image& image) {
        // Keep only the levels the data really holds.
        std::uint32_t levels = std::min(std::max(image.mip_level_count, 1u), full_mip_count(image.width, image.height));
        std::size_t needed = 0;
        std::uint32_t usable = 0;
        for (std::uint32_t level = 0, w = image.width, h = image.height; level < levels; ++level) {
            // An 8 x 8 image that claims four levels needs 256 + 64 + 16 + 4 = 340 bytes. With
            // only 336 the last level does not fit and three are kept. texture() has already
            // checked that the first one is there, so at least one remains.
            needed += std::size_t{w} * h * 4;
            if (needed > image.data.size()) break;
            usable = level + 1;
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
        }
        GLuint tex = 0;
        glCreateTextures(GL_TEXTURE_2D, 1, &tex);
        // With the sRGB format the texture unit decodes on reading, so shaders get linear light.
        // Every other format is taken as plain bytes.
        GLenum format = image.format == TextureFormat::Rgba8UnormSrgb ? GL_SRGB8_ALPHA8 : GL_RGBA8;
        glTextureStorage2D(tex, static_cast<GLsizei>(usable), format, static_cast<GLsizei>(image.width),
                           static_cast<GLsizei>(image.height));
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        std::size_t offset = 0;
        for (std::uint32_t level = 0, w = image.width, h = image.height; level < usable; ++level) {
            glTextureSubImage2D(tex, static_cast<GLint>(level), 0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h),
                                GL_RGBA, GL_UNSIGNED_BYTE, image.data.data() + offset);
            offset += std::size_t{w} * h * 4;
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
        }
        // Names the last filled level as the last one to sample.
        glTextureParameteri(tex, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(usable - 1));
        return tex;
    }

    TargetTexture& target_texture(AssetId id, std::uint32_t w, std::uint32_t h) {
        TargetTexture& t = targets[id];
        // While the size stays the same the texture is reused with its contents, so what was drawn
        // in an earlier frame is still there for a camera that does not clear.
        if (t.texture && t.width == w && t.height == h) return t;
        if (t.texture) {
            glDeleteTextures(1, &t.texture);
            glDeleteFramebuffers(1, &t.fbo);
        }
        t.width = w;
        t.height = h;
        glCreateTextures(GL_TEXTURE_2D, 1, &t.texture);
        // The post pass stores encoded bytes here with the framebuffer conversion switched off,
        // and the sRGB format turns them back into linear light when a material samples the image.
        glTextureStorage2D(t.texture, 1, GL_SRGB8_ALPHA8, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
        glTextureParameteri(t.texture, GL_TEXTURE_MAX_LEVEL, 0);
        glCreateFramebuffers(1, &t.fbo);
        glNamedFramebufferTexture(t.fbo, GL_COLOR_ATTACHMENT0, t.texture, 0);
        // Starts transparent, like the image it stands for.
        const float zero[4] = {0, 0, 0, 0};
        glClearNamedFramebufferfv(t.fbo, GL_COLOR, 0, zero);
        return t;
    }

    Intermediate& intermediate(std::uint32_t w, std::uint32_t h, int samples, bool normals, bool hdr) {
        std::uint64_t size_key = (std::uint64_t{w} << 32) | h;
        // The two low bits hold the flags and the sample count sits above them: four samples with
        // normals and without high precision make 4 * 4 + 1 = 17.
        Intermediate& im = intermediates[{size_key, samples * 4 + (normals ? 1 : 0) + (hdr ? 2 : 0)}];
        // A draw framebuffer marks an entry that was built before. The entry just added by the
        // lookup above has 0 and is built now.
        if (im.draw_fbo) return im;
        im.width = w;
        im.height = h;
        im.samples = samples;
        im.normals = normals;
        im.hdr = hdr;
        GLenum color_format = hdr ? GL_RGBA16F : GL_SRGB8_ALPHA8;
        auto gw = static_cast<GLsizei>(w), gh = static_cast<GLsizei>(h);
        auto texture2d = [&](GLenum format) {
            GLuint t = 0;
            glCreateTextures(GL_TEXTURE_2D, 1, &t);
            glTextureStorage2D(t, 1, format, gw, gh);
            return t;
        };
        im.resolve_texture = texture2d(color_format);
        im.depth_texture = texture2d(GL_DEPTH_COMPONENT24);
        if (normals) im.normal_texture = texture2d(GL_RGBA8);
        glCreateFramebuffers(1, &im.resolve_fbo);
        glNamedFramebufferTexture(im.resolve_fbo, GL_COLOR_ATTACHMENT0, im.resolve_texture, 0);
        glNamedFramebufferTexture(im.resolve_fbo, GL_DEPTH_ATTACHMENT, im.depth_texture, 0);
        if (normals) glNamedFramebufferTexture(im.resolve_fbo, GL_COLOR_ATTACHMENT1, im.normal_texture, 0);
        glCreateFramebuffers(1, &im.draw_fbo);
        if (samples > 1) {
            auto renderbuffer = [&](GLenum format) {
                GLuint rb = 0;
                glCreateRenderbuffers(1, &rb);
                glNamedRenderbufferStorageMultisample(rb, samples, format, gw, gh);
                return rb;
            };
            // A texture, so that the post pass can average the samples itself.
            glCreateTextures(GL_TEXTURE_2D_MULTISAMPLE, 1, &im.color_ms);
            glTextureStorage2DMultisample(im.color_ms, samples, color_format, gw, gh, GL_TRUE);
            im.depth_rb = renderbuffer(GL_DEPTH_COMPONENT24);
            glNamedFramebufferTexture(im.draw_fbo, GL_COLOR_ATTACHMENT0, im.color_ms, 0);
            glNamedFramebufferRenderbuffer(im.draw_fbo, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, im.depth_rb);
            if (normals) {
                im.normal_rb = renderbuffer(GL_RGBA8);
                glNamedFramebufferRenderbuffer(im.draw_fbo, GL_COLOR_ATTACHMENT1, GL_RENDERBUFFER, im.normal_rb);
            }
        } else {
            // With one sample the scene is drawn straight into the textures that the later passes
            // read, so resolve() has nothing to do.
            glNamedFramebufferTexture(im.draw_fbo, GL_COLOR_ATTACHMENT0, im.resolve_texture, 0);
            glNamedFramebufferTexture(im.draw_fbo, GL_DEPTH_ATTACHMENT, im.depth_texture, 0);
            if (normals) glNamedFramebufferTexture(im.draw_fbo, GL_COLOR_ATTACHMENT1, im.normal_texture, 0);
        }
        const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        // A new framebuffer writes to its first colour attachment only; the second has to be
        // named, or the normals would be lost.
        glNamedFramebufferDrawBuffers(im.draw_fbo, normals ? 2 : 1, both);
        glNamedFramebufferDrawBuffers(im.resolve_fbo, normals ? 2 : 1, both);
        if (glCheckNamedFramebufferStatus(im.draw_fbo, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            support::stop("renderer: the scene framebuffer is incomplete");
        im.opaque_fbo = im.draw_fbo;
        if (!hdr) {
            GLuint storage = samples > 1 ? im.color_ms : im.resolve_texture;
            // glTextureView wants a name that has never been given a target, so it has to come
            // from glGenTextures; one from glCreateTextures would be refused.
            glGenTextures(1, &im.encoded_view);
            glTextureView(im.encoded_view, samples > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D, storage, GL_RGBA8,
                          0, 1, 0, 1);
            // It shares colour memory and depth with draw_fbo. See-through surfaces, drawn later
            // through draw_fbo, are therefore blended over the opaque ones and hidden behind them
            // as if there were a single framebuffer.
            glCreateFramebuffers(1, &im.opaque_fbo);
            glNamedFramebufferTexture(im.opaque_fbo, GL_COLOR_ATTACHMENT0, im.encoded_view, 0);
            if (samples > 1) {
                glNamedFramebufferRenderbuffer(im.opaque_fbo, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, im.depth_rb);
                if (normals)
                    glNamedFramebufferRenderbuffer(im.opaque_fbo, GL_COLOR_ATTACHMENT1, GL_RENDERBUFFER, im.normal_rb);
            } else {
                glNamedFramebufferTexture(im.opaque_fbo, GL_DEPTH_ATTACHMENT, im.depth_texture, 0);
                if (normals) glNamedFramebufferTexture(im.opaque_fbo, GL_COLOR_ATTACHMENT1, im.normal_texture, 0);
            }
            glNamedFramebufferDrawBuffers(im.opaque_fbo, normals ? 2 : 1, both);
            if (glCheckNamedFramebufferStatus(im.opaque_fbo, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
                support::stop("renderer: the scene framebuffer is incomplete");
        }
        return im;
    }

    // Copies the multisampled scene into the textures the passes after it read.
    void resolve(Intermediate& im, bool with_depth) {
        // With one sample, draw_fbo and resolve_fbo use the same textures, and the data is already
        // in place.
        if (im.samples <= 1) return;
        auto w = static_cast<GLint>(im.width), h = static_cast<GLint>(im.height);
        glNamedFramebufferReadBuffer(im.draw_fbo, GL_COLOR_ATTACHMENT0);
        glNamedFramebufferDrawBuffer(im.resolve_fbo, GL_COLOR_ATTACHMENT0);
        // A resolve needs rectangles of equal size, and copying depth needs the nearest filter and
        // equal depth formats, which is why both sides use GL_DEPTH_COMPONENT24.
        glBlitNamedFramebuffer(im.draw_fbo, im.resolve_fbo, 0, 0, w, h, 0, 0, w, h,
                               GL_COLOR_BUFFER_BIT | (with_depth ? GL_DEPTH_BUFFER_BIT : 0), GL_NEAREST);
        if (im.normals) {
            // A blit reads from one attachment only, so the normals take a second one of their
            // own.
            glNamedFramebufferReadBuffer(im.draw_fbo, GL_COLOR_ATTACHMENT1);
            glNamedFramebufferDrawBuffer(im.resolve_fbo, GL_COLOR_ATTACHMENT1);
            glBlitNamedFramebuffer(im.draw_fbo, im.resolve_fbo, 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT,
                                   GL_NEAREST);
            // The buffers chosen for the copies are part of the framebuffers, so they are put back
            // for whoever uses these next.
            glNamedFramebufferReadBuffer(im.draw_fbo, GL_COLOR_ATTACHMENT0);
            const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
            glNamedFramebufferDrawBuffers(im.resolve_fbo, 2, both);
        }
    }

    EffectTargets& effects_for(glm::uvec2 size) { return effect_targets[(std::uint64_t{size.x} << 32) | size.y]; }

    void begin_pass(Program& p, const PassTarget& target) {
        // Sets the state the passes share, except for blending: the upward bloom passes need it on
        // and the others switch it off themselves.
        glUseProgram(p.id());
        glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
        glViewport(0, 0, static_cast<GLsizei>(target.width), static_cast<GLsizei>(target.height));
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDepthMask(GL_FALSE);
        glBindVertexArray(empty_vao);
    }

    void draw_pass() {
        // Three vertices make the single triangle that covers the target. begin_pass has to have
        // bound the program, the target and the empty vertex array.
        glDrawArrays(GL_TRIANGLES, 0, 3);
        ++stats.draw_calls;
    }

    // Smooth surfaces reflect what the screen shows; returns the new scene texture.
    GLuint reflection_pass(const ScreenSpaceReflections& ssr, const Intermediate& im, const glm::mat4& projection,
                           const glm::mat4& view_from_world) {
        EffectTargets& fx = effects_for({im.width, im.height});
        if (!fx.reflections.texture) fx.reflections.create(im.width, im.height);
        Program& p = reflection_program;
        begin_pass(p, fx.reflections);
        glDisable(GL_BLEND);
        p.set("u_projection", projection);
        p.set("u_view_from_clip", glm::inverse(projection));
        p.set("u_view", view_from_world);
        // Held above zero because the shader divides the roughness by it to fade the reflection
        // out.
        p.set("u_roughness_threshold", std::max(ssr.perceptual_roughness_threshold, 1e-3f));
        p.set("u_thickness", ssr.thickness);
        // At least one step, since the shader divides by the number; the upper limit bounds the
        // cost per pixel, as the 16 does for the bisection.
        p.set("u_linear_steps", static_cast<int>(std::clamp<std::uint32_t>(ssr.linear_steps, 1, 256)));
        p.set("u_march_exponent", std::max(ssr.linear_march_exponent, 0.1f));
        p.set("u_bisection_steps", static_cast<int>(std::min<std::uint32_t>(ssr.bisection_steps, 16)));
        p.set("u_max_distance", 40.0f);
        glBindTextureUnit(0, im.resolve_texture);
        glBindSampler(0, linear_clamp);
        glBindTextureUnit(1, im.depth_texture);
        glBindSampler(1, 0);
        glBindTextureUnit(2, im.normal_texture);
        glBindSampler(2, 0);
        draw_pass();
        // The shader has already mixed the reflections into the scene's colours, so this texture
        // takes the place of the scene in the passes that follow.
        return fx.reflections.texture;
    }

    // Fog boxes lit by the sun, at a quarter of the resolution; returns the fog texture.
    GLuint volumetric_pass(const ViewSetup& view, const FrameInput& frame, const Intermediate& im,
                           const glm::mat4& clip, const glm::mat4& view_from_world,
                           const std::vector<CascadeSetup>& cascades) {
        EffectTargets& fx = effects_for({im.width, im.height});
        // Quarter resolution: the haze is soft, and the march is the dearest pass.
        glm::uvec2 half{std::max(1u, (im.width + 3) / 4), std::max(1u, (im.height + 3) / 4)};
        if (!fx.fog.texture) fx.fog.create(half.x, half.y);
        Program& p = volumetric_program;
        begin_pass(p, fx.fog);
        glDisable(GL_BLEND);
        const VolumetricFog& settings = *view.volumetric_fog;
        p.set("u_world_from_clip", glm::inverse(clip));
        p.set("u_view", view_from_world);
        p.set("u_camera_position", glm::vec3(view.world_from_view[3]));
        // Taken from the real sizes and not fixed at four, because of the rounding above: 10
        // pixels over 3 texels is 3.33 pixels for each.
        p.set("u_scale", glm::vec2(im.width, im.height) / glm::vec2(half));
        // The shader divides the length of the march by this number, so it may not be zero.
        p.set("u_steps", static_cast<int>(std::clamp<std::uint32_t>(settings.step_count, 1, 256)));
        p.set("u_jitter", std::clamp(settings.jitter, 0.0f, 1.0f));
        p.set("u_ambient", glm::vec3(settings.ambient_color.to_linear()) * settings.ambient_intensity * view.exposure *
                               frame.ambient.brightness);
        p.set("u_gain", VOLUMETRIC_GAIN);
        // The shader has room for eight volumes; those after the eighth are left out.
        int count = static_cast<int>(std::min<std::size_t>(frame.fog_volumes.size(), 8));
        p.set("u_volume_count", count);
        for (int i = 0; i < count; ++i) {
            const FogVolumeSetup& fv = frame.fog_volumes[static_cast<std::size_t>(i)];
            std::string at = "[" + std::to_string(i) + "]";
            glm::vec4 color = fv.volume.fog_color.to_linear();
            // The shader marches through a box from -0.5 to 0.5 on each axis, so it needs the way
            // from the world into that box. A volume whose placement is flat has no such inverse.
            p.set(("u_volume_from_world" + at).c_str(), glm::inverse(fv.world_from_local));
            p.set(("u_volume_color" + at).c_str(),
                  glm::vec4(glm::vec3(color), std::max(fv.volume.density_factor, 0.0f)));
            // An asymmetry of exactly 1 or -1 would make the shader's phase function divide by
            // zero when looking straight along the light, so it is held just inside.
            p.set(("u_volume_optics" + at).c_str(),
                  glm::vec4(std::max(fv.volume.absorption, 0.0f), std::max(fv.volume.scattering, 0.0f),
                            std::clamp(fv.volume.scattering_asymmetry, -0.99f, 0.99f), fv.volume.light_intensity));
            p.set(("u_volume_tint" + at).c_str(), glm::vec3(fv.volume.light_tint.to_linear()));
        }
        // Three things have to agree before the sun lights the fog. Without them the uniforms
        // below keep whatever they last held, which the shader does not read while the flag is 0.
        bool sun = frame.sun && frame.sun->lights_fog && frame.sun->light.illuminance > 0.0f;
        p.set("u_sun_lights_fog", sun ? 1 : 0);
        if (sun) {
            // The setup gives the way the light travels; the shader wants the way towards the
            // light.
            p.set("u_sun_to_light", -glm::normalize(frame.sun->direction));
            p.set("u_sun_light",
                  glm::vec3(frame.sun->light.color.to_linear()) * frame.sun->light.illuminance * view.exposure);
        }
        // With no cascades the visibility function in the shader answers 1, so a sun without
        // shadows lights the fog everywhere.
        p.set("u_cascade_count", static_cast<int>(cascades.size()));
        for (std::size_t i = 0; i < cascades.size(); ++i) {
            std::string at = "[" + std::to_string(i) + "]";
            p.set(("u_cascade_from_world" + at).c_str(), cascades[i].light_from_world);
            p.set(("u_cascade_far" + at).c_str(), cascades[i].far_bound);
        }
        glBindTextureUnit(0, im.depth_texture);
        glBindSampler(0, 0);
        // Bound even when the sun throws no shadows: the constructor makes a small array, so there
        // is always one.
        glBindTextureUnit(1, shadow_array);
        glBindSampler(1, shadow_sampler);
        draw_pass();
        return fx.fog.texture;
    }

    // The bloom chain of `scene`; returns its largest level and the blend it
    // goes onto the image with.
    std::pair<GLuint, float> bloom_pass(const Bloom& bloom, GLuint scene, glm::uvec2 size) {
        EffectTargets& fx = effects_for(size);
        float longest = static_cast<float>(std::max(size.x, size.y));
        // The longest side of the first level: max_mip_dimension, but at least 16 and at most half
        // the view. For a view of 2048 x 1024 and a limit of 512 the levels run from 512 x 256
        // down to 8 x 4, seven in all, as the next would have a side below 4.
        float first =
            std::min(static_cast<float>(std::max<std::uint32_t>(bloom.max_mip_dimension, 16)), longest / 2.0f);
        if (fx.bloom.empty()) {
            float scale = first / longest;
            auto w = std::max(1u, static_cast<std::uint32_t>(static_cast<float>(size.x) * scale));
            auto h = std::max(1u, static_cast<std::uint32_t>(static_cast<float>(size.y) * scale));
            while (fx.bloom.size() < 8 && std::min(w, h) >= 4) {
                PassTarget level;
                level.create(w, h);
                fx.bloom.push_back(level);
                w /= 2;
                h /= 2;
            }
        }
        // For a view too small for any level, a texture name of 0 tells the post pass that there
        // is no bloom.
        if (fx.bloom.empty()) return {0, 0.0f};
        glDisable(GL_BLEND);
        Program& down = bloom_down_program;
        for (std::size_t i = 0; i < fx.bloom.size(); ++i) {
            begin_pass(down, fx.bloom[i]);
            down.set("u_target_size", glm::vec2(fx.bloom[i].width, fx.bloom[i].height));
            // Only the first level reads the scene itself, so the threshold is applied there and
            // not again to what it let through.
            down.set("u_prefilter", i == 0 ? 1 : 0);
            down.set("u_threshold", bloom.prefilter.threshold);
            down.set("u_knee", bloom.prefilter.threshold * bloom.prefilter.threshold_softness);
            // Each level reads the one made just before it, so the order from large to small is
            // essential.
            glBindTextureUnit(0, i == 0 ? scene : fx.bloom[i - 1].texture);
            glBindSampler(0, linear_clamp);
            draw_pass();
        }
        Program& up = bloom_up_program;
        float max_mip = static_cast<float>(fx.bloom.size() - 1);
        glEnable(GL_BLEND);
        bool additive = bloom.composite_mode == BloomCompositeMode::Additive;
        // Counts from the last level but one down to 0, and does nothing when there is only one
        // level. Each pass lays level i + 1 over level i, so in the end level 0 carries the glow
        // of the whole chain.
        for (std::size_t i = fx.bloom.size() - 1; i-- > 0;) {
            begin_pass(up, fx.bloom[i]);
            float blend = bloom_blend_factor(bloom, static_cast<float>(i + 1), max_mip);
            // The constant weighs the smaller level. The larger one keeps its full value in
            // additive mode and the remaining share otherwise: a factor of 0.3 then mixes 0.3 of
            // the one with 0.7 of the other.
            glBlendColor(blend, blend, blend, blend);
            glBlendFunc(GL_CONSTANT_COLOR, additive ? GL_ONE : GL_ONE_MINUS_CONSTANT_COLOR);
            up.set("u_target_size", glm::vec2(fx.bloom[i].width, fx.bloom[i].height));
            up.set("u_scale", bloom.scale);
            glBindTextureUnit(0, fx.bloom[i + 1].texture);
            glBindSampler(0, linear_clamp);
            draw_pass();
        }
        glDisable(GL_BLEND);
        // Level 0 has not been weighed yet. Its factor, lifted by the gain and held within 0 to 1,
        // is the blend with which the post pass lays it over the scene.
        return {fx.bloom[0].texture, std::clamp(bloom_blend_factor(bloom, 0.0f, max_mip) * BLOOM_GAIN, 0.0f, 1.0f)};
    }

    void ensure_shadow_map(std::uint32_t size) {
        // Cheap to call for each view, since the array is rebuilt only when the size changes. The
        // old contents may go, because the cascades are drawn afresh for each view that uses them.
        if (shadow_array && shadow_size == size) return;
        if (shadow_array) glDeleteTextures(1, &shadow_array);
        if (!shadow_fbo) {
            glCreateFramebuffers(1, &shadow_fbo);
            // The framebuffer has depth and no colour, so it is told to neither write nor read a
            // colour buffer.
            glNamedFramebufferDrawBuffer(shadow_fbo, GL_NONE);
            glNamedFramebufferReadBuffer(shadow_fbo, GL_NONE);
        }
        shadow_size = size;
        glCreateTextures(GL_TEXTURE_2D_ARRAY, 1, &shadow_array);
        // Always allocated with all its layers, however few cascades the sun has, so that the
        // number of cascades can change without a new array.
        glTextureStorage3D(shadow_array, 1, GL_DEPTH_COMPONENT32F, static_cast<GLsizei>(size),
                           static_cast<GLsizei>(size), MAX_CASCADES);
    }

    // --- one frame ---------------------------------------------------------

    struct Visible {
        // The pointers are borrowed from the frame and from the mesh cache, so these lists must
        // not outlive the view they were made for.
        const DrawItem* item;
        GpuMesh* mesh;
        const StandardMaterial* material;
        float depth;               // distance along the view, for sorting
        float batch_depth = 0.0f;  // the nearest of its batch
    };

    struct PixelRect {
        GLint x = 0, y = 0;
        GLsizei width = 0, height = 0;
    };

    // The pixels the visible meshes' boxes cover, with a margin for the edge
    // test's neighbours; the whole target when a box reaches behind the eye.
    static PixelRect drawn_rect(const std::vector<Visible>& opaque, const std::vector<Visible>& transparent,
                                const glm::mat4& clip, glm::uvec2 size) {
        // The two start crossed over, so that a list without any boxes is recognised below by low
        // lying above high and yields an empty rectangle.
        glm::vec2 low(1.0f), high(-1.0f);
        bool whole = false;
        auto cover = [&](const Visible& v) {
            // The bounds are read without a test, because render_view lets no mesh without them
            // into its lists.
            const Aabb box = transform_box(*v.mesh->bounds, v.item->world);
            for (int corner = 0; corner < 8 && !whole; ++corner) {
                const glm::vec3 at{corner & 1 ? box.max.x : box.min.x, corner & 2 ? box.max.y : box.min.y,
                                   corner & 4 ? box.max.z : box.min.z};
                const glm::vec4 p = clip * glm::vec4(at, 1.0f);
                // A corner beside or behind the eye has no place on the screen; dividing by its w
                // would throw it to the wrong side.
                if (p.w <= 1e-4f) {
                    whole = true;
                    return;
                }
                low = glm::min(low, glm::vec2(p) / p.w);
                high = glm::max(high, glm::vec2(p) / p.w);
            }
        };
        for (const Visible& v : opaque) cover(v);
        for (const Visible& v : transparent) cover(v);
        const glm::vec2 extent(size);
        if (whole) return {0, 0, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y)};
        if (low.x > high.x || low.y > high.y) return {};
        // From clip space to pixels, rounded outwards with two pixels to spare. On 100 pixels a
        // box from -0.5 to 0.5 covers 25 to 75 and so becomes 23 to 77.
        const glm::vec2 from = glm::clamp(glm::floor((low * 0.5f + 0.5f) * extent) - 2.0f, glm::vec2(0.0f), extent);
        const glm::vec2 to = glm::clamp(glm::ceil((high * 0.5f + 0.5f) * extent) + 2.0f, glm::vec2(0.0f), extent);
        return {static_cast<GLint>(from.x), static_cast<GLint>(from.y), static_cast<GLsizei>(to.x - from.x),
                static_cast<GLsizei>(to.y - from.y)};
    }

    // Where the interface paints opaquely over the window, the scene is never
    // seen: the depth there is cleared to the nearest value, so the depth test
    // turns every fragment away before it is shaded. The rectangles shrink by
    // the reach of the edge smoothing, whose reads must find the real scene;
    // passes that read farther (bloom, reflections, volumetric fog) keep it all.
    void occlude(const ViewSetup& view, const FrameInput& frame, glm::uvec2 size) {
        // The rectangles are given in window coordinates and say nothing about an image target.
        if (!view.target.is_window() || frame.window_occluders.empty()) return;
        if (view.bloom || view.reflections || (view.volumetric_fog && !frame.fog_volumes.empty())) return;
        constexpr float SMOOTHING_REACH = 8.0f;
        constexpr float SMALLEST_SIDE = 24.0f;  // a clear has its own cost
        bool any = false;
        for (const WindowRect& rect : frame.window_occluders) {
            // Rounds inwards and then takes the reach off each side: an edge at 10.5 becomes 11 +
            // 8 = 19. A rectangle less than 24 + 16 = 40 pixels wide or high therefore never
            // qualifies.
            const glm::vec2 from = glm::max(glm::ceil(rect.min) + SMOOTHING_REACH, glm::vec2(0.0f));
            const glm::vec2 to = glm::min(glm::floor(rect.max) - SMOOTHING_REACH, glm::vec2(size));
            if (to.x - from.x < SMALLEST_SIDE || to.y - from.y < SMALLEST_SIDE) continue;
            if (!any) {
                glEnable(GL_SCISSOR_TEST);
                // The scene is drawn with GL_LESS, and no depth is less than 0, so nothing passes
                // here. glClear obeys the depth mask, so callers must have depth writes switched
                // on.
                glClearDepth(0.0);
                any = true;
            }
            // Window rows run down, GL's up.
            glScissor(static_cast<GLint>(from.x), static_cast<GLint>(static_cast<float>(size.y) - to.y),
                      static_cast<GLsizei>(to.x - from.x), static_cast<GLsizei>(to.y - from.y));
            glClear(GL_DEPTH_BUFFER_BIT);
        }
        if (!any) return;
        glDisable(GL_SCISSOR_TEST);
        glClearDepth(1.0);
    }

    glm::uvec2 target_size(const ViewSetup& view, const FrameInput& frame) {
        if (view.target.is_window()) return window_size();
        const Image* image = frame.images ? frame.images->get(view.target.image->id) : nullptr;
        // A missing image, or a frame without an image store, gives a size of zero, which makes
        // render_view skip the view.
        if (!image) return {0, 0};
        return {image->width, image->height};
    }

    std::vector<CascadeSetup> fit_cascades(const SunSetup& sun, const glm::mat4& view_from_world,
                                           const glm::mat4& projection, float near, float far) {
        std::vector<CascadeSetup> out;
        glm::mat4 world_from_view = glm::inverse(view_from_world);
        glm::mat4 view_from_clip = glm::inverse(projection);
        // Corner rays of the view frustum in view space, from the near to the far plane.
        std::array<glm::vec3, 4> near_corners, far_corners;
        int c = 0;
        for (float y : {-1.0f, 1.0f})
            for (float x : {-1.0f, 1.0f}) {
                // The corners of clip space, at its near depth of -1 and its far depth of 1, go
                // back through the projection. Perspective leaves a w other than 1, hence the
                // division below.
                glm::vec4 n = view_from_clip * glm::vec4(x, y, -1.0f, 1.0f);
                glm::vec4 f = view_from_clip * glm::vec4(x, y, 1.0f, 1.0f);
                near_corners[c] = glm::vec3(n) / n.w;
                far_corners[c] = glm::vec3(f) / f.w;
                ++c;
            }
        glm::vec3 dir = glm::normalize(sun.direction);
        // lookAt cannot work with an up vector along the direction of view, so a sun standing
        // almost overhead takes z instead of y.
        glm::vec3 up = std::abs(dir.y) > 0.99f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
        std::size_t count = std::min<std::size_t>(sun.cascades.bounds.size(), MAX_CASCADES);
        // The first slice starts no nearer than the sun asks for, which spends its texels on what
        // the cascade is meant to cover.
        float slice_near = std::max(sun.cascades.minimum_distance, near);
        for (std::size_t i = 0; i < count; ++i) {
            float slice_far = std::min(sun.cascades.bounds[i], far);
            // Each later slice begins a little inside the one before it: with a bound of 10 and an
            // overlap of 0.2 it starts at 8.
            float from = i == 0 ? slice_near : sun.cascades.bounds[i - 1] * (1.0f - sun.cascades.overlap_proportion);
            std::array<glm::vec3, 8> corners;
            for (int k = 0; k < 4; ++k) {
                glm::vec3 ray = far_corners[k] - near_corners[k];
                float span = far - near;
                // Depth along the view grows evenly along each corner ray, so a share of the ray
                // finds the corner at a given depth. With near 1 and far 101, a depth of 11 lies
                // at a tenth of the way.
                corners[k] = near_corners[k] + ray * ((from - near) / span);
                corners[k + 4] = near_corners[k] + ray * ((slice_far - near) / span);
            }
            glm::vec3 centre{0.0f};
            for (auto& p : corners) {
                p = glm::vec3(world_from_view * glm::vec4(p, 1.0f));
                centre += p / 8.0f;
            }
            // The slice is fitted with a sphere, whose radius does not change when the camera
            // turns. The map then keeps its scale, and rounding up to a sixteenth hides the last
            // digits that differ from frame to frame.
            float radius = 0.0f;
            for (const auto& p : corners) radius = std::max(radius, glm::length(p - centre));
            radius = std::ceil(radius * 16.0f) / 16.0f;
            // The size of a shadow texel in the world: a radius of 32 on a map of 2048 gives 64 /
            // 2048 = 0.03125. It uses shadow_size, so ensure_shadow_map has to run before this
            // method.
            float texel = 2.0f * radius / static_cast<float>(shadow_size);
            // Keep the map on whole texels so that edges do not crawl as the camera moves.
            glm::mat4 light_view = glm::lookAt(glm::vec3(0.0f), dir, up);
            // The light looks from the origin of the world and not from the slice, so its texel
            // grid stays put while the camera moves. The centre is then moved down onto that grid:
            // 10.01 with texels of 0.03125 becomes 10.
            glm::vec3 light_centre = glm::vec3(light_view * glm::vec4(centre, 1.0f));
            light_centre.x = std::floor(light_centre.x / texel) * texel;
            light_centre.y = std::floor(light_centre.y / texel) * texel;
            float reach_back = radius + 200.0f;  // casters behind the slice still throw shadows into it
            // The light looks along -z, so distances in front of it are negated coordinates. The
            // near distance may come out negative, which an orthographic projection allows.
            glm::mat4 light_proj =
                glm::ortho(light_centre.x - radius, light_centre.x + radius, light_centre.y - radius,
                           light_centre.y + radius, -light_centre.z - reach_back, -light_centre.z + radius);
            CascadeSetup cascade;
            cascade.light_from_world = light_proj * light_view;
            cascade.far_bound = slice_far;
            // Measured in texels, so that distant cascades with their coarser texels push the
            // surface out farther.
            cascade.normal_bias = sun.light.shadow_normal_bias * texel * 0.5f;
            // A distance in the world turned into a share of the depth range of this map, which
            // reaches from reach_back before the centre to the radius behind it.
            cascade.depth_bias = sun.light.shadow_depth_bias / (reach_back + radius) * 0.5f;
            cascade.frustum = Frustum::from(cascade.light_from_world);
            out.push_back(cascade);
        }
        return out;
    }

    void wait_for_frame_before_last() {
        // Empty for the first two frames, and for good where no fences are made. Frame 3 waits for
        // the fence of frame 1, and the fence of frame 2 then moves into its place.
        if (frame_before) {
            // Waits a second at a time until the fence is passed or the wait fails. The flush bit
            // sends the queued commands off, without which the fence might never be reached.
            while (glClientWaitSync(frame_before, GL_SYNC_FLUSH_COMMANDS_BIT, 1'000'000'000) == GL_TIMEOUT_EXPIRED) {}
            glDeleteSync(frame_before);
        }
        frame_before = previous_frame;
        previous_frame = nullptr;
    }

    void bind_window() {
        if (!window_begun) {
            // The first use of the window in a frame gives the caller a chance to act before
            // anything is drawn there. Every path into the window has to come through here;
            // render() clears the flag at the start of each frame.
            window_begun = true;
            if (frame_now && frame_now->before_window_drawn) frame_now->before_window_drawn();
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    void upload_instances() {
        // Gives the buffer new contents as a whole, so draws already issued keep the matrices they
        // were issued with. An empty list still gets room for one matrix.
        glNamedBufferData(instance_buffer,
                          static_cast<GLsizeiptr>(std::max<std::size_t>(instances.size(), 1) * sizeof(glm::mat4)),
                          instances.empty() ? nullptr : instances.data(), GL_STREAM_DRAW);
    }

    void create_stream() {
        glCreateVertexArrays(1, &stream_vao);
        glCreateBuffers(1, &stream_vbo);
        glCreateBuffers(1, &stream_ebo);
        // The stream's vertices already stand in the world, but the mesh shaders multiply by an
        // instance matrix all the same. This buffer feeds them an identity matrix.
        glCreateBuffers(1, &identity_instance);
        const glm::mat4 identity{1.0f};
        glNamedBufferData(identity_instance, sizeof(glm::mat4), glm::value_ptr(identity), GL_STATIC_DRAW);
        // Unlike in upload_mesh, the attributes are interleaved, so they share binding 0 and
        // differ only in their offset. draw_placed points that binding at the vertices of each
        // draw.
        auto attribute = [&](GLuint location, GLint width, std::size_t offset) {
            glEnableVertexArrayAttrib(stream_vao, location);
            glVertexArrayAttribFormat(stream_vao, location, width, GL_FLOAT, GL_FALSE, static_cast<GLuint>(offset));
            glVertexArrayAttribBinding(stream_vao, location, 0);
        };
        attribute(0, 3, offsetof(StreamVertex, position));
        attribute(1, 3, offsetof(StreamVertex, normal));
        attribute(2, 2, offsetof(StreamVertex, uv));
        attribute(3, 4, offsetof(StreamVertex, color));
        for (GLuint column = 0; column < 4; ++column) {
            GLuint location = 4 + column;
            glEnableVertexArrayAttrib(stream_vao, location);
            glVertexArrayAttribFormat(stream_vao, location, 4, GL_FLOAT, GL_FALSE, column * sizeof(glm::vec4));
            glVertexArrayAttribBinding(stream_vao, location, INSTANCE_BINDING);
        }
        glVertexArrayBindingDivisor(stream_vao, INSTANCE_BINDING, 1);
        glVertexArrayVertexBuffer(stream_vao, INSTANCE_BINDING, identity_instance, 0, sizeof(glm::mat4));
        glVertexArrayElementBuffer(stream_vao, stream_ebo);
    }

    // Draws `count` instances of a small mesh as one stream placed on the CPU,
    // with the vertex shader's own transforms: positions by the model matrix,
    // normals by its cofactor matrix.
    // The triangles of a small mesh that the material can show (all of them
    // but for cut-outs, whose fully cut triangles are left out), and whether
    // they close an opaque convex solid, whose back faces cannot be seen from
    // outside: culling them then changes no pixel, whatever the material says.
    struct ShownTriangles {
        // Borrowed from the mesh or from its list of kept triangles. It must be used up before
        // shown_triangles is called for that mesh again, as a new entry may move the others.
        const std::vector<std::uint32_t>& indices;
        bool solid;
    };
    ShownTriangles shown_triangles(GpuMesh& gpu, const StandardMaterial* m) {
        // Without a material nothing is known about holes or blending, so all triangles are shown
        // and none may be culled as the back of a solid.
        if (!m) return {gpu.local_indices, false};
        if (m->alpha_mode.kind == AlphaModeKind::Opaque) return {gpu.local_indices, gpu.closed_convex};
        if (m->alpha_mode.kind != AlphaModeKind::Mask || !m->base_color_texture || !frame_now || !frame_now->images)
            return {gpu.local_indices, false};
        const AssetId id = m->base_color_texture->id;
        const Image* image = frame_now->images->get(id);
        // The pixels of a camera's target exist only on the GPU, so there are no texels here to
        // judge by.
        if (!image || targets.contains(id)) return {gpu.local_indices, false};
        const std::uint64_t version = frame_now->images->version(id);
        // This has to be the choice bind_material_texture makes, or the texels examined would not
        // be the ones the shader reads. Its change of filters for distant meshes touches only
        // mipmapped images, and for those no triangle is left out.
        const SamplerDescriptor& smp =
            image->sampler.descriptor ? *image->sampler.descriptor : frame_now->default_sampler;
        const float cutoff = m->alpha_mode.cutoff, base_alpha = m->base_color.alpha;
        GpuMesh::KeptTriangles* stale = nullptr;
        for (GpuMesh::KeptTriangles& k : gpu.kept) {
            // A mesh can be drawn with several cut-out textures, and each keeps its entry.
            if (k.image != id) continue;
            if (k.image_version != version) {
                stale = &k;  // a rewritten image replaces its old entry, so that the list stays short
                continue;
            }
            if (k.cutoff == cutoff && k.base_alpha == base_alpha && k.uv_transform == m->uv_transform &&
                k.sampler == smp)
                return {k.indices, k.solid};
        }
        bool opaque = false;
        GpuMesh::KeptTriangles fresh{id,
                                     version,
                                     cutoff,
                                     base_alpha,
                                     m->uv_transform,
                                     smp,
                                     visible_cutout_triangles(gpu.local, gpu.local_indices, *image, smp, cutoff,
                                                              base_alpha, m->uv_transform, opaque)};
        fresh.solid =
            opaque && (fresh.indices.size() == gpu.local_indices.size() ? gpu.closed_convex
                                                                        : closed_convex(gpu.local, fresh.indices));
        GpuMesh::KeptTriangles& kept = stale ? (*stale = std::move(fresh)) : gpu.kept.emplace_back(std::move(fresh));
        return {kept.indices, kept.solid};
    }

    void draw_placed(GpuMesh& gpu, std::size_t first_instance, std::size_t count, const StandardMaterial* material) {
        const auto [shown, solid] = shown_triangles(gpu, material);
        // A mesh whose triangles are all cut away shows nothing, so no room is taken in the
        // stream.
        if (shown.empty()) return;
        // Room for the case that no triangle is culled. The number of indices really written is
        // only known after the loop.
        const std::size_t vertices = gpu.local.size() * count, indices = shown.size() * count;
        // Fresh storage once a frame (and when it runs out): the writes below
        // then never touch what an earlier draw still reads, so they need not
        // wait for it.
        const bool grow = stream_vertices_used + vertices > stream_vertex_capacity ||
                          stream_indices_used + indices > stream_index_capacity;
        if (!stream_fresh || grow) {
            if (grow) {
                // At least twice the old size and twice this draw: a first draw of 1000 vertices
                // makes room for 2000. Growing in the middle of a frame is harmless, since earlier
                // draws keep the storage they were issued with.
                stream_vertex_capacity = std::max(stream_vertex_capacity * 2, vertices * 2);
                stream_index_capacity = std::max(stream_index_capacity * 2, indices * 2);
            }
            glNamedBufferData(stream_vbo, static_cast<GLsizeiptr>(stream_vertex_capacity * sizeof(StreamVertex)),
                              nullptr, GL_STREAM_DRAW);
            glNamedBufferData(stream_ebo, static_cast<GLsizeiptr>(stream_index_capacity * sizeof(std::uint32_t)),
                              nullptr, GL_STREAM_DRAW);
            stream_vertices_used = stream_indices_used = 0;
            stream_fresh = true;
        }
        constexpr GLbitfield access = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
        auto* out = static_cast<StreamVertex*>(
            glMapNamedBufferRange(stream_vbo, static_cast<GLintptr>(stream_vertices_used * sizeof(StreamVertex)),
                                  static_cast<GLsizeiptr>(vertices * sizeof(StreamVertex)), access));
        auto* out_index = static_cast<std::uint32_t*>(
            glMapNamedBufferRange(stream_ebo, static_cast<GLintptr>(stream_indices_used * sizeof(std::uint32_t)),
                                  static_cast<GLsizeiptr>(indices * sizeof(std::uint32_t)), access));
        // Faces the rasteriser would cull are left out here, before it
        // transforms and sets them up: the test runs in the mesh's own space,
        // against the eye (or the view direction) brought there.
        const bool culls = material && material->cull_mode;
        const bool cull = placed_cull.active && (culls || solid);
        // 1 keeps the triangles that face the eye; -1, for a material that culls its front faces,
        // keeps the others.
        const float keep_sign = culls && *material->cull_mode == Face::Front ? -1.0f : 1.0f;
        std::size_t written = 0;
        if (out && out_index) {
            for (std::size_t k = 0; k < count; ++k) {
                const glm::mat4& model = instances[first_instance + k];
                const glm::mat3 m{model};
                // Normals moved by the cofactor matrix stay at right angles to their surface under
                // uneven scaling, and no division is needed. A stretch by 2 along x gives the
                // factors 1, 2, 2, so a normal of (1, 1, 0) becomes (1, 2, 0).
                glm::mat3 cofactor{glm::cross(m[1], m[2]), glm::cross(m[2], m[0]), glm::cross(m[0], m[1])};
                // This is the determinant of the placement: negative when it mirrors, zero when it
                // is flat. A mirror would also turn the normals inwards, which the change of sign
                // undoes.
                const float handedness = glm::dot(m[0], cofactor[0]);
                if (handedness < 0.0f) cofactor = -cofactor;
                const glm::vec3 translation{model[3]};
                for (const StreamVertex& v : gpu.local)
                    *out++ = {m * v.position + translation, cofactor * v.normal, v.uv, v.color};
                // The vertex buffer will be bound at the first vertex of this draw, so numbering
                // starts from 0 again for each draw. With 24 vertices the third instance begins at
                // 48.
                const auto base = static_cast<std::uint32_t>(k * gpu.local.size());
                // A placement of no volume has no inverse to bring the eye back with, so its
                // triangles go through untested.
                if (!cull || handedness == 0.0f) {
                    for (std::uint32_t i : shown) *out_index++ = base + i;
                    written += shown.size();
                    continue;
                }
                // The inverse of an affine placement: the cofactor matrix over the determinant, transposed.
                const glm::mat3 local_from_world = glm::transpose(cofactor) / std::abs(handedness);
                // The last component tells the two cases apart: 1 for an eye at a point, 0 for a
                // direction. The test below multiplies the triangle's own offset by it, so that
                // offset drops out for a direction.
                const glm::vec4 at = placed_cull.ortho
                                         ? glm::vec4(local_from_world * placed_cull.point, 0.0f)
                                         : glm::vec4(local_from_world * (placed_cull.point - translation), 1.0f);
                // A mirroring placement reverses the winding, and with it which side counts as the
                // front.
                const float sign = keep_sign * (handedness < 0.0f ? -1.0f : 1.0f);
                std::size_t kept = 0;
                for (std::size_t t = 0; t + 2 < shown.size(); t += 3) {
                    const glm::vec3& a = gpu.local[shown[t]].position;
                    const glm::vec3 n =
                        glm::cross(gpu.local[shown[t + 1]].position - a, gpu.local[shown[t + 2]].position - a);
                    // The sign tells on which side of the triangle's plane the eye lies. For a
                    // triangle in z = 0 with its normal along +z, an eye at z = 5 gives a positive
                    // value and keeps it, one at z = -5 drops it. A triangle seen edge on covers
                    // no pixel and is dropped too.
                    if (sign * (glm::dot(n, glm::vec3(at)) - at.w * glm::dot(n, a)) <= 0.0f) continue;
                    *out_index++ = base + shown[t];
                    *out_index++ = base + shown[t + 1];
                    *out_index++ = base + shown[t + 2];
                    kept += 3;
                }
                // An eye inside a solid that shows both sides sees its inner faces.
                if (kept == 0 && solid && !culls) {
                    for (std::uint32_t i : shown) *out_index++ = base + i;
                    kept = shown.size();
                }
                written += kept;
            }
        }
        glUnmapNamedBuffer(stream_vbo);
        glUnmapNamedBuffer(stream_ebo);
        // When a buffer could not be mapped the draw is left out and the used counts stay, so the
        // next draw starts at the same place.
        if (!out || !out_index) return;
        // Binding 0 moves to the vertices just written, which is what lets their indices start
        // from zero.
        glVertexArrayVertexBuffer(stream_vao, 0, stream_vbo,
                                  static_cast<GLintptr>(stream_vertices_used * sizeof(StreamVertex)),
                                  sizeof(StreamVertex));
        glBindVertexArray(stream_vao);
        if (written > 0) {
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(written), GL_UNSIGNED_INT,
                           reinterpret_cast<const void*>(stream_indices_used * sizeof(std::uint32_t)));
            ++stats.draw_calls;
        }
        // The vertices were all written, but the indices only as far as triangles were kept, so
        // the next draw can use the rest of the range.
        stream_vertices_used += vertices;
        stream_indices_used += written;
        stats.triangles += written / 3;
    }

    void draw_mesh(GpuMesh& gpu, std::size_t first_instance, std::size_t count,
                   const StandardMaterial* material = nullptr) {
        // Many instances of a small mesh go through the placed stream, a single large mesh may go
        // by its visible faces, and everything else is drawn instanced as it is.
        if (count > 1 && !gpu.local.empty()) {
            draw_placed(gpu, first_instance, count, material);
            return;
        }
        // The lists of visible faces depend on where the eye stands relative to the placement, so
        // they cannot serve several instances at once.
        if (count == 1 && draw_facing(gpu, first_instance, material)) return;
        bind_instances(gpu, first_instance);
        if (gpu.ebo)
            glDrawElementsInstanced(GL_TRIANGLES, gpu.index_count, GL_UNSIGNED_INT, nullptr,
                                    static_cast<GLsizei>(count));
        else glDrawArraysInstanced(GL_TRIANGLES, 0, gpu.vertex_count, static_cast<GLsizei>(count));
        ++stats.draw_calls;
        stats.triangles += std::uint64_t(gpu.ebo ? gpu.index_count : gpu.vertex_count) / 3 * count;
    }

    void bind_material_texture(const StandardMaterial& m, const FrameInput& frame) {
        // A material without a texture reads white, so that its base colour comes out unchanged.
        GLuint tex = white_texture;
        GLuint smp = sampler(SamplerDescriptor::nearest());
        if (m.base_color_texture && frame.images) {
            AssetId id = m.base_color_texture->id;
            tex = texture(id, *frame.images);
            const Image* image = frame.images->get(id);
            // A copy, because the filters may be changed below for this draw alone. The changed
            // descriptor simply finds or makes another sampler.
            SamplerDescriptor d =
                image && image->sampler.descriptor ? *image->sampler.descriptor : frame.default_sampler;
            if (sampling_distant && image && image->mip_level_count > 1)
                d.min_filter = d.mipmap_filter = FilterMode::Nearest;
            smp = sampler(d);
        }
        glBindTextureUnit(0, tex);
        glBindSampler(0, smp);
    }

    void render_shadows(const std::vector<CascadeSetup>& cascades, const FrameInput& frame) {
        glBindFramebuffer(GL_FRAMEBUFFER, shadow_fbo);
        glViewport(0, 0, static_cast<GLsizei>(shadow_size), static_cast<GLsizei>(shadow_size));
        glDisable(GL_BLEND);
        // Both sides of a surface throw shadows, so an open or one-sided mesh does not let the
        // light through from behind.
        glDisable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        // Has to come before the clear below, which obeys the depth mask; an earlier post pass
        // leaves it off.
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_LESS);
        for (std::size_t c = 0; c < cascades.size(); ++c) {
            // The one framebuffer is pointed at a different layer for each cascade. Attaching here
            // each time also means that a rebuilt array needs no other step.
            glNamedFramebufferTextureLayer(shadow_fbo, GL_DEPTH_ATTACHMENT, shadow_array, 0, static_cast<GLint>(c));
            glClear(GL_DEPTH_BUFFER_BIT);
            std::vector<Visible> casters;
            for (const DrawItem& item : frame.items) {
                if (!item.casts_shadows) continue;
                const StandardMaterial* material = frame.materials->get(item.material);
                if (!material || material->alpha_mode.is_transparent()) continue;
                // The casters are gathered from all items and not from those in view, since
                // something outside the view can throw its shadow into it. Their meshes are
                // uploaded here if need be.
                GpuMesh* gpu = mesh(item.mesh, *frame.meshes);
                if (!gpu || !gpu->bounds) continue;
                if (!cascades[c].frustum.intersects(transform_box(*gpu->bounds, item.world))) continue;
                // With the same depth for all, draw_batches orders the casters by material, shadow
                // flag and mesh, with cut-outs last. It also means that none counts as distant, so
                // textures are sampled as usual.
                casters.push_back({&item, gpu, material, 0.0f});
            }
            // Both programs get the matrix up front, without being bound, as the batches may
            // switch between them.
            for (Program* p : {&shadow_program, &masked_shadow_program})
                p->set("u_light_from_world", cascades[c].light_from_world);
            draw_batches(
                casters,
                [&](const Visible& v) {
                    // Only cut-outs need the fragment stage; the rest keep the early depth test.
                    if (v.material->alpha_mode.kind != AlphaModeKind::Mask) {
                        glUseProgram(shadow_program.id());
                        return;
                    }
                    Program& p = masked_shadow_program;
                    glUseProgram(p.id());
                    p.set("u_alpha_cutoff", v.material->alpha_mode.cutoff);
                    p.set("u_base_alpha", v.material->base_color.alpha);
                    p.set("u_uv_transform", v.material->uv_transform);
                    bind_material_texture(*v.material, frame);
                },
                [](const Visible&) {});
        }
        ++stats.views;
        stats.shadow_cascades += static_cast<std::uint32_t>(cascades.size());
    }

    // Draws the list grouped by material and mesh, one instanced call per group.
    template <class SetMaterial, class SetPass>
    void draw_batches(std::vector<Visible>& list, SetMaterial&& set_material, SetPass&& set_pass) {
        // Near ones first, so that the depth test spares shading behind them:
        // batches go out by their nearest instance, cut-outs after the rest
        // (their discard keeps the depth test late).
        using Batch = std::tuple<AssetId, AssetId, bool>;
        // What has to agree for items to share a draw: the material and the shadow flag choose the
        // program and its uniforms, the mesh the buffers.
        auto batch_of = [](const Visible& v) {
            return Batch{v.item->material, v.item->mesh, v.item->receives_shadows};
        };
        std::map<Batch, float> nearest;
        for (const Visible& v : list) {
            auto [it, added] = nearest.try_emplace(batch_of(v), v.depth);
            if (!added) it->second = std::min(it->second, v.depth);
        }
        // Each item carries the nearest depth of its batch, so that the sort can place the batch
        // as a whole.
        for (Visible& v : list) v.batch_depth = nearest[batch_of(v)];
        // Members of a batch agree in all keys but the last, so the sort puts them side by side,
        // and the loop below can find a batch by comparing neighbours. Within the batch the
        // nearest comes first.
        std::sort(list.begin(), list.end(), [](const Visible& a, const Visible& b) {
            bool a_cut = a.material->alpha_mode.kind == AlphaModeKind::Mask;
            bool b_cut = b.material->alpha_mode.kind == AlphaModeKind::Mask;
            if (a_cut != b_cut) return b_cut;
            if (a.batch_depth != b.batch_depth) return a.batch_depth < b.batch_depth;
            if (a.item->material != b.item->material) return a.item->material < b.item->material;
            if (a.item->receives_shadows != b.item->receives_shadows)
                return a.item->receives_shadows < b.item->receives_shadows;
            if (a.item->mesh != b.item->mesh) return a.item->mesh < b.item->mesh;
            return a.depth < b.depth;
        });
        instances.clear();
        for (const Visible& v : list) instances.push_back(v.item->world);
        // The matrices go up after the sort, so that a place in the list is also the number of the
        // instance.
        upload_instances();
        if (!list.empty()) set_pass(list.front());
        std::size_t start = 0;
        const StandardMaterial* current = nullptr;
        bool current_receives = false, current_distant = false;
        // Runs one step past the end, so that the last batch is closed and drawn like the others.
        for (std::size_t i = 1; i <= list.size(); ++i) {
            bool boundary = i == list.size() || list[i].item->material != list[start].item->material ||
                            list[i].item->mesh != list[start].item->mesh ||
                            list[i].item->receives_shadows != list[start].item->receives_shadows;
            if (!boundary) continue;
            // A batch's first instance is its nearest.
            const bool distant = software && wholly_distant(list[start]);
            // Batches that differ only in their mesh share the state already set, so the material
            // is set up again only when something it depends on has changed.
            if (list[start].material != current || list[start].item->receives_shadows != current_receives ||
                distant != current_distant) {
                sampling_distant = distant;
                set_material(list[start]);
                current = list[start].material;
                current_receives = list[start].item->receives_shadows;
                current_distant = distant;
            }
            draw_mesh(*list[start].mesh, start, i - start, list[start].material);
            start = i;
        }
        // The see-through draws that follow do not measure their distance and have to sample
        // normally.
        sampling_distant = false;
    }

    // Whether all of `v` lies farther along the view than DISTANT_SAMPLING_FROM.
    static bool wholly_distant(const Visible& v) {
        if (!v.mesh->bounds) return false;
        const glm::mat3 m(v.item->world);
        const float scale = std::max({glm::length(m[0]), glm::length(m[1]), glm::length(m[2])});
        // The radius of a ball around the box, at the largest scale of the placement. A unit cube
        // has 0.87, so with its centre at a depth of 25 it starts at 24.13 and just counts as
        // distant.
        const float reach = glm::length(v.mesh->bounds->max - v.mesh->bounds->min) * 0.5f * scale;
        return v.depth - reach > DISTANT_SAMPLING_FROM;
    }

    Program& mesh_variant(unsigned bits) {
        auto found = mesh_variants.find(bits);
        if (found != mesh_variants.end()) return found->second;
        std::string defines;
        if (bits & VARIANT_MASK) defines += "#define ALPHA_MASK\n";
        if (bits & VARIANT_UNLIT) defines += "#define UNLIT\n";
        if (bits & VARIANT_FOG) defines += "#define FOG\n";
        if (bits & VARIANT_SHADOWS) defines += "#define SHADOWS\n";
        if (bits & VARIANT_TEXTURED) defines += "#define TEXTURED\n";
        if (bits & VARIANT_NORMALS) defines += "#define NORMALS\n";
        if (bits & VARIANT_ENCODE) defines += "#define ENCODE_SRGB\n";
        defines += "#define SHADOW_FILTER " + std::to_string((bits >> VARIANT_FILTER_SHIFT) & 3u) + "\n";
        std::string fragment = shaders::MESH_FRAGMENT;
        // The version line must come first in a shader, so the defines go in right behind it.
        fragment.insert(fragment.find('\n') + 1, defines);
        Program& p = mesh_variants[bits];
        p.create(shaders::MESH_VERTEX, fragment.c_str());
        return p;
    }

    // The variant for this material in the current view, bound and given the view's uniforms.
    Program& use_variant(const StandardMaterial& m, bool receives_shadows) {
        const CurrentView& cv = current_view;
        unsigned bits = 0;
        if (m.alpha_mode.kind == AlphaModeKind::Mask) bits |= VARIANT_MASK;
        if (m.unlit) bits |= VARIANT_UNLIT;
        if (cv.view->fog && m.fog_enabled) bits |= VARIANT_FOG;
        // Surfaces that cannot show a shadow go without the lookup. Their filter bits stay 0 as
        // well, so that no needless variants are compiled that differ only in an unused filter.
        if (!m.unlit && receives_shadows && !cv.cascades->empty()) {
            bits |= VARIANT_SHADOWS;
            bits |= shadow_filter_index(cv.view->shadow_filter) << VARIANT_FILTER_SHIFT;
        }
        if (m.base_color_texture) bits |= VARIANT_TEXTURED;
        if (cv.view->reflections) bits |= VARIANT_NORMALS;
        if (encode_output) bits |= VARIANT_ENCODE;
        Program& p = mesh_variant(bits);
        glUseProgram(p.id());
        // A variant not yet used has 0 here, and the first view has serial 1, so a new program
        // always gets its uniforms. After that they are written once for each view, however many
        // materials use the variant.
        if (variant_view[bits] != cv.serial) {
            set_view_uniforms(p, *cv.view, cv.view_from_world, cv.clip, *cv.frame, *cv.cascades);
            variant_view[bits] = cv.serial;
        }
        return p;
    }

    void set_material_uniforms(const StandardMaterial& m, bool receives_shadows, const FrameInput& frame) {
        Program& p = use_variant(m, receives_shadows);
        p.set("u_base_color", m.base_color.to_linear());
        p.set("u_emissive", glm::vec3(m.emissive.to_linear()));
        p.set("u_roughness", std::clamp(m.perceptual_roughness, 0.089f, 1.0f));
        p.set("u_metallic", m.metallic);
        p.set("u_reflectance", m.reflectance);
        p.set("u_alpha_mode", alpha_mode_index(m.alpha_mode.kind));
        p.set("u_alpha_cutoff", m.alpha_mode.cutoff);
        p.set("u_double_sided", m.double_sided ? 1 : 0);
        p.set("u_uv_transform", m.uv_transform);
        bind_material_texture(m, frame);
        // draw_placed and draw_facing leave out faces by the same cull mode, so what they keep
        // agrees with what the rasteriser would keep.
        if (m.cull_mode) {
            glEnable(GL_CULL_FACE);
            glCullFace(*m.cull_mode == Face::Back ? GL_BACK : GL_FRONT);
        } else {
            glDisable(GL_CULL_FACE);
        }
        // Solid surfaces write depth; see-through ones only test against it, so that one does not
        // hide another that is drawn after it.
        switch (m.alpha_mode.kind) {
            case AlphaModeKind::Opaque:
            case AlphaModeKind::Mask:
                glDisable(GL_BLEND);
                glDepthMask(GL_TRUE);
                break;
            case AlphaModeKind::Blend:
                glEnable(GL_BLEND);
                // Colour is weighed by alpha, while alpha itself adds up as coverage: 0.5 over 0.5
                // gives 0.5 + 0.5 * 0.5 = 0.75. A view laid over its target later needs that
                // value.
                glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
                glDepthMask(GL_FALSE);
                break;
            case AlphaModeKind::Premultiplied:
            case AlphaModeKind::Add:
                glEnable(GL_BLEND);
                // The source is added as it comes, and the alpha the shader puts out decides how
                // much of the background stays. The two modes can therefore share one setting
                // here.
                glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
                glDepthMask(GL_FALSE);
                break;
            case AlphaModeKind::Multiply:
                glEnable(GL_BLEND);
                // Source times background, plus the share of the background that alpha leaves: a
                // colour of 0.5 with an alpha of 1 halves what is there. The alpha of the target
                // is not touched.
                glBlendFuncSeparate(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
                glDepthMask(GL_FALSE);
                break;
        }
    }

    void set_view_uniforms(const ViewSetup& view, const glm::mat4& view_from_world, const glm::mat4& clip,
                           const FrameInput& frame, const std::vector<CascadeSetup>& cascades) {
        // Only notes the view. The new serial makes the uniforms of every variant out of date, and
        // use_variant writes them when the variant is first needed, so a view pays only for the
        // variants it uses.
        current_view = CurrentView{current_view.serial + 1, &view, view_from_world, clip, &frame, &cascades};
    }

    void set_view_uniforms(Program& p, const ViewSetup& view, const glm::mat4& view_from_world, const glm::mat4& clip,
                           const FrameInput& frame, const std::vector<CascadeSetup>& cascades) {
        p.set("u_view_proj", clip);
        p.set("u_view", view_from_world);
        p.set("u_camera_position", glm::vec3(view.world_from_view[3]));
        p.set("u_exposure", view.exposure);
        glm::vec4 ambient = frame.ambient.color.to_linear();
        p.set("u_ambient", glm::vec3(ambient) * frame.ambient.brightness);
        bool sun = frame.sun.has_value();
        p.set("u_sun_present", sun ? 1 : 0);
        if (sun) {
            const SunSetup& s = *frame.sun;
            p.set("u_sun_to_light", -glm::normalize(s.direction));
            p.set("u_sun_light", glm::vec3(s.light.color.to_linear()) * s.light.illuminance);
            p.set("u_cascade_count", static_cast<int>(cascades.size()));
            for (std::size_t i = 0; i < cascades.size(); ++i) {
                std::string at = "[" + std::to_string(i) + "]";
                p.set(("u_cascade_from_world" + at).c_str(), cascades[i].light_from_world);
                p.set(("u_cascade_far" + at).c_str(), cascades[i].far_bound);
                p.set(("u_cascade_normal_bias" + at).c_str(), cascades[i].normal_bias);
                p.set(("u_cascade_depth_bias" + at).c_str(), cascades[i].depth_bias);
            }
        }
        // Texture units belong to the context and not to the program. Effect and post passes put
        // other things on unit 1, and the new serial of the next view brings the shadow map back.
        glBindTextureUnit(1, shadow_array);
        glBindSampler(1, shadow_sampler);
        int fog_mode = 0;
        if (view.fog) {
            const DistanceFog& fog = *view.fog;
            // 0 means no fog, so the kinds of falloff are shifted up by one.
            fog_mode = 1 + static_cast<int>(fog.falloff.kind);
            p.set("u_fog_color", fog.color.to_linear());
            p.set("u_fog_light_color", fog.directional_light_color.to_linear());
            p.set("u_fog_light_exponent", fog.directional_light_exponent);
            p.set("u_fog_params", glm::vec3(fog.falloff.start, fog.falloff.end, fog.falloff.density));
            p.set("u_fog_extinction", fog.falloff.extinction);
            p.set("u_fog_inscattering", fog.falloff.inscattering);
        }
        p.set("u_fog_mode", fog_mode);
    }

    // The post pass with this view's choices compiled in, for a scene of
    // `samples` samples (1: a plain texture).
    // `encoded`: the scene holds encoded values that no effect changes.
    Program& post_variant(int samples, Tonemapping tonemapping, bool fog, int bloom_mode, bool grade, bool deband,
                          EdgePass edges, bool encoded) {
        // The key is looked up before the source is put together, so the strings below are built
        // only once for each combination.
        PostKey key{samples, static_cast<int>(tonemapping), fog, bloom_mode, grade, deband, edges, encoded};
        auto found = post_programs.find(key);
        if (found != post_programs.end()) return found->second;
        std::string defines = "#define TONEMAPPING " + std::to_string(key.tonemapping) + "\n#define BLOOM_MODE " +
                              std::to_string(bloom_mode) + "\n";
        if (samples > 1) defines += "#define SCENE_SAMPLES " + std::to_string(samples) + "\n";
        if (fog) defines += "#define FOG_ON\n";
        if (grade) defines += "#define GRADE\n";
        if (deband) defines += "#define DEBAND\n";
        if (edges == EDGES_MARK) defines += "#define EDGE_MARK\n";
        // The gated pass smooths in the same way as the one that runs everywhere, with one more
        // define because the depth test chooses its pixels.
        if (edges == EDGES_GATED) defines += "#define EDGE_AA\n#define EDGE_GATED\n";
        if (edges == EDGES_EVERYWHERE) defines += "#define EDGE_AA\n";
        if (encoded) defines += "#define ENCODED_SCENE\n";
        std::string fragment = shaders::POST_FRAGMENT;
        fragment.insert(fragment.find('\n') + 1, defines);
        Program& p = post_programs[key];
        p.create(shaders::POST_VERTEX, fragment.c_str());
        return p;
    }

    // `edge_depth`: the scene's depth, for the edge passes.
    void post_process(const ViewSetup& view, GLuint scene_texture, int scene_samples, GLuint fog_texture,
                      std::pair<GLuint, float> bloom, GLuint target_fbo, glm::uvec2 size, GLuint edge_depth = 0,
                      EdgePass edges = EDGES_NONE, bool encoded = false) {
        int bloom_mode = 0;
        // 0 without bloom, 1 for the energy-conserving blend and 2 for the additive one; it
        // selects the code in the shader as BLOOM_MODE.
        if (bloom.first) bloom_mode = view.bloom->composite_mode == BloomCompositeMode::Additive ? 2 : 1;
        // Neutral sections leave every colour as it is.
        const ColorGradingSection neutral;
        bool grade = !(view.grading.shadows == neutral && view.grading.midtones == neutral &&
                       view.grading.highlights == neutral);
        Program& p = post_variant(scene_samples, view.tonemapping, fog_texture != 0, bloom_mode, grade,
                                  view.deband == DebandDither::Enabled, edges, encoded);
        glUseProgram(p.id());
        // The window is reached through bind_window, so that the callback for its first use is not
        // missed.
        if (target_fbo == 0) bind_window();
        else glBindFramebuffer(GL_FRAMEBUFFER, target_fbo);
        glViewport(0, 0, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y));
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDepthMask(GL_FALSE);
        if (edges == EDGES_MARK) {
            // Depth is written only while the depth test is on, so the test is enabled and set to
            // let everything pass.
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_ALWAYS);
            glDepthMask(GL_TRUE);
        } else if (edges == EDGES_GATED) {
            // The full-screen triangle lies at depth one half: it passes
            // where the mark left 0, and the rasteriser skips the rest early.
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_GREATER);
        }
        if (view.clear_color) {
            glDisable(GL_BLEND);
        } else {
            // A camera that does not clear is laid over what the target holds.
            glEnable(GL_BLEND);
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        }
        // Exposure is given in stops: 1 doubles the light and -1 halves it.
        p.set("u_exposure_scale", std::exp2(view.grading.global.exposure));
        p.set("u_post_saturation", view.grading.global.post_saturation);
        p.set("u_midtones_range",
              glm::vec2(view.grading.global.midtones_range_start, view.grading.global.midtones_range_end));
        const ColorGradingSection* sections[3] = {&view.grading.shadows, &view.grading.midtones,
                                                  &view.grading.highlights};
        for (int i = 0; i < 3; ++i) {
            std::string at = "[" + std::to_string(i) + "]";
            const ColorGradingSection& s = *sections[i];
            p.set(("u_section" + at).c_str(), glm::vec4(s.saturation, s.contrast, s.gamma, s.gain));
            p.set(("u_section_lift" + at).c_str(), s.lift);
        }
        p.set("u_bloom_blend", bloom.second);
        glBindTextureUnit(0, scene_texture);
        // Smoothing samples between pixels and needs a linear filter; the plain pass leaves the
        // texture's own settings in force.
        const bool smoothing = edges == EDGES_GATED || edges == EDGES_EVERYWHERE;
        glBindSampler(0, smoothing ? linear_clamp : 0);
        if (edges != EDGES_NONE) {
            glBindTextureUnit(3, edge_depth);
            glBindSampler(3, nearest_clamp);
        }
        if (edges == EDGES_MARK) {
            // Nearest: an integer texture is incomplete under a linear filter.
            glBindTextureUnit(4, effects_for(size).edge_blocks.texture);
            glBindSampler(4, nearest_clamp);
        }
        glBindTextureUnit(1, fog_texture ? fog_texture : white_texture);
        glBindSampler(1, linear_clamp);
        glBindTextureUnit(2, bloom.first ? bloom.first : white_texture);
        glBindSampler(2, linear_clamp);
        glBindVertexArray(empty_vao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        ++stats.draw_calls;
        // Leaves the depth test and depth writes off. Whoever draws a scene next has to switch the
        // writes on before clearing depth.
        glDisable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_FALSE);
    }

    // Finds the geometry edges of the scene's depth inside `drawn` (where
    // anything was drawn), a 2 x 2 block a texel, for the EDGES_MARK pass.
    void mark_edge_blocks(GLuint depth, glm::uvec2 size, const PixelRect& drawn) {
        PassTarget& blocks = effects_for(size).edge_blocks;
        // Rounded up, so that an odd last row or column still gets a block: 5 pixels make 3
        // blocks.
        if (!blocks.texture) blocks.create((size.x + 1) / 2, (size.y + 1) / 2, GL_R8UI);
        begin_pass(edge_blocks_program, blocks);
        glDisable(GL_BLEND);
        const GLuint none[4] = {0, 0, 0, 0};
        // Clears the whole target, before the scissor is set, so that blocks outside the drawn
        // area hold no edges left over from an earlier frame.
        glClearNamedFramebufferuiv(blocks.fbo, GL_COLOR, 0, none);
        // With nothing drawn there are no edges, and the cleared blocks already say so.
        if (drawn.width <= 0 || drawn.height <= 0) return;
        glEnable(GL_SCISSOR_TEST);
        // The pixel rectangle widened to whole blocks: pixels 3 to 6 lie in blocks 1 to 3, so it
        // starts at 3 / 2 = 1 and is (3 + 4 + 1) / 2 - 1 = 3 wide.
        glScissor(drawn.x / 2, drawn.y / 2, (drawn.x + drawn.width + 1) / 2 - drawn.x / 2,
                  (drawn.y + drawn.height + 1) / 2 - drawn.y / 2);
        glBindTextureUnit(3, depth);
        glBindSampler(3, nearest_clamp);
        draw_pass();
        glDisable(GL_SCISSOR_TEST);
    }

    void render_view(const ViewSetup& view, const FrameInput& frame, std::vector<std::uint64_t>& seen) {
        glm::uvec2 size = target_size(view, frame);
        // A window of no size or an image that is not in the store has nothing to draw into.
        if (size.x == 0 || size.y == 0) return;
        GLuint target_fbo = 0;
        bool to_image = !view.target.is_window();
        if (to_image) target_fbo = target_texture(view.target.image->id, size.x, size.y).fbo;

        glm::mat4 view_from_world = glm::inverse(view.world_from_view);
        glm::mat4 projection = projection_matrix(view.projection, glm::vec2(size));
        float near = projection_near(view.projection), far = projection_far(view.projection);
        // Images keep their top row first, so image targets are drawn upside down.
        glm::mat4 flip = to_image ? glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, -1.0f, 1.0f)) : glm::mat4(1.0f);
        glm::mat4 clip = flip * projection * view_from_world;
        // Culling goes without the flip, which would only swap the planes above and below.
        Frustum frustum = Frustum::from(projection * view_from_world);

        std::vector<Visible> opaque, transparent;
        for (const DrawItem& item : frame.items) {
            if (!item.layers.intersects(view.layers)) continue;
            const StandardMaterial* material = frame.materials->get(item.material);
            // An item whose material or mesh is missing is passed over, so the entries of the
            // lists can be used without further tests.
            GpuMesh* gpu = material ? mesh(item.mesh, *frame.meshes) : nullptr;
            if (!gpu || !gpu->bounds) continue;
            if (!frustum.intersects(transform_box(*gpu->bounds, item.world))) {
                ++stats.culled_objects;
                continue;
            }
            bool see_through = material->alpha_mode.is_transparent();
            // Opaque ones sort by the centre of what they draw: chunk meshes all
            // sit at the origin, so their translation says nothing of their place.
            glm::vec4 at = see_through ? item.world[3]
                                       : item.world * glm::vec4((gpu->bounds->min + gpu->bounds->max) * 0.5f, 1.0f);
            // The camera looks along -z, so the sign is turned to make depth grow with the
            // distance.
            float depth = -(view_from_world * at).z;
            (see_through ? transparent : opaque).push_back({&item, gpu, material, depth});
            // This means inside the frustum, not uncovered: an item hidden behind another is
            // reported as well.
            seen.push_back(item.key);
        }
        stats.drawn_objects += static_cast<std::uint32_t>(opaque.size() + transparent.size());

        std::vector<CascadeSetup> cascades;
        // If any of these is missing, `cascades` stays empty, and that alone switches shadows off
        // in the variants chosen later.
        if (frame.sun && frame.sun->light.shadows_enabled && frame.sun->light.illuminance > 0.0f &&
            !frame.sun->cascades.bounds.empty()) {
            // The size has to be settled first, because fit_cascades works out its texels from it.
            // All of this comes before the view's own target is bound, as the shadow pass changes
            // the framebuffer, the viewport and the depth state.
            ensure_shadow_map(frame.shadow_map_size);
            cascades = fit_cascades(*frame.sun, view_from_world, projection, near, far);
            render_shadows(cascades, frame);
        }

        const bool ortho = std::holds_alternative<OrthographicProjection>(view.projection);
        // Set only after the shadow maps, since the sun sees other faces than the eye does. Column
        // 3 of the camera's placement is its position; column 2 points backwards, which for an
        // orthographic view is the direction towards the eye.
        placed_cull = {true, ortho, glm::vec3(view.world_from_view[ortho ? 2 : 3])};
        const int requested = std::clamp(static_cast<int>(view.msaa), 1, max_samples);
        // On a software rasteriser a request for several samples is answered with one sample and a
        // smoothing pass over the edges, if the frame allows it.
        const bool cheap_samples = software && frame.smooth_edges_in_software && requested > 1;
        // When the window is not seen, the smoothing is saved as well and the single sample stays
        // as it is.
        const bool smooth_edges = cheap_samples && (to_image || !frame.window_unseen);
        const int samples = cheap_samples ? 1 : requested;
        bool reflections = view.reflections.has_value();
        bool volumetric = view.volumetric_fog.has_value() && !frame.fog_volumes.empty();
        // With nothing for a post pass to change, the scene goes straight
        // into the window: when nothing is drawn at all, or when a single
        // sample needs no smoothing.
        const ColorGradingSection neutral;
        const bool plain = to_image
                               ? false
                               : !view.hdr && view.tonemapping == Tonemapping::None &&
                                     view.deband == DebandDither::Disabled && view.grading.global.exposure == 0.0f &&
                                     view.grading.global.post_saturation == 1.0f && view.grading.shadows == neutral &&
                                     view.grading.midtones == neutral && view.grading.highlights == neutral &&
                                     !view.bloom && !reflections && !volumetric && view.clear_color.has_value();
        const bool nothing = opaque.empty() && transparent.empty();
        // With nothing drawn only the clear colour matters, whatever the sample count. Otherwise
        // see-through surfaces need a window that encodes sRGB itself, because they are blended in
        // linear light.
        const bool direct =
            plain && (nothing || (samples == 1 && !smooth_edges && (transparent.empty() || window_srgb)));
        if (direct) {
            draw_direct(view, frame, opaque, transparent, size, cascades, view_from_world, clip);
            placed_cull.active = false;
            ++stats.views;
            return;
        }
        Intermediate& im = intermediate(size.x, size.y, samples, reflections, view.hdr);
        glBindFramebuffer(GL_FRAMEBUFFER, im.draw_fbo);
        // The 8-bit target holds encoded values; blending and the resolve stay linear.
        if (!im.hdr) glEnable(GL_FRAMEBUFFER_SRGB);
        glViewport(0, 0, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y));
        // A camera that does not clear starts from transparent black, so the post pass can lay
        // just what was drawn over the target.
        glm::vec4 clear = view.clear_color ? view.clear_color->to_linear() : glm::vec4(0.0f);
        // glClear obeys the depth mask, which the post pass of an earlier view leaves off.
        glDepthMask(GL_TRUE);
        glClearColor(clear.r, clear.g, clear.b, clear.a);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Has to follow the clear, which would wipe out the depth it writes.
        occlude(view, frame, size);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        // The flip for image targets reverses the winding on the screen, so their front faces run
        // clockwise.
        glFrontFace(to_image ? GL_CW : GL_CCW);

        set_view_uniforms(view, view_from_world, clip, frame, cascades);
        if (!im.hdr) {
            glBindFramebuffer(GL_FRAMEBUFFER, im.opaque_fbo);
            // The shader now writes encoded values itself; with the conversion left on they would
            // be encoded twice.
            glDisable(GL_FRAMEBUFFER_SRGB);
            encode_output = true;
        }
        draw_batches(
            opaque, [&](const Visible& v) { set_material_uniforms(*v.material, v.item->receives_shadows, frame); },
            [](const Visible&) {});
        if (!im.hdr) {
            // Blending needs the linear values the sRGB store gives back.
            glBindFramebuffer(GL_FRAMEBUFFER, im.draw_fbo);
            glEnable(GL_FRAMEBUFFER_SRGB);
            encode_output = false;
        }
        // See-through surfaces leave the normals of what lies behind them.
        if (reflections) glColorMaski(1, GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        draw_transparent(transparent, frame);
        // The mask is part of the context and would otherwise keep the next view from writing its
        // normals.
        glColorMaski(1, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glFrontFace(GL_CCW);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        placed_cull.active = false;

        // With no effect pass to read the resolved scene, the post pass
        // averages the samples itself: one full-screen pass less.
        bool post_resolves = im.samples > 1 && !reflections && !volumetric && !view.bloom;
        // Depth is copied only when a pass is going to read it. The sRGB conversion is switched
        // off after this and not before, so that the copy still runs with it.
        if (!post_resolves) resolve(im, reflections || volumetric);
        glDisable(GL_FRAMEBUFFER_SRGB);
        GLuint scene = post_resolves ? im.color_ms : im.resolve_texture;
        // The order counts: the reflected image replaces the scene, and the bloom below is made
        // from it. The projection carries the flip, so that positions on the screen match the rows
        // of an image target.
        if (reflections) scene = reflection_pass(*view.reflections, im, flip * projection, view_from_world);
        GLuint fog = volumetric ? volumetric_pass(view, frame, im, clip, view_from_world, cascades) : 0;
        std::pair<GLuint, float> glow{0, 0.0f};
        if (view.bloom) glow = bloom_pass(*view.bloom, scene, size);
        if (!smooth_edges) {
            post_process(view, scene, post_resolves ? im.samples : 1, fog, glow, target_fbo, size);
        } else if (!view.clear_color) {
            // Laid over what the target holds: one pass, so that each pixel blends once.
            post_process(view, scene, 1, fog, glow, target_fbo, size, im.depth_texture, EDGES_EVERYWHERE);
        } else if (to_image || !window_depth) {
            // No depth to gate by: the whole scene, then its edges over it.
            post_process(view, scene, 1, fog, glow, target_fbo, size);
            const PixelRect drawn = drawn_rect(opaque, transparent, clip, size);
            if (drawn.width > 0 && drawn.height > 0) {
                glEnable(GL_SCISSOR_TEST);
                glScissor(drawn.x, drawn.y, drawn.width, drawn.height);
                post_process(view, scene, 1, fog, glow, target_fbo, size, im.depth_texture, EDGES_EVERYWHERE);
                glDisable(GL_SCISSOR_TEST);
            }
        } else {
            // A plain view reads its scene as the stored bytes: nothing to decode or encode.
            const bool encoded = plain && !im.hdr && !fog && !glow.first;
            if (encoded) scene = im.encoded_view;
            const PixelRect drawn = drawn_rect(opaque, transparent, clip, size);
            mark_edge_blocks(im.depth_texture, size, drawn);
            // Puts the whole scene on the screen and leaves the marks in the window's depth. The
            // gated pass after it draws again only where an edge was marked, and only within the
            // rectangle that holds anything.
            post_process(view, scene, 1, fog, glow, target_fbo, size, im.depth_texture, EDGES_MARK, encoded);
            if (drawn.width > 0 && drawn.height > 0) {
                glEnable(GL_SCISSOR_TEST);
                glScissor(drawn.x, drawn.y, drawn.width, drawn.height);
                post_process(view, scene, 1, fog, glow, target_fbo, size, im.depth_texture, EDGES_GATED, encoded);
                glDisable(GL_SCISSOR_TEST);
            }
        }
        ++stats.views;
    }

    // Transparent ones one by one, farthest first.
    void draw_transparent(std::vector<Visible>& transparent, const FrameInput& frame) {
        // The farthest come first because blending mixes each surface with what is already there.
        std::sort(transparent.begin(), transparent.end(),
                  [](const Visible& a, const Visible& b) { return a.depth > b.depth; });
        instances.clear();
        // This replaces the matrices of the opaque list, so those draws must have been issued by
        // now.
        for (const Visible& v : transparent) instances.push_back(v.item->world);
        upload_instances();
        // Neighbours in that order with the same mesh and material go in one
        // instanced call: instances are drawn in order, so the blend is the same.
        for (std::size_t start = 0, i = 1; i <= transparent.size(); ++i) {
            // Only neighbours are joined. An order of A, A, B, A makes three draws, since joining
            // the last A with the first two would draw it before B.
            const bool same = i < transparent.size() && transparent[i].item->mesh == transparent[start].item->mesh &&
                              transparent[i].item->material == transparent[start].item->material &&
                              transparent[i].item->receives_shadows == transparent[start].item->receives_shadows;
            if (same) continue;
            set_material_uniforms(*transparent[start].material, transparent[start].item->receives_shadows, frame);
            // No material is passed on, so neither the placed stream nor the facing lists leave
            // out or reorder triangles. Culling is left to the rasteriser, and the order of
            // blending stays that of the mesh.
            draw_mesh(*transparent[start].mesh, start, i - start);
            start = i;
        }
    }

    // The scene drawn into the window itself, encoded as it is stored.
    void draw_direct(const ViewSetup& view, const FrameInput& frame, std::vector<Visible>& opaque,
                     std::vector<Visible>& transparent, glm::uvec2 size, const std::vector<CascadeSetup>& cascades,
                     const glm::mat4& view_from_world, const glm::mat4& clip) {
        bind_window();
        // Both the clear colour and the opaque surfaces arrive here already encoded, so the
        // conversion must be off.
        glDisable(GL_FRAMEBUFFER_SRGB);
        glViewport(0, 0, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y));
        // Read without a test: a view comes here only if it has a clear colour, which is part of
        // the condition for drawing directly.
        const glm::vec4 clear = view.clear_color->to_srgba();
        glDepthMask(GL_TRUE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(clear.r, clear.g, clear.b, std::clamp(clear.a, 0.0f, 1.0f));
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        occlude(view, frame, size);
        // An empty scene is done after the clear, without setting up a view or linking any
        // program.
        if (opaque.empty() && transparent.empty()) return;
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glFrontFace(GL_CCW);
        set_view_uniforms(view, view_from_world, clip, frame, cascades);
        encode_output = true;
        draw_batches(
            opaque, [&](const Visible& v) { set_material_uniforms(*v.material, v.item->receives_shadows, frame); },
            [](const Visible&) {});
        encode_output = false;
        if (!transparent.empty()) {
            // The shader gives linear values again, and the window decodes and encodes around each
            // blend. render_view sends see-through surfaces here only when the window can do that.
            glEnable(GL_FRAMEBUFFER_SRGB);
            draw_transparent(transparent, frame);
            glDisable(GL_FRAMEBUFFER_SRGB);
        }
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }
};

GlRenderer::GlRenderer(std::function<glm::uvec2()> window_size) : impl_(std::make_unique<Impl>()) {
    Impl& r = *impl_;
    r.window_size = std::move(window_size);
    // Every program is linked when a frame first needs it: the first frame
    // (the loading screen) draws no scene, and waits for nothing it does not show.
    r.shadow_program.create_when_used(shaders::SHADOW_VERTEX, shaders::SHADOW_FRAGMENT);
    std::string masked_shadow = shaders::SHADOW_FRAGMENT;
    masked_shadow.insert(masked_shadow.find('\n') + 1, "#define ALPHA_MASK\n");
    // The text is moved into the program, because this local string is gone when the program is
    // finally linked.
    r.masked_shadow_program.create_when_used(shaders::SHADOW_VERTEX, std::move(masked_shadow));
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const std::string renderer_name = name ? name : "";
    // Found by the name the driver reports. The flag turns on the waiting between frames, the
    // distant sampling and the edge smoothing, and below also the settings of the allocator.
    r.software =
        renderer_name.find("llvmpipe") != std::string::npos || renderer_name.find("softpipe") != std::string::npos;
#ifdef __GLIBC__
    if (r.software) {
        // The rasteriser's bins and vertices are allocated and freed every frame.
        // Left to itself glibc hands the freed memory back to the kernel and the
        // next frame faults in fresh zeroed pages, several window sizes' worth.
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
    }
#endif
    GLint depth_bits = 0;
    glGetNamedFramebufferAttachmentParameteriv(0, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &depth_bits);
    // Without depth in the window there is nowhere to leave the edge marks, and render_view
    // smooths the whole drawn rectangle instead.
    r.window_depth = depth_bits > 0;
    r.volumetric_program.create_when_used(shaders::POST_VERTEX, shaders::VOLUMETRIC_FRAGMENT);
    r.reflection_program.create_when_used(shaders::POST_VERTEX, shaders::SSR_FRAGMENT);
    r.bloom_down_program.create_when_used(shaders::POST_VERTEX, shaders::BLOOM_DOWN_FRAGMENT);
    r.bloom_up_program.create_when_used(shaders::POST_VERTEX, shaders::BLOOM_UP_FRAGMENT);
    // Only the smoothing runs this program, and that happens only on a software rasteriser;
    // elsewhere it is left without sources.
    if (r.software) r.edge_blocks_program.create_when_used(shaders::POST_VERTEX, shaders::EDGE_BLOCKS_FRAGMENT);
    glCreateSamplers(1, &r.linear_clamp);
    glSamplerParameteri(r.linear_clamp, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(r.linear_clamp, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(r.linear_clamp, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(r.linear_clamp, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glCreateSamplers(1, &r.nearest_clamp);
    glSamplerParameteri(r.nearest_clamp, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(r.nearest_clamp, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(r.nearest_clamp, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(r.nearest_clamp, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Linear is the answer if the query leaves the variable alone, which keeps see-through scenes
    // away from direct drawing.
    GLint encoding = GL_LINEAR;
    glGetNamedFramebufferAttachmentParameteriv(0, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING, &encoding);
    r.window_srgb = encoding == GL_SRGB;
    glCreateVertexArrays(1, &r.empty_vao);
    glCreateBuffers(1, &r.instance_buffer);
    r.create_stream();
    glCreateTextures(GL_TEXTURE_2D, 1, &r.white_texture);
    glTextureStorage2D(r.white_texture, 1, GL_RGBA8, 1, 1);
    const std::uint8_t white[4] = {255, 255, 255, 255};
    glTextureSubImage2D(r.white_texture, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glCreateSamplers(1, &r.shadow_sampler);
    glSamplerParameteri(r.shadow_sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(r.shadow_sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(r.shadow_sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(r.shadow_sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The sampler compares instead of returning depth: it answers how much of the spot is lit,
    // where the reference is no farther than the stored depth. With the linear filter,
    // neighbouring texels blend into a soft edge.
    glSamplerParameteri(r.shadow_sampler, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glSamplerParameteri(r.shadow_sampler, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    // A tiny map to begin with, so that there is always a valid array to bind. The first view with
    // shadows replaces it with one of the size the frame asks for.
    r.ensure_shadow_map(16);
    glGetIntegerv(GL_MAX_SAMPLES, &r.max_samples);
    glDisable(GL_FRAMEBUFFER_SRGB);  // the post pass writes encoded values itself
}

GlRenderer::~GlRenderer() {
    Impl& r = *impl_;
    // Deleting GL objects needs the context to be current still, so the renderer has to go before
    // the window does.
    for (GLsync fence : {r.previous_frame, r.frame_before})
        if (fence) glDeleteSync(fence);
    for (auto& [id, m] : r.meshes) m.destroy();
    for (auto& [id, t] : r.textures) glDeleteTextures(1, &t.texture);
    for (auto& [id, t] : r.targets) {
        glDeleteTextures(1, &t.texture);
        glDeleteFramebuffers(1, &t.fbo);
    }
    for (auto& [key, im] : r.intermediates) im.destroy();
    for (auto& [key, fx] : r.effect_targets) fx.destroy();
    glDeleteSamplers(1, &r.linear_clamp);
    glDeleteSamplers(1, &r.nearest_clamp);
    for (auto& [d, s] : r.samplers) glDeleteSamplers(1, &s);
    glDeleteSamplers(1, &r.shadow_sampler);
    glDeleteTextures(1, &r.shadow_array);
    glDeleteFramebuffers(1, &r.shadow_fbo);
    glDeleteTextures(1, &r.white_texture);
    glDeleteBuffers(1, &r.instance_buffer);
    for (GLuint buffer : {r.stream_vbo, r.stream_ebo, r.identity_instance}) glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &r.stream_vao);
    glDeleteVertexArrays(1, &r.empty_vao);
    for (auto& [bits, program] : r.mesh_variants) program.destroy();
    r.shadow_program.destroy();
    r.masked_shadow_program.destroy();
    for (auto& [samples, program] : r.post_programs) program.destroy();
    // Programs that were never needed were never linked, and destroy() passes over them.
    for (Program* p : {&r.volumetric_program, &r.reflection_program, &r.bloom_down_program, &r.bloom_up_program,
                       &r.edge_blocks_program})
        p->destroy();
}

FrameOutput GlRenderer::render(const FrameInput& frame) {
    auto started = std::chrono::steady_clock::now();
    Impl& r = *impl_;
    // Comes before anything of the new frame is queued. The time spent waiting here is part of
    // cpu_frame_ms.
    r.wait_for_frame_before_last();
    r.window_begun = false;
    // The frame count is the one figure that survives the reset; the others start again with each
    // frame.
    std::uint64_t frames = r.stats.frames;
    r.stats = {};
    r.stats.frames = frames + 1;
    // Makes the first placed draw of the frame ask for new storage instead of writing where the
    // last frame may still be read.
    r.stream_fresh = false;
    // Borrowed for the length of this call and cleared before it returns, since the frame belongs
    // to the caller.
    r.frame_now = &frame;
    FrameOutput out;
    SUPPORT_ASSERT(frame.meshes && frame.materials);

    // Forget GPU copies of assets that left their stores.
    for (auto it = r.meshes.begin(); it != r.meshes.end();) {
        if (frame.meshes->contains(it->first)) {
            ++it;
            continue;
        }
        it->second.destroy();
        // erase returns the next element, which is why the loop does not advance by itself.
        it = r.meshes.erase(it);
    }
    // Without an image store nothing can be told about the images, so their GPU copies are left
    // alone.
    if (frame.images) {
        for (auto it = r.textures.begin(); it != r.textures.end();) {
            if (frame.images->contains(it->first)) {
                ++it;
                continue;
            }
            glDeleteTextures(1, &it->second.texture);
            it = r.textures.erase(it);
        }
        // A camera's drawing goes with its image: once the image has left the store, read_image
        // finds nothing under that id.
        for (auto it = r.targets.begin(); it != r.targets.end();) {
            if (frame.images->contains(it->first)) {
                ++it;
                continue;
            }
            glDeleteTextures(1, &it->second.texture);
            glDeleteFramebuffers(1, &it->second.fbo);
            it = r.targets.erase(it);
        }
    }

    // Image targets first so that later cameras can show them; then by order.
    std::vector<const ViewSetup*> views;
    // Sorting pointers leaves the frame's own list in place, which the results below are lined up
    // with.
    for (const ViewSetup& v : frame.views) views.push_back(&v);
    std::stable_sort(views.begin(), views.end(), [](const ViewSetup* a, const ViewSetup* b) {
        // The camera's order decides first. Among equal orders an image target comes before the
        // window, and what is still equal keeps its place in the frame.
        if (a->order != b->order) return a->order < b->order;
        return !a->target.is_window() && b->target.is_window();
    });
    bool window_drawn = false;
    out.per_view.resize(frame.views.size());
    for (const ViewSetup* v : views) {
        // The place of the view in the frame's list, found from its address, so that per_view
        // follows the caller's order and not the order of drawing.
        std::vector<std::uint64_t>& seen = out.per_view[static_cast<std::size_t>(v - frame.views.data())];
        r.render_view(*v, frame, seen);
        std::sort(seen.begin(), seen.end());
        out.visible_keys.insert(out.visible_keys.end(), seen.begin(), seen.end());
        window_drawn = window_drawn || v->target.is_window();
    }
    glm::uvec2 window = r.window_size();
    if (!window_drawn) {
        // Nothing drew the window this frame: show the clear colour, not stale pixels.
        glm::vec4 clear = frame.window_clear_color.to_srgba();
        // Going through bind_window also runs the callback for the first use of the window, even
        // in a frame without any window view.
        r.bind_window();
        glClearColor(clear.r, clear.g, clear.b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Drawn last, so that it lies on top of every view, and with the whole window as its viewport.
    if (overlay_) {
        r.bind_window();
        glViewport(0, 0, static_cast<GLsizei>(window.x), static_cast<GLsizei>(window.y));
        overlay_(window);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // A graphics card's driver paces its own queue a few frames deep.
    if (r.software) r.previous_frame = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // An item seen by several views is in the list several times. unique only removes neighbours,
    // so the list is sorted first.
    std::sort(out.visible_keys.begin(), out.visible_keys.end());
    out.visible_keys.erase(std::unique(out.visible_keys.begin(), out.visible_keys.end()), out.visible_keys.end());
    r.frame_now = nullptr;
    r.stats.cpu_frame_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    out.stats = r.stats;
    return out;
}

bool GlRenderer::software() const { return impl_->software; }

std::optional<Image> GlRenderer::read_window() const {
    glm::uvec2 size = impl_->window_size();
    if (size.x == 0 || size.y == 0) return std::nullopt;
    Image image = Image::filled(size.x, size.y, {0, 0, 0, 0});
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // Reads the image that is about to be shown, so it has to be called after render() and before
    // the buffers are swapped, which leaves the back buffer undefined.
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<std::uint8_t> raw(image.data.size());
    glReadPixels(0, 0, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y), GL_RGBA, GL_UNSIGNED_BYTE,
                 raw.data());
    std::size_t row = std::size_t{size.x} * 4;
    // OpenGL hands out the bottom row first and images keep the top one first, so the rows are
    // turned over: with a height of 3, row 0 is taken from raw row 2.
    for (std::uint32_t y = 0; y < size.y; ++y) std::memcpy(&image.data[y * row], &raw[(size.y - 1 - y) * row], row);
    return image;
}

std::optional<Image> GlRenderer::read_image(AssetId id) const {
    auto it = impl_->targets.find(id);
    // Only images that a camera has drawn into can be read; for others there is no target and the
    // result is empty.
    if (it == impl_->targets.end()) return std::nullopt;
    const TargetTexture& t = it->second;
    Image image = Image::filled(t.width, t.height, {0, 0, 0, 0});
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // No rows are turned over here, because image targets are drawn upside down to begin with.
    glGetTextureImage(t.texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(image.data.size()),
                      image.data.data());
    return image;
}

std::uint32_t GlRenderer::texture_for(AssetId image, const Assets<Image>& images, const SamplerDescriptor&) {
    // 0 tells the caller that the image is unknown. An image that is known but has no usable
    // pixels gets the white texture instead.
    if (!images.contains(image) && !impl_->targets.contains(image)) return 0;
    return impl_->texture(image, images);
}

std::uint32_t GlRenderer::sampler_for(AssetId id, const Assets<Image>& images,
                                      const SamplerDescriptor& default_sampler) {
    const Image* image = images.get(id);
    // The image's own sampler comes first; the default also serves when the image is missing from
    // the store.
    return impl_->sampler(image && image->sampler.descriptor ? *image->sampler.descriptor : default_sampler);
}

}  // namespace engine

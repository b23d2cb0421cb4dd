/*
 * Expands a draw list into six vertices per quad, uploads them into one buffer and draws them with
 * a program chosen by the kind of texture. Drawing into the bound framebuffer and drawing into an
 * image share one routine; they differ in the vertical flip and in the framebuffer set up around
 * it. The glyph texture and the image framebuffers are kept between calls and rebuilt when the
 * atlas size or the image's texture changes. Construction and drawing need the GL context to be
 * current.
 */
#include "engine/ui/ui_gl_pass.hpp"

#include <SDL.h>
#include <epoxy/gl.h>

#include <string>
#include <vector>

#include "engine/render/gl_program.hpp"
#include "engine/render/gl_renderer.hpp"
#include "engine/ui/text.hpp"

namespace engine {

namespace {

// MODE 0: a plain colour, 1: an image, 2: glyphs (coverage in red).
const char* const UI_VERTEX = R"(
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 color;
uniform vec2 viewport;
uniform float y_down;  // 1: the window, whose rows count from the bottom; -1: images, stored top row first
out vec2 v_uv;
out vec4 v_color;
vec3 encode(vec3 c) {
    c = clamp(c, 0.0, 1.0);
    return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}
void main() {
    v_uv = uv;
    // A quad has one colour: where no texel changes it, it is encoded here, once a corner.
#if MODE == 1
    v_color = color;
#else
    v_color = vec4(encode(color.rgb), color.a);
#endif
    vec2 ndc = position / viewport * 2.0 - 1.0;
    gl_Position = vec4(ndc.x, -ndc.y * y_down, 0.0, 1.0);
}
)";

// Colours arrive in linear light and leave sRGB-encoded, the way the
// window's framebuffer holds them; blending happens on encoded values.
const char* const UI_FRAGMENT = R"(
in vec2 v_uv;
in vec4 v_color;
layout(binding = 0) uniform sampler2D tex;
out vec4 frag;
vec3 encode(vec3 c) {
    c = clamp(c, 0.0, 1.0);
    return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}
void main() {
#if MODE == 1
    vec4 c = v_color * texture(tex, v_uv);
    frag = vec4(encode(c.rgb), c.a);
#elif MODE == 2
    frag = vec4(v_color.rgb, v_color.a * texture(tex, v_uv).r);
#else
    frag = v_color;
#endif
}
)";

// GLSL wants the version directive ahead of other code, so it is put in front here, followed by
// the MODE that selects the #if branches.
std::string with_mode(const char* body, int mode) {
    return "#version 450 core\n#define MODE " + std::to_string(mode) + "\n" + body;
}

// Eight packed floats, 32 bytes. The attribute offsets in the constructor and the corners in
// draw_list depend on this order.
struct Vertex {
    float x, y, u, v, r, g, b, a;
};

}  // namespace

UiGlPass::UiGlPass() {
    // The array index is the shader's MODE, and draw_list picks a program by the same number.
    for (int mode = 0; mode < 3; ++mode) {
        Program& program = programs_[static_cast<std::size_t>(mode)];
        program.id =
            link_shader_program(with_mode(UI_VERTEX, mode).c_str(), with_mode(UI_FRAGMENT, mode).c_str(), "interface");
        program.viewport_location = glGetUniformLocation(program.id, "viewport");
        program.y_down_location = glGetUniformLocation(program.id, "y_down");
    }

    glCreateVertexArrays(1, &vertex_array_);
    glCreateBuffers(1, &vertex_buffer_);
    glVertexArrayVertexBuffer(vertex_array_, 0, vertex_buffer_, 0, sizeof(Vertex));
    // Byte offsets into Vertex: 0 for position, 8 for uv, 16 for colour, matching shader locations
    // 0 to 2.
    const GLuint offsets[3] = {0, 2 * sizeof(float), 4 * sizeof(float)};
    const GLint sizes[3] = {2, 2, 4};
    for (GLuint i = 0; i < 3; ++i) {
        glEnableVertexArrayAttrib(vertex_array_, i);
        glVertexArrayAttribFormat(vertex_array_, i, sizes[i], GL_FLOAT, GL_FALSE, offsets[i]);
        glVertexArrayAttribBinding(vertex_array_, i, 0);
    }
}

UiGlPass::~UiGlPass() {
    // Dropped after its window: the context took these objects with it.
    if (!SDL_GL_GetCurrentContext()) return;
    // The attached textures come from the renderer, so just the framebuffer objects are deleted.
    for (auto& [id, target] : framebuffers_) glDeleteFramebuffers(1, &target.framebuffer);
    if (atlas_texture_) glDeleteTextures(1, &atlas_texture_);
    glDeleteBuffers(1, &vertex_buffer_);
    glDeleteVertexArrays(1, &vertex_array_);
    for (const Program& program : programs_) glDeleteProgram(program.id);
}

void UiGlPass::upload_atlas(const GlyphAtlas& atlas) {
    // Storage made by glTextureStorage2D can't be resized, so a new atlas size needs a new
    // texture.
    if (atlas_texture_ == 0 || atlas_size_ != atlas.size()) {
        if (atlas_texture_) glDeleteTextures(1, &atlas_texture_);
        glCreateTextures(GL_TEXTURE_2D, 1, &atlas_texture_);
        atlas_size_ = atlas.size();
        glTextureStorage2D(atlas_texture_, 1, GL_R8, static_cast<GLsizei>(atlas_size_),
                           static_cast<GLsizei>(atlas_size_));
        glTextureParameteri(atlas_texture_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTextureParameteri(atlas_texture_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTextureParameteri(atlas_texture_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTextureParameteri(atlas_texture_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // The new texture holds no glyphs yet; resetting the version makes the comparison below
        // see a nonzero atlas version as a change.
        atlas_version_ = 0;
    }
    if (atlas_version_ == atlas.version()) return;
    // Rows are one byte per texel without padding. With GL's default alignment of 4, a 510 texel
    // row would be read as 512 bytes and the glyphs would skew.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTextureSubImage2D(atlas_texture_, 0, 0, 0, static_cast<GLsizei>(atlas_size_), static_cast<GLsizei>(atlas_size_),
                        GL_RED, GL_UNSIGNED_BYTE, atlas.pixels().data());
    atlas_version_ = atlas.version();
}

void UiGlPass::draw(const UiDrawList& list, glm::uvec2 target_size, const GlyphAtlas& atlas, GlRenderer& renderer,
                    const Assets<Image>* images, const SamplerDescriptor& default_sampler) {
    draw_list(list, target_size, atlas, renderer, images, default_sampler, true);
}

void UiGlPass::draw_list(const UiDrawList& list, glm::uvec2 target_size, const GlyphAtlas& atlas, GlRenderer& renderer,
                         const Assets<Image>* images, const SamplerDescriptor& default_sampler, bool window) {
    if (list.quads.empty() || target_size.x == 0 || target_size.y == 0) return;
    upload_atlas(atlas);

    std::vector<Vertex> vertices;
    vertices.reserve(list.quads.size() * 6);
    for (const UiQuad& q : list.quads) {
        const Vertex corners[4] = {
            {q.min.x, q.min.y, q.uv_min.x, q.uv_min.y, q.color.r, q.color.g, q.color.b, q.color.a},
            {q.max.x, q.min.y, q.uv_max.x, q.uv_min.y, q.color.r, q.color.g, q.color.b, q.color.a},
            {q.max.x, q.max.y, q.uv_max.x, q.uv_max.y, q.color.r, q.color.g, q.color.b, q.color.a},
            {q.min.x, q.max.y, q.uv_min.x, q.uv_max.y, q.color.r, q.color.g, q.color.b, q.color.a},
        };
        // Two triangles sharing the diagonal from corner 0 to 2. Quad i therefore starts at vertex
        // 6 * i, which the draw calls below count on.
        for (int index : {0, 1, 2, 0, 2, 3}) vertices.push_back(corners[index]);
    }
    glNamedBufferData(vertex_buffer_, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)), vertices.data(),
                      GL_STREAM_DRAW);

    // List order alone decides what covers what, so depth testing is off. The vertical flip for
    // images reverses the winding, so culling is off too. The shaders already encode to sRGB, and
    // GL_FRAMEBUFFER_SRGB could encode a second time.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glEnable(GL_BLEND);
    // Alpha uses GL_ONE for its source so that coverage adds up: alpha 0.5 over an opaque pixel
    // gives 0.5 + 1 * 0.5 = 1. Weighting it by itself, as the colours are, would give 0.75 and
    // leave a hole in an image target.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(0, 0, static_cast<GLsizei>(target_size.x), static_cast<GLsizei>(target_size.y));
    for (const Program& program : programs_) {
        glProgramUniform2f(program.id, program.viewport_location, static_cast<float>(target_size.x),
                           static_cast<float>(target_size.y));
        // For y = 0 the shader's ndc.y is -1: the window flips it to +1, the top edge, while an
        // image keeps -1, its first stored row.
        glProgramUniform1f(program.id, program.y_down_location, window ? 1.0f : -1.0f);
    }
    glBindVertexArray(vertex_array_);

    // Runs of quads with the same texture become one draw call.
    std::size_t first = 0;
    while (first < list.quads.size()) {
        const UiQuad& head = list.quads[first];
        std::size_t last = first + 1;
        // Just neighbours are merged, since regrouping distant quads would change what covers
        // what. Image A, image A, glyphs, image A makes three draws.
        while (last < list.quads.size() && list.quads[last].texture == head.texture &&
               list.quads[last].image == head.image)
            ++last;
        int mode = 0;
        if (head.texture == UiTextureKind::Glyphs) {
            mode = 2;
            glBindTextureUnit(0, atlas_texture_);
            // Sampler 0 lets the atlas texture's own filtering apply instead of a sampler left by
            // an earlier image run.
            glBindSampler(0, 0);
        } else if (head.texture == UiTextureKind::Image && images != nullptr) {
            const std::uint32_t texture = renderer.texture_for(head.image, *images, default_sampler);
            // Without a texture the mode stays 0, and the check below skips the run rather than
            // painting a plain block in its place.
            if (texture != 0) {
                mode = 1;
                glBindTextureUnit(0, texture);
                glBindSampler(0, renderer.sampler_for(head.image, *images, default_sampler));
            }
        }
        if (head.texture != UiTextureKind::Image || mode == 1) {
            glUseProgram(programs_[static_cast<std::size_t>(mode)].id);
            // Quad indices become vertex indices: first = 2 and last = 5 draw 18 vertices starting
            // at vertex 12.
            glDrawArrays(GL_TRIANGLES, static_cast<GLint>(first * 6), static_cast<GLsizei>((last - first) * 6));
        }
        first = last;
    }
    // A sampler left on unit 0 would override the parameters of textures drawn there later. Depth
    // test, culling and viewport are not restored.
    glBindSampler(0, 0);
    glBindVertexArray(0);
    glUseProgram(0);
    glDisable(GL_BLEND);
}

void UiGlPass::draw_into_image(const UiDrawList& list, AssetId image, glm::uvec2 size, const GlyphAtlas& atlas,
                               GlRenderer& renderer, const Assets<Image>& images,
                               const SamplerDescriptor& default_sampler) {
    if (list.quads.empty()) return;
    const std::uint32_t texture = renderer.texture_for(image, images, default_sampler);
    if (texture == 0) return;
    // A first use creates an entry with texture 0, which differs from the nonzero texture and so
    // builds the framebuffer below.
    ImageFramebuffer& target = framebuffers_[image];
    // The renderer may hand out a new texture when the image changes size.
    if (target.texture != texture) {
        if (target.framebuffer) glDeleteFramebuffers(1, &target.framebuffer);
        glCreateFramebuffers(1, &target.framebuffer);
        glNamedFramebufferTexture(target.framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
        target.texture = texture;
    }
    if (glCheckNamedFramebufferStatus(target.framebuffer, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return;
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    draw_list(list, size, atlas, renderer, &images, default_sampler, false);
    // Leaves the default framebuffer bound, whatever was bound before the call.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace engine

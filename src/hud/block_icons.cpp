/*
 * Rasterises icons on the processor, starting from a transparent sRGB image and writing texels
 * without blending. The block icon finds where each pixel centre lies within three fixed
 * parallelograms and copies the texel there. The mesh icon projects vertices onto two axes at
 * right angles to the view direction, then fills triangles by barycentric weights, with a depth
 * buffer keeping the nearest texel. Both scale the colour by a brightness and keep the texture's
 * alpha.
 */
#include "hud/block_icons.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "support/stop.hpp"

namespace block_icons {

namespace {

bool usable(const engine::Image& image) {
    // The length must match the size, since the renderers clamp texel positions to width and
    // height only.
    return image.width > 0 && image.height > 0 && image.data.size() == image.level0_size();
}

engine::Image blank_icon() {
    engine::Image icon = engine::Image::filled(SIDE, SIDE, {0, 0, 0, 0});
    icon.format = engine::TextureFormat::Rgba8UnormSrgb;
    return icon;
}

std::uint8_t shaded(std::uint8_t value, float factor) {
    // Clamped before the cast, because converting an out-of-range float to a byte is undefined.
    // The fraction is dropped: 255 at 0.65 gives 165.
    return static_cast<std::uint8_t>(std::clamp(static_cast<float>(value) * factor, 0.0f, 255.0f));
}

// A parallelogram in icon pixels: origin is the texture's top left corner, a runs along its width
// and b down its height.
struct Face {
    const engine::Image* texture;
    glm::vec2 origin, a, b;
    float shade;
};

}  // namespace

std::optional<engine::Image> render_cube_icon(const engine::Image& side, const engine::Image& top) {
    // The three faces meet at (32, 30) and share edges without overlapping, so their order does
    // not matter. The top face, for one, spans (32, 2), (60, 16), (32, 30) and (4, 16).
    const Face faces[3] = {
        {&top, {32, 2}, {28, 14}, {-28, 14}, 1.0f},
        {&side, {4, 16}, {28, 14}, {0, 32}, 0.82f},
        {&side, {32, 30}, {28, -14}, {0, 32}, 0.65f},
    };
    engine::Image icon = blank_icon();
    for (const Face& face : faces) {
        const engine::Image& texture = *face.texture;
        if (!usable(texture)) return std::nullopt;
        // The determinant of the two edges, 784 for the top and 896 for each side, so the
        // divisions below never meet zero.
        const float d = face.a.x * face.b.y - face.a.y * face.b.x;
        for (std::uint32_t y = 0; y < SIDE; ++y)
            for (std::uint32_t x = 0; x < SIDE; ++x) {
                const glm::vec2 p(static_cast<float>(x) + 0.5f - face.origin.x,
                                  static_cast<float>(y) + 0.5f - face.origin.y);
                // Solves p = u * a + v * b by Cramer's rule. On the top face pixel (32, 16) gives
                // p = (0.5, 14.5), so u is 413 / 784 and v is 399 / 784; a 16 x 16 texture is then
                // read at column 8, row 8.
                const float u = (face.b.y * p.x - face.b.x * p.y) / d;
                // Half-open ranges give a pixel centre on a shared edge to just one face.
                if (!(u >= 0.0f && u < 1.0f)) continue;
                const float v = (face.a.x * p.y - face.a.y * p.x) / d;
                if (!(v >= 0.0f && v < 1.0f)) continue;
                const auto column = static_cast<std::uint32_t>(u * static_cast<float>(texture.width));
                const auto row = static_cast<std::uint32_t>(v * static_cast<float>(texture.height));
                const auto texel =
                    texture.pixel(std::min(column, texture.width - 1), std::min(row, texture.height - 1));
                icon.set_pixel(x, y,
                               {shaded(texel[0], face.shade), shaded(texel[1], face.shade),
                                shaded(texel[2], face.shade), texel[3]});
            }
    }
    return icon;
}

std::optional<engine::Image> render_mesh_icon(const engine::Image& texture, engine::Mesh mesh, glm::vec3 centre,
                                              glm::vec3 toward_viewer, float scale) {
    const auto* positions = mesh.positions();
    const auto* uvs = mesh.uvs();
    const auto* colours = mesh.colors();
    const auto& indices = mesh.indices();
    if (!usable(texture) || !positions || !uvs || !colours || !indices) return std::nullopt;

    const glm::vec3 f = toward_viewer / glm::length(toward_viewer);
    // A horizontal axis at right angles to f. A vertical f would make this vector zero and its
    // normalised form NaN.
    const glm::vec3 r = glm::normalize(glm::vec3(f.z, 0.0f, -f.x));
    const glm::vec3 up = glm::cross(f, r);
    const float half = static_cast<float>(SIDE) / 2.0f;
    struct Projected {
        float x, y, depth;
    };
    std::vector<Projected> screen;
    screen.reserve(positions->size());
    for (const glm::vec3& p : *positions) {
        const glm::vec3 d = p - centre;
        // The up term is subtracted because icon rows grow downwards. A larger depth is nearer the
        // viewer, which is why the depth buffer starts at minus infinity.
        screen.push_back({glm::dot(r, d) * scale + half, half - glm::dot(up, d) * scale, glm::dot(f, d)});
    }

    engine::Image icon = blank_icon();
    std::vector<float> depth(std::size_t{SIDE} * SIDE, -std::numeric_limits<float>::infinity());
    const auto cross = [](float ax, float ay, float bx, float by) { return ax * by - ay * bx; };
    for (std::size_t t = 0; t + 2 < indices->size(); t += 3) {
        const std::uint32_t i0 = (*indices)[t], i1 = (*indices)[t + 1], i2 = (*indices)[t + 2];
        if (std::max({i0, i1, i2}) >= screen.size() || std::max({i0, i1, i2}) >= uvs->size() ||
            std::max({i0, i1, i2}) >= colours->size())
            support::stop("mesh index beyond its vertices");
        const Projected p0 = screen[i0], p1 = screen[i1], p2 = screen[i2];
        // Twice the signed area. Dividing the weights by it cancels the winding, so triangles
        // facing either way are drawn; slivers are skipped before that division.
        const float area = (p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y);
        if (std::abs(area) < 0.001f) continue;
        // The first vertex's colour tints the whole triangle.
        const glm::vec4 tint = (*colours)[i0];
        // The bounds are widened by a pixel and cut to the icon; a triangle wholly outside leaves
        // an empty range.
        const int x_lo = std::max(0, static_cast<int>(std::floor(std::min({p0.x, p1.x, p2.x}))) - 1);
        const int x_hi = std::min<int>(SIDE - 1, static_cast<int>(std::ceil(std::max({p0.x, p1.x, p2.x}))) + 1);
        const int y_lo = std::max(0, static_cast<int>(std::floor(std::min({p0.y, p1.y, p2.y}))) - 1);
        const int y_hi = std::min<int>(SIDE - 1, static_cast<int>(std::ceil(std::max({p0.y, p1.y, p2.y}))) + 1);
        for (int y = y_lo; y <= y_hi; ++y)
            for (int x = x_lo; x <= x_hi; ++x) {
                const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
                // Each weight is the share of the triangle opposite its vertex, and the three sum
                // to one up to rounding.
                const float w0 = cross(p1.x - cx, p1.y - cy, p2.x - cx, p2.y - cy) / area;
                const float w1 = cross(p2.x - cx, p2.y - cy, p0.x - cx, p0.y - cy) / area;
                const float w2 = cross(p0.x - cx, p0.y - cy, p1.x - cx, p1.y - cy) / area;
                // The small slack keeps rounding from opening gaps along edges shared by two
                // triangles.
                if (w0 < -0.0001f || w1 < -0.0001f || w2 < -0.0001f) continue;
                const float z = w0 * p0.depth + w1 * p1.depth + w2 * p2.depth;
                float& stored = depth[static_cast<std::size_t>(y) * SIDE + static_cast<std::size_t>(x)];
                // At equal depth the triangle drawn first stays.
                if (stored >= z) continue;
                const glm::vec2 uv = w0 * (*uvs)[i0] + w1 * (*uvs)[i1] + w2 * (*uvs)[i2];
                // Coordinates outside the texture clamp to its border instead of repeating: on a
                // width of 16, 1.0 reads column 15 and -0.2 reads column 0.
                const auto texel_of = [](float coordinate, std::uint32_t size) {
                    const float at =
                        std::min(std::max(coordinate * static_cast<float>(size), 0.0f), static_cast<float>(size - 1));
                    return static_cast<std::uint32_t>(at);
                };
                const auto texel = texture.pixel(texel_of(uv.x, texture.width), texel_of(uv.y, texture.height));
                // Tested before the depth is stored, so a fully clear texel does not hide what
                // lies behind it.
                if (texel[3] == 0) continue;
                stored = z;
                icon.set_pixel(
                    static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                    {shaded(texel[0], tint.r), shaded(texel[1], tint.g), shaded(texel[2], tint.b), texel[3]});
            }
    }
    return icon;
}

}  // namespace block_icons

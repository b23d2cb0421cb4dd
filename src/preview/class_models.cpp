/*
 * Turns entries of a compiled-in model table into textured meshes, strip-shaped atlases and icon
 * pictures. A key leads to its entry, whose cuboids become four-vertex faces with texture
 * coordinates pointing into a horizontal strip of tiles. The strip is filled by separate code, so
 * both sides depend on the iteration order of atlas_keys: a texture's place in that map is its
 * tile number. The icon pass is meant to be called again until it returns true, and it recognises
 * finished entries by their atlas being present.
 */
#include "preview/class_models.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "hud/block_icons.hpp"
#include "support/stop.hpp"
#include "world/texture_lookup.hpp"

namespace class_models {

Table parse_table(std::string_view document) { return support::parse_catalogue<Table>(document, STOP_NAME); }

// Constant initialisation puts the catalogue in place before any dynamic initialiser runs; the
// lambda holds the parsing work, so no document is read at that point.
constinit const support::Catalogue<Table> MODELS{
    [] { return parse_table(support::catalogue_document("class_models.json", STOP_NAME)); }};

// The result points into the table itself, so callers borrow it and must not free it. The map's
// transparent comparison takes the string_view directly, without building a std::string.
const Entry* find(std::string_view key) {
    const Table& table = MODELS.get();
    const auto found = table.find(key);
    return found == table.end() ? nullptr : &found->second;
}

namespace {

using support::json::Kind;
using support::json::Value;

// Null in gives null out, and so does a value that is not an object, so lookups can be nested
// without a check between the steps.
const Value* member(const Value* value, std::string_view key) {
    if (!value || value->kind() != Kind::object) return nullptr;
    return value->find(key);
}

// An integer that fits a signed 64-bit number, as written in the document.
std::optional<std::int64_t> signed_integer(const Value& value) {
    if (value.kind() != Kind::number || !value.is_integer()) return std::nullopt;
    std::int64_t out = 0;
    support::json::Status read = support::json::read_into(value, out);
    if (!read) return std::nullopt;
    return out;
}

// Follows model, then tints, then the first array item, and gives none as soon as a step is
// missing or has another kind. Later tints are not looked at.
std::optional<Rgb> tint_of(const Value& definition) {
    const Value* tints = member(member(&definition, "model"), "tints");
    if (!tints || tints->kind() != Kind::array || tints->items().empty()) return std::nullopt;
    const Value& first = tints->items().front();
    const Value* type = member(&first, "type");
    if (!type || type->kind() != Kind::string || type->text() != "tellwick:constant") return std::nullopt;
    const Value* value = member(&first, "value");
    if (!value) return std::nullopt;
    const std::optional<std::int64_t> number = signed_integer(*value);
    if (!number) return std::nullopt;
    // The conversion keeps the low 32 bits, so negative colours work: -65536 becomes 0xFFFF0000,
    // which gives red 255, green 0, blue 0. The top eight bits are dropped.
    const auto v = static_cast<std::uint32_t>(static_cast<std::uint64_t>(*number));
    return Rgb{static_cast<std::uint8_t>((v >> 16) & 255u), static_cast<std::uint8_t>((v >> 8) & 255u),
               static_cast<std::uint8_t>(v & 255u)};
}

struct FaceShape {
    std::string_view name;
    float shade;
};

// Corners c0..c3 of a named face of the box from f to t, and its default
// texture rectangle (ua, va, ub, vb); false for a name that is no face.
bool face_geometry(std::string_view name, const Vec3& f, const Vec3& t, std::array<Vec3, 4>& corners,
                   std::array<float, 4>& rect, float& shade) {
    // In each branch the corners start at the lower left as seen from outside the box and run
    // counter-clockwise, given f <= t on each axis. face_normal takes its direction from this
    // order and the texture corners are paired with it, so reordering one list breaks both.
    if (name == "north") {
        corners = {Vec3{t[0], f[1], f[2]}, Vec3{f[0], f[1], f[2]}, Vec3{f[0], t[1], f[2]}, Vec3{t[0], t[1], f[2]}};
        // Texture v grows downward while y grows upward, hence 16 minus y. Seen from this side x
        // runs right to left, so u is flipped too: x from 2 to 6 and y from 0 to 10 give the
        // rectangle 10, 6, 14, 16.
        rect = {16 - t[0], 16 - t[1], 16 - f[0], 16 - f[1]};
        shade = 0.8f;
    } else if (name == "south") {
        corners = {Vec3{f[0], f[1], t[2]}, Vec3{t[0], f[1], t[2]}, Vec3{t[0], t[1], t[2]}, Vec3{f[0], t[1], t[2]}};
        rect = {f[0], 16 - t[1], t[0], 16 - f[1]};
        shade = 0.8f;
    } else if (name == "west") {
        corners = {Vec3{f[0], f[1], f[2]}, Vec3{f[0], f[1], t[2]}, Vec3{f[0], t[1], t[2]}, Vec3{f[0], t[1], f[2]}};
        rect = {f[2], 16 - t[1], t[2], 16 - f[1]};
        shade = 0.6f;
    } else if (name == "east") {
        corners = {Vec3{t[0], f[1], t[2]}, Vec3{t[0], f[1], f[2]}, Vec3{t[0], t[1], f[2]}, Vec3{t[0], t[1], t[2]}};
        rect = {16 - t[2], 16 - t[1], 16 - f[2], 16 - f[1]};
        shade = 0.6f;
    } else if (name == "up") {
        corners = {Vec3{f[0], t[1], t[2]}, Vec3{t[0], t[1], t[2]}, Vec3{t[0], t[1], f[2]}, Vec3{f[0], t[1], f[2]}};
        rect = {f[0], f[2], t[0], t[2]};
        shade = 1.0f;
    } else if (name == "down") {
        corners = {Vec3{f[0], f[1], f[2]}, Vec3{t[0], f[1], f[2]}, Vec3{t[0], f[1], t[2]}, Vec3{f[0], f[1], t[2]}};
        rect = {f[0], 16 - t[2], t[0], 16 - f[2]};
        shade = 0.5f;
    } else {
        return false;
    }
    return true;
}

// Follows "#variable" references, at most sixteen of them (a cycle cannot
// hang the build); none when a variable is not defined.
std::optional<std::string> resolve_texture(const Model& model, std::string texture) {
    // A plain path passes through with no lookup, while "#a" -> "#b" -> path takes two. After
    // sixteen lookups the text is returned as it stands, possibly still starting with '#', and the
    // caller's tile search then decides.
    for (int lookups = 0; lookups < 16 && !texture.empty() && texture.front() == '#'; ++lookups) {
        const auto found = model.textures.find(std::string_view(texture).substr(1));
        if (found == model.textures.end()) return std::nullopt;
        texture = found->second;
    }
    return texture;
}

// The tile number is the position of the path in the map's sorted order. render_icons fills the
// tiles by walking the same map, so the two loops must keep the same order.
std::optional<std::size_t> tile_index(const Entry& entry, std::string_view path) {
    std::size_t index = 0;
    for (const auto& [name, key] : entry.atlas_keys) {
        if (name == path) return index;
        ++index;
    }
    return std::nullopt;
}

// The cross product of two edges from corner 0 points outward for counter-clockwise corners.
glm::vec3 face_normal(const std::array<glm::vec3, 4>& p) {
    const glm::vec3 n = glm::cross(p[1] - p[0], p[2] - p[0]);
    const float length = std::sqrt(glm::dot(n, n));
    const float inverse = 1.0f / length;
    // A face without area has length 0, and a tiny or overflowing length makes the inverse
    // infinite or zero. These cases give a zero normal instead of NaN or infinite components.
    if (length == 0.0f || !std::isfinite(inverse) || inverse <= 0.0f) return glm::vec3(0.0f);
    return n * inverse;
}

}  // namespace

std::optional<Rgb> constant_tint(std::string_view key) {
    const Entry* entry = find(key);
    if (!entry) return std::nullopt;
    return tint_of(entry->definition);
}

Vec3 element_point(const Vec3& point, const Element& element) {
    glm::vec3 p(point[0], point[1], point[2]);
    if (const std::optional<Rotation>& rotation = element.rotation) {
        // Any axis text other than "x" or "y" is taken as z.
        const glm::vec3 axis = rotation->axis == "x"   ? glm::vec3(1, 0, 0)
                               : rotation->axis == "y" ? glm::vec3(0, 1, 0)
                                                       : glm::vec3(0, 0, 1);
        // The factor is pi / 180, turning degrees into radians.
        const float theta = rotation->angle * 0.017453292f;
        const glm::vec3 origin(rotation->origin[0], rotation->origin[1], rotation->origin[2]);
        glm::vec3 r = p - origin;
        // Stretches the two directions across the axis so that a turned plane still spans its old
        // extent. At 45 degrees the cosine is about 0.7071, so a point 8 pixels from the origin
        // moves out to about 11.31, and the turn then leaves it 8 along both directions. The
        // stretch has to come before the turn, while the axes still line up with the element.
        if (rotation->rescale) {
            const float c = std::cos(theta);
            for (int i = 0; i < 3; ++i)
                if (axis[i] == 0.0f) r[i] /= c;
        }
        // A unit quaternion holds the cosine and sine of half the angle, with the scalar part
        // first.
        const float half = theta / 2.0f;
        const glm::quat q(std::cos(half), axis * std::sin(half));
        p = q * r + origin;
    }
    // Pixel 0 becomes -0.5, pixel 8 becomes 0 and pixel 16 becomes 0.5.
    return {(p.x - 8.0f) / 16.0f, (p.y - 8.0f) / 16.0f, (p.z - 8.0f) / 16.0f};
}

std::optional<engine::Mesh> build_entry_mesh(const Entry& entry, std::optional<Rgb> tint) {
    if (!entry.needs_model_projection || !entry.resolved_model) return std::nullopt;
    const Model& model = *entry.resolved_model;
    // Divides the u coordinate further down. With no atlas keys the tile search fails first, so
    // the division by zero is not reached.
    const float tiles = static_cast<float>(entry.atlas_keys.size());
    std::vector<glm::vec3> positions, normals;
    std::vector<glm::vec2> uvs;
    std::vector<glm::vec4> colours;
    std::vector<std::uint32_t> indices;
    for (const Element& element : model.elements) {
        for (const auto& [name, face] : element.faces) {
            const std::optional<std::string> texture = resolve_texture(model, face.texture);
            // One unresolved texture gives up the whole mesh, not just the face, so callers do not
            // get a model with holes.
            if (!texture) return std::nullopt;
            const std::optional<std::size_t> tile = tile_index(entry, *texture);
            if (!tile) return std::nullopt;
            std::array<Vec3, 4> corners;
            std::array<float, 4> rect;
            float shade = 1.0f;
            // An unknown face name is skipped, but its texture has already had to resolve to a
            // tile above.
            if (!face_geometry(name, element.from, element.to, corners, rect, shade)) continue;

            // Index of this face's first vertex. Faces do not share vertices, because normal,
            // colour and texture coordinate differ from face to face.
            const auto n0 = static_cast<std::uint32_t>(positions.size());
            std::array<glm::vec3, 4> p;
            for (int k = 0; k < 4; ++k) {
                const Vec3 moved = element_point(corners[k], element);
                p[k] = glm::vec3(moved[0], moved[1], moved[2]);
            }
            // Taken from the moved corners, so the element's rotation is already in the normal.
            // The shade, by contrast, follows the face's name and stays the same when the element
            // is turned.
            const glm::vec3 normal = face_normal(p);

            glm::vec3 colour(1.0f);
            // An absent tintindex compares unequal to 0, so such a face stays white. Index 0 is
            // the one that counts because tint_of reads just the first tint.
            if (face.tintindex == 0u && tint) colour = glm::vec3(tint->r / 255.0f, tint->g / 255.0f, tint->b / 255.0f);
            colour *= shade;

            const auto [ua, va, ub, vb] = face.uv.value_or(rect);
            // Listed in the order of the corners: corner 0 is the lower left, and since v grows
            // downward it takes the larger value vb.
            const std::array<glm::vec2, 4> corner_uv{glm::vec2(ua, vb), glm::vec2(ub, vb), glm::vec2(ub, va),
                                                     glm::vec2(ua, va)};
            // Whole quarter turns, wrapped at a full circle: 450 degrees is 5 quarters, which
            // leaves 1.
            const std::uint32_t turns = (face.rotation / 90u) % 4u;
            for (std::uint32_t k = 0; k < 4; ++k) {
                // Turning right by q places: corner k takes the coordinate of corner k - q.
                const glm::vec2 uv = corner_uv[(k + 4u - turns) % 4u];
                positions.push_back(p[k]);
                normals.push_back(normal);
                // Squeezes u into the face's own tile: u 8 in tile 1 of 4 gives (0.5 + 1) / 4 =
                // 0.375. The strip is one tile high, so v needs no offset.
                uvs.push_back(glm::vec2((uv.x / 16.0f + static_cast<float>(*tile)) / tiles, uv.y / 16.0f));
                colours.push_back(glm::vec4(colour, 1.0f));
            }
            // Two triangles share the diagonal from corner 0 to corner 2 and keep the
            // counter-clockwise order.
            for (std::uint32_t offset : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(n0 + offset);
        }
    }
    engine::Mesh mesh;
    mesh.insert_attribute(engine::VertexAttribute::Position, std::move(positions));
    mesh.insert_attribute(engine::VertexAttribute::Normal, std::move(normals));
    mesh.insert_attribute(engine::VertexAttribute::Uv0, std::move(uvs));
    mesh.insert_attribute(engine::VertexAttribute::Color, std::move(colours));
    mesh.set_indices(std::move(indices));
    return mesh;
}

std::optional<engine::Mesh> build_mesh(std::string_view key) {
    const Entry* entry = find(key);
    if (!entry) return std::nullopt;
    return build_entry_mesh(*entry, tint_of(entry->definition));
}

}  // namespace class_models

namespace class_models {

bool copy_atlas_tile(const engine::Image& source, std::size_t tile, std::size_t tiles,
                     std::vector<std::uint8_t>& atlas) {
    const std::size_t w = source.width;
    // The height must reach the width because a full width x width square is read from the top;
    // the size test keeps those reads inside the data.
    if (w == 0 || source.height < source.width || source.data.size() < source.level0_size()) return false;
    if (tile >= tiles || atlas.size() < tiles * TILE * TILE * 4) return false;
    const std::size_t row = tiles * TILE * 4;
    for (std::size_t r = 0; r < TILE; ++r)
        for (std::size_t c = 0; c < TILE; ++c) {
            // Picks one source texel per target texel, without blending: for width 32, column 5
            // reads x 10, and for width 8 it reads x 2. The row is scaled by the width too, which
            // confines the copy to the top square.
            const std::size_t x = c * w / TILE, y = r * w / TILE;
            const std::uint8_t* from = source.data.data() + (y * w + x) * 4;
            // Rows run across the whole strip, not one tile. With 3 tiles a row is 192 bytes, so
            // row 2, column 5 of tile 1 starts at 2 * 192 + (16 + 5) * 4 = 468.
            std::copy(from, from + 4, atlas.data() + r * row + (tile * TILE + c) * 4);
        }
    return true;
}

std::optional<engine::Image> project_icon(const engine::Image& texture, const engine::Mesh& mesh, float scale) {
    return block_icons::render_mesh_icon(texture, mesh, glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, 1.0f), scale);
}

engine::Mesh gui_view_mesh(engine::Mesh mesh, const Entry& entry) {
    if (!entry.resolved_model) return mesh;
    const auto view = entry.resolved_model->display.find("gui");
    if (view == entry.resolved_model->display.end()) return mesh;
    const Display& gui = view->second;
    const glm::vec3 scale(gui.scale[0], gui.scale[1], gui.scale[2]);
    const float k = 0.017453292f;
    // The rightmost factor acts first: a point is turned about z, then y, then x. Swapping the
    // factors changes the view whenever more than one angle is set.
    const glm::quat turn = glm::angleAxis(gui.rotation[0] * k, glm::vec3(1, 0, 0)) *
                           glm::angleAxis(gui.rotation[1] * k, glm::vec3(0, 1, 0)) *
                           glm::angleAxis(gui.rotation[2] * k, glm::vec3(0, 0, 1));
    const glm::vec3 move(gui.translation[0] / 16.0f, gui.translation[1] / 16.0f, gui.translation[2] / 16.0f);
    if (auto* positions = mesh.attribute_mut(engine::VertexAttribute::Position))
        if (auto* list = std::get_if<std::vector<glm::vec3>>(positions))
            for (glm::vec3& p : *list) p = turn * (p * scale) + move;
    if (auto* normals = mesh.attribute_mut(engine::VertexAttribute::Normal))
        if (auto* list = std::get_if<std::vector<glm::vec3>>(normals))
            for (glm::vec3& n : *list) {
                // Dividing by the scale keeps normals perpendicular to their faces under uneven
                // scaling: with scale 2, 1, 1 the direction (1, 1, 0) becomes (0.5, 1, 0). The
                // translation is left out because a normal is a direction.
                const glm::vec3 turned = turn * (n / scale);
                const float length = glm::length(turned);
                // A zero normal, as face_normal gives for a face without area, stays zero instead
                // of being divided by its length.
                n = length > 0.0f ? turned / length : turned;
            }
    return mesh;
}

std::vector<std::string> looked_up_textures() {
    // The set drops import keys that several entries share and puts the list in sorted order.
    std::set<std::string> keys;
    for (const auto& [key, entry] : MODELS.get())
        if (entry.needs_model_projection)
            for (const auto& [path, import_key] : entry.atlas_keys) keys.insert(import_key);
    return {keys.begin(), keys.end()};
}

// Its keys join the start-up check.
const texture_lookup::Declared model_keys(&looked_up_textures);

bool render_icons(texture_lookup::Textures& icons, engine::Assets<engine::Image>& images) {
    for (const auto& [key, entry] : MODELS.get()) {
        // An atlas already stored under its name marks the entry as finished, so repeated calls do
        // not build it again.
        if (!entry.needs_model_projection || texture_lookup::has(icons, entry.runtime_atlas)) continue;
        const std::size_t tiles = entry.atlas_keys.size();
        std::vector<std::uint8_t> pixels(tiles * TILE * TILE * 4, 0);
        std::size_t tile = 0;
        for (const auto& [path, import_key] : entry.atlas_keys) {
            const auto* found = texture_lookup::find(icons, import_key);
            const engine::Image* source = found == nullptr ? nullptr : images.get(*found);
            // A wide texture never becomes usable: waiting for it would hold every icon back for good.
            if (source && source->width > source->height)
                support::stop(fmt::format("Verified model textures: {} of {} is {} x {}, wider than tall", import_key,
                                          key, source->width, source->height));
            // Leaves at the first texture that is not ready and discards this entry's partial
            // pixels. Entries finished earlier in the loop stay stored, and the next call starts
            // this one afresh.
            if (!source || !copy_atlas_tile(*source, tile, tiles, pixels)) return false;
            ++tile;
        }
        engine::Image atlas;
        atlas.width = static_cast<std::uint32_t>(tiles * TILE);
        atlas.height = TILE;
        atlas.format = engine::TextureFormat::Rgba8UnormSrgb;
        atlas.data = std::move(pixels);
        std::optional<engine::Mesh> mesh = build_mesh(key);
        // The textures are in by now, so waiting longer could not help: a missing mesh means the
        // table's own data does not fit together, and the program stops.
        if (!mesh) support::stop("Verified model elements");
        // Both the icon's side and the scale are 64, so a block one unit wide fills the picture at
        // view scale 1. When no icon results, the atlas is still stored below and the entry counts
        // as finished.
        if (std::optional<engine::Image> icon = project_icon(atlas, gui_view_mesh(std::move(*mesh), entry), 64.0f))
            icons.set(key, images.add(std::move(*icon)));
        // Comes after the icon because the atlas is moved away here and project_icon still has to
        // read its pixels.
        icons.set(entry.runtime_atlas, images.add(std::move(atlas)));
    }
    return true;
}

}  // namespace class_models

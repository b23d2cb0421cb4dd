/*
 * Stores a mesh as a short list of attribute and value pairs, searched from the front, and builds
 * simple shapes on top of it. The shape functions work out corner positions, let push_quad append
 * them to shared arrays, and hand those to from_parts, which moves them into a mesh. Vertex counts
 * and bounds are worked out from the positions on request, so nothing has to be refreshed after an
 * edit.
 */
#include "engine/render/mesh.hpp"

#include <algorithm>

#include <glm/common.hpp>

namespace engine {

// Replacing in place keeps at most one entry per kind, which lets lookups stop at the first match.
// Adding a new kind may reallocate the list, so pointers from attribute() or attribute_mut() must
// not be kept across this call.
void Mesh::insert_attribute(VertexAttribute a, VertexAttributeValues values) {
    for (auto& [kind, existing] : attributes_) {
        if (kind == a) {
            existing = std::move(values);
            return;
        }
    }
    attributes_.emplace_back(a, std::move(values));
}

// A missing kind is ignored. Removing one moves later entries, so pointers to them go stale.
void Mesh::remove_attribute(VertexAttribute a) {
    std::erase_if(attributes_, [a](const auto& entry) { return entry.first == a; });
}

const VertexAttributeValues* Mesh::attribute(VertexAttribute a) const {
    for (const auto& [kind, values] : attributes_)
        if (kind == a) return &values;
    return nullptr;
}

VertexAttributeValues* Mesh::attribute_mut(VertexAttribute a) {
    for (auto& [kind, values] : attributes_)
        if (kind == a) return &values;
    return nullptr;
}

// Position alone decides the count; the lengths of other attributes are not compared with it.
std::size_t Mesh::vertex_count() const {
    const VertexAttributeValues* p = attribute(VertexAttribute::Position);
    if (!p) return 0;
    return std::visit([](const auto& v) { return v.size(); }, *p);
}

std::optional<Aabb> Mesh::compute_aabb() const {
    const auto* p = positions();
    if (!p || p->empty()) return std::nullopt;
    // Starting from the first vertex rather than zero keeps the origin out of the box when the
    // mesh lies away from it.
    Aabb box{(*p)[0], (*p)[0]};
    for (const glm::vec3& v : *p) {
        box.min = glm::min(box.min, v);
        box.max = glm::max(box.max, v);
    }
    return box;
}

namespace {

// Appends one quad given its four corners counter-clockwise seen from outside.
void push_quad(std::vector<glm::vec3>& pos, std::vector<glm::vec3>& nor, std::vector<glm::vec2>& uv,
               std::vector<std::uint32_t>& idx, glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, glm::vec3 n) {
    // Must be read before the corners are added: for a second quad it is 4, giving triangles 4, 5,
    // 6 and 4, 6, 7.
    auto base = static_cast<std::uint32_t>(pos.size());
    for (glm::vec3 v : {a, b, c, d}) {
        pos.push_back(v);
        nor.push_back(n);
    }
    // Matches the corner order a, b, c, d: v is 1 along the edge a-b and 0 along c-d.
    uv.insert(uv.end(), {{0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}});
    idx.insert(idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

Mesh from_parts(std::vector<glm::vec3> pos, std::vector<glm::vec3> nor, std::vector<glm::vec2> uv,
                std::vector<std::uint32_t> idx) {
    Mesh mesh;
    mesh.insert_attribute(VertexAttribute::Position, std::move(pos));
    mesh.insert_attribute(VertexAttribute::Normal, std::move(nor));
    mesh.insert_attribute(VertexAttribute::Uv0, std::move(uv));
    mesh.set_indices(std::move(idx));
    return mesh;
}

}  // namespace

// Faces share no corners because their normals differ, hence six quads and 36 indices. A size of
// (2, 4, 6) gives corners at ±1, ±2 and ±3.
Mesh Mesh::cuboid(glm::vec3 size) {
    glm::vec3 h = size * 0.5f;
    std::vector<glm::vec3> pos, nor;
    std::vector<glm::vec2> uv;
    std::vector<std::uint32_t> idx;
    // +x, -x, +y, -y, +z, -z
    push_quad(pos, nor, uv, idx, {h.x, -h.y, h.z}, {h.x, -h.y, -h.z}, {h.x, h.y, -h.z}, {h.x, h.y, h.z}, {1, 0, 0});
    push_quad(pos, nor, uv, idx, {-h.x, -h.y, -h.z}, {-h.x, -h.y, h.z}, {-h.x, h.y, h.z}, {-h.x, h.y, -h.z},
              {-1, 0, 0});
    push_quad(pos, nor, uv, idx, {-h.x, h.y, h.z}, {h.x, h.y, h.z}, {h.x, h.y, -h.z}, {-h.x, h.y, -h.z}, {0, 1, 0});
    push_quad(pos, nor, uv, idx, {-h.x, -h.y, -h.z}, {h.x, -h.y, -h.z}, {h.x, -h.y, h.z}, {-h.x, -h.y, h.z},
              {0, -1, 0});
    push_quad(pos, nor, uv, idx, {-h.x, -h.y, h.z}, {h.x, -h.y, h.z}, {h.x, h.y, h.z}, {-h.x, h.y, h.z}, {0, 0, 1});
    push_quad(pos, nor, uv, idx, {h.x, -h.y, -h.z}, {-h.x, -h.y, -h.z}, {-h.x, h.y, -h.z}, {h.x, h.y, -h.z},
              {0, 0, -1});
    return from_parts(std::move(pos), std::move(nor), std::move(uv), std::move(idx));
}

Mesh Mesh::rectangle(float width, float height) {
    float x = width * 0.5f, y = height * 0.5f;
    std::vector<glm::vec3> pos, nor;
    std::vector<glm::vec2> uv;
    std::vector<std::uint32_t> idx;
    push_quad(pos, nor, uv, idx, {-x, -y, 0}, {x, -y, 0}, {x, y, 0}, {-x, y, 0}, {0, 0, 1});
    return from_parts(std::move(pos), std::move(nor), std::move(uv), std::move(idx));
}

Mesh Mesh::plane(float width, float depth) {
    float x = width * 0.5f, z = depth * 0.5f;
    std::vector<glm::vec3> pos, nor;
    std::vector<glm::vec2> uv;
    std::vector<std::uint32_t> idx;
    // Starting at +z and going towards +x makes the winding counter-clockwise seen from above, in
    // agreement with the +y normal.
    push_quad(pos, nor, uv, idx, {-x, 0, z}, {x, 0, z}, {x, 0, -z}, {-x, 0, -z}, {0, 1, 0});
    return from_parts(std::move(pos), std::move(nor), std::move(uv), std::move(idx));
}

}  // namespace engine

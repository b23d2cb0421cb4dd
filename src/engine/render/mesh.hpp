#pragma once
// Triangle meshes built at run time. The vertex data stays in main memory,
// readable and rewritable; the renderer uploads a mesh again whenever its
// store reports it modified.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace engine {

enum class VertexAttribute : std::uint8_t { Position, Normal, Uv0, Color };

// One attribute's values: 2, 3 or 4 floats per vertex.
using VertexAttributeValues = std::variant<std::vector<glm::vec2>, std::vector<glm::vec3>, std::vector<glm::vec4>>;

struct Aabb {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
};

class Mesh {
public:
    void insert_attribute(VertexAttribute attribute, VertexAttributeValues values);
    void remove_attribute(VertexAttribute attribute);
    const VertexAttributeValues* attribute(VertexAttribute attribute) const;
    VertexAttributeValues* attribute_mut(VertexAttribute attribute);

    // Typed views: nullptr when missing or of another width.
    const std::vector<glm::vec3>* positions() const { return typed<glm::vec3>(VertexAttribute::Position); }
    const std::vector<glm::vec3>* normals() const { return typed<glm::vec3>(VertexAttribute::Normal); }
    const std::vector<glm::vec2>* uvs() const { return typed<glm::vec2>(VertexAttribute::Uv0); }
    const std::vector<glm::vec4>* colors() const { return typed<glm::vec4>(VertexAttribute::Color); }

    void set_indices(std::vector<std::uint32_t> indices) { indices_ = std::move(indices); }
    const std::optional<std::vector<std::uint32_t>>& indices() const { return indices_; }

    std::size_t vertex_count() const;
    // Bounds of the positions; none for a mesh without vertices.
    std::optional<Aabb> compute_aabb() const;

    // An axis-aligned box centred on the origin, 24 vertices with normals and
    // texture coordinates spanning each face once.
    static Mesh cuboid(glm::vec3 size);
    // A w x h square in the local x-y plane facing +z.
    static Mesh rectangle(float width, float height);
    // A plane in the local x-z plane facing +y.
    static Mesh plane(float width, float depth);

private:
    template <class V>
    const std::vector<V>* typed(VertexAttribute a) const {
        const VertexAttributeValues* values = attribute(a);
        return values ? std::get_if<std::vector<V>>(values) : nullptr;
    }

    std::vector<std::pair<VertexAttribute, VertexAttributeValues>> attributes_;
    std::optional<std::vector<std::uint32_t>> indices_;
};

}  // namespace engine

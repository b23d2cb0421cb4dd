#pragma once
// Companion models: five creatures (blaze, iron_golem, cat, polar_bear, bee)
// made of textured boxes, compiled in from data/companion_models.json and
// read once into an immutable map ordered byte by byte by name. build_model
// turns one into part meshes placed in the model's space, each with a part id
// by which callers animate it; texture and material are the callers'.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/mesh.hpp"
#include "engine/transform.hpp"
#include "support/catalogue.hpp"
#include "support/json_reader.hpp"

namespace companion_models {

using Vec3 = std::array<float, 3>;

// One box in the part's frame, in model pixels of the document frame (x and
// y point opposite to model space, y grows downward).
struct Cuboid {
    Vec3 min{};
    Vec3 size{};
    std::array<float, 2> uv{};  // texel offset of the box layout
    Vec3 inflate{};             // added on each side to the drawn box only
    bool mirror = false;
};

// Pivot in the parent's frame (model pixels) and angles about x, y, z (radians).
struct Pose {
    Vec3 position{};
    Vec3 rotation{};
};

struct Part {
    std::vector<Cuboid> boxes;
    Pose pose;
    std::map<std::string, Part, std::less<>> children;
};

struct Model {
    Part root;                            // only its children are drawn
    std::array<float, 2> texture_size{};  // texels
    float scale = 1.0f;
    float ground_offset = 0.0f;  // blocks, added to the root unscaled
};

struct Data {
    std::map<std::string, Model, std::less<>> models;
};

constexpr auto json_fields(support::json::As<Cuboid>) {
    using namespace support::json;
    return fields(required("min", &Cuboid::min), required("size", &Cuboid::size), required("uv", &Cuboid::uv),
                  required("inflate", &Cuboid::inflate), required("mirror", &Cuboid::mirror));
}
constexpr auto json_fields(support::json::As<Pose>) {
    using namespace support::json;
    return fields(required("position", &Pose::position), required("rotation", &Pose::rotation));
}
constexpr auto json_fields(support::json::As<Part>) {
    using namespace support::json;
    return fields(defaulted("boxes", &Part::boxes), defaulted("pose", &Part::pose),
                  required("children", &Part::children));
}
constexpr auto json_fields(support::json::As<Model>) {
    using namespace support::json;
    return fields(required("root", &Model::root), required("texture_size", &Model::texture_size),
                  required("scale", &Model::scale), defaulted("ground_offset", &Model::ground_offset));
}
constexpr auto json_fields(support::json::As<Data>) {
    using namespace support::json;
    return fields(required("models", &Data::models));
}

using Table = std::map<std::string, Model, std::less<>>;

inline constexpr std::string_view STOP_NAME = "Original companion model builders";

extern const support::Catalogue<Table> MODELS;

// Reads a companion document, stopping on a broken one as the built-in table does.
Table parse_table(std::string_view document);

// Part ids by role: head 0, body 1, right legs 2, left legs 3, right arm or
// front leg 4, left 5, tails 6 and 7, "part<N>" N + 10, the bee's parts 20 to 28.
std::optional<std::uint64_t> part_id(std::string_view name);

struct PartMesh {
    engine::Mesh mesh;
    engine::Transform transform;  // in model space: blocks, y up, ground at 0
    std::uint64_t part_id = 0;
};

// The parts of a named model in pre-order (a part before its children,
// siblings by name); parts without boxes add no entry but carry their
// children. Stops with "no entry found for key: NAME" for an unknown name.
std::vector<PartMesh> build_model(std::string_view name);

// The recursive step: appends `part`'s children under `parent`; `top` says
// they hang on the model's root (their pivot height counts from the ground).
// Stops with "Known original part name" for a child the id table lacks.
void build_parts(const Part& part, const engine::Transform& parent, bool top, const std::array<float, 2>& texture_size,
                 std::vector<PartMesh>& out);

}  // namespace companion_models

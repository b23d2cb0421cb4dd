/*
 * Flattens a tree of textured boxes into a list of meshes, each with its placement and a numeric
 * part id. The model's scale and ground offset form a root transform, and a depth-first walk
 * passes each part's finished placement down to its children. On the way, pivots and angles change
 * from the document's y-down frame to one with y up. Ids come from a fixed name table first and
 * from numbered names second.
 */
#include "preview/companion_models.hpp"

#include <charconv>

#include "support/stop.hpp"
#include "world/geometry.hpp"

namespace companion_models {

// The document wraps its map in a "models" member, so it is read as Data and the wrapper is then
// dropped.
Table parse_table(std::string_view document) { return support::parse_catalogue<Data>(document, STOP_NAME).models; }

constinit const support::Catalogue<Table> MODELS{
    [] { return parse_table(support::catalogue_document("companion_models.json", STOP_NAME)); }};

namespace {

struct NamedId {
    std::string_view name;
    std::uint64_t id;
};

// Names with the same role share an id, such as right_leg and right_hind_leg with 2, so an id does
// not lead back to one name.
constexpr NamedId PART_IDS[] = {
    {"head", 0},          {"body", 1},       {"right_leg", 2},       {"right_hind_leg", 2}, {"left_leg", 3},
    {"left_hind_leg", 3}, {"right_arm", 4},  {"right_front_leg", 4}, {"left_arm", 5},       {"left_front_leg", 5},
    {"tail1", 6},         {"tail2", 7},      {"right_wing", 20},     {"left_wing", 21},     {"front_legs", 22},
    {"middle_legs", 23},  {"back_legs", 24}, {"stinger", 25},        {"right_antenna", 26}, {"left_antenna", 27},
    {"bone", 28},
};

// "part" and an unsigned 64-bit decimal: digits only, one leading "+", no overflow.
std::optional<std::uint64_t> numbered_part(std::string_view name) {
    if (!name.starts_with("part")) return std::nullopt;
    std::string_view digits = name.substr(4);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // from_chars stops at the first non-digit without an error, so the end must be checked as
    // well: "part3a" is refused here.
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    // Keeps the addition below from wrapping round to a small id.
    if (number > UINT64_MAX - 10) return std::nullopt;
    return number + 10;
}

glm::quat axis_turn(float angle, glm::vec3 axis) { return glm::angleAxis(angle, axis); }

}  // namespace

std::optional<std::uint64_t> part_id(std::string_view name) {
    for (const NamedId& entry : PART_IDS)
        if (entry.name == name) return entry.id;
    return numbered_part(name);
}

void build_parts(const Part& part, const engine::Transform& parent, bool top, const std::array<float, 2>& texture_size,
                 std::vector<PartMesh>& out) {
    for (const auto& [name, child] : part.children) {
        const auto [px, py, pz] = child.pose.position;
        const auto [rx, ry, rz] = child.pose.rotation;
        // x and y change sign and z does not. Directly under the root, height counts up from y 24:
        // a pivot at 24 lies on the ground, one at 0 lies 1.5 blocks above it.
        const glm::vec3 local_translation(-px / 16.0f, top ? (24.0f - py) / 16.0f : -py / 16.0f, pz / 16.0f);
        // Reversing x and y reverses the turns about those two axes and leaves the turn about z
        // alone. The rightmost factor acts first, so the order is x, y, z.
        const glm::quat local_rotation =
            axis_turn(rz, {0, 0, 1}) * axis_turn(-ry, {0, 1, 0}) * axis_turn(-rx, {1, 0, 0});

        engine::Transform placed;
        // The parent's scale and turn apply to the offset but not to its own translation. With
        // scale 0.5, ground offset 0.1 and a top pivot at y 0, the height is 0.1 + 0.5 * 1.5 =
        // 0.85.
        placed.translation = parent.translation + parent.rotation * (parent.scale * local_translation);
        placed.rotation = parent.rotation * local_rotation;
        placed.scale = parent.scale;

        const std::optional<std::uint64_t> id = part_id(name);
        // Checked before the boxes, so a part that merely groups children needs a known name too.
        if (!id) support::stop("Known original part name");

        if (!child.boxes.empty()) {
            geometry::MeshParts parts;
            for (const Cuboid& box : child.boxes)
                geometry::push_model_box(parts, glm::vec3(box.min[0], box.min[1], box.min[2]),
                                         glm::vec3(box.size[0], box.size[1], box.size[2]), box.uv[0], box.uv[1],
                                         texture_size[0], texture_size[1],
                                         glm::vec3(box.inflate[0], box.inflate[1], box.inflate[2]), box.mirror);
            out.push_back(PartMesh{geometry::build_mesh(std::move(parts)), placed, *id});
        }
        build_parts(child, placed, false, texture_size, out);
    }
}

std::vector<PartMesh> build_model(std::string_view name) {
    const Table& table = MODELS.get();
    const Model& model = support::find_or_stop(table, name);
    engine::Transform root;
    root.translation = glm::vec3(0.0f, model.ground_offset, 0.0f);
    root.scale = glm::vec3(model.scale);
    std::vector<PartMesh> parts;
    build_parts(model.root, root, true, model.texture_size, parts);
    return parts;
}

}  // namespace companion_models

#pragma once
// The class item model table: the block and item models drawn for class items
// and some ability effects, compiled in from data/class_models.json and read
// once, on first use, into an immutable map ordered byte by byte by model key.
//
// Block-shaped entries (needs_model_projection) are textured cuboids that
// build_mesh turns into a mesh on the entry's runtime atlas; flat entries are
// item sprites named by `layer0` (and `layer1`); class_bow, class_crossbow and
// class_spyglass carry only their item definition.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/asset_store.hpp"
#include "engine/assets/handle.hpp"
#include "engine/assets/image.hpp"
#include "engine/render/mesh.hpp"
#include "support/catalogue.hpp"
#include "support/json_reader.hpp"
#include "world/texture_lookup.hpp"

namespace class_models {

using Vec3 = std::array<float, 3>;
template <class T>
using TextMap = std::map<std::string, T, std::less<>>;

// One display transform: degrees about x, y, z; sixteenths of a block; factors.
struct Display {
    Vec3 rotation{0.0f, 0.0f, 0.0f};
    Vec3 translation{0.0f, 0.0f, 0.0f};
    Vec3 scale{1.0f, 1.0f, 1.0f};
    friend bool operator==(const Display&, const Display&) = default;
};

struct Face {
    std::optional<std::uint64_t> tintindex;
    std::string texture;                     // a reference into the model's textures ("#side")
    std::optional<std::array<float, 4>> uv;  // u, v of one corner, then of the opposite one (0..16)
    std::uint32_t rotation = 0;              // degrees
};

struct Rotation {
    Vec3 origin{};
    std::string axis;
    float angle = 0.0f;  // degrees
    bool rescale = false;
};

struct Element {
    Vec3 from{};
    Vec3 to{};
    TextMap<Face> faces;
    std::optional<Rotation> rotation;
};

struct Model {
    TextMap<std::string> textures;  // variable -> "#other" or a texture path
    TextMap<Display> display;       // view name -> transform
    std::vector<Element> elements;
};

struct Entry {
    support::json::Value definition;  // the item definition, carried as read
    std::string runtime_atlas;
    bool needs_model_projection = false;
    TextMap<std::string> atlas_keys;  // texture path -> import key of its image
    std::optional<Model> resolved_model;
};

constexpr auto json_fields(support::json::As<Display>) {
    using namespace support::json;
    return fields(defaulted("rotation", &Display::rotation), defaulted("translation", &Display::translation),
                  defaulted("scale", &Display::scale));
}
constexpr auto json_fields(support::json::As<Face>) {
    using namespace support::json;
    return fields(optional("tintindex", &Face::tintindex), required("texture", &Face::texture),
                  optional("uv", &Face::uv), defaulted("rotation", &Face::rotation));
}
constexpr auto json_fields(support::json::As<Rotation>) {
    using namespace support::json;
    return fields(required("origin", &Rotation::origin), required("axis", &Rotation::axis),
                  required("angle", &Rotation::angle), defaulted("rescale", &Rotation::rescale));
}
constexpr auto json_fields(support::json::As<Element>) {
    using namespace support::json;
    return fields(required("from", &Element::from), required("to", &Element::to), required("faces", &Element::faces),
                  optional("rotation", &Element::rotation));
}
constexpr auto json_fields(support::json::As<Model>) {
    using namespace support::json;
    return fields(defaulted("textures", &Model::textures), defaulted("display", &Model::display),
                  defaulted("elements", &Model::elements));
}
constexpr auto json_fields(support::json::As<Entry>) {
    using namespace support::json;
    return fields(defaulted("definition", &Entry::definition), defaulted("runtime_atlas", &Entry::runtime_atlas),
                  defaulted("needs_model_projection", &Entry::needs_model_projection),
                  defaulted("atlas_keys", &Entry::atlas_keys), optional("resolved_model", &Entry::resolved_model));
}

using Table = TextMap<Entry>;

inline constexpr std::string_view STOP_NAME = "Original class item models";

extern const support::Catalogue<Table> MODELS;

// The entry of a model key (exact match), or nullptr.
const Entry* find(std::string_view key);

// Reads a model table document, stopping on a broken one as the built-in table does.
Table parse_table(std::string_view document);

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The constant tint of the entry's item definition (its first tint), if it has one.
std::optional<Rgb> constant_tint(std::string_view key);

// The mesh of a block-shaped entry on its runtime atlas: one block per mesh
// unit, the block's centre at the origin, face shades in the vertex colours.
// None for flat or unknown entries and for a face whose texture has no tile.
std::optional<engine::Mesh> build_mesh(std::string_view key);

// The same for an entry of any table (the built one, or a test's).
std::optional<engine::Mesh> build_entry_mesh(const Entry& entry, std::optional<Rgb> tint);

// A model-pixel point of an element, turned by the element's rotation and
// moved into mesh units.
Vec3 element_point(const Vec3& point, const Element& element);

// --- icons of block-shaped entries ------------------------------------------------------------

inline constexpr std::uint32_t TILE = 16;
inline constexpr std::uint32_t ICON_SIDE = 64;

// Copies the top square of `source`, scaled to 16 x 16 by its width, into
// tile `tile` of an atlas buffer `tiles` tiles wide and 16 texels
// high. False, copying nothing, for a source wider than tall or with fewer
// pixel bytes than its size asks: such a texture is not available.
bool copy_atlas_tile(const engine::Image& source, std::size_t tile, std::size_t tiles,
                     std::vector<std::uint8_t>& atlas);

// The mesh drawn from +z on the CPU: x to the right, y up, the origin at the
// centre of a 64 x 64 sRGB picture, `scale` texels per mesh unit, each texel
// times the colour of its triangle's first vertex. None when the texture's
// data is not width x height x 4 bytes or the mesh lacks an attribute.
std::optional<engine::Image> project_icon(const engine::Image& texture, const engine::Mesh& mesh, float scale);

// The mesh in an entry's "gui" view (scale, then turn, then move); as built without one.
engine::Mesh gui_view_mesh(engine::Mesh mesh, const Entry& entry);

// The images every projected model's atlas is cut from: `render_icons` waits for them.
std::vector<std::string> looked_up_textures();

// For every block-shaped entry not yet done: its runtime atlas under
// `runtime_atlas` and its icon under the model key. True once every atlas is
// in; false while a texture is missing or not loaded (retried next call).
// A loaded texture wider than tall stops the program, naming its key.
bool render_icons(texture_lookup::Textures& icons, engine::Assets<engine::Image>& images);

}  // namespace class_models

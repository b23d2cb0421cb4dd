/*
 * Prepares what the run world needs before play and registers the systems that use it. Loading
 * reads the audio manifest, checks its structure and then its required names, and only after that
 * builds materials, meshes and part lists and requests the sounds, all gathered in one
 * ObjectModels. Small mesh builders supply the shapes made here, while the other models come from
 * the geometry and companion libraries. The same list of texture keys feeds the start-up check, so
 * it has to stay in step with the lookups. Two further functions write the equipment record as
 * JSON, and the plugin fixes the order of the systems within a frame.
 */
#include "run_world/forest_runtime.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "app/packed_assets.hpp"
#include "app/phases.hpp"
#include "catalogues/classes/class_progression.hpp"
#include "engine/prelude.hpp"
#include "hud/hud.hpp"
#include "preview/companion_models.hpp"
#include "run_world/forest_runtime_systems.hpp"
#include "support/base_folder.hpp"
#include "support/json_reader.hpp"
#include "support/stop.hpp"
#include "world/geometry.hpp"
#include "world/texture_lookup.hpp"

namespace forest_runtime {

namespace {

constexpr const char* MANIFEST_PATH = "assets/tellwick/audio_manifest.json";

// The names the game plays without a queue to tell it otherwise: voices,
// footsteps and splashes. Each must be a sound or a group of sounds.
constexpr std::string_view REQUIRED_NAMES[] = {
    "zombie_hurt", "zombie_death", "zombie_ambient", "skeleton_hurt", "skeleton_death", "skeleton_ambient",
    "spider_hurt", "spider_death", "spider_ambient", "wolf_hurt",     "wolf_death",     "wolf_ambient",
    "step",        "step_stone",   "step_gravel",    "step_wood",     "step_water",     "splash"};

// Position matters: these seven become kind_materials 0 to 6, the chest follows as 7, and
// LAST_COLOURS takes 8 to 10. Adding or removing a colour here moves the chest off the index its
// users expect.
const std::vector<glm::vec3> FIRST_COLOURS = {{0.3f, 1.0f, 0.12f},  {1.0f, 0.73f, 0.1f}, {0.24f, 0.72f, 1.0f},
                                              {0.9f, 0.2f, 0.88f},  {1.0f, 0.2f, 0.2f},  {0.25f, 0.94f, 0.88f},
                                              {0.95f, 0.96f, 0.83f}};
const std::vector<glm::vec3> LAST_COLOURS = {{0.3f, 0.85f, 0.12f}, {1.0f, 0.35f, 0.05f}, {0.82f, 0.95f, 1.0f}};

// Item materials that react to light; item_material makes the others unlit. These are item keys,
// compared before item_texture maps them to a texture.
constexpr std::string_view LIT_KEYS[] = {"companion_cat",        "companion_wolf",        "form_polar_bear",
                                         "companion_iron_golem", "companion_copper_wolf", "companion_wither_skeleton"};

// A group is looked up before a sound, so a group with the same name as a sound decides the
// answer. It must have members, and each must be a sound path itself; a group named inside a group
// does not count.
bool names_sounds(const AudioManifest& manifest, std::string_view name) {
    if (const auto group = manifest.groups.find(name); group != manifest.groups.end()) {
        if (group->second.empty()) return false;
        for (const std::string& member : group->second)
            if (!manifest.paths.contains(member)) return false;
        return true;
    }
    return manifest.paths.contains(name);
}

// The part number is carried over from the source instead of being counted here, so code that
// poses parts by number does not depend on the list's order.
std::vector<ModelPart> model_parts(engine::Assets<engine::Mesh>& meshes, std::vector<geometry::PartMesh> parts) {
    std::vector<ModelPart> list;
    for (geometry::PartMesh& part : parts) {
        engine::Transform rest;
        rest.translation = part.placement.translation;
        rest.rotation = part.placement.rotation;
        rest.scale = part.placement.scale;
        list.push_back(ModelPart{rest, meshes.add(std::move(part.mesh)), part.part});
    }
    return list;
}

// The rods of the blaze (parts 10 and above) are alike and share one mesh.
std::vector<ModelPart> companion_parts(engine::Assets<engine::Mesh>& meshes, std::string_view name) {
    std::vector<ModelPart> list;
    // Empty until the first rod is met. That rod's mesh is stored and later rods reuse its handle,
    // while each keeps its own transform and part number.
    std::optional<engine::Handle<engine::Mesh>> rod;
    for (companion_models::PartMesh& part : companion_models::build_model(name)) {
        engine::Handle<engine::Mesh> mesh;
        if (name == "blaze" && part.part_id >= 10) {
            if (!rod) rod = meshes.add(std::move(part.mesh));
            mesh = *rod;
        } else {
            mesh = meshes.add(std::move(part.mesh));
        }
        list.push_back(ModelPart{part.transform, mesh, part.part_id});
    }
    return list;
}

// One box of a model measured in sixteenths of a world unit. The position is the box's centre, and
// the angle is in radians about the Z axis.
struct GolemBox {
    glm::vec3 size;
    glm::vec2 uv;
    glm::vec3 position;
    float angle;
};

// The order gives the part numbers 0 to 4. The three cubes overlap by one unit so that no gap
// shows: they span heights 0 to 12, 11 to 21 and 20 to 28. The two thin side boxes mirror each
// other in both position and tilt.
constexpr GolemBox SNOW_GOLEM[] = {{{12, 12, 12}, {0, 36}, {0, 6, 0}, 0.0f},
                                   {{10, 10, 10}, {0, 16}, {0, 16, 0}, 0.0f},
                                   {{8, 8, 8}, {0, 0}, {0, 24, 0}, 0.0f},
                                   {{2, 12, 2}, {32, 0}, {-8, 17, 0}, 1.2f},
                                   {{2, 12, 2}, {32, 0}, {8, 17, 0}, -1.2f}};

std::vector<ModelPart> snow_golem_parts(engine::Assets<engine::Mesh>& meshes) {
    std::vector<ModelPart> list;
    std::uint64_t index = 0;
    for (const GolemBox& box : SNOW_GOLEM) {
        geometry::MeshParts parts;
        // The box starts at minus half its size, so its mesh is centred on the origin and the rest
        // rotation turns it about its own centre, not about a corner.
        geometry::push_model_box(parts, -box.size / 2.0f, box.size, box.uv.x, box.uv.y, 64.0f, 64.0f, glm::vec3(0.0f),
                                 false);
        engine::Transform rest;
        rest.translation = box.position / 16.0f;
        rest.rotation = glm::angleAxis(box.angle, glm::vec3(0.0f, 0.0f, 1.0f));
        list.push_back(ModelPart{rest, meshes.add(geometry::build_mesh(std::move(parts))), index++});
    }
    return list;
}

// Appends to the four arrays together so that one index stays valid in all of them. The normal may
// have any length except zero, which cannot be normalised.
void push_vertex(geometry::MeshParts& parts, glm::vec3 position, glm::vec3 normal, glm::vec2 uv) {
    parts.positions.push_back(position);
    parts.normals.push_back(glm::normalize(normal));
    parts.uvs.push_back(uv);
    parts.colours.push_back(glm::vec4(1.0f));
}

// A grid of (rows + 1) x (columns + 1) vertices joined into quads.
void push_grid_indices(geometry::MeshParts& parts, std::uint32_t rows, std::uint32_t columns) {
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < columns; ++c) {
            // Relies on vertices having been pushed row by row, with columns + 1 in each row. With
            // 8 columns, row 1 and column 2 give a = 11 and b = 20, so the quad becomes triangles
            // 11, 20, 12 and 12, 20, 21.
            const std::uint32_t a = r * (columns + 1) + c, b = a + columns + 1;
            parts.indices.insert(parts.indices.end(), {a, b, a + 1, a + 1, b, b + 1});
        }
}

// Stacks run from the +Y pole to the -Y pole and sectors run around the Y axis. Both loops include
// their end value, so the last column repeats the first one's positions with u = 1 instead of 0
// and the texture does not run backwards across the seam. For 8 sectors and 6 stacks that makes 9
// * 7 = 63 vertices. Neither count may be zero, as both are divisors.
engine::Mesh sphere_mesh(float radius, std::uint32_t sectors, std::uint32_t stacks) {
    geometry::MeshParts parts;
    const float pi = std::numbers::pi_v<float>;
    for (std::uint32_t i = 0; i <= stacks; ++i) {
        const float theta = pi * static_cast<float>(i) / static_cast<float>(stacks);
        for (std::uint32_t j = 0; j <= sectors; ++j) {
            const float phi = 2.0f * pi * static_cast<float>(j) / static_cast<float>(sectors);
            const glm::vec3 n(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
            push_vertex(parts, n * radius, n, {static_cast<float>(j) / sectors, static_cast<float>(i) / stacks});
        }
    }
    push_grid_indices(parts, stacks, sectors);
    return geometry::build_mesh(std::move(parts));
}

// The ring lies flat in the XZ plane, with `ring` measured to the centre of the tube. A ring of
// 0.97 with a tube of 0.03 reaches exactly 1.0 at its outer edge, so scaling the mesh by r gives a
// circle of radius r. As on the sphere, the closing row and column are repeated for the texture.
engine::Mesh torus_mesh(float ring, float tube, std::uint32_t around, std::uint32_t tube_segments) {
    geometry::MeshParts parts;
    const float pi = std::numbers::pi_v<float>;
    for (std::uint32_t i = 0; i <= around; ++i) {
        const float a = 2.0f * pi * static_cast<float>(i) / static_cast<float>(around);
        const glm::vec3 centre(std::cos(a) * ring, 0.0f, std::sin(a) * ring);
        for (std::uint32_t j = 0; j <= tube_segments; ++j) {
            const float b = 2.0f * pi * static_cast<float>(j) / static_cast<float>(tube_segments);
            const glm::vec3 n(std::cos(a) * std::cos(b), std::sin(b), std::sin(a) * std::cos(b));
            push_vertex(parts, centre + n * tube, n,
                        {static_cast<float>(i) / around, static_cast<float>(j) / tube_segments});
        }
    }
    push_grid_indices(parts, around, tube_segments);
    return geometry::build_mesh(std::move(parts));
}

}  // namespace

// Stops at the first problem, testing the encoding, then the JSON syntax, then the structure. It
// does not check that group members exist as sounds; check_required_groups does that for the names
// the game needs. The strings are copied, so the result may outlive `bytes`.
std::expected<AudioManifest, ManifestError> parse_audio_manifest(std::string_view bytes) {
    using support::json::Kind;
    if (auto error = packed_assets::utf8_error(bytes))
        return std::unexpected(ManifestError{"Audio import manifest: " + *error});
    const auto root = support::json::parse(bytes);
    if (!root) return std::unexpected(ManifestError{"Audio metadata: " + root.error().describe()});
    AudioManifest manifest;
    // A root that is not an object is reported as a missing `sounds` field, and find is called
    // only on objects.
    const support::json::Value* sounds = root->kind() == Kind::object ? root->find("sounds") : nullptr;
    if (sounds == nullptr || sounds->kind() != Kind::object)
        return std::unexpected(ManifestError{"missing field `sounds`"});
    for (const support::json::Member& sound : sounds->members()) {
        const support::json::Value* path = sound.value.kind() == Kind::object ? sound.value.find("path") : nullptr;
        if (path == nullptr || path->kind() != Kind::string)
            return std::unexpected(ManifestError{fmt::format("missing field `path` of sound `{}`", sound.key)});
        manifest.paths[sound.key] = std::string(path->text());
    }
    // The root is known to be an object by now, since `sounds` was found in it.
    const support::json::Value* groups = root->find("groups");
    if (groups == nullptr || groups->kind() != Kind::object)
        return std::unexpected(ManifestError{"Audio variant groups: missing field `groups`"});
    for (const support::json::Member& group : groups->members()) {
        if (group.value.kind() != Kind::array)
            return std::unexpected(ManifestError{fmt::format("Audio variant groups: `{}` is not a list", group.key)});
        std::vector<std::string> list;
        for (const support::json::Value& member : group.value.items()) {
            if (member.kind() != Kind::string)
                return std::unexpected(ManifestError{
                    fmt::format("Audio variant groups: `{}` holds a value that is not a name", group.key)});
            list.emplace_back(member.text());
        }
        manifest.groups[group.key] = std::move(list);
    }
    return manifest;
}

std::expected<void, ManifestError> check_required_groups(const AudioManifest& manifest) {
    // A manifest with no sounds at all is a silent one, not a broken one.
    if (manifest.paths.empty() && manifest.groups.empty()) return {};
    // The separate groups test is needed because names_sounds also accepts a plain sound of that
    // name, while music_playlist looks in the groups alone.
    for (std::string_view group : REQUIRED_GROUPS)
        if (!manifest.groups.contains(group) || !names_sounds(manifest, group))
            return std::unexpected(ManifestError{
                fmt::format("Audio variant groups: `{}` is missing, empty or names a missing sound", group)});
    for (std::string_view name : REQUIRED_NAMES)
        if (!names_sounds(manifest, name))
            return std::unexpected(ManifestError{fmt::format("Audio variant groups: no sound for `{}`", name)});
    return {};
}

// The handles come back in the order of the colours, which callers rely on when they index the
// list.
std::vector<engine::Handle<engine::StandardMaterial>> colour_materials(
    engine::Assets<engine::StandardMaterial>& materials, const std::vector<glm::vec3>& colours) {
    std::vector<engine::Handle<engine::StandardMaterial>> list;
    for (const glm::vec3& c : colours) {
        engine::StandardMaterial material;
        material.base_color = engine::Color::srgb(c.r, c.g, c.b);
        material.unlit = true;
        list.push_back(materials.add(std::move(material)));
    }
    return list;
}

std::string_view item_texture(std::string_view key) { return key == "trident" ? "trident_entity" : key; }

// A texture newly required by this code has to be listed here as well, or the start-up check does
// not cover it. Keys are compared after item_texture, so "trident" enters as "trident_entity" and
// a texture shared by two items appears once.
std::vector<std::string_view> looked_up_textures() {
    std::vector<std::string_view> keys = {"chest", "arrow_entity", "wolf_collar"};
    const auto add = [&](std::string_view key) {
        const std::string_view texture = item_texture(key);
        if (std::find(keys.begin(), keys.end(), texture) == keys.end()) keys.push_back(texture);
    };
    for (std::string_view key : FIXED_ITEM_KEYS) add(key);
    for (std::string_view key : class_progression::UPGRADE_ICONS) add(key);
    return keys;
}

// Its keys join the start-up check.
const texture_lookup::Declared run_world_keys(+[] {
    const auto keys = looked_up_textures();
    return texture_lookup::Keys(keys.begin(), keys.end());
});

engine::Handle<engine::StandardMaterial> item_material(engine::Assets<engine::StandardMaterial>& materials,
                                                       const texture_lookup::Textures& textures, std::string_view key) {
    engine::StandardMaterial material;
    material.base_color_texture = texture_lookup::require(textures, item_texture(key));
    // Texels with alpha below one half are dropped and the rest drawn opaque, so item pictures
    // need no sorting by depth.
    material.alpha_mode = engine::AlphaMode::mask(0.5f);
    material.perceptual_roughness = 1.0f;
    material.reflectance = 0.0f;
    material.unlit = std::find(std::begin(LIT_KEYS), std::end(LIT_KEYS), key) == std::end(LIT_KEYS);
    return materials.add(std::move(material));
}

ObjectModels build_object_models(engine::Assets<engine::StandardMaterial>& materials,
                                 engine::Assets<engine::Mesh>& meshes, const texture_lookup::Textures& textures) {
    ObjectModels models;
    models.kind_materials = colour_materials(materials, FIRST_COLOURS);
    engine::StandardMaterial chest;
    chest.base_color_texture = texture_lookup::require(textures, "chest");
    chest.perceptual_roughness = 1.0f;
    chest.reflectance = 0.0f;
    chest.unlit = true;
    models.kind_materials.push_back(materials.add(std::move(chest)));

    for (std::string_view key : FIXED_ITEM_KEYS)
        models.materials[std::string(key)] = item_material(materials, textures, key);
    // An icon key that is also a fixed key replaces the entry with a material of the same
    // settings.
    for (std::string_view key : class_progression::UPGRADE_ICONS)
        models.materials[std::string(key)] = item_material(materials, textures, key);
    // Must come after the chest was pushed, so that these three land on 8 to 10.
    for (auto& handle : colour_materials(materials, LAST_COLOURS)) models.kind_materials.push_back(handle);

    const std::vector<ModelPart> snow_golem = snow_golem_parts(meshes);
    models.pack_wolf_parts = model_parts(meshes, geometry::mob_meshes(3));
    for (std::string_view name : {"cat", "blaze", "iron_golem", "polar_bear"})
        models.models[std::string(name)] = companion_parts(meshes, name);
    // Copies the part list but not the meshes: both lists hold handles to the same stored ones.
    models.models["wolf"] = models.pack_wolf_parts;
    models.models["snow_golem"] = snow_golem;
    models.models["skeleton"] = model_parts(meshes, geometry::mob_meshes(1));
    models.sheep_parts = model_parts(meshes, geometry::sheep_meshes());

    // "arrow_entity" is a single item picture, which the crossed quads show whole.
    models.arrow_mesh = meshes.add(geometry::crossed_quads_mesh());
    engine::StandardMaterial arrow;
    arrow.base_color_texture = texture_lookup::require(textures, "arrow_entity");
    arrow.alpha_mode = engine::AlphaMode::mask(0.1f);
    // With no culling the flat quads can be seen from both sides.
    arrow.cull_mode.reset();
    arrow.unlit = true;
    models.arrow_material = materials.add(std::move(arrow));
    // A cube with sides of 1, so an object's scale is its size in world units.
    models.pickup_mesh = meshes.add(engine::Mesh::cuboid(glm::vec3(1.0f)));
    models.orb_mesh = meshes.add(sphere_mesh(0.12f, 8, 6));
    models.field_mesh = meshes.add(torus_mesh(0.97f, 0.03f, 32, 24));
    models.chest_mesh = meshes.add(geometry::chest_mesh());
    // sword_mesh, sounds and groups are still empty here; load_run_assets fills the last two.
    return models;
}

std::expected<ObjectModels, std::string> load_run_assets(engine::Assets<engine::StandardMaterial>& materials,
                                                         engine::Assets<engine::Mesh>& meshes,
                                                         engine::AssetServer& loader,
                                                         const texture_lookup::Textures& textures) {
    auto bytes = packed_assets::read_game_file(base_folder::base_dir() / MANIFEST_PATH);
    if (!bytes) {
        // A missing file gets a fixed wording, so the message is the same on each platform; other
        // failures keep their own text.
        const std::string cause = bytes.error().is_not_found() ? "No such file or directory" : bytes.error().message;
        return std::unexpected(fmt::format("Audio import manifest: {}: {}", MANIFEST_PATH, cause));
    }
    // The manifest is parsed and checked before any model is built, so a refused one leaves the
    // material and mesh stores untouched and requests no sound.
    auto manifest = parse_audio_manifest(packed_assets::as_text(*bytes));
    if (!manifest) return std::unexpected(manifest.error().message);
    if (auto checked = check_required_groups(*manifest); !checked) return std::unexpected(checked.error().message);

    ObjectModels models = build_object_models(materials, meshes, textures);
    for (const auto& [name, path] : manifest->paths) models.sounds[name] = loader.load<engine::AudioSource>(path);
    // The groups are moved out, so this has to follow the check that reads them.
    models.groups = std::move(manifest->groups);
    return models;
}

std::vector<engine::Handle<engine::AudioSource>> music_playlist(const ObjectModels& models) {
    std::vector<engine::Handle<engine::AudioSource>> list;
    // The manifest's order is kept, and a member listed twice appears twice in the playlist.
    for (const std::string& member : support::find_or_stop(models.groups, std::string_view("music_forest")))
        list.push_back(support::find_or_stop(models.sounds, member));
    return list;
}

support::json::Node jewelry_entry_json(const equipment::Piece& piece) {
    support::json::Node node = support::json::Node::object();
    // Widening keeps the float's exact value, so 0.1f is stored as about 0.100000001490116 and not
    // as 0.1.
    node.set("picks", piece.picks).set("rarity", piece.rarity).set("value", static_cast<double>(piece.value));
    return node;
}

support::json::Node equipment_json(const equipment::Equipment& record) {
    // Left as it is, this node is written as null, which marks a run without an amulet.
    support::json::Node amulet;
    if (record.amulet) {
        amulet = support::json::Node::object();
        amulet.set("index", record.amulet->index).set("picks", record.amulet->picks);
    }
    support::json::Node items = support::json::Node::array();
    for (const auto& piece : record.items) items.push(jewelry_entry_json(piece));
    support::json::Node node = support::json::Node::object();
    // The keys are set in byte order, amulet to xp_fraction; a new key belongs in its sorted
    // place.
    node.set("amulet", std::move(amulet)).set("gold_fraction", static_cast<double>(record.gold_fraction));
    node.set("items", std::move(items)).set("revives", record.revives);
    node.set("xp_fraction", static_cast<double>(record.xp_fraction));
    return node;
}

void ForestRuntimePlugin::build(engine::App& app) {
    app.init_resource<ObjectCache>();
    app.init_resource<AudioClock>();
    app.init_resource<SavedRun>();
    // The interface flags the world audio follows; the in-run HUD sets them.
    app.init_resource<hud::UiState>();
    app.add_systems(engine::Startup,
                    engine::group(spawn_listener, report_silent_output) | engine::in_set<phases::Setup>());
    app.add_systems(engine::Update,
                    engine::group(sync_run_objects, schedule_mob_voices | engine::in_set<AudioPlayback>(), save_run) |
                        engine::in_set<phases::Presentation>());
    // The collar system and the one below both run before sync_run_objects, but no order is set
    // between the two; a dependency between them would need its own constraint.
    app.add_systems(engine::Update,
                    collar_companion_wolf | engine::before(sync_run_objects) | engine::in_set<phases::Presentation>());
    // Placed between the icon composition and the object sync, so the sync in the same frame sees
    // what this system has finished.
    app.add_systems(engine::Update, finish_object_models | engine::after(hud::compose_icons_system) |
                                        engine::before(sync_run_objects) | engine::in_set<phases::Presentation>());
    app.add_systems(engine::Update,
                    audio_self_test | engine::before(schedule_mob_voices) | engine::in_set<phases::Presentation>());
}

}  // namespace forest_runtime

/*
 * Builds a self-contained engine world in which the effect code can run without a window or asset
 * files. The constructor reserves an image handle for each texture name, publishes it through
 * hud::IconCache and, unless told otherwise, stores a generated picture under it. Tests then edit
 * the run state or the blocks through the accessors, run an update and count marked entities. The
 * cache resource of the system under test is not included, so a test must insert it before the
 * first update. The free helpers make walls and enemies in a state that the effects accept.
 */
#pragma once
// A small world for the effect systems: image, mesh and material stores, a
// texture library whose images are plain squares (fire strips 16 x 512), a
// run state, an empty block world, one camera and one player.

#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/assets/asset_store.hpp"
#include "engine/assets/image.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/components.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "engine/transform.hpp"
#include "engine/world.hpp"
#include "hud/hud.hpp"
#include "run/combat.hpp"
#include "run/physics.hpp"
#include "scene/gameplay.hpp"

namespace effects_test {

// A texture that an asset build asks for must be listed here, otherwise it gets no handle in the
// fixture.
inline std::vector<std::string> texture_keys() {
    std::vector<std::string> keys = {"fire_0",
                                     "fire_1",
                                     "fx_soul_fire_0",
                                     "fx_soul_fire_1",
                                     "poison",
                                     "potion_overlay",
                                     "wind_entity",
                                     "tnt",
                                     "tnt_top",
                                     "tnt_bottom",
                                     "critical_particle",
                                     "magic_particle",
                                     "flame_particle",
                                     "dirt",
                                     "class_light_particle",
                                     "class_nature_particle",
                                     "class_soul_particle"};
    // Appends stem_0 up to stem_(count - 1), so an effect count of 8 ends at effect_7.
    auto numbered = [&](const char* stem, int count) {
        for (int n = 0; n < count; ++n) keys.push_back(fmt::format("{}_{}", stem, n));
    };
    numbered("effect", 8);
    numbered("explosion", 16);
    numbered("gust", 12);
    numbered("poof", 8);
    numbered("sweep", 8);
    return keys;
}

// The green byte of a fire strip holds its frame number, which lets a test tell frames apart. One
// 16 x 16 frame takes 1024 bytes, so byte 1024 starts frame 1, and the 32 frames give values 0 to
// 31.
inline engine::Image texture_for(const std::string& key) {
    if (key.starts_with("fire_") || key.starts_with("fx_soul_fire_")) {
        engine::Image strip = engine::Image::filled(16, 512, {255, 128, 0, 255});
        for (std::size_t i = 0; i < strip.data.size(); i += 4)
            strip.data[i + 1] = static_cast<std::uint8_t>(i / (16 * 16 * 4));
        return strip;
    }
    if (key == "wind_entity") return engine::Image::filled(64, 32, {200, 220, 255, 255});
    return engine::Image::filled(16, 16, {255, 255, 255, 255});
}

struct EffectWorld {
    engine::World world;
    std::map<std::string, engine::Handle<engine::Image>> handles;

    // With load_everything false the handles exist but have no image behind them, which is how a
    // texture still loading looks to the effect code. The run is marked as started, and exactly
    // one camera and one player are spawned.
    explicit EffectWorld(bool load_everything = true) {
        world.insert_resource(engine::Assets<engine::Image>{});
        world.insert_resource(engine::Assets<engine::Mesh>{});
        world.insert_resource(engine::Assets<engine::StandardMaterial>{});
        world.insert_resource(physics::BlockWorld{});
        world.insert_resource(combat::RunState{});
        world.insert_resource(gameplay::ViewRig{});
        hud::UiState ui;
        ui.started = true;
        world.insert_resource(ui);
        hud::IconCache icons;
        auto& images = world.resource<engine::Assets<engine::Image>>();
        for (const std::string& key : texture_keys()) {
            // Reserved before any insert, so that the handle in the icon cache stays the same when
            // load() supplies the picture later.
            engine::Handle<engine::Image> handle = images.reserve_handle();
            if (load_everything) images.insert(handle.id, texture_for(key));
            icons.images.set(key, handle);
            handles[key] = handle;
        }
        world.insert_resource(std::move(icons));
        camera = world.spawn(engine::Camera3d{}, engine::GlobalTransform{});
        world.spawn(gameplay::PlayerRoot{}, engine::Transform{});
    }

    // Stores the picture under the handle reserved earlier. An unlisted key makes at() throw.
    void load(const std::string& key) {
        world.resource<engine::Assets<engine::Image>>().insert(handles.at(key).id, texture_for(key));
    }

    combat::RunState& state() { return world.resource<combat::RunState>(); }
    physics::BlockWorld& blocks() { return world.resource<physics::BlockWorld>(); }

    // Counts live entities that carry the marker, and so sees what is in the world and not what a
    // cache believes is there.
    template <class Marker>
    std::size_t count() {
        std::size_t n = 0;
        for ([[maybe_unused]] engine::Entity e : world.query<engine::Entity, engine::With<Marker>>()) ++n;
        return n;
    }

    engine::Entity camera;
};

// The rebuild after the push brings the block world's derived data in line with the new box. A box
// pushed without it may go unseen by queries.
inline void add_wall(physics::BlockWorld& blocks, glm::vec3 min, glm::vec3 max) {
    physics::BlockBox box;
    box.min = min;
    box.max = max;
    box.obstacle = true;
    blocks.boxes.push_back(box);
    blocks.rebuild();
}

// The previous position equals the current one, so the enemy has no movement between steps. Its
// health is above zero because the effects skip the dead.
inline combat::Enemy enemy_at(std::uint32_t id, glm::vec3 position, std::uint64_t family = 0) {
    combat::Enemy e;
    e.id = id;
    e.position = e.previous = position;
    e.hp = 10.0f;
    e.max_hp = 10.0f;
    e.family = family;
    return e;
}

}  // namespace effects_test

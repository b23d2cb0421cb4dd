/*
 * build() fills a world with the resources the HUD reads, records the widget tree through a
 * command queue and applies it, so the entities exist when it returns. textures() registers a
 * small grey image per key in the same store that build_hud receives. Run, UI state and session
 * start from plain values, and tests change them afterwards through world.resource.
 */
#pragma once
// A world holding the whole in-run HUD without a window: stand-in images for
// every key the tree and the update look up, a forest run, and a viewport.

#include <string>

#include "../combat/combat_fixture.hpp"
#include "app/settings.hpp"
#include "engine/assets/asset_store.hpp"
#include "engine/commands.hpp"
#include "engine/ui/ui_layout.hpp"
#include "engine/world.hpp"
#include "hud/hud.hpp"
#include "hud/hud_view.hpp"
#include "meta/run_results.hpp"
#include "scene/gameplay.hpp"
#include "world/texture_lookup.hpp"

namespace hud_fixture {

inline texture_lookup::Textures textures(engine::Assets<engine::Image>& images) {
    texture_lookup::Textures map;
    const auto add = [&](std::string_view key) {
        // The check keeps one image per key: a key found both in the list and in UPGRADE_ICONS
        // would otherwise add a second image to the store.
        if (!texture_lookup::has(map, key)) map.set(key, images.add(engine::Image::filled(4, 4, {200, 200, 200, 255})));
    };
    for (const char* key : {"hotbar", "hotbar_selection", "xp_back", "xp_fill", "heart_full", "heart_half",
                            "heart_empty", "armor_full", "armor_half", "armor_empty", "gold", "chest", "rage_back",
                            "rage_fill", "amethyst", "boss_back", "boss_fill", "guardian_back", "guardian_fill",
                            "button", "button_hover", "toast", "sword", "axe", "mace", "spear", "power", "haste",
                            // the buff strip
                            "status_strength", "status_regeneration", "status_haste", "status_resistance",
                            "status_speed", "status_luck", "status_absorption",
                            // the results screen
                            "health", "zombie", "skeleton", "bone", "result_clock", "result_xp", "mending", "thorns",
                            "snowball", "companion_cat_food", "blaze_powder", "class_iron_ingot", "diamond_sword"})
        add(key);
    for (const std::string_view key : hud::UPGRADE_ICONS) add(key);
    return map;
}

// The HUD built into `world` with a forest run at the window size given.
inline void build(engine::World& world, glm::vec2 window = {1280.0f, 720.0f}, engine::Handle<engine::Font> font = {}) {
    const auto config = combat_fixture::config();
    combat::RunState state = combat_fixture::forest_state(config);
    // Set before the state is moved into the world; later changes have to go through the world's
    // resource.
    state.forest = combat::builtin_forest_data();
    world.insert_resource(config);
    world.insert_resource(std::move(state));
    world.insert_resource(hud::UiState{});
    world.insert_resource(gameplay::Session{});
    world.insert_resource(gameplay::Controls{});
    world.insert_resource(run_rules::RunOptions{});
    world.insert_resource(settings::Settings{});
    world.insert_resource(engine::UiViewport{window, 1.0f});
    world.insert_resource(engine::Assets<engine::Image>{});
    // Taken by reference after the insert, so the handles in the map belong to the world's own
    // store.
    auto& images = world.resource<engine::Assets<engine::Image>>();
    const auto map = textures(images);
    engine::CommandQueue queue;
    engine::Commands commands(world, queue);
    hud::build_hud(commands, images, map, font, run_results::spawn_results_screen);
    // The commands are only queued until this call, so a query made before it would find no HUD.
    queue.apply(world);
}

}  // namespace hud_fixture

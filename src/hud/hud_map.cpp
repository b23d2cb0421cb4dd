// The minimap and the large map share one image, redrawn at most twenty
// times a second from the glade's raster, painted once per scene.

#include "app/probe_status.hpp"
#include "engine/time.hpp"
#include "engine/world.hpp"
#include "hud/hud.hpp"
#include "run/combat.hpp"
#include "run/physics.hpp"
#include "scene/gameplay_state.hpp"
#include "world/cartography.hpp"
#include "world/forest_map.hpp"

namespace hud {

namespace {

constexpr float REDRAW_INTERVAL = 0.05f;

// The route search keeps its own field so the map never touches the simulation's.
struct MapRouteField {
    navigation::FlowField field;
};

}  // namespace

MapViewChoice map_view_choice(UiState& ui, float dt, glm::vec3 player) {
    ui.map_timer -= dt;
    if (ui.map_timer > 0.0f && ui.large_map == ui.map_drawn_large) return {};
    ui.map_drawn_large = ui.large_map;
    ui.map_timer = REDRAW_INTERVAL;
    MapViewChoice choice;
    choice.redraw = true;
    choice.large = ui.large_map;
    choice.centre = ui.large_map ? glm::vec3(0.0f) : glm::vec3(player.x, 0.0f, player.z);
    choice.span = ui.large_map ? 144.0f : 2.0f * ui.map_zoom;
    return choice;
}

void update_map_image(engine::World& world) {
    auto* ui = world.get_resource<UiState>();
    auto* icons = world.get_resource<IconCache>();
    auto* store = world.get_resource<engine::Assets<engine::Image>>();
    const auto* layout = world.get_resource<forest_map::ForestLayout>();
    const auto* run = world.get_resource<combat::RunState>();
    const auto* time = world.get_resource<engine::Time<>>();
    if (!ui || !icons || !store || !layout || !run || !time) return;
    // The terrain is rasterised once the start-up is ready, not in the
    // loading screen's first frames, which should reach the window at once.
    if (const auto* status = world.get_resource<launch::ProbeStatus>(); status && !status->ready) return;
    const auto* motion = world.get_resource<physics::PlayerMotion>();
    const glm::vec3 player = motion ? motion->position : glm::vec3(0.0f);

    const MapViewChoice choice = map_view_choice(*ui, time->delta_secs(), player);
    if (!choice.redraw) return;
    if (icons->map_pixels.empty()) {
        auto raster = cartography::rasterize_terrain(*layout, icons->images, *store);
        if (!raster) return;
        icons->map_pixels = std::move(raster->pixels);
    }
    ui->map_span = choice.span;
    cartography::MapView view = cartography::sample_map_view(icons->map_pixels, choice.centre, choice.span);

    std::optional<navigation::Route> route;
    if (const auto* blocks = world.get_resource<physics::BlockWorld>()) {
        if (!world.get_resource<MapRouteField>()) world.insert_resource(MapRouteField{});
        route = navigation::guardian_route(*run, player, *blocks, world.resource<MapRouteField>().field);
    }
    const auto* rig = world.get_resource<gameplay::ViewRig>();
    cartography::draw_map_overlay(view, *run, player, rig ? rig->yaw : 0.0f, route);
    if (!choice.large) cartography::round_map_frame(view);

    if (engine::Image* image = store->contains(icons->map_image.id) ? store->get_mut(icons->map_image) : nullptr)
        if (image->data.size() == view.pixels.size()) image->data = std::move(view.pixels);
}

}  // namespace hud

/*
 * Turns test steps into input events applied straight to the world, and finds the controls and
 * texts they aim at. A control is looked up by its action, and its centre in physical pixels goes
 * to click_at, which scales it and moves the cursor before pressing.
 */
#include "armory/test_input.hpp"

#include <optional>
#include <string>

#include "app/probe_status.hpp"
#include "armory/armory_state.hpp"
#include "engine/input/input_plugin.hpp"
#include "engine/prelude.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/ui/style.hpp"
#include "engine/ui/text.hpp"
#include "engine/window/window.hpp"
#include "meta/profile.hpp"
#include "run/combat.hpp"
#include "scene/gameplay_state.hpp"
#include "test_protocol/launch_options.hpp"
#include "test_protocol/test_protocol.hpp"

namespace armory::test_input {

void Hand::send(engine::InputEvent event) const { engine::apply_input_event(world, std::move(event)); }

// The initializers follow the order of Frame's fields, and each resource fetched here must already
// exist.
Frame frame_of(engine::World& world, std::uint32_t n) {
    return {world,
            n,
            world.resource<Armory>(),
            world.resource<hud::UiState>(),
            world.resource<combat::RunState>(),
            world.resource<profile::ProfileStore>(),
            world.resource<gameplay::Session>(),
            Hand{world}};
}

void click_at(engine::World& world, glm::vec2 physical, engine::MouseButton button) {
    const float scale = test_protocol::primary_window(world).resolution.scale_factor();
    const Hand input{world};
    // The position is physical and the cursor takes logical units: at scale 2, (800, 600) becomes
    // (400, 300).
    input.move_cursor(physical / scale);
    input.press_mouse(button);
}

bool click_control(engine::World& world, const ArmoryAction& wanted, engine::MouseButton button) {
    std::optional<glm::vec2> centre;
    // Keeps the first match and clicks after the query ends, so that the event does not change the
    // world mid-loop.
    for (auto [action, transform] : world.query<const ArmoryAction&, const engine::UiGlobalTransform&>())
        if (!centre && action == wanted) centre = transform.translation;
    if (!centre) return false;
    click_at(world, *centre, button);
    return true;
}

bool some_text_contains(engine::World& world, std::string_view wanted) {
    for (const engine::Text& text : world.query<const engine::Text&>())
        if (text.full_text().find(wanted) != std::string::npos) return true;
    return false;
}

bool running(engine::World& world, test_protocol::Driver driver) {
    const auto* options = world.get_resource<launch::LaunchOptions>();
    const auto* status = world.get_resource<launch::ProbeStatus>();
    // A missing resource gives false, and so does a frame before the first presented one.
    return options && options->menu_test && test_protocol::selected(driver) && status && status->presented;
}

std::optional<glm::vec2> hud_button_centre(engine::World& world, hud::Action::Kind kind) {
    for (auto [action, transform] : world.query<const hud::Action&, const engine::UiGlobalTransform&>())
        if (action.kind == kind) return transform.translation;
    return std::nullopt;
}

}  // namespace armory::test_input

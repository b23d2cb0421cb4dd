#include "hud/hud_checks.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/launch_options.hpp"
#include "engine/query.hpp"
#include "engine/render/visibility.hpp"
#include "engine/ui/style.hpp"
#include "engine/ui/ui_layout.hpp"
#include "hud/hud.hpp"
#include "hud/hud_view.hpp"
#include "run/combat.hpp"
#include "support/stop.hpp"

namespace hud_checks {

namespace {

bool play_layer_shown(engine::World& world) {
    for (auto [visibility, root] : world.query<const engine::Visibility&, const hud::PlayingHud&>()) {
        (void)root;
        if (visibility != engine::Visibility::Hidden) return true;
    }
    return false;
}

// The horizontal centre of the span of every picture of `kind`.
std::optional<float> span_centre(engine::World& world, hud::Picture::Kind kind) {
    float low = INFINITY, high = -INFINITY;
    for (auto [picture, node] : world.query<const hud::Picture&, const engine::ComputedNode&>())
        if (picture.kind == kind) {
            low = std::min(low, node.position.x);
            high = std::max(high, node.position.x + node.size.x);
        }
    if (!(low <= high)) return std::nullopt;
    return (low + high) * 0.5f;
}

std::optional<float> label_centre(engine::World& world, hud::Label::Kind kind) {
    for (auto [label, node] : world.query<const hud::Label&, const engine::ComputedNode&>())
        if (label.kind == kind) return node.center().x;
    return std::nullopt;
}

void stop_on(const std::optional<std::string>& fault, engine::World& world) {
    const auto* options = world.get_resource<launch::LaunchOptions>();
    if (fault && options && options->any_test_flag()) support::stop("HUD layout: " + *fault, 101);
}

}  // namespace

std::optional<std::string> central_column_fault(engine::World& world) {
    const auto* viewport = world.get_resource<engine::UiViewport>();
    if (!viewport || !play_layer_shown(world)) return std::nullopt;
    const float middle = viewport->physical_size().x * 0.5f;
    int count = 0;
    for (auto [node, anchor] : world.query<const engine::ComputedNode&, const hud::HudAnchor&>()) {
        (void)anchor;
        ++count;
        if (std::abs(node.center().x - middle) > 0.6f)
            return fmt::format("a central column node is centred at x {:.1f}, the window at {:.1f}", node.center().x,
                               middle);
    }
    if (count != 3) return fmt::format("{} central column anchors, expected 3", count);
    return std::nullopt;
}

std::optional<std::string> vital_numbers_fault(engine::World& world) {
    if (!play_layer_shown(world)) return std::nullopt;
    const struct {
        hud::Label::Kind label;
        hud::Picture::Kind row;
        const char* name;
    } rows[] = {{hud::Label::Health, hud::Picture::Heart, "health"}, {hud::Label::Shield, hud::Picture::Armor, "shield"}};
    for (const auto& row : rows) {
        const auto text = label_centre(world, row.label);
        const auto icons = span_centre(world, row.row);
        if (!text || !icons) return fmt::format("the {} number or its row is missing", row.name);
        if (std::abs(*text - *icons) > 1.0f)
            return fmt::format("the {} number is centred at x {:.1f}, its row at {:.1f}", row.name, *text, *icons);
    }
    return std::nullopt;
}

std::optional<std::string> rage_display_fault(engine::World& world) {
    const auto* state = world.get_resource<combat::RunState>();
    if (!state || !play_layer_shown(world)) return std::nullopt;
    const bool active = hud::rage_active(*state);
    const auto shown = [](const engine::Node& node) { return node.display != engine::Display::None; };
    for (auto [label, node] : world.query<const hud::Label&, const engine::Node&>())
        if (label.kind == hud::Label::Rage && shown(node) != active)
            return fmt::format("the rage number is {} while rage is {}", shown(node) ? "shown" : "hidden",
                               active ? "active" : "inactive");
    for (auto [element, node] : world.query<const hud::Element&, const engine::Node&>())
        if (element.kind == hud::Element::RageBar && shown(node) != active)
            return fmt::format("the rage bar is {} while rage is {}", shown(node) ? "shown" : "hidden",
                               active ? "active" : "inactive");
    return std::nullopt;
}

void verify_central_column(engine::World& world) { stop_on(central_column_fault(world), world); }
void verify_vital_numbers(engine::World& world) { stop_on(vital_numbers_fault(world), world); }
void verify_rage_display(engine::World& world) { stop_on(rage_display_fault(world), world); }

}  // namespace hud_checks

/*
 * Each check finds nodes by their marker components, compares the rectangles or display state they
 * carry, and returns a sentence for the first mismatch or nothing when they agree. A hidden play
 * layer passes, because its nodes are not on screen. The positions come from the computed layout,
 * so the checks need to run after layout and after the HUD update of the same frame. The verify
 * systems hand the result to one shared stop function, which acts on it only when a test flag is
 * set in the launch options.
 */
#include "hud/hud_checks.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "engine/query.hpp"
#include "engine/render/visibility.hpp"
#include "engine/ui/style.hpp"
#include "engine/ui/ui_layout.hpp"
#include "hud/hud.hpp"
#include "hud/hud_view.hpp"
#include "run/combat.hpp"
#include "support/stop.hpp"
#include "test_protocol/launch_options.hpp"

namespace hud_checks {

namespace {

// Any root that is not Hidden counts as shown. With no PlayingHud root at all the answer is false,
// so the checks also pass before the play layer exists.
bool play_layer_shown(engine::World& world) {
    for (auto [visibility, root] : world.query<const engine::Visibility&, const hud::PlayingHud&>()) {
        (void)root;
        if (visibility != engine::Visibility::Hidden) return true;
    }
    return false;
}

// Where a node is drawn: an adaptive menu lays its panel out on a smaller canvas and
// scales it up, so the layout position alone is not the place on screen.
engine::UiScreenRect on_screen(const engine::ComputedNode& node, const engine::UiGlobalTransform* transform) {
    return engine::screen_rect(node, transform);
}

// The horizontal centre of the span of every picture of `kind`.
std::optional<float> span_centre(engine::World& world, hud::Picture::Kind kind) {
    // The span starts inside out, so the first matching picture sets both ends. Pictures from x
    // 100 to 260 give the centre 180.
    float low = INFINITY, high = -INFINITY;
    for (auto [picture, node, transform] :
         world.query<const hud::Picture&, const engine::ComputedNode&, const engine::UiGlobalTransform*>())
        if (picture.kind == kind) {
            const auto rect = on_screen(node, transform);
            low = std::min(low, rect.min.x);
            high = std::max(high, rect.max.x);
        }
    // Without a matching picture the bounds are still infinite and reversed, which is reported as
    // nothing rather than as a position.
    if (!(low <= high)) return std::nullopt;
    return (low + high) * 0.5f;
}

// Takes the first label of the kind that the query yields; any further label of that kind is not
// looked at.
std::optional<float> label_centre(engine::World& world, hud::Label::Kind kind) {
    for (auto [label, node, transform] :
         world.query<const hud::Label&, const engine::ComputedNode&, const engine::UiGlobalTransform*>())
        if (label.kind == kind) {
            const auto rect = on_screen(node, transform);
            return (rect.min.x + rect.max.x) * 0.5f;
        }
    return std::nullopt;
}

// Missing launch options count as normal play, where a fault is dropped without a message.
void stop_on(const std::optional<std::string>& fault, engine::World& world) {
    const auto* options = world.get_resource<launch::LaunchOptions>();
    if (fault && options && options->any_test_flag()) support::stop("HUD layout: " + *fault, 101);
}

}  // namespace

std::optional<std::string> central_column_fault(engine::World& world) {
    const auto* viewport = world.get_resource<engine::UiViewport>();
    if (!viewport || !play_layer_shown(world)) return std::nullopt;
    // Physical pixels, the unit of the rectangles it is compared with.
    const float middle = viewport->physical_size().x * 0.5f;
    int count = 0;
    for (auto [node, transform, anchor] :
         world.query<const engine::ComputedNode&, const engine::UiGlobalTransform*, const hud::HudAnchor&>()) {
        (void)anchor;
        ++count;
        const auto rect = on_screen(node, transform);
        const float centre = (rect.min.x + rect.max.x) * 0.5f;
        // Layout rounds to whole canvas pixels, which a scaled panel draws larger.
        const float slack = 0.6f * std::max(1.0f, transform ? std::abs(transform->scale.x) : 1.0f);
        // A panel drawn at scale 2 may be off by 1.2 pixels; at scale 1 or below, or without a
        // transform, the limit is 0.6.
        if (std::abs(centre - middle) > slack)
            return fmt::format("a central column node is centred at x {:.1f}, the window at {:.1f}", centre, middle);
    }
    // Counted after the loop, so that a shown layer without anchors is a fault too and not an
    // empty success.
    if (count != 3) return fmt::format("{} central column anchors, expected 3", count);
    return std::nullopt;
}

std::optional<std::string> vital_numbers_fault(engine::World& world) {
    if (!play_layer_shown(world)) return std::nullopt;
    const struct {
        hud::Label::Kind label;
        hud::Picture::Kind row;
        const char* name;
    } rows[] = {{hud::Label::Health, hud::Picture::Heart, "health"},
                {hud::Label::Shield, hud::Picture::Armor, "shield"}};
    for (const auto& row : rows) {
        const auto text = label_centre(world, row.label);
        const auto icons = span_centre(world, row.row);
        if (!text || !icons) return fmt::format("the {} number or its row is missing", row.name);
        // Both centres are screen positions, so the one pixel allowed here does not grow with the
        // panel's scale.
        if (std::abs(*text - *icons) > 1.0f)
            return fmt::format("the {} number is centred at x {:.1f}, its row at {:.1f}", row.name, *text, *icons);
    }
    return std::nullopt;
}

std::optional<std::string> rage_display_fault(engine::World& world) {
    const auto* state = world.get_resource<combat::RunState>();
    if (!state || !play_layer_shown(world)) return std::nullopt;
    // The HUD update sets the display by this same rule, so a mismatch means a node does not
    // follow the current run state.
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

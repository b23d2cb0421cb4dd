/*
 * Picks one ability tile, pointed at or focused, and shows a single shared panel beside it with
 * the shortened codex text. update_ability_tooltip reads the tile's laid-out geometry in window
 * pixels, tooltip_position turns that into menu pixels, and tooltip_text cuts the text to size.
 * With no tile chosen the panel is hidden and keeps its last place and text.
 */
#include "armory/ability_tooltip.hpp"

#include <algorithm>
#include <cmath>

#include "armory/armory.hpp"
#include "engine/query.hpp"
#include "engine/render/visibility.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/style.hpp"
#include "engine/ui/text.hpp"
#include "engine/window/window.hpp"
#include "engine/window/window_plugin.hpp"
#include "engine/world.hpp"
#include "meta/profile.hpp"
#include "run/combat.hpp"
#include "support/numbers.hpp"

namespace armory_view {

namespace {

// The menu frame grows no wider than this and is centred in a wider window. These lengths are all
// in menu pixels.
constexpr float FRAME_WIDTH = 1800.0f;
constexpr float WIDTH = 350.0f;
constexpr float GAP = 12.0f;
constexpr float MARGIN = 8.0f;
constexpr float MIN_HEIGHT = 80.0f;
constexpr float KEEP_FREE = 16.0f;
constexpr std::size_t PARAGRAPHS = 3;

}  // namespace

// Tries the right side of the tile, falls back to the left, then clamps to the frame. In a window
// 2000 menu pixels wide the frame starts at 100. A tile 100 wide centred at 1000 puts the panel at
// 962; one centred at 1700 would put it at 1662, ending at 2012 and past the limit of 1792, so it
// goes left to 1188.
glm::vec2 tooltip_position(const TooltipGeometry& g) {
    const float s = g.scale;
    const glm::vec2 window = g.window / s;
    const float offset = std::max(window.x - FRAME_WIDTH, 0.0f) / 2.0f;
    const float frame = std::min(window.x, FRAME_WIDTH);
    const glm::vec2 centre = g.tile_centre / s;
    const glm::vec2 tile = g.tile_size / s;
    float x = centre.x - offset + tile.x / 2.0f + GAP;
    if (x + WIDTH > frame - MARGIN) x = centre.x - offset - tile.x / 2.0f - WIDTH - GAP;
    // std::clamp needs an upper bound no lower than the lower one, so the inner max covers frames
    // too narrow for the panel. The vertical clamp does the same.
    x = std::clamp(x, MARGIN, std::max(frame - WIDTH - MARGIN, MARGIN));
    // KEEP_FREE is twice MARGIN, so a panel taller than the window is placed exactly at the top
    // margin. A height of 0, as before a first layout, counts as 80.
    const float height = std::min(std::max(g.tooltip_height / s, MIN_HEIGHT), window.y - KEEP_FREE);
    const float y = std::clamp(centre.y - tile.y / 2.0f, MARGIN, std::max(window.y - height - MARGIN, MARGIN));
    return {x, y};
}

std::string tooltip_text(std::string_view codex_text) {
    std::string joined;
    std::size_t start = 0;
    // `start` may equal the size after a trailing blank line, which adds an empty last paragraph;
    // substr accepts that position.
    for (std::size_t n = 0; n < PARAGRAPHS && start <= codex_text.size(); ++n) {
        const std::size_t end = codex_text.find("\n\n", start);
        if (n > 0) joined += "\n\n";
        joined += codex_text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end == std::string_view::npos) break;
        start = end + 2;
    }
    return numbers::group_digits(joined);
}

// A pointed tile wins over the focused one. The panel height comes from an earlier layout, since
// new text is set only at the end, so the placement follows a change of text length in a later
// frame.
void update_ability_tooltip(engine::World& world) {
    const auto* armory = world.get_resource<armory::Armory>();
    if (!armory) return;

    struct Target {
        std::uint64_t id;
        glm::vec2 centre;
        glm::vec2 size;
    };
    std::optional<Target> target;
    const auto target_of = [](const AbilityHover& hover, const engine::ComputedNode& node,
                              const engine::UiGlobalTransform& transform) -> std::optional<Target> {
        // The layout size leaves out the transform's scale, so it is applied here. The negated
        // tests below refuse NaN as well as negative sizes.
        const glm::vec2 size = node.size * transform.scale;
        // A mirrored or degenerate tile has no place to put the panel beside.
        if (!(size.x >= 0.0f) || !(size.y >= 0.0f)) return std::nullopt;
        return Target{hover.id, transform.translation, size};
    };
    if (armory->visible && armory->page == 0)
        for (auto [hover, interaction, node, transform] :
             world.query<const AbilityHover&, const engine::Interaction&, const engine::ComputedNode&,
                         const engine::UiGlobalTransform&>())
            if (interaction != engine::Interaction::None) {
                target = target_of(hover, node, transform);
                break;
            }
    // Also reached when the pointed tile was refused for its size. The focused tile is the one
    // whose action equals the stored focus.
    if (!target && armory->focus)
        for (auto [hover, action, node, transform] :
             world.query<const AbilityHover&, const armory::ArmoryAction&, const engine::ComputedNode&,
                         const engine::UiGlobalTransform&>())
            if (action == *armory->focus) {
                target = target_of(hover, node, transform);
                break;
            }

    float panel_height = 0.0f;
    for (auto [visibility, node] :
         world.query<engine::Visibility&, const engine::ComputedNode&, engine::With<AbilityTooltip>>()) {
        const engine::Visibility wanted = target ? engine::Visibility::Inherited : engine::Visibility::Hidden;
        if (visibility != wanted) visibility = wanted;
        panel_height = node.size.y;
    }
    if (!target) return;

    TooltipGeometry geometry;
    if (const engine::WindowSettings* window = engine::primary_window(world))
        geometry.window = {static_cast<float>(window->resolution.physical_width()),
                           static_cast<float>(window->resolution.physical_height())};
    geometry.scale = armory->scale;
    geometry.tile_centre = target->centre;
    geometry.tile_size = target->size;
    geometry.tooltip_height = panel_height;
    const glm::vec2 at = tooltip_position(geometry);
    for (engine::Node& node : world.query<engine::Node&, engine::With<AbilityTooltip>>()) {
        node.left = engine::Val::px(at.x);
        node.top = engine::Val::px(at.y);
    }

    const auto* store = world.get_resource<profile::ProfileStore>();
    const auto* state = world.get_resource<combat::RunState>();
    // Without a profile or run state the panel is still shown and moved, but its text stays as it
    // was.
    if (!store || !state) return;
    const std::string text = tooltip_text(armory::details_text(3, target->id, store->data, state->forest));
    for (engine::Text& content : world.query<engine::Text&, engine::With<AbilityTooltipText>>())
        engine::set_text(content, text);
}

}  // namespace armory_view

// The loot comparison's tooltip in the whole HUD tree, laid out with the game font on a
// 1920 x 1080 window whose desktop scales the interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "engine/query.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/ui_draw.hpp"
#include "engine/window/window.hpp"
#include "game_font.hpp"
#include "hud/loot_compare.hpp"
#include "hud_fixture.hpp"
#include "run/progression.hpp"

namespace {

struct ScaledChoice {
    engine::World world;
    explicit ScaledChoice(float factor) {
        hud_fixture::build(world, {1920.0f, 1080.0f}, game_font::load(world));
        engine::WindowSettings window;
        window.resolution.scale_factor_override = factor;
        window.resolution.set_physical_resolution(1920, 1080);
        world.insert_resource(engine::UiViewport{{window.resolution.width, window.resolution.height}, factor});
        world.spawn(window, engine::PrimaryWindow{});
        hud::match_interface_scale(world);
        world.resource<hud::UiState>().started = true;
        // A loot card offering another amulet than the one carried, hovered.
        auto& state = world.resource<combat::RunState>();
        progression::LootChoice choice;
        choice.offers = {{progression::LOOT_AMULET, 0, 2, 0}};
        state.progress.loot = choice;
        state.progress.equipment.amulet = amulets::Owned{1, 3};
        for (auto [row, interaction] : world.query<const loot_compare::Replacement&, engine::Interaction&>())
            if (row.card == 0) interaction = engine::Interaction::Hovered;
    }
    // Two frames, so the second places the tooltip with its laid-out height.
    engine::UiScreenRect tooltip_at(glm::vec2 physical_pointer, float factor) {
        for (engine::WindowSettings& window : world.query<engine::WindowSettings&>())
            window.cursor_position = physical_pointer / factor;
        for (int frame = 0; frame < 2; ++frame) {
            loot_compare::update_comparison(world);
            engine::update_ui_layout(world);
        }
        auto [node, transform] = *world
                                      .query<const engine::ComputedNode&, const engine::UiGlobalTransform*,
                                             engine::With<loot_compare::CompareTooltip>>()
                                      .single();
        EXPECT_TRUE(node.displayed);
        return engine::screen_rect(node, transform);
    }
};

// The pointer and the window are in physical pixels at every scale: the panel sits 18 right
// of and 14 below the pointer, and near the corner it stays 8 pixels inside the window.
TEST(loot_compare, the_tooltip_follows_the_pointer_and_stays_inside_at_every_interface_scale) {
    const struct {
        float factor;
        glm::vec2 pointer;
    } cases[] = {{1.0f, {800, 400}},    {1.25f, {800, 400}},  {1.5f, {800, 400}},
                 {1.25f, {1900, 1060}}, {1.5f, {1900, 1060}}, {1.5f, {3, 2}}};
    for (const auto& c : cases) {
        ScaledChoice hud(c.factor);
        const engine::UiScreenRect rect = hud.tooltip_at(c.pointer, c.factor);
        const std::string where = fmt::format("scale {} pointer ({}, {})", c.factor, c.pointer.x, c.pointer.y);
        const float h = rect.max.y - rect.min.y;
        EXPECT_NEAR(rect.max.x - rect.min.x, 340.0f, 0.5f) << where;
        EXPECT_NEAR(rect.min.x, std::clamp(c.pointer.x + 18.0f, 8.0f, 1920.0f - 350.0f), 0.5f) << where;
        if (c.pointer.y + 14.0f + h <= 1080.0f - 8.0f) {
            EXPECT_NEAR(rect.min.y, std::max(c.pointer.y + 14.0f, 8.0f), 0.5f) << where;
        }
        EXPECT_GE(rect.min.x, 8.0f - 0.5f) << where;
        EXPECT_GE(rect.min.y, 8.0f - 0.5f) << where;
        EXPECT_LE(rect.max.x, 1920.0f - 8.0f + 0.5f) << where;
        EXPECT_LE(rect.max.y, 1080.0f - 8.0f + 0.5f) << where;
    }
}

}  // namespace

// The build row's tooltip in the whole HUD tree while a level-up waits.
#include <gtest/gtest.h>

#include "armory/armory_state.hpp"
#include "engine/query.hpp"
#include "engine/ui/interaction.hpp"
#include "hud/build_tooltip.hpp"
#include "hud_fixture.hpp"

namespace {

struct BuildRow {
    engine::World world;
    BuildRow() {
        hud_fixture::build(world);
        world.resource<hud::UiState>().started = true;
        auto& state = world.resource<combat::RunState>();
        state.progress.pending = 1;
        state.progress.ranks.fill(0);
        state.progress.ranks[0] = 1;  // the sword sweep fills slot 0
        for (auto [slot, interaction] : world.query<const build_tooltip::BuildSlot&, engine::Interaction&>())
            interaction = engine::Interaction::Hovered;
        engine::update_ui_layout(world);  // the slots' measures
    }
    engine::Display overlay() {
        return world.query<const engine::Node&, engine::With<build_tooltip::Overlay>>().single()->display;
    }
    glm::vec4 frame_of_slot(std::uint64_t position) {
        for (auto [slot, border] : world.query<const build_tooltip::BuildSlot&, const engine::BorderColor&>())
            if (slot.position == position) return border.top.to_srgba();
        return glm::vec4(-1.0f);
    }
};

// The armory opened over a run (the request already taken, so only `visible` is set) covers
// the level-up panel: no tooltip and no gold frame until it closes.
TEST(build_tooltip, nothing_shows_while_the_armory_is_shown_over_the_run) {
    BuildRow row;
    const glm::vec4 plain = row.frame_of_slot(0);
    armory::Armory shown;
    shown.visible = true;
    shown.open = false;
    row.world.insert_resource(shown);
    build_tooltip::update_build_tooltip(row.world);
    EXPECT_EQ(row.overlay(), engine::Display::None);
    EXPECT_EQ(row.frame_of_slot(0), plain);

    row.world.resource<armory::Armory>().visible = false;
    build_tooltip::update_build_tooltip(row.world);
    EXPECT_EQ(row.overlay(), engine::Display::Flex);
    EXPECT_NE(row.frame_of_slot(0), plain);
    EXPECT_EQ(row.frame_of_slot(1), plain);  // hovered but empty
}

}  // namespace

// The results screen inside the whole HUD tree: its fixed pools, and one frame of the update
// for a finished run and for a run under way.
#include <gtest/gtest.h>

#include "armory/armory_state.hpp"
#include "engine/render/visibility.hpp"
#include "engine/window/window.hpp"
#include "hud/game_font.hpp"
#include "hud/hud_fixture.hpp"
#include "meta/results_test.hpp"
#include "meta/run_results.hpp"
#include "test_protocol/launch_options.hpp"

namespace {

using run_results::ResultText;

// Builds a world with the HUD tree, a 1920 x 1080 primary window and a default profile, so that a
// test can change the run state, call update_results_screen and read back what the nodes and texts
// hold. The screen is not rebuilt between updates; its nodes are shown, hidden and filled in
// place. The test of long names builds its own worlds instead, because it needs a loaded font and
// a layout pass. The last two tests exercise the layout checks, which end the process with code
// 101 on a bad layout.
struct Screen {
    engine::World world;
    Screen() {
        hud_fixture::build(world);
        engine::WindowSettings window;
        window.resolution.set_physical_resolution(1920, 1080);
        world.spawn(window, engine::PrimaryWindow{});
        world.insert_resource(profile::ProfileStore{profile::default_profile(), std::nullopt, true});
    }
    combat::RunState& state() { return world.resource<combat::RunState>(); }
    std::string text(ResultText::Kind kind, std::uint64_t index = 0) {
        for (auto [label, text] : world.query<const ResultText&, const engine::Text&>())
            if (label.kind == kind && label.index == index) return text.full_text();
        return "<none>";
    }
    template <class Marker>
    const engine::Node& node() {
        // Meant for markers carried by a single node; the result of single() is dereferenced
        // without a check.
        return *world.query<const engine::Node&, engine::With<Marker>>().single();
    }
    // The row entities exist even when unused, so the number of rows on show has to come from
    // their visibility and not from counting entities.
    std::size_t visible_rows() {
        std::size_t shown = 0;
        for (auto [row, visibility] : world.query<const run_results::DamageRow&, const engine::Visibility&>())
            if (visibility != engine::Visibility::Hidden) ++shown;
        return shown;
    }
};

TEST(run_results_screen, holds_fixed_pools_and_every_text_has_a_design_size) {
    Screen screen;
    std::size_t rows = 0, stats = 0, loadout = 0, texts = 0, sized = 0;
    // Each comparison adds 0 or 1, so a row numbered 34 or higher would not be counted.
    for (auto& row : screen.world.query<const run_results::DamageRow&>()) rows += row.row < 34;
    for (auto& icon : screen.world.query<const run_results::ResultIcon&>()) {
        stats += icon.kind == run_results::ResultIcon::Stat;
        loadout += icon.kind == run_results::ResultIcon::Loadout;
    }
    // Asking for FontSizeBase as a pointer makes it optional: a label without one is still visited
    // with a null pointer. It then raises texts but not sized, and the comparison at the end
    // fails.
    for (auto [label, base] : screen.world.query<const ResultText&, const run_results::FontSizeBase*>()) {
        ++texts;
        sized += base != nullptr;
    }
    EXPECT_EQ(rows, 34u);
    EXPECT_EQ(stats, 6u);
    EXPECT_EQ(loadout, 6u);
    EXPECT_EQ(sized, texts);
}

TEST(run_results_screen, a_finished_run_fills_and_lays_out_the_screen) {
    Screen screen;
    auto& state = screen.state();
    state.dead = true;
    // Two sources give round figures: 12,345 + 4,115 = 16,460, and 12,345 / 16,460 is exactly
    // 75.0%. Source 12 is the one named "Amulets & talents".
    state.damage_by_source[0] = 12345.0;
    state.damage_by_source[12] = 4115.0;
    run_results::update_results_screen(screen.world);

    const engine::Node& canvas = screen.node<run_results::ResultCanvas>();
    EXPECT_EQ(canvas.display, engine::Display::Flex);
    // The height limits the scale here: (1080 - 24) / 900 = 1.1733. The canvas is then 1440 x
    // 1.1733 = 1689.6 wide, and half of the remaining 230.4 pixels is the left offset of 115.2.
    EXPECT_NEAR(canvas.left.value, 115.2f, 1e-3f);
    EXPECT_NEAR(canvas.width.value, 1689.6f, 1e-3f);
    EXPECT_EQ(screen.node<run_results::ResultBackdrop>().width, engine::Val::px(1920));
    EXPECT_EQ(screen.node<run_results::PauseContent>().display, engine::Display::None);
    // Two rows of 50 design units make 100, scaled by the same 1056 / 900 to about 117.3 pixels.
    EXPECT_NEAR(screen.node<run_results::ScrollContent>().height.value, 100.0f * 1056.0f / 900.0f, 1e-3f);

    EXPECT_EQ(screen.text(ResultText::Title), "YOU DIED");
    EXPECT_EQ(screen.text(ResultText::TotalDamage), "Total damage: 16,460");
    EXPECT_EQ(screen.text(ResultText::DamageValue, 0), "12,345");
    EXPECT_EQ(screen.text(ResultText::DamageShare, 0), "75.0%");
    EXPECT_EQ(screen.text(ResultText::DamageName, 1), "Amulets & talents");
    // Row 2 has no source in this run, so its text is blank while the entity stays in the pool.
    EXPECT_EQ(screen.text(ResultText::DamageName, 2), "");
    EXPECT_EQ(screen.text(ResultText::NoDamage), "");
    // The profile store holds no receipt yet, so the talent panel reports that it is still waiting
    // for the credit.
    EXPECT_EQ(screen.text(ResultText::TalentHeadline), "Saving Talent XP...");
    EXPECT_EQ(screen.visible_rows(), 2u);
}

TEST(run_results_screen, stays_hidden_during_a_run_and_empty_without_damage) {
    Screen screen;
    run_results::update_results_screen(screen.world);
    EXPECT_EQ(screen.node<run_results::ResultCanvas>().display, engine::Display::None);
    EXPECT_EQ(screen.node<run_results::ResultBackdrop>().display, engine::Display::None);
    // The pause content and the results swap places: one is displayed while the other is not,
    // depending on whether the run has ended.
    EXPECT_EQ(screen.node<run_results::PauseContent>().display, engine::Display::Flex);

    // The same world goes on, so this second update has to turn a hidden screen into a shown one.
    // Without damage the scroll content shrinks to nothing and the thumb fills its whole track.
    screen.state().won = true;
    run_results::update_results_screen(screen.world);
    EXPECT_EQ(screen.text(ResultText::Title), "VOVOVO VUZAR CLEARED!");
    EXPECT_EQ(screen.text(ResultText::NoDamage), "No damage dealt this run.");
    EXPECT_EQ(screen.text(ResultText::TotalDamage), "Total damage: 0");
    EXPECT_EQ(screen.visible_rows(), 0u);
    EXPECT_EQ(screen.node<run_results::ScrollContent>().height, engine::Val::px(0));
    EXPECT_EQ(screen.node<run_results::ScrollThumb>().height, engine::Val::percent(100));
}

TEST(run_results_screen, the_players_name_is_shown_as_typed_and_the_rest_grouped) {
    Screen screen;
    // The digits in the name are the point: grouping applied to finished text would turn "Ace
    // 2024" into "Ace 2,024". The damage total in the same update shows that real numbers are
    // still grouped.
    screen.world.resource<profile::ProfileStore>().data.meta.name = "Ace 2024";
    screen.world.resource<profile::ProfileStore>().data.meta.skin = 0;
    screen.state().dead = true;
    screen.state().damage_by_source[0] = 12345.0;
    run_results::update_results_screen(screen.world);
    EXPECT_EQ(screen.text(ResultText::SkinLabel), "Ace 2024 | Brannock");
    EXPECT_EQ(screen.text(ResultText::TotalDamage), "Total damage: 12,345");
}

TEST(run_results_screen, a_name_of_24_wide_letters_and_its_skin_stay_on_their_line_inside_the_panel) {
    for (const glm::vec2 window : {glm::vec2(1280, 800), glm::vec2(1024, 640)}) {
        engine::World world;
        // The font is loaded first and handed to the fixture, because the widths compared below
        // come from laying out its glyphs.
        const engine::Handle<engine::Font> font = game_font::load(world);
        hud_fixture::build(world, window, font);
        engine::WindowSettings settings;
        settings.resolution.set_physical_resolution(static_cast<std::uint32_t>(window.x),
                                                    static_cast<std::uint32_t>(window.y));
        world.spawn(settings, engine::PrimaryWindow{});
        profile::Profile profile = profile::default_profile();
        // A long run of a wide letter strains the line, and the skin name is still appended after
        // it.
        profile.meta.name = std::string(24, 'W');
        profile.meta.skin = 0;
        world.insert_resource(profile::ProfileStore{profile, std::nullopt, true});
        world.resource<combat::RunState>().dead = true;
        run_results::update_results_screen(world);
        // The HUD's own update shows the overlay that holds the screen once the run is over.
        const engine::Entity canvas = *world.query<engine::Entity, engine::With<run_results::ResultCanvas>>().single();
        // Climbs from the canvas to the root and displays each ancestor. One ancestor left at
        // Display::None would take the canvas out of the layout and leave no useful sizes to
        // compare.
        for (engine::Entity up = world.parent_of(canvas); !up.is_placeholder(); up = world.parent_of(up))
            world.get_mut<engine::Node>(up)->display = engine::Display::Flex;
        // Has to follow both the update and the loop above, since the computed nodes and text
        // sizes read below are results of this pass.
        engine::update_ui_layout(world);

        // Counts the labels examined, so that a loop which matches nothing cannot pass unnoticed.
        std::size_t checked = 0;
        for (auto [entity, label, text] : world.query<engine::Entity, const ResultText&, const engine::Text&>()) {
            if (label.kind != ResultText::SkinLabel) continue;
            ++checked;
            EXPECT_EQ(text.full_text(), std::string(24, 'W') + " | Brannock");
            const auto* drawn = world.get<engine::TextLayoutInfo>(entity);
            ASSERT_NE(drawn, nullptr);
            const engine::ComputedNode& line = *world.get<engine::ComputedNode>(entity);
            const engine::ComputedNode& panel = *world.get<engine::ComputedNode>(world.parent_of(entity));
            // A single entry in line_widths means that the text did not wrap. The half pixel
            // allowed in the size comparisons leaves room for rounding.
            EXPECT_EQ(drawn->line_widths.size(), 1u) << window.x;
            EXPECT_LE(drawn->size.x, line.size.x + 0.5f) << window.x;
            EXPECT_LE(line.position.x + line.size.x, panel.position.x + panel.size.x - panel.border.y) << window.x;
            EXPECT_LE(drawn->size.y, line.size.y + 0.5f) << "the line stays above the portrait at " << window.x;
        }
        EXPECT_EQ(checked, 1u) << "one skin label at " << window.x;
    }
}

// The armory opened from the results screen covers it: the check leaves the broken layout
// of a screen never laid out alone while the armory is shown, and stops on it otherwise.
TEST(run_results_layout_check, leaves_a_finished_run_alone_while_the_armory_is_shown) {
    Screen screen;
    launch::LaunchOptions options;
    options.menu_test = true;
    screen.world.insert_resource(options);
    screen.world.resource<hud::UiState>().started = true;
    screen.state().dead = true;
    armory::Armory shown;
    shown.visible = true;  // taken: the request flag is already cleared
    shown.open = false;
    screen.world.insert_resource(shown);
    // These calls run in the test process itself, so a failing check here would end the whole test
    // program.
    for (int frame = 0; frame < 5; ++frame) run_results::check_results_layout(screen.world);

    screen.world.resource<armory::Armory>().visible = false;
    // EXPECT_EXIT runs the block in a child process and compares its exit code and error output.
    // Only the armory's visibility differs from the calls above, so that flag alone decides
    // between leaving the screen alone and stopping.
    EXPECT_EXIT(
        {
            for (int frame = 0; frame < 5; ++frame) run_results::check_results_layout(screen.world);
        },
        ::testing::ExitedWithCode(101), "assertion failed");
}

TEST(run_results_layout_check, allows_one_pixel_past_the_window_and_no_thin_nodes) {
    // Takes the top left corner and the size, while the check's messages speak of center and half
    // size. For example, x = -1 and w = 401 span -1 to 400.
    const auto node = [](float x, float y, float w, float h) {
        engine::ComputedNode n;
        n.position = {x, y};
        n.size = {w, h};
        return n;
    };
    // Both nodes reach exactly one pixel past an edge, the first on the left at -1 and the second
    // at the bottom at 301, and must pass.
    run_results::check_inside(node(-1, 0, 401, 300), nullptr, 400, 300);
    run_results::check_inside(node(0, 0, 400, 301), nullptr, 400, 300);
    EXPECT_EXIT(run_results::check_inside(node(-1.5f, 0, 100, 100), nullptr, 400, 300), ::testing::ExitedWithCode(101),
                "center.x - half.x >= -1.");
    EXPECT_EXIT(run_results::check_inside(node(0, 0, 100, 301.5f), nullptr, 400, 300), ::testing::ExitedWithCode(101),
                R"(center.y \+ half.y <= size.y \+ 1.)");
    // This node lies well inside the window and fails on its width alone: the limit is strict, so
    // exactly 32 is already too thin.
    EXPECT_EXIT(run_results::check_inside(node(10, 10, 32, 200), nullptr, 400, 300), ::testing::ExitedWithCode(101),
                R"(min_element\(\) > 32.)");
}

}  // namespace

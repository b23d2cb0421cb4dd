/*
 * Builds the whole armory screen into an engine world and checks the entities that come out:
 * layout, labels, highlights and enabled flags. A test sets fields of the armory or the stored
 * profile first, then calls build, then queries the world, because the tree shows the state as it
 * was when built. A later build in the same test replaces the tree, so entities found earlier must
 * be looked up again. The last test needs no world and checks the text helpers directly.
 */
#include <gtest/gtest.h>

#include "armory/armory_lobby.hpp"
#include "armory/armory_screen.hpp"
#include "armory/armory_view.hpp"
#include "armory_fixture.hpp"
#include "engine/ui/text.hpp"
#include "meta/meta_progress_records.hpp"
#include "run/combat.hpp"

namespace {

using armory::ArmoryAction;

// The test framework makes a new object for each test, so the world, profile and armory state
// never carry over.
struct armory_screen : ::testing::Test {
    engine::World world;
    engine::Assets<engine::Image> images;
    // Initialised from images, so images has to be declared above it.
    hud::IconCache icons = armory_fixture::icons(images);
    profile::ProfileStore store = armory_fixture::store();
    combat::ForestData forest = combat::builtin_forest_data();
    armory::Armory armory;
    std::optional<engine::Entity> root;

    // Spawns and despawns are only recorded in the queue and reach the world at apply, so the
    // helpers below see the new tree only after this returns.
    void build(std::uint32_t width, bool between_runs = true) {
        armory.width = width;
        engine::CommandQueue queue;
        engine::Commands commands(world, queue);
        // Each build replaces the tree, as the armory's rebuild does.
        if (root) commands.entity(*root).despawn();
        root = armory_view::build_armory_screen(commands, icons, armory, store.data, forest, {}, between_runs);
        queue.apply(world);
    }
    // The first control with this action, and the text of its label.
    std::optional<engine::Entity> control(ArmoryAction action) {
        // Compares the whole action, value included, so Tab 7 and Tab 2 are different controls.
        for (auto [entity, a] : world.query<engine::Entity, const ArmoryAction&>())
            if (a == action) return entity;
        return std::nullopt;
    }
    std::string label(engine::Entity button) {
        // Looks at direct children only and returns the first text; a button without one gives an
        // empty string.
        for (engine::Entity child : world.children_of(button))
            if (const auto* text = world.get<engine::Text>(child)) return text->full_text();
        return {};
    }
    // Needs an action that is on the screen and carries MenuEnabled; tests of optional controls
    // ask control() first.
    bool enabled(ArmoryAction action) { return world.get<armory::MenuEnabled>(*control(action))->enabled; }
    std::vector<std::string> texts() {
        std::vector<std::string> all;
        for (const engine::Text& t : world.query<const engine::Text&>()) all.push_back(t.full_text());
        return all;
    }
    // Matches a complete text, not a part of one.
    bool shows(std::string_view text) {
        const auto all = texts();
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    engine::Entity main_column() { return world.children_of(*root).front(); }
};

// 1199 and 1200 lie on either side of the limit: below it the header stacks in a column and the
// padding shrinks from 24 to 16.
TEST_F(armory_screen, the_home_page_narrows_below_1200) {
    build(1199);
    const engine::Entity header = world.children_of(main_column()).front();
    EXPECT_EQ(world.get<engine::Node>(header)->flex_direction, engine::FlexDirection::Column);
    EXPECT_EQ(world.get<engine::Node>(main_column())->padding.left, engine::Val::px(16));

    build(1200);
    const engine::Entity wide = world.children_of(main_column()).front();
    EXPECT_EQ(world.get<engine::Node>(wide)->flex_direction, engine::FlexDirection::Row);
    EXPECT_EQ(world.get<engine::Node>(main_column())->padding.left, engine::Val::px(24));
}

TEST_F(armory_screen, over_a_paused_run_the_home_page_resumes_and_locks_changes) {
    build(1280, false);
    const auto start = control(ArmoryAction::of(ArmoryAction::Start));
    ASSERT_TRUE(start);
    EXPECT_EQ(label(*start), "Resume run");
    EXPECT_FALSE(enabled(ArmoryAction::of(ArmoryAction::Options)));
    EXPECT_FALSE(enabled(ArmoryAction::of(ArmoryAction::Archetype, 4)));
    EXPECT_FALSE(enabled(ArmoryAction::of(ArmoryAction::Name)));
    // These only look around: turning the preview, choosing a gear position and changing pages
    // stay open while changes to the profile are locked.
    for (const ArmoryAction still : {ArmoryAction::rotate(-1), ArmoryAction::of(ArmoryAction::Gear, 0),
                                     ArmoryAction::of(ArmoryAction::Tab, 7), ArmoryAction::of(ArmoryAction::Tab, 2)})
        EXPECT_TRUE(enabled(still)) << still.debug_text();

    build(1280, true);
    EXPECT_EQ(label(*control(ArmoryAction::of(ArmoryAction::Start))), "Start run");
    EXPECT_TRUE(enabled(ArmoryAction::of(ArmoryAction::Options)));
}

TEST_F(armory_screen, tabs_highlight_the_page_they_lead_to) {
    // Each pair is a page and the tab it belongs to. Several pages share a tab, so page 2 lights
    // tab 1 and page 6 lights tab 5.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> cases{{7, 0}, {2, 1}, {6, 5}, {3, 3}};
    for (auto [page, tab] : cases) {
        armory.page = page;
        build(1280);
        std::size_t tabs = 0;
        // Other tiles also carry an action, so the kind is filtered, and the count below proves
        // that tabs were found.
        for (auto [action, tile] : world.query<const ArmoryAction&, const armory_view::ItemTile&>())
            if (action.kind == ArmoryAction::Tab) {
                ++tabs;
                EXPECT_EQ(tile.selected, action.value == tab) << page;
            }
        EXPECT_GT(tabs, 0u) << page;
        EXPECT_TRUE(control(ArmoryAction::of(ArmoryAction::Done))) << page;
    }
}

TEST_F(armory_screen, the_lobby_shows_the_class_its_bosses_and_the_status_line) {
    // Chosen to equal the skin label except for case; the lobby then leaves the label out.
    store.data.meta.name = "class skin";
    armory.message = "Saved. Applies to your next run.";
    build(1280);
    // Two-word class names break at the space, so the expected text holds a newline.
    EXPECT_TRUE(shows("Treasure\nHunter"));
    EXPECT_TRUE(shows("Redstone\nEngineer"));
    EXPECT_TRUE(shows("Swordmaster"));
    EXPECT_FALSE(shows("Class skin"));  // the same as the name but for case
    EXPECT_TRUE(shows(armory_lobby::boss_line(forest.bosses[0].minute, forest.bosses[0].display_name)));
    EXPECT_TRUE(shows("Saved. Applies to your next run."));
    EXPECT_TRUE(shows("0 Talent Points available"));

    armory.editing_name = true;
    armory.name_buffer = "Ilse 2024";
    build(1280);
    EXPECT_EQ(label(*control(ArmoryAction::of(ArmoryAction::Name))), "Ilse 2024|");
    EXPECT_TRUE(shows("Enter: save | Esc: cancel"));
}

// An article goes only as a whole word and as often as it repeats: "The The Hollow" loses both,
// "Theodric" keeps its first letters. The fraction of a minute is dropped, so 9.5 reads 09:00.
TEST(armory_lobby, boss_lines_drop_leading_articles_and_pad_the_minute) {
    EXPECT_EQ(armory_lobby::boss_line(3.0f, "The Forest Warden"), "03:00  Forest Warden");
    EXPECT_EQ(armory_lobby::boss_line(16.0f, "The The Hollow"), "16:00  Hollow");
    EXPECT_EQ(armory_lobby::boss_line(9.5f, "Theodric"), "09:00  Theodric");
    EXPECT_EQ(meta_progress::skin_label(7), "Class skin");
}

}  // namespace

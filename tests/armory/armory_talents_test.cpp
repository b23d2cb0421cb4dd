/*
 * Tests talents from the arithmetic up to the saved file. The first tests call the point, layout
 * and status functions directly; the page tests spawn the talent page into a menu world and read
 * its controls and texts back. The fixture tests then send actions through armory::carry_out and
 * compare three results: the message shown, the profile in memory and the profile decoded from
 * disk. Most of them use class 4, and its first-row nodes serve wherever a rank has to be
 * learnable without earlier points.
 */
#include "armory/armory_talents.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "armory/armory_actions.hpp"
#include "armory_fixture.hpp"
#include "hud/hud.hpp"
#include "pages_fixture.hpp"
#include "scene/gameplay.hpp"

namespace {

using armory::ArmoryAction;
using namespace pages_fixture;

// The first point costs 80 XP and each later one 15 more, so the 51st costs 80 + 50 * 15 = 830 and
// all of them together 51 * 80 + 15 * 1275 = 23205. One XP less leaves 50 points with 829 of 830
// gathered. At the cap both gathered and cost are 0, which tells a finished bar from one that
// still fills.
TEST(armory_talents, points_follow_the_rising_cost_and_stop_at_fifty_one) {
    struct Case {
        std::uint64_t xp;
        std::uint32_t earned;
        std::uint64_t gathered, cost;
    };
    for (const Case& c : {Case{0, 0, 0, 80}, Case{79, 0, 79, 80}, Case{80, 1, 0, 95}, Case{175, 2, 0, 110},
                          Case{23204, 50, 829, 830}, Case{23205, 51, 0, 0}, Case{1000000, 51, 0, 0}}) {
        const armory_talents::TalentPoints p = armory_talents::earned_talent_points(c.xp);
        EXPECT_EQ(p.earned, c.earned) << c.xp;
        EXPECT_EQ(p.gathered, c.gathered) << c.xp;
        EXPECT_EQ(p.cost, c.cost) << c.xp;
    }
}

TEST(armory_talents, layout_switches_at_its_thresholds) {
    const auto narrow = armory_talents::talent_layout(1499, 968);
    const auto wide = armory_talents::talent_layout(1500, 1136);
    EXPECT_FALSE(narrow.wide);
    EXPECT_TRUE(wide.wide);
    // Both canvas heights are seven rows plus 72: 7 * 84 + 72 = 660 and 7 * 108 + 72 = 828.
    EXPECT_FLOAT_EQ(narrow.row_height, 84.0f);
    EXPECT_FLOAT_EQ(narrow.canvas_height, 660.0f);
    EXPECT_FLOAT_EQ(wide.row_height, 108.0f);
    EXPECT_FLOAT_EQ(wide.canvas_height, 828.0f);
    EXPECT_FLOAT_EQ(narrow.column_width, 1499.0f - 374.0f);
    // The wide page shares what is left after 404 between three columns: 1500 - 404 = 1096. The
    // narrow page gives its whole remainder to one column.
    EXPECT_FLOAT_EQ(wide.column_width, 1096.0f / 3.0f);
    EXPECT_FLOAT_EQ(armory_talents::talent_layout(1099, 700).details_width, 280.0f);
    EXPECT_FLOAT_EQ(armory_talents::talent_layout(1100, 700).details_width, 320.0f);
    EXPECT_FLOAT_EQ(armory_talents::talent_layout(700, 500).canvas_width, 420.0f);
    // Tile centres (left + 28) sit at 32 + (j + 0.5) S.
    EXPECT_FLOAT_EQ(armory_talents::tile_left(340, 0, 1) + 28.0f, 32.0f + 300.0f / 4.0f);
    // Here j is 2 and S is 300 / 3 = 100, so the centre sits at 32 + 250 = 282. The single tile
    // above has its centre at 32 + 75 = 107, a quarter of the way across the 300.
    EXPECT_FLOAT_EQ(armory_talents::tile_left(340, 2, 3) + 28.0f, 32.0f + 5.0f * 300.0f / 6.0f);
}

struct PageCase {
    std::uint32_t width;
    bool between_runs;
};

TEST(armory_talents, page_shows_the_tree_points_and_controls) {
    const profile::Profile profile = veteran();
    const std::uint64_t nodes = class_progression::node_count(4);
    // Two widths on either side of the 1500 threshold, then the wide page again during a run.
    for (const PageCase& c : {PageCase{1800, true}, PageCase{1280, true}, PageCase{1800, false}}) {
        Menu menu;
        armory::Armory armory;
        armory.page = 4;
        armory.width = c.width;
        armory.height = 1000;
        armory.selection = 99;  // clamped to the last node
        menu.build([&](auto& commands, auto body, auto& icons) {
            armory_talents::spawn_talent_page(commands, body, icons, armory, profile, c.between_runs);
        });
        const auto all = controls(menu.world, menu.body);
        const auto tiles = with_kind(all, ArmoryAction::Talent);
        const bool wide = c.width >= 1500;
        // Only the wide page is held to showing every node at once; the narrow one has to offer
        // three branch buttons instead and at least some tiles.
        if (wide) {
            EXPECT_EQ(tiles.size(), nodes);
        }
        EXPECT_EQ(with_kind(all, ArmoryAction::Branch).size(), wide ? 0u : 3u);
        EXPECT_FALSE(tiles.empty());
        // Tiles stay enabled during a run, since choosing one only inspects it. The controls that
        // change the build follow between_runs.
        for (const Control& tile : tiles) EXPECT_TRUE(tile.enabled);
        for (const auto kind : {ArmoryAction::Spec, ArmoryAction::ResetTalents}) {
            EXPECT_FALSE(with_kind(all, kind).empty()) << static_cast<int>(kind);
            for (const Control& control : with_kind(all, kind)) EXPECT_EQ(control.enabled, c.between_runs);
        }
        const Control* refund = find_control(all, "- Refund rank");
        ASSERT_NE(refund, nullptr);
        // Selection 99 is past the end, so the refund button must carry the index of the last node
        // and not the raw selection.
        EXPECT_EQ(refund->action, ArmoryAction::of(ArmoryAction::RefundTalent, nodes - 1));
        EXPECT_TRUE(has_text(menu.world, menu.body, "Beastkeeper"));
        EXPECT_EQ(has_text(menu.world, menu.body, "Available between runs"), !c.between_runs);
        EXPECT_EQ(has_text(menu.world, menu.body, "Inspecting your current build"), !c.between_runs);
        const auto points = armory_talents::earned_talent_points(profile.talent_xp);
        const std::uint32_t spent = meta_progress::spent_points(profile.meta);
        EXPECT_GT(spent, 0u);
        // Both numbers are unsigned, so the veteran profile must not have spent more than it
        // earned, or the difference would wrap to a huge number.
        EXPECT_TRUE(has_text(menu.world, menu.body, std::to_string(points.earned - spent) + " points available"));
    }
}

TEST(armory_talents, learn_and_refund_are_enabled_from_trials_that_leave_the_profile_alone) {
    profile::Profile profile = profile::default_profile();
    class_progression::select_class(profile.meta, 4);
    profile.talent_xp = 80;  // one point
    const profile::Profile before = profile;
    Menu menu;
    armory::Armory armory;
    armory.width = 1800;
    armory.height = 1000;
    menu.build([&](auto& commands, auto body, auto& icons) {
        armory_talents::spawn_talent_page(commands, body, icons, armory, profile, true);
    });
    const auto all = controls(menu.world, menu.body);
    // One unspent point makes learning possible, while refund and reset have nothing to give back
    // and are disabled even between runs.
    EXPECT_EQ(state_of(all, "+ Learn rank"), 1);
    EXPECT_EQ(state_of(all, "- Refund rank"), 0);
    EXPECT_EQ(state_of(all, "Reset build"), 0);
    EXPECT_TRUE(has_text(menu.world, menu.body, "Current"));
    EXPECT_TRUE(has_text(menu.world, menu.body, "Not learned"));
    EXPECT_TRUE(has_text(menu.world, menu.body, "Next rank"));
    EXPECT_TRUE(has_text(menu.world, menu.body, "Cost: 1 Talent Point"));
    // The 80 XP went entirely into the first point, so the count towards the second starts at 0 of
    // 95.
    EXPECT_TRUE(has_text(menu.world, menu.body, "Next point: 0 / 95 XP"));
    // Whether a button is enabled is found by trying the change. The trial must work on a copy, or
    // merely drawing the page would spend the point.
    EXPECT_EQ(profile, before);
}

TEST(armory_talents, status_line_names_the_blocking_partner_and_the_row_requirement) {
    // Farmer: one of the two forms is learned, the other is shut out by it.
    profile::Profile profile = profile::default_profile();
    class_progression::select_class(profile.meta, 9);
    const std::uint64_t leader = *class_progression::node(9, "leader_of_pack");
    const std::uint64_t cat = *class_progression::node(9, "cat_form");
    // The rank is written straight into the talent list, past the point and row checks, because
    // only the exclusion between the two nodes matters here.
    profile.meta.talents[leader] = 1;
    const std::string name = class_progression::tree_of(9)->nodes[leader].name;
    EXPECT_EQ(armory_talents::status_line(profile, cat, true), "Refund " + name + " first.");
    // Being in a run outranks the reason that belongs to the node itself.
    EXPECT_EQ(armory_talents::status_line(profile, cat, false), "Available between runs");

    profile::Profile fresh = profile::default_profile();
    class_progression::select_class(fresh.meta, 4);
    const class_progression::Tree& tree = *class_progression::tree_of(4);
    // The first node above row 0 is enough. Each row asks for five more points below it in the
    // same branch, so a node in row 1 asks for 5 and one in row 2 for 10.
    for (std::uint64_t n = 0; n < tree.nodes.size(); ++n) {
        if (tree.nodes[n].row == 0) continue;
        EXPECT_EQ(armory_talents::status_line(fresh, n, true),
                  "Requires " + std::to_string(5 * tree.nodes[n].row) + " points in lower rows of " +
                      class_progression::branches(4)[tree.nodes[n].branch] + ".");
        break;
    }
}

// The talent actions as the armory carries them out: on a saved copy of the profile.
class TalentActions : public ::testing::Test {
protected:
    // The order of these fields matters, as members are initialised from top to bottom: path is
    // built from folder, and state from config.
    armory_fixture::Folder folder;
    std::filesystem::path path = folder.path / "profile.json";
    combat::CombatConfig config = combat_fixture::config();
    combat::RunState state = combat_fixture::forest_state(config);
    hud::UiState ui;
    gameplay::Session session;
    profile::ProfileStore store;
    armory::Armory armory;

    // Nothing is written to disk here, so the profile file exists only once an action has saved
    // it.
    void SetUp() override {
        store.data = profile::default_profile();
        class_progression::select_class(store.data.meta, 4);
        store.data.talent_xp = 175;  // two points
        armory.page = 4;
    }

    // Reads the file afresh, so a change that stayed in memory shows up as a difference. The
    // decoded optional is dereferenced unchecked: call this only after a successful save.
    profile::Profile saved() const {
        std::ifstream in(path);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return *profile::decode_profile(bytes);
    }
    // A first-row node of the first branch that takes more than one rank.
    static std::uint64_t ranked_root() {
        for (std::uint64_t n : class_progression::row_nodes_of(4, 0, 0))
            if (class_progression::max_rank(4, n) >= 2) return n;
        // Reached only if no first-row node takes two ranks. The test that needs two asserts it
        // again, so it stops there with a clear failure.
        return class_progression::row_nodes_of(4, 0, 0).front();
    }
    // The two flags come in the opposite order in the context below, where between_runs stands
    // before secondary. Both are bool, so swapping them would still compile.
    void act(ArmoryAction action, bool secondary = false, bool between_runs = true) {
        armory::ActionContext context{armory,  store,   path,         ui,        session, state, config,
                                      nullptr, nullptr, between_runs, secondary, {},      {},    false};
        armory::carry_out(context, action);
    }
};

TEST_F(TalentActions, learning_and_refunding_save_the_profile) {
    const std::uint64_t root = ranked_root();
    ASSERT_GE(class_progression::max_rank(4, root), 2);
    act(ArmoryAction::of(ArmoryAction::LearnTalent, root));
    EXPECT_EQ(armory.message, armory::SAVED);
    EXPECT_EQ(store.data.meta.talents[root], 1);
    EXPECT_EQ(saved(), store.data);

    act(ArmoryAction::of(ArmoryAction::Talent, root), true);  // a right click refunds
    EXPECT_EQ(store.data.meta.talents[root], 0);
    EXPECT_EQ(saved().meta.talents[root], 0);

    act(ArmoryAction::of(ArmoryAction::LearnTalent, root));
    act(ArmoryAction::of(ArmoryAction::LearnTalent, root));
    // The first learned rank was refunded, so these two attempts used both points of the 175 XP
    // (80 + 95). The refused third must leave the saved rank at 2.
    act(ArmoryAction::of(ArmoryAction::LearnTalent, root));  // no third point
    EXPECT_EQ(armory.message, armory::LEARN_FAILED);
    EXPECT_EQ(saved().meta.talents[root], 2);

    act(ArmoryAction::of(ArmoryAction::ResetTalents));
    EXPECT_EQ(meta_progress::spent_points(saved().meta), 0u);
}

TEST_F(TalentActions, refused_and_failed_changes_keep_the_stored_profile) {
    const profile::Profile before = store.data;
    const std::uint64_t root = class_progression::row_nodes_of(4, 0, 0).front();
    // Three different refusals: no rank to refund, a run in progress, and a store that can't be
    // written. Each has its own message.
    act(ArmoryAction::of(ArmoryAction::RefundTalent, root));
    EXPECT_EQ(armory.message, armory::REFUND_FAILED);
    act(ArmoryAction::of(ArmoryAction::LearnTalent, root), false, false);
    EXPECT_EQ(armory.message, armory::BETWEEN_RUNS_ONLY);
    store.writable = false;
    act(ArmoryAction::of(ArmoryAction::LearnTalent, root));
    EXPECT_EQ(armory.message, armory::SAVE_FAILED);
    // After the failed save the profile in memory must still be the old one, or the screen would
    // show a rank that the next start doesn't have.
    EXPECT_EQ(store.data, before);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(TalentActions, selecting_switching_builds_and_branches) {
    // Without the secondary flag the same Talent action only selects, and it sets both the general
    // selection and the one kept for talents.
    act(ArmoryAction::of(ArmoryAction::Talent, 7));
    EXPECT_EQ(armory.selection, 7u);
    EXPECT_EQ(armory.talent_selection, 7u);
    const std::uint64_t root = class_progression::row_nodes_of(4, 0, 0).front();
    act(ArmoryAction::of(ArmoryAction::LearnTalent, root));
    act(ArmoryAction::of(ArmoryAction::Spec, 1));
    EXPECT_EQ(saved().meta.active_specs[4], 1u);
    // Each build holds its own ranks: switching to build 1 shows none spent, and going back to
    // build 0 brings the learned rank back.
    EXPECT_EQ(meta_progress::spent_points(saved().meta), 0u);
    act(ArmoryAction::of(ArmoryAction::Spec, 0));
    EXPECT_EQ(saved().meta.talents[root], 1);

    armory.canvas_offset = {-20.0f, -90.0f};
    // There are three branches, so 7 is clamped to the last index, 2. The canvas offset returns to
    // zero so that the new branch isn't opened at the old one's scroll position.
    act(ArmoryAction::of(ArmoryAction::Branch, 7));
    EXPECT_EQ(armory.branch, 2u);
    EXPECT_EQ(armory.canvas_offset, glm::vec2(0.0f));
}

}  // namespace

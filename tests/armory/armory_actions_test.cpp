/*
 * Runs single armory actions through `armory::carry_out` and checks what each one leaves in the
 * profile in memory, the profile file on disk, the menu state and the run state. The fixture owns
 * these objects, so a test can chain actions: one opens an edit or a pending choice and a later
 * one commits or drops it. Saved values are read back by decoding the file, while refused or
 * menu-only actions are recognised by the file not existing. The last test calls `prepare_run`
 * directly.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "armory/armory_actions.hpp"
#include "armory_fixture.hpp"
#include "hud/hud.hpp"
#include "preview/preview.hpp"
#include "scene/gameplay.hpp"

namespace {

using armory::ArmoryAction;
using Kind = ArmoryAction::Kind;

// `state` is initialised from `config`, so `config` has to stay declared before it: members are
// built in declaration order.
struct armory_actions : ::testing::Test {
    armory_fixture::Folder folder;
    combat::CombatConfig config = combat_fixture::config();
    armory::Armory armory;
    profile::ProfileStore store = armory_fixture::store();
    hud::UiState ui;
    gameplay::Session session;
    combat::RunState state = combat_fixture::forest_state(config);
    preview::Preview preview;
    bool settings_open = false;
    int starts = 0;

    std::filesystem::path path() const { return folder.path / "profile.json"; }

    // Builds a new context on each call, so whatever must carry over from one action to the next
    // lives in the fixture's members. The start callback only counts and flips two flags; changes
    // to the run's progress or health after a Start therefore come from the action itself.
    void act(ArmoryAction action, bool between_runs = true, bool secondary = false) {
        armory::ActionContext c{armory,
                                store,
                                path(),
                                ui,
                                session,
                                state,
                                config,
                                &preview,
                                &settings_open,
                                between_runs,
                                secondary,
                                [&] {
                                    ++starts;
                                    ui.started = true;
                                    session.paused = false;
                                },
                                {},
                                false};
        armory::carry_out(c, action);
    }
    // Call this after an action that has saved: the decoded result is dereferenced directly, so it
    // needs a profile file that decodes.
    profile::Profile on_disk() const {
        std::ifstream file(path());
        std::stringstream bytes;
        bytes << file.rdbuf();
        return *profile::decode_profile(bytes.str());
    }
};

TEST_F(armory_actions, skin_cycles_through_the_custom_skin_only_when_one_exists_and_every_step_is_saved) {
    store.data.meta.skin = 0;
    std::vector<std::uint64_t> seen;
    // Without a custom skin the cycle has three steps, 0 to 1 to 2 and back to 0. Three presses
    // show the wrap as well.
    for (int i = 0; i < 3; ++i) {
        act(ArmoryAction::of(Kind::Skin));
        seen.push_back(store.data.meta.skin);
    }
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{1, 2, 0}));
    EXPECT_EQ(on_disk().meta.skin, 0u);
    EXPECT_EQ(armory.message, armory::SAVED);

    // 64 * 64 * 4 = 16384 bytes of 255. Once a custom skin is present, the step from 2 leads to 3
    // instead of wrapping to 0.
    store.data.meta.custom_skin = meta_progress::CustomSkin{std::vector<std::uint8_t>(64 * 64 * 4, 255), false};
    store.data.meta.skin = 2;
    act(ArmoryAction::of(Kind::Skin));
    EXPECT_EQ(store.data.meta.skin, 3u);
}

TEST_F(armory_actions, refusals_name_the_reason_and_leave_the_profile_alone) {
    const profile::Profile before = store.data;
    struct Case {
        ArmoryAction action;
        bool between_runs;
        std::string_view message;
    };
    // SkinArms appears twice to fix the order of the checks: it is unavailable either way, yet
    // during a run the between-runs message wins. Archetypes 0 and 10 are refused even between
    // runs, while 4 is refused only because a run is on.
    const std::vector<Case> cases{
        {ArmoryAction::of(Kind::SkinArms), true, armory::NOT_AVAILABLE},
        {ArmoryAction::of(Kind::SkinArms), false, armory::BETWEEN_RUNS_ONLY},
        {ArmoryAction::of(Kind::Archetype, 0), true, armory::NOT_AVAILABLE},
        {ArmoryAction::of(Kind::Archetype, 10), true, armory::NOT_AVAILABLE},
        {ArmoryAction::of(Kind::Archetype, 4), false, armory::BETWEEN_RUNS_ONLY},
        {ArmoryAction::of(Kind::Skin), false, armory::BETWEEN_RUNS_ONLY},
        {ArmoryAction::of(Kind::ClassGearSlot, 10), true, armory::NOT_AVAILABLE},
    };
    store.data.meta.skin = 1;
    const profile::Profile skin_one = store.data;
    for (const Case& c : cases) {
        // Cleared so that a message left by the previous case cannot satisfy the next check.
        armory.message.clear();
        act(c.action, c.between_runs);
        EXPECT_EQ(armory.message, c.message) << c.action.debug_text();
        EXPECT_EQ(store.data, skin_one) << c.action.debug_text();
    }
    EXPECT_FALSE(std::filesystem::exists(path()));
    (void)before;
}

TEST_F(armory_actions, a_failed_save_keeps_the_previous_profile_and_says_so) {
    // With a store that can't be written, the new archetype must not stay in memory either, or the
    // menu would show a class that the file lacks.
    store.writable = false;
    const auto before = store.data.meta.archetype;
    act(ArmoryAction::of(Kind::Archetype, 6));
    EXPECT_EQ(store.data.meta.archetype, before);
    EXPECT_EQ(armory.message, armory::SAVE_FAILED);

    store.writable = true;
    act(ArmoryAction::of(Kind::Archetype, 6));
    EXPECT_EQ(store.data.meta.archetype, 6u);
    EXPECT_EQ(on_disk().meta.archetype, 6u);
    // A class change also moves the selection to the upgrade granted by the new class.
    EXPECT_EQ(armory.selection, class_progression::granted_upgrade(store.data.meta));
}

TEST_F(armory_actions, the_name_is_saved_trimmed_and_never_empty) {
    // The same action opens and closes the edit: the first press copies the saved name into the
    // buffer, the second stores the buffer.
    act(ArmoryAction::of(Kind::Name));
    ASSERT_TRUE(armory.editing_name);
    EXPECT_EQ(armory.name_buffer, store.data.meta.name);
    armory.name_buffer = "  Ilse Moor ";
    act(ArmoryAction::of(Kind::Name));
    EXPECT_FALSE(armory.editing_name);
    EXPECT_EQ(on_disk().meta.name, "Ilse Moor");
    // Typed on another layout, the name is stored in UTF-8 as it stands.
    act(ArmoryAction::of(Kind::Name));
    armory.name_buffer = "z\xC3\x9F\xC3\xA9";
    act(ArmoryAction::of(Kind::Name));
    EXPECT_EQ(on_disk().meta.name, "z\xC3\x9F\xC3\xA9");

    act(ArmoryAction::of(Kind::Name));
    // Three spaces trim down to nothing. The result is the default name, not the one saved just
    // before, so a blank entry doesn't count as a cancelled edit.
    armory.name_buffer = "   ";
    act(ArmoryAction::of(Kind::Name));
    EXPECT_EQ(store.data.meta.name, "Brannock");
}

TEST_F(armory_actions, pending_perks_reach_the_profile_only_when_confirmed) {
    store.data.wins = 1;
    store.data.meta.achievements = {true, true, true, false, false, false};  // 45 points: ranks 1 and 2 cost 15 + 30
    // Each press adds one rank to the pending pair, whose second number belongs to perk 1. Two
    // presses spend 15 + 30, all 45 points.
    act(ArmoryAction::of(Kind::Perk, 1));
    act(ArmoryAction::of(Kind::Perk, 1));
    EXPECT_EQ(armory.pending_perks, (std::pair<std::uint8_t, std::uint8_t>{0, 2}));
    EXPECT_EQ(armory.message, armory::PERK_CHANGED);
    // Changing tabs drops the pending ranks, which is why they are picked again below before being
    // confirmed.
    act(ArmoryAction::of(Kind::Tab, 5));
    EXPECT_FALSE(armory.pending_perks);
    EXPECT_EQ(store.data.meta.perks[1], 0);

    act(ArmoryAction::of(Kind::Perk, 1));
    act(ArmoryAction::of(Kind::Perk, 1));
    act(ArmoryAction::of(Kind::ConfirmPerks));
    EXPECT_FALSE(armory.pending_perks);
    EXPECT_EQ(on_disk().meta.perks[1], 2);

    // With nothing pending, a removal starts from the saved ranks {0, 2}. Perk 0 is already at 0
    // and stays there instead of going below zero.
    act(ArmoryAction::of(Kind::PerkRemove, 0));
    EXPECT_EQ(armory.pending_perks, (std::pair<std::uint8_t, std::uint8_t>{0, 2}));
}

TEST_F(armory_actions, tabs_remember_each_pages_selection) {
    armory.page = 3;
    armory.selection = 150;
    // 12 is past the last page and becomes 8. Leaving page 3 stores its selection, 150, and
    // returning restores it.
    act(ArmoryAction::of(Kind::Tab, 12));
    EXPECT_EQ(armory.page, 8u);
    EXPECT_EQ(armory.codex_selection, 150u);
    act(ArmoryAction::of(Kind::Tab, 3));
    EXPECT_EQ(armory.selection, 150u);

    // A remembered selection can exceed the current class's tree, so 500 comes back as the last
    // node.
    armory.talent_selection = 500;
    act(ArmoryAction::of(Kind::Tab, 4));
    EXPECT_EQ(armory.selection, class_progression::node_count(store.data.meta.archetype) - 1);
}

TEST_F(armory_actions, start_between_runs_prepares_the_run_and_start_over_a_run_only_resumes) {
    store.data.meta.perks = {2, 1};
    armory.open_over_run = true;
    act(ArmoryAction::of(Kind::Start));
    EXPECT_EQ(starts, 1);
    EXPECT_FALSE(armory.open_over_run);
    EXPECT_EQ(state.progress.class_of, store.data.meta.archetype);
    EXPECT_EQ(state.progress.selection.free_rerolls, 5u);
    EXPECT_EQ(state.progress.selection.banishes, 4u);
    EXPECT_EQ(state.hp, forest_run::max_health(state, config));

    // Zero serves as a marker here: preparing the run a second time would bring the 5 rerolls
    // back. The start callback still runs, so the count goes to 2.
    state.progress.selection.free_rerolls = 0;
    act(ArmoryAction::of(Kind::Start), false);
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(state.progress.selection.free_rerolls, 0u);
}

TEST_F(armory_actions, done_resumes_a_started_run_and_otherwise_goes_home) {
    ui.started = true;
    session.paused = true;
    armory.open_over_run = true;
    armory.page = 4;
    act(ArmoryAction::of(Kind::Done), false);
    EXPECT_FALSE(session.paused || armory.open_over_run);
    EXPECT_EQ(armory.page, 4u);

    // With no started run to go back to, Done leaves page 4 for the home page, 0.
    ui.started = false;
    act(ArmoryAction::of(Kind::Done));
    EXPECT_EQ(armory.page, 0u);
}

TEST_F(armory_actions, menu_actions_change_only_the_menu) {
    act(ArmoryAction::rotate(-1));
    // One step of -1 turns the preview by -0.45 from its starting yaw, to about 2.2416.
    EXPECT_FLOAT_EQ(preview.yaw, 2.6915927f - 0.45f);
    act(ArmoryAction::of(Kind::Settings));
    EXPECT_TRUE(settings_open);
    act(ArmoryAction::of(Kind::Options), false);
    EXPECT_FALSE(ui.run_options_open);
    act(ArmoryAction::of(Kind::Options));
    EXPECT_TRUE(ui.run_options_open);
    // Numbers beyond the valid range still land on an existing entry: gear 9 gives position 4 and
    // branch 5 gives branch 2.
    act(ArmoryAction::of(Kind::Gear, 9));
    EXPECT_EQ(armory.page, 1u);
    EXPECT_EQ(armory.gear_position, 4u);
    act(ArmoryAction::of(Kind::Branch, 5));
    EXPECT_EQ(armory.branch, 2u);
    EXPECT_FALSE(std::filesystem::exists(path()));
}

TEST_F(armory_actions, a_prepared_run_takes_the_legacy_switches_of_the_default_tree_only) {
    // Flattens the permanent flags and the three separate bonuses into nine values, with the boss
    // banish bonus last, so that one comparison also catches a switch set by mistake.
    const auto switches = [](const progression::Progress& p) {
        std::vector<bool> all(p.permanent_flags.begin(), p.permanent_flags.end());
        all.insert(all.end(), {p.level_magnet, p.chest_reroll_bonus, p.boss_banish_bonus});
        return all;
    };
    meta_progress::MetaProgress& meta = store.data.meta;
    meta.archetype = 0;
    meta.talents.assign(42, 0);
    // Node 4 turns on the first switch and node 40 the last. After the resize to 10 below, node 4
    // is still in the list but node 40 is not, so only the last switch goes off.
    meta.talents[4] = 1;
    meta.talents[40] = 2;
    armory::prepare_run(store.data, state, config);
    EXPECT_EQ(switches(state.progress),
              (std::vector<bool>{true, false, false, false, false, false, false, false, true}));
    meta.talents.resize(10);  // a short rank list: nodes past its end count as unlearned
    armory::prepare_run(store.data, state, config);
    EXPECT_EQ(switches(state.progress),
              (std::vector<bool>{true, false, false, false, false, false, false, false, false}));
    meta.archetype = 3;
    // Every rank is set, yet another class's tree turns on no switch. The first one, still on from
    // the previous call, has to be cleared too.
    meta.talents.assign(42, 1);
    armory::prepare_run(store.data, state, config);
    EXPECT_EQ(switches(state.progress), std::vector<bool>(9, false));
}

}  // namespace

// Carrying the profile into new runs, and crediting a run's finds to the profile file.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/phases.hpp"
#include "armory/armory.hpp"
#include "catalogues/classes/class_registry.hpp"
#include "catalogues/items/class_gear.hpp"
#include "combat/combat_calls.hpp"
#include "engine/app.hpp"
#include "meta/meta_progress.hpp"
#include "meta/meta_runtime.hpp"
#include "run/forest_run.hpp"

namespace {

namespace fs = std::filesystem;
using meta_progress::MetaRuntime;

// Drives step_meta frame by frame against a temporary profile file and checks what reaches the
// run, the stored profile and the toast queue. A test puts finds into state.discoveries, calls
// frame() with a hand-picked time and reads the results back; store, runtime, state and queue
// persist between its frames, so the times must rise. Finds wait in runtime.pending until a save
// succeeds, and their toasts wait with them. The tests outside the fixture check the order of two
// systems and the achievement rules, and need no profile file.
class meta_runtime : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's inside the string it is given, so the pattern must be writable
        // and base can be taken from it only after the call.
        std::string pattern = (fs::temp_directory_path() / "meta_runtime_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        base = pattern;
        file = base / "profile.json";
        store.data = profile::default_profile();
        class_progression::repair(store.data.meta);
        state = combat::new_run_state(config, combat_calls::table());
        state.mode = combat::RunMode::Forest;
    }
    void TearDown() override { fs::remove_all(base); }

    // One frame at `now` seconds.
    void frame(float now) { meta_progress::step_meta(runtime, state, store, config, false, now, file, &queue); }
    // Empties the queue while reading it, so a second call reports only the toasts raised since
    // the first.
    std::vector<std::string> toast_titles() {
        std::vector<std::string> titles;
        for (const toasts::Toast& toast : queue.queue) titles.push_back(toast.title + ": " + toast.message);
        queue.queue.clear();
        return titles;
    }
    // nth counts from zero among the items of that class, in ITEMS order. seen++ runs only once
    // the class has matched, so nth 1 passes the first match at 0 and returns the second.
    const class_gear::Item& item_of_class(std::uint64_t class_id, std::size_t nth) {
        std::size_t seen = 0;
        for (const class_gear::Item& item : *class_gear::ITEMS)
            if (item.class_id == class_id && seen++ == nth) return item;
        throw std::runtime_error("no such item");
    }

    // The save path is a member of its own, so a test can point it elsewhere between two frames.
    fs::path base, file;
    combat::CombatConfig config;
    combat::RunState state;
    profile::ProfileStore store;
    MetaRuntime runtime;
    toasts::Toasts queue;
};

TEST_F(meta_runtime, every_class_starts_its_run_with_its_starter_talents_and_bonuses) {
    for (class_progression::ClassId c = 1; c <= 9; ++c) {
        SCOPED_TRACE(c);
        profile::Profile profile = profile::default_profile();
        auto& meta = profile.meta;
        class_progression::repair(meta);
        class_progression::select_class(meta, c);
        // Talent points come from experience, and a rank without earned points makes a profile
        // invalid, so the node search below needs a generous amount.
        profile.talent_xp = 100'000;
        // The first learnable node of the tree, so the run's compiled talents are not empty.
        std::uint64_t learned = 0;
        // The bound is tested first, so the loop ends either on the node that accepted a rank or
        // at TALENT_NODES when none did; the assertion then stops the test.
        while (learned < meta_progress::TALENT_NODES && !meta.change_talent(learned, true, profile.talent_xp))
            ++learned;
        ASSERT_LT(learned, meta_progress::TALENT_NODES);
        meta.perks = {2, 1};

        combat::RunState run = combat::new_run_state(config, combat_calls::table());
        run.mode = combat::RunMode::Forest;
        meta_progress::carry_into_run(profile, run, config);

        const auto& p = run.progress;
        EXPECT_EQ(p.class_of, c);
        // Only the class's starting abilities are owned; the no-class sword is not carried over.
        const std::vector<std::uint64_t> starting = class_progression::starting_abilities(meta);
        EXPECT_EQ(starting.front(), class_progression::granted_upgrade(meta));
        // Walks the whole upgrade table, so a rank left over from new_run_state fails as surely as
        // a starting ability that did not arrive.
        for (std::uint64_t u = 0; u < progression::UPGRADE_COUNT; ++u)
            EXPECT_EQ(p.ranks[u], std::count(starting.begin(), starting.end(), u) ? 1 : 0) << u;
        EXPECT_EQ(p.talents.talent_ranks, meta.talents);
        EXPECT_EQ(p.permanent, meta.bonuses());
        // Both counts start at 3 and grow by the matching perk rank: perks {2, 1} give 5 free
        // rerolls and 4 banishes.
        EXPECT_EQ(p.selection.free_rerolls, 3u + 2u);
        EXPECT_EQ(p.selection.banishes, 3u + 1u);
        EXPECT_FLOAT_EQ(run.hp, forest_run::max_health(run, config));
        // Spells the maximum out from its parts, independently of max_health: a bonus of 0.1 on a
        // base of 100 would give 110.
        EXPECT_FLOAT_EQ(run.hp,
                        class_registry::class_of(c)->base_hp * (1.0f + p.permanent[progression::STAT_MAX_HEALTH]));
    }
}

TEST_F(meta_runtime, a_new_run_takes_the_profile_once_and_pending_credits_afterwards) {
    class_progression::select_class(store.data.meta, 4);
    frame(0.0f);
    EXPECT_EQ(state.progress.class_of, 4u);
    EXPECT_EQ(runtime.area, state.epoch);

    // The same run is left alone: a rank the run bought stays.
    state.progress.ranks[50] = 3;
    frame(0.1f);
    // Carrying the profile in again would set this rank to 1 or 0, as the test above shows, so a 3
    // proves that the second frame did not do it.
    EXPECT_EQ(state.progress.ranks[50], 3);

    // A later run while finds wait: the stored record first, the credit after. The first
    // save fails, its folder being a plain file.
    state.discoveries.push_back(combat::RunEnd{"run-a", 12, 2, 90});
    const fs::path saves = file;
    std::ofstream(base / "plain") << "not a folder";
    // No folder can be created below a regular file, so the save at 0.2 fails and the run's end
    // stays pending.
    file = base / "plain" / "profile.json";
    frame(0.2f);
    combat::reset_run(state, config, state.epoch + 1);
    file = saves;
    // Only 0.3 seconds after the failure the retry is not yet due, though the path is good again.
    // The new epoch still gets its profile in this frame.
    frame(0.5f);
    EXPECT_EQ(state.progress.ranks[50], 0);
    EXPECT_EQ(runtime.pending.size(), 1u) << "retried one second after the failed save";
    // 1.1 seconds have now passed since the failed save at 0.2, so the retry goes through.
    frame(1.3f);
    EXPECT_TRUE(runtime.pending.empty());
    EXPECT_EQ(store.data.meta.total_kills, 12u);
}

TEST_F(meta_runtime, finds_are_credited_once_and_toasted_after_the_save) {
    const class_gear::Item& owned = item_of_class(3, 0);
    const class_gear::Item& fresh = item_of_class(3, 1);
    store.data.meta.class_gear.owned.push_back(owned.id);
    // Kills and drops keep separate receipt lists, so the drop r1:0 counts even after the kill
    // r1:0, while the repeated kill and the repeated run end add nothing.
    state.discoveries = {
        combat::BossKill{"r1:0", 3, 0, false},
        combat::BossKill{"r1:0", 3, 0, false},
        combat::GearDrop{"r1:0", {owned.id, fresh.id}, 3},
        combat::GearDrop{"r1:1", {fresh.id, fresh.id}, 3},
        combat::CodexOffered{"amulet:4"},
        combat::CodexTaken{"amulet:4", "Wolf Fang\nsecond line", "bone"},
        combat::RunEnd{"r1", 40, 3, 300},
        combat::RunEnd{"r1", 40, 3, 300},
    };
    frame(0.0f);

    const auto& meta = store.data.meta;
    EXPECT_EQ(meta.bosses, 1u);
    EXPECT_EQ(meta.boss_receipts, std::vector<std::string>{"r1:0"});
    EXPECT_EQ(meta.class_gear.receipts, std::vector<std::string>{"r1:0"}) << "a drop naming an id twice is dropped";
    EXPECT_EQ(std::count(meta.class_gear.owned.begin(), meta.class_gear.owned.end(), fresh.id), 1);
    EXPECT_EQ(meta.total_kills, 40u);
    EXPECT_EQ(meta.total_chests, 3u);
    EXPECT_EQ(meta.best_seconds, 300u);
    EXPECT_EQ(meta.seen, (std::vector<std::string>{"amulet:4", "owned:amulet:4"}));
    EXPECT_TRUE(meta.achievements[2]) << "Boss Hunter";
    // The item already owned raises no toast, and the codex message is cut at its first line
    // break.
    EXPECT_EQ(toast_titles(),
              (std::vector<std::string>{"Equipment collected!: " + fresh.name, "New item collected!: Wolf Fang",
                                        "Achievement earned!: Boss Hunter"}));
    EXPECT_TRUE(fs::exists(file));

    // The same amulet taken in a later run is old news.
    state.discoveries = {combat::CodexTaken{"amulet:4", "Wolf Fang", "bone"}};
    frame(2.0f);
    EXPECT_TRUE(toast_titles().empty());
}

TEST_F(meta_runtime, boss_leather_is_collected_for_the_class_that_won_the_fight) {
    // Leather pieces drop only for profiles that never moved to the class-gear collection.
    store.data.meta.class_gear.legacy_imported = false;
    state.discoveries = {combat::BossKill{"r2:2", 2, 2, true}};
    frame(0.0f);
    const auto& meta = store.data.meta;
    EXPECT_EQ(meta.archetype, 1u) << "the copy is switched back";
    // Class 2 is not the selected one, so its piece lands in its stored build, while the top-level
    // flags of the selected class stay as they were.
    ASSERT_TRUE(meta.class_builds[2].has_value());
    EXPECT_TRUE(meta.class_builds[2]->collected[2]);
    EXPECT_FALSE(meta.collected[2]);
    // Gear names depend on the selected class, so a copy is switched to class 2 and the store is
    // left alone.
    meta_progress::MetaProgress enchanter = meta;
    class_progression::select_class(enchanter, 2);
    EXPECT_EQ(toast_titles(),
              (std::vector<std::string>{"Boss loot acquired!: " + class_progression::gear_names(enchanter)[2],
                                        "Achievement earned!: Boss Hunter"}));
}

// A read-only store never becomes writable: its refusal is said once, not at every second.
TEST_F(meta_runtime, a_read_only_store_keeps_everything_pending_shows_nothing_and_says_so_once) {
    std::ostringstream log;
    const auto previous = spdlog::default_logger();
    spdlog::set_default_logger(
        std::make_shared<spdlog::logger>("meta", std::make_shared<spdlog::sinks::ostream_sink_mt>(log)));
    store.writable = false;
    frame(0.0f);
    for (int second = 0; second < 5; ++second) {
        state.discoveries.push_back(combat::CodexTaken{"jewelry:" + std::to_string(second), "Ring", "gold"});
        frame(static_cast<float>(second) + 0.5f);
        frame(static_cast<float>(second) + 1.0f);
    }
    // The sink writes to the local stream by reference, so the old logger must be back before that
    // stream goes out of scope.
    spdlog::set_default_logger(previous);
    EXPECT_EQ(runtime.pending.size(), 5u);
    // Toasts announce saved finds; with nothing saved, the five stay pending and silent.
    EXPECT_FALSE(queue.active());
    EXPECT_FALSE(fs::exists(file));
    const std::string text = log.str();
    const std::string warning = "Meta progress save: Progress is read-only or invalid.";
    std::size_t count = 0;
    for (auto at = text.find(warning); at != std::string::npos; at = text.find(warning, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << text;
}

TEST_F(meta_runtime, a_credited_run_earns_first_expedition_with_nothing_pending) {
    frame(0.0f);
    ASSERT_FALSE(store.data.meta.achievements[0]);
    // completed_runs lies outside the meta record and changes without a find, so achievements have
    // to be checked even in a frame with nothing to credit.
    store.data.completed_runs = 1;
    frame(0.01f);
    EXPECT_TRUE(store.data.meta.achievements[0]);
    EXPECT_EQ(toast_titles(), std::vector<std::string>{"Achievement earned!: First Expedition"});
}

TEST_F(meta_runtime, simulation_tests_only_drop_the_discoveries) {
    const std::uint64_t before = state.progress.class_of;
    state.discoveries.push_back(combat::RunEnd{"r", 1, 1, 1});
    // Called directly because frame() passes false for this flag. The profile is not carried into
    // the run either, which is why applied stays false.
    meta_progress::step_meta(runtime, state, store, config, true, 5.0f, file, &queue);
    EXPECT_TRUE(state.discoveries.empty());
    EXPECT_TRUE(runtime.pending.empty());
    EXPECT_FALSE(runtime.applied);
    EXPECT_EQ(state.progress.class_of, before);
    EXPECT_FALSE(fs::exists(file));
}

// The armory's frame starts from a profile that already holds the frame's credits,
// whichever of the two plugins is added first.
TEST(meta_runtime_order, credits_run_before_the_armory_input_in_either_plugin_order) {
    engine::App app;
    phases::configure(app);
    // The armory is added first, so the expected order cannot simply mirror the order of adding.
    app.add_plugins(armory::ArmoryPlugin{}, meta_progress::MetaPlugin{});
    const std::vector<std::string> names = app.schedule(engine::Update).ordered_system_names();
    const auto position = [&](std::string_view name) {
        const auto found = std::ranges::find_if(names, [&](const std::string& n) { return n.ends_with(name); });
        return found == names.end() ? std::ptrdiff_t{-1} : found - names.begin();
    };
    const auto meta = position("update_meta"), armory_input = position("handle_armory_input");
    // A name not found gives -1, which would pass the comparison below as an early position, so
    // both must be found first.
    ASSERT_GE(meta, 0);
    ASSERT_GE(armory_input, 0);
    EXPECT_LT(meta, armory_input);
}

TEST(meta_achievements, conditions_and_flags_are_never_cleared) {
    meta_progress::MetaProgress meta;
    meta.archetype = 0;
    meta.total_kills = 499;
    meta.total_chests = 10;
    // 499 kills are one short of the 500 that the next call rewards. The result lists the
    // achievements earned by this call, not those held.
    EXPECT_EQ(meta_progress::update_achievements(meta, 0, 1), (std::vector<std::size_t>{1, 4}));
    meta.total_kills = 500;
    meta.collected = {true, true, true, true, true};
    // Indices 1 and 4 are not returned a second time, and flag 1 stays set although the last
    // argument has gone back to 0.
    EXPECT_EQ(meta_progress::update_achievements(meta, 0, 0), (std::vector<std::size_t>{3, 5}));
    EXPECT_TRUE(meta_progress::update_achievements(meta, 0, 0).empty());
    EXPECT_TRUE(meta.achievements[1]);
}

}  // namespace

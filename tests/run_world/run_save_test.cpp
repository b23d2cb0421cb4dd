/*
 * Checks what happens when a forest run ends: save_finished_run writes the summary files, credits
 * the talent reward to the profile and logs one RunEnd in the run's discoveries. SavedRun carries
 * the progress between calls, namely which epoch is saved and when a failed write may be tried
 * again. The fixture gives each test a fresh folder, store and SavedRun. finished_run and
 * expected_summary describe the same run, one as state and one as text, so a value changed in one
 * has to change in the other.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "meta/profile.hpp"
#include "run_world/forest_runtime_systems.hpp"

namespace fs = std::filesystem;

namespace {

combat::RunState finished_run(bool won) {
    combat::RunState state;
    state.mode = combat::RunMode::Forest;
    state.run_id = "run-7";
    state.seed = 42;
    state.kills = 15;
    state.elapsed = 300.5f;
    state.won = won;
    state.dead = !won;
    // The fractions 0.5 and 0.25 are exact in binary, so the values print without rounding digits
    // and add up to exactly 19.75 in the summary.
    state.damage_by_source[0] = 12.5;
    state.damage_by_source[3] = 7.25;
    state.progress.bosses_defeated = 1;
    state.progress.chests_opened = 2;
    state.progress.gold = 9;
    state.progress.level = 4;
    return state;
}

// The summary as the file holds it, written out by hand for the fixture run.
std::string expected_summary(bool won) {
    std::string damage;
    // All 129 sources are written, zeros included, and every line but the last ends in a comma.
    for (int i = 0; i < 129; ++i)
        damage += std::string("    ") + (i == 0 ? "12.5" : i == 3 ? "7.25" : "0.0") + (i < 128 ? ",\n" : "\n");
    std::string items;
    for (int i = 0; i < 22; ++i)
        items +=
            std::string("      {\n        \"picks\": 0,\n        \"rarity\": 0,\n        \"value\": 0.0\n      }") +
            (i < 21 ? ",\n" : "\n");
    // The two rewards differ by the 200 for a victory. The rest follows from the reward cases
    // below: about 60 for 300 seconds, 40 for one boss, and the 15 kills with the extra half
    // second bring the rounded sum to 102.
    const std::string reward = won ? "302" : "102";
    // Keys stand in alphabetical order with two spaces per level, and no newline follows the last
    // brace. The comparison is byte for byte, so a change of layout fails as surely as a change of
    // value.
    return "{\n"
           "  \"area\": \"forest\",\n"
           "  \"bosses\": 1,\n"
           "  \"chests\": 2,\n"
           "  \"damage_by_source\": [\n" +
           damage +
           "  ],\n"
           "  \"damage_total\": 19.75,\n"
           "  \"equipment\": {\n"
           "    \"amulet\": null,\n"
           "    \"gold_fraction\": 0.0,\n"
           "    \"items\": [\n" +
           items +
           "    ],\n"
           "    \"revives\": 0,\n"
           "    \"xp_fraction\": 0.0\n"
           "  },\n"
           "  \"gold\": 9,\n"
           "  \"guardians\": 0,\n"
           "  \"kills\": 15,\n"
           "  \"level\": 4,\n"
           "  \"options\": {\n"
           "    \"damage\": 100,\n"
           "    \"density\": 100,\n"
           "    \"health\": 100,\n"
           "    \"speed\": 100\n"
           "  },\n"
           "  \"run_id\": \"run-7\",\n"
           "  \"seconds\": 300.5,\n"
           "  \"seed\": 42,\n"
           "  \"talent_xp\": {\n"
           "    \"base\": " +
           reward +
           ",\n"
           "    \"options_bonus\": 0,\n"
           "    \"total\": " +
           reward +
           "\n"
           "  },\n"
           "  \"won\": " +
           (won ? "true" : "false") +
           "\n"
           "}";
}

std::string read_file(const fs::path& path) {
    // Binary mode keeps line ends as they are on disk. A missing file reads as an empty string, so
    // it shows up as a failed comparison and not as an exception.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Discoveries hold several kinds of record in one variant, so the size of the list would not say
// how often the end of a run was logged.
std::size_t run_ends(const combat::RunState& state) {
    return static_cast<std::size_t>(
        std::count_if(state.discoveries.begin(), state.discoveries.end(),
                      [](const auto& d) { return std::holds_alternative<combat::RunEnd>(d); }));
}

class forest_runtime_save : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep tests that run at the same time out of each
        // other's folders.
        folder = fs::temp_directory_path() / ("run_save_test_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The folder is removed and not created again: one test relies on its absence to show that
        // nothing was written. The profile is therefore loaded from a path that does not exist,
        // which gives a store to start from.
        fs::remove_all(folder);
        store = profile::load_profile(folder / "profile.json");
    }
    // remove_all accepts a folder that was never created, so tests that write nothing need no
    // special case.
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
    profile::ProfileStore store;
    forest_runtime::SavedRun saved;
};

TEST(forest_runtime_reward, follows_the_run_and_its_options) {
    // The expected triple is base, options bonus and total. The first case sets the time rate, 60
    // for 300 seconds or 0.2 per second, and the last one is 40 for a boss plus 200 for the
    // victory. In the second, 15 kills are halved to 7.5 and cut to 7, and the resulting 0.7 is
    // rounded to 1.
    const struct {
        std::uint32_t kills;
        float seconds;
        std::uint32_t bosses;
        bool won;
        run_rules::RunOptions options;
        meta_progress::TalentReward expected;
    } cases[] = {
        {0, 300.0f, 0, false, {100, 100, 100, 100}, {60, 0, 60}},
        {15, 0.0f, 0, false, {200, 100, 100, 100}, {1, 0, 1}},       // trunc(7.5) kills count 0.7
        {0, 300.0f, 0, false, {100, 100, 100, 200}, {60, 60, 120}},  // m = 3 is capped at 2
        {0, 0.0f, 1, true, {100, 100, 100, 100}, {240, 0, 240}},
    };
    for (const auto& c : cases) {
        combat::RunState state;
        state.kills = c.kills;
        state.elapsed = c.seconds;
        state.progress.bosses_defeated = c.bosses;
        state.won = c.won;
        state.options = c.options;
        EXPECT_EQ(forest_runtime::talent_reward(state), c.expected) << c.kills << " " << c.seconds;
    }
}

TEST_F(forest_runtime_save, a_victory_writes_both_files_byte_exact_and_credits_the_profile_once) {
    combat::RunState state = finished_run(true);
    // After the state come the scene's epoch and the current time in seconds. The epoch identifies
    // the run as saved, and the time matters only for spacing out retries.
    forest_runtime::save_finished_run(state, 3, 10.0, store, saved, folder);
    EXPECT_EQ(read_file(folder / "last_run.json"), expected_summary(true));
    EXPECT_EQ(read_file(folder / "forest_completed.json"), expected_summary(true));
    EXPECT_EQ(saved.saved_epoch, 3u);
    EXPECT_EQ(store.data.talent_xp, 302u);
    EXPECT_EQ(run_ends(state), 1u);
    const auto& end = std::get<combat::RunEnd>(state.discoveries.back());
    EXPECT_EQ(end.run_id, "run-7");
    EXPECT_EQ(end.kills, 15u);
    EXPECT_EQ(end.chests, 2u);
    // The log keeps whole seconds, so 300.5 becomes 300 here while the summary file holds the
    // fraction.
    EXPECT_EQ(end.seconds, 300u);

    // The same scene's run stays saved: later frames change nothing.
    forest_runtime::save_finished_run(state, 3, 20.0, store, saved, folder);
    EXPECT_EQ(run_ends(state), 1u);
    EXPECT_EQ(store.data.talent_xp, 302u);
}

TEST_F(forest_runtime_save, a_death_leaves_the_victory_file_alone) {
    combat::RunState state = finished_run(false);
    forest_runtime::save_finished_run(state, 1, 0.0, store, saved, folder);
    EXPECT_EQ(read_file(folder / "last_run.json"), expected_summary(false));
    // Only a victory writes this file, so a later defeat cannot replace the record of a completed
    // forest.
    EXPECT_FALSE(fs::exists(folder / "forest_completed.json"));
}

TEST_F(forest_runtime_save, a_failing_write_is_retried_every_two_seconds_without_repeating_the_log_or_the_credit) {
    fs::create_directories(folder / "last_run.json");  // a folder in the file's place: every write fails
    combat::RunState state = finished_run(true);
    // Attempts happen at 0, 2 and 4. The calls at 1 and 3.5 come before the next one is due and do
    // nothing; had 3.5 counted, the next attempt would be at 5.5 and not at 4 + 2 = 6.
    for (double now : {0.0, 1.0, 2.0, 3.5, 4.0}) forest_runtime::save_finished_run(state, 1, now, store, saved, folder);
    EXPECT_FALSE(saved.saved_epoch.has_value());
    EXPECT_EQ(saved.next_attempt, 6.0);
    // Log and credit are done once even though no file was written, so they must be remembered
    // apart from saved_epoch, which stays empty until the write succeeds.
    EXPECT_EQ(run_ends(state), 1u);
    EXPECT_EQ(store.data.talent_xp, 302u);
    // The victory file is not written on its own when the write of last_run.json fails.
    EXPECT_FALSE(fs::exists(folder / "forest_completed.json"));

    fs::remove_all(folder / "last_run.json");
    // The call comes at exactly the time that is due, which already counts as due.
    forest_runtime::save_finished_run(state, 1, 6.0, store, saved, folder);
    EXPECT_EQ(saved.saved_epoch, 1u);
    EXPECT_EQ(read_file(folder / "last_run.json"), expected_summary(true));
    EXPECT_EQ(store.data.talent_xp, 302u);

    // The next scene's run is a new run: it gets its own entry.
    combat::RunState next = finished_run(false);
    next.run_id = "run-8";
    // Carrying the old entries over makes the expected count 2: one from run-7 and one added for
    // epoch 2.
    next.discoveries = state.discoveries;
    forest_runtime::save_finished_run(next, 2, 10.0, store, saved, folder);
    EXPECT_EQ(run_ends(next), 2u);
}

TEST_F(forest_runtime_save, a_run_that_goes_on_or_an_arena_run_is_not_saved) {
    combat::RunState running = finished_run(true);
    // Neither won nor dead means the run is still going on, whatever its other numbers say.
    running.won = false;
    running.dead = false;
    forest_runtime::save_finished_run(running, 1, 0.0, store, saved, folder);
    combat::RunState arena = finished_run(true);
    arena.mode = combat::RunMode::Arena;
    forest_runtime::save_finished_run(arena, 1, 0.0, store, saved, folder);
    // Not even the folder may appear, so the decision not to save has to come before any directory
    // is created.
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(running.discoveries.empty());
}

}  // namespace

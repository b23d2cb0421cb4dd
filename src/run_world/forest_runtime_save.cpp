// The end-of-run bookkeeping: the run-end entry of the discovery log, the
// talent credit of the profile and the run summary files.

#include <spdlog/spdlog.h>

#include "meta/meta_progress.hpp"
#include "meta/profile.hpp"
#include "run_world/forest_runtime.hpp"
#include "run_world/forest_runtime_systems.hpp"
#include "support/atomic_file.hpp"
#include "support/base_folder.hpp"
#include "support/saturate.hpp"
#include "support/save_lock.hpp"

namespace forest_runtime {

namespace {

// Seconds on the clock passed in as `now`: an attempt begun at 10.0 blocks further ones until
// 12.0, which is itself allowed.
constexpr double RETRY_SECONDS = 2.0;

}  // namespace

meta_progress::TalentReward talent_reward(const combat::RunState& state) {
    const auto& p = state.progress;
    return meta_progress::run_reward(state.elapsed, state.kills, p.bosses_defeated, state.won, 0, state.options);
}

std::string run_summary(const combat::RunState& state, const meta_progress::TalentReward& reward) {
    const auto& p = state.progress;
    support::json::Node damage = support::json::Node::array();
    // Negative zero is the exact identity of floating-point addition, so even a lone -0.0 keeps
    // its sign. With no damage sources the total stays -0.0.
    double total = -0.0;
    for (double value : state.damage_by_source) {
        damage.push(value);
        total += value;
    }
    support::json::Node summary = support::json::Node::object();
    summary.set("area", "forest")
        .set("bosses", p.bosses_defeated)
        .set("chests", p.chests_opened)
        .set("damage_by_source", std::move(damage))
        .set("damage_total", total)
        .set("equipment", equipment_json(p.equipment))
        .set("gold", p.gold)
        .set("guardians", p.guardians_defeated)
        .set("kills", state.kills)
        .set("level", p.level)
        .set("options", profile::run_options_json(state.options))
        .set("run_id", state.run_id)
        .set("seconds", static_cast<double>(state.elapsed))
        .set("seed", state.seed)
        .set("talent_xp", profile::talent_reward_json(reward))
        .set("won", state.won);
    return support::json::write(summary);
}

// Meant to be called repeatedly once a run has ended. A failed write returns without setting
// `saved_epoch`, so a later call starts the sequence again, including the credit for the same
// `run_id`.
void save_finished_run(combat::RunState& state, std::uint64_t epoch, double now, profile::ProfileStore& store,
                       SavedRun& saved, const std::filesystem::path& folder) {
    if (state.mode != combat::RunMode::Forest || !(state.dead || state.won)) return;
    if (saved.saved_epoch == epoch) return;
    if (saved.next_attempt > now) return;
    // Set before any work, so every failure return below already has its delay. Otherwise a
    // failing disk would be tried again on each call.
    saved.next_attempt = now + RETRY_SECONDS;

    // One entry per run, however often a failing write is retried.
    if (saved.logged_epoch != epoch) {
        // The saturating cast holds a time outside the 32-bit range at the nearest limit.
        state.discoveries.push_back(combat::RunEnd{state.run_id, state.kills, state.progress.chests_opened,
                                                   support::saturating_cast<std::uint32_t>(state.elapsed)});
        // Kept apart from `saved_epoch`, because the entry is made once even while the files still
        // need retries.
        saved.logged_epoch = epoch;
    }
    // Another running copy owns the save folder, or there is no folder to write: nothing is saved here.
    if (!save_lock::may_save()) {
        // Marking the epoch as saved ends the attempts for this run, even if saving becomes
        // possible later. The log entry above has been added by then.
        saved.saved_epoch = epoch;
        return;
    }
    std::error_code folder_error;
    // The error-code overload reports a filesystem failure without throwing. A folder that could
    // not be made shows up as a failed write below.
    std::filesystem::create_directories(folder, folder_error);
    const meta_progress::TalentReward reward = talent_reward(state);
    // The credit comes first, so a summary file is written only for a run whose reward has reached
    // the profile.
    if (auto credited = profile::credit_run_and_save(store, folder / "profile.json", state.run_id, reward, state.won,
                                                     state.options);
        !credited) {
        spdlog::warn("Talent XP save: {}", credited.error());
        return;
    }
    const std::string summary = run_summary(state, reward);
    if (auto written = atomic_file::write_atomic(folder / "last_run.json", summary); !written) {
        spdlog::warn("Run save: {}", written.error().message());
        return;
    }
    // A lost run leaves the file of an earlier victory as it was.
    if (state.won) {
        if (auto written = atomic_file::write_atomic(folder / "forest_completed.json", summary); !written) {
            spdlog::warn("Victory save: {}", written.error().message());
            return;
        }
    }
    saved.saved_epoch = epoch;
}

void save_run(engine::ResMut<combat::RunState> state, engine::Res<launch::LaunchOptions> options,
              engine::Res<gameplay::SceneEpoch> epoch, engine::Res<engine::Time<>> time,
              engine::OptionalResMut<profile::ProfileStore> store, engine::ResMut<SavedRun> saved) {
    // Runs of the command-line test modes are never saved.
    if (options->any_test_flag() || !store) return;
    // The same test as in `save_finished_run`, made early so that the save path is not built while
    // a run is still going.
    if (state->mode != combat::RunMode::Forest || !(state->dead || state->won)) return;
    save_finished_run(*state, epoch->value, time->elapsed_secs_f64(), *store, *saved, base_folder::base_dir() / "save");
}

}  // namespace forest_runtime

#pragma once
// The meta runtime: carries the stored profile into every new run, and credits what runs
// find (class gear, boss leather, codex entries, run counters, achievements) to the profile.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "hud/toasts.hpp"
#include "meta/profile.hpp"
#include "run/combat.hpp"

namespace meta_progress {

struct MetaRuntime {
    bool applied = false;
    std::uint64_t area = 0;
    std::vector<combat::Discovery> pending;  // taken from the run, not yet saved
    float next_at = 0.0f;
    bool read_only_told = false;  // the read-only store was reported once
};

// Gives a fresh run the profile's class, talents, gear, starter, perks and health.
void carry_into_run(const profile::Profile& profile, combat::RunState& state, const combat::CombatConfig& config);

// Sets the flags of achievements that now hold; returns their indices in order.
std::vector<std::size_t> update_achievements(MetaProgress& meta, std::uint64_t completed_runs, std::uint64_t wins);

// Credits `pending` to a copy of the stored profile and commits it. On success `pending` is
// emptied and the toasts of what was new are returned; on a failed commit everything stays
// pending and nothing is shown. `saved` tells whether a commit was attempted.
struct CreditResult {
    bool attempted = false;
    bool saved = false;
    std::vector<toasts::Toast> toasts;
};
CreditResult credit_pending(profile::ProfileStore& store, std::vector<combat::Discovery>& pending,
                            const std::filesystem::path& path);

// A fresh run waits in the menus for its start: it follows the profile until then, so a class
// or talent chosen in the armory is the one the run starts with.
bool run_waiting(const combat::RunState& state, const hud::UiState* ui);

// One frame of the runtime. A test that plays the run without menus (`plays_run_without_menus`)
// only drops discoveries: the profile is neither carried into its run nor credited.
void step_meta(MetaRuntime& runtime, combat::RunState& state, profile::ProfileStore& store,
               const combat::CombatConfig& config, bool plays_run_without_menus, float now,
               const std::filesystem::path& path, toasts::Toasts* queue, bool waiting = false);

}  // namespace meta_progress

#pragma once
// Carrying out one armory action: menu-only actions change the armory state;
// actions that change what the player owns or chose work on a copy of the
// stored profile and save it in one step, so a failed save keeps the old one.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "armory/armory_state.hpp"

namespace profile {
struct ProfileStore;
struct Profile;
}  // namespace profile
namespace meta_progress {
struct MetaProgress;
}
namespace combat {
struct RunState;
struct CombatConfig;
}  // namespace combat
namespace hud {
struct UiState;
}
namespace gameplay {
struct Session;
}
namespace preview {
struct Preview;
}

namespace armory {

inline constexpr std::string_view BETWEEN_RUNS_ONLY = "Permanent changes are available between runs.";
inline constexpr std::string_view NOT_AVAILABLE = "Collect this item before equipping it.";
inline constexpr std::string_view LEARN_FAILED = "Talent locked, capped or no points available.";
inline constexpr std::string_view REFUND_FAILED = "Refund blocked: another talent depends on this point.";
inline constexpr std::string_view PERK_CHANGED = "Confirm to apply your reward changes.";
inline constexpr std::string_view PERK_FAILED = "Reward locked, capped or not enough achievement points.";
inline constexpr std::string_view SAVED = "Saved. Applies to your next run.";
inline constexpr std::string_view SAVE_FAILED = "Could not save progress. Your previous setup is kept.";
inline constexpr std::string_view IMPORT_HINT = "Choose a 64 x 64 or 64 x 32 PNG (up to 256 KB).";

// Everything one action may read and change. The run start itself is the HUD's,
// handed in so that every run starts the same way.
struct ActionContext {
    Armory& armory;
    profile::ProfileStore& store;
    std::filesystem::path profile_path;
    hud::UiState& ui;
    gameplay::Session& session;
    combat::RunState& state;
    const combat::CombatConfig& config;
    preview::Preview* preview = nullptr;
    bool* settings_open = nullptr;
    bool between_runs = true;
    bool secondary = false;             // a right click (talent refunds)
    std::function<void()> start_run;    // the run-start path: restart request, started, unpaused
    std::function<void()> import_skin;  // starts the skin import worker
    bool quit = false;                  // set by Quit
};

void carry_out(ActionContext& context, const ArmoryAction& action);

// Shows or hides the worn look of a class's gear slot; false when no owned piece fits it.
bool toggle_hidden_slot(meta_progress::MetaProgress& meta, std::uint64_t class_id, std::uint64_t slot);
// Carries the stored profile into a fresh run: bonuses, class, talents, starting
// ability, banish record with the perks, maximum health. The nine legacy milestone
// switches come with the talents (class_progression::apply_to_run).
void prepare_run(const profile::Profile& profile, combat::RunState& state, const combat::CombatConfig& config);

}  // namespace armory

#pragma once
// The player's saved profile: its records and file form, the store through which the game
// loads and saves it, crediting finished runs, and the report forms of the run options and
// of a run's talent reward.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "meta/meta_progress.hpp"
#include "meta/profile_records.hpp"
#include "run/run_rules.hpp"
#include "support/json_reader.hpp"
#include "support/json_writer.hpp"
#include "support/save_lock.hpp"
#include "test_protocol/launch_options.hpp"

namespace profile {

// The profile records and their file form are in profile_records.hpp.

Profile default_profile();

// The complete text of the file. The error is the writer's; with these records there is none.
std::expected<std::string, std::string> encode_profile(const Profile& profile);
// The profile of a file's bytes, or why they are no profile. Clamps and repairs nothing.
support::json::Result<Profile> decode_profile(std::string_view bytes);

// {"damage", "density", "health", "speed"}: the four percentages, keys in byte order.
support::json::Node run_options_json(const run_rules::RunOptions& options);
// {"base", "options_bonus", "total"}.
support::json::Node talent_reward_json(const meta_progress::TalentReward& reward);

// ---------------------------------------------------------------------------------------------
// The store.

inline constexpr std::string_view UNAVAILABLE_MESSAGE = "Saved progress is unavailable; the existing file was kept.";
inline constexpr std::string_view UNREADABLE_MESSAGE = "Saved progress could not be read; the existing file was kept.";
inline constexpr std::string_view REFUSED_COMMIT = "Progress is read-only or invalid.";
inline constexpr std::string_view COMMIT_RETRY_MESSAGE = "Progress could not be saved. Please retry.";
inline constexpr std::string_view CREDIT_RETRY_MESSAGE = "Talent XP could not be saved. Retrying...";

// An imported skin takes about 0.2 MB of a profile and a run adds at most a few hundred bytes of
// receipts, so ten thousand runs stay near 3 MB; a larger file than this is refused unread, as
// one that could not be read.
inline constexpr std::uintmax_t MAX_FILE_BYTES = 16'777'216;

// The file of this process: the armory tests and the other automated modes have their own.
std::filesystem::path profile_path(const launch::LaunchOptions& options);
// Reads, checks and adjusts the file at `path`; never fails.
ProfileStore load_profile(const std::filesystem::path& path);
// The store of an automated launch: a default profile, with no class unless an armory test runs.
ProfileStore automated_store(const launch::LaunchOptions& options);
// The loaded store as the save folder's claim leaves it: read-only and saying why while
// another copy owns the folder or no folder can be had, else unchanged.
ProfileStore claimed_store(ProfileStore loaded, save_lock::Claim claim);
// The store start-up inserts: the loaded "save/profile.json" under this process's claim (its
// message also on standard error) for a normal launch, or the automated store without reading
// any file.
ProfileStore startup_store(const launch::LaunchOptions& options);

using SaveResult = std::expected<void, std::string>;

// Saves `candidate` and adopts it; refused on a read-only store or for an invalid meta record.
SaveResult commit_profile(ProfileStore& store, Profile candidate, const std::filesystem::path& path);
// Credits a run once by its id; false when that id was credited before.
bool credit_run(Profile& profile, const std::string& run_id, const meta_progress::TalentReward& reward, bool won,
                const run_rules::RunOptions& options);
// Credits a run and saves the profile; a failed write credits nothing, so the call can be repeated.
SaveResult credit_run_and_save(ProfileStore& store, const std::filesystem::path& path, const std::string& run_id,
                               const meta_progress::TalentReward& reward, bool won,
                               const run_rules::RunOptions& options);

}  // namespace profile

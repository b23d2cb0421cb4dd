/*
 * Reads the profile file into a store, decides whether that store may ever be written, and saves
 * changes to it. At start-up load_profile judges the file and claimed_store may then withdraw the
 * right to write; from there on `writable` is tested before each save. commit_profile and
 * credit_run_and_save both prepare a separate candidate and end in write_and_adopt, which replaces
 * the profile in memory only after the file is written. A failed save thus leaves the old profile
 * in place and can be repeated.
 */
#include "meta/profile.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>

#include "app/packed_assets.hpp"
#include "catalogues/classes/class_progression.hpp"
#include "support/atomic_file.hpp"
#include "support/base_folder.hpp"
#include "support/save_lock.hpp"

namespace profile {

// ---------------------------------------------------------------------------------------------
// Records and file form.

Profile default_profile() {
    Profile profile;
    profile.meta = default_meta();
    return profile;
}

std::expected<std::string, std::string> encode_profile(const Profile& profile) {
    return support::json::write_value(profile);
}

support::json::Result<Profile> decode_profile(std::string_view bytes) { return support::json::read<Profile>(bytes); }

support::json::Node run_options_json(const run_rules::RunOptions& options) {
    support::json::Node node = support::json::Node::object();
    node.set("damage", options.damage).set("density", options.density);
    node.set("health", options.health).set("speed", options.speed);
    return node;
}

support::json::Node talent_reward_json(const meta_progress::TalentReward& reward) {
    support::json::Node node = support::json::Node::object();
    node.set("base", reward.base).set("options_bonus", reward.options_bonus).set("total", reward.total);
    return node;
}

// ---------------------------------------------------------------------------------------------
// The store.

namespace {

// The player gets default progress to play with, and because `writable` is false nothing of it can
// replace the file that was refused.
ProfileStore read_only(std::string_view message) {
    return ProfileStore{default_profile(), std::string(message), false};
}

// Only these five steps count as valid, not the range between them: 125 passes, 130 does not, and
// one such value makes load_profile refuse the whole file.
bool option_allowed(std::uint16_t percent) {
    constexpr std::array<std::uint16_t, 5> steps{100, 125, 150, 175, 200};
    return std::find(steps.begin(), steps.end(), percent) != steps.end();
}

bool options_allowed(const run_rules::RunOptions& options) {
    return option_allowed(options.density) && option_allowed(options.health) && option_allowed(options.damage) &&
           option_allowed(options.speed);
}

std::uint64_t saturating_increase(std::uint64_t value, std::uint64_t amount) {
    // The test is made on the room left, because the sum itself would wrap round to a small number
    // and wipe out the player's total.
    return value > std::numeric_limits<std::uint64_t>::max() - amount ? std::numeric_limits<std::uint64_t>::max()
                                                                      : value + amount;
}

// Encodes and writes `candidate`; on success it becomes the store's profile.
SaveResult write_and_adopt(ProfileStore& store, Profile candidate, const std::filesystem::path& path,
                           std::string_view failure_message) {
    std::expected<std::string, std::string> text = encode_profile(candidate);
    if (!text) return std::unexpected(text.error());
    if (auto written = atomic_file::write_atomic(path, *text); !written) {
        // The player's sentence goes into the store, while the path and system error go back to
        // the caller for the log.
        store.message = std::string(failure_message);
        return std::unexpected(fmt::format("could not write {}: {}", path.string(), written.error().message()));
    }
    // Adopted only after the write, so memory never holds progress that the file lacks. Clearing
    // the message removes the notice of an earlier failed attempt.
    store.data = std::move(candidate);
    store.message.reset();
    return {};
}

}  // namespace

std::filesystem::path profile_path(const launch::LaunchOptions& options) {
    const std::filesystem::path base = base_folder::base_dir();
    // Tested first, so a launch that is both a menu test and a simulation test uses the armory
    // file.
    if (options.menu_test) return base / "artifacts/armory-test-profile.json";
    if (options.simulation_test()) return base / "artifacts/automated-profile.json";
    return base / "save/profile.json";
}

ProfileStore load_profile(const std::filesystem::path& path) {
    packed_assets::FileResult<packed_assets::Bytes> bytes = packed_assets::read_game_file(path, MAX_FILE_BYTES);
    if (!bytes) {
        // Far too large, or a pipe or a device in the file's place: present, and no progress.
        if (bytes.error().is_too_large() || bytes.error().is_not_regular()) return read_only(UNREADABLE_MESSAGE);
        if (!bytes.error().is_not_found()) return read_only(UNAVAILABLE_MESSAGE);
        // No file yet: the first successful write creates it.
        ProfileStore store{default_profile(), std::nullopt, true};
        class_progression::repair(store.data.meta);
        return store;
    }
    support::json::Result<Profile> decoded = decode_profile(packed_assets::as_text(*bytes));
    if (!decoded) return read_only(UNREADABLE_MESSAGE);
    Profile profile = std::move(*decoded);
    // The order matters: the record is restored, then judged, and repaired only if it passed.
    // Repairing before the check could turn a bad file into an acceptable one, and the next save
    // would overwrite it.
    class_progression::restore_loaded(profile.meta);
    // A file without a schema arrives here as 0 and is refused, as is one from any schema other
    // than the current one.
    if (profile.schema != SCHEMA || !options_allowed(profile.last_options) || !profile.meta.valid(profile.talent_xp))
        return read_only(UNREADABLE_MESSAGE);
    class_progression::repair(profile.meta);
    profile.meta.name = meta_progress::typed_form(profile.meta.name);
    return ProfileStore{std::move(profile), std::nullopt, true};
}

ProfileStore automated_store(const launch::LaunchOptions& options) {
    ProfileStore store{default_profile(), std::nullopt, true};
    if (!options.menu_test) store.data.meta.archetype = 0;
    return store;
}

ProfileStore claimed_store(ProfileStore loaded, save_lock::Claim claim) {
    // Another running copy owns the saves: this one shows them and never writes them.
    if (claim == save_lock::Claim::held_elsewhere) {
        // The loaded data is kept for display. This message replaces whatever the load had to say.
        loaded.writable = false;
        loaded.message = save_lock::PROFILE_IN_USE;
    }
    // A save path that is no usable folder reads as "no file yet", but nothing could ever be
    // written there: it is kept, and said, like a profile file that cannot be read.
    if (claim == save_lock::Claim::no_folder && loaded.writable) return read_only(UNAVAILABLE_MESSAGE);
    return loaded;
}

ProfileStore startup_store(const launch::LaunchOptions& options) {
    // Automated launches neither read a file nor consult the save claim, so their outcome does not
    // depend on the player's progress.
    if (options.any_test_flag()) return automated_store(options);
    ProfileStore store = claimed_store(load_profile(profile_path(options)), save_lock::current());
    if (store.message) fmt::print(stderr, "{}\n", *store.message);
    return store;
}

SaveResult commit_profile(ProfileStore& store, Profile candidate, const std::filesystem::path& path) {
    // Validity is checked before writing because load_profile makes the same check: a bad record
    // on disk would leave the player with a read-only default profile at the next start. A refusal
    // leaves both the store and its message unchanged.
    if (!store.writable || !candidate.meta.valid(candidate.talent_xp))
        return std::unexpected(std::string(REFUSED_COMMIT));
    return write_and_adopt(store, std::move(candidate), path, COMMIT_RETRY_MESSAGE);
}

bool credit_run(Profile& profile, const std::string& run_id, const meta_progress::TalentReward& reward, bool won,
                const run_rules::RunOptions& options) {
    // Looked up before anything changes, so a repeated id leaves XP, counters, options and receipt
    // untouched.
    if (std::find(profile.credited_runs.begin(), profile.credited_runs.end(), run_id) != profile.credited_runs.end())
        return false;
    profile.talent_xp = saturating_increase(profile.talent_xp, reward.total);
    profile.completed_runs = saturating_increase(profile.completed_runs, 1);
    if (won) profile.wins = saturating_increase(profile.wins, 1);
    profile.last_options = options;
    profile.last_receipt = Receipt{run_id, reward, won};
    // The newest ids are kept: one in, the oldest out once the list is full.
    if (profile.credited_runs.size() >= CREDITED_RUNS_KEPT) profile.credited_runs.erase(profile.credited_runs.begin());
    // With 256 ids held, the oldest was erased just above, so the list returns to 256. The
    // once-only rule therefore covers the newest 256 runs.
    profile.credited_runs.push_back(run_id);
    return true;
}

// An empty success means that there is nothing to retry, not that the run was credited: a
// read-only store and a run credited earlier both return it. Callers that need to know must look
// at the store's receipt.
SaveResult credit_run_and_save(ProfileStore& store, const std::filesystem::path& path, const std::string& run_id,
                               const meta_progress::TalentReward& reward, bool won,
                               const run_rules::RunOptions& options) {
    // A read-only store keeps the file it could not use untouched; the run stays uncredited.
    if (!store.writable) return {};
    Profile copy = store.data;
    if (!credit_run(copy, run_id, reward, won, options)) return {};
    return write_and_adopt(store, std::move(copy), path, CREDIT_RETRY_MESSAGE);
}

}  // namespace profile

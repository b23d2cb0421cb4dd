#pragma once
// The self-updater without a window: the update records, the check and
// download workers with their shared state, apply mode and the probe modes.
//
// Trust rests on TLS to the manifest's host and the digests that manifest
// announces, so the client checks certificates strictly, follows no redirect
// and speaks plain HTTP only to a loopback manifest's own machine. No message
// or report ever repeats an address: a token in one would leak.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_reader.hpp"

namespace updater_native {

namespace fs = std::filesystem;

inline constexpr std::string_view CURRENT_VERSION = "2.35.0";

// --- records ---------------------------------------------------------------------------

struct Config {
    std::optional<std::string> manifest_url;
    bool check_on_start = true;

    bool operator==(const Config&) const = default;
};

struct File {
    std::string url;
    std::uint64_t bytes = 0;
    std::string sha256;

    bool operator==(const File&) const = default;
};

struct Release {
    std::uint32_t schema = 0;
    std::string version;
    File program;
    File resources;

    bool operator==(const Release&) const = default;
};

constexpr auto json_fields(support::json::As<Config>) {
    using namespace support::json;
    return fields(optional("manifest_url", &Config::manifest_url),
                  defaulted("check_on_start", &Config::check_on_start));
}

constexpr auto json_fields(support::json::As<File>) {
    using namespace support::json;
    return fields(required("url", &File::url), required("bytes", &File::bytes), required("sha256", &File::sha256));
}

constexpr auto json_fields(support::json::As<Release>) {
    using namespace support::json;
    return fields(required("schema", &Release::schema), required("version", &Release::version),
                  required("program", &Release::program), required("resources", &Release::resources));
}

inline constexpr std::uint64_t MAX_PROGRAM_BYTES = 536'870'912;
inline constexpr std::uint64_t MAX_RESOURCE_BYTES = 268'435'456;
inline constexpr std::size_t MAX_MANIFEST_BYTES = 512'000;

inline constexpr std::string_view INVALID_MANIFEST = "Unsupported or invalid update manifest.";

// The configuration of `base`: unconfigured (no address, no check on start)
// when `game.pak` is missing there or `update.json` cannot be read as one.
Config load_config_from(const fs::path& base);
// The configuration of this process's base folder.
Config load_config();

// The parts of a dotted version, or none when a part is not an unsigned
// decimal number (an optional leading plus sign, then digits only).
std::optional<std::vector<std::uint64_t>> parse_version(std::string_view text);

// Newer only when both versions have three parts and `version` is greater
// by major, then minor, then patch.
bool is_newer_than(std::string_view version, std::string_view current);
bool is_newer(const Release& release);

std::expected<void, std::string> validate_release(const Release& release);

// The JSON reader's text on failure.
std::expected<Release, std::string> read_release(std::string_view text);

// One line, no white space: the form of pending.json.
std::string compact_text(const Release& release);
// Two-space indentation, no final line break: the form of build.json.
std::string pretty_text(const Release& release);

// --- transport -------------------------------------------------------------------------

inline constexpr std::string_view USER_AGENT = "TellwickDunmarrows-Updater";
inline constexpr std::string_view HTTPS_REQUIRED = "Updates require HTTPS (localhost is allowed for testing).";

// An absolute address that passed the HTTPS rule.
class Url {
public:
    Url(Url&&) noexcept;
    Url& operator=(Url&&) noexcept;
    ~Url();

    // The whole address, for the client only; never shown to the player.
    const std::string& text() const { return text_; }
    bool is_loopback() const { return loopback_; }
    bool is_https() const { return https_; }
    bool is_http() const { return http_; }

private:
    friend std::expected<Url, std::string> parse_url(std::string_view text);
    friend std::expected<Url, std::string> resolve_url(const Url& base, std::string_view reference);
    Url() = default;
    void* handle_ = nullptr;  // the parser's CURLU
    std::string text_;
    bool loopback_ = false;
    bool https_ = false;
    bool http_ = false;
};

// Parses an absolute address without judging its scheme.
std::expected<Url, std::string> parse_url(std::string_view text);
// `reference` resolved against `base` (a relative one against base's folder).
std::expected<Url, std::string> resolve_url(const Url& base, std::string_view reference);

// The HTTPS rule for a manifest address: https, or http to localhost,
// 127.0.0.1 or [::1] on any port.
std::expected<Url, std::string> check_url(std::string_view text);
// The same rule for a file of that manifest, where plain http is allowed
// only when the manifest itself lies on loopback.
std::expected<void, std::string> check_file_url(const Url& file, const Url& manifest);

class Client;
struct ClientDeleter {
    void operator()(Client* client) const;
};
using ClientHandle = std::unique_ptr<Client, ClientDeleter>;

// A client with the updater's settings; `trust_store`, a file of PEM
// certificates, takes the place of the system's root authorities.
std::expected<ClientHandle, std::string> http_client(const std::optional<fs::path>& trust_store = std::nullopt);

// Streams the body of a GET to `sink`, which returns an error text to stop.
// Any answer but 2xx fails; the error is the client's text or the sink's.
using BodySink = std::function<std::optional<std::string>(std::span<const char>)>;
std::expected<void, std::string> fetch(Client& client, const Url& url, const BodySink& sink);

// --- shared state and workers ----------------------------------------------------------

// What the workers take from the process around them.
struct Surroundings {
    fs::path base;             // staging folders are made here
    fs::path running_program;  // copied to apply.exe
    // Certificates trusted in place of the system's roots; only tests set it.
    std::optional<fs::path> trust_store;
    std::function<std::uint64_t()> clock_ms;

    static Surroundings of_process();
};

std::uint64_t milliseconds_since_epoch();

struct UpdateState {
    explicit UpdateState(std::string first_message = {}, Surroundings around = Surroundings::of_process());

    const Surroundings surroundings;  // fixed at creation, read without the lock

    std::mutex lock;
    std::string message;
    std::optional<Release> release;
    std::optional<fs::path> staging;
    std::optional<Release> staged;  // the release verified into `staging`
    bool busy = false;
};
using SharedState = std::shared_ptr<UpdateState>;

// A copy of the guarded fields, taken under the lock.
struct StateView {
    std::string message;
    std::optional<Release> release;
    std::optional<fs::path> staging;
    bool busy = false;
};
StateView snapshot(UpdateState& state);
void set_message(UpdateState& state, std::string message);

inline constexpr std::string_view CHECKING = "Checking for updates...";
inline constexpr std::string_view PREPARING = "Preparing update download...";
inline constexpr std::string_view LATEST = "You are using the latest available version.";
inline constexpr std::string_view MANIFEST_TOO_LARGE = "Update manifest is too large.";
inline constexpr std::string_view DOWNLOADED =
    "Update downloaded and verified. Restart to install; saves and settings are kept.";
inline constexpr std::string_view EXCEEDED_SIZE = "Update download exceeded its announced size.";
inline constexpr std::string_view INTEGRITY_FAILED =
    "Downloaded update failed its integrity check. Existing game files are unchanged.";
inline constexpr std::string_view NOT_A_PROGRAM = "The update is not a Windows program.";

// "Downloading update... 1.5 / 3.0 MB"
std::string progress_message(std::uint64_t received, std::uint64_t total);

// Each starts its worker unless one runs; the results appear in the state.
void start_check(const SharedState& state, std::string manifest_url);
void start_download(const SharedState& state, std::string manifest_url);

void check_worker(std::string manifest_url, SharedState state);
void download_worker(Release release, std::string manifest_url, SharedState state);

std::expected<void, std::string> download_file(Client& client, const Url& manifest, const File& entry,
                                               const fs::path& destination, UpdateState& state,
                                               std::uint64_t& received_total, std::uint64_t grand_total);

// Size and SHA-256, hashed while the file streams through a small buffer.
std::expected<void, std::string> verify_file(const File& entry, const fs::path& path);

// Lower-case hexadecimal SHA-256 of a file's bytes.
std::expected<std::string, std::string> sha256_of_file(const fs::path& path);

// Whether the file starts as a program of this build's kind: an ELF
// executable or shared object of this machine, word size and byte order.
std::expected<bool, std::string> is_native_program(const fs::path& path);

// --- apply mode ------------------------------------------------------------------------

inline constexpr std::string_view INSTALLED_PROGRAM = "TellwickDunmarrows";
inline constexpr std::string_view ERROR_REPORT = "update-error.txt";
inline constexpr std::string_view STILL_RUNNING = "The running game could not be replaced. Close it and try again.";
inline constexpr std::string_view INVALID_LOCATION = "Invalid update staging location";

inline constexpr std::string_view APPLY_JOURNAL = "apply-journal.json";

// Every rename of apply mode; an error code on failure.
using Rename = std::function<std::error_code(const fs::path& from, const fs::path& to)>;
std::error_code plain_rename(const fs::path& from, const fs::path& to);
// Makes `to` a second name of `from` (a byte copy where links fail), replacing `to`:
// how the old build is kept as previous.exe and previous.pak.
std::error_code keep_copy(const fs::path& from, const fs::path& to);

// The steps of an apply after verification, in order; the journal names the last one done.
enum class ApplyStep { kept_program, kept_package, swapping, package_swapped, program_swapped, recorded };

struct ApplyRequest {
    fs::path executable;            // the running apply.exe
    bool start_game = true;         // false for --apply-update-test
    std::optional<pid_t> old_game;  // waited for before the swap
    int attempts = 150;             // keeping the installed program
    std::chrono::milliseconds delay{200};
    Rename rename = plain_rename;
    Rename keep = keep_copy;
    // Tests only: end the run right after this step, leaving everything as a kill
    // there would, and a call after each step, where a test may hold the run to kill it.
    std::optional<ApplyStep> stop_after;
    std::function<void(ApplyStep)> after_step;
};

// Starts apply mode from `staging` and returns once the process exists.
std::expected<void, std::string> launch_installer(const fs::path& staging);

// Runs apply mode for `request`: the exit code.
int apply_update(const ApplyRequest& request);

// What a start found in a staging folder whose journal is still open: the swap
// finished (both new files verify), the old build put back, or neither
// possible; with the reason in the last two cases.
enum class Repair { none, finished, rolled_back, failed };
struct RepairOutcome {
    Repair result = Repair::none;
    std::string text;
};
RepairOutcome repair_interrupted_apply(const fs::path& staging, const Rename& rename = plain_rename,
                                       const Rename& keep = keep_copy);
// Settles every open journal under `installation`/Data; a roll-back writes its reason
// to that folder's update-error.txt. The game runs it before anything else.
void repair_interrupted_updates(const fs::path& installation, const Rename& rename = plain_rename,
                                const Rename& keep = keep_copy);

// Serves --apply-update and --apply-update-test: nothing when neither is given.
std::optional<int> apply_pending_update(std::span<const std::string> args);

// --- probe modes -----------------------------------------------------------------------

enum class Probe { check, download };

// The report's text, for this state view.
std::string probe_report(const StateView& view, bool passed);

// Runs one probe against the configuration of `around.base`, writes
// update-probe.json there and returns the exit code.
int run_probe(Probe probe, Surroundings around);

// Serves --download-update-probe and --update-probe: nothing when neither is given.
std::optional<int> run_update_probe(std::span<const std::string> args);

}  // namespace updater_native

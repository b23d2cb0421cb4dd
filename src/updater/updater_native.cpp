/*
 * Finds, downloads and installs a newer build of the game, using two processes. In the running
 * game, detached workers fetch the manifest and fill a staging folder with verified files,
 * reporting through UpdateState under its lock, where busy keeps them apart. launch_installer then
 * starts the staged copy of the program in apply mode, which waits for the old game, keeps the old
 * files under second names and renames the new ones into place. A journal in the staging folder
 * lets repair finish or undo a swap that was cut short. Errors travel upwards as texts into the
 * message or a report file.
 */
#include "updater/updater_native.hpp"

#include <curl/curl.h>
#include <elf.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/packed_assets.hpp"
#include "support/atomic_file.hpp"
#include "support/base_folder.hpp"
#include "support/json_writer.hpp"
#include "support/regular_file.hpp"
#include "support/stop.hpp"

extern char** environ;

namespace updater_native {

namespace {

std::string system_text(int error) { return std::generic_category().message(error); }

bool has_argument(std::span<const std::string> args, std::string_view option) {
    return std::ranges::find(args, option) != args.end();
}

bool iequals(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// A SHA-256 digest is 32 bytes, hence 64 hex digits. Both letter cases pass here; verify_file
// lowers the manifest's digest before it compares.
bool is_hex_digest(std::string_view text) {
    return text.size() == 64 && std::ranges::all_of(text, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

std::string lower_case(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// --- plain files ---------------------------------------------------------------------------

using regular_file::Descriptor;

std::expected<Descriptor, std::string> create_file(const fs::path& path) {
    // O_TRUNC empties an older file of the same name, and O_CLOEXEC keeps the descriptor out of
    // programs that spawn_detached starts. Mode 0644 has no execute bit, so a downloaded program
    // needs make_executable before it can run.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(system_text(errno));
    return Descriptor(fd);
}

// write may take fewer bytes than offered, so the span shrinks by what was taken until it is
// empty. A signal that interrupts the call before anything is written is no failure, and the call
// is repeated. Empty input succeeds without a call.
std::expected<void, std::string> write_all(int fd, std::span<const char> bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_text(errno));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

// Create or truncate, then write: the updater's records are plain writes.
std::expected<void, std::string> write_text_file(const fs::path& path, std::string_view text) {
    auto file = create_file(path);
    if (!file) return std::unexpected(file.error());
    if (auto written = write_all(file->get(), text); !written) return written;
    return file->close();
}

std::expected<std::string, std::string> read_text_file(const fs::path& path) {
    auto bytes = packed_assets::read_disk_file(path);
    if (!bytes) return std::unexpected(bytes.error().message);
    return std::string(packed_assets::as_text(*bytes));
}

std::expected<void, std::string> make_executable(const fs::path& path) {
    if (::chmod(path.c_str(), 0755) != 0) return std::unexpected(system_text(errno));
    return {};
}

// Spawns `argv` with the standard streams on /dev/null, inheriting the
// working folder and the environment; nothing waits for it.
std::expected<pid_t, std::string> spawn_detached(const std::vector<std::string>& arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    // argv[0] is used as a path with no search of PATH. posix_spawn returns the error number
    // itself instead of setting errno, so that value goes into the message.
    int error = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return std::unexpected(system_text(error));
    return child;
}

}  // namespace

// --- records ---------------------------------------------------------------------------

Config load_config_from(const fs::path& base) {
    const Config unconfigured{std::nullopt, false};
    std::error_code error;
    if (!fs::exists(base / "game.pak", error)) return unconfigured;
    auto text = read_text_file(base / "update.json");
    if (!text) return unconfigured;
    auto config = support::json::read<Config>(*text);
    return config ? *config : unconfigured;
}

Config load_config() { return load_config_from(base_folder::base_dir()); }

// Splits at the dots and turns each part into a number: "1.10.0" gives 1, 10, 0. An empty part, a
// character other than a digit after one optional plus sign, or a value beyond 64 bits makes the
// whole text invalid, so "1..2" and "1.2b" give nothing. The number of parts is left to the
// callers to check.
std::optional<std::vector<std::uint64_t>> parse_version(std::string_view text) {
    std::vector<std::uint64_t> parts;
    while (true) {
        const std::size_t stop = text.find('.');
        std::string_view part = text.substr(0, stop);
        if (part.starts_with('+')) part.remove_prefix(1);
        if (part.empty() || !std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        std::uint64_t value = 0;
        auto [end, status] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (status != std::errc{} || end != part.data() + part.size()) return std::nullopt;
        parts.push_back(value);
        if (stop == std::string_view::npos) return parts;
        text.remove_prefix(stop + 1);
    }
}

// Compares number by number from the left, so 1.10.0 is newer than 1.9.9 because 10 > 9, where
// comparing the texts would say otherwise. Requiring three parts on both sides keeps 1.2 from
// being ranked against 1.2.0; a version that cannot be read is not newer.
bool is_newer_than(std::string_view version, std::string_view current) {
    auto candidate = parse_version(version);
    auto running = parse_version(current);
    if (!candidate || !running || candidate->size() != 3 || running->size() != 3) return false;
    return *candidate > *running;
}

bool is_newer(const Release& release) { return is_newer_than(release.version, CURRENT_VERSION); }

// Called on the fetched manifest, again before staging and again on the record that apply mode
// reads, so later steps may rely on the ranges. A size must lie between 1 and its limit, both
// included, and one failed rule gives the same message as another.
std::expected<void, std::string> validate_release(const Release& release) {
    auto version = parse_version(release.version);
    const bool valid = release.schema == 1 && version && version->size() == 3 && release.program.bytes >= 1 &&
                       release.program.bytes <= MAX_PROGRAM_BYTES && is_hex_digest(release.program.sha256) &&
                       release.resources.bytes >= 1 && release.resources.bytes <= MAX_RESOURCE_BYTES &&
                       is_hex_digest(release.resources.sha256);
    if (!valid) return std::unexpected(std::string(INVALID_MANIFEST));
    return {};
}

std::expected<Release, std::string> read_release(std::string_view text) {
    auto release = support::json::read<Release>(text);
    if (!release) return std::unexpected(release.error().describe());
    return *release;
}

namespace {

nlohmann::ordered_json file_json(const File& file) {
    nlohmann::ordered_json json;
    json["url"] = file.url;
    json["bytes"] = file.bytes;
    json["sha256"] = file.sha256;
    return json;
}

}  // namespace

std::string compact_text(const Release& release) {
    nlohmann::ordered_json json;
    json["schema"] = release.schema;
    json["version"] = release.version;
    json["program"] = file_json(release.program);
    json["resources"] = file_json(release.resources);
    try {
        return json.dump();
    } catch (const nlohmann::json::exception& error) {
        support::stop(fmt::format("Writing an update record: {}", error.what()));
    }
}

std::string pretty_text(const Release& release) { return support::json::write_value(release); }

// --- addresses ---------------------------------------------------------------------------

namespace {

CURLU* handle_of(void* handle) { return static_cast<CURLU*>(handle); }

// curl_url_get hands over an allocated string that must go back through curl_free, so it is copied
// first. A part the address lacks comes back as empty text, which matches no scheme and no
// loopback host.
std::string part_of(CURLU* handle, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(handle, part, &text, 0) != CURLUE_OK || !text) return {};
    std::string copy(text);
    curl_free(text);
    return copy;
}

// The host is compared as text and no name is looked up, so other addresses of the loopback range
// do not count. libcurl gives an IPv6 host with its brackets, hence the form of the last one.
bool is_loopback_host(std::string_view host) {
    return iequals(host, "localhost") || host == "127.0.0.1" || host == "[::1]";
}

}  // namespace

Url::Url(Url&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      text_(std::move(other.text_)),
      loopback_(other.loopback_),
      https_(other.https_),
      http_(other.http_) {}

// The swap hands this object's old handle to the source, whose destructor then frees it.
Url& Url::operator=(Url&& other) noexcept {
    std::swap(handle_, other.handle_);
    std::swap(text_, other.text_);
    loopback_ = other.loopback_;
    https_ = other.https_;
    http_ = other.http_;
    return *this;
}

Url::~Url() {
    if (handle_) curl_url_cleanup(handle_of(handle_));
}

namespace {

// Sets `text` as the handle's address, resolved against the one it holds;
// the parser's text on failure.
std::optional<std::string> set_address(CURLU* handle, std::string_view text) {
    // c_str would end the text at a zero byte, and the address parsed would then differ from the
    // text given.
    if (text.find('\0') != std::string_view::npos) return std::string(curl_url_strerror(CURLUE_MALFORMED_INPUT));
    const std::string copy(text);
    // CURLU_NON_SUPPORT_SCHEME lets schemes through that libcurl cannot fetch; check_url and
    // check_file_url then refuse them with the HTTPS message. No default scheme is given, so a
    // text without one fails unless the handle already holds an address to resolve it against.
    CURLUcode status = curl_url_set(handle, CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (status != CURLUE_OK) return std::string(curl_url_strerror(status));
    return std::nullopt;
}

}  // namespace

std::expected<Url, std::string> parse_url(std::string_view text) {
    Url url;
    url.handle_ = curl_url();
    if (!url.handle_) return std::unexpected(std::string(curl_url_strerror(CURLUE_OUT_OF_MEMORY)));
    CURLU* handle = handle_of(url.handle_);
    if (auto failed = set_address(handle, text)) return std::unexpected(std::move(*failed));
    url.text_ = part_of(handle, CURLUPART_URL);
    const std::string scheme = part_of(handle, CURLUPART_SCHEME);
    url.https_ = iequals(scheme, "https");
    url.http_ = iequals(scheme, "http");
    url.loopback_ = is_loopback_host(part_of(handle, CURLUPART_HOST));
    return url;
}

// Works on a duplicate, so the base keeps its own address. A reference such as "new.pak" replaces
// the last path segment of the base, while a complete address replaces all of it; the result is
// parsed afresh to get its own flags.
std::expected<Url, std::string> resolve_url(const Url& base, std::string_view reference) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url_dup(handle_of(base.handle_)), curl_url_cleanup);
    if (!handle) return std::unexpected(std::string(curl_url_strerror(CURLUE_OUT_OF_MEMORY)));
    if (auto failed = set_address(handle.get(), reference)) return std::unexpected(std::move(*failed));
    return parse_url(part_of(handle.get(), CURLUPART_URL));
}

std::expected<Url, std::string> check_url(std::string_view text) {
    auto url = parse_url(text);
    if (!url) return url;
    if (url->is_https()) return url;
    if (url->is_http() && url->is_loopback()) return url;
    return std::unexpected(std::string(HTTPS_REQUIRED));
}

// Plain HTTP needs both addresses on the loopback host. A manifest from a remote server therefore
// cannot point the download at an unencrypted service on this machine, even though check_url alone
// would accept that address.
std::expected<void, std::string> check_file_url(const Url& file, const Url& manifest) {
    if (file.is_https()) return {};
    if (file.is_http() && file.is_loopback() && manifest.is_loopback()) return {};
    return std::unexpected(std::string(HTTPS_REQUIRED));
}

// --- the client ------------------------------------------------------------------------

class Client {
public:
    CURL* easy = nullptr;
    // libcurl writes its error text here through a pointer it keeps, so the buffer must stay in
    // place as long as the handle lives. The client is on the heap, and its deleter cleans up the
    // handle before it frees the buffer.
    std::array<char, CURL_ERROR_SIZE> error_text{};
};

void ClientDeleter::operator()(Client* client) const {
    if (client->easy) curl_easy_cleanup(client->easy);
    delete client;
}

namespace {

void initialise_curl_once() {
    // curl_global_init must be finished before other libcurl use, and checks and downloads run on
    // different threads; call_once makes later callers wait for the first.
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) support::stop("The HTTPS client could not start.");
    });
}

// Sets every option or names the first one the library refused.
std::expected<void, std::string> configure(Client& client, const std::optional<fs::path>& trust_store) {
    // The limits are 10 seconds to connect and 240 for a whole transfer, so a stalled server
    // cannot keep a worker busy for ever. NOSIGNAL stops libcurl from using signals for timeouts,
    // which matters since it runs on worker threads. FAILONERROR covers status 400 and above;
    // receive_body and fetch check the rest.
    CURL* easy = client.easy;
    CURLcode status = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (status == CURLE_OK) status = curl_easy_setopt(easy, option, value);
    };
    set(CURLOPT_ERRORBUFFER, client.error_text.data());
    set(CURLOPT_USERAGENT, USER_AGENT.data());
    set(CURLOPT_CONNECTTIMEOUT, 10L);
    set(CURLOPT_TIMEOUT, 240L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_FAILONERROR, 1L);
    set(CURLOPT_BUFFERSIZE, 65536L);
    // Strict certificate checks, always: there is no switch to relax them.
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // A redirect is an answer, never followed: a hop could leave HTTPS.
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    // A given store replaces the default one: its file is the CA list, and the null path turns off
    // the CA folder that libcurl may have been built with.
    if (trust_store) {
        set(CURLOPT_CAINFO, trust_store->c_str());
        set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    if (status != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(status)));
    return {};
}

struct Transfer {
    CURL* easy = nullptr;
    const BodySink* sink = nullptr;
    std::optional<std::string> stopped;
    bool status_checked = false;
};

bool is_success_status(long code) { return code >= 200 && code <= 299; }

std::string status_failure(long code) {
    if (code >= 300 && code <= 399)
        return fmt::format("The update server answered with status {}; redirects are not followed.", code);
    return fmt::format("The update server answered with status {}.", code);
}

// Returning a number other than length makes libcurl abort, so 0 is the way to stop. The status is
// looked at before the first bytes reach the sink: a 302 with a page as its body is not a libcurl
// failure and would otherwise be saved as the file.
std::size_t receive_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (!transfer.status_checked) {
        long code = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &code);
        if (!is_success_status(code)) {
            transfer.stopped = status_failure(code);
            return 0;
        }
        transfer.status_checked = true;
    }
    if (auto stop = (*transfer.sink)(std::span<const char>(data, length))) {
        transfer.stopped = std::move(*stop);
        return 0;
    }
    return length;
}

}  // namespace

std::expected<ClientHandle, std::string> http_client(const std::optional<fs::path>& trust_store) {
    initialise_curl_once();
    ClientHandle client(new Client);
    client->easy = curl_easy_init();
    if (!client->easy) return std::unexpected(std::string(curl_easy_strerror(CURLE_FAILED_INIT)));
    if (auto configured = configure(*client, trust_store); !configured) return std::unexpected(configured.error());
    return client;
}

std::expected<void, std::string> fetch(Client& client, const Url& url, const BodySink& sink) {
    // libcurl keeps a bare pointer to this local, so the client must not perform again without a
    // new fetch setting it. The error text is cleared because the buffer may still hold the
    // message of an earlier request.
    Transfer transfer{client.easy, &sink, std::nullopt, false};
    client.error_text[0] = '\0';
    CURLcode status = curl_easy_setopt(client.easy, CURLOPT_URL, url.text().c_str());
    if (status == CURLE_OK) status = curl_easy_setopt(client.easy, CURLOPT_WRITEFUNCTION, receive_body);
    if (status == CURLE_OK) status = curl_easy_setopt(client.easy, CURLOPT_WRITEDATA, &transfer);
    if (status == CURLE_OK) status = curl_easy_perform(client.easy);
    // Looked at before status, because a stop from receive_body shows up in status as a write
    // error that hides the real reason.
    if (transfer.stopped) return std::unexpected(std::move(*transfer.stopped));
    if (status != CURLE_OK) {
        std::string text = client.error_text.data();
        return std::unexpected(text.empty() ? std::string(curl_easy_strerror(status)) : text);
    }
    long code = 0;
    curl_easy_getinfo(client.easy, CURLINFO_RESPONSE_CODE, &code);
    // An answer with an empty body may not reach receive_body, so the status is checked here too.
    if (!is_success_status(code)) return std::unexpected(status_failure(code));
    return {};
}

// --- shared state ------------------------------------------------------------------------

std::uint64_t milliseconds_since_epoch() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 gives 0 instead of wrapping round to a huge unsigned number.
    if (since.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// A program path that cannot be read stays empty here and is reported by copy_installer, so
// checking for updates still works without it.
Surroundings Surroundings::of_process() {
    std::error_code error;
    fs::path program = fs::read_symlink("/proc/self/exe", error);
    return Surroundings{base_folder::base_dir(), error ? fs::path() : program, std::nullopt, milliseconds_since_epoch};
}

UpdateState::UpdateState(std::string first_message, Surroundings around)
    : surroundings(std::move(around)), message(std::move(first_message)) {}

// Copies the fields under one lock, so message, release and staging belong to the same moment.
// Code that already holds the lock must not call it; run_probe, which holds it, builds its view
// directly.
StateView snapshot(UpdateState& state) {
    std::lock_guard guard(state.lock);
    return StateView{state.message, state.release, state.staging, state.busy};
}

void set_message(UpdateState& state, std::string message) {
    std::lock_guard guard(state.lock);
    state.message = std::move(message);
}

// Divides by 1024 x 1024: 1572864 of 3145728 bytes reads "1.5 / 3.0 MB".
std::string progress_message(std::uint64_t received, std::uint64_t total) {
    constexpr double MEBIBYTE = 1'048'576.0;
    return fmt::format("Downloading update... {:.1f} / {:.1f} MB", static_cast<double>(received) / MEBIBYTE,
                       static_cast<double>(total) / MEBIBYTE);
}

namespace {

template <class Work>
void start_detached(Work&& work) {
    try {
        // A detached thread is never joined, so the work must own what it uses; both callers
        // capture the shared state and the strings by value.
        std::thread(std::forward<Work>(work)).detach();
    } catch (const std::system_error& error) {
        support::stop(fmt::format("Could not start an update worker: {}", error.what()));
    }
}

}  // namespace

void start_check(const SharedState& state, std::string manifest_url) {
    {
        // Testing and setting busy under one lock allows one worker at a time: a second request
        // made before the thread runs finds it set. The worker clears it when it is done. The
        // block gives up the lock before the thread starts, as the worker takes it too.
        std::lock_guard guard(state->lock);
        if (state->busy) return;
        state->busy = true;
        state->message = CHECKING;
    }
    start_detached([url = std::move(manifest_url), state] { check_worker(url, state); });
}

void start_download(const SharedState& state, std::string manifest_url) {
    Release release;
    {
        std::lock_guard guard(state->lock);
        // Without a release from an earlier check there is nothing to download, and the message
        // stays as it was. The release is copied out, so the worker reads its own copy without the
        // lock.
        if (state->busy || !state->release) return;
        release = *state->release;
        state->busy = true;
        state->message = PREPARING;
    }
    start_detached(
        [release = std::move(release), url = std::move(manifest_url), state] { download_worker(release, url, state); });
}

// --- the check ---------------------------------------------------------------------------

namespace {

std::expected<Release, std::string> fetch_manifest(const std::string& manifest_url, const Surroundings& around) {
    auto client = http_client(around.trust_store);
    if (!client) return std::unexpected(client.error());
    auto url = check_url(manifest_url);
    if (!url) return std::unexpected(url.error());
    std::string body;
    // The limit is tested as the bytes arrive, so an endless answer ends soon after it passes
    // MAX_MANIFEST_BYTES; a body of exactly that size is accepted.
    auto fetched = fetch(**client, *url, [&body](std::span<const char> chunk) -> std::optional<std::string> {
        body.append(chunk.data(), chunk.size());
        if (body.size() > MAX_MANIFEST_BYTES) return std::string(MANIFEST_TOO_LARGE);
        return std::nullopt;
    });
    if (!fetched) return std::unexpected(fetched.error());
    auto release = read_release(body);
    if (!release) return release;
    if (auto valid = validate_release(*release); !valid) return std::unexpected(valid.error());
    return release;
}

}  // namespace

void check_worker(std::string manifest_url, SharedState state) {
    // The slow network work is done before the lock is taken, or the frame's snapshot would wait
    // for it.
    auto release = fetch_manifest(manifest_url, state->surroundings);
    std::lock_guard guard(state->lock);
    state->busy = false;
    if (!release) {
        state->message = fmt::format("Could not check for updates: {}", release.error());
    } else if (is_newer(*release)) {
        state->message =
            fmt::format("Version {} is available. Your saves and settings will be kept.", release->version);
        // An older staged build must not be installed under a newer announcement.
        if (state->staged && *state->staged != *release) {
            state->staging.reset();
            state->staged.reset();
        }
        state->release = std::move(*release);
    } else {
        state->message = LATEST;
        state->release.reset();
    }
}

// --- the download ------------------------------------------------------------------------

std::expected<std::string, std::string> sha256_of_file(const fs::path& path) {
    auto file = regular_file::open_for_reading(path);
    if (!file) return std::unexpected(std::move(file.error().message));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        support::stop("The SHA-256 digest is not available.");
    // The file is read in 64 KiB pieces, so a large package does not have to fit in memory. The 32
    // digest bytes become 64 lower-case digits, with byte 10 written as "0a". A missing algorithm
    // stops the program, while a read error is returned.
    std::vector<char> buffer(65536);
    while (true) {
        ssize_t n = ::read(file->get(), buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_text(errno));
        }
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(n));
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

// Both size and digest must match, and a mismatch of either gives the same message. It runs after
// the download, again before the swap and again in repair, so a file changed on disk in between is
// caught.
std::expected<void, std::string> verify_file(const File& entry, const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) return std::unexpected(system_text(error.value()));
    auto digest = sha256_of_file(path);
    if (!digest) return std::unexpected(digest.error());
    if (size != entry.bytes || *digest != lower_case(entry.sha256))
        return std::unexpected(std::string(INTEGRITY_FAILED));
    return {};
}

namespace {

constexpr std::uint16_t native_machine() {
#if defined(__x86_64__)
    return EM_X86_64;
#elif defined(__aarch64__)
    return EM_AARCH64;
#elif defined(__i386__)
    return EM_386;
#elif defined(__arm__)
    return EM_ARM;
#elif defined(__riscv)
    return EM_RISCV;
#elif defined(__powerpc64__)
    return EM_PPC64;
#else
#error "Unknown machine: name its ELF machine here"
#endif
}

using NativeHeader = std::conditional_t<sizeof(void*) == 8, Elf64_Ehdr, Elf32_Ehdr>;

}  // namespace

std::expected<bool, std::string> is_native_program(const fs::path& path) {
    auto file = regular_file::open_for_reading(path);
    if (!file) return std::unexpected(std::move(file.error().message));
    NativeHeader header{};
    std::size_t have = 0;
    auto* bytes = reinterpret_cast<char*>(&header);
    while (have < sizeof header) {
        ssize_t n = ::read(file->get(), bytes + have, sizeof header - have);
        if (n == 0) return false;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_text(errno));
        }
        have += static_cast<std::size_t>(n);
    }
    const unsigned char word = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    const unsigned char order = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
    // Checks the ELF magic, then word size, byte order and version, then type and machine. ET_DYN
    // is accepted next to ET_EXEC because position-independent executables carry that type. On
    // x86-64 the expected values are ELFCLASS64, ELFDATA2LSB and EM_X86_64.
    return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == word &&
           header.e_ident[EI_DATA] == order && header.e_ident[EI_VERSION] == EV_CURRENT &&
           (header.e_type == ET_EXEC || header.e_type == ET_DYN) && header.e_machine == native_machine();
}

// Streams one file to destination, then checks it against its entry. received counts this file and
// enforces its size, while received_total runs on across both files for the progress text. The
// destination may remain after a failure; stage_release removes the whole folder.
std::expected<void, std::string> download_file(Client& client, const Url& manifest, const File& entry,
                                               const fs::path& destination, UpdateState& state,
                                               std::uint64_t& received_total, std::uint64_t grand_total) {
    auto url = resolve_url(manifest, entry.url);
    if (!url) return std::unexpected(url.error());
    if (auto allowed = check_file_url(*url, manifest); !allowed) return allowed;

    // The file is made once the body starts, so a refused request leaves none.
    Descriptor file;
    std::uint64_t received = 0;
    auto open_file = [&]() -> std::optional<std::string> {
        if (file.is_open()) return std::nullopt;
        auto created = create_file(destination);
        if (!created) return created.error();
        file = std::move(*created);
        return std::nullopt;
    };
    auto fetched = fetch(client, *url, [&](std::span<const char> chunk) -> std::optional<std::string> {
        if (auto failed = open_file()) return failed;
        received += chunk.size();
        // Tested before the write, so no more than the declared size reaches the disk. With
        // entry.bytes at 100000 and two chunks of 65536, the second brings received to 131072 and
        // ends the transfer unwritten.
        if (received > entry.bytes) return std::string(EXCEEDED_SIZE);
        if (auto written = write_all(file.get(), chunk); !written) return written.error();
        received_total += chunk.size();
        set_message(state, progress_message(received_total, grand_total));
        return std::nullopt;
    });
    if (!fetched) return fetched;
    // An empty body may not call the sink, so the file is made here and verify_file refuses it for
    // its size.
    if (auto failed = open_file()) return std::unexpected(*failed);
    // The bytes are forced to disk before the record that vouches for them is written, and a write
    // error that shows up late is reported here or by close.
    if (::fsync(file.get()) != 0) return std::unexpected(system_text(errno));
    if (auto closed = file.close(); !closed) return closed;
    return verify_file(entry, destination);
}

namespace {

std::expected<fs::path, std::string> make_staging_folder(const Surroundings& around) {
    // mkdir fails when the folder exists, so an earlier stage is not mixed with this one. The
    // prefix is what derive_paths and repair_all recognise: a clock value of 5000 gives
    // update-stage-5000.
    fs::path folder = around.base / ("update-stage-" + std::to_string(around.clock_ms()));
    if (::mkdir(folder.c_str(), 0755) != 0) return std::unexpected(system_text(errno));
    return folder;
}

std::expected<void, std::string> check_new_program(const fs::path& program) {
    auto native = is_native_program(program);
    if (!native) return std::unexpected(native.error());
    if (!*native) return std::unexpected(std::string(NOT_A_PROGRAM));
    return make_executable(program);
}

std::expected<void, std::string> check_new_package(const fs::path& package) {
    auto bytes = packed_assets::read_disk_file(package);
    if (!bytes) return std::unexpected(bytes.error().message);
    auto parsed = packed_assets::parse_package(std::move(*bytes));
    if (!parsed) return std::unexpected(parsed.error());
    return {};
}

// The running program is copied into the staging folder and started from there, which leaves the
// installed file free to be replaced. apply_update finds the staging folder as the parent of this
// copy, so it must lie directly inside.
std::expected<void, std::string> copy_installer(const Surroundings& around, const fs::path& staging) {
    if (around.running_program.empty()) return std::unexpected(system_text(ENOENT));
    const fs::path target = staging / "apply.exe";
    std::error_code error;
    fs::copy_file(around.running_program, target, fs::copy_options::overwrite_existing, error);
    if (error) return std::unexpected(system_text(error.value()));
    return make_executable(target);
}

std::expected<void, std::string> fill_staging_folder(const Release& release, const std::string& manifest_url,
                                                     UpdateState& state, const fs::path& staging) {
    const Surroundings& around = state.surroundings;
    auto client = http_client(around.trust_store);
    if (!client) return std::unexpected(client.error());
    auto manifest = check_url(manifest_url);
    if (!manifest) return std::unexpected(manifest.error());

    std::uint64_t received = 0;
    const std::uint64_t total = release.program.bytes + release.resources.bytes;
    const fs::path program = staging / "new.exe", package = staging / "new.pak";
    if (auto got = download_file(**client, *manifest, release.program, program, state, received, total); !got)
        return std::unexpected(got.error());
    if (auto got = download_file(**client, *manifest, release.resources, package, state, received, total); !got)
        return std::unexpected(got.error());
    if (auto checked = check_new_program(program); !checked) return std::unexpected(checked.error());
    if (auto checked = check_new_package(package); !checked) return std::unexpected(checked.error());
    // pending.json comes after both files have passed their checks, so a folder cut off earlier
    // has no record and staged_record refuses it.
    if (auto written = write_text_file(staging / "pending.json", compact_text(release)); !written)
        return std::unexpected(written.error());
    if (auto copied = copy_installer(around, staging); !copied) return std::unexpected(copied.error());
    return {};
}

std::expected<fs::path, std::string> stage_release(const Release& release, const std::string& manifest_url,
                                                   UpdateState& state) {
    if (auto valid = validate_release(release); !valid) return std::unexpected(valid.error());
    auto staging = make_staging_folder(state.surroundings);
    if (!staging) return staging;
    auto filled = fill_staging_folder(release, manifest_url, state, *staging);
    if (!filled) {
        // A failed download leaves nothing behind; only the folder made here is removed.
        std::error_code ignored;
        fs::remove_all(*staging, ignored);
        return std::unexpected(filled.error());
    }
    return staging;
}

}  // namespace

void download_worker(Release release, std::string manifest_url, SharedState state) {
    auto staging = stage_release(release, manifest_url, *state);
    std::lock_guard guard(state->lock);
    state->busy = false;
    if (!staging) {
        state->message = fmt::format("Update download failed: {}", staging.error());
        return;
    }
    // staging and staged are set together: check_worker compares staged with a newer announcement
    // and drops both when they differ.
    state->staging = std::move(*staging);
    state->staged = std::move(release);
    state->message = DOWNLOADED;
}

// --- apply mode --------------------------------------------------------------------------

std::error_code plain_rename(const fs::path& from, const fs::path& to) {
    // rename replaces an existing target in one step on the same file system, so the name is at no
    // moment absent. Across file systems it fails with EXDEV, and install then rolls back.
    if (::rename(from.c_str(), to.c_str()) != 0) return {errno, std::generic_category()};
    return {};
}

// A hard link keeps the old content under a second name without copying, and a later rename over
// the first name leaves the second intact. An old copy at the target is removed first because link
// refuses an existing name.
std::error_code keep_copy(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::remove(to, error);
    if (::link(from.c_str(), to.c_str()) == 0) return {};
    if (errno != EXDEV && errno != EPERM && errno != EMLINK) return {errno, std::generic_category()};
    // A staging folder on another file system, or one without links: a byte copy.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    return error;
}

std::expected<void, std::string> launch_installer(const fs::path& staging) {
    auto child = spawn_detached({(staging / "apply.exe").string(), "--apply-update"});
    if (!child) return std::unexpected(child.error());
    return {};
}

namespace {

std::optional<fs::path> parent_of(const fs::path& path) {
    if (!path.has_relative_path()) return std::nullopt;
    return path.parent_path();
}

// Device and inode together name a file whatever path leads to it, which shows whether two names
// are hard links to one file.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identity_of(const fs::path& path) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

bool same_file(const fs::path& a, const fs::path& b) {
    auto first = identity_of(a);
    return first && first == identity_of(b);
}

bool present(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

// True while process `pid` lives and runs `program`; a zombie has no
// program left to compare, so it counts as ended.
bool runs_program(pid_t pid, const std::optional<FileIdentity>& program) {
    if (!program) return false;
    // stat follows the exe link to the running file itself, so a process id that now belongs to
    // another program does not match.
    auto running = identity_of(fs::path("/proc") / std::to_string(pid) / "exe");
    return running && *running == *program;
}

struct ApplyPaths {
    fs::path staging, data, installation;
    fs::path installed_program, installed_package;
    fs::path kept_program, kept_package;
    fs::path journal() const { return staging / std::string(APPLY_JOURNAL); }
};

// Works from the staging path alone: /games/demo/Data/update-stage-7 gives the data folder
// /games/demo/Data and the installation /games/demo. The names are checked before the paths are
// handed out, so a program started from somewhere else with the apply option gets no further than
// the error report.
std::expected<ApplyPaths, std::string> derive_paths(const fs::path& staging) {
    auto data = parent_of(staging);
    if (!data) return std::unexpected(std::string("Missing Data folder"));
    auto installation = parent_of(*data);
    if (!installation) return std::unexpected(std::string("Missing installation folder"));
    if (data->filename() != "Data" || !staging.filename().string().starts_with("update-stage-"))
        return std::unexpected(std::string(INVALID_LOCATION));
    return ApplyPaths{staging,
                      *data,
                      *installation,
                      *installation / std::string(INSTALLED_PROGRAM),
                      *data / "game.pak",
                      staging / "previous.exe",
                      staging / "previous.pak"};
}

std::expected<Release, std::string> staged_record(const fs::path& staging) {
    auto text = read_text_file(staging / "pending.json");
    if (!text) return std::unexpected(text.error());
    auto release = read_release(*text);
    if (!release) return release;
    if (auto valid = validate_release(*release); !valid) return std::unexpected(valid.error());
    return release;
}

std::expected<Release, std::string> verified_staged_release(const fs::path& staging) {
    auto release = staged_record(staging);
    if (!release) return release;
    if (auto ok = verify_file(release->program, staging / "new.exe"); !ok) return std::unexpected(ok.error());
    if (auto ok = verify_file(release->resources, staging / "new.pak"); !ok) return std::unexpected(ok.error());
    if (auto ok = make_executable(staging / "new.exe"); !ok) return std::unexpected(ok.error());
    return release;
}

// Holds the staging folder for one apply or repair; the kernel lets go when
// the process ends, however it ends.
Descriptor hold_staging(const fs::path& staging, bool wait) {
    // O_CLOEXEC matters for the lock: a started game that inherited this descriptor would keep
    // holding it after apply mode ended. With wait false, a folder held elsewhere gives a closed
    // descriptor at once, which repair_held reads as not held.
    Descriptor folder(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.is_open()) return folder;
    if (::flock(folder.get(), LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) return Descriptor();
    return folder;
}

// The journal names the last step done. Repair reads the files themselves,
// since a kill may fall between a rename and the journal's update.
std::expected<void, std::string> write_journal(const ApplyPaths& paths, ApplyStep step) {
    static constexpr std::array<std::string_view, 6> NAMES = {"kept-program",    "kept-package",    "swapping",
                                                              "package-swapped", "program-swapped", "recorded"};
    // The names are indexed by the step's value, so their order must follow ApplyStep. Step
    // swapping writes {"step":"swapping"}; install and repair_held test just that the journal
    // exists.
    const std::string text = fmt::format(R"({{"step":"{}"}})", NAMES[static_cast<std::size_t>(step)]);
    if (auto written = atomic_file::write_atomic(paths.journal(), text); !written)
        return std::unexpected(written.error().message());
    return {};
}

// Puts the kept file back over the installed one; a kept file that is still
// the installed one (nothing was swapped) is only let go.
std::error_code restore(const fs::path& kept, const fs::path& installed, const Rename& rename) {
    if (!present(kept)) return {};
    // rename does nothing when both names are links to one file and would leave the kept name
    // behind, so that case removes it.
    if (same_file(kept, installed)) {
        std::error_code error;
        fs::remove(kept, error);
        return error;
    }
    return rename(kept, installed);
}

// Puts the old build back; the text names what could not be restored, empty
// when all of it was. The journal stays until it was, so the next start tries again.
std::string roll_back(const ApplyPaths& paths, const Rename& rename, const Rename& keep) {
    // The package goes back first and the program after it, with later steps skipped once
    // something has failed. A swapped-in package is kept as failed.pak before it is overwritten.
    // Removing the journal comes last and marks the pair as settled.
    std::vector<std::string> failures;
    auto note = [&](const fs::path& target, std::error_code error) {
        if (error) failures.push_back(fmt::format("{}: {}", target.filename().string(), error.message()));
    };
    if (present(paths.kept_package)) {
        if (present(paths.installed_package) && !same_file(paths.installed_package, paths.kept_package))
            note(paths.staging / "failed.pak", keep(paths.installed_package, paths.staging / "failed.pak"));
        if (failures.empty())
            note(paths.installed_package, restore(paths.kept_package, paths.installed_package, rename));
    }
    // Stopping at a failure keeps the pair as it stands and the kept files for the next try.
    if (failures.empty()) note(paths.installed_program, restore(paths.kept_program, paths.installed_program, rename));
    if (failures.empty()) {
        std::error_code ignored;
        fs::remove(paths.journal(), ignored);
        return {};
    }
    std::string text = "The previous build could not be restored:";
    for (const std::string& failure : failures) text += " " + failure + ";";
    text.pop_back();
    return text;
}

// A staged file's entry checked where it lies now: still staged, or already swapped in.
std::expected<void, std::string> verify_new(const File& entry, const fs::path& staged, const fs::path& installed) {
    return verify_file(entry, present(staged) ? staged : installed);
}

// Finishes or undoes the swap that an ended apply left open in `paths.staging`.
RepairOutcome repair(const ApplyPaths& paths, const Rename& rename, const Rename& keep) {
    // Going forward is tried first and needs a readable record and both new files matching it. A
    // kill after the package rename leaves no new.pak, so the installed package is checked instead
    // and just new.exe is still moved. A failed check or rename sets why and leads to the
    // rollback.
    const fs::path new_program = paths.staging / "new.exe", new_package = paths.staging / "new.pak";
    std::string why;
    auto release = staged_record(paths.staging);
    if (!release) why = release.error();
    if (why.empty())
        if (auto ok = verify_new(release->program, new_program, paths.installed_program); !ok) why = ok.error();
    if (why.empty())
        if (auto ok = verify_new(release->resources, new_package, paths.installed_package); !ok) why = ok.error();
    if (why.empty()) {
        std::error_code error;
        if (present(new_package)) error = rename(new_package, paths.installed_package);
        if (!error && present(new_program)) {
            (void)make_executable(new_program);
            error = rename(new_program, paths.installed_program);
        }
        if (!error) {
            (void)write_text_file(paths.data / "build.json", pretty_text(*release));
            std::error_code ignored;
            fs::remove(paths.journal(), ignored);
            return {Repair::finished, {}};
        }
        why = error.message();
    }
    if (std::string failed_restore = roll_back(paths, rename, keep); !failed_restore.empty())
        return {Repair::failed, why + ". " + failed_restore};
    return {Repair::rolled_back, why};
}

// Ends the run at `step` when the request says so, as a kill there would.
bool halts_at(const ApplyRequest& request, ApplyStep step) {
    if (request.after_step) request.after_step(step);
    return request.stop_after == step;
}

// Keeps the installed program as previous.exe once the old game has ended,
// retrying while it runs or the link fails.
std::expected<void, std::string> keep_program(const ApplyRequest& request, const ApplyPaths& paths) {
    // Without an old_game, or when that process runs some other program, there is no waiting for
    // it. A failed try sleeps for delay, so 20 attempts at 250 milliseconds would give up after 5
    // seconds.
    const auto program = identity_of(paths.installed_program);
    for (int attempt = 0; attempt < request.attempts; ++attempt) {
        const bool old_game_runs = request.old_game && runs_program(*request.old_game, program);
        if (!old_game_runs && !request.keep(paths.installed_program, paths.kept_program)) return {};
        std::this_thread::sleep_for(request.delay);
    }
    return std::unexpected(std::string(STILL_RUNNING));
}

std::expected<void, std::string> start_installed_game(const ApplyRequest& request, const ApplyPaths& paths) {
    if (!request.start_game) return {};
    if (auto started = spawn_detached({paths.installed_program.string()}); !started)
        return std::unexpected(
            fmt::format("The updated game was installed but could not be started: {}", started.error()));
    return {};
}

// At no moment is the installation without a program or a package: the old
// ones are kept by links before the swap, and each rename replaces its target
// in one step. The journal covers the moment between the two renames.
std::expected<void, std::string> install(const ApplyRequest& request, const ApplyPaths& paths) {
    auto failed = [&](std::string text) -> std::expected<void, std::string> {
        if (std::string failed_restore = roll_back(paths, request.rename, request.keep); !failed_restore.empty())
            text += ". " + failed_restore;
        return std::unexpected(text);
    };
    // A journal left here means an earlier apply in this folder stopped in mid-swap. Its state is
    // settled by repair instead of starting over, since new.pak or new.exe may have moved already
    // and verification would fail.
    if (present(paths.journal())) {
        RepairOutcome repaired = repair(paths, request.rename, request.keep);
        if (repaired.result != Repair::finished) return std::unexpected(repaired.text);
        return start_installed_game(request, paths);
    }
    auto release = verified_staged_release(paths.staging);
    if (!release) return std::unexpected(release.error());
    // Nothing has been swapped yet and no journal exists, so this failure returns without
    // roll_back. From the next keep until the program is swapped, errors go through failed.
    if (auto kept = keep_program(request, paths); !kept) return kept;
    if (halts_at(request, ApplyStep::kept_program)) return {};
    if (auto error = request.keep(paths.installed_package, paths.kept_package)) return failed(error.message());
    if (halts_at(request, ApplyStep::kept_package)) return {};
    // The journal is written before the first rename, and a failure to write it ends the attempt:
    // without it, a kill between the renames would leave a new package beside an old program with
    // nothing to show it.
    if (auto opened = write_journal(paths, ApplyStep::swapping); !opened) return failed(opened.error());
    if (halts_at(request, ApplyStep::swapping)) return {};
    if (auto error = request.rename(paths.staging / "new.pak", paths.installed_package)) return failed(error.message());
    (void)write_journal(paths, ApplyStep::package_swapped);
    if (halts_at(request, ApplyStep::package_swapped)) return {};
    // If this fails, the new package is already installed; roll_back then tries to restore the old
    // one from previous.pak, so that program and package match again.
    if (auto error = request.rename(paths.staging / "new.exe", paths.installed_program)) return failed(error.message());
    (void)write_journal(paths, ApplyStep::program_swapped);
    if (halts_at(request, ApplyStep::program_swapped)) return {};
    (void)write_text_file(paths.data / "build.json", pretty_text(*release));
    if (halts_at(request, ApplyStep::recorded)) return {};
    std::error_code ignored;
    // Removed before the game starts, so that a repair does not take this finished update for an
    // open one.
    fs::remove(paths.journal(), ignored);
    return start_installed_game(request, paths);
}

int report_failure(const fs::path& staging, std::string_view text) {
    (void)write_text_file(staging / std::string(ERROR_REPORT), text);
    return 1;
}

RepairOutcome repair_held(const fs::path& staging, const Rename& rename, const Rename& keep) {
    auto paths = derive_paths(staging);
    if (!paths || !present(paths->journal())) return {Repair::none, {}};
    // An apply still running holds the folder and finishes its own swap.
    Descriptor held = hold_staging(staging, false);
    // The journal is looked for again under the lock, because the holder may have finished between
    // the first look and the lock.
    if (!held.is_open() || !present(paths->journal())) return {Repair::none, {}};
    return repair(*paths, rename, keep);
}

void repair_all(const fs::path& installation, const Rename& rename, const Rename& keep, const fs::path& except) {
    std::error_code error;
    for (fs::directory_iterator entry(installation / "Data", error), end; !error && entry != end;
         entry.increment(error)) {
        // except is the caller's own staging folder, which install settles itself; an empty path
        // excludes nothing.
        if (entry->path() == except || !entry->path().filename().string().starts_with("update-stage-")) continue;
        if (!present(entry->path() / std::string(APPLY_JOURNAL))) continue;
        RepairOutcome outcome = repair_held(entry->path(), rename, keep);
        if (outcome.result == Repair::rolled_back || outcome.result == Repair::failed)
            (void)write_text_file(entry->path() / std::string(ERROR_REPORT), outcome.text);
    }
}

}  // namespace

int apply_update(const ApplyRequest& request) {
    // Apply mode runs as apply.exe inside the staging folder, so its own parent is the folder to
    // install from.
    const fs::path staging = request.executable.parent_path();
    auto paths = derive_paths(staging);
    if (!paths) return report_failure(staging, paths.error());
    // An older apply that ended half-way is settled before this one starts.
    repair_all(paths->installation, request.rename, request.keep, staging);
    Descriptor held = hold_staging(staging, true);
    if (auto installed = install(request, *paths); !installed) return report_failure(staging, installed.error());
    return 0;
}

RepairOutcome repair_interrupted_apply(const fs::path& staging, const Rename& rename, const Rename& keep) {
    return repair_held(staging, rename, keep);
}

void repair_interrupted_updates(const fs::path& installation, const Rename& rename, const Rename& keep) {
    repair_all(installation, rename, keep, {});
}

// Returns nothing when the arguments do not ask for apply mode or the program's own path cannot be
// read; otherwise the number is the result of the apply, 0 or 1. The test option does the same
// swap without starting the game afterwards.
std::optional<int> apply_pending_update(std::span<const std::string> args) {
    const bool test = has_argument(args, "--apply-update-test");
    if (!test && !has_argument(args, "--apply-update")) return std::nullopt;
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error || !parent_of(executable)) return std::nullopt;
    ApplyRequest request;
    request.executable = executable;
    request.start_game = !test;
    // The game that started apply mode; waited for when it runs the installed program.
    request.old_game = ::getppid();
    return apply_update(request);
}

// --- probe modes -------------------------------------------------------------------------

std::string probe_report(const StateView& view, bool passed) {
    support::json::Node report = support::json::Node::object();
    report.set("available", view.release ? support::json::Node(view.release->version) : support::json::Node());
    report.set("message", view.message);
    report.set("passed", passed);
    report.set("stage", view.staging ? support::json::Node(view.staging->string()) : support::json::Node());
    return support::json::write(report);
}

namespace {

// start_check and start_download set busy before they return, so a worker that has not run yet is
// still waited for. If they started nothing, this returns at once.
void wait_until_idle(UpdateState& state) {
    while (true) {
        {
            std::lock_guard guard(state.lock);
            if (!state.busy) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

int run_probe(Probe probe, Surroundings around) {
    const fs::path base = around.base;
    auto state = std::make_shared<UpdateState>(std::string(), std::move(around));
    const Config config = load_config_from(base);
    if (config.manifest_url) {
        start_check(state, *config.manifest_url);
        wait_until_idle(*state);
        if (probe == Probe::download) {
            start_download(state, *config.manifest_url);
            wait_until_idle(*state);
        }
    }
    std::lock_guard guard(state->lock);
    // Built field by field because snapshot takes the lock held here.
    const StateView view{state->message, state->release, state->staging, state->busy};
    // A download probe passes just with a staged folder. A check probe passes with a message that
    // is not empty and does not start with "Could not", the opening of check_worker's failure
    // text; without a manifest address the message is still empty and the probe fails.
    const bool passed = probe == Probe::download ? view.staging.has_value()
                                                 : !view.message.empty() && !view.message.starts_with("Could not");
    (void)write_text_file(base / "update-probe.json", probe_report(view, passed));
    return passed ? 0 : 1;
}

std::optional<int> run_update_probe(std::span<const std::string> args) {
    if (has_argument(args, "--download-update-probe")) return run_probe(Probe::download, Surroundings::of_process());
    if (has_argument(args, "--update-probe")) return run_probe(Probe::check, Surroundings::of_process());
    return std::nullopt;
}

}  // namespace updater_native

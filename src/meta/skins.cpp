#include "meta/skins.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include <png.h>
#include <spdlog/spdlog.h>

#include "app/phases.hpp"
#include "armory/armory_record.hpp"
#include "engine/app.hpp"
#include "engine/world.hpp"
#include "hud/hud.hpp"
#include "meta/profile.hpp"
#include "run/combat.hpp"
#include "support/embedded_documents.hpp"
#include "support/regular_file.hpp"
#include "test_protocol/launch_options.hpp"

extern char** environ;

namespace skins {

namespace {

SkinResult fail(std::string_view message) { return std::unexpected(std::string(message)); }

bool png_name(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.size() - dot != 4) return false;
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == "png";
}

}  // namespace

SkinResult load_skin_file(const std::filesystem::path& path) {
    if (!png_name(path)) return fail(NOT_PNG_NAME);
    // A pipe or a device is refused unread; no more than one byte past the limit is read.
    auto bytes = regular_file::read(path, MAX_SKIN_FILE_BYTES);
    if (!bytes) return fail(bytes.error().kind == regular_file::Error::Kind::too_large ? TOO_LARGE : UNREADABLE);
    return decode_skin_png(*bytes);
}

DialogAnswer run_file_dialog(const std::vector<std::string>& argv) {
    if (argv.empty()) return DialogFailed{};
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return DialogFailed{};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return DialogFailed{};
    }
    std::string output;
    std::array<char, 4096> buffer;
    for (;;) {
        const ssize_t got = read(out[0], buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        // Far beyond any path; the rest is drained and dropped.
        if (output.size() < 131'072) output.append(buffer.data(), static_cast<std::size_t>(got));
    }
    close(out[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return DialogFailed{};
    if (!WIFEXITED(status)) return DialogFailed{};
    if (WEXITSTATUS(status) == 1) return DialogCancelled{};
    if (WEXITSTATUS(status) != 0) return DialogFailed{};
    const std::size_t line_end = output.find('\n');
    if (line_end != std::string::npos) output.resize(line_end);
    if (output.empty()) return DialogCancelled{};
    return std::filesystem::path(output);
}

std::vector<std::string> skin_dialog_command() {
    return {"zenity", "--file-selection", "--title=Choose a Tellwick PNG skin",
            "--file-filter=PNG skin (*.png) | *.png *.PNG"};
}

std::optional<SkinResult> pick_skin_file(const std::vector<std::string>& dialog) {
    const DialogAnswer answer = run_file_dialog(dialog);
    if (std::holds_alternative<DialogCancelled>(answer)) return std::nullopt;
    if (std::holds_alternative<DialogFailed>(answer)) return fail(PICKER_FAILED);
    return load_skin_file(std::get<std::filesystem::path>(answer));
}

PendingSkin& pending_skin() {
    static PendingSkin slot;
    return slot;
}

void skin_import_thread(std::vector<std::string> dialog) {
    std::optional<SkinResult> result = pick_skin_file(dialog);
    if (!result) return;
    PendingSkin& slot = pending_skin();
    const std::lock_guard<std::mutex> guard(slot.lock);
    slot.content = std::move(*result);
}

bool start_skin_import(armory::Armory& armory, std::vector<std::string> dialog) {
    try {
        std::thread(skin_import_thread, std::move(dialog)).detach();
        return true;
    } catch (const std::system_error& error) {
        spdlog::warn("Skin import: no worker thread: {}", error.what());
        armory.message = std::string(PICKER_FAILED);
        armory.dirty = true;
        return false;
    }
}

std::string store_skin(SkinResult result, bool in_run, profile::ProfileStore& store,
                       const std::filesystem::path& path) {
    // A file chosen while a run was still going is not kept for later.
    if (in_run) return std::string(IN_RUN);
    if (!result) return result.error();
    profile::Profile candidate = store.data;
    candidate.meta.custom_skin = std::move(*result);
    candidate.meta.skin = 3;
    if (auto committed = profile::commit_profile(store, std::move(candidate), path); !committed) {
        spdlog::warn("Skin save: {}", committed.error());
        return std::string(NOT_SAVED);
    }
    return std::string(IMPORTED);
}

void apply_imported_skin(engine::World& world) {
    std::optional<SkinResult> taken;
    {
        PendingSkin& slot = pending_skin();
        const std::lock_guard<std::mutex> guard(slot.lock);
        taken = std::move(slot.content);
        slot.content.reset();
    }
    if (!taken) return;
    auto* store = world.get_resource<profile::ProfileStore>();
    if (!store) return;
    const auto* ui = world.get_resource<hud::UiState>();
    const auto* state = world.get_resource<combat::RunState>();
    const bool in_run = ui && ui->started && state && !state->won && !state->dead;
    const auto* options = world.get_resource<launch::LaunchOptions>();
    const std::filesystem::path path = profile::profile_path(options ? *options : launch::LaunchOptions{});
    std::string message = store_skin(std::move(*taken), in_run, *store, path);
    if (auto* armory = world.get_resource<armory::Armory>()) {
        armory->message = std::move(message);
        armory->dirty = true;
    }
}

void SkinPlugin::build(engine::App& app) {
    // Before the armory's input, which then shows the stored skin and its status line.
    app.add_systems(engine::Update, apply_imported_skin | engine::in_set<phases::Presentation>());
}

}  // namespace skins

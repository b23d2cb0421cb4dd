#pragma once
// Builders of the updater's tests: update files with their digests, a base
// folder configured for a test server, and staged installation trees.

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/app_fixtures.hpp"
#include "update_server.hpp"
#include "updater/updater_native.hpp"

namespace updater_fixtures {

namespace fs = std::filesystem;

std::string sha256_hex(std::string_view bytes);

bool is_executable(const fs::path& path);
// Polls until no worker of `state` runs.
void wait_until_idle(updater_native::UpdateState& state);

// The probe report of a run that checked nothing.
inline constexpr const char* EMPTY_PROBE_REPORT =
    "{\n  \"available\": null,\n  \"message\": \"\",\n  \"passed\": false,\n  \"stage\": null\n}";

// Bytes that pass the executable check: the head of a real program of this machine.
std::string native_program();
// A package the game's reader accepts.
std::string valid_package();

updater_native::File file_entry(const std::string& url, std::string_view bytes);
std::string manifest_text(const updater_native::Release& release);

// A base folder with game.pak and an update.json naming `manifest_url`.
struct ConfiguredBase {
    explicit ConfiguredBase(const std::string& manifest_url);
    fs::path path() const { return folder.path(); }
    app_fixtures::ScratchFolder folder;
};

// Surroundings for in-process workers: the base folder, a small stand-in for
// the running program, the test authority and a clock that a test may fix.
updater_native::Surroundings test_surroundings(const fs::path& base, std::uint64_t clock = 0);

// A server publishing one release of version `version` made of `program` and
// `package`, with the manifest at /m/manifest.json and the files beside it.
struct PublishedRelease {
    updater_native::Release release;
    std::string program;
    std::string package;
};
PublishedRelease publish(update_server::Server& server, const std::string& version,
                         const std::string& program = native_program(), const std::string& package = valid_package());

// An installation with a complete staging folder:
//   root/TellwickDunmarrows, root/Data/game.pak,
//   root/Data/<stage>/{apply.exe, new.exe, new.pak, pending.json}
struct StagedTree {
    explicit StagedTree(const std::string& data_name = "Data", const std::string& stage_name = "update-stage-1");

    fs::path root() const { return folder.path(); }
    fs::path data() const { return root() / data_name; }
    fs::path stage() const { return data() / stage_name; }
    fs::path installed_program() const { return root() / "TellwickDunmarrows"; }
    fs::path installed_package() const { return data() / "game.pak"; }
    // Writes pending.json for `release`.
    void write_pending(const updater_native::Release& release) const;
    // Stages `program` in place of the new program, with a matching record.
    void stage_program(std::string program);

    app_fixtures::ScratchFolder folder;
    std::string data_name, stage_name;
    std::string old_program = "old program", old_package = "old package";
    std::string new_program = "#!/bin/sh\nexit 0\n", new_package = "new package";
    updater_native::Release release;
};

}  // namespace updater_fixtures

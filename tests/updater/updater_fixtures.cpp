/*
 * Produces the data the updater tests run on: digests, manifests, base folders, a served release
 * and a staged installation. The size and digest in a file entry are computed from the same bytes
 * that are then served or written, so the records of publish and StagedTree match their files. The
 * served manifest and pending.json both hold the compact text of a Release.
 */
#include "updater_fixtures.hpp"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include <fmt/format.h>

namespace updater_fixtures {

using app_fixtures::write_file;

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    // Two digits per byte keep leading zeros: byte 10 becomes "0a", so a 32-byte SHA-256 digest
    // gives 64 lower-case digits.
    for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

bool is_executable(const fs::path& path) {
    struct stat info{};
    // Only the owner's execute bit counts, and a path that stat cannot read gives false.
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IXUSR) != 0;
}

void wait_until_idle(updater_native::UpdateState& state) {
    while (updater_native::snapshot(state).busy) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::string native_program() {
    std::ifstream file("/proc/self/exe", std::ios::binary);
    std::string head(150'000, '\0');
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A program shorter than the buffer ends the read early; gcount tells how much arrived, and
    // the cut removes the unused zero bytes.
    head.resize(static_cast<std::size_t>(file.gcount()));
    return head;
}

std::string valid_package() { return app_fixtures::package_of({{"config/combat.json", "{}"}}); }

updater_native::File file_entry(const std::string& url, std::string_view bytes) {
    return updater_native::File{url, bytes.size(), sha256_hex(bytes)};
}

std::string manifest_text(const updater_native::Release& release) { return updater_native::compact_text(release); }

ConfiguredBase::ConfiguredBase(const std::string& manifest_url) {
    write_file(path() / "game.pak", valid_package());
    write_file(path() / "update.json", fmt::format(R"({{"manifest_url": "{}"}})", manifest_url));
}

updater_native::Surroundings test_surroundings(const fs::path& base, std::uint64_t clock) {
    const fs::path program = base / "running-program";
    // A file already there is kept, so several Surroundings can share one base folder.
    if (!fs::exists(program)) write_file(program, "the running program");
    std::function<std::uint64_t()> clock_ms = updater_native::milliseconds_since_epoch;
    // Zero selects the real clock, so a test cannot fix the time at 0.
    if (clock != 0) clock_ms = [clock] { return clock; };
    return updater_native::Surroundings{base, program, update_server::authority_file(), clock_ms};
}

PublishedRelease publish(update_server::Server& server, const std::string& version, const std::string& program,
                         const std::string& package) {
    PublishedRelease published{
        updater_native::Release{1, version, file_entry("TellwickDunmarrows", program), file_entry("game.pak", package)},
        program, package};
    server.serve("/m/manifest.json", manifest_text(published.release));
    server.serve("/m/TellwickDunmarrows", program);
    server.serve("/m/game.pak", package);
    return published;
}

StagedTree::StagedTree(const std::string& data_name_, const std::string& stage_name_)
    : data_name(data_name_), stage_name(stage_name_) {
    write_file(installed_program(), old_program);
    write_file(installed_package(), old_package);
    write_file(stage() / "apply.exe", "apply");
    write_file(stage() / "new.exe", new_program);
    write_file(stage() / "new.pak", new_package);
    release = updater_native::Release{1, "2.36.0", file_entry("TellwickDunmarrows", new_program),
                                      file_entry("game.pak", new_package)};
    write_pending(release);
}

void StagedTree::write_pending(const updater_native::Release& staged) const {
    write_file(stage() / "pending.json", updater_native::compact_text(staged));
}

void StagedTree::stage_program(std::string program) {
    new_program = std::move(program);
    write_file(stage() / "new.exe", new_program);
    // The digest must be taken after new_program is replaced, and pending.json rewritten last, or
    // the record would describe the former program.
    release.program = file_entry("TellwickDunmarrows", new_program);
    write_pending(release);
}

}  // namespace updater_fixtures

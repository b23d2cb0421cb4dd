// The import manifest check of start-up. The files it names are served from a package in
// memory beside the installed source lock, so that a manifest passes the file checks and
// meets every other rule: the pinned version, the required and scene keys, sizes and paths.
#include <string>

#include "app/game_files_check.hpp"
#include "app/packed_assets.hpp"
#include "fuzz_input.hpp"
#include "support/json_reader.hpp"

namespace {

using packed_assets::Bytes;

constexpr std::string_view LOCK =
    R"({"version":"tellwick-art-1","client":{"sha1":"15e50b7d07d25a660a05a6973882deb98901e95f"}})";
constexpr std::uint8_t PNG_START[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

void add(packed_assets::Package& package, const std::string& path, const Bytes& bytes) {
    package.entries[path] = {package.bytes.size(), bytes.size()};
    package.bytes.insert(package.bytes.end(), bytes.begin(), bytes.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes input = fuzz_input::bytes(data, size);
    packed_assets::PackageState state;
    state.kind = packed_assets::PackageState::Kind::valid;
    add(state.package, std::string(launch::SOURCE_LOCK_PATH), Bytes(LOCK.begin(), LOCK.end()));
    add(state.package, std::string(launch::IMPORT_MANIFEST_PATH), input);
    if (const auto listed = support::json::read<launch::ImportedAssets>(packed_assets::as_text(input))) {
        const Bytes png(std::begin(PNG_START), std::end(PNG_START));
        for (const auto& [key, texture] : listed->textures)
            if (packed_assets::is_valid_entry_path("assets/" + texture.path))
                add(state.package, "assets/" + texture.path, png);
    }
    // The base folder is never read: every path the check asks for lies in the package.
    const auto checked = launch::verify_game_files_in("/nonexistent-fuzz-base", state);
    if (checked)
        for (const auto& [key, texture] : checked->textures)
            fuzz_input::require(packed_assets::is_plain_relative_path(texture.path), "kept paths stay inside");
    return 0;
}

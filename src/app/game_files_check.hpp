#pragma once
// The check that the installation is complete before the engine starts: the
// source lock, the import manifest made for it, and the textures without
// which the first scene cannot be built.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/packed_assets.hpp"
#include "engine/assets/handle.hpp"
#include "engine/assets/image.hpp"
#include "support/json_reader.hpp"

namespace engine {
struct AudioSource;
struct Font;
}  // namespace engine

namespace launch {

struct Client {
    std::string sha1;
};

// config/tellwick-source.json
struct SourceLock {
    std::string version;
    Client client;
};

struct TextureRecord {
    std::string path;  // relative to the base folder's `assets`
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// assets/tellwick/import_manifest.json, checked; an engine resource from
// start-up on. The file never holds the handles: the scene set-up fills them
// when it starts loading the textures, the sounds and the font.
struct ImportedAssets {
    std::string version;
    std::string client_sha1;
    std::map<std::string, TextureRecord> textures;
    std::vector<engine::Handle<engine::Image>> texture_handles;
    std::vector<engine::Handle<engine::AudioSource>> sound_handles;
    std::optional<engine::Handle<engine::Font>> font;
};

// How the two files read: every key required, unknown keys skipped.
constexpr auto json_fields(support::json::As<Client>) {
    using namespace support::json;
    return fields(required("sha1", &Client::sha1));
}

constexpr auto json_fields(support::json::As<SourceLock>) {
    using namespace support::json;
    return fields(required("version", &SourceLock::version), required("client", &SourceLock::client));
}

constexpr auto json_fields(support::json::As<TextureRecord>) {
    using namespace support::json;
    return fields(required("path", &TextureRecord::path), required("width", &TextureRecord::width),
                  required("height", &TextureRecord::height));
}

constexpr auto json_fields(support::json::As<ImportedAssets>) {
    using namespace support::json;
    return fields(required("version", &ImportedAssets::version), required("client_sha1", &ImportedAssets::client_sha1),
                  required("textures", &ImportedAssets::textures));
}

inline constexpr std::array<std::string_view, 11> REQUIRED_TEXTURES = {
    "grass_top", "grass_side", "grass_overlay", "dirt",   "stone", "log_side",
    "log_top",   "leaves",     "player",        "zombie", "sword",
};

inline constexpr std::string_view SOURCE_LOCK_PATH = "config/tellwick-source.json";
inline constexpr std::string_view IMPORT_MANIFEST_PATH = "assets/tellwick/import_manifest.json";

// Every texture key a linked module declares it can look up (world/texture_lookup.hpp), in byte order;
// the check requires each of them after the required ones.
std::vector<std::string> looked_up_textures();

// Checks the game files under `base`, read with `package` as the package
// state; the error text names the first fault.
std::expected<ImportedAssets, std::string> verify_game_files_in(const std::filesystem::path& base,
                                                                const packed_assets::PackageState& package);

// The same check for the process's base folder.
std::expected<ImportedAssets, std::string> verify_game_files();

}  // namespace launch

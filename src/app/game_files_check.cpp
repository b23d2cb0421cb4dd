/*
 * Checks the installed files in a fixed order and stops at the first fault, whose text becomes the
 * error. The source lock is read first, then the import manifest, and the two must agree before
 * any texture is looked at. Textures are then checked in three passes: the required keys, the keys
 * that modules look up, and the paths of all entries. Every file read goes through one Reader,
 * which pairs the base folder with the package state. On success the parsed manifest is handed to
 * the caller.
 */
#include "app/game_files_check.hpp"

#include <algorithm>
#include <iterator>

#include "app/packed_assets.hpp"
#include "app/runtime.hpp"
#include "support/json_reader.hpp"
#include "world/texture_lookup.hpp"

namespace launch {

namespace {

using Failure = std::unexpected<std::string>;

// A game file as text, or the read or decoding error's text.
struct Reader {
    // Both members are references, so a Reader must not outlive the folder path and package state
    // it was made from.
    const std::filesystem::path& base;
    const packed_assets::PackageState& package;

    packed_assets::FileResult<packed_assets::Bytes> bytes(std::string_view relative) const {
        return packed_assets::read_game_file_from(base / relative, base, package);
    }
};

std::expected<std::string, std::string> read_text(const Reader& reader, std::string_view relative) {
    auto bytes = reader.bytes(relative);
    if (!bytes) return std::unexpected(bytes.error().message);
    std::string text(packed_assets::as_text(*bytes));
    // Checked before any JSON parsing, so badly encoded text is reported as a decoding error and
    // not as a syntax error.
    if (auto error = packed_assets::utf8_error(text)) return std::unexpected(*error);
    return text;
}

bool is_png(const packed_assets::Bytes& bytes) {
    static constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The size test must come first: std::equal takes its length from the signature and would read
    // past the end of a file shorter than eight bytes.
    return bytes.size() >= sizeof SIGNATURE && std::equal(std::begin(SIGNATURE), std::end(SIGNATURE), bytes.begin());
}

// A texture the scene looks up: listed, a plain path, a readable PNG file and a size.
std::expected<void, std::string> check_scene_texture(const Reader& reader, const ImportedAssets& manifest,
                                                     std::string_view key) {
    auto found = manifest.textures.find(std::string(key));
    if (found == manifest.textures.end()) return Failure("Texture definition missing: " + std::string(key));
    const TextureRecord& texture = found->second;
    // Shared by three faults: a path that is not plain, a file that cannot be read, and one
    // without the PNG signature.
    const std::string invalid_path = "Texture missing or path invalid: " + std::string(key);
    if (!packed_assets::is_plain_relative_path(texture.path)) return Failure(invalid_path);
    auto bytes = reader.bytes("assets/" + texture.path);
    if (!bytes || !is_png(*bytes)) return Failure(invalid_path);
    if (texture.width == 0 || texture.height == 0) return Failure("Invalid texture dimensions: " + std::string(key));
    return {};
}

bool is_skin(std::string_view key) { return key == "player" || key == "zombie"; }

// Stricter than check_scene_texture about place and skin size: tellwick/block/dirt.png has an
// accepted prefix, block/dirt.png does not. The file only has to be readable here; its signature
// is not examined.
std::expected<void, std::string> check_required_texture(const Reader& reader, const ImportedAssets& manifest,
                                                        std::string_view key) {
    auto found = manifest.textures.find(std::string(key));
    if (found == manifest.textures.end()) return Failure("Texture definition missing: " + std::string(key));
    const TextureRecord& texture = found->second;

    const std::string invalid_path = "Texture missing or path invalid: " + std::string(key);
    if (!texture.path.starts_with("tellwick/") || !packed_assets::is_plain_relative_path(texture.path))
        return Failure(invalid_path);
    if (!reader.bytes("assets/" + texture.path)) return Failure(invalid_path);

    if (texture.width == 0 || texture.height == 0) return Failure("Invalid texture dimensions: " + std::string(key));
    // These are the sizes the manifest declares, not ones decoded from the image. A player entry
    // of 64 x 32 is refused, while other keys may have any size above zero.
    if (is_skin(key) && (texture.width != 64 || texture.height != 64))
        return Failure("Unsupported skin format: " + std::string(key) + "; expected 64x64.");
    return {};
}

}  // namespace

std::vector<std::string> looked_up_textures() { return texture_lookup::checked_keys(); }

std::expected<ImportedAssets, std::string> verify_game_files_in(const std::filesystem::path& base,
                                                                const packed_assets::PackageState& package) {
    const Reader reader{base, package};
    auto lock_text = read_text(reader, SOURCE_LOCK_PATH);
    if (!lock_text) return Failure("Source version missing: " + lock_text.error());
    auto lock = support::json::read<SourceLock>(*lock_text);
    if (!lock) return Failure("Invalid source version: " + lock.error().describe());

    auto manifest_text = read_text(reader, IMPORT_MANIFEST_PATH);
    if (!manifest_text) return Failure("Import manifest missing: " + manifest_text.error());
    auto manifest = support::json::read<ImportedAssets>(*manifest_text);
    if (!manifest) return Failure("Invalid import manifest: " + manifest.error().describe());

    // Both the version and the client hash must match, so a manifest made for another client is
    // refused even under the same version name.
    if (manifest->version != lock->version || manifest->client_sha1 != lock->client.sha1)
        return Failure("Assets do not match the pinned Tellwick version.");

    for (std::string_view key : REQUIRED_TEXTURES)
        if (auto checked = check_required_texture(reader, *manifest, key); !checked) return Failure(checked.error());

    // Every key a module can look up, as the modules declare them: without this a
    // missing one would stop a running game or leave its piece out.
    for (const std::string& key : looked_up_textures())
        if (auto checked = check_scene_texture(reader, *manifest, key); !checked) return Failure(checked.error());

    // Every listed path is later loaded from the asset folder, so none may
    // leave it, required or not.
    for (const auto& [key, texture] : manifest->textures)
        if (!packed_assets::is_plain_relative_path(texture.path))
            return Failure("Texture missing or path invalid: " + key);

    // Dereferencing gives an lvalue, so the move is what spares a copy of the texture map. The
    // handle lists are still empty at this point.
    return std::move(*manifest);
}

std::expected<ImportedAssets, std::string> verify_game_files() {
    return verify_game_files_in(runtime::base_dir(), *packed_assets::PACKAGE);
}

}  // namespace launch

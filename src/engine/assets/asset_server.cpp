#include "engine/assets/asset_server.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/assets/image.hpp"
#include "engine/audio/audio_source.hpp"

namespace engine {

AssetReader disk_asset_reader(std::filesystem::path root) {
    return [root = std::move(root)](std::string_view path) -> std::expected<std::vector<std::uint8_t>, std::string> {
        std::filesystem::path full = root / std::filesystem::path(std::string(path));
        std::ifstream file(full, std::ios::binary);
        if (!file) return std::unexpected(full.string() + ": " + std::strerror(errno));
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    };
}

AssetServer::AssetServer() : reader_(disk_asset_reader("assets")) {
    register_loader<Image>({"png"}, [](std::span<const std::uint8_t> bytes, std::string_view) { return decode_png(bytes); });
    register_loader<AudioSource>({"ogg", "oga"}, [](std::span<const std::uint8_t> bytes, std::string_view) {
        return AudioSource::from_ogg_vorbis(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    });
}

LoadState AssetServer::load_state(AssetId id) const {
    auto it = states_.find(id);
    return it == states_.end() ? LoadState{} : it->second;
}

std::string AssetServer::extension_of(std::string_view path) {
    auto slash = path.find_last_of("/\\");
    auto dot = path.find_last_of('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    std::string ext(path.substr(dot + 1));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace engine

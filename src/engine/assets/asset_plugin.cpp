#include "engine/assets/asset_plugin.hpp"

#include "engine/audio/audio_source.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"

namespace engine {

void AssetPlugin::build(App& app) {
    AssetServer server;
    if (const auto* source = app.world().get_resource<AssetSourceReader>()) server.set_reader(source->reader);
    else server.set_reader(disk_asset_reader(std::filesystem::path(file_path)));
    app.insert_resource(std::move(server));
    register_asset_type<Image>(app);
    register_asset_type<Mesh>(app);
    register_asset_type<StandardMaterial>(app);
    // Sounds load with the other assets, whether or not a device plays them.
    register_asset_type<AudioSource>(app);
}

void ImagePlugin::build(App& app) { app.insert_resource(DefaultImageSampler{default_sampler}); }

}  // namespace engine

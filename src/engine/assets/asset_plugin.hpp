#pragma once
// Assets in the application: the AssetServer resource, one store per asset
// type, load requests served in PreUpdate (set AssetSystems) and event logs
// trimmed at the start of each frame. Images and Ogg Vorbis sounds load by
// default; register further asset types (fonts) with
// `register_asset_type<T>(app)` and a loader.

#include <filesystem>
#include <optional>
#include <string>

#include "engine/app.hpp"
#include "engine/assets/asset_server.hpp"
#include "engine/assets/image.hpp"

namespace engine {

struct AssetSystems {};

// Inserted before AssetPlugin is added, it replaces the default reader
// (files under the asset folder): the program's own game-file reader.
struct AssetSourceReader {
    AssetReader reader;
};

template <class T>
void register_asset_type(App& app) {
    if (app.world().contains_resource<Assets<T>>()) return;
    app.init_resource<Assets<T>>();
    app.add_systems(First, [](ResMut<Assets<T>> store) { store->trim_events(); });
    app.add_systems(PreUpdate, [](ResMut<AssetServer> server, ResMut<Assets<T>> store) {
        server->process_pending(*store);
    } | in_set<AssetSystems>());
}

struct AssetPlugin {
    std::string file_path = "assets";  // the asset root for the default reader
    void build(App& app);
};

// The sampler of images that do not carry their own.
struct ImagePlugin {
    SamplerDescriptor default_sampler = SamplerDescriptor::linear();
    static ImagePlugin default_nearest() { return ImagePlugin{SamplerDescriptor::nearest()}; }
    void build(App& app);
};

}  // namespace engine

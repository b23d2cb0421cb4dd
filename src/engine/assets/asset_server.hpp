#pragma once
// Loading assets by path. Every read goes through one pluggable reader (the
// program registers its own game-file reader); bytes are turned into assets
// by loaders registered per type and file extension. Requests queue up and
// are served when the store of their type is next processed, once per frame.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "engine/assets/asset_store.hpp"

namespace engine {

// Reads an asset path (relative to the asset root) into bytes, or an error text.
using AssetReader = std::function<std::expected<std::vector<std::uint8_t>, std::string>(std::string_view path)>;

// The reader used when the program registers none: files under a root folder.
AssetReader disk_asset_reader(std::filesystem::path root);

enum class LoadStateKind : std::uint8_t { NotLoaded, Loading, Loaded, Failed };

struct LoadState {
    LoadStateKind kind = LoadStateKind::NotLoaded;
    std::string error;  // set when Failed

    bool is_loaded() const { return kind == LoadStateKind::Loaded; }
    bool is_failed() const { return kind == LoadStateKind::Failed; }
};

class AssetServer {
public:
    template <class T>
    using Loader = std::function<std::expected<T, std::string>(std::span<const std::uint8_t> bytes, std::string_view path)>;

    AssetServer();

    void set_reader(AssetReader reader) { reader_ = std::move(reader); }

    // Makes `load<T>` accept files with these extensions (without the dot).
    template <class T>
    void register_loader(std::vector<std::string> extensions, Loader<T> loader) {
        auto erased = std::make_shared<Loader<T>>(std::move(loader));
        for (auto& ext : extensions) loaders_[{std::type_index(typeid(T)), ext}] = erased;
    }

    // Requests the asset at path; the same path always gives the same handle.
    template <class T>
    Handle<T> load(std::string_view path) {
        std::string key = std::string(path);
        auto found = by_path_.find({std::type_index(typeid(T)), key});
        if (found != by_path_.end()) return Handle<T>{found->second};
        Handle<T> handle{AssetId::next()};
        by_path_[{std::type_index(typeid(T)), key}] = handle.id;
        // Without a loader nothing would ever serve the request: it fails at once.
        if (!loaders_.contains({std::type_index(typeid(T)), extension_of(path)})) {
            states_[handle.id] = LoadState{LoadStateKind::Failed, "no loader for " + key};
            return handle;
        }
        states_[handle.id] = LoadState{LoadStateKind::Loading, {}};
        pending_[std::type_index(typeid(T))].push_back(Pending{handle.id, key});
        return handle;
    }

    LoadState load_state(AssetId id) const;
    bool is_loaded(AssetId id) const { return load_state(id).is_loaded(); }

    // Serves the queued requests of type T into its store.
    template <class T>
    void process_pending(Assets<T>& store) {
        auto queue = pending_.find(std::type_index(typeid(T)));
        if (queue == pending_.end() || queue->second.empty()) return;
        std::vector<Pending> work = std::move(queue->second);
        queue->second.clear();
        for (const Pending& request : work) {
            auto result = load_now<T>(request.path);
            if (result) {
                store.insert(request.id, std::move(*result));
                states_[request.id] = LoadState{LoadStateKind::Loaded, {}};
            } else {
                states_[request.id] = LoadState{LoadStateKind::Failed, result.error()};
            }
        }
    }

    // Reads and decodes at once, without a handle.
    template <class T>
    std::expected<T, std::string> load_now(std::string_view path) const {
        auto loader = loaders_.find({std::type_index(typeid(T)), extension_of(path)});
        if (loader == loaders_.end()) return std::unexpected("no loader for " + std::string(path));
        auto bytes = reader_(path);
        if (!bytes) return std::unexpected(bytes.error());
        const auto& typed = *static_cast<const Loader<T>*>(loader->second.get());
        return typed(*bytes, path);
    }

private:
    struct Pending {
        AssetId id;
        std::string path;
    };
    static std::string extension_of(std::string_view path);

    AssetReader reader_;
    std::map<std::pair<std::type_index, std::string>, std::shared_ptr<void>> loaders_;
    std::map<std::pair<std::type_index, std::string>, AssetId> by_path_;
    std::map<AssetId, LoadState> states_;
    std::map<std::type_index, std::vector<Pending>> pending_;
};

}  // namespace engine

#pragma once
// Loading assets by path. Every read goes through one pluggable reader (the
// program registers its own game-file reader); bytes are turned into assets
// by loaders registered per type and file extension. Requests queue up and
// are served when the store of their type is next processed, once per frame.
// With worker threads set, loaders registered as safe off the main thread
// read and decode there, and each finished asset enters its store at the next
// processing; the others are still served on the processing thread.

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
// With worker threads it is called from them too, several reads at a time.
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

// Where a loader may run: only on the thread that processes its store, or
// on the worker threads as well (it shares nothing unguarded).
enum class LoaderThreads : std::uint8_t { Caller, Any };

// A finished load waiting for its store: the asset (type-erased), or the error text.
struct FinishedLoad {
    AssetId id;
    std::expected<std::shared_ptr<void>, std::string> result;
};

// Threads that run load jobs in the order they were given and keep the
// results by asset type until they are taken.
class LoadWorkers {
public:
    using Job = std::function<std::expected<std::shared_ptr<void>, std::string>()>;

    explicit LoadWorkers(std::size_t threads);
    ~LoadWorkers();  // drops the jobs not yet started and waits for the others
    LoadWorkers(const LoadWorkers&) = delete;
    LoadWorkers& operator=(const LoadWorkers&) = delete;

    void submit(std::type_index type, AssetId id, Job job);
    std::vector<FinishedLoad> take_finished(std::type_index type);
    std::size_t thread_count() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// One worker per processor this process may run on, keeping one for the
// main thread, at least one and at most four.
std::size_t default_load_worker_count();

class AssetServer {
public:
    template <class T>
    using Loader =
        std::function<std::expected<T, std::string>(std::span<const std::uint8_t> bytes, std::string_view path)>;

    AssetServer();
    // One server per application: its loads in flight belong to it alone.
    AssetServer(const AssetServer&) = delete;
    AssetServer& operator=(const AssetServer&) = delete;
    AssetServer(AssetServer&&) = default;
    AssetServer& operator=(AssetServer&&) = default;

    void set_reader(AssetReader reader) { reader_ = std::make_shared<const AssetReader>(std::move(reader)); }

    // Later requests of off-main-thread types go to this many worker
    // threads; 0 serves every request on the processing thread. While loads
    // are out with the workers, the running threads stay.
    void set_worker_threads(std::size_t count);
    std::size_t worker_threads() const { return workers_ ? workers_->thread_count() : 0; }

    // Makes `load<T>` accept files with these extensions (without the dot).
    template <class T>
    void register_loader(std::vector<std::string> extensions, Loader<T> loader,
                         LoaderThreads threads = LoaderThreads::Caller) {
        auto erased = std::make_shared<Loader<T>>(std::move(loader));
        for (auto& ext : extensions) loaders_[{std::type_index(typeid(T)), ext}] = LoaderEntry{erased, threads};
    }

    // Requests the asset at path; the same path always gives the same handle.
    template <class T>
    Handle<T> load(std::string_view path) {
        const std::type_index type(typeid(T));
        std::string key = std::string(path);
        auto found = by_path_.find({type, key});
        if (found != by_path_.end()) return Handle<T>{found->second};
        Handle<T> handle{AssetId::next()};
        by_path_[{type, key}] = handle.id;
        auto loader = loaders_.find({type, extension_of(path)});
        // Without a loader nothing would ever serve the request: it fails at once.
        if (loader == loaders_.end()) {
            states_[handle.id] = LoadState{LoadStateKind::Failed, "no loader for " + key};
            return handle;
        }
        states_[handle.id] = LoadState{LoadStateKind::Loading, {}};
        if (workers_ && loader->second.threads == LoaderThreads::Any) {
            workers_->submit(type, handle.id,
                             [reader = reader_, typed = loader->second.loader,
                              key]() -> std::expected<std::shared_ptr<void>, std::string> {
                                 auto result =
                                     read_and_decode<T>(*reader, *static_cast<const Loader<T>*>(typed.get()), key);
                                 if (!result) return std::unexpected(std::move(result.error()));
                                 return std::make_shared<T>(std::move(*result));
                             });
            ++in_flight_;
        } else {
            pending_[type].push_back(Pending{handle.id, key});
        }
        return handle;
    }

    LoadState load_state(AssetId id) const;
    bool is_loaded(AssetId id) const { return load_state(id).is_loaded(); }

    // Serves the queued requests of type T into its store, and stores the
    // loads the workers have finished since the last call.
    template <class T>
    void process_pending(Assets<T>& store) {
        const std::type_index type(typeid(T));
        if (auto queue = pending_.find(type); queue != pending_.end() && !queue->second.empty()) {
            std::vector<Pending> work = std::move(queue->second);
            queue->second.clear();
            for (const Pending& request : work) finish(store, request.id, load_now<T>(request.path));
        }
        if (in_flight_ == 0 || !workers_) return;
        for (FinishedLoad& done : workers_->take_finished(type)) {
            --in_flight_;
            if (done.result)
                finish(store, done.id, std::expected<T, std::string>(std::move(*static_cast<T*>(done.result->get()))));
            else finish(store, done.id, std::expected<T, std::string>(std::unexpected(std::move(done.result.error()))));
        }
    }

    // Reads and decodes at once, without a handle.
    template <class T>
    std::expected<T, std::string> load_now(std::string_view path) const {
        auto loader = loaders_.find({std::type_index(typeid(T)), extension_of(path)});
        if (loader == loaders_.end()) return std::unexpected("no loader for " + std::string(path));
        return read_and_decode<T>(*reader_, *static_cast<const Loader<T>*>(loader->second.loader.get()), path);
    }

private:
    struct Pending {
        AssetId id;
        std::string path;
    };
    struct LoaderEntry {
        std::shared_ptr<void> loader;  // a Loader<T>
        LoaderThreads threads = LoaderThreads::Caller;
    };
    static std::string extension_of(std::string_view path);

    template <class T>
    static std::expected<T, std::string> read_and_decode(const AssetReader& reader, const Loader<T>& loader,
                                                         std::string_view path) {
        auto bytes = reader(path);
        if (!bytes) return std::unexpected(bytes.error());
        // A decoder knows only the bytes: the report must still say which file was damaged.
        auto decoded = loader(*bytes, path);
        if (!decoded) return std::unexpected(std::string(path) + ": " + decoded.error());
        return decoded;
    }

    template <class T>
    void finish(Assets<T>& store, AssetId id, std::expected<T, std::string> result) {
        if (result) {
            store.insert(id, std::move(*result));
            states_[id] = LoadState{LoadStateKind::Loaded, {}};
        } else {
            states_[id] = LoadState{LoadStateKind::Failed, std::move(result.error())};
        }
    }

    std::shared_ptr<const AssetReader> reader_;
    std::map<std::pair<std::type_index, std::string>, LoaderEntry> loaders_;
    std::map<std::pair<std::type_index, std::string>, AssetId> by_path_;
    std::map<AssetId, LoadState> states_;
    std::map<std::type_index, std::vector<Pending>> pending_;
    std::size_t in_flight_ = 0;  // handed to the workers, not yet stored
    // Shared so the server stays movable; the last owner stops the threads.
    std::shared_ptr<LoadWorkers> workers_;
};

}  // namespace engine

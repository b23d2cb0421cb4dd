/*
 * Runs load jobs on background threads and sets up the server's default reader and loaders. A job
 * goes from submit() into one queue, is run by a worker without the lock, and its result waits
 * under its asset type until take_finished() hands it to the thread that owns the store. Workers
 * therefore never touch a store or the server's state maps.
 */
#include "engine/assets/asset_server.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "engine/assets/image.hpp"
#include "engine/audio/audio_source.hpp"
#include "support/regular_file.hpp"

namespace engine {

AssetReader disk_asset_reader(std::filesystem::path root) {
    return [root = std::move(root)](std::string_view path) -> std::expected<std::vector<std::uint8_t>, std::string> {
        std::filesystem::path full = root / std::filesystem::path(std::string(path));
        auto bytes = regular_file::read(full);
        if (!bytes) return std::unexpected(full.string() + ": " + bytes.error().message);
        return std::move(*bytes);
    };
}

// --- worker threads ----------------------------------------------------------------------------

namespace {
constexpr int LOAD_NICENESS = 10;
}

// The mutex guards jobs, finished and stopping. The thread list is filled by the constructor and
// joined by the destructor, outside the lock, because the workers never read it.
struct LoadWorkers::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    struct Queued {
        std::type_index type;
        AssetId id;
        Job job;
    };
    std::deque<Queued> jobs;
    std::map<std::type_index, std::vector<FinishedLoad>> finished;
    bool stopping = false;
    std::vector<std::thread> threads;

    void run() {
        // Loads give way to the frame: on a machine with few processors the
        // main thread and the rasteriser's threads come first. (Linux gives
        // each thread its own nice value.)
        setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), LOAD_NICENESS);
        std::unique_lock lock(mutex);
        while (true) {
            // The condition is tested before sleeping, so a job queued before this thread began to
            // wait is still picked up.
            wake.wait(lock, [&] { return stopping || !jobs.empty(); });
            if (stopping) return;
            Queued next = std::move(jobs.front());
            jobs.pop_front();
            // Reading and decoding happen unlocked; otherwise one slow load would block submit(),
            // take_finished() and the other workers.
            lock.unlock();
            FinishedLoad done = run_guarded(next.id, next.job);
            lock.lock();
            finished[next.type].push_back(std::move(done));
        }
    }

    // A loader that throws fails its asset instead of the process.
    static FinishedLoad run_guarded(AssetId id, const Job& job) {
        try {
            return FinishedLoad{id, job()};
        } catch (const std::exception& error) {
            return FinishedLoad{id, std::unexpected(std::string(error.what()))};
        }
    }
};

// The threads hold a plain pointer to the shared state, which stays valid because the destructor
// joins them before releasing it.
LoadWorkers::LoadWorkers(std::size_t threads) : shared_(std::make_shared<Shared>()) {
    for (std::size_t i = 0; i < threads; ++i)
        shared_->threads.emplace_back([shared = shared_.get()] { shared->run(); });
}

LoadWorkers::~LoadWorkers() {
    {
        // Changing the flag under the lock keeps a worker from missing it between testing the
        // condition and falling asleep.
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        shared_->jobs.clear();
    }
    shared_->wake.notify_all();
    for (std::thread& thread : shared_->threads) thread.join();
}

void LoadWorkers::submit(std::type_index type, AssetId id, Job job) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->jobs.push_back(Shared::Queued{type, id, std::move(job)});
    }
    shared_->wake.notify_one();
}

// Each result is handed out once. With several workers the order is that of completion, not of
// submission.
std::vector<FinishedLoad> LoadWorkers::take_finished(std::type_index type) {
    std::lock_guard lock(shared_->mutex);
    auto found = shared_->finished.find(type);
    if (found == shared_->finished.end()) return {};
    return std::exchange(found->second, {});
}

std::size_t LoadWorkers::thread_count() const { return shared_->threads.size(); }

std::size_t default_load_worker_count() {
    cpu_set_t usable;
    CPU_ZERO(&usable);
    // hardware_concurrency() may return 0 when the count is unknown; this value stays in use only
    // if the affinity call below fails.
    std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
    if (sched_getaffinity(0, sizeof usable, &usable) == 0) processors = static_cast<std::size_t>(CPU_COUNT(&usable));
    // With 1 usable processor this gives 1, with 4 it gives 3, with 16 it gives 4.
    return std::clamp<std::size_t>(processors > 1 ? processors - 1 : 1, 1, 4);
}

// --- the server --------------------------------------------------------------------------------

AssetServer::AssetServer() : reader_(std::make_shared<const AssetReader>(disk_asset_reader("assets"))) {
    // libpng and libvorbisfile keep all their state per call: safe on any thread.
    register_loader<Image>(
        {"png"}, [](std::span<const std::uint8_t> bytes, std::string_view) { return decode_png(bytes); },
        LoaderThreads::Any);
    register_loader<AudioSource>(
        {"ogg", "oga"},
        [](std::span<const std::uint8_t> bytes, std::string_view) {
            // The loader sees only a borrowed view of the bytes, so the sound gets its own copy.
            return AudioSource::from_ogg_vorbis(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        },
        LoaderThreads::Any);
}

void AssetServer::set_worker_threads(std::size_t count) {
    // Replacing the workers now would discard their queued jobs and results: in_flight_ would
    // never return to 0 and those assets would stay Loading.
    if (in_flight_ > 0 || worker_threads() == count) return;
    workers_ = count == 0 ? nullptr : std::make_shared<LoadWorkers>(count);
}

// An id the server has not recorded reads as NotLoaded, and asking adds no entry.
LoadState AssetServer::load_state(AssetId id) const {
    auto it = states_.find(id);
    return it == states_.end() ? LoadState{} : it->second;
}

std::string AssetServer::extension_of(std::string_view path) {
    auto slash = path.find_last_of("/\\");
    auto dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "v1.2/readme" has its dot at 2 and slash at
    // 4, so the result is empty.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    std::string ext(path.substr(dot + 1));
    // "Icon.PNG" gives "png", while register_loader keeps extensions as written, so they must be
    // registered in lower case. The unsigned char cast is needed because tolower is undefined for
    // negative values.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace engine

/*
 * Checks the asset store, the PNG codec, image resizing and the asset server, including loads on
 * worker threads. Server tests supply an in-memory reader in place of real files, request handles
 * with load(), then run frames until the results show up in the Assets store or as a failed load
 * state. HeldReader adds a gate to that reader, so a test decides when reads may proceed and can
 * look at the state before and after.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/assets/asset_plugin.hpp"
#include "engine/assets/asset_server.hpp"
#include "engine/assets/image.hpp"
#include "engine/prelude.hpp"

using namespace engine;

TEST(assets_store, events_come_in_order_and_each_reader_sees_each_once) {
    Assets<int> store;
    // The cursor holds this reader's position, which is why a second read with it returns nothing.
    AssetEventCursor reader;
    Handle<int> a = store.add(1);
    *store.get_mut(a) = 2;
    store.remove(a);
    auto events = store.read_events(reader);
    EXPECT_EQ(events,
              (std::vector<AssetEvent>{
                  {AssetEventKind::Added, a.id}, {AssetEventKind::Modified, a.id}, {AssetEventKind::Removed, a.id}}));
    EXPECT_TRUE(store.read_events(reader).empty());
    // Reading does not modify; writing through get_mut does.
    Handle<int> b = store.add(5);
    std::uint64_t before = store.version(b.id);
    EXPECT_EQ(*store.get(b), 5);
    EXPECT_EQ(store.version(b.id), before);
    // The returned value is ignored on purpose: asking for mutable access is enough to raise the
    // version, even when nothing is written.
    store.get_mut(b);
    EXPECT_GT(store.version(b.id), before);
}

TEST(assets_store, events_live_for_the_frame_they_happen_in_and_the_next) {
    Assets<int> store;
    AssetEventCursor late_reader;
    store.add(1);
    store.trim_events();  // end of the frame with the add
    EXPECT_EQ(store.read_events(late_reader).size(), 1u);
    // A fresh cursor has read nothing yet, so the empty result below must come from the second
    // trim and not from the reader's position.
    AssetEventCursor later_reader;
    store.trim_events();
    EXPECT_TRUE(store.read_events(later_reader).empty());
}

namespace {

std::vector<std::uint8_t> tiny_png() {
    Image image = Image::filled(2, 1, {10, 20, 30, 255});
    // The second pixel has four different channel values, so swapped channels or a lost alpha
    // would show up after a round trip.
    image.set_pixel(1, 0, {200, 100, 50, 128});
    return *encode_png(image);
}

// A reader over an in-memory folder, standing in for the program's own.
AssetReader memory_reader(std::map<std::string, std::vector<std::uint8_t>> files) {
    // The closure owns the files and hands out a copy on each read. The return type is spelled out
    // because the two returns have different types, and the error text is compared word for word
    // by the tests.
    return [files = std::move(files)](std::string_view path) -> std::expected<std::vector<std::uint8_t>, std::string> {
        auto found = files.find(std::string(path));
        if (found == files.end()) return std::unexpected("no entry " + std::string(path));
        return found->second;
    };
}

}  // namespace

TEST(assets_server, every_load_goes_through_the_registered_reader) {
    App app;
    app.insert_resource(AssetSourceReader{memory_reader({{"tellwick/a.png", tiny_png()}})});
    app.add_plugins(AssetPlugin{});
    auto& server = app.world().resource_mut<AssetServer>();
    Handle<Image> found = server.load<Image>("tellwick/a.png");
    Handle<Image> missing = server.load<Image>("tellwick/b.png");
    EXPECT_EQ(server.load<Image>("tellwick/a.png"), found);
    // load() only hands out a handle; the entry stays Loading until a frame has run.
    EXPECT_EQ(server.load_state(found.id).kind, LoadStateKind::Loading);
    app.update();
    const auto& loaded = app.world().resource<AssetServer>();
    EXPECT_TRUE(loaded.is_loaded(found.id));
    const Image* image = app.world().resource<Assets<Image>>().get(found);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixel(1, 0), (std::array<std::uint8_t, 4>{200, 100, 50, 128}));
    EXPECT_TRUE(image->sampler.is_default());
    LoadState failed = loaded.load_state(missing.id);
    EXPECT_TRUE(failed.is_failed());
    EXPECT_EQ(failed.error, "no entry tellwick/b.png");  // the reader's error unchanged
}

TEST(assets_server, unknown_extensions_and_broken_files_fail_their_load) {
    AssetServer server;
    // Each file fails at a different stage: x.png has a loader but its three bytes do not decode,
    // while y.bmp is present in the reader but has no loader for its extension.
    server.set_reader(memory_reader({{"x.png", {1, 2, 3}}, {"y.bmp", {0}}}));
    EXPECT_FALSE(server.load_now<Image>("x.png").has_value());
    auto unknown = server.load_now<Image>("y.bmp");
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error(), "no loader for y.bmp");
}

TEST(assets_png, encoding_and_decoding_keep_every_byte) {
    Image image = Image::filled(3, 2, {1, 2, 3, 4});
    // Alpha 0 with non-zero colour catches a codec that drops or premultiplies the colour of
    // transparent pixels.
    image.set_pixel(2, 1, {255, 0, 128, 0});
    auto decoded = decode_png(*encode_png(image));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, 3u);
    EXPECT_EQ(decoded->height, 2u);
    EXPECT_EQ(decoded->data, image.data);
}

TEST(assets_png, truncated_files_are_refused_with_a_reason) {
    std::vector<std::uint8_t> bytes = tiny_png();
    // Half the file still has the PNG signature but has lost its closing chunk, so the decoder
    // gets past the signature and must notice the missing data.
    bytes.resize(bytes.size() / 2);
    auto decoded = decode_png(bytes);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_NE(decoded.error().find("invalid PNG"), std::string::npos);
}

TEST(assets_image, resizing_keeps_the_overlapping_pixels) {
    Image image = Image::filled(2, 2, {9, 9, 9, 9});
    image.set_pixel(1, 1, {1, 2, 3, 4});
    image.mip_level_count = 2;
    // Going from 2x2 to 3x1 keeps the first two pixels of row 0, fills the new third one with
    // zeros and drops row 1 with its marked pixel. That leaves 3 * 1 * 4 = 12 bytes, and the mip
    // count falls back to 1.
    image.resize(3, 1);
    EXPECT_EQ(image.data.size(), 12u);
    EXPECT_EQ(image.pixel(1, 0), (std::array<std::uint8_t, 4>{9, 9, 9, 9}));
    EXPECT_EQ(image.pixel(2, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(image.mip_level_count, 1u);
}

TEST(assets_png, a_header_claiming_a_huge_size_is_refused_before_allocating) {
    std::vector<std::uint8_t> bytes = tiny_png();
    // Width and height are the first fields of the header chunk (bytes 16 to
    // 23); claim 20000 x 20000 (1.6 GB of pixels) and fix the chunk's
    // checksum so only the size is wrong.
    for (int field : {16, 20}) {
        // PNG integers are big-endian: 0x00004E20 is 20000.
        bytes[field] = 0x00;
        bytes[field + 1] = 0x00;
        bytes[field + 2] = 0x4E;
        bytes[field + 3] = 0x20;
    }
    std::uint32_t crc = 0xFFFFFFFFu;
    // The checksum covers the chunk's type and data, 4 + 13 bytes at 12 to 28, but not the length
    // field before them; the stored checksum follows at 29.
    for (std::size_t i = 12; i < 29; ++i) {
        crc ^= bytes[i];
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int k = 0; k < 4; ++k) bytes[29 + k] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
    auto decoded = decode_png(bytes);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), "invalid PNG: Invalid IHDR data");  // refused at the header
}

// --- loads on worker threads -----------------------------------------------------------------------

namespace {

// A reader that holds every read until the test opens it, counting the reads.
struct HeldReader {
    // State shared between the test and the reading threads. The mutex guards opened; reads is
    // atomic so the test can look at it without locking.
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened_cv;
        bool opened = false;
        std::atomic<int> reads{0};
    };
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();

    AssetReader reader(std::map<std::string, std::vector<std::uint8_t>> files) const {
        // Capturing the shared_ptr by value keeps the gate alive for as long as any copy of the
        // reader exists, even if the HeldReader is gone.
        return [gate = gate, inner = memory_reader(std::move(files))](std::string_view path) {
            std::unique_lock lock(gate->mutex);
            // Waiting releases the mutex, so several reads can be held at once. The predicate
            // handles spurious wakeups and lets reads that start after open() pass straight
            // through. The lock is then kept until the read returns, so released reads run one at
            // a time.
            gate->opened_cv.wait(lock, [&] { return gate->opened; });
            // Counted after the gate and before the lookup, so held reads do not count but reads
            // of missing paths do.
            ++gate->reads;
            return inner(path);
        };
    }
    void open() const {
        std::lock_guard lock(gate->mutex);
        // Set under the mutex so that a reader cannot test the flag, miss the notification and
        // then sleep for good. It is never reset, so the gate stays open.
        gate->opened = true;
        gate->opened_cv.notify_all();
    }
};

// Updates until `done` holds, for at most two seconds.
template <class Done>
bool update_until(App& app, Done done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The condition is tested before the first update, so no frame runs if it already holds. The
    // time limit is checked between frames only and cannot interrupt a long update.
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        app.update();
        // Gives the workers time to finish reads between frames instead of spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

TEST(assets_server, worker_loads_enter_the_store_in_a_later_frame_once_each) {
    HeldReader held;
    App app;
    app.insert_resource(AssetSourceReader{held.reader({{"a.png", tiny_png()}, {"bad.png", {1, 2, 3}}})});
    app.add_plugins(AssetPlugin{});
    auto& server = app.world().resource_mut<AssetServer>();
    // Must come before the loads: a read on this thread would wait at the closed gate, and open()
    // further down would never be reached.
    server.set_worker_threads(2);
    ASSERT_EQ(server.worker_threads(), 2u);
    const Handle<Image> a = server.load<Image>("a.png");
    const Handle<Image> bad = server.load<Image>("bad.png");
    const Handle<Image> missing = server.load<Image>("missing.png");
    // A repeated request while the first is still pending must share its handle and add no read,
    // which the count at the end confirms.
    EXPECT_EQ(server.load<Image>("a.png"), a);

    // The reads are held: the frame goes by without them.
    app.update();
    const auto& loader = app.world().resource<AssetServer>();
    EXPECT_EQ(loader.load_state(a.id).kind, LoadStateKind::Loading);
    EXPECT_FALSE(app.world().resource<Assets<Image>>().contains(a.id));

    held.open();
    ASSERT_TRUE(update_until(app, [&] {
        return loader.is_loaded(a.id) && loader.load_state(bad.id).is_failed() &&
               loader.load_state(missing.id).is_failed();
    }));
    EXPECT_EQ(app.world().resource<Assets<Image>>().get(a)->pixel(1, 0),
              (std::array<std::uint8_t, 4>{200, 100, 50, 128}));
    // bad.png is read successfully and fails in the decoder, while missing.png fails in the
    // reader, whose text arrives unchanged.
    EXPECT_NE(loader.load_state(bad.id).error.find("not a PNG"), std::string::npos);
    EXPECT_EQ(loader.load_state(missing.id).error, "no entry missing.png");
    EXPECT_EQ(held.gate->reads.load(), 3);  // one read per path
}

TEST(assets_server, loaders_bound_to_the_main_thread_still_load_in_the_frame) {
    struct Note {
        std::string text;
    };
    App app;
    app.insert_resource(AssetSourceReader{memory_reader({{"a.txt", {'h', 'i'}}})});
    app.add_plugins(AssetPlugin{});
    register_asset_type<Note>(app);
    auto& server = app.world().resource_mut<AssetServer>();
    server.register_loader<Note>({"txt"}, [](std::span<const std::uint8_t> bytes, std::string_view) {
        return std::expected<Note, std::string>(Note{std::string(bytes.begin(), bytes.end())});
    });
    // A worker is available, yet a single update() with no waiting must be enough for this loader.
    server.set_worker_threads(1);
    const Handle<Note> note = server.load<Note>("a.txt");
    app.update();
    ASSERT_TRUE(app.world().resource<AssetServer>().is_loaded(note.id));
    EXPECT_EQ(app.world().resource<Assets<Note>>().get(note)->text, "hi");
}

TEST(assets_server, dropping_the_server_with_loads_held_ends_its_threads) {
    // Declared outside the inner scope so that the read count can still be checked once the server
    // is destroyed.
    HeldReader held;
    {
        AssetServer server;
        server.set_reader(held.reader({{"a.png", tiny_png()}}));
        server.set_worker_threads(1);
        server.load<Image>("a.png");
        server.load<Image>("b.png");
        // Opening has to happen before the scope ends, or a worker inside the reader would still
        // be blocked at the gate while the server is being destroyed.
        held.open();  // the first read may be under way; the second is dropped
    }
    // Only an upper bound is checked, since how many reads began before the server went away
    // depends on thread timing.
    EXPECT_LE(held.gate->reads.load(), 2);
}

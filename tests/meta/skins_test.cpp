// Skin import: the checks and decoding of chosen PNG files, the dialog process and the profile.
#include <gtest/gtest.h>

#include <png.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "meta/skins.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// An RGBA image filled by `pixel(x, y)`, encoded by libpng.
Bytes png_of(std::uint32_t w, std::uint32_t h, const std::function<std::array<std::uint8_t, 4>(int, int)>& pixel) {
    // Rows are stored from top to bottom with four bytes per pixel. The cast comes first so that
    // the product is computed in size_t and not in 32 bits.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const auto p = pixel(static_cast<int>(x), static_cast<int>(y));
            std::memcpy(&rgba[(static_cast<std::size_t>(y) * w + x) * 4], p.data(), 4);
        }
    png_image image;
    // libpng's simplified interface expects the structure to be zeroed before the version and the
    // image fields are set.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // The first call has no output buffer and just reports the size needed. The second writes into
    // a buffer of that size and updates size to the bytes used, which is why the vector is resized
    // afterwards.
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr));
    Bytes out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr));
    out.resize(size);
    return out;
}

// The color encodes the position, red as x * 4 and green as y * 4, so a decoded pixel shows where
// it came from. Up to 63 the values stay within a byte; the 128-pixel image wraps around, which
// does not matter to a size check.
std::array<std::uint8_t, 4> opaque(int x, int y) {
    return {static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 4), 90, 255};
}

Bytes skin64() { return png_of(64, 64, opaque); }

// Writes the highest byte first, as PNG stores its integers. The four bytes from at onwards must
// already exist.
void put_be32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Computes the CRC-32 that PNG uses, bit by bit. The register starts with all bits set and is
// inverted at the end; without either step the chunks built here would be rejected as damaged.
std::uint32_t crc_of(const Bytes& data) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::uint8_t byte : data) {
        c ^= byte;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

// Lays out a PNG chunk as length, type, data and CRC. The length counts the data alone, while the
// CRC covers type and data, so a chunk is 12 bytes longer than its data.
Bytes chunk(std::string_view type, const Bytes& data) {
    Bytes out(4);
    put_be32(out, 0, static_cast<std::uint32_t>(data.size()));
    Bytes typed(type.begin(), type.end());
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    Bytes crc(4);
    put_be32(crc, 0, crc_of(typed));
    out.insert(out.end(), crc.begin(), crc.end());
    return out;
}

std::size_t chunks_before_iend(const Bytes& png) {
    std::size_t count = 0;
    // Starts after the 8-byte signature and steps from chunk to chunk by the stored length plus
    // 12. The loop ends at IEND, which is not counted, or when too few bytes remain for another
    // chunk.
    for (std::size_t at = 8; at + 12 <= png.size(); ++count) {
        const std::uint32_t length =
            static_cast<std::uint32_t>(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        if (std::memcmp(&png[at + 4], "IEND", 4) == 0) break;
        at += length + 12;
    }
    return count;
}

// Inserts chunks right after IHDR (at byte 33).
Bytes with_chunks(Bytes png, const std::vector<Bytes>& chunks) {
    // Each insertion goes to the same place and pushes the earlier ones back, so walking the list
    // in reverse leaves the chunks in their given order. Byte 33 is 8 for the signature plus 25
    // for IHDR with its 13 data bytes.
    for (auto it = chunks.rbegin(); it != chunks.rend(); ++it) png.insert(png.begin() + 33, it->begin(), it->end());
    return png;
}

// Gives an empty string on success, so accepted and refused files can be compared in the same way.
std::string decode_error(const Bytes& bytes) {
    const skins::SkinResult result = skins::decode_skin_png(bytes);
    return result ? "" : result.error();
}

std::uint8_t alpha(const skins::CustomSkin& skin, int x, int y) { return skin.rgba[(y * 64 + x) * 4 + 3]; }

TEST(skin_decode, refuses_each_kind_of_bad_file_with_its_message) {
    Bytes corrupted_crc = skin64();
    corrupted_crc[29] ^= 0x01;  // IHDR's stored CRC
    Bytes trailing = skin64();
    trailing.push_back(0);
    Bytes long_iend = skin64();
    // Cuts off the empty 12-byte IEND and appends one with four data bytes. Its CRC is correct, so
    // the data itself is the reason for the refusal.
    long_iend.resize(long_iend.size() - 12);
    const Bytes iend = chunk("IEND", {1, 2, 3, 4});
    long_iend.insert(long_iend.end(), iend.begin(), iend.end());
    const Bytes whole = skin64();
    const Bytes short_file(whole.begin(), whole.begin() + 20);
    Bytes huge = skin64();
    // Overwrites the width at byte 16 without updating the CRC. Expecting WRONG_SIZE and not
    // DAMAGED fixes the order of the checks: dimensions are judged before the checksum.
    put_be32(huge, 16, 0x7FFFFFFF);
    Bytes truncated = skin64();
    truncated.resize(truncated.size() / 2);
    Bytes jpeg{0xFF, 0xD8, 0xFF, 0xE0};
    jpeg.resize(600, 0x20);
    // The data of this one chunk already has the size of the limit, so the complete file is
    // certain to exceed it.
    Bytes too_large = with_chunks(skin64(), {chunk("tEXt", Bytes(skins::MAX_SKIN_FILE_BYTES, 'a'))});
    // An acTL chunk is what marks a PNG as animated; its contents are zeros because its presence
    // is enough here.
    Bytes animated = with_chunks(skin64(), {chunk("acTL", Bytes(8, 0))});

    const struct {
        const char* name;
        Bytes bytes;
        std::string_view message;
    } cases[] = {
        {"jpeg named png", jpeg, skins::NOT_PNG},
        {"too short", short_file, skins::NOT_PNG},
        {"64 x 48", png_of(64, 48, opaque), skins::WRONG_SIZE},
        {"128 x 128", png_of(128, 128, opaque), skins::WRONG_SIZE},
        {"huge dimensions", huge, skins::WRONG_SIZE},
        {"corrupted CRC", corrupted_crc, skins::DAMAGED},
        {"bytes after IEND", trailing, skins::DAMAGED},
        {"IEND with data", long_iend, skins::DAMAGED},
        {"truncated", truncated, skins::DAMAGED},
        {"over 256 KB", too_large, skins::TOO_LARGE},
        {"animated", animated, skins::ANIMATED},
        {"transparent", png_of(64, 64, [](int, int) { return std::array<std::uint8_t, 4>{9, 9, 9, 0}; }),
         skins::TRANSPARENT},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_error(c.bytes), c.message) << c.name;
}

TEST(skin_decode, keeps_a_valid_skin_and_the_chunk_limit_exactly) {
    const skins::SkinResult skin = skins::decode_skin_png(skin64());
    ASSERT_TRUE(skin) << skin.error();
    // 64 x 64 pixels of four bytes each.
    EXPECT_EQ(skin->rgba.size(), 16'384u);
    EXPECT_FALSE(skin->slim);
    EXPECT_EQ(skin->rgba[(5 * 64 + 7) * 4], 28);  // red of (7, 5)
    // 1,023 chunks before IEND pass, 1,024 do not.
    const std::size_t own = chunks_before_iend(skin64());
    const Bytes filler = chunk("prVt", {1, 2, 3});
    // The encoder's own chunks count towards the limit, so the filler is reduced by them. The
    // fillers have valid checksums, which leaves their number as the difference between the two
    // cases.
    EXPECT_EQ(decode_error(with_chunks(skin64(), std::vector<Bytes>(1023 - own, filler))), "");
    EXPECT_EQ(decode_error(with_chunks(skin64(), std::vector<Bytes>(1024 - own, filler))), skins::DAMAGED);
}

TEST(skin_decode, converts_a_legacy_skin) {
    // Right leg front (x 4..7, y 20..31) striped by column; the hat quadrant fully opaque.
    const Bytes legacy = png_of(64, 32, [](int x, int y) -> std::array<std::uint8_t, 4> {
        // Makes the whole right half opaque, including the hat area. An opaque hat would cover the
        // head, and the conversion is expected to clear it.
        if (x >= 32) return {200, 10, 10, 255};
        if (y >= 16) return {static_cast<std::uint8_t>(x * 10), 50, 50, 255};
        return {10, 10, 10, 255};
    });
    const skins::SkinResult skin = skins::decode_skin_png(legacy);
    ASSERT_TRUE(skin) << skin.error();
    // Source column 4 + 3 - i lands in destination column 20 + i.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(skin->rgba[(52 * 64 + 20 + i) * 4], (7 - i) * 10) << i;
    EXPECT_EQ(alpha(*skin, 40, 5), 0) << "an opaque hat layer is dropped";
    EXPECT_EQ(alpha(*skin, 20, 50), 255);
    EXPECT_EQ(alpha(*skin, 5, 50), 0) << "the lower half outside the mirrored limbs stays clear";
    EXPECT_EQ(alpha(*skin, 50, 60), 0);
}

// Gives each test a fresh temporary folder and removes it with its contents afterwards, so files
// from one test cannot affect another.
class skin_files : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "skin_files_XXXXXX").string();
        // mkdtemp creates the folder and replaces the X characters in the string itself, so base
        // must be taken from pattern after the call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        base = pattern;
    }
    void TearDown() override { fs::remove_all(base); }
    fs::path write(const std::string& name, const Bytes& bytes) {
        const fs::path path = base / name;
        // The stream is a temporary that is closed at the end of this statement, so the contents
        // are written out before the path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    fs::path base;
};

TEST_F(skin_files, checks_the_name_and_size_before_reading) {
    const Bytes good = skin64();
    // The extension is compared without regard to case, and the names after it show that it has to
    // be the last one.
    EXPECT_TRUE(skins::load_skin_file(write("Skin.PNG", good)));
    EXPECT_EQ(skins::load_skin_file(write("skin.png.txt", good)).error(), skins::NOT_PNG_NAME);
    EXPECT_EQ(skins::load_skin_file(write("skin", good)).error(), skins::NOT_PNG_NAME);
    EXPECT_EQ(skins::load_skin_file(base / "gone.png").error(), skins::UNREADABLE);
    // Exactly the limit is read (and then judged as a PNG); one byte more is refused unread.
    Bytes limit = with_chunks(good, {chunk("tEXt", Bytes(skins::MAX_SKIN_FILE_BYTES - good.size() - 12, 'a'))});
    ASSERT_EQ(limit.size(), skins::MAX_SKIN_FILE_BYTES);
    EXPECT_TRUE(skins::load_skin_file(write("limit.png", limit)));
    limit.push_back(0);
    EXPECT_EQ(skins::load_skin_file(write("over.png", limit)).error(), skins::TOO_LARGE);
    // A pipe with no writer and a link to a device are refused unread.
    ASSERT_EQ(::mkfifo((base / "pipe.png").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", base / "zero.png");
    EXPECT_EQ(skins::load_skin_file(base / "pipe.png").error(), skins::UNREADABLE);
    EXPECT_EQ(skins::load_skin_file(base / "zero.png").error(), skins::UNREADABLE);
}

TEST_F(skin_files, the_dialog_process_answers_with_a_path_a_cancel_or_a_failure) {
    const fs::path skin = write("chosen.png", skin64());
    // The path comes back as data: quotes and spaces in it are not interpreted.
    const std::string odd = (base / "it's a $(skin).png").string();
    // printf stands in for the dialog program and prints the path as a dialog would. The newline
    // at the end of the output is not part of the returned path.
    const auto path = skins::run_file_dialog({"printf", "%s\n", odd});
    ASSERT_TRUE(std::holds_alternative<fs::path>(path));
    EXPECT_EQ(std::get<fs::path>(path).string(), odd);

    // A program that runs but fails without output counts as a cancel, while one that cannot be
    // started counts as a failure.
    EXPECT_TRUE(std::holds_alternative<skins::DialogCancelled>(skins::run_file_dialog({"false"})));
    EXPECT_TRUE(std::holds_alternative<skins::DialogFailed>(skins::run_file_dialog({"no-such-dialog-program"})));

    // The result has two layers: an empty optional means that the user cancelled, and a filled one
    // holds either the skin or an error message. Both layers are tested before the skin counts as
    // picked.
    const auto picked = skins::pick_skin_file({"printf", "%s\n", skin.string()});
    ASSERT_TRUE(picked && *picked);
    EXPECT_FALSE(skins::pick_skin_file({"false"}).has_value());
    EXPECT_EQ(skins::pick_skin_file({"no-such-dialog-program"})->error(), skins::PICKER_FAILED);
}

TEST_F(skin_files, a_worker_hands_its_result_to_the_slot_and_a_cancel_leaves_it) {
    const fs::path skin = write("chosen.png", skin64());
    // The slot is shared by the whole process, so the test empties it at the start and again at
    // the end to leave nothing for others.
    skins::PendingSkin& slot = skins::pending_skin();
    slot.content.reset();
    // The worker function is called directly, so the slot can be read as soon as it returns. This
    // file was never created, yet the expected message concerns its name, since the name is
    // checked before the file is opened. The cancel that follows must leave that error in place.
    skins::skin_import_thread({"printf", "%s\n", (base / "bad.txt").string()});
    skins::skin_import_thread({"false"});
    ASSERT_TRUE(slot.content.has_value());
    EXPECT_EQ(slot.content->error(), skins::NOT_PNG_NAME);
    skins::skin_import_thread({"printf", "%s\n", skin.string()});
    ASSERT_TRUE(slot.content.has_value());
    EXPECT_TRUE(*slot.content) << "the later result replaces the one not yet taken";
    slot.content.reset();
}

TEST_F(skin_files, storing_a_skin_commits_the_profile_or_reports_why_not) {
    const fs::path file = base / "profile.json";
    profile::ProfileStore store{profile::default_profile(), std::nullopt, true};
    class_progression::repair(store.data.meta);
    const skins::SkinResult skin = skins::decode_skin_png(skin64());
    ASSERT_TRUE(skin);

    // A valid skin is still refused during a run, and an import error is passed on as its own
    // message. Neither attempt may create the profile file, which is checked before the successful
    // store.
    EXPECT_EQ(skins::store_skin(*skin, true, store, file), skins::IN_RUN);
    EXPECT_EQ(skins::store_skin(std::unexpected(std::string(skins::DAMAGED)), false, store, file), skins::DAMAGED);
    EXPECT_FALSE(fs::exists(file));

    EXPECT_EQ(skins::store_skin(*skin, false, store, file), skins::IMPORTED);
    // Importing also selects the skin: index 3 goes with the custom image stored in the profile.
    EXPECT_EQ(store.data.meta.skin, 3u);
    EXPECT_EQ(store.data.meta.custom_skin, *skin);
    ASSERT_TRUE(fs::exists(file));

    profile::ProfileStore read_only{profile::default_profile(), std::nullopt, false};
    EXPECT_EQ(skins::store_skin(*skin, false, read_only, file), skins::NOT_SAVED);
    // A store that may not be written keeps its profile in memory unchanged too, so the game does
    // not show a skin that would be gone after a restart.
    EXPECT_FALSE(read_only.data.meta.custom_skin.has_value());
}

}  // namespace

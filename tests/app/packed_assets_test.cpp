/*
 * Checks the resource package from its bytes up to the readers built on it. A package is an 8-byte
 * tag, an 8-byte little-endian index length, a JSON index that gives an offset and a length for
 * each path, and then the data those offsets count into. The first tests damage one of these parts
 * at a time and compare the parser's message. The later ones open packages from disk and follow a
 * read: its path is made relative to the base folder, then answered by the package or the disk, or
 * refused. The kind of an error matters throughout, because a missing file must stay
 * distinguishable from a refused or broken one.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/packed_assets.hpp"
#include "app_fixtures.hpp"

namespace {

using namespace app_fixtures;
using packed_assets::Bytes;
using packed_assets::PackageState;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Folds success and failure into one string, so a single comparison covers both. No parser message
// may therefore equal "(valid)".
std::string parse_error(std::string_view file) {
    auto package = packed_assets::parse_package(bytes_of(file));
    return package ? std::string("(valid)") : package.error();
}

// Writes the lowest byte first by shifting, so the result does not depend on the byte order of the
// machine: 3 becomes 03 followed by seven zero bytes.
std::string u64_le(std::uint64_t value) {
    std::string bytes;
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// Builds an index with one entry. The path is pasted into the JSON unescaped, so a caller who
// wants a backslash has to pass it already escaped.
std::string index_with(std::string_view path, std::uint64_t offset, std::uint64_t length) {
    return "{\"version\": 1, \"files\": {\"" + std::string(path) + "\": {\"offset\": " + std::to_string(offset) +
           ", \"length\": " + std::to_string(length) + "}}}";
}

TEST(packed_assets, header_and_index_size_are_checked_before_the_index) {
    EXPECT_EQ(parse_error(""), "Invalid resource package header");
    // Tag and length take 16 bytes together; 8 + 7 is one short.
    EXPECT_EQ(parse_error("TDPAK001" + std::string(7, '\0')), "Invalid resource package header");
    EXPECT_EQ(parse_error("TDPAK002" + u64_le(0)), "Invalid resource package header");
    // Index lengths that overflow, or reach past the file's end.
    EXPECT_EQ(parse_error("TDPAK001" + u64_le(~std::uint64_t{0} - 15)), "Invalid package index size");
    // Adding the 16 header bytes to this length wraps round to 15, so a check that simply added
    // them would let it pass. The length on the line before wraps to exactly 0.
    EXPECT_EQ(parse_error("TDPAK001" + u64_le(~std::uint64_t{0})), "Invalid package index size");
    // The index claims 3 bytes and 2 follow.
    EXPECT_EQ(parse_error("TDPAK001" + u64_le(3) + "{}"), "Invalid package index size");
    // N = 0 passes the size test and fails as an empty JSON document.
    std::string empty_index = parse_error("TDPAK001" + u64_le(0));
    EXPECT_NE(empty_index, "Invalid package index size");
    EXPECT_NE(empty_index, "(valid)");
}

TEST(packed_assets, index_form_and_version) {
    EXPECT_EQ(parse_error(package_bytes("{\"version\": 2, \"files\": {}}", "")),
              "Unsupported resource package version");
    // Unknown members are ignored, both beside the known ones and inside an entry, so a package
    // may carry extra notes.
    EXPECT_EQ(parse_error(package_bytes("{\"version\": 1, \"files\": {}, \"extra\": [1]}", "")), "(valid)");
    EXPECT_EQ(parse_error(package_bytes("{\"version\": 1, \"files\": {\"config/a\": {\"offset\": 0, \"length\": 1, "
                                        "\"note\": \"x\"}}}",
                                        "A")),
              "(valid)");
    // Trailing white space inside the index is fine, anything else is not.
    EXPECT_EQ(parse_error(package_bytes("{\"version\": 1, \"files\": {}}  \n", "")), "(valid)");
    // These fail as malformed, not as an unsupported version: text after the index, a missing
    // member, a wrong root, a repeated "version", a negative version and an entry without a
    // length.
    for (const char* index : {"{\"version\": 1, \"files\": {}} x", "{\"version\": 1}", "[]",
                              "{\"version\": 1, \"version\": 1, \"files\": {}}", "{\"version\": -1, \"files\": {}}",
                              "{\"version\": 1, \"files\": {\"config/a\": {\"offset\": 0}}}"}) {
        std::string error = parse_error(package_bytes(index, ""));
        EXPECT_NE(error, "(valid)") << index;
        EXPECT_NE(error, "Unsupported resource package version") << index;
    }
}

TEST(packed_assets, every_escaping_or_malformed_entry_path_is_refused) {
    for (const char* path :
         {"a/./b", "a/../b", "a//b", "a/", "/a", "a\\\\b", "", "..", ".", "../config/x", "config/../../etc/passwd"}) {
        // Offset and length are 0, which is a valid range even with no data, so the path alone can
        // cause the refusal.
        std::string index = index_with(path, 0, 0);
        std::string shown = path;
        // The escaped pair in the JSON is decoded to one backslash, and the message shows the
        // decoded path.
        if (shown == "a\\\\b") shown = "a\\b";
        EXPECT_EQ(parse_error(package_bytes(index, "")), "Invalid package entry: " + shown) << path;
    }
}

TEST(packed_assets, entry_ranges_must_lie_in_the_data_region) {
    const std::string data = "0123456789";
    EXPECT_EQ(parse_error(package_bytes(index_with("config/a", 4, 6), data)), "(valid)");  // ends at the end
    // An empty entry may start exactly at the end of the data. One byte further, at 11, it is
    // refused even though it reads nothing.
    EXPECT_EQ(parse_error(package_bytes(index_with("config/a", 10, 0), data)), "(valid)");
    EXPECT_EQ(parse_error(package_bytes(index_with("config/a", 4, 7), data)), "Invalid package entry: config/a");
    EXPECT_EQ(parse_error(package_bytes(index_with("config/a", 11, 0), data)), "Invalid package entry: config/a");
    // offset + length overflows 64 bits
    EXPECT_EQ(parse_error(package_bytes(index_with("config/a", 2, 18446744073709551615u), data)),
              "Invalid package entry: config/a");
    // Both sums wrap to 1, which would look like a range inside the 10 bytes. The check therefore
    // has to compare without adding first.
    EXPECT_EQ(parse_error(package_bytes(index_with("config/a", 18446744073709551615u, 2), data)),
              "Invalid package entry: config/a");
}

TEST(packed_assets, the_first_bad_entry_in_path_order_is_named) {
    // Both entries reach past the empty data, and "b" stands first in the text. Naming "a" shows
    // that the entries are checked in sorted order, so the message does not depend on how the
    // index was written.
    std::string index =
        "{\"version\": 1, \"files\": {\"b\": {\"offset\": 0, \"length\": 99}, \"a\": {\"offset\": 0, \"length\": 99}}}";
    EXPECT_EQ(parse_error(package_bytes(index, "")), "Invalid package entry: a");
}

TEST(packed_assets, a_truncated_package_is_an_error_not_a_crash) {
    // The cuts below fall in the header, in the index and in the data. Losing even the last byte
    // has to fail, because an entry then reaches past the end.
    std::string whole = package_of({{"assets/x.png", "PNGDATA"}, {"config/combat.json", "{}"}});
    EXPECT_EQ(parse_error(whole), "(valid)");
    // Every shorter prefix fails cleanly.
    for (std::size_t size = 0; size < whole.size(); ++size)
        EXPECT_NE(parse_error(whole.substr(0, size)), "(valid)") << size;
}

TEST(packed_assets, reading_entries) {
    // In "abcdefg" the first "config/a" covers "cde" and the second covers "f", so the text read
    // back tells which one was kept. A repeated path is accepted here, unlike a repeated
    // "version".
    std::string file = package_bytes(
        "{\"version\": 1, \"files\": {\"config/a\": {\"offset\": 2, \"length\": 3}, \"config/b\": {\"offset\": 0, "
        "\"length\": 4}, \"config/a\": {\"offset\": 5, \"length\": 1}}}",
        "abcdefg");
    auto package = packed_assets::parse_package(bytes_of(file));
    ASSERT_TRUE(package) << package.error();
    auto a = packed_assets::read_packed(*package, "config/a");  // the later member wins
    ASSERT_TRUE(a);
    EXPECT_EQ(packed_assets::as_text(*a), "f");
    auto b = packed_assets::read_packed(*package, "config/b");  // entries may overlap
    ASSERT_TRUE(b);
    EXPECT_EQ(packed_assets::as_text(*b), "abcd");
    // Lookup is case-sensitive, and the error's message is the path that was asked for.
    auto missing = packed_assets::read_packed(*package, "config/C");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is_not_found());
    EXPECT_EQ(missing.error().message, "config/C");

    auto empty = packed_assets::parse_package(bytes_of(package_bytes("{\"version\": 1, \"files\": {}}", "")));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(packed_assets::read_packed(*empty, "config/a").error().is_not_found());
}

// Gives each test a fresh base folder with loose files and a package beside them. The combat file
// exists in both with different text, so what a read returns tells where it came from.
struct packed_assets_routing : ::testing::Test {
    ScratchFolder base;
    PackageState package;

    void SetUp() override {
        write_file(base.path() / "config/combat.json", "disk combat");
        write_file(base.path() / "save/profile.json", "disk profile");
        write_file(base.path() / "Assets/x.png", "disk capital");
        write_file(base.path() / "game.pak", package_of({{"config/combat.json", "packed combat"},
                                                         {"assets/tellwick/x.png", "packed x"},
                                                         {"assets/tellwick/font/vanilla.ttf", "packed font"}}));
        package = packed_assets::open_package(base.path() / "game.pak");
        // A fatal failure in SetUp keeps the test body from running with a package that did not
        // open.
        ASSERT_EQ(package.kind, PackageState::Kind::valid);
    }

    std::string read(const fs::path& path, const PackageState& state) {
        auto bytes = packed_assets::read_game_file_from(path, base.path(), state);
        return bytes ? std::string(packed_assets::as_text(*bytes)) : "error: " + bytes.error().message;
    }
};

TEST_F(packed_assets_routing, a_valid_package_serves_assets_and_config_and_the_disk_the_rest) {
    EXPECT_EQ(read(base.path() / "config/combat.json", package), "packed combat");
    EXPECT_EQ(read(base.path() / "save/profile.json", package), "disk profile");
    // Backslashes count as separators before the package is searched, so this spelling finds the
    // entry stored with forward slashes.
    EXPECT_EQ(read(base.path() / "assets\\tellwick\\x.png", package), "packed x");
    // The folder name is compared with its case: "Assets" is not "assets", so the package is
    // passed over and the disk answers.
    EXPECT_EQ(read(base.path() / "Assets/x.png", package), "disk capital");
    EXPECT_EQ(read(base.path() / "assets" / "tellwick/font/vanilla.ttf", package), "packed font");
    auto missing = packed_assets::read_game_file_from(base.path() / "config/forest.json", base.path(), package);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is_not_found());
    // For a file the package should serve, the message holds the path relative to the base folder,
    // not the full path.
    EXPECT_EQ(missing.error().message, "config/forest.json");
}

TEST_F(packed_assets_routing, without_a_package_everything_comes_from_the_disk) {
    PackageState absent = packed_assets::open_package(base.path() / "no-such.pak");
    // A package file that does not exist is a normal state and not an error, and reads then go to
    // the disk.
    EXPECT_EQ(absent.kind, PackageState::Kind::absent);
    EXPECT_EQ(read(base.path() / "config/combat.json", absent), "disk combat");
    // Backslashes and "." components name the same file as in a package.
    EXPECT_EQ(read(base.path() / "config\\combat.json", absent), "disk combat");
    EXPECT_EQ(read(base.path() / "./config/./combat.json", absent), "disk combat");
    EXPECT_EQ(read(base.path() / "./config/combat.json", package), "packed combat");
    auto missing = packed_assets::read_game_file_from(base.path() / "config/forest.json", base.path(), absent);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is_not_found());
}

TEST_F(packed_assets_routing, an_invalid_package_fails_every_read_under_the_base_folder) {
    write_file(base.path() / "bad.pak", "TDPAK0");
    PackageState invalid = packed_assets::open_package(base.path() / "bad.pak");
    ASSERT_EQ(invalid.kind, PackageState::Kind::invalid);
    // The profile would come from the disk beside a valid package, yet it fails here too. The
    // error is not "not found", so a caller cannot take a damaged package for a first start with
    // no save file.
    auto settings = packed_assets::read_game_file_from(base.path() / "save/profile.json", base.path(), invalid);
    ASSERT_FALSE(settings);
    EXPECT_FALSE(settings.error().is_not_found());
    EXPECT_EQ(settings.error().message, "Invalid resource package header");

    ScratchFolder elsewhere;
    write_file(elsewhere.path() / "outside.txt", "outside");
    // Files outside the base folder do not depend on the package, so a broken one does not stop
    // them from being read.
    EXPECT_EQ(read(elsewhere.path() / "outside.txt", invalid), "outside");
    EXPECT_EQ(read(elsewhere.path() / "outside.txt", package), "outside");
}

TEST_F(packed_assets_routing, paths_that_climb_out_of_the_base_folder_are_refused) {
    ScratchFolder elsewhere;
    write_file(elsewhere.path() / "secret.txt", "secret");
    // The path starts under "assets", but its two ".." steps lead through the base folder to its
    // parent and from there into the other folder. Looking at the first component would not be
    // enough to catch it.
    const fs::path climbing = base.path() / "assets/../.." / elsewhere.path().filename() / "secret.txt";
    PackageState absent;
    // The refusal has to come before the choice between package and disk, so it is the same with
    // and without a package.
    for (const PackageState* state : {&absent, &package}) {
        auto bytes = packed_assets::read_game_file_from(climbing, base.path(), *state);
        ASSERT_FALSE(bytes);
        EXPECT_FALSE(bytes.error().is_not_found());
        EXPECT_TRUE(bytes.error().message.starts_with("Game file path leaves the base folder: "));
    }
}

TEST(packed_assets, a_file_kept_by_the_player_is_refused_unread_above_its_bound) {
    ScratchFolder folder;
    const fs::path path = folder.path() / "save/kept.json";
    write_file(path, "0123456789");
    // The bound is inclusive: 10 bytes pass a bound of 10 and are refused at 9.
    auto at_bound = packed_assets::read_game_file(path, 10);
    ASSERT_TRUE(at_bound);
    EXPECT_EQ(packed_assets::as_text(*at_bound), "0123456789");
    auto above = packed_assets::read_game_file(path, 9);
    ASSERT_FALSE(above);
    EXPECT_TRUE(above.error().is_too_large());
    // Too large and not found are separate kinds, so a caller can tell an existing oversized file
    // from one that was never written.
    EXPECT_FALSE(above.error().is_not_found());
    auto missing = packed_assets::read_game_file(folder.path() / "save/none.json", 9);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is_not_found());
}

// A pipe with no writer would block the read for good, a link to /dev/zero would fill the memory:
// each is refused unread, bound or none. A folder stays an unreadable file, as it always was.
TEST(packed_assets, a_file_that_is_not_regular_is_refused_unread) {
    ScratchFolder folder;
    const fs::path pipe = folder.path() / "save/pipe.json";
    const fs::path device = folder.path() / "save/device.json";
    const fs::path nested = folder.path() / "save/folder.json";
    fs::create_directories(nested);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    // The link itself is harmless to look at; its target is the device, so the check has to follow
    // the link to see what would be read.
    fs::create_symlink("/dev/zero", device);
    for (const fs::path& path : {pipe, device}) {
        // The three calls cover a read with a bound, one without, and the plain disk read. If the
        // check were lost, opening the pipe would block and the test would hang instead of
        // failing.
        for (const auto& read : {packed_assets::read_game_file(path, 1 << 20), packed_assets::read_game_file(path),
                                 packed_assets::read_disk_file(path)}) {
            ASSERT_FALSE(read) << path;
            EXPECT_TRUE(read.error().is_not_regular()) << path;
            EXPECT_EQ(read.error().message, "Not a regular file") << path;
        }
    }
    auto in_a_folder = packed_assets::read_game_file(nested, 1 << 20);
    ASSERT_FALSE(in_a_folder);
    // A folder gets neither of the two kinds, so callers that handle those treat it as some other
    // read error.
    EXPECT_FALSE(in_a_folder.error().is_not_regular() || in_a_folder.error().is_not_found());
    // Behind the engine's asset reader too, with the kind kept.
    fs::create_directories(folder.path() / "assets");
    ASSERT_EQ(::mkfifo((folder.path() / "assets/sound.ogg").c_str(), 0644), 0);
    auto asset = packed_assets::read_game_file_from(folder.path() / "assets/sound.ogg", folder.path(), PackageState{});
    ASSERT_FALSE(asset);
    EXPECT_TRUE(asset.error().is_not_regular());
}

TEST(packed_assets, a_packed_base_folder_reads_like_the_loose_one) {
    ScratchFolder packed;
    // The packer is expected one folder above the one that holds the game's executable, so moving
    // either build output breaks this path.
    const fs::path packer = fs::path(GAME_EXECUTABLE).parent_path().parent_path() / "pak_packer";
    auto packing = run_program(packer, {GAME_BASE_DIR, (packed.path() / "game.pak").string()});
    ASSERT_EQ(packing.exit_code, 0) << packing.err;
    PackageState package = packed_assets::open_package(packed.path() / "game.pak");
    ASSERT_EQ(package.kind, PackageState::Kind::valid) << package.error;

    auto loose = game_files_below(GAME_BASE_DIR);
    // With an empty list the loop below would pass without comparing a single file.
    ASSERT_FALSE(loose.empty());
    // The loop finds files missing from the package; equal counts also rule out extra entries that
    // the loop would not notice.
    EXPECT_EQ(package.package.entries.size(), loose.size());
    for (const auto& [path, bytes] : loose) {
        // The same relative path under a packed base folder with no loose files.
        auto read = packed_assets::read_game_file_from(packed.path() / path, packed.path(), package);
        ASSERT_TRUE(read) << path;
        EXPECT_EQ(packed_assets::as_text(*read), bytes) << path;
    }
}

TEST(packed_assets, plain_relative_paths) {
    // This check is looser than the one for package entries: doubled slashes and "." components
    // are accepted here, although an index holding such a path is refused.
    for (const char* path : {"tellwick/a.png", "tellwick//a.png", "tellwick/./a.png", "tellwick\\a.png"})
        EXPECT_TRUE(packed_assets::is_plain_relative_path(path)) << path;
    // Besides "..", it refuses absolute paths, drive prefixes with or without a slash, and paths
    // that name no file, such as "" and "./".
    for (const char* path : {"", "/etc/passwd", "\\x", "tellwick/../a.png", "..\\a", "C:/a.png", "c:a", ".", "./"})
        EXPECT_FALSE(packed_assets::is_plain_relative_path(path)) << path;
}

// The accepted text holds sequences of one to four bytes. The refused ones are a byte that UTF-8
// never uses, a sequence cut short, an overlong form of "/", a surrogate (D800), a value above
// 10FFFF (110000) and a continuation byte with nothing before it.
TEST(packed_assets, utf8_decoding) {
    EXPECT_FALSE(packed_assets::utf8_error("plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
    for (std::string_view bad : {"\xFF", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\x80"})
        EXPECT_TRUE(packed_assets::utf8_error(bad)) << testing::PrintToString(bad);
}

}  // namespace

namespace {

TEST(packed_assets, the_engine_reader_refuses_asset_paths_that_leave_the_asset_folder) {
    packed_assets::PackedAssetReader reader;
    // Paths are taken relative to the asset folder, so the first one is refused although its
    // target lies within the game's base folder. The empty path is refused with the same message.
    for (const char* path : {"../config/combat.json", "/etc/passwd", "tellwick/../../save/profile.json", ""}) {
        auto bytes = reader(path);
        ASSERT_FALSE(bytes) << path;
        EXPECT_EQ(bytes.error(), "Asset path leaves the asset folder: " + std::string(path));
    }
    auto missing = reader("tellwick/no-such-file.png");
    ASSERT_FALSE(missing);
    // Called as a function, the reader gives its error as plain text, here the system's wording
    // without the path.
    EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST(packed_assets, the_asset_reader_keeps_the_kind_of_a_file_error) {
    packed_assets::PackedAssetReader reader;
    // Unlike the call operator, read() returns the error with its kind, so a caller can tell a
    // missing asset from a refused path without comparing texts.
    const auto missing = reader.read("tellwick/no-such-file.png");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is_not_found());
    const auto outside = reader.read("../config/combat.json");
    ASSERT_FALSE(outside);
    EXPECT_FALSE(outside.error().is_not_found());
}

}  // namespace

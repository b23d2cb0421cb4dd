#pragma once
// The resource package `game.pak` and the one reader of game files.
//
// A package is "TDPAK001", a little-endian u64 index length N, N bytes of a
// JSON index {"version": 1, "files": {path: {"offset", "length"}}} and the
// data region. Every game file goes through read_game_file, which serves
// paths under `assets` and `config` from a valid package and everything else
// from the disk.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/regular_file.hpp"

namespace packed_assets {

using Bytes = std::vector<std::uint8_t>;

// The bytes of a game file seen as text (no copy, no decoding).
std::string_view as_text(const Bytes& bytes);

// Why `text` is not valid UTF-8 ("invalid UTF-8 sequence at byte N"), or
// nothing when it is.
std::optional<std::string> utf8_error(std::string_view text);

struct FileError {
    enum class Kind { not_found, too_large, not_regular, other };
    Kind kind = Kind::other;
    std::string message;

    bool is_not_found() const { return kind == Kind::not_found; }
    bool is_too_large() const { return kind == Kind::too_large; }
    // A pipe, a device or a socket where a file should be (never read).
    bool is_not_regular() const { return kind == Kind::not_regular; }
};

template <class T>
using FileResult = std::expected<T, FileError>;

inline constexpr std::string_view MAGIC = "TDPAK001";
inline constexpr std::uint64_t HEADER_SIZE = 16;

struct Record {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct Index {
    std::uint32_t version = 0;
    std::map<std::string, Record> files;
};

struct Package {
    Bytes bytes;
    std::map<std::string, Record> entries;  // ordered by the paths' bytes
    std::uint64_t data_start = 0;
};

// A package entry path: relative, forward slashes only, and no component
// that is empty, "." or "..".
bool is_valid_entry_path(std::string_view path);

// A file path under some folder that stays inside it: no root or drive
// prefix and no ".." component; "/" and "\" both separate, empty and "."
// components are ignored.
bool is_plain_relative_path(std::string_view path);

// Checks a whole package file and keeps it; the error texts name the fault.
std::expected<Package, std::string> parse_package(Bytes bytes);

// A copy of one entry's bytes; an unlisted path is a not-found error.
FileResult<Bytes> read_packed(const Package& package, std::string_view path);

struct PackageState {
    enum class Kind { absent, invalid, valid };
    Kind kind = Kind::absent;
    std::string error;  // invalid: why
    Package package;    // valid: the package
};

// Opens the package file at `file`: absent when it is no regular file.
PackageState open_package(const std::filesystem::path& file);

// The process's package, `game.pak` in the base folder, opened on first use.
class ProcessPackage {
public:
    const PackageState& get() const;
    const PackageState& operator*() const { return get(); }
    const PackageState* operator->() const { return &get(); }
};
extern const ProcessPackage PACKAGE;

// Reads a whole regular file from the disk, at most `max_bytes` of it (a larger one is
// too large); anything that is not a regular file is refused unread.
FileResult<Bytes> read_disk_file(const std::filesystem::path& path, std::uintmax_t max_bytes = regular_file::NO_BOUND);

// A game file's bytes for a path under `base`, with `package` as the package
// state; paths elsewhere are read from the disk.
FileResult<Bytes> read_game_file_from(const std::filesystem::path& path, const std::filesystem::path& base,
                                      const PackageState& package, std::uintmax_t max_bytes = regular_file::NO_BOUND);

// A game file's bytes: `path` is normally the base folder joined with a
// relative path such as "config/combat.json".
FileResult<Bytes> read_game_file(const std::filesystem::path& path);
// The same for a file the player keeps (settings, progress), whose real size is far below
// `max_bytes`: a larger one is refused as too large, and no more than one byte past the
// bound is ever read.
FileResult<Bytes> read_game_file(const std::filesystem::path& path, std::uintmax_t max_bytes);

// The engine's reader for asset paths relative to the asset folder
// (`tellwick/font/vanilla.ttf` is `assets/tellwick/font/vanilla.ttf` of the
// base folder). Asset paths come from manifests, so one that would leave the
// asset folder is refused.
struct PackedAssetReader {
    // The asset's bytes, or the file error with its kind (not found, or unreadable).
    FileResult<Bytes> read(std::string_view asset_path) const;
    // The engine's form: the same read with the error's text.
    std::expected<Bytes, std::string> operator()(std::string_view asset_path) const;
};

}  // namespace packed_assets

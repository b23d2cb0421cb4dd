/*
 * Serves game files by path, out of one package file in the base folder or from loose files on the
 * disk. Opening the package checks its header, index and entry ranges once; later reads only look
 * up a key and copy the bytes. A read first turns its path into a key relative to the base folder,
 * then the state of the package and the key's first component decide which source answers. That
 * package state is shared by the whole process and is built on first use.
 */
#include "app/packed_assets.hpp"

#include "support/base_folder.hpp"
#include "support/json_reader.hpp"
#include "support/utf8.hpp"

#include <limits>
#include <mutex>
#include <optional>

namespace packed_assets {

namespace fs = std::filesystem;

// Offsets count from the end of the index, not from the start of the package, so read_packed adds
// data_start to them.
constexpr auto json_fields(support::json::As<Record>) {
    using namespace support::json;
    return fields(required("offset", &Record::offset), required("length", &Record::length));
}

constexpr auto json_fields(support::json::As<Index>) {
    using namespace support::json;
    return fields(required("version", &Index::version), required("files", &Index::files));
}

namespace {

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

// Splits on the given separators, keeping empty components.
template <class Visit>
bool all_components(std::string_view path, std::string_view separators, Visit visit) {
    // "a//b" visits "a", "" and "b"; an empty path still visits one empty component. A trailing
    // separator leaves start equal to the size, which substr accepts and returns as empty.
    std::size_t start = 0;
    while (true) {
        std::size_t end = path.find_first_of(separators, start);
        std::string_view component = path.substr(start, end == std::string_view::npos ? path.npos : end - start);
        if (!visit(component)) return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

// The caller must make sure that eight bytes exist from `at`. The lowest byte comes first: 2C 01
// followed by six zeros gives 44 + 256 = 300. Each byte is widened before the shift, which reaches
// 56 bits.
std::uint64_t read_u64_le(const Bytes& bytes, std::size_t at) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) value |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
    return value;
}

// The path's components after `base`'s, or nothing when it does not start
// with every component of `base`.
std::optional<std::string> relative_text(const fs::path& path, const fs::path& base) {
    // Compares whole components, so base "/game" does not match "/game2/a". Nothing is resolved
    // here: a ".." stays in the result for climbs_out to find.
    auto at = path.begin();
    for (const auto& component : base) {
        if (component.empty()) continue;  // a trailing separator
        if (at == path.end() || *at != component) return std::nullopt;
        ++at;
    }
    std::string relative;
    for (; at != path.end(); ++at) {
        if (at->empty() || *at == ".") continue;
        if (!relative.empty()) relative += '/';
        relative += at->string();
    }
    return relative;
}

// Keys keep forward slashes only; a backslash separates as well.
std::string with_forward_slashes(std::string text) {
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

// Refuses a ".." component anywhere, even in "assets/../config/a", which would end up inside
// again. A name such as "a..b" passes.
bool climbs_out(std::string_view relative) {
    return !all_components(relative, "/", [](std::string_view component) { return component != ".."; });
}

std::string_view first_component(std::string_view relative) { return relative.substr(0, relative.find('/')); }

}  // namespace

// A view without a copy: it is valid only while `bytes` lives and keeps its storage.
std::string_view as_text(const Bytes& bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

std::optional<std::string> utf8_error(std::string_view text) { return support::utf8_error(text); }

// Stricter than is_plain_relative_path, because package keys are matched as exact text:
// "assets//a", "assets/./a" and "assets/" are all refused, so an entry has a single spelling.
bool is_valid_entry_path(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.find('\\') != path.npos) return false;
    return all_components(path, "/", [](std::string_view component) {
        return !component.empty() && component != "." && component != "..";
    });
}

// Tolerates empty and "." components, which relative_text drops later, so "ui//./a.png" is
// accepted. At least one real name is needed: "." alone is refused.
bool is_plain_relative_path(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
    bool has_name = false;
    bool plain = all_components(path, "/\\", [&](std::string_view component) {
        if (component.empty() || component == ".") return true;
        if (component == ".." || component.find(':') != component.npos) return false;  // climbing, drives, streams
        has_name = true;
        return true;
    });
    return plain && has_name;
}

std::expected<Package, std::string> parse_package(Bytes bytes) {
    const std::uint64_t size = bytes.size();
    if (size < HEADER_SIZE || as_text(bytes).substr(0, MAGIC.size()) != MAGIC)
        return std::unexpected("Invalid resource package header");

    const std::uint64_t index_length = read_u64_le(bytes, 8);
    // The first test keeps the sum in the second from wrapping round to a small number that would
    // pass.
    if (index_length > U64_MAX - HEADER_SIZE || HEADER_SIZE + index_length > size)
        return std::unexpected("Invalid package index size");
    const std::uint64_t data_start = HEADER_SIZE + index_length;

    auto index = support::json::read<Index>(as_text(bytes).substr(HEADER_SIZE, index_length));
    if (!index) return std::unexpected(index.error().describe());
    if (index->version != 1) return std::unexpected("Unsupported resource package version");

    const std::uint64_t data_length = size - data_start;
    for (const auto& [path, record] : index->files) {
        // Subtracts instead of adding offset and length, which could overflow. With 100 data
        // bytes, offset 90 and length 20 fail because 20 is more than the 10 left; the first test
        // keeps the subtraction from going below zero.
        bool in_range = record.offset <= data_length && record.length <= data_length - record.offset;
        if (!is_valid_entry_path(path) || !in_range) return std::unexpected("Invalid package entry: " + path);
    }
    return Package{std::move(bytes), std::move(index->files), data_start};
}

// Does no range check of its own: it relies on parse_package having checked the entries against
// these same bytes. The result is a copy, independent of the package.
FileResult<Bytes> read_packed(const Package& package, std::string_view path) {
    auto found = package.entries.find(std::string(path));
    if (found == package.entries.end())
        return std::unexpected(FileError{FileError::Kind::not_found, std::string(path)});
    auto begin = package.bytes.begin() + static_cast<std::ptrdiff_t>(package.data_start + found->second.offset);
    return Bytes(begin, begin + static_cast<std::ptrdiff_t>(found->second.length));
}

FileResult<Bytes> read_disk_file(const fs::path& path, std::uintmax_t max_bytes) {
    auto bytes = regular_file::read(path, max_bytes);
    if (bytes) return std::move(*bytes);
    using Fault = regular_file::Error::Kind;
    static constexpr auto kind_of = [](Fault fault) {
        switch (fault) {
            case Fault::not_found: return FileError::Kind::not_found;
            case Fault::too_large: return FileError::Kind::too_large;
            case Fault::not_regular: return FileError::Kind::not_regular;
            case Fault::other: break;
        }
        return FileError::Kind::other;
    };
    return std::unexpected(FileError{kind_of(bytes.error().kind), std::move(bytes.error().message)});
}

PackageState open_package(const fs::path& file) {
    PackageState state;
    std::error_code error;
    // With the error code overload a failed query does not throw but counts as no package, and the
    // state keeps its default kind. A file that is there but cannot be read or parsed becomes
    // invalid instead, and that blocks reads below the base folder.
    if (!fs::is_regular_file(file, error)) return state;
    auto bytes = read_disk_file(file);
    if (!bytes) {
        state.kind = PackageState::Kind::invalid;
        state.error = bytes.error().message;
        return state;
    }
    auto package = parse_package(std::move(*bytes));
    if (!package) {
        state.kind = PackageState::Kind::invalid;
        state.error = package.error();
        return state;
    }
    state.kind = PackageState::Kind::valid;
    state.package = std::move(*package);
    return state;
}

const PackageState& ProcessPackage::get() const {
    // Initialised once, on the first call, even when several threads arrive together. A package
    // replaced or added afterwards is not noticed until the process restarts.
    static const PackageState STATE = open_package(base_folder::base_dir() / "game.pak");
    return STATE;
}

const ProcessPackage PACKAGE;

FileResult<Bytes> read_game_file_from(const fs::path& path, const fs::path& base, const PackageState& package,
                                      std::uintmax_t max_bytes) {
    // A path outside the base folder goes straight to the disk, so even an invalid package does
    // not affect it.
    auto relative = relative_text(path, base);
    if (!relative) return read_disk_file(path, max_bytes);
    if (package.kind == PackageState::Kind::invalid)
        return std::unexpected(FileError{FileError::Kind::other, package.error});

    // Backslashes must be converted before the climb check, which splits on forward slashes only;
    // otherwise "a\..\b" could pass as one name.
    std::string key = with_forward_slashes(std::move(*relative));
    // Game files are outside input: a path that climbs out of the base folder
    // is refused whatever the package state.
    if (climbs_out(key))
        return std::unexpected(FileError{FileError::Kind::other, "Game file path leaves the base folder: " + key});

    if (package.kind == PackageState::Kind::valid) {
        std::string_view top = first_component(key);
        // For these two folders a valid package is the only source: an entry it lacks gives
        // not_found, with no second try on the disk. Other folders are read from the disk.
        if (top == "assets" || top == "config") {
            auto packed = read_packed(package.package, key);
            if (packed && packed->size() > max_bytes)
                return std::unexpected(FileError{FileError::Kind::too_large,
                                                 key + " holds more than " + std::to_string(max_bytes) + " bytes"});
            return packed;
        }
    }
    // The same key on the disk, so a package and a loose folder give the same reads.
    return read_disk_file(base / key, max_bytes);
}

FileResult<Bytes> read_game_file(const fs::path& path) {
    return read_game_file_from(path, base_folder::base_dir(), *PACKAGE);
}

FileResult<Bytes> read_game_file(const fs::path& path, std::uintmax_t max_bytes) {
    return read_game_file_from(path, base_folder::base_dir(), *PACKAGE, max_bytes);
}

FileResult<Bytes> PackedAssetReader::read(std::string_view asset_path) const {
    // Must come before the join below: appending an absolute path with "/" would replace the base
    // folder instead of extending it.
    if (!is_plain_relative_path(asset_path))
        return std::unexpected(
            FileError{FileError::Kind::other, "Asset path leaves the asset folder: " + std::string(asset_path)});
    return read_game_file(base_folder::base_dir() / "assets" / asset_path);
}

// Keeps only the message of a failure; callers that need the error kind use read.
std::expected<Bytes, std::string> PackedAssetReader::operator()(std::string_view asset_path) const {
    auto bytes = read(asset_path);
    if (!bytes) return std::unexpected(std::move(bytes.error().message));
    return std::move(*bytes);
}

}  // namespace packed_assets

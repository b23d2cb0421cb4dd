// Packs a base folder's `assets` and `config` into a resource package.
//
//     pak_packer <base folder> <package file>
//
// The package: "TDPAK001", the index length as a little-endian u64, the JSON
// index {"version": 1, "files": {path: {"offset", "length"}}} and the
// entries' bytes back to back, in path order.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/packed_assets.hpp"
#include "support/atomic_file.hpp"
#include "support/json_writer.hpp"

namespace fs = std::filesystem;

namespace {

struct Failure {
    std::string message;
};

struct Entry {
    std::string path;  // the entry path, forward slashes
    fs::path file;
};

std::vector<Entry> collect_entries(const fs::path& base) {
    std::vector<Entry> entries;
    for (const char* top : {"assets", "config"}) {
        const fs::path folder = base / top;
        if (!fs::is_directory(folder)) continue;
        for (const auto& item : fs::recursive_directory_iterator(folder)) {
            std::string path = fs::relative(item.path(), base).generic_string();
            if (item.is_symlink()) throw Failure{"links are not packed: " + path};
            if (!item.is_regular_file()) continue;
            if (!packed_assets::is_valid_entry_path(path)) throw Failure{"not a valid entry path: " + path};
            entries.push_back({std::move(path), item.path()});
        }
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
    return entries;
}

std::string build_package(const std::vector<Entry>& entries) {
    std::string data;
    auto files = support::json::Node::object();
    for (const Entry& entry : entries) {
        auto bytes = packed_assets::read_disk_file(entry.file);
        if (!bytes) throw Failure{"cannot read " + entry.file.string() + ": " + bytes.error().message};
        files.set(entry.path, support::json::Node::object()
                                  .set("offset", static_cast<std::uint64_t>(data.size()))
                                  .set("length", static_cast<std::uint64_t>(bytes->size())));
        data += packed_assets::as_text(*bytes);
    }
    auto index = support::json::Node::object();
    index.set("version", 1u).set("files", std::move(files));
    const std::string index_text = support::json::write(index);

    std::string package(packed_assets::MAGIC);
    std::uint64_t length = index_text.size();
    for (int i = 0; i < 8; ++i) package += static_cast<char>((length >> (8 * i)) & 0xFF);
    return package + index_text + data;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pak_packer <base folder> <package file>\n");
        return 1;
    }
    try {
        const std::string package = build_package(collect_entries(argv[1]));
        if (auto written = atomic_file::write_atomic(argv[2], package); !written)
            throw Failure{std::string("cannot write ") + argv[2] + ": " + written.error().message()};
    } catch (const Failure& failure) {
        std::fprintf(stderr, "pak_packer: %s\n", failure.message.c_str());
        return 1;
    } catch (const fs::filesystem_error& error) {
        std::fprintf(stderr, "pak_packer: %s\n", error.what());
        return 1;
    }
    return 0;
}

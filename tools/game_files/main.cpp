// Writes the base folder of the built game: the generated textures with
// their import manifest and source lock, the interface font, and the
// authored files of gamefiles/.
//
//     game_files <base folder> <authored folder> <font file>
//
// The class skins are embedded in the game rather than shipped as files;
// `game_files --class-skins data/skins` redraws the PNGs kept in the source tree.

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "class_skins.hpp"
#include "support/atomic_file.hpp"
#include "support/json_writer.hpp"
#include "textures.hpp"

namespace fs = std::filesystem;

namespace {

// The art set this build is pinned to; its digest is computed from the pixels.
constexpr const char* SOURCE_VERSION = "tellwick-art-1";

// The one error type the helpers here throw. It does not derive from std::exception, so a handler
// for standard exceptions would miss it; main names it in each of its catch lists and prints the
// message after the program's name.
struct Failure {
    std::string message;
};

// Turns the error value write_atomic returns into a thrown Failure, so callers can write file
// after file without checking results, and the first failed write ends the run.
void write_file(const fs::path& path, std::string_view bytes) {
    if (auto written = atomic_file::write_atomic(path, bytes); !written)
        throw Failure{"cannot write " + path.string() + ": " + written.error().message()};
}

std::string as_string(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The buffer is sized for OpenSSL's largest digest and `length` receives the real size, 20 bytes
// for SHA-1, which gives 40 lower-case hex digits.
std::string sha1_hex(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha1(), nullptr) != 1)
        throw Failure{"cannot compute the art digest"};
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // Two digits and the terminating zero; a byte of 10 becomes "0a", the padding keeping each
        // byte two digits wide.
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

// Mirrors the regular files of `from` under `to` at the same relative paths, replacing files
// already there. Folders are made only as parents of a copied file, so empty ones are not
// reproduced, and nothing is deleted from `to`.
void copy_tree(const fs::path& from, const fs::path& to) {
    if (!fs::is_directory(from)) throw Failure{"authored folder not found: " + from.string()};
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        if (!entry.is_regular_file()) continue;
        fs::path target = to / fs::relative(entry.path(), from);
        fs::create_directories(target.parent_path());
        fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
    }
}

void copy_font(const fs::path& font, const fs::path& base) {
    std::ifstream in(font, std::ios::binary);
    if (!in) throw Failure{"font not found: " + font.string() + " (install fonts-dejavu-core)"};
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    write_file(base / "assets/tellwick/font/vanilla.ttf", bytes);
}

void write_textures(const fs::path& base) {
    std::vector<textures::Texture> list = textures::all_textures();
    // The digest below runs over the textures in list order, so sorting by key keeps it
    // independent of the order in which all_textures collects them.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.key < b.key; });

    support::json::Node records = support::json::Node::object();
    std::string digest_input;
    for (const textures::Texture& texture : list) {
        std::string png = as_string(pixel_art::encode_png(texture.image));
        write_file(base / "assets" / texture.path, png);
        // The zero byte marks where the key ends and the PNG begins. The encoded file is hashed,
        // so a change in the encoder alters the digest even when the pixels stay the same.
        digest_input += texture.key + '\0' + png;
        records.set(texture.key, support::json::Node::object()
                                     .set("path", texture.path)
                                     .set("width", texture.image.width)
                                     .set("height", texture.image.height));
    }
    const std::string digest = sha1_hex(digest_input);

    auto lock = support::json::Node::object();
    // The lock and the manifest must carry the same version and digest, so both are filled from
    // the same two values within one run.
    lock.set("version", SOURCE_VERSION).set("client", support::json::Node::object().set("sha1", digest));
    write_file(base / "config/tellwick-source.json", support::json::write(lock));

    auto manifest = support::json::Node::object();
    manifest.set("version", SOURCE_VERSION).set("client_sha1", digest).set("textures", std::move(records));
    write_file(base / "assets/tellwick/import_manifest.json", support::json::write(manifest));
}

}  // namespace

void write_class_skins(const fs::path& folder) {
    fs::create_directories(folder);
    // Both ends of the class range are included, and the number in each file name is the class
    // number itself.
    for (std::uint64_t c = class_skins::FIRST_CLASS; c <= class_skins::LAST_CLASS; ++c)
        write_file(folder / ("class_skin_" + std::to_string(c) + ".png"),
                   as_string(pixel_art::encode_png(class_skins::class_skin(c))));
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--class-skins") {
        try {
            write_class_skins(argv[2]);
        } catch (const Failure& failure) {
            std::fprintf(stderr, "game_files: %s\n", failure.message.c_str());
            return 1;
        }
        return 0;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: game_files <base folder> <authored folder> <font file>\n");
        return 1;
    }
    const fs::path base = argv[1];
    try {
        // The authored files go first, so where one shares a path with a generated texture, a
        // manifest or the font, the generated or copied file written later replaces it.
        copy_tree(argv[2], base);
        write_textures(base);
        copy_font(argv[3], base);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "game_files: %s\n", failure.message.c_str());
        return 1;
    } catch (const fs::filesystem_error& error) {
        std::fprintf(stderr, "game_files: %s\n", error.what());
        return 1;
    }
    return 0;
}

// Writes the game's sounds into the base folder: every sound as Ogg Vorbis
// under assets/tellwick/sounds, and the audio manifest naming them and their
// variant groups.
//
//     sound_files <base folder>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "music.hpp"
#include "sound_book.hpp"
#include "support/json_writer.hpp"
#include "vorbis_file.hpp"

namespace fs = std::filesystem;

namespace {

constexpr const char* SOUND_FOLDER = "tellwick/sounds";

bool write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool write_sound(const fs::path& assets, const std::string& name, const synth::Samples& samples, float quality,
                 std::uint32_t serial, support::json::Node& sounds) {
    auto encoded = vorbis_file::encode(samples, quality, serial);
    if (!encoded) {
        std::fprintf(stderr, "sound_files: %s: %s\n", name.c_str(), encoded.error().c_str());
        return false;
    }
    const std::string path = std::string(SOUND_FOLDER) + "/" + name + ".ogg";
    if (!write_bytes(assets / path, *encoded)) {
        std::fprintf(stderr, "sound_files: cannot write %s\n", path.c_str());
        return false;
    }
    support::json::Node record = support::json::Node::object();
    record.set("path", path);
    sounds.set(name, std::move(record));
    return true;
}

// Sounds of an earlier generation that are no longer named would otherwise
// stay in the base folder and be shipped with it.
void remove_old_sounds(const fs::path& folder, std::error_code& error) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".ogg") fs::remove(entry.path(), error);
        if (error) return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sound_files <base folder>\n");
        return 2;
    }
    const fs::path assets = fs::path(argv[1]) / "assets";
    std::error_code error;
    fs::create_directories(assets / SOUND_FOLDER, error);
    if (!error) remove_old_sounds(assets / SOUND_FOLDER, error);
    if (error) {
        std::fprintf(stderr, "sound_files: %s\n", error.message().c_str());
        return 1;
    }

    support::json::Node sounds = support::json::Node::object();
    support::json::Node groups = support::json::Node::object();
    std::uint32_t serial = 1;

    sound_book::Book book = sound_book::effect_sounds();
    for (const sound_book::Sound& sound : book.sounds)
        if (!write_sound(assets, sound.name, sound.samples, 0.4f, serial++, sounds)) return 1;
    for (const auto& [group, members] : book.groups) {
        support::json::Node list = support::json::Node::array();
        for (const std::string& member : members) list.push(member);
        groups.set(group, std::move(list));
    }

    support::json::Node playlist = support::json::Node::array();
    for (const music::Track& track : music::forest_tracks()) {
        if (!write_sound(assets, track.name, track.samples, 0.3f, serial++, sounds)) return 1;
        playlist.push(track.name);
    }
    groups.set("music_forest", std::move(playlist));

    sounds.sort_keys();
    groups.sort_keys();
    support::json::Node manifest = support::json::Node::object();
    manifest.set("sounds", std::move(sounds));
    manifest.set("groups", std::move(groups));
    std::ofstream out(assets / "tellwick" / "audio_manifest.json", std::ios::trunc);
    out << support::json::write(manifest);
    if (!out) {
        std::fprintf(stderr, "sound_files: cannot write the audio manifest\n");
        return 1;
    }
    return 0;
}

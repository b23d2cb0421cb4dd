// The generated sounds in the base folder beside the built game: every sound
// of the audio manifest loads through the game-file reader and sounds like a
// sound, and every name the game plays is in the manifest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "app/packed_assets.hpp"
#include "catalogues/classes/ability_presentation.hpp"
#include "engine/assets/asset_plugin.hpp"
#include "engine/audio/audio_source.hpp"

namespace fs = std::filesystem;

namespace {

const fs::path BASE{GAME_BASE_DIR};

// Asset paths read the way the game reads them, from the generated base folder.
engine::AssetReader game_file_reader() {
    return [](std::string_view path) -> std::expected<std::vector<std::uint8_t>, std::string> {
        auto bytes = packed_assets::read_game_file_from(BASE / "assets" / path, BASE, packed_assets::PackageState{});
        if (!bytes) return std::unexpected(bytes.error().message);
        return std::move(*bytes);
    };
}

nlohmann::json audio_manifest() {
    auto bytes = game_file_reader()("tellwick/audio_manifest.json");
    EXPECT_TRUE(bytes.has_value()) << bytes.error();
    if (!bytes) return nlohmann::json::object();
    return nlohmann::json::parse(packed_assets::as_text(*bytes));
}

struct Level {
    double seconds = 0.0;
    double peak = 0.0;
    double rms = 0.0;
};

Level level_of(const engine::DecodedAudio& audio) {
    double sum = 0.0, peak = 0.0;
    for (std::int16_t s : audio.samples) {
        const double v = s / 32768.0;
        sum += v * v;
        peak = std::max(peak, std::abs(v));
    }
    const double rms = audio.samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(audio.samples.size()));
    return Level{audio.duration_secs(), peak, rms};
}

const std::vector<std::string> VOICES{"zombie_hurt",    "zombie_death",     "zombie_ambient", "skeleton_hurt",
                                      "skeleton_death", "skeleton_ambient", "spider_hurt",    "spider_death",
                                      "spider_ambient", "wolf_hurt",        "wolf_death",     "wolf_ambient"};

// The longest a sound may last. Voices and effect sounds are heard in the
// world, where a long one holds a place of the sound cap and keeps the next
// ambient call out; the fire crackle repeats every 1.2 s.
double longest_for(const std::string& sound, const std::set<std::string>& world_sounds) {
    if (world_sounds.contains(sound) || sound.starts_with("fx_")) return 1.0;
    return 1.6;
}

std::string listed(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += " " + name;
    return text;
}

}  // namespace

TEST(sound_files, every_manifest_sound_loads_through_the_game_file_reader_and_is_audible) {
    const nlohmann::json manifest = audio_manifest();
    ASSERT_TRUE(manifest.contains("sounds") && manifest.contains("groups"));
    const nlohmann::json& sounds = manifest.at("sounds");
    const nlohmann::json& groups = manifest.at("groups");

    std::set<std::string> music, world_sounds{"potion_break", "fire_ambient", "arrow_hit", "bow_shoot"};
    EXPECT_FALSE(groups.empty());
    for (const auto& [group, members] : groups.items()) {
        EXPECT_FALSE(members.empty()) << group;
        for (const auto& member : members) {
            EXPECT_TRUE(sounds.contains(member.get<std::string>())) << group << " lists " << member;
            if (group == "music_forest") music.insert(member.get<std::string>());
            if (world_sounds.contains(group) || std::ranges::find(VOICES, group) != VOICES.end())
                world_sounds.insert(member.get<std::string>());
        }
    }

    engine::App app;
    app.insert_resource(engine::AssetSourceReader{game_file_reader()});
    app.add_plugins(engine::AssetPlugin{});
    std::map<std::string, engine::Handle<engine::AudioSource>> handles;
    for (const auto& [name, record] : sounds.items())
        handles[name] = app.world().resource_mut<engine::AssetServer>().load<engine::AudioSource>(
            record.at("path").get<std::string>());
    app.update();

    const auto& server = app.world().resource<engine::AssetServer>();
    const auto& store = app.world().resource<engine::Assets<engine::AudioSource>>();
    ASSERT_FALSE(handles.empty());
    for (const auto& [name, handle] : handles) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(server.is_loaded(handle.id)) << server.load_state(handle.id).error;
        const engine::DecodedAudio& audio = store.get(handle)->decoded;
        EXPECT_EQ(audio.channels, 1u);
        EXPECT_EQ(audio.sample_rate, 44100u);
        const Level level = level_of(audio);
        if (music.contains(name)) {
            EXPECT_GT(level.seconds, 15.0);
            EXPECT_LT(level.seconds, 120.0);
        } else {
            // Long enough that a frame or two sees it playing.
            EXPECT_GE(level.seconds, 0.05);
            EXPECT_LE(level.seconds, longest_for(name, world_sounds));
        }
        // Loud enough to hear, and nothing clips.
        EXPECT_GT(level.peak, 0.3);
        EXPECT_LT(level.peak, 0.95);
        EXPECT_GT(level.rms, 0.02);
    }
}

TEST(sound_files, the_manifest_names_every_sound_the_game_plays) {
    const nlohmann::json manifest = audio_manifest();
    ASSERT_TRUE(manifest.contains("sounds") && manifest.contains("groups"));
    const nlohmann::json& sounds = manifest.at("sounds");
    const nlohmann::json& groups = manifest.at("groups");

    std::vector<std::string> played = VOICES;
    for (const char* name :
         {// the interface and the run's plain cues
          "win", "lose", "level", "chest", "hurt", "critical", "xp", "coin", "heal", "button_click",
          // attacks, hits and companions
          "swing", "attack_strong", "mace_smash", "bow_shoot", "crossbow_shoot", "spear_hit", "wind_impact",
          "fire_ignite", "fireball_impact", "wind_burst", "arrow_hit", "wolf_bite", "companion_sword",
          "companion_golem",
          // the thrown weapons and what they leave on the ground
          "trident_throw", "potion_throw", "tnt_primed", "wind_throw", "explosion", "potion_break", "fire_ambient",
          // footsteps and landings
          "step", "step_stone", "step_gravel", "step_wood", "step_water", "splash",
          // effect sounds of the ability presentation named by the code
          "fx_dispenser", "fx_explode", "fx_stone", "fx_piston_back", "fx_cat", "fx_horn", "fx_bear", "fx_ghast",
          "fx_horn_buff"})
        played.emplace_back(name);
    for (const auto& profile : *ability_presentation::PROFILES) {
        played.push_back(profile.cast_sound);
        played.push_back(profile.hit_sound);
    }

    std::set<std::string> missing;
    for (const std::string& name : played)
        if (!name.empty() && !sounds.contains(name) && !groups.contains(name)) missing.insert(name);
    EXPECT_TRUE(missing.empty()) << "no sound for:" << listed(missing);

    // The music plays its group, and two tracks let it avoid a repeat.
    ASSERT_TRUE(groups.contains("music_forest"));
    EXPECT_GE(groups.at("music_forest").size(), 2u);
}

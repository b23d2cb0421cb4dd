// Sound files through the asset server: Ogg Vorbis files in a folder become
// sounds; broken, missing and unknown files end up failed, never loading for ever.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "engine/assets/asset_plugin.hpp"
#include "engine/audio/audio_source.hpp"
#include "vorbis_file.hpp"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Makes a mono sine wave in floats. The frame count is the length times the rate, cut down to a
// whole number. The phase is worked out from the index in double, so rounding does not build up
// from sample to sample.
synth::Samples sine(float seconds, float amplitude, float hz) {
    synth::Samples samples(static_cast<std::size_t>(seconds * synth::SAMPLE_RATE));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            amplitude *
            static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / synth::SAMPLE_RATE));
    return samples;
}

// Encodes a sine into Ogg Vorbis bytes in memory. gtest's fatal ASSERT macros need a void
// function, so a failed encoding is recorded with EXPECT and an empty vector is returned.
std::vector<std::uint8_t> encoded_sine(float seconds, float amplitude, float hz) {
    auto bytes = vorbis_file::encode(sine(seconds, amplitude, hz), 0.4f, 7);
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or(std::vector<std::uint8_t>{});
}

// An app whose assets are the files of a fresh folder under the temporary folder.
class engine_audio_loading : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name keep tests that run at the same time out of each
        // other's folders.
        folder = fs::temp_directory_path() / ("engine_audio_loading_" + std::to_string(getpid()) + "_" + test->name());
        // A process id can come round again, so leftovers of an earlier run under the same name
        // are cleared first.
        fs::remove_all(folder);
        fs::create_directories(folder / "sounds");
        // The reader goes in before the plugin, so it is already a resource when the plugin is
        // added. Paths given to load() are relative to this folder.
        app.insert_resource(AssetSourceReader{disk_asset_reader(folder)});
        app.add_plugins(AssetPlugin{});
    }
    void TearDown() override { fs::remove_all(folder); }

    void write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
        std::ofstream out(folder / path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    Handle<AudioSource> load(const std::string& path) {
        return app.world().resource_mut<AssetServer>().load<AudioSource>(path);
    }
    LoadState state(const Handle<AudioSource>& handle) {
        return app.world().resource<AssetServer>().load_state(handle.id);
    }

    fs::path folder;
    App app;
};

TEST_F(engine_audio_loading, an_ogg_vorbis_file_loads_into_a_sound_with_its_samples) {
    const std::vector<std::uint8_t> file = encoded_sine(0.5f, 0.5f, 440.0f);
    write("sounds/tone.ogg", file);
    Handle<AudioSource> handle = load("sounds/tone.ogg");
    // load() hands back a handle at once; the sound itself arrives during the update below.
    EXPECT_EQ(state(handle).kind, LoadStateKind::Loading);
    app.update();
    ASSERT_EQ(state(handle).kind, LoadStateKind::Loaded) << state(handle).error;

    const AudioSource* sound = app.world().resource<Assets<AudioSource>>().get(handle);
    ASSERT_NE(sound, nullptr);
    // The asset keeps the encoded file byte for byte beside the decoded samples.
    EXPECT_EQ(sound->bytes, file);
    EXPECT_EQ(sound->decoded.channels, 1u);
    EXPECT_EQ(sound->decoded.sample_rate, synth::SAMPLE_RATE);
    // Half a second gives exactly half the rate in frames: the decoded sound carries no padding
    // from the codec's blocks.
    EXPECT_EQ(sound->decoded.frame_count(), synth::SAMPLE_RATE / 2);
    double sum = 0.0;
    int peak = 0;
    for (std::int16_t s : sound->decoded.samples) {
        // The product is taken in double, so squares of 16-bit samples cannot overflow the sum.
        sum += static_cast<double>(s) * s;
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    }
    // Dividing by 32768 brings 16-bit samples back to the range -1 to 1. A sine's RMS is its
    // amplitude over the square root of two, here 0.5 / 1.414 = 0.354.
    const double rms = std::sqrt(sum / static_cast<double>(sound->decoded.samples.size())) / 32768.0;
    EXPECT_NEAR(rms, 0.5 / std::numbers::sqrt2, 0.01);
    // The peak gets a wider tolerance than the RMS, since lossy coding shifts single samples more
    // than the average.
    EXPECT_NEAR(peak / 32768.0, 0.5, 0.03);
}

TEST_F(engine_audio_loading, broken_missing_and_unknown_files_fail_instead_of_loading_for_ever) {
    const std::vector<std::uint8_t> file = encoded_sine(0.2f, 0.5f, 440.0f);
    write("sounds/junk.ogg", std::vector<std::uint8_t>(300, 7));
    // Starts like a real Ogg file but ends after 40 bytes, before there is any audio.
    write("sounds/cut.ogg", std::vector<std::uint8_t>(file.begin(), file.begin() + 40));
    // The contents are good Vorbis data, so only the extension can make this one fail.
    write("sounds/tone.wav", file);
    Handle<AudioSource> junk = load("sounds/junk.ogg");
    Handle<AudioSource> cut = load("sounds/cut.ogg");
    Handle<AudioSource> missing = load("sounds/none.ogg");
    Handle<AudioSource> unknown = load("sounds/tone.wav");
    // No loader takes this extension, so nothing would ever serve it.
    EXPECT_EQ(state(unknown).kind, LoadStateKind::Failed);
    EXPECT_EQ(state(unknown).error, "no loader for sounds/tone.wav");
    app.update();
    for (const Handle<AudioSource>& handle : {junk, cut, missing}) {
        EXPECT_EQ(state(handle).kind, LoadStateKind::Failed);
        EXPECT_FALSE(state(handle).error.empty());
        // A failed load leaves no asset behind its handle, not even an empty one.
        EXPECT_EQ(app.world().resource<Assets<AudioSource>>().get(handle), nullptr);
    }
    EXPECT_EQ(state(junk).error, "sounds/junk.ogg: not Ogg Vorbis data");
}

}  // namespace

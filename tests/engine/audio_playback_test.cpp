/*
 * Plays generated tones through the audio plugin and measures the samples that come out. The
 * fixture asks for OpenAL Soft's loopback device, which renders into memory when told to, so
 * playback time moves by the number of frames asked for and not by the clock. A typical test puts
 * a tone into the assets, spawns a player with its settings, and compares levels taken by
 * measure() before and after a change. Comparing ratios keeps the panning and the device's own
 * gain out of the result. The last two tests need no app and check decoding and volume conversion
 * directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/assets/asset_plugin.hpp"
#include "engine/audio/audio_plugin.hpp"
#include "engine/prelude.hpp"

using namespace engine;

namespace {

// Frames per second of the test tones, also used to turn seconds into frames for render(): RATE /
// 10 is 4410 frames, a tenth of a second.
constexpr std::uint32_t RATE = 44100;

// A steady tone, long enough to measure in the middle of it.
AudioSource tone(float amplitude, float seconds, float frequency = 440.0f) {
    AudioSource source;
    source.decoded.channels = 1;
    source.decoded.sample_rate = RATE;
    const auto frames = static_cast<std::size_t>(seconds * RATE);
    for (std::size_t i = 0; i < frames; ++i) {
        const double phase = 2.0 * std::numbers::pi * frequency * static_cast<double>(i) / RATE;
        // Scaling by 32767 keeps amplitude 1 inside the 16-bit range on both sides of zero. An
        // amplitude above 1 would not fit.
        source.decoded.samples.push_back(static_cast<std::int16_t>(std::lround(amplitude * 32767.0 * std::sin(phase))));
    }
    return source;
}

struct Level {
    float left = 0.0f;
    float right = 0.0f;
};

// Takes interleaved stereo, left sample first, and gives the root mean square of each channel.
Level rms(const std::vector<float>& mix) {
    double left = 0.0, right = 0.0;
    const std::size_t frames = mix.size() / 2;
    for (std::size_t i = 0; i < frames; ++i) {
        left += mix[2 * i] * mix[2 * i];
        right += mix[2 * i + 1] * mix[2 * i + 1];
    }
    // An empty mix counts as silence and avoids a division by zero.
    if (frames == 0) return {};
    return Level{static_cast<float>(std::sqrt(left / frames)), static_cast<float>(std::sqrt(right / frames))};
}

// An app that mixes into memory; each measurement renders a tenth of a second.
class engine_audio : public ::testing::Test {
protected:
    void SetUp() override {
        app.add_plugins(AssetPlugin{}, AudioPlugin{AudioDeviceChoice::Loopback});
        // The plugin may end up with another kind of output where loopback is missing. Skipping
        // here in SetUp keeps the test body from running at all.
        if (app.world().resource<AudioOutput>().kind() != AudioDeviceKind::Loopback)
            GTEST_SKIP() << "OpenAL Soft's loopback device is not available";
        app.update();
    }
    // Puts the source straight into the asset storage, so it is ready without a file or a load to
    // wait for.
    Handle<AudioSource> add_sound(AudioSource source) {
        return app.world().resource_mut<Assets<AudioSource>>().add(std::move(source));
    }
    // Runs one frame so that newly spawned players and changed settings take effect, then renders.
    // Each call moves playback on by 1024 + 4410 = 5434 frames, about 0.12 seconds, so a test that
    // measures several times needs a looping or long enough sound.
    Level measure() {
        app.update();
        auto& output = app.world().resource_mut<AudioOutput>();
        output.render(1024);  // let a changed gain settle
        // A tenth of a second holds 44 whole periods of a 440 Hz tone, so the RMS does not depend
        // on where in the wave the measurement starts.
        return rms(output.render(RATE / 10));
    }
    App app;
};

// RMS of a sine of amplitude 0.5, about 0.354, before any panning.
constexpr float TONE_RMS = 0.5f / std::numbers::sqrt2_v<float>;

TEST_F(engine_audio, a_played_sound_reaches_the_mix_at_its_level) {
    Handle<AudioSource> sound = add_sound(tone(0.5f, 2.0f));
    Entity loud = app.world().spawn(AudioPlayer{sound}, PlaybackSettings::loop());
    Level full = measure();
    // A centred mono sound is shared between the two channels (OpenAL Soft's
    // stereo panning puts the centre about 4.5 dB down in each).
    EXPECT_NEAR(full.left, full.right, 1e-3f);
    // The bounds are wide enough for different panning rules: 4.5 dB down is a factor of about
    // 0.6, so roughly 0.21 is expected between 0.19 and 0.37.
    EXPECT_GT(full.left, TONE_RMS * 0.55f);
    EXPECT_LT(full.left, TONE_RMS * 1.05f);

    app.world().get_mut<AudioSink>(loud)->set_volume(Volume::linear(0.25f));
    Level quarter = measure();
    EXPECT_NEAR(quarter.left / full.left, 0.25f, 0.01f);

    // -6.0206 dB is 10^(-6.0206 / 20) = 0.5. The new volume replaces the 0.25 set before; were
    // they multiplied, the ratio would be 0.125.
    app.world().get_mut<AudioSink>(loud)->set_volume(Volume::decibels(-6.0206f));
    EXPECT_NEAR(measure().left / full.left, 0.5f, 0.01f);
}

TEST_F(engine_audio, a_muted_sink_is_silent_and_keeps_its_volume) {
    Entity entity = app.world().spawn(AudioPlayer{add_sound(tone(0.5f, 2.0f))},
                                      PlaybackSettings::loop().with_volume(Volume::linear(0.6f)));
    Level before = measure();
    AudioSink& sink = *app.world().get_mut<AudioSink>(entity);
    sink.mute();
    EXPECT_TRUE(sink.is_muted());
    // The bound is just above zero and not zero itself, leaving room for tiny remainders in the
    // float mix.
    EXPECT_LT(measure().left, 1e-4f);
    // Muting is kept apart from the volume, so the sink still reports 0.6 and unmute() can bring
    // the old level back.
    EXPECT_FLOAT_EQ(app.world().get<AudioSink>(entity)->volume().to_linear(), 0.6f);
    app.world().get_mut<AudioSink>(entity)->unmute();
    EXPECT_NEAR(measure().left, before.left, before.left * 0.02f);
}

TEST_F(engine_audio, a_paused_sink_is_silent_until_played_and_a_stopped_one_is_empty) {
    Entity entity = app.world().spawn(AudioPlayer{add_sound(tone(0.5f, 2.0f))}, PlaybackSettings::loop());
    Level playing = measure();
    app.world().get_mut<AudioSink>(entity)->pause();
    EXPECT_LT(measure().left, 1e-4f);
    // Silence alone does not make a sink empty: a paused one still has its sound and can go on,
    // while a stopped one has nothing left to play.
    EXPECT_FALSE(app.world().get<AudioSink>(entity)->empty());
    app.world().get_mut<AudioSink>(entity)->play();
    EXPECT_NEAR(measure().left, playing.left, playing.left * 0.02f);
    app.world().get_mut<AudioSink>(entity)->stop();
    EXPECT_LT(measure().left, 1e-4f);
    EXPECT_TRUE(app.world().get<AudioSink>(entity)->empty());
}

TEST_F(engine_audio, a_sound_started_paused_waits_for_play) {
    Entity entity =
        app.world().spawn(AudioPlayer{add_sound(tone(0.5f, 2.0f))}, PlaybackSettings::loop().paused_at_start());
    // This measurement's update is the first to see the player, so it would catch any sound let
    // out before the pause took hold.
    EXPECT_LT(measure().left, 1e-4f);
    app.world().get_mut<AudioSink>(entity)->play();
    EXPECT_GT(measure().left, TONE_RMS * 0.5f);
}

TEST_F(engine_audio, a_finished_one_shot_reports_empty_and_despawning_ones_go) {
    // 0.05 seconds is 2205 frames. The three players share this one sound and differ only in what
    // happens when it ends.
    Handle<AudioSource> blip = add_sound(tone(0.5f, 0.05f));
    Entity kept = app.world().spawn(AudioPlayer{blip}, PlaybackSettings::once());
    Entity despawned = app.world().spawn(AudioPlayer{blip}, PlaybackSettings::despawn());
    Entity removed = app.world().spawn(AudioPlayer{blip}, PlaybackSettings::remove());
    // The first update starts the sounds; the end can only be noticed by an update that follows
    // the rendering.
    app.update();
    EXPECT_FALSE(app.world().get<AudioSink>(kept)->empty());
    // 8820 frames, four times the length of the blip, so all three have run out by the next
    // update.
    app.world().resource_mut<AudioOutput>().render(RATE / 5);
    app.update();
    EXPECT_TRUE(app.world().get<AudioSink>(kept)->empty());
    EXPECT_FALSE(app.world().is_alive(despawned));
    EXPECT_TRUE(app.world().is_alive(removed));
    // The remove setting takes the audio components off but leaves the entity, where despawn takes
    // the entity as well.
    EXPECT_FALSE(app.world().has<AudioPlayer>(removed));
    EXPECT_FALSE(app.world().has<AudioSink>(removed));
}

TEST_F(engine_audio, a_spatial_sound_to_the_right_is_louder_on_the_right) {
    // The listener sits at the origin, unturned, with its ears 0.4 apart along x, so a source at x
    // = 3 lies to its right.
    app.world().spawn(Transform::identity(), SpatialListener::with_gap(0.4f));
    app.world().spawn(AudioPlayer{add_sound(tone(0.5f, 2.0f))}, PlaybackSettings::loop().with_spatial(true),
                      Transform::from_xyz(3.0f, 0.0f, 0.0f));
    Level right = measure();
    EXPECT_GT(right.right, right.left * 2.0f);
}

TEST_F(engine_audio, a_turned_listener_hears_the_same_sound_on_the_other_side) {
    // Turned half a circle, the listener has the sound on its left.
    app.world().spawn(Transform::from_rotation(glm::angleAxis(std::numbers::pi_v<float>, glm::vec3(0, 1, 0))),
                      SpatialListener::with_gap(0.4f));
    app.world().spawn(AudioPlayer{add_sound(tone(0.5f, 2.0f))}, PlaybackSettings::loop().with_spatial(true),
                      Transform::from_xyz(3.0f, 0.0f, 0.0f));
    Level heard = measure();
    EXPECT_GT(heard.left, heard.right * 2.0f);
}

TEST_F(engine_audio, spatial_scale_brings_a_far_sound_nearer) {
    app.world().spawn(Transform::identity(), SpatialListener::with_gap(0.4f));
    Handle<AudioSource> sound = add_sound(tone(0.5f, 2.0f));
    // Straight ahead of the listener both ears are equally far away, so comparing the left channel
    // alone is enough.
    Entity far = app.world().spawn(AudioPlayer{sound}, PlaybackSettings::loop().with_spatial(true),
                                   Transform::from_xyz(0.0f, 0.0f, -16.0f));
    Level unscaled = measure();
    // The first player has to go before the second is measured, or the mix would hold both.
    app.world().despawn(far);
    // The scale shrinks distances: 16 * 0.25 = 4 units.
    app.world().spawn(AudioPlayer{sound}, PlaybackSettings::loop().with_spatial(true).with_spatial_scale(0.25f),
                      Transform::from_xyz(0.0f, 0.0f, -16.0f));
    Level scaled = measure();
    // Gain falls with the inverse distance: 16 units against 4.
    EXPECT_NEAR(scaled.left / unscaled.left, 4.0f, 0.2f);
}

TEST_F(engine_audio, the_global_volume_scales_every_sound) {
    Handle<AudioSource> sound = add_sound(tone(0.25f, 2.0f));
    app.world().spawn(AudioPlayer{sound}, PlaybackSettings::loop());
    app.world().spawn(AudioPlayer{sound}, PlaybackSettings::loop().with_volume(Volume::linear(0.5f)));
    Level full = measure();
    // The change must reach sounds that are already playing, whatever their own volume: one player
    // is at 1 and the other at 0.5.
    app.world().resource_mut<GlobalVolume>().volume = Volume::linear(0.5f);
    EXPECT_NEAR(measure().left / full.left, 0.5f, 0.01f);
    app.world().resource_mut<GlobalVolume>().volume = Volume::linear(0.0f);
    EXPECT_LT(measure().left, 1e-4f);
}

TEST_F(engine_audio, speed_changes_the_pitch) {
    // 441 Hz fits 44100 frames evenly, 100 frames to a period. At double speed a period takes 50
    // frames, which makes 882 periods a second.
    Entity entity =
        app.world().spawn(AudioPlayer{add_sound(tone(0.5f, 2.0f, 441.0f))}, PlaybackSettings::loop().with_speed(2.0f));
    app.update();
    auto& output = app.world().resource_mut<AudioOutput>();
    output.render(1024);
    std::vector<float> mix = output.render(RATE);
    // Count rising zero crossings of the left channel over one second.
    int crossings = 0;
    // Starts at 1 because each frame is compared with the one before. Asking for below zero and
    // then at or above zero counts a period once, even when a sample is exactly zero.
    for (std::size_t i = 1; i < mix.size() / 2; ++i)
        if (mix[2 * (i - 1)] < 0.0f && mix[2 * i] >= 0.0f) ++crossings;
    // The small tolerance allows for a period cut at either end and for resampling.
    EXPECT_NEAR(crossings, 882, 4);
    EXPECT_FLOAT_EQ(app.world().get<AudioSink>(entity)->speed(), 2.0f);
}

TEST_F(engine_audio, a_sound_that_never_loaded_plays_nothing_and_ends_its_player) {
    // Gives a real handle whose sound never arrives, which is different from a sound that has
    // played to its end.
    Handle<AudioSource> none = app.world().resource_mut<AssetServer>().load<AudioSource>("none.ogg");
    Entity kept = app.world().spawn(AudioPlayer{none}, PlaybackSettings::once());
    Entity despawned = app.world().spawn(AudioPlayer{none}, PlaybackSettings::despawn());
    Entity removed = app.world().spawn(AudioPlayer{none}, PlaybackSettings::remove());
    EXPECT_LT(measure().left, 1e-6f);
    // Without a sound no sink is made. The once setting leaves the player in place, while the
    // other two act as if playback had ended.
    EXPECT_FALSE(app.world().has<AudioSink>(kept));
    EXPECT_TRUE(app.world().has<AudioPlayer>(kept));
    EXPECT_FALSE(app.world().is_alive(despawned));
    EXPECT_TRUE(app.world().is_alive(removed));
    EXPECT_FALSE(app.world().has<AudioPlayer>(removed));
}

TEST(engine_audio_decoding, refuses_bytes_that_are_not_ogg_vorbis) {
    std::vector<std::uint8_t> junk(200, 7);
    EXPECT_FALSE(decode_ogg_vorbis(junk).has_value());
    // The bytes are refused both by the bare decoder and by the call that builds a whole source
    // from them.
    EXPECT_FALSE(AudioSource::from_ogg_vorbis(junk).has_value());
}

TEST(engine_audio_volume, decibels_convert_to_linear_factors) {
    EXPECT_FLOAT_EQ(Volume::decibels(0.0f).to_linear(), 1.0f);
    // A factor of ten in amplitude is 20 dB: 10^(-20 / 20) = 0.1, and the other way 20 *
    // log10(0.01) = -40.
    EXPECT_NEAR(Volume::decibels(-20.0f).to_linear(), 0.1f, 1e-6f);
    EXPECT_NEAR(Volume::linear(0.01f).to_decibels(), -40.0f, 1e-4f);
}

}  // namespace

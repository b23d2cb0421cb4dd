/*
 * Checks how loud each sound plays, first as plain arithmetic in volume_for and then inside a
 * running app with VolumePlugin. A sound entity carries a VoiceGain, and every frame the plugin
 * combines it with the Settings and the InterfaceMute and sets the result on the entity's sink.
 * The app tests therefore change a resource, call update, and only then read the sink or the mixed
 * output. Sounds without a VoiceGain keep the volume they asked for.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/settings.hpp"
#include "app/volume.hpp"
#include "engine/assets/asset_plugin.hpp"
#include "engine/audio/audio_plugin.hpp"
#include "engine/prelude.hpp"

using volume::VoiceGain;
using volume::VolumeKind;

namespace {

// One row of the table: the inputs of volume_for, the result expected, and a text that names the
// row when it fails.
struct VolumeCase {
    const char* what;
    settings::Settings settings;
    bool muted;
    VoiceGain voice;
    float expected;
};

// Applies a change to default settings and returns them, so a table row can state its difference
// in a single expression.
settings::Settings with(auto change) {
    settings::Settings made;
    change(made);
    return made;
}

}  // namespace

TEST(volume, follows_the_switches_and_volumes_of_the_settings) {
    // The result is level * master / 10000 * gain, with both volumes in percent. Half effects at
    // half gain gives 50 * 100 / 10000 * 0.5 = 0.25. A switch that is off, or the mute, makes it
    // 0, but a kind's own switch or level leaves the other kinds alone.
    const VolumeCase cases[] = {
        {"all at full", {}, false, {1.0f, VolumeKind::Effects}, 1.0f},
        {"half effects, half gain",
         with([](auto& s) { s.effects_volume = 50; }),
         false,
         {0.5f, VolumeKind::Effects},
         0.25f},
        {"master 0", with([](auto& s) { s.master_volume = 0; }), false, {1.0f, VolumeKind::Music}, 0.0f},
        {"master 40, music 30",
         with([](auto& s) {
             // 30 * 40 / 10000 is 0.12, and the gain of 2 doubles it to 0.24: a gain above 1
             // counts in full.
             s.master_volume = 40;
             s.music_volume = 30;
         }),
         false,
         {2.0f, VolumeKind::Music},
         30.0f * 40.0f / 10000.0f * 2.0f},
        {"ambient off silences ambient",
         with([](auto& s) { s.ambient = false; }),
         false,
         {1.0f, VolumeKind::Ambient},
         0.0f},
        {"ambient off leaves effects",
         with([](auto& s) { s.ambient = false; }),
         false,
         {0.8f, VolumeKind::Effects},
         0.8f},
        {"ambient level", with([](auto& s) { s.ambient_volume = 25; }), false, {1.0f, VolumeKind::Ambient}, 0.25f},
        {"music off", with([](auto& s) { s.music = false; }), false, {1.0f, VolumeKind::Music}, 0.0f},
        {"music off leaves ambient", with([](auto& s) { s.music = false; }), false, {1.0f, VolumeKind::Ambient}, 1.0f},
        {"sound off silences every kind",
         with([](auto& s) { s.sound = false; }),
         false,
         {1.0f, VolumeKind::Effects},
         0.0f},
        {"sound off, music too", with([](auto& s) { s.sound = false; }), false, {1.0f, VolumeKind::Music}, 0.0f},
        {"interface mute", {}, true, {1.0f, VolumeKind::Ambient}, 0.0f},
        {"effects 0 ignores the music",
         with([](auto& s) { s.effects_volume = 0; }),
         false,
         {1.0f, VolumeKind::Music},
         1.0f},
        {"xp pickup gain", {}, false, {0.055f, VolumeKind::Effects}, 0.055f},
    };
    for (const VolumeCase& c : cases) {
        EXPECT_FLOAT_EQ(volume::volume_for(c.settings, c.muted, c.voice), c.expected) << c.what;
    }
}

TEST(volume, is_computed_in_single_precision_in_the_order_level_master_gain) {
    settings::Settings s;
    s.effects_volume = 33;
    s.master_volume = 77;
    // About 0.0762. The comparison below is exact, where EXPECT_FLOAT_EQ would let small rounding
    // differences pass, so a change in the order of the operations or in their precision can fail
    // it.
    const float expected = 33.0f * 77.0f / 10000.0f * 0.3f;
    EXPECT_EQ(volume::volume_for(s, false, {0.3f, VolumeKind::Effects}), expected);
}

namespace {

// A game frame with settings, the volume plugin and a sound output mixed into memory.
class volume_app : public ::testing::Test {
protected:
    // Adds the settings before the plugins, stores the test tone and runs one frame, so each test
    // starts with the app already going.
    void SetUp() override {
        app.insert_resource(settings::Settings{});
        app.add_plugins(engine::AssetPlugin{}, engine::AudioPlugin{engine::AudioDeviceChoice::Loopback},
                        volume::VolumePlugin{});
        engine::AudioSource tone;
        // One second of a 440 Hz sine at 44100 samples per second. Its peak of 16000 is about 0.49
        // of full scale, loud enough to tell from silence.
        for (int i = 0; i < 44100; ++i)
            tone.decoded.samples.push_back(static_cast<std::int16_t>(
                std::lround(16000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * i / 44100.0))));
        sound = app.world().resource_mut<engine::Assets<engine::AudioSource>>().add(std::move(tone));
        app.update();
    }
    // Gives the live resource, not a copy. A change made through it reaches the sinks at the next
    // update.
    settings::Settings& settings() { return app.world().resource_mut<settings::Settings>(); }
    // A plain sound has an AudioSink and a spatial one a SpatialAudioSink, so the second is read
    // when the first is absent. Call it only after an update has given the entity its sink.
    float sink_volume(engine::Entity entity) {
        if (const auto* sink = app.world().get<engine::AudioSink>(entity)) return sink->volume().to_linear();
        return app.world().get<engine::SpatialAudioSink>(entity)->volume().to_linear();
    }
    engine::App app;
    engine::Handle<engine::AudioSource> sound;
};

TEST_F(volume_app, sets_plain_and_spatial_sinks_every_frame_over_what_the_sound_asked) {
    settings().effects_volume = 50;
    engine::Entity plain = app.world().spawn(engine::AudioPlayer{sound}, engine::PlaybackSettings::loop(),
                                             VoiceGain{0.5f, VolumeKind::Effects});
    engine::Entity spatial =
        app.world().spawn(engine::AudioPlayer{sound}, engine::PlaybackSettings::loop().with_spatial(true),
                          engine::Transform::identity(), VoiceGain{1.0f, VolumeKind::Ambient});
    // It has no VoiceGain, so the plugin must leave its 0.7 alone.
    engine::Entity untouched = app.world().spawn(
        engine::AudioPlayer{sound}, engine::PlaybackSettings::loop().with_volume(engine::Volume::linear(0.7f)));
    app.update();
    // Effects at 50 percent times the gain of 0.5 gives 0.25. The ambient sound is not touched by
    // the effects level.
    EXPECT_FLOAT_EQ(sink_volume(plain), 0.25f);
    EXPECT_FLOAT_EQ(sink_volume(spatial), 1.0f);
    EXPECT_FLOAT_EQ(sink_volume(untouched), 0.7f);

    // A system of the sound's own that sets the volume is overruled in the same frame.
    app.world().get_mut<engine::AudioSink>(plain)->set_volume(engine::Volume::linear(1.0f));
    settings().ambient = false;
    app.update();
    // The 1.0 set by hand is gone after one frame, and switching ambient off has silenced only the
    // spatial sound.
    EXPECT_FLOAT_EQ(sink_volume(plain), 0.25f);
    EXPECT_FLOAT_EQ(sink_volume(spatial), 0.0f);
}

TEST_F(volume_app, the_interface_mute_silences_and_clearing_it_restores_the_next_frame) {
    engine::Entity entity = app.world().spawn(engine::AudioPlayer{sound}, engine::PlaybackSettings::loop(),
                                              VoiceGain{0.4f, VolumeKind::Effects});
    app.world().resource_mut<volume::InterfaceMute>().muted = true;
    app.update();
    EXPECT_FLOAT_EQ(sink_volume(entity), 0.0f);
    app.world().resource_mut<volume::InterfaceMute>().muted = false;
    app.update();
    // The volume is worked out anew each frame from the settings and the gain, so the value before
    // the mute need not be remembered.
    EXPECT_FLOAT_EQ(sink_volume(entity), 0.4f);
}

TEST_F(volume_app, music_started_at_zero_is_never_heard_and_becomes_audible_without_a_restart) {
    // The test listens to the mixed samples, which needs the loopback device; with another kind of
    // output it is skipped.
    if (app.world().resource<engine::AudioOutput>().kind() != engine::AudioDeviceKind::Loopback)
        GTEST_SKIP() << "OpenAL Soft's loopback device is not available";
    settings().music_volume = 0;
    engine::Entity music = app.world().spawn(engine::AudioPlayer{sound}, engine::PlaybackSettings::loop(),
                                             VoiceGain{1.0f, VolumeKind::Music});
    app.update();
    // The loudest sample of the next stretch of output. Each call renders further, so calling it
    // also moves the sound on.
    auto peak = [&] {
        float loudest = 0.0f;
        for (float sample : app.world().resource_mut<engine::AudioOutput>().render(4410))
            loudest = std::max(loudest, std::abs(sample));
        return loudest;
    };
    // Set before the sound's first frame was mixed: not even its start is heard.
    EXPECT_EQ(peak(), 0.0f);
    // At 80 percent the tone's peak of 0.49 comes to about 0.39, well above the 0.1 asked for
    // below.
    settings().music_volume = 80;
    app.update();
    peak();  // the gain change settles
    EXPECT_GT(peak(), 0.1f);
    // The sink still holds its sound, so the music went on playing silently and did not have to be
    // started again.
    EXPECT_FALSE(app.world().get<engine::AudioSink>(music)->empty());
}

}  // namespace

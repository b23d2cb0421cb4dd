#pragma once
// Sound in the application.
//
//   // a one-shot that removes its entity when it ends
//   commands.spawn(AudioPlayer{sounds.hit}, PlaybackSettings::despawn().with_volume(Volume::linear(0.5f)));
//   // a looping sound placed in the world, heard from the SpatialListener
//   commands.spawn(AudioPlayer{sounds.fire}, PlaybackSettings::loop().with_spatial(true),
//                  Transform::from_xyz(3, 0, 0));
//   // later: control it through its sink
//   for (AudioSink& sink : music) { sink.pause(); sink.mute(); }
//
// An entity with an AudioPlayer gets an AudioSink (or a SpatialAudioSink
// when its settings are spatial) in PostUpdate, in the set AudioSinkCreation,
// once the sound has loaded; the new sound starts at the end of PostUpdate
// (set AudioOutputSync), so systems ordered between the two sets can set its
// volume before anything is heard. A sound that failed to load plays nothing,
// and a player set to despawn or be removed at its end ends at once.

#include <cstdint>
#include <memory>
#include <optional>

#include <glm/glm.hpp>

#include "engine/app.hpp"
#include "engine/assets/handle.hpp"
#include "engine/audio/audio_device.hpp"
#include "engine/audio/audio_sink.hpp"
#include "engine/audio/audio_source.hpp"

namespace engine {

struct AudioPlayer {
    Handle<AudioSource> source;
};

enum class PlaybackMode : std::uint8_t {
    Once,     // play to the end; the sink stays and reports empty
    Loop,     // repeat until stopped
    Despawn,  // despawn the entity when the sound ends
    Remove,   // remove the player and its sink when the sound ends
};

struct PlaybackSettings {
    PlaybackMode mode = PlaybackMode::Once;
    Volume volume = Volume::linear(1.0f);
    float speed = 1.0f;
    bool paused = false;
    bool muted = false;
    bool spatial = false;
    std::optional<float> spatial_scale;  // none: the SpatialScale resource

    static PlaybackSettings once() { return {}; }
    static PlaybackSettings loop() { return with_mode(PlaybackMode::Loop); }
    static PlaybackSettings despawn() { return with_mode(PlaybackMode::Despawn); }
    static PlaybackSettings remove() { return with_mode(PlaybackMode::Remove); }
    static PlaybackSettings with_mode(PlaybackMode mode) {
        PlaybackSettings made;
        made.mode = mode;
        return made;
    }
    PlaybackSettings with_volume(Volume value) const {
        auto copy = *this;
        copy.volume = value;
        return copy;
    }
    PlaybackSettings with_speed(float value) const {
        auto copy = *this;
        copy.speed = value;
        return copy;
    }
    PlaybackSettings with_spatial(bool value) const {
        auto copy = *this;
        copy.spatial = value;
        return copy;
    }
    PlaybackSettings with_spatial_scale(float value) const {
        auto copy = *this;
        copy.spatial_scale = value;
        return copy;
    }
    PlaybackSettings paused_at_start() const {
        auto copy = *this;
        copy.paused = true;
        return copy;
    }
    PlaybackSettings muted_at_start() const {
        auto copy = *this;
        copy.muted = true;
        return copy;
    }
};

// The ears that spatial sounds are heard with: an entity with a
// GlobalTransform; the ears sit at these offsets from it.
struct SpatialListener {
    glm::vec3 left_ear{-2.0f, 0.0f, 0.0f};
    glm::vec3 right_ear{2.0f, 0.0f, 0.0f};

    static SpatialListener with_gap(float gap) {
        return SpatialListener{glm::vec3(-gap / 2.0f, 0.0f, 0.0f), glm::vec3(gap / 2.0f, 0.0f, 0.0f)};
    }
};

// Distances between a spatial sound and the listener are multiplied by this
// (world units to hearing units) unless the sound brings its own scale.
struct SpatialScale {
    float value = 1.0f;
};

// Scales every sound.
struct GlobalVolume {
    Volume volume = Volume::linear(1.0f);
};

// The device every voice plays on.
struct AudioOutput {
    std::shared_ptr<AudioDevice> device;

    AudioDeviceKind kind() const { return device->kind(); }
    // Loopback only: the next frames of the mix, stereo interleaved.
    std::vector<float> render(std::size_t frames) { return device->render(frames); }
};

struct AudioSinkCreation {};
struct AudioOutputSync {};

enum class AudioDeviceChoice : std::uint8_t {
    Output,    // the sound output; a silent device when there is none
    Silent,    // never audible, but sounds play out in real time and end
    Loopback,  // mixed only when the program renders it (tests)
};

struct AudioPlugin {
    AudioDeviceChoice device = AudioDeviceChoice::Output;
    void build(App& app);
};

}  // namespace engine

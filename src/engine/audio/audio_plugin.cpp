/*
 * Turns entities with an audio player into playing voices and keeps them in step with the world.
 * In PostUpdate, sinks are created first for sounds whose asset has arrived. The output stage then
 * places listener and emitters, sets the global volume, starts pending voices and clears up after
 * ended ones, in that order. When no one hears or reads the mix, a last system renders it by the
 * clock, so that sounds still end.
 */
#include "engine/audio/audio_plugin.hpp"

#include <algorithm>
#include <chrono>

#include "engine/assets/asset_plugin.hpp"
#include "engine/prelude.hpp"

namespace engine {

namespace {

// Silent and Loopback open the same kind of device; they differ in build, where Silent is advanced
// by the clock and Loopback is left to its caller.
std::shared_ptr<AudioDevice> open_device(AudioDeviceChoice choice) {
    switch (choice) {
        case AudioDeviceChoice::Output: return AudioDevice::open_output();
        case AudioDeviceChoice::Silent:
        case AudioDeviceChoice::Loopback: return AudioDevice::open_loopback();
    }
    return AudioDevice::open_loopback();
}

// A sound that failed to load ends at once: a player meant to go when its
// sound ends goes now, rather than holding its entity for ever.
void end_without_sound(Entity entity, PlaybackMode mode, Commands& commands) {
    // Modes other than Despawn and Remove leave the entity as it is. Removing the player also
    // takes the entity out of the query in create_audio_sinks.
    if (mode == PlaybackMode::Despawn) {
        commands.despawn(entity);
    } else if (mode == PlaybackMode::Remove) {
        commands.entity(entity).remove<AudioPlayer>().remove<PlaybackSettings>();
    }
}

// The Without filters give an entity one voice: once it carries either sink, it no longer matches.
// Without a store of audio sources nothing is created.
void create_audio_sinks(
    Query<Entity, const AudioPlayer&, const PlaybackSettings*, Without<AudioSink>, Without<SpatialAudioSink>> players,
    OptionalRes<Assets<AudioSource>> sources, OptionalRes<AssetServer> server, Res<AudioOutput> output,
    Res<SpatialScale> scale, Commands commands) {
    if (!sources) return;
    for (auto [entity, player, maybe_settings] : players) {
        // Missing settings mean default playback. Such an entity is not visited by finish_sounds,
        // which asks for PlaybackSettings.
        const PlaybackSettings settings = maybe_settings ? *maybe_settings : PlaybackSettings{};
        const AudioSource* source = sources->get(player.source);
        if (source == nullptr) {  // still loading, or failed: nothing plays
            if (server && server->load_state(player.source.id).is_failed())
                end_without_sound(entity, settings.mode, commands);
            // The entity has no sink yet, so it matches again on the next run and is retried until
            // its sound arrives.
            continue;
        }
        const std::uint32_t buffer = output->device->buffer_for(player.source.id, *source, settings.spatial);
        auto voice =
            std::make_shared<Voice>(output->device, buffer, settings.spatial, settings.mode == PlaybackMode::Loop);
        // The voice is still pending, so these settings are in place before its first sample, and
        // pausing it holds back the start.
        voice->set_volume(settings.volume.to_linear());
        voice->set_speed(settings.speed);
        if (settings.muted) voice->mute();
        if (settings.paused) voice->pause();
        if (settings.spatial)
            commands.entity(entity).insert(
                SpatialAudioSink(std::move(voice), settings.spatial_scale.value_or(scale->value)));
        else commands.entity(entity).insert(AudioSink(std::move(voice)));
    }
}

// The listener sits between its ears; a spatial sound is placed relative to
// it, its offset multiplied by the sound's scale.
void place_spatial_sounds(Query<const GlobalTransform&, const SpatialListener&> listeners,
                          Query<SpatialAudioSink&, const GlobalTransform*> emitters, Res<AudioOutput> output) {
    // Without a listener entity, the listener stands at the origin, facing -Z with +Y up.
    glm::vec3 centre{0.0f};
    glm::vec3 forward{0.0f, 0.0f, -1.0f};
    glm::vec3 up{0.0f, 1.0f, 0.0f};
    for (auto [transform, listener] : listeners) {
        // Ear offsets are local to the listener's entity, so its transform turns them into world
        // positions.
        const glm::vec3 left = transform.transform_point(listener.left_ear);
        const glm::vec3 right = transform.transform_point(listener.right_ear);
        centre = (left + right) * 0.5f;
        // The w of 0 leaves out translation, and normalizing removes scale, so just the rotated up
        // direction remains.
        up = glm::normalize(glm::vec3(transform.matrix * glm::vec4(0.0f, 1.0f, 0.0f, 0.0f)));
        // Facing: perpendicular to the ear line, so right stays right.
        const glm::vec3 ear_line = right - left;
        if (glm::length(ear_line) > 1e-6f) {
            // With up (0, 1, 0) and ears at x = -1 and x = 1, the ear line is (2, 0, 0) and the
            // cross product (0, 0, -2), so the listener faces -Z. Swapping the operands would turn
            // it round and exchange left and right.
            forward = glm::normalize(glm::cross(up, ear_line));
        } else {
            // Ears at the same point give no ear line, and normalizing a zero vector would divide
            // by zero.
            forward = transform.forward();
        }
        break;  // one listener hears the world
    }
    output->device->set_listener(centre, forward, up);
    for (auto [sink, placement] : emitters) {
        // An emitter without a transform is placed at the listener.
        const glm::vec3 world = placement ? placement->translation() : centre;
        // Scaling acts on the offset, so direction is kept. With the centre at x = 10, a sound at
        // x = 30 and a scale of 0.1, the sound is placed at 10 + 20 * 0.1 = 12, 2 units away
        // instead of 20.
        sink.voice().set_position(centre + (world - centre) * sink.spatial_scale());
    }
}

// The listener's gain multiplies the whole mix, so the voices keep their own volumes.
void apply_global_volume(Res<GlobalVolume> global, Res<AudioOutput> output) {
    output->device->set_listener_gain(global->volume.to_linear());
}

// Voices already started return at once, so it is fine to visit all sinks on each run.
void start_new_sounds(Query<AudioSink&> plain, Query<SpatialAudioSink&> spatial) {
    for (AudioSink& sink : plain) sink.voice().start_if_pending();
    for (SpatialAudioSink& sink : spatial) sink.voice().start_if_pending();
}

template <class Sink>
void finish_sounds(Query<Entity, const Sink&, const PlaybackSettings&>& sounds, Commands& commands) {
    for (auto [entity, sink, settings] : sounds) {
        // A paused voice is not empty and is kept. An ended sound in a mode other than the two
        // below keeps its components.
        if (!sink.empty()) continue;
        if (settings.mode == PlaybackMode::Despawn) {
            commands.despawn(entity);
        } else if (settings.mode == PlaybackMode::Remove) {
            commands.entity(entity)
                .template remove<Sink>()
                .template remove<AudioPlayer>()
                .template remove<PlaybackSettings>();
        }
    }
}

// Runs after start_new_sounds, so a non-looping voice without an OpenAL source, which is empty
// once started, ends in the same run.
void finish_ended_sounds(Query<Entity, const AudioSink&, const PlaybackSettings&> plain,
                         Query<Entity, const SpatialAudioSink&, const PlaybackSettings&> spatial, Commands commands) {
    finish_sounds(plain, commands);
    finish_sounds(spatial, commands);
}

// Without an audible device the mix is rendered as real time passes and
// dropped, so that sounds end when they would have been heard to the end.
struct SilentClock {
    std::optional<std::chrono::steady_clock::time_point> last;
};

void advance_silent_device(Res<AudioOutput> output, Local<SilentClock> clock) {
    const auto now = std::chrono::steady_clock::now();
    // The first run has no earlier time to measure from, so it just sets the clock.
    if (!clock->last) {
        clock->last = now;
        return;
    }
    const double elapsed = std::chrono::duration<double>(now - *clock->last).count();
    // Set to the real time, not the capped one, so a stall is not made up later: after 2 s the
    // step is 0.25 s, 11025 frames at 44100 Hz, and the rest is skipped.
    clock->last = now;
    // A long stall does not make sounds jump far ahead.
    const double step = std::min(elapsed, 0.25);
    output->device->render(static_cast<std::size_t>(step * output->device->sample_rate()));
}

}  // namespace

void AudioPlugin::build(App& app) {
    auto opened = open_device(device);
    // Must be worked out before opened is moved away. It is true for Silent, and for Output that
    // fell back to loopback. It is false for a real output, which runs by itself, for an inert
    // device, and for a chosen Loopback.
    const bool advance_with_clock =
        device != AudioDeviceChoice::Loopback && opened->kind() == AudioDeviceKind::Loopback;
    app.insert_resource(AudioOutput{std::move(opened)});
    app.init_resource<GlobalVolume>();
    app.init_resource<SpatialScale>();

    app.configure_sets(PostUpdate, set<AudioSinkCreation>() | before<AudioOutputSync>());
    // Emitters and listeners are read from their global transforms, so those must be up to date
    // first.
    app.configure_sets(PostUpdate, set<AudioOutputSync>() | after<TransformSystems>());
    app.add_systems(PostUpdate, create_audio_sinks | in_set<AudioSinkCreation>());
    // The chain puts placement and volume before the start, so a new sound does not begin at the
    // wrong place or loudness.
    app.add_systems(PostUpdate,
                    chain(place_spatial_sounds, apply_global_volume, start_new_sounds, finish_ended_sounds) |
                        in_set<AudioOutputSync>());
    // Comes after the output stage, so the rendered step already includes sounds started in this
    // run.
    if (advance_with_clock) app.add_systems(PostUpdate, advance_silent_device | after<AudioOutputSync>());
}

}  // namespace engine

/*
 * Combines the settings, the mute flag and a sound's own VoiceGain into one linear volume and
 * writes it to the entity's sinks in each frame, keeping no state in between.
 */
#include "app/volume.hpp"

#include "app/phases.hpp"
#include "engine/audio/audio_plugin.hpp"
#include "engine/prelude.hpp"

namespace volume {

namespace {

// Gives a percentage. Ambient and music each have a switch that forces 0; effects have none here
// and are silenced by the general `sound` switch in volume_for.
float level_of(const settings::Settings& settings, VolumeKind kind) {
    switch (kind) {
        case VolumeKind::Effects: return static_cast<float>(settings.effects_volume);
        case VolumeKind::Ambient: return settings.ambient ? static_cast<float>(settings.ambient_volume) : 0.0f;
        case VolumeKind::Music: return settings.music ? static_cast<float>(settings.music_volume) : 0.0f;
    }
    return 0.0f;
}

// Set on every sink in every frame, without looking for a change: whatever
// the sound's own system set before, this is the volume that holds.
void apply_volume_system(engine::Res<settings::Settings> settings, engine::OptionalRes<InterfaceMute> mute,
                         engine::Query<const VoiceGain&, engine::AudioSink*, engine::SpatialAudioSink*> voices) {
    const bool muted = mute && mute->muted;
    for (auto [voice, plain, spatial] : voices) {
        const engine::Volume volume = engine::Volume::linear(volume_for(*settings, muted, voice));
        // Either sink may be missing from an entity, in which case its pointer is null.
        if (plain != nullptr) plain->set_volume(volume);
        if (spatial != nullptr) spatial->set_volume(volume);
    }
}

}  // namespace

float volume_for(const settings::Settings& settings, bool muted, const VoiceGain& voice) {
    if (muted || !settings.sound) return 0.0f;
    const float level = level_of(settings, voice.kind);
    // Two percentages are multiplied, hence the 10000: effects 50, master 80 and a gain of 1.5
    // give 0.6. The result is not clamped, so a gain above 1 can exceed full volume.
    return level * static_cast<float>(settings.master_volume) / 10000.0f * voice.gain;
}

void add_volume_system(engine::App& app) {
    app.init_resource<InterfaceMute>();
    app.add_systems(engine::PostUpdate, apply_volume_system | engine::in_set<phases::Audio>());
}

void VolumePlugin::build(engine::App& app) { add_volume_system(app); }

}  // namespace volume

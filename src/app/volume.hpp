#pragma once
// The sound switches and volumes of the settings applied to every sound that
// carries a VoiceGain, in every frame, so that a change on the options screen
// is heard at once, also on sounds already playing.

#include <cstdint>
#include <string>

#include "app/settings.hpp"

namespace engine {
class App;
}

namespace volume {

enum class VolumeKind : std::uint8_t { Effects = 0, Ambient = 1, Music = 2 };

// On an entity that plays a sound: its own loudness factor (1 is unchanged)
// and which volume of the settings applies to it.
struct VoiceGain {
    float gain = 1.0f;
    VolumeKind kind = VolumeKind::Effects;
};

// The interface's mute flag, set by the in-run interface (and the audio
// self-test): while it is set every sound with a VoiceGain is silent.
struct InterfaceMute {
    bool muted = false;
};

// The linear playback volume of one sound.
float volume_for(const settings::Settings& settings, bool muted, const VoiceGain& voice);

// Adds the per-frame volume system (the settings plugin does, as its second system).
void add_volume_system(engine::App& app);

// Registers the per-frame volume system: after the sounds of the frame got
// their sinks and before they are heard.
struct VolumePlugin {
    std::string name() const { return "VolumePlugin"; }
    void build(engine::App& app);
};

}  // namespace volume

// The settings module is where the rest of the game looks for these.
namespace settings {
using VoiceGain = volume::VoiceGain;
using VolumeKind = volume::VolumeKind;
}  // namespace settings

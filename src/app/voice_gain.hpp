#pragma once
// The loudness records a sound carries and the interface's mute flag, which the run world's
// audio and the HUD set; the volume system that applies them is volume.hpp's.

#include <cstdint>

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

}  // namespace volume

// The settings module is where the rest of the game looks for these.
namespace settings {
using VoiceGain = volume::VoiceGain;
using VolumeKind = volume::VolumeKind;
}  // namespace settings

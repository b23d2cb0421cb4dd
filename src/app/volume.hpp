#pragma once
// The sound switches and volumes of the settings applied to every sound that
// carries a VoiceGain, in every frame, so that a change on the options screen
// is heard at once, also on sounds already playing.

#include <cstdint>
#include <string>

#include "app/settings.hpp"
#include "app/voice_gain.hpp"

namespace engine {
class App;
}

namespace volume {

// The voice records are in voice_gain.hpp.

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

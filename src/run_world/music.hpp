#pragma once
// The forest's background music: one track at a time from the group
// "music_forest", a long silence between tracks, a lower level while a boss
// lives, a fade when the run ends, and pause and mute that follow the game.

#include <cstdint>
#include <string>

#include "run_world/mob_audio.hpp"

namespace engine {
class App;
}
namespace combat {
struct RunState;
}

namespace music {

// The entity playing the current track. It carries no VoiceGain: the music
// applies the settings' volumes itself.
struct MusicVoice {};

inline constexpr float LEVEL = 0.12f;
inline constexpr float BOSS_LEVEL = 0.035f;
inline constexpr float FADE_IN_SECONDS = 0.8f;
inline constexpr float FIRST_TRACK_SECONDS = 8.0f;
inline constexpr float END_THRESHOLD = 0.0005f;

struct MusicClock {
    mob_audio::VariantPicker picker;
    std::uint64_t epoch = 0;
    float countdown = FIRST_TRACK_SECONDS;
    float volume = 0.0f;
    bool playing = false;
};

// The level the music moves towards: lower while any boss is alive.
float target_level(const combat::RunState& state);
// One frame of the level: towards the target while playing, decaying once the run is over.
float next_level(float volume, float target, bool hold, bool over, float dt);

struct MusicPlugin {
    std::string name() const { return "MusicPlugin"; }
    void build(engine::App& app);
};

}  // namespace music

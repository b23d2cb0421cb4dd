/*
 * Each frame eases one level towards its target and writes it, times the settings' gain, to the
 * track's sink. Once no track is left, it counts down a random silence and spawns the next one
 * from the playlist. MusicClock keeps level, countdown and picker between frames. A held frame
 * returns before the countdown, so the silence does not run on during a pause.
 */
#include "run_world/music.hpp"

#include <cmath>

#include "app/phases.hpp"
#include "app/probe_status.hpp"
#include "app/settings_state.hpp"
#include "engine/audio/audio_plugin.hpp"
#include "engine/prelude.hpp"
#include "hud/ui_state.hpp"
#include "run/combat.hpp"
#include "run_world/forest_runtime.hpp"
#include "scene/gameplay_state.hpp"
#include "test_protocol/launch_options.hpp"

namespace music {

namespace {

bool waits_for_choice(const combat::RunState& state) {
    return state.mode == combat::RunMode::Forest && combat::choice_open(state);
}

float settings_gain(const settings::Settings& s) {
    if (!s.sound) return 0.0f;
    const float level = s.music ? static_cast<float>(s.music_volume) : 0.0f;
    // The divisor makes two volumes of 100 a gain of 1; 80 and 50 give 0.4.
    return static_cast<float>(s.master_volume) * level / 10000.0f;
}

void update_music(engine::Commands commands, engine::Res<engine::Time<>> time, engine::ResMut<MusicClock> clock,
                  engine::Res<launch::ProbeStatus> probe, engine::Res<launch::LaunchOptions> options,
                  engine::Res<gameplay::SceneEpoch> epoch, engine::Res<gameplay::Session> session,
                  engine::Res<hud::UiState> ui, engine::Res<settings::Settings> settings,
                  engine::Res<combat::RunState> state, engine::OptionalRes<forest_runtime::ObjectModels> models,
                  engine::Query<engine::Entity, engine::AudioSink*, engine::With<MusicVoice>> tracks) {
    if (!probe->ready) return;
    if (options->any_test_flag() && !options->audio_test) return;
    if (epoch->value != clock->epoch) {
        for (auto [entity, sink] : tracks) commands.despawn(entity);
        *clock = MusicClock{};
        // The reset puts the epoch back to 0, so it is stored afterwards; otherwise the next frame
        // would reset again.
        clock->epoch = epoch->value;
        return;
    }
    const float dt = time->delta_secs();
    const bool hold = !ui->started || session->paused || waits_for_choice(*state) || ui->muted || !settings->sound ||
                      !settings->music;
    const bool over = state->won || state->dead;
    clock->volume = next_level(clock->volume, target_level(*state), hold, over, dt);

    bool any_track = false;
    for (auto [entity, sink] : tracks) {
        any_track = true;
        // A track without a sink still counts through any_track, so no second one is spawned
        // beside it.
        if (sink == nullptr) continue;
        ui->muted ? sink->mute() : sink->unmute();
        hold ? sink->pause() : sink->play();
        sink->set_volume(engine::Volume::linear(clock->volume * settings_gain(*settings)));
        if (over && clock->volume < END_THRESHOLD) commands.despawn(entity);
    }
    if (hold || over || any_track) return;
    if (clock->playing) {
        clock->playing = false;
        // A silence of 40 to 80 seconds; a fraction of 0.25 gives 50.
        clock->countdown = 40.0f + 40.0f * mob_audio::next_fraction(clock->picker);
        clock->volume = 0.0f;
    }
    clock->countdown -= dt;
    if (options->audio_test && !clock->playing) clock->countdown = 0.0f;
    else if (clock->countdown > 0.0f) return;
    if (!models) return;
    const auto playlist = forest_runtime::music_playlist(*models);
    const auto index = mob_audio::pick_variant(clock->picker, "forest_playlist", playlist.size());
    clock->volume = 0.0f;
    // Starts silent, matching the zero level above, so next_level fades it in.
    commands.spawn(engine::AudioPlayer{playlist[index]}, MusicVoice{},
                   engine::PlaybackSettings::despawn().with_volume(engine::Volume::linear(0.0f)));
    clock->playing = true;
}

}  // namespace

float target_level(const combat::RunState& state) {
    for (const combat::Enemy& enemy : state.enemies)
        if (enemy.kind == combat::KIND_BOSS) return BOSS_LEVEL;
    return LEVEL;
}

float next_level(float volume, float target, bool hold, bool over, float dt) {
    // Independent of the frame rate: after 0.8 seconds about 63 percent of the gap is closed.
    if (!hold && !over) volume += (target - volume) * (1.0f - std::exp(-dt / FADE_IN_SECONDS));
    // Falls from LEVEL to END_THRESHOLD in about 2.7 seconds.
    if (over) volume *= std::exp(-2.0f * dt);
    return volume;
}

void MusicPlugin::build(engine::App& app) {
    app.init_resource<MusicClock>();
    app.add_systems(engine::Update, update_music | engine::in_set<phases::Presentation>());
}

}  // namespace music

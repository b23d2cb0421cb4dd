/*
 * Declares the per-frame systems that voice mobs, store a finished run, test the sound and show
 * run objects, plus the state some of them carry from frame to frame. Optional parameters mark
 * resources that may be absent when a system runs, so each body has to cope without them.
 * Engine::Local parameters hold progress private to one system, while RunState, ObjectModels and
 * the asset stores are shared between several. The plain functions among them take ordinary
 * references and values, so they can be called without a running app.
 */
#pragma once
// The systems of the run world, registered by ForestRuntimePlugin; declared
// here so the plugin and the tests name the same functions.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/probe_status.hpp"
#include "app/settings_state.hpp"
#include "app/voice_gain.hpp"
#include "engine/assets/asset_store.hpp"
#include "engine/assets/image.hpp"
#include "engine/audio/audio_plugin.hpp"
#include "engine/prelude.hpp"
#include "engine/render/components.hpp"
#include "engine/render/visibility.hpp"
#include "hud/icon_cache.hpp"
#include "hud/ui_state.hpp"
#include "meta/profile_records.hpp"
#include "run/combat.hpp"
#include "run/physics.hpp"
#include "run_world/forest_runtime.hpp"
#include "run_world/music.hpp"
#include "scene/gameplay_state.hpp"
#include "test_protocol/launch_options.hpp"
#include "world/forest_map.hpp"

namespace forest_runtime {

void spawn_listener(engine::Commands commands);
// One log line when the game found no sound output and plays silently.
void report_silent_output(engine::OptionalRes<engine::AudioOutput> output);

// Both the plain sinks and the players leave out MusicVoice, because update_music sets volume,
// pause and mute of those entities itself. Without the filter two systems would write to the same
// sink. The listener's transform is taken as mutable, so it can be moved here as well as read.
void schedule_mob_voices(engine::Commands commands, engine::Res<engine::Time<>> time,
                         engine::ResMut<combat::RunState> state, engine::ResMut<AudioClock> clock,
                         engine::Res<gameplay::Session> session, engine::Res<hud::UiState> ui,
                         engine::Res<gameplay::ViewRig> rig, engine::Res<gameplay::SceneEpoch> epoch,
                         engine::Res<physics::PlayerMotion> motion, engine::Res<settings::Settings> settings,
                         engine::OptionalRes<forest_map::ForestLayout> layout, engine::OptionalRes<ObjectModels> models,
                         engine::OptionalResMut<volume::InterfaceMute> interface_mute,
                         engine::Query<engine::AudioSink&, engine::Without<music::MusicVoice>> plain_sinks,
                         engine::Query<engine::SpatialAudioSink&> spatial_sinks,
                         engine::Query<engine::Entity, const MobVoice*, engine::With<engine::AudioPlayer>,
                                       engine::Without<music::MusicVoice>>
                             players,
                         engine::Query<engine::Transform&, engine::With<engine::SpatialListener>> listeners);

// One attempt of the end-of-run bookkeeping into `folder` (the base folder's "save").
void save_finished_run(combat::RunState& state, std::uint64_t epoch, double now, profile::ProfileStore& store,
                       SavedRun& saved, const std::filesystem::path& folder);

// The profile store is optional while SavedRun is not. The bookkeeping itself lies in
// save_finished_run, which takes epoch, time and folder as plain values.
void save_run(engine::ResMut<combat::RunState> state, engine::Res<launch::LaunchOptions> options,
              engine::Res<gameplay::SceneEpoch> epoch, engine::Res<engine::Time<>> time,
              engine::OptionalResMut<profile::ProfileStore> store, engine::ResMut<SavedRun> saved);

// The audio self-test's progress between frames.
struct AudioSelfTest {
    bool started = false;
    double start = 0.0;
    // A vector keeps repeats and the order of arrival, which the sets beside it do not.
    std::vector<float> xp_speeds;
    // The transparent comparator lets a string view be looked up without building a string first.
    std::set<std::string, std::less<>> heard;
    // A cue entity can live for many frames; inserting it again changes nothing, so it adds one
    // entry however often it is met.
    std::set<engine::Entity> seen_xp;
    std::uint64_t injected = 0;
    std::uint64_t decoded = 0;
    bool music_started = false;
    std::uint8_t phase = 0;
    std::map<std::string, std::uint64_t, std::less<>> started_by_name;  // sounds that reached a sink, for the log
    // Kept apart from seen_xp, so an entity entered in one set can still be new to the other.
    std::set<engine::Entity> counted;
};

// Gain and both sinks are asked for as pointers, so a cue without them still matches the query;
// each pointer needs a null check before use. The exit writer lets the test end the program.
void audio_self_test(engine::Res<launch::LaunchOptions> options, engine::Res<launch::ProbeStatus> probe,
                     engine::Res<engine::Time<>> time, engine::Res<physics::PlayerMotion> motion,
                     engine::OptionalRes<ObjectModels> models, engine::Res<engine::Assets<engine::AudioSource>> sources,
                     engine::ResMut<combat::RunState> state, engine::ResMut<gameplay::Session> session,
                     engine::ResMut<hud::UiState> ui, engine::MessageWriter<engine::AppExit> exit,
                     engine::Local<AudioSelfTest> test,
                     engine::Query<engine::Entity, const PlayedCue&, const engine::PlaybackSettings&,
                                   const volume::VoiceGain*, const engine::AudioSink*, const engine::SpatialAudioSink*>
                         cues,
                     engine::Query<const engine::AudioSink&, engine::With<music::MusicVoice>> music_sinks);

// The wolf image with the collar laid over it in dark red.
engine::Image collared_wolf(const engine::Image& wolf, const engine::Image& collar);

// Cache and models may be absent in early frames, and `done` lasts between calls, so the work can
// wait for them and then happen once.
void collar_companion_wolf(engine::OptionalRes<hud::IconCache> cache, engine::OptionalRes<ObjectModels> models,
                           engine::ResMut<engine::Assets<engine::Image>> images,
                           engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
                           engine::Local<bool> done);

// Takes the models as mutable, unlike collar_companion_wolf, which just reads them and changes
// images and materials.
void finish_object_models(engine::OptionalRes<hud::IconCache> cache, engine::OptionalResMut<ObjectModels> models,
                          engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
                          engine::Res<engine::Assets<engine::Image>> images,
                          engine::ResMut<engine::Assets<engine::Mesh>> meshes, engine::Local<bool> done);

// Sprite meshes of projectiles by key, built on first need and kept.
using SpriteMeshes = std::map<std::string, engine::Handle<engine::Mesh>, std::less<>>;

// What the sprite models of projectiles and weapon shots are built from and
// turned by.
struct SpriteSources {
    // The references borrow from the running system's parameters, so build this anew for each call
    // and never store it. The map is one that lasts between frames, such as the Local in
    // sync_run_objects.
    SpriteMeshes& sprites;
    // A pointer because the icon cache is optional in sync_run_objects; it can be null.
    const hud::IconCache* icons;
    const engine::Assets<engine::Image>& images;
    engine::Assets<engine::Mesh>& meshes;
    const gameplay::ViewRig& rig;
};

// The wanted run-object models of a frame, in spawning order; `player` is the
// visible player root, if any.
std::vector<WantedObject> wanted_objects(const combat::RunState& state, const ObjectModels& models, float t,
                                         const physics::PlayerMotion& motion, const engine::Transform* player,
                                         const SpriteSources& sources);

// The player root is only read and the run objects are written, each selected by its own tag. An
// entity with both tags would fall into both queries.
void sync_run_objects(
    engine::Commands commands, engine::Res<combat::RunState> state, engine::Res<engine::Time<>> time,
    engine::Res<physics::PlayerMotion> motion, engine::Res<gameplay::ViewRig> rig,
    engine::OptionalRes<ObjectModels> models, engine::ResMut<ObjectCache> cache,
    engine::OptionalRes<hud::IconCache> icons, engine::Res<engine::Assets<engine::Image>> images,
    engine::ResMut<engine::Assets<engine::Mesh>> meshes, engine::Local<SpriteMeshes> sprites,
    engine::Query<const engine::Transform&, const engine::Visibility*, engine::With<gameplay::PlayerRoot>> players,
    engine::Query<engine::Transform&, engine::MeshMaterial3d&, engine::With<RunObject>> objects);

}  // namespace forest_runtime

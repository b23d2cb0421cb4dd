/*
 * Runs schedule_mob_voices in an app whose sounds do not end by themselves, and counts what it
 * starts. A test queues voices or cues in the RunState or changes the player's motion, runs
 * app.update, and then looks at the entities carrying a PlayedCue. AudioClock keeps the state
 * between frames: when each name last played, and which variant of a group came last. Names are
 * throttled through last_played, so tests that need the same name again soon clear it themselves.
 * Volume, pitch and muting are read from the sinks and VoiceGain.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "engine/assets/asset_plugin.hpp"
#include "run_world/forest_runtime_systems.hpp"

using forest_runtime::PlayedCue;

namespace {

// The scheduler alone in an app with a sound output that mixes only when a
// test asks: sounds never end by themselves, so what started can be counted.
class forest_runtime_audio : public ::testing::Test {
protected:
    void SetUp() override {
        // Each update advances the clock by exactly 1/60 second, so waiting times can be worked
        // out in frames.
        app.insert_resource(engine::TimeUpdateStrategy::manual_secs(1.0 / 60.0));
        app.add_plugins(engine::AssetPlugin{}, engine::AudioPlugin{engine::AudioDeviceChoice::Loopback});
        app.insert_resource(settings::Settings{});
        app.insert_resource(gameplay::Session{false, false});
        app.insert_resource(hud::UiState{true, false, false, false, false});
        app.insert_resource(gameplay::ViewRig{});
        app.insert_resource(gameplay::SceneEpoch{});
        physics::PlayerMotion body;
        // With both positions equal the player has not moved when the first frame runs.
        body.position = body.previous_position = glm::vec3(0.0f);
        app.insert_resource(body);
        combat::RunState state;
        state.mode = combat::RunMode::Forest;
        app.insert_resource(std::move(state));
        app.init_resource<forest_runtime::AudioClock>();
        forest_runtime::ObjectModels models;
        // Every name has a real sound behind it, so when a test finds one silent the reason is a
        // rule of the scheduler and not a missing sound.
        for (const char* name : {"win",
                                 "lose",
                                 "hurt",
                                 "swing",
                                 "xp",
                                 "coin",
                                 "button_click",
                                 "chest",
                                 "step_1",
                                 "step_gravel",
                                 "step_stone",
                                 "zombie_death",
                                 "zombie_hurt",
                                 "skeleton_death",
                                 "spider_death",
                                 "wolf_death",
                                 "zombie_ambient",
                                 "fx_explode",
                                 "bow_shoot",
                                 "v0",
                                 "v1",
                                 "v2"})
            models.sounds[name] = tone();
        // A group is played under its own name: the sound step_1 shows up as "step". The single
        // variant here and the three below also cover both sizes of group.
        models.groups["step"] = {"step_1"};
        models.groups["three"] = {"v0", "v1", "v2"};
        app.insert_resource(std::move(models));
        app.add_systems(engine::Startup, forest_runtime::spawn_listener);
        app.add_systems(engine::Update, forest_runtime::schedule_mob_voices);
        // The first update also runs the Startup systems, so the listener exists before any test
        // begins.
        app.update();
        // The first frame lands the player: its footstep is not part of any case.
        for (engine::Entity entity : entities_named("step")) app.world().despawn(entity);
        // Despawning the footstep does not undo its interval. Without this line a step in a test's
        // first frames could be held back by the one just removed.
        app.world().resource_mut<forest_runtime::AudioClock>().last_played.clear();
    }

    engine::Handle<engine::AudioSource> tone() {
        engine::AudioSource source;
        // A constant level is enough, as the tests look at entities and sinks and not at the
        // samples.
        source.decoded.samples.assign(44100, 1000);
        return app.world().resource_mut<engine::Assets<engine::AudioSource>>().add(std::move(source));
    }

    // Fetched from the world at each use, so no reference has to stay valid across an update.
    combat::RunState& state() { return app.world().resource_mut<combat::RunState>(); }
    physics::PlayerMotion& motion() { return app.world().resource_mut<physics::PlayerMotion>(); }

    // The names of every world sound entity, with repeats.
    std::multiset<std::string_view> playing() {
        std::multiset<std::string_view> names;
        for (auto [entity, cue] : app.world().query<engine::Entity, const PlayedCue&>()) names.insert(cue.name);
        return names;
    }
    // Collects the entities first and returns them as a list, so a caller may despawn them without
    // disturbing a running query.
    std::vector<engine::Entity> entities_named(std::string_view name) {
        std::vector<engine::Entity> found;
        for (auto [entity, cue] : app.world().query<engine::Entity, const PlayedCue&>())
            if (cue.name == name) found.push_back(entity);
        return found;
    }
    void voice(std::string_view name, glm::vec3 at, std::uint8_t kind) {
        state().voices.push_back(combat::VoiceEvent{std::nullopt, name, at, kind});
    }
    // The PlayedCue makes these count as world sounds, and looping keeps them there, so the number
    // of taken places stays fixed during a test.
    void fill_world_sounds(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            app.world().spawn(engine::AudioPlayer{tone()}, engine::PlaybackSettings::loop(), PlayedCue{"filler"});
    }

    engine::App app;
};

TEST_F(forest_runtime_audio, the_listener_sits_at_the_eyes_turned_by_the_camera_yaw) {
    motion().position = {3.0f, 1.0f, -2.0f};
    app.world().resource_mut<gameplay::ViewRig>().yaw = 1.0f;
    app.update();
    auto listeners = app.world().query<const engine::Transform&, const engine::SpatialListener&>();
    auto found = listeners.single();
    ASSERT_TRUE(found.has_value());
    auto [transform, ears] = *found;
    // The eyes are 1.62 above the feet: 1.0 + 1.62 = 2.62. previous_position still holds the
    // origin, so the listener is expected at the current position and not somewhere between the
    // two.
    EXPECT_EQ(transform.translation, glm::vec3(3.0f, 2.62f, -2.0f));
    // A turn by yaw about the y axis has sin(yaw / 2) as the y part of its quaternion, here sin
    // 0.5 for a yaw of 1.
    EXPECT_FLOAT_EQ(transform.rotation.y, std::sin(0.5f));
    EXPECT_FLOAT_EQ(ears.right_ear.x - ears.left_ear.x, 0.6f);
}

TEST_F(forest_runtime_audio, a_pause_stops_positional_sounds_keeps_interface_cues_and_drops_voices) {
    voice("zombie_hurt", {1, 0, 0}, combat::VOICE_HURT);
    app.update();
    const auto hurt = entities_named("zombie_hurt");
    ASSERT_EQ(hurt.size(), 1u);

    app.world().resource_mut<gameplay::Session>().paused = true;
    voice("skeleton_death", {1, 0, 0}, combat::VOICE_DEATH);
    state().cues.push_back("button_click");
    // Five units of walking would normally bring a footstep, so its absence below is due to the
    // pause.
    motion().walked = 5.0f;
    app.update();
    const auto* stopped = app.world().get<engine::SpatialAudioSink>(hurt[0]);
    // Stopping may remove the sink or just empty it, and either way nothing is heard.
    EXPECT_TRUE(stopped == nullptr || stopped->empty());
    const auto names = playing();
    EXPECT_EQ(names.count("button_click"), 1u);
    EXPECT_EQ(names.count("skeleton_death"), 0u);
    EXPECT_EQ(names.count("step"), 0u);
    // The queue is emptied and not kept for later, otherwise old cries would all sound at once
    // when the game goes on.
    EXPECT_TRUE(state().voices.empty());
}

TEST_F(forest_runtime_audio, the_mute_flag_mutes_every_world_sink_starts_nothing_and_restores_on_clearing) {
    state().cues.push_back("win");
    app.update();
    const auto win = entities_named("win");
    ASSERT_EQ(win.size(), 1u);
    app.world().resource_mut<hud::UiState>().muted = true;
    state().cues.push_back("chest");
    app.update();
    EXPECT_TRUE(app.world().get<engine::AudioSink>(win[0])->is_muted());
    // A cue that arrives while muted is lost. It is not started silently, unlike with the sound
    // setting turned off, where the entity is created at volume 0.
    EXPECT_EQ(playing().count("chest"), 0u);
    app.world().resource_mut<hud::UiState>().muted = false;
    app.update();
    EXPECT_FALSE(app.world().get<engine::AudioSink>(win[0])->is_muted());
}

TEST_F(forest_runtime_audio, deaths_of_one_frame_are_throttled_by_name_and_capped_at_three_nearest_first) {
    // Twenty deaths between 1.0 and 2.9 units away, all in range, so only the interval for the
    // shared name limits them to one.
    for (int i = 0; i < 20; ++i) voice("zombie_death", {1.0f + 0.1f * i, 0, 0}, combat::VOICE_DEATH);
    app.update();
    EXPECT_EQ(playing().count("zombie_death"), 1u);

    app.update();
    // Lets zombie_death play a second time, so that the cap of three is the only limit at work in
    // the next frame.
    app.world().resource_mut<forest_runtime::AudioClock>().last_played.clear();
    const auto before = playing().size();
    // The farthest is queued first, so taking voices in queue order would let it through. Sorted
    // by distance, 2, 3 and 5 are played and 9 is left out.
    voice("wolf_death", {9, 0, 0}, combat::VOICE_DEATH);
    voice("zombie_death", {2, 0, 0}, combat::VOICE_DEATH);
    voice("spider_death", {5, 0, 0}, combat::VOICE_DEATH);
    voice("skeleton_death", {3, 0, 0}, combat::VOICE_DEATH);
    app.update();
    const auto names = playing();
    EXPECT_EQ(names.size(), before + 3);
    EXPECT_EQ(names.count("wolf_death"), 0u);
}

TEST_F(forest_runtime_audio, a_death_plays_before_nearer_hurts) {
    for (const char* name : {"zombie_hurt", "zombie_hurt", "zombie_hurt"}) voice(name, {1, 0, 0}, combat::VOICE_HURT);
    // The death is queued last and is twelve times as far away, so neither order nor distance can
    // explain its being played; its kind ranks first.
    voice("skeleton_death", {12, 0, 0}, combat::VOICE_DEATH);
    app.update();
    EXPECT_EQ(playing().count("skeleton_death"), 1u);
}

TEST_F(forest_runtime_audio, an_ambient_call_yields_to_other_voices_and_its_interval_does_not_start) {
    voice("zombie_hurt", {1, 0, 0}, combat::VOICE_HURT);
    voice("zombie_ambient", {1, 0, 0}, combat::VOICE_AMBIENT);
    app.update();
    EXPECT_EQ(playing().count("zombie_ambient"), 0u);
    // A refused call must leave no time behind, or the name would be blocked for a whole interval
    // without having been heard.
    EXPECT_FALSE(app.world().resource<forest_runtime::AudioClock>().last_played.contains("zombie_ambient"));

    // Adds a second positional sound to the hurt voice from the first frame. In the frame after it
    // the ambient call is alone in the queue and is still refused, because sounds already playing
    // count too.
    voice("skeleton_death", {2, 0, 0}, combat::VOICE_DEATH);
    app.update();
    voice("zombie_ambient", {1, 0, 0}, combat::VOICE_AMBIENT);
    app.update();
    EXPECT_EQ(playing().count("zombie_ambient"), 0u) << "two positional sounds already play";
}

TEST_F(forest_runtime_audio, voices_fade_to_silence_at_sixteen_units_and_are_skipped_beyond) {
    voice("zombie_hurt", {16.0f, 0, 0}, combat::VOICE_HURT);
    voice("skeleton_death", {16.01f, 0, 0}, combat::VOICE_DEATH);
    app.update();
    const auto hurt = entities_named("zombie_hurt");
    ASSERT_EQ(hurt.size(), 1u);
    // Exactly 16 is still in range: the voice gets an entity, but with a gain of 0.
    EXPECT_EQ(app.world().get<volume::VoiceGain>(hurt[0])->gain, 0.0f);
    EXPECT_EQ(playing().count("skeleton_death"), 0u);
    // The sound is placed 1 above the point given. That lift is not part of the distance, since
    // with it 16 would become about 16.03 and the voice would be skipped.
    EXPECT_EQ(app.world().get<engine::Transform>(hurt[0])->translation, glm::vec3(16.0f, 1.0f, 0.0f));
}

TEST_F(forest_runtime_audio, landing_plays_the_surface_at_once_and_crouch_walking_is_silent) {
    forest_map::ForestLayout layout;
    layout.ground[forest_map::ground_index(0, 0)] = 1;  // gravel under the player
    app.insert_resource(std::move(layout));
    // A frame in the air is needed first, as landing is the change from not on the ground to on
    // it.
    motion().on_ground = false;
    app.update();
    motion().on_ground = true;
    // Half a unit is far too little for a walking step, so the sound heard is that of the landing.
    motion().walked = 0.5f;
    app.update();
    EXPECT_EQ(playing().count("step_gravel"), 1u);

    motion().crouched = true;
    // Thirty frames add 15 units of walking, enough for several steps if the player were not
    // crouched.
    for (int i = 0; i < 30; ++i) {
        motion().walked += 0.5f;
        app.update();
    }
    EXPECT_EQ(playing().count("step_gravel"), 1u);
}

TEST_F(forest_runtime_audio, footsteps_choose_the_box_underfoot_before_the_ground_grid) {
    forest_map::ForestLayout layout;
    // A box is given by centre and full size, so this one spans -1 to 1 across and has its top at
    // height 0.
    layout.blocks.push_back({forest_map::BoxKind::OakLog, {0.0f, -0.5f, 0.0f}, {2.0f, 1.0f, 2.0f}});
    layout.blocks.push_back({forest_map::BoxKind::Moss, {5.0f, -0.5f, 0.0f}, {2.0f, 1.0f, 2.0f}});
    layout.ground[forest_map::ground_index(10, 10)] = 10;
    layout.ground[forest_map::ground_index(11, 10)] = 2;
    // Feet 0.05 above the log still stand on it, while at 0.5 the box no longer counts and the
    // ground grid decides. Cell (10, 10) with value 10 sounds like stone and cell (11, 10) with
    // value 2 gives the plain step. x = 80 and NaN check that a position without a usable cell
    // also falls back to the plain step.
    const struct {
        glm::vec3 at;
        std::string_view expected;
    } cases[] = {{{0.5f, 0.05f, 0.5f}, "step_wood"}, {{5.0f, 0.0f, 0.0f}, "step_stone"},
                 {{0.5f, 0.5f, 0.5f}, "step"},       {{10.5f, 0.0f, 10.5f}, "step_stone"},
                 {{11.5f, 0.0f, 10.5f}, "step"},     {{80.0f, 0.0f, 0.0f}, "step"},
                 {{NAN, 0.0f, NAN}, "step"}};
    for (const auto& c : cases) EXPECT_EQ(forest_runtime::step_sound(layout, c.at), c.expected) << c.at.x;
}

TEST_F(forest_runtime_audio, dense_xp_pickups_are_throttled_with_a_varying_pitch) {
    // 150 frames are 2.5 seconds with 4500 cues queued. Ten to twelve starts mean one every 0.21
    // to 0.25 seconds, and as no sound ends, each of them can still be counted afterwards.
    for (int frame = 0; frame < 150; ++frame) {
        for (int i = 0; i < 30; ++i) state().cues.push_back("xp");
        app.update();
    }
    std::vector<float> speeds;
    for (engine::Entity entity : entities_named("xp"))
        speeds.push_back(app.world().get<engine::AudioSink>(entity)->speed());
    EXPECT_GE(speeds.size(), 10u);
    EXPECT_LE(speeds.size(), 12u);
    for (float speed : speeds) {
        EXPECT_GE(speed, 0.55f);
        EXPECT_LE(speed, 1.25f);
    }
    // The range alone would also hold for a fixed pitch, so at least two of the speeds have to
    // differ.
    EXPECT_NE(*std::min_element(speeds.begin(), speeds.end()), *std::max_element(speeds.begin(), speeds.end()));
}

TEST_F(forest_runtime_audio, a_full_world_lets_only_the_most_important_new_cue_through) {
    // Fifteen sounds leave one free place under the limit of 16. The most important cue is queued
    // last, so it has to be chosen by rank and not by order.
    fill_world_sounds(15);
    state().cues = {"swing", "hurt", "win"};
    app.update();
    const auto names = playing();
    EXPECT_EQ(names.count("win"), 1u);
    EXPECT_EQ(names.count("hurt"), 0u);
    EXPECT_EQ(names.count("swing"), 0u);
}

TEST_F(forest_runtime_audio, an_effect_sound_silences_the_generic_attack_cue_and_never_plays_as_a_cue) {
    // fx_explode has a sound of its own in the set-up, so its silence is a rule: an effect name in
    // the cue list only holds back the swing.
    state().cues = {"fx_explode", "swing"};
    app.update();
    EXPECT_TRUE(playing().empty());
}

TEST_F(forest_runtime_audio, a_group_never_repeats_its_variant_and_plays_under_the_group_name) {
    std::vector<std::uint64_t> picks;
    for (int i = 0; i < 12; ++i) {
        state().cues.push_back("three");
        app.update();
        // Without this the interval would hold back the next cue and the old pick would be read
        // again, which looks like a repeat.
        app.world().resource_mut<forest_runtime::AudioClock>().last_played.clear();
        picks.push_back(app.world().resource<forest_runtime::AudioClock>().picker.last.at("three"));
    }
    for (std::size_t i = 1; i < picks.size(); ++i) EXPECT_NE(picks[i], picks[i - 1]);
    // Twelve sounds stay below the limit of 16, so none of them is turned away for lack of room.
    EXPECT_EQ(playing().count("three"), 12u);
}

TEST_F(forest_runtime_audio, with_sound_off_cues_still_start_silently_and_start_their_interval) {
    app.world().resource_mut<settings::Settings>().sound = false;
    state().cues.push_back("chest");
    app.update();
    const auto chest = entities_named("chest");
    ASSERT_EQ(chest.size(), 1u);
    // The setting acts on the sink's volume only. The cue's own gain of 0.32 is kept beside it, so
    // the level is not lost while the sound is off.
    EXPECT_EQ(app.world().get<engine::AudioSink>(chest[0])->volume().to_linear(), 0.0f);
    EXPECT_FLOAT_EQ(app.world().get<volume::VoiceGain>(chest[0])->gain, 0.32f);
    EXPECT_TRUE(app.world().resource<forest_runtime::AudioClock>().last_played.contains("chest"));
}

TEST_F(forest_runtime_audio, a_scene_change_removes_every_world_sound_and_restarts_the_variants) {
    state().cues.push_back("three");
    voice("zombie_hurt", {1, 0, 0}, combat::VOICE_HURT);
    app.update();
    const auto first = app.world().resource<forest_runtime::AudioClock>().picker.last.at("three");
    ASSERT_EQ(playing().size(), 2u);
    app.world().resource_mut<gameplay::SceneEpoch>().value = 1;
    app.update();
    EXPECT_TRUE(playing().empty());
    state().cues.push_back("three");
    app.update();
    // A variant never follows itself, so without the restart this pick would have to differ from
    // the first. Being equal shows that the picker began its sequence again with the new scene.
    EXPECT_EQ(app.world().resource<forest_runtime::AudioClock>().picker.last.at("three"), first);
}

TEST(forest_runtime_plugin, keeps_resources_that_are_already_there) {
    engine::App app;
    forest_runtime::AudioClock clock;
    // A value that is plainly not a default. The clock goes in before the plugin, so finding 42
    // afterwards shows that the plugin adds only the resources that are absent.
    clock.next_ambient = 42.0;
    app.insert_resource(clock);
    app.add_plugins(forest_runtime::ForestRuntimePlugin{});
    EXPECT_EQ(app.world().resource<forest_runtime::AudioClock>().next_ambient, 42.0);
    EXPECT_TRUE(app.world().contains_resource<forest_runtime::ObjectCache>());
    EXPECT_TRUE(app.world().contains_resource<forest_runtime::SavedRun>());
}

}  // namespace

// --audio-test: a scripted check of the whole world-audio path inside the
// running game. Every sound decodes; every mob voice and injected cue reaches
// a playing sound; pause stops world audio; the music pauses, mutes, resumes
// and ducks for a boss; dense pickups are throttled with varying XP pitch.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include "run/forest_run.hpp"
#include "run_world/forest_runtime_systems.hpp"
#include "test_protocol/test_protocol.hpp"

namespace forest_runtime {

namespace {

constexpr std::string_view FAMILIES[] = {"zombie", "skeleton", "spider", "wolf"};
// The order matters: three names per family, hurt, death, ambient. `inject_voice` derives the
// family as i / 3 and the kind as i % 3.
constexpr std::string_view VOICE_NAMES[] = {"zombie_hurt",    "zombie_death",     "zombie_ambient", "skeleton_hurt",
                                            "skeleton_death", "skeleton_ambient", "spider_hurt",    "spider_death",
                                            "spider_ambient", "wolf_hurt",        "wolf_death",     "wolf_ambient"};
// The order decides the route: `inject_cue` sends the first ten by name alone, and the last two,
// `bow_shoot` and `arrow_hit`, with a position.
constexpr std::string_view INJECTED_CUES[] = {"step",       "step_stone", "step_wood", "step_gravel",
                                              "step_water", "splash",     "swing",     "attack_strong",
                                              "critical",   "mace_smash", "bow_shoot", "arrow_hit"};
// One counter indexes both name tables, so this must not exceed the length of either; both hold
// 12.
constexpr std::uint64_t INJECTIONS = 12;
constexpr std::size_t CUE_QUEUE_INJECTIONS = 10;

// Seconds since the test started, in rising order because the phases run one after another. The
// last injection is due at 11.0, which leaves 1.5 seconds for its sounds to start before
// `PAUSE_AT`.
constexpr double PAUSE_AT = 12.5, MUTE_AT = 13.0, RESUME_AT = 13.5, BOSS_AT = 14.0, DUCK_CHECK_AT = 16.0,
                 PICKUPS_UNTIL = 18.5, REPORT_AT = 18.7;
// One past the last phase of the switch. The guard at the top of `audio_self_test` returns on it,
// so a finished test does nothing more.
constexpr std::uint8_t FINISHED = 6;

// A failed check ends the run with its marker and exit code 1.
void fail(AudioSelfTest& test, engine::MessageWriter<engine::AppExit>& exit, const std::string& message) {
    spdlog::error("AUDIO_TEST_FAILED: {}", message);
    test.phase = FINISHED;
    test_protocol::end_run(exit, test_protocol::Outcome::Failed);
}

// Returns the message of the first failure, or nothing when all sounds pass. `decoded` counts the
// successes up to that point and ends up in the report.
std::optional<std::string> decode_every_sound(const ObjectModels& models,
                                              const engine::Assets<engine::AudioSource>& sources,
                                              std::uint64_t& decoded) {
    for (const auto& [name, handle] : models.sounds) {
        const engine::AudioSource* source = sources.get(handle);
        if (source == nullptr) return fmt::format("Sound not loaded: {}", name);
        // Only a prefix is requested: enough to show that the data decodes and yields samples,
        // without expanding each sound in full.
        auto first = engine::decode_ogg_vorbis_prefix(source->bytes, 1);
        if (!first || first->samples.empty()) return std::string("Empty audio sample");
        ++decoded;
    }
    return std::nullopt;
}

// For i = 7 the family is 2, so the voice is `spider_death`, placed 2 units to the negative x
// side, with 1 as the last field.
void inject_voice(combat::RunState& state, glm::vec3 player, std::uint64_t i) {
    const std::uint64_t family = i / 3;
    const float side = family == 0 || family == 2 ? -2.0f : 2.0f;
    const glm::vec3 at(player.x + side, player.y, player.z - 2.0f);
    state.voices.push_back(combat::VoiceEvent{std::nullopt, VOICE_NAMES[i], at, static_cast<std::uint8_t>(i % 3)});
}

void inject_cue(combat::RunState& state, glm::vec3 player, std::uint64_t i) {
    const float side = i / 3 == 0 || i / 3 == 2 ? -2.0f : 2.0f;
    const glm::vec3 at(player.x + side, player.y + 1.0f, player.z - 2.0f);
    // Entries of `cues` carry no position, so `at` matters only from i = 10 on. There i / 3 is 3,
    // which puts the sound on the positive x side.
    if (i < CUE_QUEUE_INJECTIONS) state.cues.push_back(INJECTED_CUES[i]);
    else state.sounds.push_back(combat::PositionalSound{INJECTED_CUES[i], at});
}

// Needs `injected` below `INJECTIONS`, which the caller checks. Each step sends one voice and one
// cue with the same index.
void inject(AudioSelfTest& test, combat::RunState& state, glm::vec3 player) {
    inject_voice(state, player, test.injected);
    inject_cue(state, player, test.injected);
    ++test.injected;
}

support::json::Node report_of(const AudioSelfTest& test) {
    support::json::Node speeds = support::json::Node::array();
    for (float speed : test.xp_speeds) speeds.push(static_cast<double>(speed));
    support::json::Node report = support::json::Node::object();
    // The check results can be constants because the report is built only at the end of phase 5,
    // after a failed check would have ended the test. The counts, `music_started` and the speeds
    // come from the test state.
    report.set("coin_uses_item_pop", true)
        .set("decoded_mappings", test.decoded)
        .set("dense_pickup_throttling", true)
        .set("extra_sfx_groups", 12u)
        .set("mob_groups_with_native_sinks", 12u)
        .set("music_boss_ducking", true)
        .set("music_pause_mute_resume", true)
        .set("music_started", test.music_started)
        .set("pause_stops_world_audio", true)
        .set("xp_gain", static_cast<double>(0.055f))
        .set("xp_minimum_interval", 0.22)
        .set("xp_pickup_speeds", std::move(speeds));
    return report;
}

std::vector<std::string> counts_of(const AudioSelfTest& test) {
    std::vector<std::string> counts;
    for (const auto& [name, count] : test.started_by_name) counts.push_back(fmt::format("{} {}", name, count));
    return counts;
}

// Compares neighbours only: 1.00, 1.04, 1.08 does not count as varying, while 1.00, 1.06 does.
// Fewer than two speeds give false.
bool pitch_varies(const std::vector<float>& speeds) {
    for (std::size_t i = 1; i < speeds.size(); ++i)
        if (std::abs(speeds[i] - speeds[i - 1]) > 0.05f) return true;
    return false;
}

}  // namespace

// Runs repeatedly and keeps its progress in `test`. Each call records the sounds that exist now,
// injects at most one pair, then advances at most one phase. A phase changes the game state and
// the next one checks the effect after a delay, so changes have time to reach the sinks.
void audio_self_test(engine::Res<launch::LaunchOptions> options, engine::Res<launch::ProbeStatus> probe,
                     engine::Res<engine::Time<>> time, engine::Res<physics::PlayerMotion> motion,
                     engine::OptionalRes<ObjectModels> models, engine::Res<engine::Assets<engine::AudioSource>> sources,
                     engine::ResMut<combat::RunState> state, engine::ResMut<gameplay::Session> session,
                     engine::ResMut<hud::UiState> ui, engine::MessageWriter<engine::AppExit> exit,
                     engine::Local<AudioSelfTest> test,
                     engine::Query<engine::Entity, const PlayedCue&, const engine::PlaybackSettings&,
                                   const volume::VoiceGain*, const engine::AudioSink*, const engine::SpatialAudioSink*>
                         cues,
                     engine::Query<const engine::AudioSink&, engine::With<music::MusicVoice>> music_sinks) {
    if (!options->audio_test || !probe->ready || !models || test->phase == FINISHED) return;
    const double now = time->elapsed_secs_f64();
    const glm::vec3 player = motion->position;

    // Setup happens once, after every sound has decoded. Spawning and attacks are switched off and
    // pause and mute cleared, so the later phases begin from a known state.
    if (!test->started) {
        if (auto failure = decode_every_sound(*models, *sources, test->decoded)) return fail(*test, exit, *failure);
        test->started = true;
        test->start = now;
        state->spawning = false;
        state->auto_attack = false;
        state->enemy_attacks = false;
        ui->started = true;
        ui->muted = false;
        session->paused = false;
    }
    const double t = now - test->start;

    for (auto [entity, cue, playback, gain, plain, spatial] : cues) {
        // A cue entity counts as heard only once it has a plain or a spatial sink; the request to
        // play is not enough.
        if (plain != nullptr || spatial != nullptr) {
            // Names are gathered over all calls, since a short sound may be gone by the time phase
            // 0 checks the list.
            test->heard.emplace(cue.name);
            // `insert` reports true only for a new entity, so a sound that lasts many frames is
            // counted once.
            if (test->counted.insert(entity).second) ++test->started_by_name[std::string(cue.name)];
        }
        // Uses its own set, because an xp cue is examined when first seen, whether or not its sink
        // exists yet.
        if (cue.name == "xp" && test->seen_xp.insert(entity).second) {
            // Written as a negated range so that a NaN speed fails too.
            if (!(playback.speed >= 0.55f && playback.speed <= 1.25f))
                return fail(*test, exit, "assertion failed: (0.55..=1.25).contains(&playback.speed)");
            if (gain == nullptr || gain->gain != 0.055f) return fail(*test, exit, "assertion failed: xp gain == 0.055");
            test->xp_speeds.push_back(playback.speed);
        }
        if (cue.name == "coin" && (gain == nullptr || gain->gain != 0.08f))
            return fail(*test, exit, "assertion failed: coin gain == 0.08");
    }
    // Once set, the flag stays true. Phase 1 relies on that, as the music should already be paused
    // when it looks.
    for (const engine::AudioSink& sink : music_sinks)
        if (!sink.is_paused() && !sink.empty()) test->music_started = true;

    // One pair is due per second: index 0 at 0 s, index 11 at 11 s. After a long frame the backlog
    // is worked off one pair per call.
    if (test->injected < INJECTIONS && t >= static_cast<double>(test->injected)) inject(*test, *state, player);

    // True when there are no music sinks at all, so phase 1 tests for an empty query separately.
    const auto all_music = [&](auto predicate) {
        for (const engine::AudioSink& sink : music_sinks)
            if (!predicate(sink)) return false;
        return true;
    };
    switch (test->phase) {
        case 0:
            if (t < PAUSE_AT) break;
            for (std::string_view name : VOICE_NAMES)
                if (!test->heard.contains(name))
                    return fail(*test, exit, fmt::format("Native audio sink was not created for {}", name));
            for (std::string_view name : INJECTED_CUES)
                if (!test->heard.contains(name))
                    return fail(*test, exit, fmt::format("Missing native sink for {}", name));
            session->paused = true;
            test->phase = 1;
            break;
        case 1:
            if (t < MUTE_AT) break;
            // Looks at spatial sinks only. One that has run empty counts as stopped, even if its
            // entity still exists.
            for (auto [entity, cue, playback, gain, plain, spatial] : cues)
                if (spatial != nullptr && !spatial->empty())
                    return fail(*test, exit, "World audio continued during pause");
            if (!test->music_started || music_sinks.is_empty()) return fail(*test, exit, "Music did not start");
            if (!all_music([](const engine::AudioSink& s) { return s.is_paused(); }))
                return fail(*test, exit, "Music did not pause");
            // Pause is lifted in the same step that mutes, so a music sink found paused in phase 2
            // is held by the mute, not by the session.
            session->paused = false;
            ui->muted = true;
            test->phase = 2;
            break;
        case 2:
            if (t < RESUME_AT) break;
            if (!all_music([](const engine::AudioSink& s) { return s.is_muted() && s.is_paused(); }))
                return fail(*test, exit, "Music ignored mute");
            ui->muted = false;
            test->phase = 3;
            break;
        case 3:
            if (t < BOSS_AT) break;
            if (!all_music([](const engine::AudioSink& s) { return !s.is_paused() && !s.is_muted(); }))
                return fail(*test, exit, "Music did not resume");
            // Spawned directly, since regular spawning was turned off at setup. The next check
            // comes 2 seconds later, giving the volume time to fall.
            forest_run::spawn_enemy(*state, 0, combat::KIND_BOSS, glm::vec3(player.x + 30.0f, player.y, player.z));
            test->phase = 4;
            break;
        case 4:
            if (t < DUCK_CHECK_AT) break;
            if (!all_music([](const engine::AudioSink& s) { return s.volume().to_linear() < 0.065f; }))
                return fail(*test, exit, "Music did not duck for boss");
            test->phase = 5;
            break;
        case 5:
            // Floods both queues on every call until 18.5, far more than should be heard. The 0.2
            // seconds before the report let the last accepted cues start.
            if (t < PICKUPS_UNTIL) {
                for (int i = 0; i < 30; ++i) state->cues.push_back("xp");
                for (int i = 0; i < 30; ++i) state->cues.push_back("coin");
            }
            if (t < REPORT_AT) break;
            // The flood lasts about 2.5 seconds. At the reported minimum interval of 0.22 that
            // allows about 12 starts (2.5 / 0.22 = 11.4, plus the first), so 13 leaves one spare.
            // Fewer than 5 would mean that pickups are being swallowed.
            if (test->xp_speeds.size() < 5 || test->xp_speeds.size() > 13)
                return fail(*test, exit,
                            fmt::format("Dense pickups must be coalesced and throttled: {}", test->xp_speeds));
            if (test->xp_speeds.size() < 2 || !pitch_varies(test->xp_speeds))
                return fail(*test, exit, "XP pitch did not vary");
            const support::json::Node report = report_of(*test);
            test_protocol::write_report("audio-test.json", report, "Audio test report");
            spdlog::info("AUDIO_TEST sounds started: {}", fmt::join(counts_of(*test), ", "));
            test_protocol::log_pass_detail("AUDIO_TEST", test_protocol::compact(report));
            test->phase = FINISHED;
            test_protocol::end_run(exit, test_protocol::Outcome::Passed);
            break;
    }
}

}  // namespace forest_runtime

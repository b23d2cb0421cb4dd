// The world-audio scheduler: mob voices, positional effect sounds, footsteps
// and the plain cues of the game, throttled per name and capped in number.

#include <algorithm>
#include <cmath>
#include <set>

#include <spdlog/spdlog.h>

#include "app/settings_state.hpp"
#include "app/voice_gain.hpp"
#include "engine/audio/audio_plugin.hpp"
#include "engine/prelude.hpp"
#include "hud/ui_state.hpp"
#include "run/combat.hpp"
#include "run/physics.hpp"
#include "run_world/forest_runtime.hpp"
#include "run_world/forest_runtime_systems.hpp"
#include "run_world/music.hpp"
#include "scene/gameplay_state.hpp"
#include "support/float_order.hpp"
#include "world/forest_map.hpp"

namespace forest_runtime {

namespace {

// Turns the sound requests gathered in the run state into audio entities. schedule_mob_voices
// moves the listener to the player, empties the queues, adds footsteps and idle mob calls, and
// hands the lists to play_cues, play_effect_sounds and play_voices in that order, so plain cues
// take free places first. AudioClock carries what must last between runs: when a name last played,
// the step and ground state and the random picker. FrameCounts is the budget the three players
// share, and each raises it as it spawns.
constexpr std::size_t MAX_WORLD_SOUNDS = 16;
constexpr float HEARING_RANGE = 16.0f;
constexpr float STEP_LENGTH = 1.3f;
constexpr float EYE_HEIGHT = 1.62f;
constexpr float SPATIAL_SCALE = 0.18f;

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool is_effect_name(std::string_view name) { return name.size() > 2 && starts_with(name, "fx_"); }

bool is_quiet_effect(std::string_view name) {
    return name == "fx_cat" || name == "fx_horn" || name == "fx_bear" || name == "fx_ghast" || name == "fx_horn_buff";
}

bool is_generic_attack(std::string_view name) {
    static constexpr std::string_view generic[] = {"heal",           "swing",          "bow_shoot",   "spear_hit",
                                                   "mace_smash",     "wind_impact",    "fire_ignite", "attack_strong",
                                                   "crossbow_shoot", "fireball_impact"};
    return std::find(std::begin(generic), std::end(generic), name) != std::end(generic);
}

std::string_view ambient_name(std::uint64_t family) {
    switch (family) {
        case 1: return "skeleton_ambient";
        case 2: return "spider_ambient";
        case 3: return "wolf_ambient";
        default: return "zombie_ambient";
    }
}

float squared_distance(glm::vec3 a, glm::vec3 b) {
    const glm::vec3 d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

// A name with no entry has not played since the clock was last reset and passes at once. Otherwise
// the limit is inclusive: played at 10.0 with an interval of 0.4, a name passes again from about
// 10.4 on.
bool may_play(const AudioClock& clock, std::string_view name, double now, double interval) {
    const auto found = clock.last_played.find(name);
    return found == clock.last_played.end() || now - found->second >= interval;
}

// Seconds before the same cue may sound again. The wolf names are tested before the kind, so a
// wolf's death waits 1.4 instead of the 0.25 of other deaths.
double voice_interval(const combat::VoiceEvent& event) {
    if (event.cue == "wolf_hurt") return 0.7;
    if (event.cue == "wolf_death") return 1.4;
    if (event.cue == "wolf_ambient") return 12.0;
    switch (event.kind) {
        case combat::VOICE_DEATH: return 0.25;
        case combat::VOICE_AMBIENT: return 4.0;
        default: return 0.16;
    }
}

float voice_volume(const combat::VoiceEvent& event) {
    if (event.cue == "wolf_hurt") return 0.13f;
    if (event.cue == "wolf_death") return 0.18f;
    if (event.cue == "wolf_ambient") return 0.05f;
    return event.kind == combat::VOICE_AMBIENT ? 0.16f : 0.34f;
}

std::uint8_t voice_order(std::uint8_t kind) {
    switch (kind) {
        case combat::VOICE_DEATH: return 0;
        case combat::VOICE_HURT: return 1;
        default: return 2;
    }
}

// Master and group volumes act as percentages, hence the division by 10000: master 80 and effects
// 50 give 0.4. Switching sound off silences both groups, the ambient switch only its own.
float settings_gain(const settings::Settings& s, volume::VolumeKind kind) {
    if (!s.sound) return 0.0f;
    const float master = static_cast<float>(s.master_volume);
    if (kind == volume::VolumeKind::Ambient)
        return s.ambient ? master * static_cast<float>(s.ambient_volume) / 10000.0f : 0.0f;
    return master * static_cast<float>(s.effects_volume) / 10000.0f;
}

void spawn_positional(engine::Commands& commands, engine::Handle<engine::AudioSource> sound, std::string_view name,
                      glm::vec3 at, float distance, float base, float speed, volume::VolumeKind kind,
                      const settings::Settings& s) {
    // Linear falloff on top of the spatial playback: base 0.34 at distance 4 gives 0.34 · 0.75 =
    // 0.255. VoiceGain stores this value without the settings factor, whereas the playback volume
    // has it multiplied in.
    const float gain = base * std::max(0.0f, 1.0f - distance / HEARING_RANGE);
    const auto playback = engine::PlaybackSettings::despawn()
                              .with_spatial(true)
                              .with_spatial_scale(SPATIAL_SCALE)
                              .with_speed(speed)
                              .with_volume(engine::Volume::linear(settings_gain(s, kind) * gain));
    commands.spawn(engine::AudioPlayer{sound}, playback, engine::Transform::from_translation(at), MobVoice{},
                   PlayedCue{name}, volume::VoiceGain{gain, kind});
}

// Sounds alive at the start of the run plus those spawned since. Positional sounds count in both
// fields, because spawn_positional tags effects as well as voices with MobVoice; plain cues count
// only in active.
struct FrameCounts {
    std::size_t active = 0;
    std::size_t voices = 0;
};

// The plain cues of the frame, filtered, ordered by importance and throttled per name.
void play_cues(engine::Commands& commands, const ObjectModels& models, AudioClock& clock,
               std::vector<std::string_view> cues, FrameCounts& counts, double now, const settings::Settings& s) {
    // One effect name among the cues displaces the generic attack sounds, and the effect names are
    // then removed too, since none of them is played here. Thus swing, fx_bear and coin leave only
    // coin, while swing and coin alone both stay.
    if (std::any_of(cues.begin(), cues.end(), is_effect_name)) std::erase_if(cues, is_generic_attack);
    std::erase_if(cues, [](std::string_view name) { return starts_with(name, "fx_"); });
    // Sorting must come before the loop, which hands out places in order until the cap; the stable
    // sort keeps request order within equal priority.
    std::stable_sort(cues.begin(), cues.end(),
                     [](std::string_view a, std::string_view b) { return cue_priority(a) < cue_priority(b); });
    std::set<std::string_view> handled;
    for (std::string_view name : cues) {
        const double interval = cue_interval(name);
        if (!handled.insert(name).second) continue;
        const bool known = clock.last_played.contains(name);
        // A name heard before needs both a free place and its interval; a new name needs only the
        // place, which the next test checks with the same cap.
        if (known && !(counts.active < MAX_WORLD_SOUNDS && may_play(clock, name, now, interval))) continue;
        if (!known && counts.active > MAX_WORLD_SOUNDS - 1) continue;
        // The variant is chosen here, but the clock is stamped with the cue name below, so the
        // variants of a group share one throttle.
        const auto sound = resolve_sound(models, clock, name);
        if (!sound) continue;
        const float base = cue_volume(name);
        const float speed = cue_speed(name, clock.picker);
        const float gain = settings_gain(s, volume::VolumeKind::Effects);
        commands.spawn(
            engine::AudioPlayer{*sound},
            engine::PlaybackSettings::despawn().with_speed(speed).with_volume(engine::Volume::linear(gain * base)),
            PlayedCue{name}, volume::VoiceGain{base, volume::VolumeKind::Effects});
        clock.last_played[name] = now;
        ++counts.active;
    }
}

void play_effect_sounds(engine::Commands& commands, const ObjectModels& models, AudioClock& clock,
                        std::vector<combat::PositionalSound> sounds, FrameCounts& counts, glm::vec3 player, double now,
                        const settings::Settings& s) {
    // Nearest first, so the places open to this call go to the closest sounds. The comparison uses
    // ordering keys because a plain < on floats is no valid sort order once a NaN appears.
    if (sounds.size() > 1)
        std::stable_sort(sounds.begin(), sounds.end(), [player](const auto& a, const auto& b) {
            return support::total_order_key(squared_distance(a.position, player)) <
                   support::total_order_key(squared_distance(b.position, player));
        });
    std::size_t played_here = 0;
    for (const combat::PositionalSound& sound : sounds) {
        // Ends the loop instead of skipping, as these counts only grow and no later sound could
        // pass. Ten positional sounds may be alive, and one call adds at most two.
        if (counts.voices > 9 || played_here > 1) break;
        const float distance = std::sqrt(squared_distance(sound.position, player));
        if (distance > HEARING_RANGE) continue;
        const bool quiet = is_quiet_effect(sound.cue);
        // Throttling skips just this entry, so a farther sound with another cue can still play.
        // The quiet effects wait 2 seconds between plays and get the lowest base volume.
        if (counts.active > MAX_WORLD_SOUNDS - 1 || !may_play(clock, sound.cue, now, quiet ? 2.0 : 0.18)) continue;
        const auto handle = resolve_sound(models, clock, sound.cue);
        if (!handle) continue;
        const float base = quiet ? 0.035f : starts_with(sound.cue, "fx_") ? 0.065f : 0.25f;
        const float speed = 0.94f + 0.12f * mob_audio::next_fraction(clock.picker);
        spawn_positional(commands, *handle, sound.cue, sound.position, distance, base, speed,
                         volume::VolumeKind::Effects, s);
        clock.last_played[sound.cue] = now;
        ++counts.active;
        ++counts.voices;
        ++played_here;
    }
}

void play_voices(engine::Commands& commands, const ObjectModels& models, AudioClock& clock,
                 std::vector<combat::VoiceEvent> voices, FrameCounts& counts, glm::vec3 player, double now,
                 const settings::Settings& s) {
    if (voices.size() > 1)
        std::stable_sort(voices.begin(), voices.end(), [player](const auto& a, const auto& b) {
            // Deaths come before hurts and hurts before the rest, however far away; distance
            // decides only within one rank. Ambient calls thus come last, which the test on
            // played_here below relies on.
            const auto ka = voice_order(a.kind), kb = voice_order(b.kind);
            if (ka != kb) return ka < kb;
            return support::total_order_key(squared_distance(a.position, player)) <
                   support::total_order_key(squared_distance(b.position, player));
        });
    std::size_t played_here = 0;
    for (const combat::VoiceEvent& event : voices) {
        if (counts.voices > 9 || played_here > 2) break;
        const float distance = std::sqrt(squared_distance(event.position, player));
        if (distance > HEARING_RANGE) continue;
        if (counts.active > MAX_WORLD_SOUNDS - 1 || !may_play(clock, event.cue, now, voice_interval(event))) continue;
        const bool ambient = event.kind == combat::VOICE_AMBIENT;
        // An idle call needs near silence: at most one positional sound alive and nothing played
        // by this call so far. A hurt cry started just before it therefore suppresses it.
        if (ambient && (counts.voices > 1 || played_here > 0)) continue;
        const auto handle = resolve_sound(models, clock, event.cue);
        if (!handle) continue;
        const float speed = 0.94f + 0.12f * mob_audio::next_fraction(clock.picker);
        // The sound is placed one unit above the event, but distance and falloff were measured
        // from the event's own position.
        spawn_positional(commands, *handle, event.cue, event.position + glm::vec3(0.0f, 1.0f, 0.0f), distance,
                         voice_volume(event), speed,
                         ambient ? volume::VolumeKind::Ambient : volume::VolumeKind::Effects, s);
        clock.last_played[event.cue] = now;
        ++counts.active;
        ++counts.voices;
        ++played_here;
        if (counts.active >= MAX_WORLD_SOUNDS) break;
    }
}

void queue_footsteps(AudioClock& clock, const physics::PlayerMotion& motion, const forest_map::ForestLayout* layout,
                     std::vector<std::string_view>& cues) {
    static const forest_map::ForestLayout empty_layout{};
    const forest_map::ForestLayout& ground = layout != nullptr ? *layout : empty_layout;
    // Distance walked, not time, sets the pace: with last_step at 10.0 the next step comes once
    // walked passes 11.3. Crouching leaves last_step alone, so standing up after a longer stretch
    // gives a step at once.
    if (motion.on_ground && !motion.crouched && motion.walked - clock.last_step > STEP_LENGTH) {
        cues.push_back(step_sound(ground, motion.position));
        clock.last_step = motion.walked;
    }
    // Landing sounds even when crouched and restarts the stride. If a stride step fell in the same
    // frame, the name is queued twice and play_cues drops the duplicate.
    if (motion.on_ground && !clock.was_on_ground) {
        cues.push_back(step_sound(ground, motion.position));
        clock.last_step = motion.walked;
    }
}

void queue_ambient_call(AudioClock& clock, const combat::RunState& state, glm::vec3 player, double now,
                        std::vector<combat::VoiceEvent>& voices) {
    if (now < clock.next_ambient) return;
    // The timer is renewed before looking for enemies, so an empty neighbourhood also waits for
    // its next turn. A fraction of 0.5 gives 2.5 + 1.0 = 3.5 seconds.
    clock.next_ambient = now + 2.5 + 2.0 * static_cast<double>(mob_audio::next_fraction(clock.picker));
    std::vector<const combat::Enemy*> near;
    for (const combat::Enemy& enemy : state.enemies)
        if (squared_distance(enemy.position, player) < 144.0f) near.push_back(&enemy);
    if (near.empty()) return;
    // Four enemies and a fraction of 0.6 give 2.4 and so index 2. The min keeps the index inside
    // the list should the product reach its size.
    const float pick = static_cast<float>(near.size()) * mob_audio::next_fraction(clock.picker);
    const auto index = std::min(near.size() - 1, static_cast<std::size_t>(pick));
    voices.push_back(combat::VoiceEvent{std::nullopt, ambient_name(near[index]->family), near[index]->position,
                                        combat::VOICE_AMBIENT});
}

}  // namespace

// A group name is first swapped for one of its variants, which is then looked up like a plain
// name. A name without a sound gives nullopt, and the players skip it. Picking advances the
// picker, which is why the clock is not const.
std::optional<engine::Handle<engine::AudioSource>> resolve_sound(const SoundTable& sounds, const GroupTable& groups,
                                                                 AudioClock& clock, std::string_view name) {
    if (const auto group = groups.find(name); group != groups.end()) {
        // An empty group plays nothing; the start-up check refuses the ones the game needs.
        if (group->second.empty()) return std::nullopt;
        name = group->second[mob_audio::pick_variant(clock.picker, group->first, group->second.size())];
    }
    const auto found = sounds.find(name);
    if (found == sounds.end()) return std::nullopt;
    return found->second;
}

std::optional<engine::Handle<engine::AudioSource>> resolve_sound(const ObjectModels& models, AudioClock& clock,
                                                                 std::string_view name) {
    return resolve_sound(models.sounds, models.groups, clock, name);
}

// Blocks take precedence over the ground map, and the first one whose top lies at the point
// decides. A box with centre.y 0.5 and size.y 1 has its top at 1.0, so a height of 1.05 matches
// and 1.2 does not.
std::string_view step_sound(const forest_map::ForestLayout& layout, glm::vec3 p) {
    for (const forest_map::LayoutBox& box : layout.blocks) {
        if (std::abs(p.y - box.centre.y - box.size.y / 2.0f) < 0.12f &&
            std::abs(p.x - box.centre.x) <= box.size.x / 2.0f && std::abs(p.z - box.centre.z) <= box.size.z / 2.0f) {
            switch (static_cast<std::uint64_t>(box.kind)) {
                case 1:
                case 2:
                case 5: return "step_wood";
                default: return "step_stone";
            }
        }
    }
    // Casting a NaN or an out-of-range float to an integer is undefined, so NaN becomes column 0
    // and other values are clamped first. Flooring instead of truncating puts -0.5 in column -1.
    const auto column = [](float v) {
        const float f = std::floor(v);
        if (std::isnan(f)) return std::int64_t{0};
        return static_cast<std::int64_t>(std::clamp(f, -1e9f, 1e9f));
    };
    const std::int64_t cx = column(p.x), cz = column(p.z);
    // The ground map is 144 by 144 cells around the origin, stored row by row along z: column
    // (-72, -71) has index 0 + 1 · 144 = 144. This test must precede the lookup, as it keeps the
    // index within that grid.
    if (cx < -72 || cx > 71 || cz < -72 || cz > 71) return "step";
    static constexpr std::string_view by_surface[] = {"step_gravel", "step", "step_stone", "step", "step_gravel",
                                                      "step_gravel", "step", "step",       "step", "step_stone"};
    const std::uint8_t surface = layout.ground[static_cast<std::size_t>((cx + 72) + (cz + 72) * 144)];
    return surface >= 1 && surface <= 10 ? by_surface[surface - 1] : "step";
}

std::uint8_t cue_priority(std::string_view name) {
    if (name == "win" || name == "lose") return 0;
    if (name == "level" || name == "chest" || name == "button_click") return 1;
    if (name == "hurt") return 2;
    return 3;
}

// Unlisted names wait 0.4 seconds. Step names are listed one by one here, while cue_volume and
// cue_speed recognise them by prefix, so a new step sound needs an entry only in this function.
double cue_interval(std::string_view name) {
    if (name == "button_click") return 0.05;
    if (name == "swing" || name == "mace_smash" || name == "attack_strong") return 0.12;
    if (name == "coin" || name == "critical") return 0.18;
    if (name == "step" || name == "step_stone" || name == "step_gravel" || name == "step_wood" || name == "step_water")
        return 0.2;
    if (name == "xp") return 0.22;
    if (name == "fireball_impact") return 0.25;
    if (name == "wolf_bite" || name == "companion_sword" || name == "companion_golem") return 2.0;
    if (name == "wolf_ambient") return 12.0;
    return 0.4;
}

float cue_volume(std::string_view name) {
    if (name == "wolf_ambient") return 0.05f;
    if (name == "xp" || name == "fireball_impact") return 0.055f;
    if (name == "coin" || name == "wolf_bite" || name == "companion_sword" || name == "companion_golem") return 0.08f;
    if (name == "fire_ignite") return 0.1f;
    if (starts_with(name, "step")) return 0.12f;
    if (name == "button_click") return 0.18f;
    return 0.32f;
}

// Draws from the picker only for cues whose speed varies, and twice for xp: fractions of 0.5 and
// 0.5 give 0.55 + 0.35 = 0.9.
float cue_speed(std::string_view name, mob_audio::VariantPicker& random) {
    if (name == "xp") {
        const float a = mob_audio::next_fraction(random);
        const float b = mob_audio::next_fraction(random);
        return 0.55f + 0.35f * (a + b);
    }
    if (name == "coin") return 0.9f + 0.3f * mob_audio::next_fraction(random);
    if (name == "hurt" || name == "lose" || starts_with(name, "step"))
        return 0.94f + 0.12f * mob_audio::next_fraction(random);
    if (name == "wind_burst") return 1.25f;
    return 1.0f;
}

void spawn_listener(engine::Commands commands) {
    commands.spawn(engine::SpatialListener::with_gap(0.6f), engine::Transform::identity());
}

void report_silent_output(engine::OptionalRes<engine::AudioOutput> output) {
    if (output && output->kind() != engine::AudioDeviceKind::Output)
        spdlog::info("No sound device: the game goes on without sound");
}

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
                         engine::Query<engine::Transform&, engine::With<engine::SpatialListener>> listeners) {
    auto* listener = listeners.single();
    if (listener == nullptr) return;
    const double now = time->elapsed_secs_f64();
    const glm::vec3 player = motion->position;

    listener->translation = player + glm::vec3(0.0f, EYE_HEIGHT, 0.0f);
    // A turn about Y by the view yaw, as a half-angle quaternion with w first. Pitch is left out,
    // so looking up or down does not tilt the ears.
    listener->rotation = glm::quat(std::cos(rig->yaw / 2.0f), 0.0f, std::sin(rig->yaw / 2.0f), 0.0f);

    // Suppression stops the positional sounds that are playing and starts no new ones, but plain
    // cues still go through play_cues, so a button click can be heard in a paused game.
    const bool suppressed = session->paused || (state->mode == combat::RunMode::Forest && combat::choice_open(*state));
    const bool muted = ui->muted;
    // The settings volume system reads its own mute flag; it follows the interface's.
    if (interface_mute) interface_mute->muted = muted;
    for (engine::AudioSink& sink : plain_sinks) muted ? sink.mute() : sink.unmute();
    for (engine::SpatialAudioSink& sink : spatial_sinks) {
        muted ? sink.mute() : sink.unmute();
        if (suppressed) sink.stop();
    }

    FrameCounts counts;
    for (auto [entity, voice] : players) {
        ++counts.active;
        if (voice != nullptr) ++counts.voices;
    }
    // A new scene drops the old sounds and throttle times. The fresh clock has to take the epoch,
    // or this branch could run again every frame; taking walked and on_ground as they are now
    // prevents a false step or landing sound.
    if (epoch->value != clock->epoch) {
        for (auto [entity, voice] : players) commands.despawn(entity);
        *clock = AudioClock{};
        clock->epoch = epoch->value;
        clock->last_step = motion->walked;
        clock->was_on_ground = motion->on_ground;
    }

    // The queues are drained before the return for mute or absent models, so sounds requested
    // meanwhile do not burst out later. The clears are needed because a moved-from vector has no
    // guaranteed content.
    std::vector<std::string_view> cues = std::move(state->cues);
    std::vector<combat::VoiceEvent> voices = std::move(state->voices);
    std::vector<combat::PositionalSound> sounds = std::move(state->sounds);
    state->cues.clear();
    state->voices.clear();
    state->sounds.clear();

    const bool over = state->won || state->dead;
    if (!suppressed && !over) queue_footsteps(*clock, *motion, layout.get(), cues);
    clock->was_on_ground = motion->on_ground;
    // If walked has started again from a lower value, last_step follows it down. Left at 50 with
    // walked at 0, it would hold back stride steps until 51.3.
    if (motion->walked < clock->last_step) clock->last_step = motion->walked;

    if (muted || !models) return;
    if (!suppressed && !over) queue_ambient_call(*clock, *state, player, now, voices);

    play_cues(commands, *models, *clock, std::move(cues), counts, now, *settings);
    if (suppressed) return;
    play_effect_sounds(commands, *models, *clock, std::move(sounds), counts, player, now, *settings);
    play_voices(commands, *models, *clock, std::move(voices), counts, player, now, *settings);
}

}  // namespace forest_runtime

/*
 * Follows an ability's visual and sound events from emit to their removal. Each emit is given a
 * slot, a phase, an origin and a target; if the ability's profile and the positions allow it, an
 * event is added to the run state's presentation, often with a cue by name and a sound at a
 * position. The tests cover what is dropped, which point or cue is chosen, how near duplicates are
 * merged, and the limits on queue length and age. State gathers over successive emits, so tests
 * that need empty queues start from a fresh state.
 */
#include "catalogues/classes/ability_presentation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "catalogues/classes/stop_message.hpp"
#include "catalogues/items/arsenal.hpp"
#include "combat/class_combat.hpp"
#include "combat/combat_calls.hpp"
#include "run/combat.hpp"

namespace {

namespace ap = ability_presentation;
using ap::Phase;

// Builds a run state with the built-in ability data, new progress and the shared table of combat
// calls. The state only points to that table and does not own it.
combat::RunState fresh_state() {
    combat::RunState state;
    state.forest = combat::builtin_forest_data();
    state.progress = combat::new_progress();
    state.calls = &combat_calls::table();
    return state;
}

// A serves as the origin and B as the target. They differ in x and z, so a mixed-up pair shows in
// a comparison.
const glm::vec3 A{1.0f, 0.0f, 2.0f};
const glm::vec3 B{4.0f, 0.0f, 6.0f};

TEST(ability_presentation, finds_profiles_by_slot) {
    // There are 112 profiles but slots go up to 119, so the numbering has gaps; slot 5 is one.
    // Callers have to expect a null pointer.
    ASSERT_EQ(ap::PROFILES->size(), 112u);
    EXPECT_EQ(ap::profile(5), nullptr);
    EXPECT_EQ(ap::profile(120), nullptr);
    ASSERT_NE(ap::profile(119), nullptr);
    EXPECT_EQ(ap::profile(119)->class_id, 2u);
    EXPECT_EQ(ap::profile(0)->reference, "cleave");
}

TEST(ability_presentation, stops_on_a_broken_document) {
    EXPECT_EXIT(ap::build(R"([{"slot": 1}])"), testing::ExitedWithCode(3),
                classes_test::reader_line("Verified ability presentation ledger: missing field `reference`"));
    nlohmann::ordered_json doc = classes_test::document("ability_presentation.json");
    // One component too many in an otherwise complete document must also stop the program.
    doc[0]["tint"].push_back(0.5);
    EXPECT_EXIT(ap::build(doc.dump()), testing::ExitedWithCode(3), "(^|\n)Verified ability presentation ledger: ");
}

TEST(ability_presentation, records_events_and_their_cues) {
    combat::RunState state = fresh_state();
    class_combat::emit(state, 0, Phase::Cast, A, B);
    ASSERT_EQ(state.presentation.events.size(), 1u);
    const ap::Event& event = state.presentation.events[0];
    // Serials start at 1, so the first event has serial 1 while emitted has gone from 0 to 1.
    EXPECT_EQ(event.serial, 1u);
    EXPECT_EQ(event.age, 0.0f);
    // A cast lives for 0.4; the trigger at the end of this test lives for 0.65.
    EXPECT_EQ(event.life, 0.4f);
    EXPECT_GE(event.power, 0.0f);
    EXPECT_EQ(state.presentation.counts[0], 1u);
    ASSERT_EQ(state.cues.size(), 1u);
    EXPECT_EQ(state.cues[0], ap::profile(0)->cast_sound);
    ASSERT_EQ(state.sounds.size(), 1u);
    EXPECT_EQ(state.sounds[0].position, A);  // the origin for casts

    class_combat::emit(state, 0, Phase::Hit, A, B);
    EXPECT_EQ(state.sounds.back().position, B);  // the target for hits
    class_combat::emit(state, 31, Phase::Trigger, A, B);
    EXPECT_EQ(state.presentation.events.back().life, 0.65f);
}

TEST(ability_presentation, drops_what_is_not_shown) {
    combat::RunState state = fresh_state();
    const float inf = std::numeric_limits<float>::infinity();
    class_combat::emit(state, 5, Phase::Cast, A, B);  // no profile
    class_combat::emit(state, 31, Phase::Hit, A, B);  // excluded slot
    class_combat::emit(state, 24, Phase::Hit, A, B);  // a field (kind 3)
    class_combat::emit(state, 82, Phase::Hit, A, B);  // a machine (kind 10)
    class_combat::emit(state, 0, Phase::Cast, glm::vec3(inf, 0.0f, 0.0f), B);
    class_combat::emit(state, 0, Phase::Cast, A, glm::vec3(std::nanf(""), 0.0f, 0.0f));
    EXPECT_TRUE(state.presentation.events.empty());
    // Rejected calls leave no trace: neither the total nor the counts per phase move, so these
    // numbers only cover events that were accepted.
    EXPECT_EQ(state.presentation.emitted, 0u);
    EXPECT_EQ(state.presentation.counts, (std::array<std::uint64_t, 6>{}));
    EXPECT_TRUE(state.cues.empty());
}

TEST(ability_presentation, siphon_hits_start_at_the_player) {
    combat::RunState state = fresh_state();
    // States what the case depends on: the profile's hit style, not the slot number, makes the
    // origin move to the player. The A passed in is then ignored, and the target stays B.
    ASSERT_EQ(ap::profile(95)->hit, "siphon");
    const glm::vec3 player{7.0f, 1.0f, -3.0f};
    class_combat::extras(state).player_position = player;
    class_combat::emit(state, 95, Phase::Hit, A, B);
    ASSERT_EQ(state.presentation.events.size(), 1u);
    EXPECT_EQ(state.presentation.events[0].origin, player);
    EXPECT_EQ(state.presentation.events[0].target, B);
}

TEST(ability_presentation, collapses_pulses_of_fields_with_a_radius) {
    combat::RunState state = fresh_state();
    ASSERT_EQ(arsenal::definition(24).kind, 3);
    // The radius is read from the state's own forest data at each emit, so changing it between two
    // calls takes effect at once. With radius 9 the pulse is shown at its origin A, with radius 0
    // at the target B.
    state.forest.abilities[24].radius = 9.0f;
    class_combat::emit(state, 24, Phase::Pulse, A, B);
    EXPECT_EQ(state.presentation.events.back().target, A);
    state.forest.abilities[24].radius = 0.0f;
    class_combat::emit(state, 24, Phase::Pulse, A, B);
    EXPECT_EQ(state.presentation.events.back().target, B);
    EXPECT_TRUE(state.cues.empty());  // a pulse of slot 24 has no cue
}

TEST(ability_presentation, chooses_the_fixed_cues) {
    struct Case {
        std::uint64_t slot;
        Phase phase;
        std::string_view cue;
    };
    const std::vector<Case> cases{{82, Phase::Pulse, "fx_dispenser"},
                                  {83, Phase::Pulse, "fx_dispenser"},
                                  {31, Phase::Pulse, "fx_explode"},
                                  {82, Phase::Expire, "fx_stone"},
                                  {78, Phase::Retract, "fx_piston_back"}};
    for (const Case& c : cases) {
        // Each case gets its own state, so exactly one cue in the queue means that this emit made
        // it.
        combat::RunState state = fresh_state();
        class_combat::emit(state, c.slot, c.phase, A, B);
        ASSERT_EQ(state.cues.size(), 1u) << c.slot;
        EXPECT_EQ(state.cues[0], c.cue);
    }
    combat::RunState state = fresh_state();
    // A pulse of slot 20 is recorded as an event but stays silent, so an event does not imply a
    // cue.
    class_combat::emit(state, 20, Phase::Pulse, A, B);
    EXPECT_EQ(state.presentation.events.size(), 1u);
    EXPECT_TRUE(state.cues.empty());
}

TEST(ability_presentation, hits_of_self_effects_sound_only_with_effect_12) {
    // Both abilities are of kind 9 and differ in their effect, which alone decides about the
    // sound. Slot 30 still adds its event: two events in the end, but one cue.
    ASSERT_EQ(arsenal::definition(81).kind, 9);
    ASSERT_EQ(arsenal::definition(81).effect, 12u);
    ASSERT_EQ(arsenal::definition(30).kind, 9);
    ASSERT_NE(arsenal::definition(30).effect, 12u);
    combat::RunState state = fresh_state();
    class_combat::emit(state, 81, Phase::Hit, A, B);
    ASSERT_EQ(state.cues.size(), 1u);
    EXPECT_EQ(state.cues[0], ap::profile(81)->hit_sound);
    class_combat::emit(state, 30, Phase::Hit, A, B);
    EXPECT_EQ(state.cues.size(), 1u);
    EXPECT_EQ(state.presentation.events.size(), 2u);
}

TEST(ability_presentation, suppresses_duplicates_close_in_space_and_time) {
    combat::RunState state = fresh_state();
    class_combat::emit(state, 0, Phase::Cast, A, B);
    // 0.05 away from an event of the same age counts as a repeat and adds neither event nor cue.
    // The 0.2 in the next call is far enough to count as new.
    class_combat::emit(state, 0, Phase::Cast, A, B + glm::vec3(0.05f, 0.0f, 0.0f));
    EXPECT_EQ(state.presentation.events.size(), 1u);
    EXPECT_EQ(state.cues.size(), 1u);
    class_combat::emit(state, 0, Phase::Cast, A, B + glm::vec3(0.2f, 0.0f, 0.0f));
    EXPECT_EQ(state.presentation.events.size(), 2u);
    // Ageing by 0.05 removes nothing, as casts live for 0.4, but it makes the earlier events too
    // old to suppress a repeat. The same 0.05 offset that was refused before is now accepted as
    // the third event.
    ap::age_events(state.presentation, 0.05f);
    class_combat::emit(state, 0, Phase::Cast, A, B + glm::vec3(0.05f, 0.0f, 0.0f));
    EXPECT_EQ(state.presentation.events.size(), 3u);
}

TEST(ability_presentation, keeps_the_newest_160_events_and_counts_on) {
    combat::RunState state = fresh_state();
    // The targets lie 1.0 apart, so no call is taken for a duplicate. The 161st event pushes out
    // the one with serial 1, while the serials and counters run on.
    for (int i = 0; i < 161; ++i)
        class_combat::emit(state, 0, Phase::Cast, A, glm::vec3(static_cast<float>(i), 0.0f, 0.0f));
    ASSERT_EQ(state.presentation.events.size(), 160u);
    EXPECT_EQ(state.presentation.events.front().serial, 2u);
    EXPECT_EQ(state.presentation.events.back().serial, 161u);
    EXPECT_EQ(state.presentation.emitted, 161u);
    EXPECT_EQ(state.presentation.counts[0], 161u);
    EXPECT_EQ(state.cues.size(), 161u);   // the plain cue queue has no limit
    EXPECT_EQ(state.sounds.size(), 32u);  // positional cues stop at 32
}

TEST(ability_presentation, ages_events_out_at_the_end_of_their_life) {
    ap::Presentation presentation;
    // The event is filled in by position: after the two points come power 1, age 0 and the life,
    // 0.4 here and 0.65 for the trigger.
    presentation.events.push_back(ap::Event{0, 1, A, B, 1.0f, 0.0f, 0.4f, Phase::Cast});
    presentation.events.push_back(ap::Event{0, 2, A, B, 1.0f, 0.0f, 0.65f, Phase::Trigger});
    ap::age_events(presentation, 0.2f);
    EXPECT_EQ(presentation.events.size(), 2u);
    ap::age_events(presentation, 0.2f);  // 0.4 reached
    ASSERT_EQ(presentation.events.size(), 1u);
    EXPECT_EQ(presentation.events[0].serial, 2u);
    // 0.2 + 0.2 + 0.25 brings the trigger to its 0.65; reaching the life is enough for removal.
    ap::age_events(presentation, 0.25f);
    EXPECT_TRUE(presentation.events.empty());
}

}  // namespace

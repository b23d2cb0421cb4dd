/*
 * Checks how a schedule orders, gates and names its systems. In the ordering tests small systems
 * append their names to a shared RunLog, and one_frame() empties that log, runs Update once and
 * returns the names in run order. The expected orders follow one rule: of the systems whose
 * constraints are met, the one registered first goes next. Cycles and missing resources are
 * checked by their message. Later tests cover change detection and direct world access.
 */
#include "engine/prelude.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace engine;

// Systems append their name here so tests can read the run order.
struct RunLog {
    std::vector<std::string> entries;
};

void read_input(ResMut<RunLog> log) { log->entries.push_back("read_input"); }
void move_player(ResMut<RunLog> log) { log->entries.push_back("move_player"); }
void drive_simulation(ResMut<RunLog> log) { log->entries.push_back("drive_simulation"); }
void update_hud(ResMut<RunLog> log) { log->entries.push_back("update_hud"); }
void play_audio(ResMut<RunLog> log) { log->entries.push_back("play_audio"); }
void apply_volume(ResMut<RunLog> log) { log->entries.push_back("apply_volume"); }

// Empty types that serve as set labels, where only the type matters. MovementSystems is also
// inserted as a resource further down, to turn a run condition on.
struct MovementSystems {};
struct CombatSystems {};
struct AudioPlayback {};

std::vector<std::string> one_frame(App& app) {
    // The systems take ResMut<RunLog>, and a run stops when that resource is missing, so it has to
    // exist before the schedule starts.
    app.world().init_resource<RunLog>();
    app.world().resource_mut<RunLog>().entries.clear();
    app.run_schedule(Update);
    return app.world().resource<RunLog>().entries;
}

TEST(engine_schedule, free_systems_run_in_registration_order) {
    App app;
    app.add_systems(Update, update_hud, read_input, play_audio);
    EXPECT_EQ(one_frame(app), (std::vector<std::string>{"update_hud", "read_input", "play_audio"}));
}

TEST(engine_schedule, constraints_decide_before_registration_order) {
    App app;
    // Registered first, update_hud still runs last. read_input and play_audio are free at the
    // start, and read_input was registered earlier. It then releases move_player, which also
    // stands before play_audio in the list.
    app.add_systems(Update, update_hud | after(move_player), move_player | after(read_input), read_input,
                    play_audio | before(update_hud));
    EXPECT_EQ(one_frame(app), (std::vector<std::string>{"read_input", "move_player", "play_audio", "update_hud"}));
}

TEST(engine_schedule, sets_order_their_members) {
    App app;
    // The order between two sets reaches systems that do not name each other: drive_simulation
    // waits for move_player. AudioPlayback orders apply_volume without any configuration of its
    // own.
    app.configure_sets(Update, set<CombatSystems>() | after<MovementSystems>());
    app.add_systems(Update, apply_volume | after<AudioPlayback>(), drive_simulation | in_set<CombatSystems>(),
                    play_audio | in_set<AudioPlayback>(), move_player | in_set<MovementSystems>(),
                    read_input | before<MovementSystems>());
    EXPECT_EQ(one_frame(app), (std::vector<std::string>{"play_audio", "apply_volume", "read_input", "move_player",
                                                        "drive_simulation"}));
}

TEST(engine_schedule, chains_of_systems_and_of_sets_run_in_the_given_order) {
    App app;
    // Order applies inside a set as well as between sets. apply_volume and update_hud belong to no
    // set, so only their late registration puts them at the end.
    app.configure_sets(Update, chain(set<MovementSystems>(), set<CombatSystems>(), set<AudioPlayback>()));
    app.add_systems(Update, play_audio | in_set<AudioPlayback>(), drive_simulation | in_set<CombatSystems>(),
                    chain(read_input, move_player) | in_set<MovementSystems>(), chain(apply_volume, update_hud));
    EXPECT_EQ(one_frame(app), (std::vector<std::string>{"read_input", "move_player", "drive_simulation", "play_audio",
                                                        "apply_volume", "update_hud"}));
}

TEST(engine_schedule, nested_sets_inherit_the_order_of_their_parent) {
    App app;
    // move_player is registered first and has no constraint of its own. It waits for read_input
    // only because its set lies inside CombatSystems.
    app.configure_sets(Update, set<MovementSystems>() | in_set<CombatSystems>(),
                       set<CombatSystems>() | after(read_input));
    app.add_systems(Update, move_player | in_set<MovementSystems>(), read_input);
    EXPECT_EQ(one_frame(app), (std::vector<std::string>{"read_input", "move_player"}));
}

TEST(engine_schedule, a_cycle_is_refused_with_the_names_of_its_systems) {
    Schedule schedule("Update");
    // Three systems wait for each other in a ring and play_audio stands outside it, so the error
    // must not name it.
    schedule.add_systems(group(read_input | after(update_hud), move_player | after(read_input),
                               update_hud | after(move_player), play_audio));
    const auto built = schedule.build();
    ASSERT_FALSE(built.has_value());
    EXPECT_NE(built.error().find("schedule `Update` has an ordering cycle"), std::string::npos) << built.error();
    for (const char* name : {"read_input", "move_player", "update_hud"}) {
        EXPECT_NE(built.error().find(name), std::string::npos) << built.error();
    }
    EXPECT_EQ(built.error().find("play_audio"), std::string::npos) << built.error();
}

TEST(engine_schedule, a_cycle_through_sets_names_the_systems_and_stops_the_app) {
    App app;
    app.configure_sets(Update, set<MovementSystems>() | after<CombatSystems>(),
                       set<CombatSystems>() | after<MovementSystems>());
    app.add_systems(Update, move_player | in_set<MovementSystems>(), drive_simulation | in_set<CombatSystems>());
    // The sets form the cycle, yet the message lists their member systems and repeats the first to
    // close the ring. EXPECT_DEATH runs the update in a child process.
    EXPECT_DEATH(app.update(), "ordering cycle: move_player -> drive_simulation -> move_player");
}

TEST(engine_schedule, run_conditions_gate_systems_and_sets) {
    App app;
    struct Enabled {
        bool audio = false;
    };
    app.init_resource<Enabled>();
    int audio_condition_runs = 0;
    // Two systems are in this set, so a condition checked per member would bring the counter to 2.
    app.configure_sets(Update, set<AudioPlayback>() | run_if([&audio_condition_runs](Res<Enabled> enabled) {
                                   ++audio_condition_runs;
                                   return enabled->audio;
                               }));
    app.add_systems(Update, play_audio | in_set<AudioPlayback>(), apply_volume | in_set<AudioPlayback>(),
                    update_hud | run_if(resource_exists<MovementSystems>()));
    EXPECT_TRUE(one_frame(app).empty());
    EXPECT_EQ(audio_condition_runs, 1);  // once per run for the whole set

    app.world().resource_mut<Enabled>().audio = true;
    app.insert_resource(MovementSystems{});
    EXPECT_EQ(one_frame(app), (std::vector<std::string>{"play_audio", "apply_volume", "update_hud"}));
}

TEST(engine_schedule, lambdas_keep_their_own_local_state) {
    App app;
    std::vector<int> counts;
    // The same lambda is registered twice, and each registration gets its own Local<int> starting
    // at 0. A shared counter would give 1, 2, 3, 4 instead.
    auto counter = [&counts](Local<int> runs) { counts.push_back(++*runs); };
    app.add_systems(Update, counter, counter);
    app.run_schedule(Update);
    app.run_schedule(Update);
    EXPECT_EQ(counts, (std::vector<int>{1, 1, 2, 2}));
}

TEST(engine_schedule, free_function_systems_are_named_after_the_function) {
    Schedule schedule("Update");
    schedule.add_systems(group(read_input, move_player | named("custom")));
    EXPECT_EQ(schedule.ordered_system_names(), (std::vector<std::string>{"read_input", "custom"}));
}

TEST(engine_schedule, a_missing_resource_stops_naming_system_and_resource) {
    World world;
    EXPECT_DEATH(run_system_once(world, read_input),
                 "system `read_input` needs resource `RunLog`, which does not exist");
}

}  // namespace

namespace {

struct Volume {
    float level = 1.0f;
};

TEST(engine_schedule, resource_changes_are_seen_once_by_each_reader) {
    App app;
    app.init_resource<Volume>();
    std::vector<bool> changes;
    int frame = 0;
    // The writer takes ResMut in every run but touches the value only in the third, so asking for
    // write access is no change by itself. The chain lets the reader see the write in the same
    // run.
    app.add_systems(Update, chain(
                                [&frame](ResMut<Volume> volume) {
                                    if (++frame == 3) {
                                        volume->level = 0.5f;
                                    }
                                },
                                [&changes](Res<Volume> volume) { changes.push_back(volume.is_changed()); }));
    for (int index = 0; index < 4; ++index) {
        app.run_schedule(Update);
    }
    // Added in the first run, written in the third.
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true, false}));

    App quiet;
    quiet.init_resource<Volume>();
    std::vector<bool> quiet_changes;
    quiet.add_systems(Update, [&quiet_changes](Res<Volume> volume) { quiet_changes.push_back(volume.is_changed()); });
    quiet.run_schedule(Update);
    quiet.run_schedule(Update);
    quiet.world().resource_mut<Volume>().level = 0.2f;
    quiet.run_schedule(Update);
    EXPECT_EQ(quiet_changes, (std::vector<bool>{true, false, true}));
}

TEST(engine_schedule, an_order_against_a_system_of_another_schedule_is_ignored) {
    App app;
    app.add_systems(PreUpdate, read_input);
    // If the two constraints still met through read_input, update_hud would have to come before
    // move_player, the reverse of the expected order.
    app.add_systems(Update, move_player | after(read_input), update_hud | before(read_input));
    EXPECT_EQ(one_frame(app), (std::vector<std::string>{"move_player", "update_hud"}));
}

TEST(engine_schedule, a_whole_world_system_changes_are_visible_to_the_next_system) {
    App app;
    std::size_t seen = 0;
    // The query of the second system has to match an entity spawned earlier in the same run.
    app.add_systems(Update, chain([](World& world) { world.spawn(Volume{0.3f}); },
                                  [&seen](Query<const Volume&> volumes) { seen = volumes.count(); }));
    app.run_schedule(Update);
    EXPECT_EQ(seen, 1u);
}

}  // namespace

/*
 * Feeds hand-built argument lists to the launch option functions and compares their answers,
 * without starting the game. Yes/no questions and the window plan are answered straight from the
 * raw arguments. The capture path, the seed and the grouping flags go through read_launch_options
 * first, and its result is then handed on. The volume takes both the parsed options and the raw
 * arguments, so a test has to pass the same list to each.
 */
#include <gtest/gtest.h>

#include "test_protocol/launch_options.hpp"

namespace {

using launch::Arguments;

// Puts a program path in front, as argv has it. The path contains neither "probe" nor "-test",
// which matters because the automation checks also look at the first argument. With no options,
// args.back() is this path, so failure messages still have something to print.
Arguments command(std::initializer_list<std::string> options) {
    Arguments args{"/opt/game/TellwickDunmarrows"};
    args.insert(args.end(), options);
    return args;
}

TEST(launch_options, an_option_matches_only_as_the_whole_argument) {
    EXPECT_TRUE(launch::benchmark_mode(command({"--benchmark"})));
    for (const char* near_miss : {"--Benchmark", "--benchmark=1", "--bench", "-benchmark", "--benchmark "})
        EXPECT_FALSE(launch::benchmark_mode(command({near_miss}))) << near_miss;
    // This is a separate option that also turns on benchmark mode, not a prefix match:
    // "--benchmark=1" above is refused.
    EXPECT_TRUE(launch::benchmark_mode(command({"--benchmark-1440"})));
}

TEST(launch_options, groups_of_test_options) {
    for (const char* scene : {"--feedback-test", "--map-test", "--forms-test", "--boss-test", "--classes-test",
                              "--companions-test", "--roster-combat-test", "--ability-effects-test",
                              "--unique-abilities-test", "--guardian-test", "--graphics-test"}) {
        // The two groups must stay disjoint, so an option added to one list has to answer false
        // for the other.
        EXPECT_TRUE(launch::is_scene_test(command({scene}))) << scene;
        EXPECT_FALSE(launch::is_menu_test(command({scene}))) << scene;
    }
    for (const char* menu : {"--outfits-test", "--migration-test", "--gear-test", "--armory-test", "--roster-test",
                             "--menus-test", "--icons-test", "--results-test"}) {
        EXPECT_TRUE(launch::is_menu_test(command({menu}))) << menu;
        EXPECT_FALSE(launch::is_scene_test(command({menu}))) << menu;
    }
}

TEST(launch_options, automated_and_test_runs_are_decided_from_every_argument) {
    struct Case {
        Arguments args;
        bool automation_run;
        bool test_run;
    };
    // The words are searched for inside arguments and need not be known options:
    // "--not-an-option-test" counts as both kinds of run, while "something-probe-like" counts as
    // automation alone. "--validate-forest" holds neither word and still counts as both. The last
    // two cases have no options at all, so the program path decides them.
    const Case cases[] = {
        {command({}), false, false},
        {command({"--benchmark"}), false, false},
        {command({"--smoke-test"}), true, true},
        {command({"--not-an-option-test"}), true, true},
        {command({"something-probe-like"}), true, false},
        {command({"--validate-forest"}), true, true},
        {{"/home/probe/TellwickDunmarrows"}, true, false},
        {{"/home/me/game-test"}, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(launch::is_automation_run(c.args), c.automation_run) << c.args.back();
        EXPECT_EQ(launch::is_test_run(c.args), c.test_run) << c.args.back();
    }
}

TEST(launch_options, launch_flags_and_capture_path) {
    auto none = launch::read_launch_options(command({}), "/base");
    EXPECT_FALSE(none.any_test_flag());
    EXPECT_EQ(none.capture, "/base/artifacts/forest-stage.png");

    auto smoke = launch::read_launch_options(command({"--smoke-test"}), "/base");
    EXPECT_TRUE(smoke.smoke_test);
    EXPECT_EQ(smoke.capture, "/base/artifacts/m2-scene.png");

    // With both options the path is neither the default nor the smoke test's own, so the
    // combination is a case of its own.
    auto both = launch::read_launch_options(command({"--smoke-test", "--benchmark"}), "/base");
    EXPECT_EQ(both.capture, "/base/artifacts/forest-horde.png");

    auto icons = launch::read_launch_options(command({"--icons-test"}), "/base");
    EXPECT_TRUE(icons.menu_test);
    EXPECT_TRUE(icons.any_test_flag());
    EXPECT_FALSE(icons.simulation_test());

    auto map = launch::read_launch_options(command({"--map-test"}), "/base");
    EXPECT_TRUE(map.scene_test);
    EXPECT_TRUE(map.simulation_test());
}

// The armory, the overlay's start form and the profile agree on who plays the run: a menu test
// beside a simulation test keeps the menus.
TEST(launch_options, a_test_plays_the_run_without_menus_only_with_no_menu_test) {
    struct Case {
        // The strings behind each list live as long as the array, because aggregate initialization
        // extends them. A Case copied out of the array would not keep them alive.
        std::initializer_list<std::string> options;
        bool without_menus;
    };
    const Case cases[] = {
        {{}, false},
        {{"--smoke-test"}, true},
        {{"--benchmark-1440"}, true},
        {{"--forest-test"}, true},
        {{"--audio-test"}, true},
        {{"--forms-test"}, true},
        {{"--menus-test"}, false},
        {{"--results-test"}, false},
        {{"--smoke-test", "--menus-test"}, false},
        {{"--forest-test", "--armory-test"}, false},
        {{"--guardian-test", "--icons-test"}, false},
    };
    for (const Case& c : cases) {
        const auto options = launch::read_launch_options(command(c.options), "/base");
        EXPECT_EQ(options.plays_run_without_menus(), c.without_menus) << command(c.options).back();
    }
}

TEST(launch_options, seed_rule) {
    auto forest = launch::read_launch_options(command({"--forest-test"}), "/base");
    // The forest test ignores the second argument and gets a fixed seed, so its runs can be
    // repeated. A menu test keeps the value it was given.
    EXPECT_EQ(launch::choose_seed(forest, 123456), 2732598787u);

    auto menus = launch::read_launch_options(command({"--menus-test"}), "/base");
    EXPECT_EQ(launch::choose_seed(menus, 123456), 123456u);

    auto plain = launch::read_launch_options(command({}), "/base");
    // The low 32 bits are kept: 4294967296 + 7 gives 7. A negative value becomes 0 instead of
    // wrapping, which would have turned -5 into 4294967291.
    EXPECT_EQ(launch::choose_seed(plain, (std::int64_t{1} << 32) + 7), 7u);
    EXPECT_EQ(launch::choose_seed(plain, -5), 0u);
    // A zero seed is replaced by 1, and other values such as 9 pass through.
    EXPECT_EQ(launch::random_state_for(0), 1u);
    EXPECT_EQ(launch::random_state_for(9), 9u);
}

TEST(launch_options, volume_and_window) {
    auto muted = command({"--mute"});
    EXPECT_EQ(launch::global_volume(launch::read_launch_options(muted, "/b"), muted), 0.0f);
    auto plain = command({});
    EXPECT_EQ(launch::global_volume(launch::read_launch_options(plain, "/b"), plain), 1.0f);
    auto map = command({"--map-test", "--mute"});
    EXPECT_EQ(launch::global_volume(launch::read_launch_options(map, "/b"), map), 0.0f);

    auto normal = launch::window_plan(plain);
    EXPECT_EQ(normal.width, 1280u);
    EXPECT_EQ(normal.height, 800u);
    EXPECT_TRUE(normal.vsync);

    // The test modes open as a player's game does and size the window themselves.
    for (const char* mode : {"--boss-test", "--map-test", "--guardian-test", "--icons-test"}) {
        auto plan = launch::window_plan(command({mode}));
        EXPECT_EQ(plan.width, 1280u) << mode;
        EXPECT_EQ(plan.height, 800u) << mode;
        EXPECT_FALSE(plan.fixed_scale_factor) << mode;
    }

    auto large = launch::window_plan(command({"--benchmark-1440"}));
    EXPECT_EQ(large.width, 2560u);
    EXPECT_EQ(large.height, 1440u);
    // With vsync on, the measured frame rate would stop at the display's refresh rate.
    EXPECT_FALSE(large.vsync);
    EXPECT_TRUE(large.fixed_scale_factor);
    EXPECT_TRUE(large.continuous_when_unfocused);
}

}  // namespace

#include <gtest/gtest.h>

#include <variant>

#include "app/probe_status.hpp"
#include "app/settings.hpp"
#include "armory/armory_interaction.hpp"
#include "armory/armory_state.hpp"
#include "armory/armory_view.hpp"
#include "armory_fixture.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/style.hpp"
#include "engine/window/window.hpp"
#include "hud/hud.hpp"
#include "run/run_rules.hpp"
#include "scene/gameplay.hpp"
#include "test_protocol/launch_options.hpp"

namespace {

using armory::ArmoryAction;
using engine::KeyCode;

// A key message: Backspace going down, held down (the desktop repeats it) or let go.
struct Key {
    KeyCode code = KeyCode::Backspace;
    bool pressed = true;
    bool repeat = false;
};
const Key BACKSPACE{};
const Key HELD{KeyCode::Backspace, true, true};
const Key LET_GO{KeyCode::Backspace, false, false};
using Stroke = std::variant<std::string, Key>;

// The armory's system in a world without a window's drawing: keys go in by hand,
// and button centres are written as layout would.
struct armory_interaction_frames : ::testing::Test {
    armory_fixture::Folder folder;
    engine::World world;

    armory_interaction_frames() {
        const auto config = combat_fixture::config();
        world.insert_resource(config);
        world.insert_resource(combat_fixture::forest_state(config));
        world.insert_resource(armory_fixture::store());
        world.insert_resource(hud::UiState{});
        world.insert_resource(gameplay::Session{});
        world.insert_resource(gameplay::Controls{});
        world.insert_resource(run_rules::RunOptions{});
        world.insert_resource(settings::SettingsMenu{});
        world.insert_resource(armory::Armory{});
        world.insert_resource(engine::Assets<engine::Image>{});
        world.insert_resource(armory_fixture::icons(world.resource<engine::Assets<engine::Image>>()));
        world.insert_resource(engine::ButtonInput<KeyCode>{});
        world.insert_resource(engine::ButtonInput<engine::MouseButton>{});
        launch::ProbeStatus status;
        status.ready = status.presented = true;
        world.insert_resource(status);
        engine::WindowSettings window;
        window.resolution.width = 1280;
        window.resolution.height = 720;
        world.spawn(window, engine::PrimaryWindow{});
    }

    void frame(std::initializer_list<KeyCode> down = {}) {
        auto& keys = world.resource<engine::ButtonInput<KeyCode>>();
        keys.clear();
        for (KeyCode key : down) keys.press(key);
        armory::handle_armory_input(world);
        for (KeyCode key : down) keys.release(key);
        // Layout's part: every control gets a place, row by row in spawn order.
        float y = 0.0f;
        for (engine::Entity e : world.query<engine::Entity, engine::With<ArmoryAction>>())
            if (!world.has<engine::UiGlobalTransform>(e))
                world.insert(e, engine::UiGlobalTransform{{100.0f, y += 10.0f}, {1, 1}});
    }
    // The texts the keyboard typed this frame, then the frame.
    void typed(const std::vector<std::string>& texts, std::initializer_list<KeyCode> down = {}) {
        for (const std::string& text : texts) world.write_message(engine::TextInput{text, {}, sequence++});
        frame(down);
    }
    // Texts and Backspace presses as the keyboard sends them, numbered in this order, then the frame.
    void keyed(const std::vector<Stroke>& strokes) {
        for (const Stroke& stroke : strokes) {
            if (const auto* text = std::get_if<std::string>(&stroke))
                world.write_message(engine::TextInput{*text, {}, sequence++});
            else
                world.write_message(engine::KeyboardInput{std::get<Key>(stroke).code,
                                                          std::get<Key>(stroke).pressed,
                                                          {},
                                                          std::get<Key>(stroke).repeat,
                                                          sequence++});
        }
        frame();
    }
    std::uint64_t sequence = 0;
    bool text_input_on() {
        for (const engine::WindowSettings& w :
             world.query<const engine::WindowSettings&, engine::With<engine::PrimaryWindow>>())
            return w.text_input;
        return false;
    }
    armory::Armory& armory() { return world.resource<armory::Armory>(); }
    std::vector<ArmoryAction> focusable() {
        std::vector<armory::FocusEntry> entries;
        for (auto [e, a, on, t] : world.query<engine::Entity, const ArmoryAction&, const armory::MenuEnabled&,
                                              const engine::UiGlobalTransform&>())
            if (on.enabled) entries.push_back({a, e, t.translation});
        armory::sort_focus_entries(entries);
        std::vector<ArmoryAction> actions;
        for (const auto& entry : entries) actions.push_back(entry.action);
        return actions;
    }
};

TEST_F(armory_interaction_frames, the_armory_shows_between_runs_pauses_and_hides_under_the_options_screen) {
    frame();
    EXPECT_TRUE(armory().visible && armory().root);
    EXPECT_TRUE(world.resource<gameplay::Session>().paused);
    EXPECT_EQ(armory().width, 1280u);

    world.resource<settings::SettingsMenu>().open = true;
    frame();
    EXPECT_FALSE(armory().visible);
    std::size_t roots = 0;
    for (const engine::Node& node : world.query<const engine::Node&, engine::With<armory::ArmoryRoot>>()) {
        ++roots;
        EXPECT_EQ(node.display, engine::Display::None);
    }
    EXPECT_EQ(roots, 1u);
}

TEST_F(armory_interaction_frames, tab_walks_the_enabled_controls_and_wraps) {
    frame();
    frame({KeyCode::ShiftLeft, KeyCode::Tab});
    const auto order = focusable();
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(armory().focus, order.back());
    frame({KeyCode::Tab});
    EXPECT_EQ(armory().focus, order.front());

    // The focused control wears the gold outline.
    frame();
    std::size_t outlined = 0;
    for (auto [action, outline] : world.query<const ArmoryAction&, const engine::Outline&>())
        if (action == order.front()) {
            ++outlined;
            EXPECT_EQ(outline.color, engine::Color::srgb_u8(231, 201, 139));
        }
    EXPECT_EQ(outlined, 1u);
}

TEST_F(armory_interaction_frames, enter_on_the_home_page_starts_the_run_and_escape_goes_back) {
    frame();
    armory().page = 3;
    frame({KeyCode::Enter});
    EXPECT_FALSE(world.resource<hud::UiState>().started);
    frame({KeyCode::Escape});
    EXPECT_EQ(armory().page, 0u);
    EXPECT_EQ(world.resource<combat::RunState>().cues.back(), "button_click");

    frame({KeyCode::Enter});
    EXPECT_TRUE(world.resource<hud::UiState>().started);
    EXPECT_FALSE(world.resource<gameplay::Session>().paused);
    frame();
    EXPECT_FALSE(armory().visible);
}

TEST_F(armory_interaction_frames, an_open_request_over_a_run_shows_the_talents_and_after_a_run_the_home_page) {
    auto& ui = world.resource<hud::UiState>();
    ui.started = true;
    armory().open = true;
    frame();
    EXPECT_TRUE(armory().visible && armory().open_over_run);
    EXPECT_EQ(armory().page, 4u);
    EXPECT_FALSE(armory().open);

    frame({KeyCode::Escape});
    EXPECT_FALSE(armory().open_over_run || world.resource<gameplay::Session>().paused);

    world.resource<combat::RunState>().dead = true;
    armory().open = true;
    frame();
    EXPECT_TRUE(armory().visible);
    EXPECT_EQ(armory().page, 0u);
    EXPECT_FALSE(ui.started);
    EXPECT_TRUE(ui.restart_on_start);
}

TEST_F(armory_interaction_frames, on_the_codex_page_a_selection_below_the_first_entry_is_raised) {
    frame();
    armory().page = 3;
    armory().selection = 10;
    frame();
    EXPECT_EQ(armory().selection, 135u);
}

TEST_F(armory_interaction_frames, the_name_takes_the_typed_characters_of_any_layout) {
    struct Case {
        const char* what;
        std::string before;
        std::vector<Stroke> strokes;
        std::string expected;
    };
    const std::string four_bytes = "\xF0\x9F\x8C\xB2";  // U+1F332, an evergreen tree
    const std::vector<Case> cases{
        {"plain letters", "", {"z", "Q", "7"}, "zQ7"},
        {"e acute", "", {"\xC3\xA9"}, "\xC3\xA9"},
        {"sharp s after z", "", {"z", "\xC3\x9F"}, "z\xC3\x9F"},
        {"four bytes", "a", {four_bytes}, "a" + four_bytes},
        {"a tab, a newline and a C1 control are skipped", "", {"a\tb", "\n", "\xC2\x85", "c"}, "abc"},
        {"30 letters keep the first 24", "", {std::string(30, 'x')}, std::string(24, 'x')},
        {"the limit counts characters, not bytes",
         std::string(23, 'x'),
         {"\xC3\x9F\xC3\x9F"},
         std::string(23, 'x') + "\xC3\x9F"},
        {"backspace removes a whole two-byte character", "z\xC3\x9F", {BACKSPACE}, "z"},
        {"backspace removes a whole four-byte character", "a" + four_bytes, {BACKSPACE}, "a"},
        {"backspace on an empty name", "", {BACKSPACE}, ""},
        {"two quick presses in one frame remove two", "abcd", {BACKSPACE, LET_GO, BACKSPACE}, "ab"},
        {"a held backspace removes one more with every repeat", "abcde", {BACKSPACE, HELD, HELD, LET_GO}, "ab"},
        {"texts and presses take effect in the order they came", "x", {"a", "b", BACKSPACE, "c"}, "xac"},
        {"a release removes nothing", "ab", {LET_GO}, "ab"},
        {"broken UTF-8 is dropped", "a", {"\xC3"}, "a"},
    };
    frame();
    for (const Case& c : cases) {
        armory().editing_name = true;
        armory().name_buffer = c.before;
        keyed(c.strokes);
        EXPECT_EQ(armory().name_buffer, c.expected) << c.what;
        EXPECT_TRUE(armory().editing_name) << c.what;
    }
    // Thirty messages of one letter each keep the first 24 as well.
    armory().name_buffer.clear();
    typed(std::vector<std::string>(30, "y"));
    EXPECT_EQ(armory().name_buffer, std::string(24, 'y'));
    // Backspace held over two frames keeps removing; its key state alone removes nothing.
    keyed({BACKSPACE, HELD});
    keyed({HELD});
    EXPECT_EQ(armory().name_buffer, std::string(21, 'y'));
    frame({KeyCode::Backspace});
    EXPECT_EQ(armory().name_buffer, std::string(21, 'y'));
}

TEST_F(armory_interaction_frames, text_typed_while_the_name_is_not_edited_is_skipped_and_input_is_off) {
    frame();
    EXPECT_FALSE(text_input_on());
    // Typed on the home page (where Space could press a focused control): nothing is kept
    // for a later edit of the name.
    typed({"q"});
    armory().editing_name = true;
    armory().name_buffer = "Bo";
    frame();
    EXPECT_EQ(armory().name_buffer, "Bo");
    EXPECT_TRUE(text_input_on());

    typed({"b"}, {KeyCode::Escape});
    EXPECT_FALSE(armory().editing_name);
    EXPECT_EQ(armory().name_buffer, "Bob");
    EXPECT_FALSE(text_input_on());

    // Under the options screen the armory is hidden: typing is skipped there too.
    armory().editing_name = true;
    world.resource<settings::SettingsMenu>().open = true;
    typed({"x"});
    EXPECT_FALSE(text_input_on());
    world.resource<settings::SettingsMenu>().open = false;
    frame();
    EXPECT_EQ(armory().name_buffer, "Bob");
}

TEST_F(armory_interaction_frames, enter_ends_the_typing_with_the_name_action) {
    // A store that is not written: the action's save is the actions' own test.
    world.resource<profile::ProfileStore>().writable = false;
    frame();
    armory().editing_name = true;
    armory().name_buffer.clear();
    typed({"z", "\xC3\x9F"}, {KeyCode::Enter});
    EXPECT_FALSE(armory().editing_name);
    EXPECT_EQ(armory().name_buffer, "z\xC3\x9F");
    EXPECT_FALSE(text_input_on());
}

// On a small window the name's column may stand scrolled when the name is clicked: while it is
// typed in, the column starts at 0 (the name's button at its top, whole in view); when the edit
// ends, on Enter or Escape, every column goes back to where it stood, through the rebuild that
// follows the saved name too, and a later rebuild starts them at 0 again.
TEST_F(armory_interaction_frames, the_columns_stand_where_they_were_when_the_name_is_no_longer_edited) {
    const auto offsets = [&] {
        std::vector<float> at;
        for (auto [scroll, area] : world.query<const engine::ScrollPosition&, const armory::ScrollArea&>())
            at.push_back(scroll.offset.y);
        return at;
    };
    const auto scroll_to = [&](float first) {
        float next = first;
        for (auto [scroll, area] : world.query<engine::ScrollPosition&, const armory::ScrollArea&>())
            scroll.offset.y = next++;
    };
    // A store that is not written; the saved name's change to the profile is made by hand.
    world.resource<profile::ProfileStore>().writable = false;
    for (const KeyCode end : {KeyCode::Enter, KeyCode::Escape}) {
        frame();
        scroll_to(40.0f);
        const std::vector<float> before = offsets();
        ASSERT_GE(before.size(), 3u) << "the home page has its three columns";
        armory().focus = ArmoryAction::of(ArmoryAction::Name);
        frame({KeyCode::Enter});
        ASSERT_TRUE(armory().editing_name);
        EXPECT_EQ(offsets(), std::vector<float>(before.size(), 0.0f)) << "typing starts the columns at 0";
        typed({"q"});
        EXPECT_EQ(offsets(), std::vector<float>(before.size(), 0.0f));
        frame({end});
        EXPECT_FALSE(armory().editing_name);
        EXPECT_EQ(offsets(), before) << static_cast<int>(end);
        world.resource<profile::ProfileStore>().data.meta.name += "q";
        frame();
        frame();
        EXPECT_EQ(offsets(), before) << "the saved name's rebuild keeps them";
        armory().dirty = true;
        frame();
        EXPECT_EQ(offsets(), std::vector<float>(before.size(), 0.0f)) << "a later rebuild starts them at 0";
    }
}

}  // namespace

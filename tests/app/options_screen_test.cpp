/*
 * Tests the options screen in two layers. The first calls its plain functions: the order of focus,
 * the action chosen from keys and clicks, the clamping of values, their texts, and the menu's
 * scale and placement. The second runs the screen's system in a small App, where ScreenApp presses
 * keys, lets one update handle them, and the tests read the outcome from the SettingsMenu,
 * Settings and RunState resources. A focus index means a position in the list that focus_order
 * returns, so the order checked in the first layer is what the key presses in the second rely on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/menu_layout.hpp"
#include "app/options_screen.hpp"

namespace {

using options_screen::SettingKey;
using options_screen::SettingsAction;

// Turns an action into a short word so that whole lists can be compared and a mismatch can be
// read. The number is the enum value of the key, so reordering SettingKey changes the expected
// words. Of a step's amount just the sign survives: +5 on key 3 gives "step3+", and -5 gives
// "step3-".
std::string describe(const SettingsAction& a) {
    switch (a.kind) {
        case SettingsAction::Kind::Tab: return "tab" + std::to_string(a.tab);
        case SettingsAction::Kind::Toggle: return "toggle" + std::to_string(static_cast<int>(a.key));
        case SettingsAction::Kind::Step:
            return "step" + std::to_string(static_cast<int>(a.key)) + (a.amount > 0 ? "+" : "-");
        case SettingsAction::Kind::Defaults: return "defaults";
        case SettingsAction::Kind::Done: return "done";
    }
    // Reached when the kind is none of the listed values; without it the function could end
    // without returning a string.
    return "?";
}

std::vector<std::string> describe_all(const std::vector<SettingsAction>& actions) {
    std::vector<std::string> out;
    for (const auto& a : actions) out.push_back(describe(a));
    return out;
}

TEST(options_screen, the_audio_tab_is_visited_in_screen_order_by_tab) {
    // The order follows the screen and not the enum: toggles 1 and 2 stand below the steps of keys
    // 3 to 6. Each slider row takes two places, minus before plus.
    const auto order = options_screen::focus_order(options_screen::screen_actions(0));
    EXPECT_EQ(describe_all(order),
              (std::vector<std::string>{"tab0", "tab1", "tab2", "tab3", "tab4", "toggle0", "step3-", "step3+", "step4-",
                                        "step4+", "step5-", "step5+", "step6-", "step6+", "toggle1", "toggle2",
                                        "defaults", "done"}));
    // Tab walks on and wraps; left Shift walks back.
    std::size_t focus = 0;
    for (std::size_t i = 0; i < order.size(); ++i) focus = options_screen::next_focus(focus, order.size(), false);
    EXPECT_EQ(focus, 0u);
    // Walking back from 0 has to be handled separately, since the index is unsigned and 0 - 1
    // would wrap to a huge number. With the 18 actions of this tab the result is 17.
    EXPECT_EQ(options_screen::next_focus(0, order.size(), true), order.size() - 1);
    // Other tabs keep their rows' screen order too.
    EXPECT_EQ(describe_all(options_screen::focus_order(options_screen::screen_actions(2))),
              (std::vector<std::string>{"tab0", "tab1", "tab2", "tab3", "tab4", "step11-", "step11+", "toggle12",
                                        "defaults", "done"}));
}

TEST(options_screen, keys_decide_the_frames_action) {
    const auto plus = SettingsAction::step(SettingKey::MasterVolume, 5);
    const auto toggle = SettingsAction::toggle(SettingKey::Minimap);
    const auto tab = SettingsAction::tab_button(1);
    const auto clicked = SettingsAction::defaults();
    using K = options_screen::KeyPresses;
    // The left arrow on a focused "+" steps down: the arrow decides the direction.
    EXPECT_EQ(options_screen::frame_action(K{.left = true}, plus, std::nullopt),
              SettingsAction::step(SettingKey::MasterVolume, -5));
    EXPECT_EQ(options_screen::frame_action(K{.right = true}, toggle, std::nullopt), toggle);
    // The arrow uses up the frame even though a tab has nothing to step: the click that came with
    // it is dropped.
    EXPECT_EQ(options_screen::frame_action(K{.left = true}, tab, clicked), std::nullopt);
    // Enter acts on the focused control and outranks a click elsewhere in the same frame. The
    // click counts when no key is pressed, as the next line shows.
    EXPECT_EQ(options_screen::frame_action(K{.enter = true}, tab, clicked), tab);
    EXPECT_EQ(options_screen::frame_action(K{}, tab, clicked), clicked);
    // Escape outranks the click as well and gives the same action as the Done button.
    EXPECT_EQ(options_screen::frame_action(K{.escape = true}, tab, clicked), SettingsAction::done());
}

TEST(options_screen, values_are_clamped_to_their_ranges) {
    settings::Settings record;
    struct Case {
        SettingKey key;
        std::int16_t value;
        std::int32_t stored;
    };
    // Values outside a range move to its nearest end: volumes run from 0 to 100 and the
    // sensitivity from 25 to 200. A switch stores 0 or 1, so 7 becomes 1.
    for (const Case& c :
         {Case{SettingKey::MasterVolume, 105, 100}, Case{SettingKey::MasterVolume, -2, 0},
          Case{SettingKey::EffectsVolume, 55, 55}, Case{SettingKey::Sensitivity, 20, 25},
          Case{SettingKey::Sensitivity, 205, 200}, Case{SettingKey::Sound, 0, 0}, Case{SettingKey::Bloom, 7, 1}}) {
        options_screen::apply_setting(record, c.key, c.value);
        EXPECT_EQ(options_screen::setting_value(record, c.key), c.stored) << static_cast<int>(c.key);
    }
    // Dragging the sensitivity: far left, far right, halfway.
    EXPECT_EQ(options_screen::slider_value(SettingKey::Sensitivity, -0.3f), 25);
    EXPECT_EQ(options_screen::slider_value(SettingKey::Sensitivity, 1.0f), 200);
    // Halfway along the range is 25 + 0.5 * 175 = 112.5, and the nearest multiple of 5, with the
    // half rounded up, is 115. In the same way a volume at 0.52 gives 52 and settles on 50.
    EXPECT_EQ(options_screen::slider_value(SettingKey::Sensitivity, 0.5f), 115);
    EXPECT_EQ(options_screen::slider_value(SettingKey::MasterVolume, 0.5f), 50);
    EXPECT_EQ(options_screen::slider_value(SettingKey::MasterVolume, 0.52f), 50);
}

TEST(options_screen, values_read_as_switch_words_or_percentages) {
    settings::Settings record;
    record.sensitivity = 200;
    record.bloom = false;
    EXPECT_EQ(options_screen::value_text(record, SettingKey::MasterVolume), "100%");
    EXPECT_EQ(options_screen::value_text(record, SettingKey::Sensitivity), "200%");
    EXPECT_EQ(options_screen::value_text(record, SettingKey::Sound), "ON");
    EXPECT_EQ(options_screen::value_text(record, SettingKey::Bloom), "OFF");
    // The text shows the stored value, while the bar shows its place within the range: (200 - 25)
    // / 175 is 100 percent, and the lowest value, 25, gives an empty bar.
    EXPECT_FLOAT_EQ(options_screen::fill_percent(record, SettingKey::Sensitivity), 100.0f);
    record.sensitivity = 25;
    EXPECT_FLOAT_EQ(options_screen::fill_percent(record, SettingKey::Sensitivity), 0.0f);
}

TEST(menu_layout, the_menu_scale_follows_the_window) {
    struct Case {
        float w, h, k, scale;
    };
    // A larger scale factor can raise the scale above what the window size alone gives, as with
    // 2560 x 1440 at 1.5. The scale stays at 2.5 for the largest window, although that is 2.67
    // times as wide as 1920. The 1000 x 620 window gets 620 / 600, which leaves a canvas 600 units
    // high, and a 640 x 480 window is not shrunk below 1.
    for (const Case& c :
         {Case{1920, 1080, 1, 1.0f}, Case{3840, 2160, 1, 2.0f}, Case{2560, 1440, 1.5f, 1.5f}, Case{5120, 2880, 3, 2.5f},
          Case{1000, 620, 2, 620.0f / 600.0f}, Case{640, 480, 1, 1.0f}, Case{640, 480, 3, 1.0f}}) {
        EXPECT_FLOAT_EQ(menu_layout::menu_scale(c.w, c.h, c.k), c.scale) << c.w << "x" << c.h << "@" << c.k;
    }
    const auto placement = menu_layout::menu_placement(3840, 2160, 1);
    EXPECT_EQ(placement.canvas, glm::vec2(1920, 1080));
    // The canvas is scaled about its own centre, so the translation is half of the size difference
    // before scaling: (3840 - 1920) / 2 = 960 and (2160 - 1080) / 2 = 540.
    EXPECT_EQ(placement.translation, glm::vec2(960, 540));
    // One interface pixel is one physical pixel at every scale factor: 2560 x 1440 at 1.25
    // shows the 1920 x 1080 canvas drawn 4/3 large about its centre, filling the window.
    const auto scaled = menu_layout::menu_placement(2560, 1440, 1.25f);
    EXPECT_EQ(scaled.canvas, glm::vec2(1920, 1080));
    EXPECT_FLOAT_EQ(scaled.scale, 2560.0f / 1920.0f);
    EXPECT_EQ(scaled.translation, glm::vec2(320, 180));
    const auto dense = menu_layout::menu_placement(2560, 1440, 1.5f);
    EXPECT_FLOAT_EQ(dense.scale, 1.5f);
    // The middle of the canvas has to land on the middle of the window, 2560 / 2 = 1280, whatever
    // width the canvas gets at this scale.
    EXPECT_FLOAT_EQ(dense.translation.x + dense.canvas.x * 0.5f, 1280.0f);
    // The options screen cuts the menu size to whole units.
    EXPECT_EQ(options_screen::menu_size(1000, 620, 2), glm::vec2(967, 600));
}

}  // namespace

#include "engine/input/input.hpp"
#include "engine/prelude.hpp"
#include "engine/window/window.hpp"
#include "hud/hud.hpp"
#include "run/combat.hpp"

namespace {

// The screen's system alone, open over a headless window.
struct ScreenApp {
    engine::App app;
    // Inserts the resources before the first update, so the screen's system finds them when it
    // runs. The menu is already open, so that update builds the tree. The button icon gets a fresh
    // handle with no picture loaded behind it, and the window is a plain entity with settings and
    // the primary marker.
    explicit ScreenApp(settings::Settings record) {
        hud::IconCache icons;
        icons.images.set("button", engine::Handle<engine::Image>(engine::AssetId::next()));
        app.insert_resource(icons);
        app.insert_resource(std::move(record));
        settings::SettingsMenu menu;
        menu.open = true;
        app.insert_resource(menu);
        app.insert_resource(combat::RunState{});
        app.init_resource<engine::ButtonInput<engine::KeyCode>>();
        app.init_resource<engine::ButtonInput<engine::MouseButton>>();
        app.world().spawn(engine::WindowSettings{}, engine::PrimaryWindow{});
        options_screen::add_settings_screen(app);
        app.update();  // builds the tree
        app.update();
    }
    // Presses the keys together, so a Shift is held in the same frame as Tab, and lets one update
    // handle them. Clearing and releasing afterwards leaves no key down, so the next call starts
    // fresh and a later bare update does not repeat the action.
    void press(std::initializer_list<engine::KeyCode> keys) {
        auto& input = app.world().resource_mut<engine::ButtonInput<engine::KeyCode>>();
        for (auto key : keys) input.press(key);
        app.update();
        input.clear();
        for (auto key : keys) input.release(key);
        input.clear();
    }
    settings::SettingsMenu& menu() { return app.world().resource_mut<settings::SettingsMenu>(); }
    settings::Settings& record() { return app.world().resource_mut<settings::Settings>(); }
};

TEST(options_screen, tab_moves_the_focus_and_left_shift_moves_it_back) {
    ScreenApp screen(settings::Settings{});
    screen.press({engine::KeyCode::Tab});
    EXPECT_EQ(screen.menu().focus, 1u);
    // The right Shift does not reverse the direction: the focus moves on from 1 to 2. The left
    // Shift then takes it back to 1.
    screen.press({engine::KeyCode::ShiftRight, engine::KeyCode::Tab});
    EXPECT_EQ(screen.menu().focus, 2u);
    screen.press({engine::KeyCode::ShiftLeft, engine::KeyCode::Tab});
    EXPECT_EQ(screen.menu().focus, 1u);
}

TEST(options_screen, escape_closes_with_a_click_and_marks_the_frame) {
    ScreenApp screen(settings::Settings{});
    screen.press({engine::KeyCode::Escape});
    EXPECT_FALSE(screen.menu().open);
    // The mark lasts for the frame of the closing. The next update takes it away, and by then the
    // tree's root is gone too.
    EXPECT_TRUE(screen.menu().just_closed);
    const auto& cues = screen.app.world().resource<combat::RunState>().cues;
    // A fatal check, because calling front() on an empty list is undefined.
    ASSERT_EQ(cues.size(), 1u);
    EXPECT_EQ(cues.front(), "button_click");
    screen.app.update();
    EXPECT_FALSE(screen.menu().just_closed);
    EXPECT_FALSE(screen.menu().root.has_value());
}

// Every text of the screen, its status line and value texts included, is the
// interface kit's: sizes snapped to multiples of 8 and a shadow behind.
TEST(options_screen, every_text_is_snapped_and_shadowed) {
    ScreenApp screen(settings::Settings{});
    std::vector<std::string> unshadowed;
    // Empty texts are collected too, so a switch with a second, blank label would make this list
    // differ from the three expected words.
    std::vector<std::string> switch_words;
    std::optional<float> status_size;
    // The shadow is asked for as a pointer, so a text without one is still visited, with null, and
    // can be reported.
    for (auto [text, shadow] : screen.app.world().query<const engine::Text&, const engine::TextShadow*>()) {
        const std::string words = text.full_text();
        const float size = text.spans.front().font.font_size;
        // A remainder of 0 means a multiple of 8: 24 passes, while 20 leaves 4 and is listed.
        if (!shadow || std::fmod(size, 8.0f) != 0.0f) unshadowed.push_back(words);
        if (words == "ON" || words.empty()) switch_words.push_back(words);
        if (words == options_screen::DEFAULT_STATUS) status_size = size;
    }
    // The streamed part is evaluated when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(unshadowed.empty()) << unshadowed.front();
    // "All sounds", "Music" and "Ambient sounds": each switch's one label is its value.
    EXPECT_EQ(switch_words, (std::vector<std::string>{"ON", "ON", "ON"}));
    // Comparing optionals also fails when no text carries the default status, since the size is
    // then unset.
    EXPECT_EQ(status_size, std::optional<float>(16.0f));
}

TEST(options_screen, a_rejected_settings_file_makes_every_change_inert) {
    settings::Settings rejected;
    rejected.writable = false;
    rejected.status = settings::UNREADABLE;
    ScreenApp screen(rejected);
    // Focus "All sounds" (after the five tabs) and toggle it.
    for (int i = 0; i < 5; ++i) screen.press({engine::KeyCode::Tab});
    screen.press({engine::KeyCode::Enter});
    // The sound starts switched on, so a toggle that took effect would leave false here. The
    // status must also go on showing why the file was rejected.
    EXPECT_TRUE(screen.record().sound);
    EXPECT_EQ(screen.record().status, std::optional<std::string>(settings::UNREADABLE));
}

}  // namespace

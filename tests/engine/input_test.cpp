/*
 * Feeds made-up input into the queue that the input plugin reads and checks what systems would see
 * after each update. Events wait in PendingInput until app.update(), which turns them into button
 * states, per-frame sums, messages and changes to the window entity. One update stands for one
 * frame, so what is "just" pressed or summed holds until the next update. No real window or device
 * takes part.
 */
#include <gtest/gtest.h>

#include "engine/input/input_plugin.hpp"
#include "engine/prelude.hpp"
#include "engine/window/window.hpp"

using namespace engine;

namespace {

// A small app with only the input plugin; pending() is the way in and keys() the way out.
struct InputApp {
    App app;
    InputApp() { app.add_plugins(InputPlugin{}); }
    PendingInput& pending() { return app.world().resource_mut<PendingInput>(); }
    const ButtonInput<KeyCode>& keys() { return app.world().resource<ButtonInput<KeyCode>>(); }
};

}  // namespace

TEST(input_buttons, a_press_is_just_pressed_for_one_frame_and_pressed_until_released) {
    InputApp input;
    input.pending().press_key(KeyCode::F12);
    input.app.update();
    EXPECT_TRUE(input.keys().just_pressed(KeyCode::F12));
    EXPECT_TRUE(input.keys().pressed(KeyCode::F12));
    // A frame without new events: the just-pressed mark is dropped, the held state stays.
    input.app.update();
    EXPECT_FALSE(input.keys().just_pressed(KeyCode::F12));
    EXPECT_TRUE(input.keys().pressed(KeyCode::F12));
    input.pending().release_key(KeyCode::F12);
    input.app.update();
    EXPECT_FALSE(input.keys().pressed(KeyCode::F12));
    EXPECT_TRUE(input.keys().just_released(KeyCode::F12));
}

TEST(input_buttons, press_and_release_within_one_frame_still_counts_as_just_pressed) {
    InputApp input;
    input.pending().press_key(KeyCode::Space);
    // Both events are handled in one update. The release ends the held state but must not wipe the
    // just-pressed mark, or a quick tap would be lost at a low frame rate.
    input.pending().release_key(KeyCode::Space);
    input.app.update();
    EXPECT_TRUE(input.keys().just_pressed(KeyCode::Space));
    EXPECT_FALSE(input.keys().pressed(KeyCode::Space));
}

TEST(input_buttons, holding_a_key_does_not_press_it_again) {
    ButtonInput<KeyCode> keys;
    keys.press(KeyCode::KeyW);
    // Ends the frame by hand: the just-pressed marks go, but the key still counts as held, so the
    // next press report changes nothing.
    keys.clear();
    keys.press(KeyCode::KeyW);  // a second press report while held
    EXPECT_FALSE(keys.just_pressed(KeyCode::KeyW));
    EXPECT_TRUE(keys.any_pressed({KeyCode::KeyA, KeyCode::KeyW}));
}

TEST(input_mouse, motion_and_wheel_sum_over_the_frame_and_start_again_next_frame) {
    InputApp input;
    input.pending().move_mouse({3, -1});
    // Sums by component: (3, -1) + (2, 4) = (5, 3).
    input.pending().move_mouse({2, 4});
    input.pending().scroll(1.0f);
    input.pending().scroll(0.5f);
    input.app.update();
    EXPECT_EQ(input.app.world().resource<AccumulatedMouseMotion>().delta, glm::vec2(5, 3));
    EXPECT_FLOAT_EQ(input.app.world().resource<AccumulatedMouseScroll>().delta.y, 1.5f);
    // With no new events the sums go back to zero and do not keep their last value.
    input.app.update();
    EXPECT_EQ(input.app.world().resource<AccumulatedMouseMotion>().delta, glm::vec2(0, 0));
    EXPECT_FLOAT_EQ(input.app.world().resource<AccumulatedMouseScroll>().delta.y, 0.0f);
}

TEST(input_mouse, wheel_messages_are_addressed_to_the_primary_window_and_the_cursor_lands_on_it) {
    InputApp input;
    // The events below name no window; the primary one is filled in during the update.
    Entity window = input.app.world().spawn(WindowSettings{}, PrimaryWindow{});
    input.pending().scroll(-2.0f);
    input.pending().move_cursor({10, 20});
    input.app.update();
    // Reading since 0 starts at the first message, so messages from the updates so far are
    // included.
    auto wheels = input.app.world().resource<Messages<MouseWheel>>().since(0);
    ASSERT_EQ(wheels.size(), 1u);
    EXPECT_EQ(wheels.begin()->window, window);
    EXPECT_FLOAT_EQ(wheels.begin()->y, -2.0f);
    EXPECT_EQ(input.app.world().get<WindowSettings>(window)->cursor_position, glm::vec2(10, 20));
}

TEST(input_text, typed_text_arrives_as_messages_of_its_own_in_order_beside_the_keys) {
    InputApp input;
    Entity window = input.app.world().spawn(WindowSettings{}, PrimaryWindow{});
    input.pending().press_key(KeyCode::KeyZ);
    input.pending().type_text("z");
    // One character of two UTF-8 bytes. It must arrive whole in a single message, not byte by
    // byte.
    input.pending().type_text("\xC3\x9F");  // ß
    input.app.update();
    EXPECT_TRUE(input.keys().just_pressed(KeyCode::KeyZ));
    auto typed = input.app.world().resource<Messages<TextInput>>().since(0);
    ASSERT_EQ(typed.size(), 2u);
    EXPECT_EQ(typed.at(0).text, "z");
    EXPECT_EQ(typed.at(1).text, "\xC3\x9F");
    EXPECT_EQ(typed.at(1).window, window);
    // Text is no key: nothing is pressed for it.
    EXPECT_EQ(input.keys().get_just_pressed().size(), 1u);
}

TEST(input_text, key_repeats_are_messages_only_and_every_key_and_text_message_is_numbered_in_order) {
    InputApp input;
    input.app.world().spawn(WindowSettings{}, PrimaryWindow{});
    // Key and text events are mixed on purpose and spread over two updates, so the order has to
    // hold across the two message types and across frames.
    input.pending().press_key(KeyCode::Backspace);
    input.pending().type_text("a");
    input.pending().repeat_key(KeyCode::Backspace);
    input.app.update();
    input.pending().repeat_key(KeyCode::Backspace);
    input.pending().type_text("b");
    input.app.update();
    // The held key was pressed once; its repeats do not press it again.
    EXPECT_TRUE(input.keys().pressed(KeyCode::Backspace));
    EXPECT_FALSE(input.keys().just_pressed(KeyCode::Backspace));
    auto keys = input.app.world().resource<Messages<KeyboardInput>>().since(0);
    auto texts = input.app.world().resource<Messages<TextInput>>().since(0);
    // One press and two repeats.
    ASSERT_EQ(keys.size(), 3u);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_FALSE(keys.at(0).repeat);
    // The first repeat comes in the same frame as the press and the second in the next; both are
    // marked as repeats.
    EXPECT_TRUE(keys.at(1).repeat && keys.at(2).repeat);
    EXPECT_TRUE(keys.at(2).pressed);
    // Merged by their numbers, the messages come back in the order they were made.
    EXPECT_LT(keys.at(0).sequence, texts.at(0).sequence);
    // Each message type has its own list, so only the shared numbering can tell that the text came
    // between the press and the repeat.
    EXPECT_LT(texts.at(0).sequence, keys.at(1).sequence);
    EXPECT_LT(keys.at(1).sequence, keys.at(2).sequence);
    EXPECT_LT(keys.at(2).sequence, texts.at(1).sequence);

    // A repeat that arrives after the window lost focus does not hold the key again.
    input.pending().events.push_back(WindowFocused{false, {}});
    // Queued after the loss of focus in the same frame, so the key has already been let go when
    // the repeat is handled. Treating a repeat as a press would leave it stuck.
    input.pending().repeat_key(KeyCode::Backspace);
    input.app.update();
    EXPECT_FALSE(input.keys().pressed(KeyCode::Backspace));
}

TEST(input_focus, losing_focus_releases_every_held_button) {
    InputApp input;
    Entity window = input.app.world().spawn(WindowSettings{}, PrimaryWindow{});
    input.pending().press_key(KeyCode::KeyW);
    // A mouse button is held as well, since keys and mouse buttons are kept in separate resources
    // and both must be let go.
    input.pending().press_mouse(MouseButton::Left);
    input.app.update();
    // No release events follow: the loss of focus alone has to end the holds.
    input.pending().push(WindowFocused{false, window});
    input.app.update();
    EXPECT_FALSE(input.keys().pressed(KeyCode::KeyW));
    EXPECT_FALSE(input.app.world().resource<ButtonInput<MouseButton>>().pressed(MouseButton::Left));
    // The window entity takes over the focus state too.
    EXPECT_FALSE(input.app.world().get<WindowSettings>(window)->focused);
}

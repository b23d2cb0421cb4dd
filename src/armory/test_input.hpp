#pragma once
// What the armory's scripted tests do with the window and the input: a click is
// the cursor placed on a control and one press, handed to the input state right
// after the engine's input step, so that the interface sees both in the same frame.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <glm/vec2.hpp>

#include "engine/input/input.hpp"
#include "hud/hud.hpp"

namespace engine {
struct Entity;
class World;
struct Text;
}  // namespace engine
namespace test_protocol {
enum class Driver : std::uint8_t;
}
namespace combat {
struct RunState;
}
namespace profile {
struct ProfileStore;
}
namespace gameplay {
struct Session;
}

namespace armory {

struct Armory;
struct ArmoryAction;

namespace test_input {

// The player's hand on the keyboard and mouse. The drivers run after the engine's input
// step, so each press, release and move is applied at once, as that step would have
// applied the desktop's report of it, message included.
struct Hand {
    engine::World& world;

    void send(engine::InputEvent event) const;
    void press_key(engine::KeyCode key) const { send(engine::KeyboardInput{key, true, {}}); }
    void release_key(engine::KeyCode key) const { send(engine::KeyboardInput{key, false, {}}); }
    void press_mouse(engine::MouseButton b) const { send(engine::MouseButtonInput{b, true, {}}); }
    void release_mouse(engine::MouseButton b) const { send(engine::MouseButtonInput{b, false, {}}); }
    void move_mouse(glm::vec2 delta) const { send(engine::MouseMotion{delta}); }
    void scroll(float lines) const { send(engine::MouseWheel{engine::MouseScrollUnit::Line, 0.0f, lines, {}}); }
    // In logical pixels from the window's top left.
    void move_cursor(glm::vec2 position) const { send(engine::CursorMoved{position, {}}); }
};

// Everything a stage of a scripted test touches, found once per frame.
struct Frame {
    engine::World& world;
    std::uint32_t n;
    Armory& a;
    hud::UiState& ui;
    combat::RunState& state;
    profile::ProfileStore& profile;
    gameplay::Session& session;
    Hand input;
};
Frame frame_of(engine::World& world, std::uint32_t n);

// The cursor on a position in physical pixels, then one press of `button`.
void click_at(engine::World& world, glm::vec2 physical, engine::MouseButton button = engine::MouseButton::Left);
// The same on the first armory control with this action; false when none is on screen.
bool click_control(engine::World& world, const ArmoryAction& action,
                   engine::MouseButton button = engine::MouseButton::Left);

// Whether any text node's whole text contains `wanted`.
bool some_text_contains(engine::World& world, std::string_view wanted);

// Whether an interface test's driver runs this frame: its option given and the menu on screen.
bool running(engine::World& world, test_protocol::Driver driver);

// The centre of the first run-interface button of this kind, in physical pixels.
std::optional<glm::vec2> hud_button_centre(engine::World& world, hud::Action::Kind kind);

}  // namespace test_input

}  // namespace armory

// Stops naming the text when no text node contains it.
#define TEST_CHECK_TEXT(world, wanted)                                          \
    TEST_CHECK_MSG(::armory::test_input::some_text_contains((world), (wanted)), \
                   std::string("assertion failed: some text contains \"") + (wanted) + "\"")

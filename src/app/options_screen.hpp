#pragma once
// The options screen: a full-window overlay with five tabs on which the
// player changes the settings with the mouse or the keyboard. Every change is
// saved at once; there is no apply step. One per-frame system applies the
// window switches, handles input while the screen is open, saves, refreshes
// the values and builds or removes the screen's tree.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "app/settings.hpp"
#include "app/settings_action.hpp"

namespace engine {
class App;
}

namespace options_screen {

bool is_slider(SettingKey key);
// The key's rank within its tab (10, 12, 14 ... in screen order).
std::uint32_t key_weight(SettingKey key);
// A switch reads 1 or 0, a slider its value.
std::int32_t setting_value(const settings::Settings& record, SettingKey key);

// Stores `value` in the key's field: a switch is on when not 0; volumes are
// clamped to 0..100, the sensitivity to 25..200.
void apply_setting(settings::Settings& record, SettingKey key, std::int16_t value);

// A slider's track; a press on it sets the value at the pointer.
struct Slider {
    SettingKey key;
};

// Tabs first, then the page top to bottom (a slider's "-" before its "+"), "Defaults", "Done".
std::uint32_t action_order(const SettingsAction& action);
// The actions sorted stably by their order.
std::vector<SettingsAction> focus_order(std::vector<SettingsAction> actions);
// The focus after Tab: one on, or one back with the left Shift; wraps.
std::size_t next_focus(std::size_t focus, std::size_t count, bool backwards);

// Every button of the screen on `tab`, in the order the tree holds them.
std::vector<SettingsAction> screen_actions(std::size_t tab);

// The keys pressed this frame, as far as the screen reads them.
struct KeyPresses {
    bool enter = false;
    bool space = false;
    bool left = false;
    bool right = false;
    bool escape = false;
};
// The frame's action: Enter, then Space, on the focused action, else the
// clicked one; an arrow on a focused switch or slider step decides instead;
// Escape closes.
std::optional<SettingsAction> frame_action(const KeyPresses& keys, std::optional<SettingsAction> focused,
                                           std::optional<SettingsAction> clicked);

// A slider's value for the pointer at fraction `t` of its track (multiples of 5).
std::int16_t slider_value(SettingKey key, float t);
// The value text: "ON", "OFF" or "100%".
std::string value_text(const settings::Settings& record, SettingKey key);
// How much of the track the bar takes, in percent.
float fill_percent(const settings::Settings& record, SettingKey key);

// The menu size in whole menu units for the window (the adaptive menu scale).
glm::vec2 menu_size(float width, float height, float scale_factor);

inline constexpr const char* DEFAULT_STATUS = "Changes are saved immediately.";
inline constexpr const char* CLICK_CUE = "button_click";

// Registers the screen's system (the settings plugin does, as its first system).
void add_settings_screen(engine::App& app);

}  // namespace options_screen

// The settings module is where the rest of the game looks for these.
namespace settings {
using options_screen::action_order;
using options_screen::apply_setting;
}  // namespace settings

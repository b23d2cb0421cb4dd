#pragma once
// What an options-screen button does, which the graphics settings' controls read too.

#include <cstddef>
#include <cstdint>

namespace options_screen {

// The 20 settings that have a row (`reflections` has none).
enum class SettingKey : std::uint8_t {
    Sound,
    Music,
    Ambient,
    MasterVolume,
    EffectsVolume,
    MusicVolume,
    AmbientVolume,
    Minimap,
    Hints,
    DamageNumbers,
    BossCountdown,
    Sensitivity,
    InvertY,
    Fullscreen,
    Vsync,
    Shaders,
    SoftShadows,
    ExtendedShadows,
    LightShafts,
    Bloom,
};

// What an options-screen button does.
struct SettingsAction {
    enum class Kind : std::uint8_t { Tab, Toggle, Step, Defaults, Done };
    Kind kind = Kind::Done;
    std::size_t tab = 0;
    SettingKey key = SettingKey::Sound;
    std::int16_t amount = 0;

    static SettingsAction tab_button(std::size_t index) { return {Kind::Tab, index, SettingKey::Sound, 0}; }
    static SettingsAction toggle(SettingKey key) { return {Kind::Toggle, 0, key, 0}; }
    static SettingsAction step(SettingKey key, std::int16_t amount) { return {Kind::Step, 0, key, amount}; }
    static SettingsAction defaults() { return {Kind::Defaults, 0, SettingKey::Sound, 0}; }
    static SettingsAction done() { return {Kind::Done, 0, SettingKey::Sound, 0}; }
    friend bool operator==(const SettingsAction&, const SettingsAction&) = default;
};

}  // namespace options_screen

namespace settings {
using SettingKey = options_screen::SettingKey;
using SettingsAction = options_screen::SettingsAction;
}  // namespace settings

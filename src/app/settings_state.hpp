#pragma once
// The settings record and the options screen's state, which the world, the audio, the HUD and
// the menus read; loading, saving and the screen itself are the settings module's.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/entity.hpp"

namespace settings {

struct Settings {
    bool sound = true;
    bool music = true;
    bool ambient = true;
    std::uint16_t master_volume = 100;
    std::uint16_t effects_volume = 100;
    std::uint16_t music_volume = 100;
    std::uint16_t ambient_volume = 100;
    bool minimap = true;
    bool hints = true;
    bool damage_numbers = true;
    bool boss_countdown = true;
    std::uint16_t sensitivity = 100;
    bool invert_y = false;
    bool fullscreen = false;
    bool vsync = true;
    bool shaders = false;
    bool soft_shadows = true;
    bool extended_shadows = false;
    bool reflections = false;
    bool light_shafts = false;
    bool bloom = false;

    // Never written to the file: a message for the options screen, and
    // whether changes may be saved (false for good once a load failed).
    std::optional<std::string> status;
    bool writable = true;

    // Volumes at most 100, sensitivity from 25 to 200.
    bool in_range() const;
    // The 21 stored values are equal (status and writable are not compared).
    bool same_values(const Settings& other) const;
};

// The state of the options screen, built by the screen itself.
struct SettingsMenu {
    bool open = false;         // set by the pause menu and the armory, cleared by Done and Escape
    bool just_closed = false;  // from the closing action until the screen's next run
    std::size_t tab = 0;       // kept while closed
    std::size_t focus = 0;     // past the end: nothing focused
    std::optional<engine::Entity> root;
    std::optional<std::size_t> built_tab;
};

}  // namespace settings

#pragma once
// The loading screen: a dark full-window panel with the title, a progress
// bar and a line of text, from the first frame until the assets, the font,
// the character preview and (in ordinary runs) the armory menu are ready.
// It stays for twelve ready frames, the bar filling its last 5 % meanwhile.

#include <cstdint>
#include <string>

#include "engine/assets/handle.hpp"
#include "engine/commands.hpp"
#include "engine/ui/text.hpp"

namespace engine {
class App;
}

namespace loading {

struct LoadingRoot {};
struct LoadingBar {};
struct LoadingLabel {};

inline constexpr std::uint32_t READY_FRAMES_SHOWN = 12;
inline constexpr std::uint32_t STARTUP_CAPTURE_FRAME = 6;
inline constexpr const char* STARTUP_CAPTURE = "startup-loading.png";

// The bar's width in percent of its frame after `ready_frames` ready frames,
// or from the asset progress while not ready.
float bar_percent(bool ready, std::uint32_t ready_frames, float progress);
// The label: "Preparing menu..." once the assets are ready, else the loaded share.
std::string label_text(bool assets_ready, float progress);

// Spawns the panel with its title, bar frame, bar and label.
void spawn_loading_screen(engine::Commands& commands, engine::Handle<engine::Font> font);

struct LoadingPlugin {
    std::string name() const { return "LoadingPlugin"; }
    void build(engine::App& app);
};

}  // namespace loading

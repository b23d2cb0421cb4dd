#pragma once
// The menus shown at five window sizes and three interface scales (--menus-test):
// 47 stages of 100 frames, each a page of the armory, the options screen or an
// in-run HUD scene set up directly in the game's state, captured at its frame 60,
// several of them clicked, hovered and measured. The last stage shows the timed
// buffs beside two boss bars. Success is artifacts/menus-test.json
// and exit code 0; a failed check names the stage, the node and what was expected.
//
// `--menus-stages=A-B` (or `=A`) runs only those stages, so that each part fits the
// test watchdog in software rendering; the whole run is the default.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class App;
class World;
}  // namespace engine

namespace armory {

inline constexpr std::uint32_t MENUS_STAGES = 47;
inline constexpr std::uint32_t MENUS_STAGE_FRAMES = 100;

struct MenusStage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float scale = 1.0f;
    std::uint64_t scene = 0;
};
// The window, scale and scene of a stage (0 to 46).
MenusStage menus_stage(std::uint32_t stage);

// First and last stage, both included.
struct MenusStages {
    std::uint32_t first = 0;
    std::uint32_t last = MENUS_STAGES - 1;
    bool whole() const { return first == 0 && last == MENUS_STAGES - 1; }
    friend bool operator==(const MenusStages&, const MenusStages&) = default;
};
inline constexpr std::string_view MENUS_STAGES_OPTION = "--menus-stages=";
// "A-B" or "A" with A <= B < 47; none for anything else.
std::optional<MenusStages> parse_menus_stages(std::string_view value);
// The range the arguments ask for (the whole run without the option); a malformed value
// stops the program with its reason.
MenusStages menus_stages_of(std::span<const std::string> args);

// The checks the report lists, in its order, of the stages run (all 15 for the whole run).
std::vector<std::string> menus_checks(MenusStages stages);
// "menus-test.json" for the whole run, "menus-test-stages-A-B.json" for a part.
std::string menus_report_name(MenusStages stages);

// In the menu test modes, every menu text must still use the menu font.
void check_menu_fonts(engine::World& world);

void add_menus_test(engine::App& app);

}  // namespace armory

#pragma once
// The results screen after a run: built once inside the HUD's overlay on a 1440 x 900 design
// canvas, then laid out, filled and shown every frame from the run state and the profile.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/commands.hpp"
#include "engine/render/color.hpp"
#include "engine/ui/style.hpp"
#include "hud/hud.hpp"
#include "meta/pause_content.hpp"
#include "meta/profile.hpp"
#include "meta/result_portrait.hpp"
#include "run/combat.hpp"

namespace engine {
class World;
}

namespace run_results {

// A node's rectangle in design units, relative to its parent's rectangle.
struct Rect {
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
};
// A text's size in design units.
struct FontSizeBase {
    float value = 0.0f;
};

struct ResultText {
    enum Kind : std::uint8_t {
        Title,
        StatValue,
        TotalDamage,
        SkinLabel,
        DamageName,
        DamageValue,
        DamageShare,
        TalentHeadline,
        TalentDetail,
        PointProgress,
        PointsAvailable,
        NoDamage,
    };
    Kind kind = Title;
    std::uint64_t index = 0;
};

struct ResultIcon {
    enum Kind : std::uint8_t { Stat, TalentXp, DamageSource, Loadout };
    Kind kind = Stat;
    std::uint64_t index = 0;
};

struct DamageRow {
    std::uint64_t row = 0;
};
struct DamageFill {
    std::uint64_t row = 0;
};
struct ResultCanvas {};
struct ResultBackdrop {};
struct ResultScroll {};
struct ScrollContent {};
struct ScrollThumb {};
struct TalentFill {};

inline constexpr std::size_t DAMAGE_ROWS = 34;
inline constexpr float CANVAS_W = 1440.0f;
inline constexpr float CANVAS_H = 900.0f;
inline constexpr float ROW_PITCH = 50.0f;
inline constexpr float VIEWPORT_H = 280.0f;

// --- what the screen shows, computed without the interface ------------------------------------

using Source = std::pair<std::size_t, double>;  // damage source index, amount

// Every positive, finite total in source order.
std::vector<Source> damage_sources(const std::array<double, combat::DAMAGE_SOURCES>& totals);

struct Breakdown {
    std::vector<Source> rows;  // largest first, equal amounts by source index
    double total = 0.0;
    double top = 1.0;  // the largest amount, 1 when there is none
};
Breakdown breakdown(const std::array<double, combat::DAMAGE_SOURCES>& totals);

// The interface size for the window and the canvas scale and offset that fit it.
struct Placement {
    float s = 1.0f;      // menu scale
    float width = 0.0f;  // interface size, logical pixels
    float height = 0.0f;
    float k = 1.0f;  // logical pixels per design unit
    float ox = 0.0f;
    float oy = 0.0f;
};
Placement placement(float physical_width, float physical_height, float scale_factor);

// A design size in logical pixels: rounded, at least 8.
float font_size(float base, float k);

std::string title_text(const combat::RunState& state);
std::string stat_text(const combat::RunState& state, std::size_t stat);
std::string source_name(std::size_t source);
std::optional<std::string> source_icon(std::size_t source);
std::optional<std::string> loadout_icon(const combat::RunState& state, std::size_t slot);
std::string share_text(double amount, double total);
std::string skin_label(const meta_progress::MetaProgress& meta);

struct TalentPanel {
    std::string headline;
    std::string detail;
    std::string progress;
    std::string available;
    float fill = 0.0f;     // percent of the track
    bool warning = false;  // the store holds a message
};
TalentPanel talent_panel(const profile::ProfileStore& store, const combat::RunState& state);

// The breakdown's scroll offset after the frame's wheel movement, and its thumb in percent.
struct Scroll {
    float offset = 0.0f;
    float range = 0.0f;
    float thumb_height = 100.0f;
    float thumb_top = 0.0f;
};
Scroll scroll(float start, float wheel_pixels, std::size_t rows, float k);

// --- the screen -------------------------------------------------------------------------------

engine::Entity spawn_panel(engine::Commands& commands, engine::Entity parent, Rect rect, engine::Color colour);
// The HUD's pause overlay calls it for its results panel, as it builds the overlay.
void spawn_results_screen(engine::Commands& commands, engine::Entity parent, const hud::IconCache& icons);

// The frame's layout, texts, icons, bars and scrolling of the screen.
void update_results_screen(engine::World& world);

}  // namespace run_results

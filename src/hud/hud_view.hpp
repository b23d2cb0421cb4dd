#pragma once
// What the in-run interface shows, worked out from the run state alone: the
// texts, widths and picture keys the HUD update writes into its nodes, and
// the reroll and banish rules of the choice panel. Nothing here touches the
// engine, so tests read it without a window.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "run/combat.hpp"
#include "run/run_rules.hpp"

namespace profile {
struct ProfileStore;
}

namespace hud {

inline constexpr std::size_t UPGRADE_COUNT = 135;
// Display names and icon keys of the 135 upgrades (24, 25 and 26 are the run supplies).
extern const std::array<std::string_view, UPGRADE_COUNT>& UPGRADE_NAMES;
extern const std::array<std::string_view, UPGRADE_COUNT>& UPGRADE_ICONS;
extern const std::array<std::string_view, 10> CLASS_NAMES;
extern const std::array<std::string_view, 4> OPTION_NAMES;
extern const std::array<std::string_view, 4> OPTION_DESCRIPTIONS;
// sRGB bytes of the rarities 0 (Common) to 4 (Legendary).
extern const std::array<std::array<std::uint8_t, 3>, 5> RARITY_COLOURS;

using Rgb = std::array<std::uint8_t, 3>;

// The colour of rarity 0 to 4; stops above 4.
Rgb rarity_colour(std::uint64_t rarity);

// --- numbers of the play layer --------------------------------------------------------------

// Whole run seconds: truncated, negative and NaN to 0, saturating.
std::uint32_t run_seconds(float elapsed);
// "MM:SS", minutes not wrapped at 60.
std::string clock_text(std::uint32_t seconds);
// Experience to leave `level`: round(0.35 u² + 4 u + 5) with u = level - 1.
std::uint32_t xp_need(std::uint32_t level);
// A bar of 182 texel steps drawn 3 pixels each: floor(min(fraction, 1) x 182) x 3.
float bar_width(float fraction);
float xp_fill_width(std::uint32_t level, std::uint32_t xp);
// p = ceil(value / maximum x 20) half-steps, 0 for a non-positive maximum.
std::uint32_t half_steps(float value, float maximum);
// "<prefix>_full", "<prefix>_half" or "<prefix>_empty" for icon i of ten.
std::string step_key(std::string_view prefix, std::uint32_t steps, std::uint32_t i);
float max_health(const combat::RunState& state, const combat::CombatConfig& config);
// The rage meter shows once the run holds the rage upgrade.
bool rage_active(const combat::RunState& state);
float reward_multiplier(run_rules::RunOptions options);

// The boss bars' width on a play layer `layout_width` of its own pixels wide: 546, narrowed
// only where that would run under the minimap (264 wide, 24 from the right edge) or the buff
// strip's shown tiles (ending `buffs_right` from the left edge, 0 when none show), so that
// the centred bars keep 12 clear of both; never below 240.
inline constexpr float BOSS_BAR_WIDTH = 546.0f;
float boss_bar_width(float layout_width, float buffs_right);
// The widest the controls hint may run, from its place 18 from the left edge to 12 short of
// the hotbar group, which the adaptive layout scales by `menu_scale` about the middle.
float controls_hint_width(float layout_width, float menu_scale);

// "Next boss in MM:SS", or empty when every boss has come or its time is past.
std::string next_boss_text(const combat::RunState& state);

// Bosses and guardians with health that are engaged or going home: bosses
// first, then by boss row (none last), then by id.
std::vector<const combat::Enemy*> boss_bar_enemies(const combat::RunState& state);
std::string boss_label(const combat::Enemy& enemy);

// A forest run waiting on the player: a pending level-up, an open loot choice or queued loot.
bool choice_waiting(const combat::RunState& state);
bool run_ended(const combat::RunState& state);

std::string notice_text(const combat::RunState& state, bool paused);
std::string prompt_text(const combat::RunState& state, glm::vec3 player);

// The class-charge entry that applies to the run: its icon key and counter.
struct ClassCharge {
    std::string_view icon;
    std::uint32_t count = 0;
};
std::optional<ClassCharge> class_charge(const combat::RunState& state);

// Upgrade indices of the owned weapons in hotbar order (up to six).
std::array<std::optional<std::uint64_t>, 6> hotbar_upgrades(const combat::RunState& state);
// Remaining cooldown and its fraction of the full cooldown for a hotbar upgrade.
float slot_cooldown(const combat::RunState& state, std::uint64_t upgrade);
float slot_cooldown_fraction(const combat::RunState& state, std::uint64_t upgrade);
// The hotbar slot of the run's starting ability, 0 when it is not shown.
std::size_t starting_slot(const combat::RunState& state);

// --- overlay ----------------------------------------------------------------------------------

struct OverlayInputs {
    bool ready = false;
    bool started = false;
};
std::string overlay_title(const combat::RunState& state, bool started);
std::string overlay_subtitle(const combat::RunState& state, OverlayInputs in);
std::string overlay_button(const combat::RunState& state, OverlayInputs in);
std::string options_summary(run_rules::RunOptions options, bool started);
std::string talent_progress(const combat::RunState& state, const profile::ProfileStore* store);

// --- the choice panel ---------------------------------------------------------------------------

struct CardTexts {
    std::string title;
    Rgb title_colour{255, 255, 255};
    std::string description;
    std::string badge;
    Rgb badge_colour{170, 255, 85};
    std::optional<std::uint64_t> rarity;
    std::string kind;
    std::string stats;
    std::string footer;
};

struct LootTexts {
    std::string badge;
    std::string kind;
    std::string body;
};
LootTexts loot_card_texts(const progression::Progress& progress, const progression::LootOffer& offer);
CardTexts card_texts(const combat::RunState& state, std::size_t row, bool banish_mode);

std::string choice_heading(const combat::RunState& state);
std::string choice_hint(const combat::RunState& state, bool banish_mode);
std::string reroll_label(const combat::RunState& state);
std::string banish_label(const combat::RunState& state, bool banish_mode);
std::string choice_status(const combat::RunState& state);

bool can_banish(const combat::RunState& state, std::size_t row);
bool can_banish_any(const combat::RunState& state);
bool can_reroll(const combat::RunState& state);
bool loot_has_alternative(const combat::RunState& state, const std::vector<progression::LootOffer>& offers);
// Spends a free reroll or the gold and rolls the choice again; false when not possible.
bool reroll(combat::RunState& state);
std::uint32_t reroll_cost(const selection::Selection& selection);
std::uint64_t banished_count(const selection::Selection& selection);

// The colours of card i: its border and background (sRGB bytes).
struct CardColours {
    Rgb border{100, 100, 106};
    Rgb background{28, 27, 32};
};
CardColours card_colours(const combat::RunState& state, std::size_t row, bool banish_mode, bool hovered);

// --- run options --------------------------------------------------------------------------------

std::uint16_t& option_value(run_rules::RunOptions& options, std::size_t row);
std::uint16_t option_value(const run_rules::RunOptions& options, std::size_t row);
// v + 25 x step in 16 bits, then kept within 100 to 200.
std::uint16_t stepped_option(std::uint16_t value, std::int16_t step);

}  // namespace hud

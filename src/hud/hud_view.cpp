/*
 * Turns the state of a run into the strings, colours, widths and icon keys that the HUD, the
 * overlay and the choice panel show, and decides when a card can be banished or the offers
 * rerolled. Nearly everything reads a const RunState and returns a fresh value, with nothing
 * cached between calls; reroll is the one function here that changes the run. The choice panel has
 * two sources, an open loot choice and the level-up offers, and its functions ask open_loot first,
 * so loot takes precedence while both exist. Permission checks such as can_banish and can_reroll
 * also feed the card texts and colours, so what a card says follows the same rule as what is
 * allowed. Several indices outside the fixed tables end in support::stop instead of a fallback
 * text.
 */
#include "hud/hud_view.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "catalogues/classes/class_progression.hpp"
#include "catalogues/items/amulets.hpp"
#include "catalogues/items/arsenal.hpp"
#include "catalogues/items/equipment.hpp"
#include "catalogues/items/progression_upgrades.hpp"
#include "catalogues/items/weapon_upgrades.hpp"
#include "combat/bosses.hpp"
#include "meta/profile_records.hpp"
#include "meta/talent_reward.hpp"
#include "run/forest_run.hpp"
#include "run/loot.hpp"
#include "run/progression.hpp"
#include "support/stop.hpp"

namespace hud {

// This and UPGRADE_ICONS are references to the catalogue tables, not copies, so one upgrade index
// serves names, icons and ranks alike.
const std::array<std::string_view, UPGRADE_COUNT>& UPGRADE_NAMES = progression::UPGRADE_NAMES;

const std::array<std::string_view, UPGRADE_COUNT>& UPGRADE_ICONS = class_progression::UPGRADE_ICONS;

// Indexed by class id. The id checks in overlay_subtitle and choice_hint spell out the last index,
// 9, so they must grow together with this table.
const std::array<std::string_view, 10> CLASS_NAMES = {
    "Explorer",        "Swordmaster", "Enchanter",         "Miner",        "Beastkeeper",
    "Treasure Hunter", "Brewer",      "Redstone Engineer", "Netherbinder", "Farmer",
};

// The row order of both option tables must match the switch in option_value, which maps row 0 to
// density, 1 to health, 2 to damage and 3 to speed.
const std::array<std::string_view, 4> OPTION_NAMES = {"Enemy density", "Enemy health", "Enemy damage", "Enemy speed"};
const std::array<std::string_view, 4> OPTION_DESCRIPTIONS = {
    "More enemies; less XP and gold per normal kill.",
    "Health of enemies, elites, guardians and bosses.",
    "Damage dealt by every enemy.",
    "Movement speed of every enemy.",
};

// One row per rarity, 0 to 4; rarity_colour checks that bound before indexing.
const std::array<std::array<std::uint8_t, 3>, 5> RARITY_COLOURS = {{
    {220, 220, 225},
    {110, 235, 80},
    {110, 170, 255},
    {210, 140, 255},
    {255, 180, 70},
}};

namespace {

constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
constexpr Rgb GREEN_BADGE{170, 255, 85};
constexpr Rgb RED_BADGE{255, 130, 110};
constexpr Rgb BANISH_COLOUR{220, 100, 90};
constexpr Rgb NEUTRAL_BORDER{100, 100, 106};
constexpr Rgb NEUTRAL_BACKGROUND{28, 27, 32};

// Saturating float to u32: negative and NaN to 0.
std::uint32_t saturate_u32(double value) {
    // Written as a negated comparison because NaN fails every ordering test and so lands here too.
    if (!(value > 0.0)) return 0;
    // Converting a double outside the target's range is undefined behaviour, so the upper limit
    // has to be tested before the cast. The cast itself drops the fraction: 59.9 becomes 59.
    if (value >= 4294967295.0) return U32_MAX;
    return static_cast<std::uint32_t>(value);
}

// "{:.0}" of a value rounded up.
std::string ceil_text(float value) { return fmt::format("{:.0f}", std::ceil(value)); }

bool is_supply(std::uint64_t upgrade) {
    return upgrade == progression::FALLBACK_GOLD || upgrade == progression::FALLBACK_HEAL ||
           upgrade == progression::FALLBACK_CHEST;
}

bool is_weapon_upgrade(std::uint64_t upgrade) { return progression::weapon_slot(upgrade).has_value(); }

std::uint64_t owned_weapon_upgrades(const progression::Progress& p) {
    std::uint64_t count = 0;
    for (const std::uint64_t upgrade : progression::WEAPON_UPGRADES)
        if (p.ranks[upgrade] > 0) ++count;
    return count;
}

// Returns null when no loot choice is open, which callers take to mean the level-up offers apply.
// The pointer leads into state.progress.loot, so it must not be used after that optional is
// replaced or reset.
const progression::LootChoice* open_loot(const combat::RunState& state) {
    return state.progress.loot ? &*state.progress.loot : nullptr;
}

// Reads a level-up offer, which has three rows. The upgrade index is checked as well, since
// callers use it directly on the rank, name and icon-sized tables.
std::uint64_t offered_upgrade(const combat::RunState& state, std::size_t row) {
    if (row > 2) support::stop("hud: an offer row above 2 outside a loot choice");
    const std::uint64_t upgrade = state.progress.offers[row];
    if (upgrade >= UPGRADE_COUNT) support::stop("hud: an upgrade index above 134");
    return upgrade;
}

// Without a newline, find returns npos and substr takes the whole text. A trailing carriage return
// is dropped, so "Ring\r\nMore" gives "Ring".
std::string first_line(std::string_view text) {
    std::string line(text.substr(0, text.find('\n')));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

bool live_forest_run(const combat::RunState& state) {
    return state.mode == combat::RunMode::Forest && !run_ended(state);
}

}  // namespace

Rgb rarity_colour(std::uint64_t rarity) {
    if (rarity > 4) support::stop("hud: a rarity above 4");
    return RARITY_COLOURS[rarity];
}

// --- numbers of the play layer --------------------------------------------------------------

std::uint32_t run_seconds(float elapsed) { return saturate_u32(static_cast<double>(elapsed)); }

// Minutes are not wrapped into hours: 3725 seconds reads "62:05".
std::string clock_text(std::uint32_t seconds) { return fmt::format("{:02}:{:02}", seconds / 60, seconds % 60); }

std::uint32_t xp_need(std::uint32_t level) {
    const double u = level > 0 ? static_cast<double>(level - 1) : 0.0;
    return saturate_u32(std::round(0.35 * u * u + 4.0 * u + 5.0));
}

float bar_width(float fraction) {
    const float clamped = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
    return std::floor(clamped * 182.0f) * 3.0f;
}

// The bar is centred, so the wider of the two side areas is reserved on both sides. With a layout
// width of 1280 and no buffs, 300 is kept per side and 680 remains; with buffs ending at 400, 412
// per side leaves 456.
float boss_bar_width(float layout_width, float buffs_right) {
    constexpr float clearance = 12.0f;
    constexpr float minimap_span = 24.0f + 264.0f + clearance;
    // An unknown, zero or NaN layout width falls back to the full bar.
    if (!(layout_width > 0.0f)) return BOSS_BAR_WIDTH;
    const float buffs_span = buffs_right > 0.0f ? buffs_right + clearance : 0.0f;
    const float side = std::max(minimap_span, buffs_span);
    // Narrow layouts stop at 240 even if the bar then reaches into the side areas. std::clamp
    // needs its bounds in order, so BOSS_BAR_WIDTH must not drop below 240.
    return std::clamp(std::floor(layout_width - 2.0f * side), 240.0f, BOSS_BAR_WIDTH);
}

// Width left of the centred hotbar, less 30 units of spacing. A layout of 1280 at scale 1 puts the
// hotbar's left edge at 367 and leaves 337; when nothing is left the result is 0, not negative.
float controls_hint_width(float layout_width, float menu_scale) {
    constexpr float hotbar_half = 273.0f;
    const float hotbar_left = layout_width * 0.5f - hotbar_half * menu_scale;
    return std::max(std::floor(hotbar_left - 18.0f - 12.0f), 0.0f);
}

// Fills by the share of xp_need for this level, capped at a full bar when XP exceeds it. At level
// 10 with 34 XP, 34/69 of 182 steps is 89 whole steps, giving 267.
float xp_fill_width(std::uint32_t level, std::uint32_t xp) {
    const std::uint32_t need = xp_need(level);
    const float fraction = need == 0 ? 1.0f : std::min(static_cast<float>(xp) / static_cast<float>(need), 1.0f);
    return bar_width(fraction);
}

// Scales a value to 20 half icons, rounding up so that a small positive value still shows one
// half: 1 of 100 is 0.2 and becomes 1. A value above the maximum gives more than 20, which
// step_key draws as full icons.
std::uint32_t half_steps(float value, float maximum) {
    if (!(maximum > 0.0f)) return 0;
    return saturate_u32(std::ceil(static_cast<double>(value) / static_cast<double>(maximum) * 20.0));
}

// Icon i covers half steps 2i+1 and 2i+2. With 5 steps, icons 0 and 1 are full, icon 2 is half and
// icon 3 is empty.
std::string step_key(std::string_view prefix, std::uint32_t steps, std::uint32_t i) {
    const char* state = steps >= 2 * i + 2 ? "_full" : steps == 2 * i + 1 ? "_half" : "_empty";
    return std::string(prefix) + state;
}

float max_health(const combat::RunState& state, const combat::CombatConfig& config) {
    return forest_run::max_health(state, config);
}

// The upgrade index is written out here, so it must follow if the upgrade order changes.
bool rage_active(const combat::RunState& state) { return state.progress.ranks[33] > 0; }

// Each option counts by how far it lies above 100 percent, with its own weight, and the sum is
// capped at 2. Speed at 125 alone gives 1.5, density at 200 alone gives 1.05, and all four at 200
// would give 4.05 but return 2.
float reward_multiplier(run_rules::RunOptions options) {
    const float d = static_cast<float>(options.density) / 100.0f;
    const float h = static_cast<float>(options.health) / 100.0f;
    const float g = static_cast<float>(options.damage) / 100.0f;
    const float s = static_cast<float>(options.speed) / 100.0f;
    return std::min(2.0f, 1.0f + 0.05f * (d - 1.0f) + 0.4f * (h - 1.0f) + 0.6f * (g - 1.0f) + 2.0f * (s - 1.0f));
}

bool run_ended(const combat::RunState& state) { return state.won || state.dead; }

// Queued loot counts as well as an open loot choice and pending level-ups, so notices stay hidden
// between one choice and the next.
bool choice_waiting(const combat::RunState& state) {
    const auto& p = state.progress;
    return state.mode == combat::RunMode::Forest && (p.pending > 0 || p.loot.has_value() || !p.loot_queue.empty());
}

// bosses_spawned doubles as the index of the next boss in the schedule, so the text is empty once
// every entry has been used.
std::string next_boss_text(const combat::RunState& state) {
    if (run_ended(state) || state.bosses_spawned >= state.forest.bosses.size()) return {};
    const float due = state.forest.bosses[state.bosses_spawned].minute * 60.0f - state.elapsed;
    // Rounded up so the countdown does not reach zero early: a boss at minute 3 with 100.5 seconds
    // elapsed has 79.5 left and reads "01:20". Once the time is due, the text disappears instead
    // of showing 00:00.
    const double left = std::ceil(static_cast<double>(due));
    if (!(left > 0.0)) return {};
    const std::uint32_t seconds = saturate_u32(left);
    return "Next boss in " + clock_text(seconds);
}

// Lists living bosses and guardians that are engaged or returning. The pointers lead into
// state.enemies, so use them before that container changes.
std::vector<const combat::Enemy*> boss_bar_enemies(const combat::RunState& state) {
    std::vector<const combat::Enemy*> list;
    for (const auto& enemy : state.enemies)
        if ((enemy.kind == combat::KIND_BOSS || enemy.kind == combat::KIND_GUARDIAN) && enemy.hp > 0.0f &&
            (enemy.engaged || enemy.returning))
            list.push_back(&enemy);
    // Bosses come before guardians, then enemies with a boss_row before those without, then by
    // lower row and finally by id. The id tie-break keeps bars from swapping places when the enemy
    // container is reordered.
    std::ranges::stable_sort(list, [](const combat::Enemy* a, const combat::Enemy* b) {
        const bool a_boss = a->kind == combat::KIND_BOSS;
        const bool b_boss = b->kind == combat::KIND_BOSS;
        if (a_boss != b_boss) return a_boss;
        if (a->boss_row.has_value() != b->boss_row.has_value()) return a->boss_row.has_value();
        if (a->boss_row && *a->boss_row != *b->boss_row) return *a->boss_row < *b->boss_row;
        return a->id < b->id;
    });
    return list;
}

// Health is rounded up, so an enemy with 0.3 HP left reads 1 and not 0 while it lives.
std::string boss_label(const combat::Enemy& enemy) {
    return fmt::format("{}  {} / {} HP", enemy.name, ceil_text(std::max(enemy.hp, 0.0f)), ceil_text(enemy.max_hp));
}

// A running notice takes precedence over the critical-hit text, which lasts only as long as a
// critical mark remains in hit_marks.
std::string notice_text(const combat::RunState& state, bool paused) {
    if (paused || run_ended(state) || choice_waiting(state)) return {};
    if (state.notice_timer > 0.0f) return state.notice;
    const bool critical = std::ranges::any_of(state.hit_marks, [](const combat::HitMark& m) { return m.critical; });
    return critical ? "Critical hit!" : "";
}

// Chests are checked before camps, and the first one in range in list order wins, not the nearest.
// An empty string means there is nothing to prompt.
std::string prompt_text(const combat::RunState& state, glm::vec3 player) {
    for (const auto& chest : state.chests) {
        const glm::vec3 d = chest.position - player;
        if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) < 2.5f)
            return chest.kind != 0 ? "Walk into chest | Free"
                                   : fmt::format("Walk into chest | {} gold", state.progress.chest_price);
    }
    for (const auto& camp : state.camps) {
        const glm::vec3 d = camp.position - player;
        if (!(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) < 4.0f)) continue;
        // The id is compared only while the camp is occupied, so a stale guardian_id cannot match
        // some enemy. A living guardian that is not yet engaged falls through to the respawn time
        // and then to the approach prompt.
        const auto guardian = std::ranges::find_if(state.enemies, [&](const combat::Enemy& e) {
            return camp.occupied && e.id == camp.guardian_id && e.hp > 0.0f;
        });
        if (guardian != state.enemies.end() && guardian->engaged) return "Rune Guardian active";
        if (state.elapsed < camp.respawn_at)
            return fmt::format("Guardian ready in {:.0f} s", camp.respawn_at - state.elapsed);
        return "Approach the guardian to engage";
    }
    return {};
}

// Yields a charge counter only if the run has the matching class and has learned the ability that
// uses it; otherwise the result is empty. The class ids index CLASS_NAMES, and a further counter
// needs just another entry in the table.
std::optional<ClassCharge> class_charge(const combat::RunState& state) {
    struct Entry {
        std::string_view ability;
        std::string_view icon;
        std::uint64_t class_id;
        std::uint32_t count;
    };
    const std::array<Entry, 2> entries = {{
        {"seal_fate", "class_iron_sword", 5, state.extras.combo_points},
        {"soul_fire", "amethyst", 8, state.arsenal.soul_charges},
    }};
    for (const Entry& entry : entries) {
        if (state.progress.class_of != entry.class_id) continue;
        const auto slot = arsenal::slot_of(entry.ability);
        if (slot && state.progress.ranks[progression::WEAPON_UPGRADES[static_cast<std::size_t>(*slot)]] > 0)
            return ClassCharge{entry.icon, entry.count};
    }
    return std::nullopt;
}

std::array<std::optional<std::uint64_t>, 6> hotbar_upgrades(const combat::RunState& state) {
    // Already upgrade indices in weapon order.
    return progression::owned_weapons(state.progress);
}

float slot_cooldown(const combat::RunState& state, std::uint64_t upgrade) {
    const auto slot = progression::weapon_slot(upgrade);
    return slot ? state.cooldowns[static_cast<std::size_t>(*slot)] : 0.0f;
}

// Share of the cooldown still to run: 3 seconds left of 12 gives 0.25. The full length is worked
// out from current progress, so it can change while a cooldown runs, and the clamp keeps the
// result within the slot.
float slot_cooldown_fraction(const combat::RunState& state, std::uint64_t upgrade) {
    const auto slot = progression::weapon_slot(upgrade);
    if (!slot) return 0.0f;
    const float full = progression::ability_cooldown(state.progress, *slot, state.forest);
    if (!(full > 0.0f)) return 0.0f;
    // Reached only with a positive full length, so the division cannot be by zero.
    return std::clamp(state.cooldowns[static_cast<std::size_t>(*slot)] / full, 0.0f, 1.0f);
}

// Finds the hotbar position of the class's exclusive weapon, or of weapon 0 if the class has none.
// The slot is capped at 119 before it indexes WEAPON_UPGRADES, and a weapon missing from the
// hotbar gives position 0.
std::size_t starting_slot(const combat::RunState& state) {
    const std::uint64_t start = state.class_effects.exclusive_slot.value_or(0);
    const std::uint64_t upgrade =
        progression::WEAPON_UPGRADES[static_cast<std::size_t>(std::min<std::uint64_t>(start, 119))];
    const auto row = hotbar_upgrades(state);
    for (std::size_t i = 0; i < row.size(); ++i)
        if (row[i] == upgrade) return i;
    return 0;
}

// --- overlay ----------------------------------------------------------------------------------

std::string overlay_title(const combat::RunState& state, bool started) {
    if (state.won) return "Vovovo Vuzar cleared!";
    if (state.dead) return "You died";
    return started ? "Pause" : "Vovovo Vuzar";
}

// The order of the tests matters: loading hides everything, an ended run shows its summary whether
// or not started is set, and only then do the start and pause texts apply.
std::string overlay_subtitle(const combat::RunState& state, OverlayInputs in) {
    if (!in.ready) return "Loading textures, models and font...";
    const std::uint32_t seconds = run_seconds(state.elapsed);
    const auto& p = state.progress;
    if (run_ended(state)) {
        const auto reward =
            meta_progress::run_reward(state.elapsed, state.kills, p.bosses_defeated, state.won, 0, state.options);
        double damage = 0.0;
        // Damage is stored per source, so the total is summed anew on each call.
        for (const double d : state.damage_by_source) damage += d;
        return fmt::format(
            "Time {} | Level {} | {} enemies | {}/5 bosses\nGold collected: {} | Chests opened: {}\n"
            "Talent XP earned: {} (base {} + options {})\nTotal damage: {:.0f}",
            clock_text(seconds), p.level, state.kills, p.bosses_defeated, p.gold_earned, p.chests_opened, reward.total,
            reward.base, reward.options_bonus, damage);
    }
    if (!in.started) return "16 minutes. Five bosses. Survive the forest.";
    const std::uint64_t class_id = p.class_of;
    if (class_id > 9) support::stop("hud: a class id above 9");
    return fmt::format("Vovovo Vuzar | {} | Level {} | {}", CLASS_NAMES[class_id], p.level, clock_text(seconds));
}

std::string overlay_button(const combat::RunState& state, OverlayInputs in) {
    if (!in.ready) return "Loading...";
    if (run_ended(state)) return "Try again";
    return in.started ? "Resume game | Esc" : "Start run";
}

std::string options_summary(run_rules::RunOptions o, bool started) {
    return fmt::format("\n{}: {}% density | {}% health | {}% damage | {}% speed", started ? "This run" : "Next run",
                       o.density, o.health, o.damage, o.speed);
}

// Without a store there is no text, and a message from the store replaces the progress. During a
// run the plain total is shown.
std::string talent_progress(const combat::RunState& state, const profile::ProfileStore* store) {
    if (!store) return {};
    if (store->message) return *store->message;
    const auto& data = store->data;
    if (!run_ended(state)) return fmt::format("Total Talent XP: {}", data.talent_xp);
    // The receipt must carry this run's id; an older one would show the previous run's reward as
    // if it had just been earned.
    if (!data.last_receipt || data.last_receipt->run_id != state.run_id) return "Saving Talent XP...";
    const std::uint64_t reward = data.last_receipt->reward.total;
    const std::uint32_t points = meta_progress::earned_points(data.talent_xp);
    // Points gained are the difference between the totals with and without this reward, so a
    // reward that crosses two thresholds shows +2. The guard keeps the unsigned subtraction from
    // wrapping.
    const std::uint32_t before = meta_progress::earned_points(data.talent_xp > reward ? data.talent_xp - reward : 0);
    const std::uint32_t spent = meta_progress::spent_points(data.meta);
    const std::uint32_t available = points > spent ? points - spent : 0;
    std::string next;
    if (points >= 51) {
        next = "Talent point cap reached (51/51)";
    } else {
        std::uint64_t used = 0;
        // Point n costs 80 + 15(n - 1) Talent XP. With 3 points, 80 + 95 + 110 = 285 is used and
        // the next costs 125, so a total of 300 reads "15 / 125". meta_progress::earned_points
        // must follow the same curve, or the unsigned subtraction below could wrap.
        for (std::uint32_t n = 1; n <= points; ++n) used += 80 + 15 * (n - 1);
        const std::uint64_t cost = 80 + 15 * static_cast<std::uint64_t>(points);
        next = fmt::format("Next point: {} / {} Talent XP", data.talent_xp - used, cost);
    }
    return fmt::format("Talent points earned: +{} | Available: {}\n{}", points - before, available, next);
}

// --- the choice panel ---------------------------------------------------------------------------

LootTexts loot_card_texts(const progression::Progress& progress, const progression::LootOffer& offer) {
    LootTexts texts;
    // Rows outside the catalogues stop here, before the offer's text looks them up.
    if (offer.kind == progression::LOOT_JEWELRY && offer.row >= equipment::JEWELRY_ROWS)
        support::stop("hud: a jewelry row above 21");
    if (offer.kind == progression::LOOT_AMULET && offer.row >= amulets::DEFINITIONS->size())
        support::stop_out_of_bounds(amulets::DEFINITIONS->size(), offer.row);
    const std::string full = equipment::offer_text(progress.equipment, offer);
    if (offer.kind == progression::LOOT_GOLD) {
        return {"SUPPLY", "Gold reward", full};
    }
    if (offer.kind == progression::LOOT_JEWELRY) {
        const bool ring = equipment::JEWELRY.get()[offer.row].slot == 0;
        const bool taken = progress.equipment.items[offer.row].picks > 0;
        texts.badge = taken ? "UPGRADE" : "NEW";
        texts.kind = std::string(taken ? "Upgrade " : "New ") + (ring ? "ring" : "trinket");
    } else {
        const auto& owned = progress.equipment.amulet;
        // Only one amulet is held at a time: the same one is an upgrade, a different one replaces
        // it, and with none held the offer is new.
        if (owned && owned->index == offer.row) {
            texts.badge = "UPGRADE";
            texts.kind = "Upgrade amulet";
        } else {
            texts.badge = owned ? "REPLACE" : "NEW";
            texts.kind = "New amulet";
        }
    }
    // The first line names the item, which the title shows already.
    const std::size_t cut = full.find('\n');
    texts.body = cut == std::string::npos ? std::string() : full.substr(cut + 1);
    return texts;
}

// Fills one card from the open loot choice or, without one, from the level-up offer in that row. A
// loot row past the end returns a card with only its badge colour set, whereas a level-up row
// above 2 stops the program in offered_upgrade.
CardTexts card_texts(const combat::RunState& state, std::size_t row, bool banish_mode) {
    const auto& p = state.progress;
    CardTexts card;
    card.badge_colour = banish_mode ? RED_BADGE : GREEN_BADGE;
    const bool banishable = banish_mode && can_banish(state, row);
    if (const auto* choice = open_loot(state)) {
        if (row >= choice->offers.size()) return card;
        const auto& offer = choice->offers[row];
        const std::uint64_t rarity = equipment::loot_rarity(offer);
        card.title = first_line(equipment::loot_name(offer));
        // Rarity 0 gets a pure white title instead of the greyer table colour that its border
        // uses.
        card.title_colour = rarity == 0 ? Rgb{255, 255, 255} : rarity_colour(rarity);
        card.rarity = rarity;
        const LootTexts texts = loot_card_texts(p, offer);
        card.description = texts.body;
        card.kind = texts.kind;
        card.badge = banish_mode ? (banishable ? "BANISH" : "SUPPLY") : texts.badge;
        card.footer = banish_mode ? (banishable ? "Exclude for this run" : "Supplies cannot be banished")
                                  : "Choose this treasure";
        return card;
    }
    const std::uint64_t upgrade = offered_upgrade(state, row);
    const std::uint8_t rank = p.ranks[upgrade];
    card.rarity = progression::offer_rarity(p, row);
    card.title = std::string(UPGRADE_NAMES[upgrade]);
    if (card.rarity) card.title_colour = rarity_colour(*card.rarity);
    card.description = progression::upgrade_description(p, upgrade, state.forest);
    card.stats = progression::upgrade_text(p, upgrade, state.forest);
    if (banish_mode) {
        card.badge = banishable ? "BANISH" : "SUPPLY";
        card.footer = banishable ? "Exclude for this run" : "Supplies cannot be banished";
    } else {
        card.badge = is_supply(upgrade) ? "SUPPLY" : rank > 0 ? "UPGRADE" : "NEW";
        if (is_supply(upgrade)) {
            card.footer = "Collect this supply";
        } else if (rank > 0) {
            // An offer with a rarity states the rank it leads to, which may be more than one step
            // up. Otherwise it is the next rank; the sum is computed as int, so rank 255 stays at
            // 255 instead of wrapping to 0.
            const unsigned target = card.rarity ? p.offer_details[row].rank_after : std::min(rank + 1, 255);
            card.footer = fmt::format("Upgrade rank {} -> {}", rank, target);
        } else {
            card.footer = fmt::format("Ability slots: {} / 6", owned_weapon_upgrades(p) + 1);
        }
    }
    card.kind = is_supply(upgrade)
                    ? "Run supply"
                    : std::string(rank > 0 ? "Upgrade " : "New ") + (is_weapon_upgrade(upgrade) ? "weapon" : "passive");
    return card;
}

std::string choice_heading(const combat::RunState& state) {
    const auto* choice = open_loot(state);
    if (!choice) return fmt::format("Level {} reached!", state.progress.level);
    return choice->source == 0 ? "Chest opened!" : "Guardian defeated!";
}

std::string choice_hint(const combat::RunState& state, bool banish_mode) {
    if (banish_mode) return "Exclude a card for this run. Owned abilities and gear stay. Esc: Cancel";
    const auto& p = state.progress;
    if (open_loot(state))
        return fmt::format("Choose your treasure. Rings: {}/2  Trinkets: {}/2  |  E: Inventory",
                           equipment::count_in_slot(p.equipment, 0), equipment::count_in_slot(p.equipment, 1));
    if (p.class_of > 9) support::stop("hud: a class id above 9");
    return fmt::format("Choose an ability. {} / 6 learned | {} | E: Inventory", owned_weapon_upgrades(p),
                       CLASS_NAMES[p.class_of]);
}

std::string reroll_label(const combat::RunState& state) {
    const auto& s = state.progress.selection;
    if (s.free_rerolls > 0) return fmt::format("R: Reroll ({} free)", s.free_rerolls);
    return fmt::format("R: Reroll ({} gold)", reroll_cost(s));
}

std::string banish_label(const combat::RunState& state, bool banish_mode) {
    if (banish_mode) return "B: Cancel banish";
    return fmt::format("B: Banish ({} left)", state.progress.selection.banishes);
}

std::string choice_status(const combat::RunState& state) {
    return fmt::format("Gold: {} | Banished: {}", state.progress.gold, banished_count(state.progress.selection));
}

// Needs a live forest run and a banish left. In a loot choice, gold and items already banned are
// refused; for level-ups a choice must be pending and the offer still eligible.
bool can_banish(const combat::RunState& state, std::size_t row) {
    const auto& p = state.progress;
    if (!live_forest_run(state) || p.selection.banishes == 0) return false;
    if (const auto* choice = open_loot(state)) {
        if (row >= choice->offers.size()) return false;
        const auto& offer = choice->offers[row];
        if (offer.kind == progression::LOOT_GOLD) return false;
        return !selection::loot_banned(p.selection, offer);
    }
    // The row test comes first because the last operand indexes the three offers with it.
    return row <= 2 && p.pending > 0 && progression::offer_eligible(p, p.offers[row]);
}

bool can_banish_any(const combat::RunState& state) {
    return can_banish(state, 0) || can_banish(state, 1) || can_banish(state, 2);
}

// Tells whether a loot reroll has anything to deal. Jewelry that can be equipped and is not
// banished is enough, even if it is on the table now; an amulet counts only if it is not among the
// current offers.
bool loot_has_alternative(const combat::RunState& state, const std::vector<progression::LootOffer>& offers) {
    const auto& p = state.progress;
    for (std::uint64_t row = 0; row < equipment::JEWELRY_ROWS; ++row)
        if (equipment::can_equip(p.equipment, row) && !p.selection.banished[row]) return true;
    // The amulets a roll may deal: the held one comes back as its empowerment.
    equipment::OwnedSlots owned{};
    for (std::uint64_t slot = 0; slot < owned.size(); ++slot) owned[slot] = progression::owns_slot(p, slot);
    return std::ranges::any_of(equipment::amulet_candidates(owned, p.selection), [&](std::uint64_t row) {
        return std::ranges::none_of(offers, [&](const progression::LootOffer& o) {
            return o.kind == progression::LOOT_AMULET && o.row == row;
        });
    });
}

// Checks the live run, then the price, then whether a new roll has something to offer, so a reroll
// is not charged when there is nothing to roll for.
bool can_reroll(const combat::RunState& state) {
    const auto& p = state.progress;
    if (!live_forest_run(state)) return false;
    const bool affordable = p.selection.free_rerolls > 0 || p.gold >= reroll_cost(p.selection);
    if (!affordable) return false;
    if (const auto* choice = open_loot(state))
        return !choice->offers.empty() && loot_has_alternative(state, choice->offers);
    if (p.pending == 0) return false;
    std::vector<std::uint64_t> candidates = forest_run::eligible_upgrades(state, 0, UPGRADE_COUNT);
    // With fewer than three candidates, the three supplies join the pool. If two passives and the
    // gold supply are on offer and nothing else is eligible, the healing supply still makes a
    // reroll possible.
    if (candidates.size() < 3)
        for (const std::uint64_t supply :
             {progression::FALLBACK_GOLD, progression::FALLBACK_HEAL, progression::FALLBACK_CHEST})
            candidates.push_back(supply);
    // A weapon upgrade counts even if it is already on offer; a passive or supply must differ from
    // all three current offers.
    return std::ranges::any_of(candidates, [&](std::uint64_t index) {
        return is_weapon_upgrade(index) || std::ranges::find(p.offers, index) == p.offers.end();
    });
}

// Charges for the reroll and deals again, handing the present offers to the roll. Returns false
// and changes nothing when can_reroll refuses.
bool reroll(combat::RunState& state) {
    if (!can_reroll(state)) return false;
    auto& s = state.progress.selection;
    if (s.free_rerolls > 0) {
        --s.free_rerolls;
    } else {
        // can_reroll has confirmed that gold covers the cost, so this cannot go below zero. The
        // price is read before paid_rerolls rises; in the other order this reroll would cost three
        // times as much.
        state.progress.gold -= reroll_cost(s);
        if (s.paid_rerolls < U32_MAX) ++s.paid_rerolls;
    }
    if (const auto* choice = open_loot(state)) {
        // Copied because choice points into state.progress.loot, which is part of the state handed
        // over for changing; a reference could be overwritten during the roll.
        const std::vector<progression::LootOffer> previous = choice->offers;
        forest_run::open_loot_choice(state, choice->source, previous);
    } else {
        const std::array<std::uint64_t, 3> current = state.progress.offers;
        forest_run::roll_level_offers(state, current);
    }
    return true;
}

// Free while free rerolls remain, then 100 tripled for each paid one: 100, 300, 900, 2700. From 16
// paid rerolls the price exceeds 32 bits and stays at the maximum; returning there also keeps the
// 64-bit product from overflowing.
std::uint32_t reroll_cost(const selection::Selection& selection) {
    if (selection.free_rerolls > 0) return 0;
    std::uint64_t cost = 100;
    for (std::uint32_t i = 0; i < selection.paid_rerolls; ++i) {
        cost *= 3;
        if (cost > U32_MAX) return U32_MAX;
    }
    return static_cast<std::uint32_t>(cost);
}

std::uint64_t banished_count(const selection::Selection& selection) {
    const auto set = [](bool flag) { return flag; };
    return static_cast<std::uint64_t>(std::ranges::count_if(selection.banished, set) +
                                      std::ranges::count_if(selection.amulet_banned, set));
}

// The border takes the banish colour if this card can be banished, else its rarity colour, else
// neutral grey. Hovering brightens both border and background.
CardColours card_colours(const combat::RunState& state, std::size_t row, bool banish_mode, bool hovered) {
    const auto& p = state.progress;
    std::optional<std::uint64_t> rarity;
    if (const auto* choice = open_loot(state)) {
        if (row < choice->offers.size()) rarity = equipment::loot_rarity(choice->offers[row]);
    } else if (row <= 2) {
        rarity = progression::offer_rarity(p, row);
    }
    Rgb base = NEUTRAL_BORDER;
    if (banish_mode && can_banish(state, row)) {
        base = BANISH_COLOUR;
    } else if (rarity) {
        base = rarity_colour(*rarity);
    }
    CardColours colours;
    const auto lift = [](Rgb c, int by) {
        // The sum is an int and is capped before narrowing, so 235 + 30 gives 255 instead of
        // wrapping to a dark value.
        for (auto& channel : c) channel = static_cast<std::uint8_t>(std::min(255, channel + by));
        return c;
    };
    colours.border = hovered ? lift(base, 30) : base;
    Rgb background = NEUTRAL_BACKGROUND;
    // A dark tint of the base colour, so a card with a rarity turns reddish when it can be
    // banished. Rarity 1, {110, 235, 80}, gives {19, 29, 18}; the largest possible result is 33,
    // well within a byte.
    if (rarity)
        background = Rgb{static_cast<std::uint8_t>(base[0] / 12 + 10), static_cast<std::uint8_t>(base[1] / 12 + 10),
                         static_cast<std::uint8_t>(base[2] / 12 + 12)};
    colours.background = hovered ? lift(background, 5) : background;
    return colours;
}

// --- run options --------------------------------------------------------------------------------

std::uint16_t& option_value(run_rules::RunOptions& options, std::size_t row) {
    switch (row) {
        case 0: return options.density;
        case 1: return options.health;
        case 2: return options.damage;
        case 3: return options.speed;
        default: support::stop("hud: a run-option row above 3");
    }
}

std::uint16_t option_value(const run_rules::RunOptions& options, std::size_t row) {
    // The cast selects the overload above instead of calling this one again. The value is only
    // read and returned as a copy, so the const object is not modified.
    return option_value(const_cast<run_rules::RunOptions&>(options), row);
}

// Moves an option by 25 per step and keeps it within 100 to 200: 150 with step 1 gives 175, 100
// with step -1 stays at 100. The sum is signed so that a negative step can fall below the limit
// and be caught.
std::uint16_t stepped_option(std::uint16_t value, std::int16_t step) {
    const auto next = static_cast<std::int16_t>(static_cast<std::int16_t>(value) + 25 * step);
    if (next <= 100) return 100;
    if (next > 200) return 200;
    return static_cast<std::uint16_t>(next);
}

}  // namespace hud

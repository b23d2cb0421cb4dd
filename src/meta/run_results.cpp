/*
 * Builds the results screen once as a tree of tagged nodes and refreshes it from the run's state.
 * Building stores a design-unit rectangle or a base font size on the nodes, plus tags that say
 * which text, icon, row or bar a node is. The update works out one scale for the window, lays the
 * tagged nodes out from those stored values, then fills in text, icons and bars from a ranked
 * damage list and a talent summary. Both sides rely on the same index order for stats, damage
 * ranks and loadout slots. Scroll position and wheel reading carry over between frames in a small
 * resource.
 */
#include "meta/run_results.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "catalogues/items/progression_upgrades.hpp"
#include "combat/companions.hpp"
#include "engine/input/input.hpp"
#include "engine/render/visibility.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/style.hpp"
#include "engine/ui/text.hpp"
#include "engine/ui/ui_draw.hpp"
#include "engine/ui/ui_layout.hpp"
#include "engine/window/window.hpp"
#include "engine/window/window_plugin.hpp"
#include "engine/world.hpp"
#include "hud/hud_view.hpp"
#include "preview/preview.hpp"
#include "support/float_order.hpp"
#include "support/numbers.hpp"
#include "support/saturate.hpp"
#include "world/texture_lookup.hpp"

namespace run_results {

// The fixed icons of the results screen.
const texture_lookup::Declared result_textures{"health",        "bone",
                                               "result_clock",  "result_xp",
                                               "mending",       "thorns",
                                               "snowball",      "companion_cat_food",
                                               "blaze_powder",  "class_iron_ingot",
                                               "diamond_sword", "gold",
                                               "chest",         "skeleton",
                                               "haste"};

using engine::Color;
using engine::Entity;
using engine::Node;
using engine::Val;

// --- what the screen shows ---------------------------------------------------------------------

std::vector<Source> damage_sources(const std::array<double, combat::DAMAGE_SOURCES>& totals) {
    // Keeps the source's index next to its amount, because sorting later loses the position. Zero,
    // negative, infinite and NaN totals are dropped, so the sum and the bar widths worked out from
    // this list do not start from a bad value.
    std::vector<Source> sources;
    for (std::size_t i = 0; i < totals.size(); ++i)
        if (totals[i] > 0.0 && std::isfinite(totals[i])) sources.emplace_back(i, totals[i]);
    return sources;
}

// Ranks the sources for the table. A row's place in this list is its rank on the screen, and its
// first member still says which source it is.
Breakdown breakdown(const std::array<double, combat::DAMAGE_SOURCES>& totals) {
    Breakdown b;
    b.rows = damage_sources(totals);
    // The comparison has its arguments swapped, which puts the largest amount first. The sort is
    // stable, so equal amounts stay in source order and do not swap places from frame to frame.
    std::stable_sort(b.rows.begin(), b.rows.end(),
                     [](const Source& a, const Source& c) { return support::total_less(c.second, a.second); });
    for (const Source& row : b.rows) b.total += row.second;
    // The bars divide by the top amount, so an empty list gets 1 to keep the divisor above zero.
    b.top = b.rows.empty() ? 1.0 : b.rows.front().second;
    return b;
}

// Turns the physical window size into a logical size, a canvas scale k and the offsets that centre
// the canvas. The update calls it with the current resolution, so a resized window needs no other
// handling.
Placement placement(float physical_width, float physical_height, float scale_factor) {
    Placement p;
    // Takes the larger of the system scale and the height measured against 1080, held between 1
    // and 2.5. A 3840 x 2160 window with scale 1 gives 2, and so a logical size of 1920 x 1080.
    p.s = std::clamp(std::max(scale_factor, physical_height / 1080.0f), 1.0f, 2.5f);
    // Caps the scale so that a small window keeps at least 800 x 600 logical pixels where it has
    // them. An 800 x 600 window with scale 2 comes down to 1 here. The cap itself stays at 1 or
    // above, so it cannot push s below 1.
    p.s = std::min(p.s, std::max(std::min(physical_height / 600.0f, physical_width / 800.0f), 1.0f));
    p.width = std::trunc(physical_width / p.s);
    p.height = std::trunc(physical_height / p.s);
    // The tighter direction decides, which keeps the canvas proportions and leaves 32 logical
    // pixels free across and 24 down. The floor of 0.1 keeps k positive when the window is smaller
    // than those margins.
    p.k = std::max(std::min((p.width - 32.0f) / CANVAS_W, (p.height - 24.0f) / CANVAS_H), 0.1f);
    p.ox = (p.width - CANVAS_W * p.k) / 2.0f;
    p.oy = (p.height - CANVAS_H * p.k) / 2.0f;
    return p;
}

// Text stops shrinking at 8 while its box goes on shrinking with k. At k = 0.5 a base of 52 gives
// 26, and a base of 12 gives 8 instead of 6.
float font_size(float base, float k) { return std::max(std::round(base * k), 8.0f); }

std::string title_text(const combat::RunState& state) { return state.won ? "VOVOVO VUZAR CLEARED!" : "YOU DIED"; }

// The stat number is the index of the tile, so these cases must stay in the order of the labels in
// build_stats and the icons in icon_of. An unknown number gives empty text.
std::string stat_text(const combat::RunState& state, std::size_t stat) {
    const auto& p = state.progress;
    switch (stat) {
        case 0: {
            const std::uint32_t seconds = support::saturating_cast<std::uint32_t>(state.elapsed);
            // Minutes are not carried into hours: 3725 seconds shows as 62:05.
            return fmt::format("{:02}:{:02}", seconds / 60, seconds % 60);
        }
        case 1: return fmt::format("{}", p.level);
        case 2: return fmt::format("{}", state.kills);
        case 3: return fmt::format("{} / 5", p.bosses_defeated);
        case 4: return fmt::format("{}", p.gold_earned);
        case 5: return fmt::format("{}", p.chests_opened);
        default: return {};
    }
}

namespace {

// Damage sources 0 to 11 and 14 to 121 are weapon upgrades, with these two special sources between
// them. Companions start at 122. Moving one of these numbers shifts names and icons together.
constexpr std::size_t AMULET_SOURCE = 12;
constexpr std::size_t THORNS_SOURCE = 13;
constexpr std::size_t FIRST_COMPANION = 122;

// Maps a damage source to its upgrade, or to nothing for the two special sources and the
// companions. Sources past the gap move down by two to close it: 11 uses slot 11, 14 uses slot 12
// and 121 uses slot 119. WEAPON_UPGRADES therefore needs at least 120 entries.
std::optional<std::uint64_t> source_upgrade(std::size_t source) {
    std::size_t slot = 0;
    if (source < AMULET_SOURCE) slot = source;
    else if (source > THORNS_SOURCE && source < FIRST_COMPANION) slot = source - 2;
    else return std::nullopt;
    return progression::WEAPON_UPGRADES[slot];
}

}  // namespace

// Companions are asked first because source_upgrade has no answer for them. Once upgrades and the
// amulet source are ruled out too, the last line takes whatever is left.
std::string source_name(std::size_t source) {
    if (auto pet = companions::pet_name_for_source(source)) return std::move(*pet);
    if (const auto upgrade = source_upgrade(source)) return std::string(hud::UPGRADE_NAMES[*upgrade]);
    if (source == AMULET_SOURCE) return "Amulets & talents";
    return "Thorns";
}

std::optional<std::string> source_icon(std::size_t source) {
    // Indexed by the distance from source 122, so the seven entries cover sources 122 to 128.
    // Raising DAMAGE_SOURCES above 129 needs more entries here, as the range check below compares
    // with that constant and not with this array.
    static constexpr std::array<std::string_view, 7> COMPANION_ICONS{
        "snowball", "bone", "companion_cat_food", "blaze_powder", "bone", "class_iron_ingot", "bone"};
    if (source >= combat::DAMAGE_SOURCES) return std::nullopt;
    if (source >= FIRST_COMPANION) return std::string(COMPANION_ICONS[source - FIRST_COMPANION]);
    if (const auto upgrade = source_upgrade(source)) return std::string(hud::UPGRADE_ICONS[*upgrade]);
    if (source == AMULET_SOURCE) return "mending";
    return "thorns";
}

// An empty slot and a slot past the sixth both give no icon, which show_icon turns into a
// transparent image.
std::optional<std::string> loadout_icon(const combat::RunState& state, std::size_t slot) {
    if (slot >= 6) return std::nullopt;
    const std::optional<std::uint64_t> upgrade = progression::owned_weapons(state.progress)[slot];
    if (!upgrade) return std::nullopt;
    // The permanent blade changes the picture of upgrade 0 and leaves the other upgrades alone.
    if (*upgrade == 0 && state.progress.permanent_blade) return "diamond_sword";
    return std::string(hud::UPGRADE_ICONS[*upgrade]);
}

// The divisor is at least 1, so a total of zero gives 0.0% and not a division by zero. An amount
// of 250 out of 1000 gives 25.0%.
std::string share_text(double amount, double total) {
    return fmt::format("{:.1f}%", amount / std::max(total, 1.0) * 100.0);
}

// Shows the name alone when it differs from the skin's label in letter case at most, so the same
// word is not printed twice. Otherwise both appear with a bar between them.
std::string skin_label(const meta_progress::MetaProgress& meta) {
    const std::string_view label = meta_progress::skin_label(meta.skin);
    // Folds A to Z and nothing else. Taking an unsigned char keeps the bytes of non-ASCII letters
    // positive, and they must then match exactly.
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    // The sizes are compared first because this form of std::equal reads as many characters from
    // the label as the name has.
    const bool same =
        meta.name.size() == label.size() && std::equal(meta.name.begin(), meta.name.end(), label.begin(),
                                                       [&](char a, char b) { return lower(a) == lower(b); });
    return same ? meta.name : fmt::format("{} | {}", meta.name, label);
}

// Puts the talent strip's text together from the stored profile and the run. It changes nothing,
// so it can run each frame and picks up the credit as soon as the store holds it.
TalentPanel talent_panel(const profile::ProfileStore& store, const combat::RunState& state) {
    const profile::Profile& data = store.data;
    const std::uint64_t xp = data.talent_xp;
    const std::uint32_t points = meta_progress::earned_points(xp);
    std::uint64_t progress = 0, cost = 0;
    if (points < meta_progress::MAX_TALENT_POINTS) {
        const std::uint64_t p = points;
        // Subtracts the XP that the first p points cost. The points cost 80, 95, 110 and so on:
        // with 200 XP and two points, 175 is used up, leaving 25 towards the next 110. The curve
        // must agree with earned_points, or this unsigned subtraction could wrap.
        progress = xp - (65 * p + 15 * p * (p + 1) / 2);
        cost = 65 + 15 * (p + 1);
    }
    // The receipt must belong to this run. Without the id check, the reward of an earlier run
    // would be shown until the new one is credited.
    const bool credited = data.last_receipt && data.last_receipt->run_id == state.run_id;
    const std::uint64_t gain = credited ? data.last_receipt->reward.total : 0;
    // Finds the points held before the reward by taking the reward back off the XP. With 200 XP
    // and a gain of 130, the 70 XP before was worth no points, so two were gained. A gain as large
    // as the XP counts as starting from zero, which avoids an unsigned wrap.
    const std::uint32_t before = meta_progress::earned_points(xp > gain ? xp - gain : 0);
    const std::uint32_t gained = credited && points > before ? points - before : 0;
    const std::uint32_t spent = meta_progress::spent_points(data.meta);
    // The guard keeps the unsigned difference at zero if more points are spent than earned.
    const std::uint32_t unspent = points > spent ? points - spent : 0;

    TalentPanel panel;
    // A message in the store outranks the credit: it sets the headline and the detail below, and
    // the update recolours the headline.
    panel.warning = store.message.has_value();
    if (store.message) panel.headline = "PROGRESS NOT SAVED";
    else if (credited && gained > 0) panel.headline = fmt::format("+{} TALENT POINT{}", gained, gained == 1 ? "" : "S");
    else if (credited) panel.headline = fmt::format("+{} TALENT XP", gain);
    else panel.headline = "Saving Talent XP...";
    if (store.message) panel.detail = *store.message;
    else if (credited) panel.detail = fmt::format("Talent XP earned: {}", gain);
    else panel.detail = "Waiting for the run reward to be saved.";
    // The cost stays zero when all points are earned, so zero stands for a full bar here and in
    // the fill. The text is fixed and has to be changed together with MAX_TALENT_POINTS.
    panel.progress = cost > 0 ? fmt::format("{} / {} XP", progress, cost) : "51 / 51 POINTS";
    panel.available = fmt::format("{} point{} available", unspent, unspent == 1 ? "" : "s");
    panel.fill =
        cost == 0 ? 100.0f : static_cast<float>(static_cast<double>(progress) / static_cast<double>(cost) * 100.0);
    return panel;
}

// Works out the new offset and the thumb from the old offset and the wheel. Offset and range are
// in logical pixels, while the thumb's height and top are percentages of the bar. A positive wheel
// value moves the list towards its top.
Scroll scroll(float start, float wheel_pixels, std::size_t rows, float k) {
    Scroll s;
    const float content = ROW_PITCH * static_cast<float>(rows);
    s.range = std::max((content - VIEWPORT_H) * k, 0.0f);
    // Clamping to the range also pulls an old offset back in when the window, and with it k, has
    // become smaller.
    s.offset = std::min(std::max(start - wheel_pixels, 0.0f), s.range);
    // The visible part of the list. Content shorter than the viewport counts as one viewport, so
    // an empty list gives a full-length thumb without dividing by zero.
    const float fraction = std::min(VIEWPORT_H / std::max(content, VIEWPORT_H), 1.0f);
    s.thumb_height = fraction * 100.0f;
    // The thumb travels over the part of the bar it does not cover. With content twice the
    // viewport it is 50% high, and at the end of the list its top is at 50%.
    s.thumb_top = s.range > 0.0f ? s.offset / s.range * (1.0f - fraction) * 100.0f : 0.0f;
    return s;
}

// --- building ----------------------------------------------------------------------------------

namespace {

Node absolute() {
    Node node;
    node.position_type = engine::PositionType::Absolute;
    return node;
}

// Shared helpers for the build functions. Rectangles are in design units relative to the parent
// and are stored as components; the nodes get their real position and size when
// update_results_screen multiplies them by k.
struct ScreenBuilder {
    engine::Commands& commands;
    const hud::IconCache& icons;

    Entity node(Entity parent, Rect rect) {
        return commands.spawn(absolute(), rect, engine::FocusPolicy::Pass).set_parent(parent).id();
    }
    Entity text(Entity parent, std::string content, Rect rect, float size, Color colour,
                engine::Justify justify = engine::Justify::Left) {
        const Entity e =
            hud::spawn_text(commands, parent, std::move(content), size, colour, absolute(), icons.font, justify);
        // The unscaled size is kept beside the text so that the update can work from it each time.
        // Scaling the current size instead would pile up rounding when the window is resized.
        commands.entity(e).insert(rect, FontSizeBase{size}, engine::FocusPolicy::Pass);
        return e;
    }
    Entity image(Entity parent, std::string_view key, Rect rect) {
        const Entity e = hud::spawn_image(commands, parent, hud::icon_handle(icons, key), absolute());
        commands.entity(e).insert(rect, engine::FocusPolicy::Pass);
        return e;
    }
    Entity panel(Entity parent, Rect rect, Color colour) { return spawn_panel(commands, parent, rect, colour); }
    Entity button(Entity parent, std::string label, hud::Action::Kind kind, Rect rect) {
        const Entity e = hud::spawn_button(commands, parent, icons, std::move(label), hud::Action{kind, 0, 0});
        // The inserted node replaces the layout that came with the button, so the centring of the
        // label has to be set again here.
        Node layout = absolute();
        layout.justify_content = engine::JustifyContent::Center;
        layout.align_items = engine::AlignItems::Center;
        commands.entity(e).insert(layout, rect);
        return e;
    }
};

void build_stats(ScreenBuilder& b, Entity canvas) {
    // The pictures named here last until the first update of the finished screen, which takes them
    // from STAT_ICONS in icon_of. To change a stat's icon, change it there.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> STATS{{
        {"TIME SURVIVED", "haste"},
        {"LEVEL REACHED", "health"},
        {"ENEMIES DEFEATED", "zombie"},
        {"BOSSES DEFEATED", "bone"},
        {"GOLD COLLECTED", "gold"},
        {"CHESTS OPENED", "chest"},
    }};
    const Entity panel = b.panel(canvas, {12, 116, 960, 220}, Color::srgb_u8(30, 29, 25));
    b.text(panel, "RUN STATS", {16, 10, 900, 36}, 28, Color::white());
    for (std::uint64_t i = 0; i < STATS.size(); ++i) {
        // Three tiles to a row, 312 units apart: tile 4 lands in the second column of the second
        // row, at x = 324 and y = 134.
        const float x = 12.0f + 312.0f * static_cast<float>(i % 3);
        const Entity tile = b.panel(panel, {x, i < 3 ? 58.0f : 134.0f, 300, 68}, Color::srgb_u8(29, 34, 35));
        b.commands.entity(b.image(tile, STATS[i].second, {12, 14, 40, 40})).insert(ResultIcon{ResultIcon::Stat, i});
        b.text(tile, std::string(STATS[i].first), {66, 8, 228, 22}, 16, Color::srgb_u8(195, 204, 207));
        b.commands.entity(b.text(tile, "", {66, 30, 228, 34}, 30, Color::white()))
            .insert(ResultText{ResultText::StatValue, i});
    }
}

// Builds the row for rank r, not for a fixed source. The update decides which source stands at
// that rank, so name, icon, bar and numbers all look up the same index.
void build_damage_row(ScreenBuilder& b, Entity column, std::uint64_t r) {
    const Entity row = b.node(column, {0, ROW_PITCH * static_cast<float>(r), 924, 46});
    b.commands.entity(row).insert(DamageRow{r}, engine::BackgroundColor{Color::srgb_u8(27, 32, 33)},
                                  engine::Visibility::Inherited);
    b.commands.entity(b.image(row, "sword", {6, 5, 34, 34})).insert(ResultIcon{ResultIcon::DamageSource, r});
    b.commands.entity(b.text(row, "", {48, 8, 238, 36}, 18, Color::white()))
        .insert(ResultText{ResultText::DamageName, r});
    const Entity track = b.panel(row, {292, 11, 394, 24}, Color::srgb_u8(43, 49, 48));
    // The fill's width is a percentage of its track and it carries no Rect, so the scaling pass
    // leaves it alone and the update sets the width itself.
    Node fill;
    fill.width = Val::percent(0);
    fill.height = Val::percent(100);
    b.commands
        .spawn(fill, engine::BackgroundColor{Color::srgb_u8(117, 232, 61)}, DamageFill{r}, engine::FocusPolicy::Pass)
        .set_parent(track);
    // 24 equal steps, drawn over the fill.
    for (int t = 1; t <= 23; ++t) {
        // The ticks run from 1 to 23 because 0 and 24 are the ends of the track; tick 6 stands at
        // 25%.
        Node tick = absolute();
        tick.left = Val::percent(static_cast<float>(t) / 24.0f * 100.0f);
        tick.width = Val::px(2);
        tick.height = Val::percent(100);
        b.commands
            .spawn(tick, engine::BackgroundColor{Color::srgba(0.06f, 0.2f, 0.02f, 0.5f)}, engine::FocusPolicy::Pass)
            .set_parent(track);
    }
    b.commands.entity(b.text(row, "", {690, 10, 134, 30}, 20, Color::white(), engine::Justify::Right))
        .insert(ResultText{ResultText::DamageValue, r});
    b.commands.entity(b.text(row, "", {830, 12, 84, 26}, 18, Color::srgb_u8(191, 203, 208), engine::Justify::Right))
        .insert(ResultText{ResultText::DamageShare, r});
}

void build_breakdown(ScreenBuilder& b, Entity canvas) {
    const Entity panel = b.panel(canvas, {12, 348, 960, 354}, Color::srgb_u8(30, 29, 25));
    b.text(panel, "DAMAGE BREAKDOWN", {16, 10, 400, 36}, 28, Color::white());
    b.commands.entity(b.text(panel, "", {404, 14, 530, 30}, 22, Color::white(), engine::Justify::Right))
        .insert(ResultText{ResultText::TotalDamage, 0});
    const Entity viewport = b.node(panel, {12, 58, 936, 280});
    // Replaces the plain node that b.node made, so the absolute position is set again along with
    // the scrolling overflow.
    Node scrolling = absolute();
    scrolling.overflow = engine::Overflow::scroll_y();
    b.commands.entity(viewport).insert(scrolling, ResultScroll{}, engine::ScrollPosition{});
    // The height of 1700 is a starting value. The update replaces it with the height of the rows
    // in use, which sets how far the list can scroll.
    const Entity column = b.node(viewport, {0, 0, 924, 1700});
    b.commands.entity(column).insert(ScrollContent{});
    // All rows are made up front and the update hides those without a source, so no entity is
    // created or removed while the screen is up.
    for (std::uint64_t r = 0; r < DAMAGE_ROWS; ++r) build_damage_row(b, column, r);
    const Entity bar = b.node(panel, {946, 58, 4, 280});
    b.commands.entity(bar).insert(engine::BackgroundColor{Color::srgb_u8(43, 50, 46)});
    Node thumb = absolute();
    thumb.width = Val::percent(100);
    thumb.height = Val::percent(100);
    b.commands
        .spawn(thumb, engine::BackgroundColor{Color::srgb_u8(149, 167, 137)}, ScrollThumb{}, engine::FocusPolicy::Pass)
        .set_parent(bar);
    // Shares the panel with the rows; text_of empties it as soon as there is one row.
    b.commands.entity(b.text(panel, "No damage dealt this run.", {20, 80, 880, 36}, 20, Color::srgb_u8(195, 204, 207)))
        .insert(ResultText{ResultText::NoDamage, 0});
}

void build_character(ScreenBuilder& b, Entity canvas) {
    const Entity panel = b.panel(canvas, {984, 116, 444, 586}, Color::srgb_u8(30, 29, 25));
    b.text(panel, "YOUR CHARACTER", {16, 10, 412, 36}, 28, Color::white());
    const Entity skin_line =
        b.text(panel, "", {16, 48, 408, 24}, 18, Color::srgb_u8(191, 204, 186), engine::Justify::Center);
    b.commands.entity(skin_line).insert(ResultText{ResultText::SkinLabel, 0});
    // A name of 24 wide letters and its skin stay on the line, inside the panel.
    b.commands.queue([skin_line](engine::World& world) {
        // The text is still a queued spawn while the screen is being built, so its component can
        // be changed only once the commands run. The null check covers an entity that has no text
        // by then.
        if (auto* text = world.get_mut<engine::Text>(skin_line)) text->shrink_to_fit = true;
    });
    // Starts with an empty image handle; the update puts in the preview's image once that resource
    // exists.
    engine::ImageNode portrait = engine::ImageNode::of(engine::Handle<engine::Image>{});
    portrait.image_mode = engine::NodeImageMode::stretch();
    b.commands.spawn(absolute(), portrait, Rect{14, 78, 412, 386}, ResultPortrait{}, engine::FocusPolicy::Pass)
        .set_parent(panel);
    b.text(panel, "YOUR LOADOUT", {16, 476, 408, 26}, 18, Color::white(), engine::Justify::Center);
    for (std::uint64_t s = 0; s < 6; ++s) {
        // Six tiles 70 units apart: the last starts at 360 and ends at 424, inside the 444-wide
        // panel.
        const Entity tile =
            b.panel(panel, {10.0f + 70.0f * static_cast<float>(s), 510, 64, 62}, Color::srgb_u8(39, 42, 40));
        b.commands.entity(b.image(tile, "sword", {8, 5, 48, 48})).insert(ResultIcon{ResultIcon::Loadout, s});
    }
}

void build_talents(ScreenBuilder& b, Entity canvas) {
    const Entity panel = b.panel(canvas, {12, 714, 1416, 96}, Color::srgb_u8(30, 29, 25));
    b.commands.entity(b.image(panel, "result_xp", {20, 22, 48, 48})).insert(ResultIcon{ResultIcon::TalentXp, 0});
    b.commands.entity(b.text(panel, "", {90, 14, 532, 36}, 28, Color::srgb_u8(154, 245, 82)))
        .insert(ResultText{ResultText::TalentHeadline, 0});
    b.commands.entity(b.text(panel, "", {90, 54, 554, 30}, 18, Color::srgb_u8(198, 210, 216)))
        .insert(ResultText{ResultText::TalentDetail, 0});
    b.text(panel, "NEXT TALENT POINT", {662, 12, 424, 26}, 18, Color::srgb_u8(198, 210, 216));
    const Entity track = b.panel(panel, {662, 48, 460, 24}, Color::srgb_u8(43, 49, 48));
    // As with the damage bars, the width is a percentage that the update writes from the talent
    // panel's fill.
    Node fill;
    fill.width = Val::percent(0);
    fill.height = Val::percent(100);
    b.commands
        .spawn(fill, engine::BackgroundColor{Color::srgb_u8(117, 232, 61)}, TalentFill{}, engine::FocusPolicy::Pass)
        .set_parent(track);
    b.commands.entity(b.text(panel, "", {1138, 14, 250, 30}, 20, Color::white(), engine::Justify::Right))
        .insert(ResultText{ResultText::PointProgress, 0});
    b.commands.entity(b.text(panel, "", {1138, 54, 250, 26}, 18, Color::srgb_u8(198, 210, 216), engine::Justify::Right))
        .insert(ResultText{ResultText::PointsAvailable, 0});
}

}  // namespace

// The update rescales the position and size from the Rect but does not touch the border, which
// stays at 2 logical pixels at any k.
Entity spawn_panel(engine::Commands& commands, Entity parent, Rect rect, Color colour) {
    Node layout = absolute();
    layout.border = engine::UiRect::all(Val::px(2));
    return commands
        .spawn(layout, rect, engine::BackgroundColor{colour}, engine::BorderColor::all(Color::srgb_u8(81, 85, 82)),
               engine::FocusPolicy::Pass)
        .set_parent(parent)
        .id();
}

// Queues the whole screen under the given parent. It is built whether or not the run has ended;
// the update shows or hides it through the backdrop and the canvas.
void spawn_results_screen(engine::Commands& commands, Entity parent, const hud::IconCache& icons) {
    ScreenBuilder b{commands, icons};
    // The backdrop is a sibling of the canvas, not its parent, because it fills the whole window
    // while the canvas is scaled and centred. The canvas has the higher z index and so lies on
    // top.
    commands
        .spawn(absolute(), Rect{0, 0, CANVAS_W, CANVAS_H}, ResultBackdrop{}, engine::GlobalZIndex{120},
               engine::BackgroundColor{Color::srgba(0.005f, 0.012f, 0.008f, 0.85f)}, engine::FocusPolicy::Pass)
        .set_parent(parent);
    const Entity canvas = commands
                              .spawn(absolute(), Rect{0, 0, CANVAS_W, CANVAS_H}, ResultCanvas{},
                                     engine::GlobalZIndex{121}, engine::FocusPolicy::Pass)
                              .set_parent(parent)
                              .id();
    commands.entity(b.text(canvas, "YOU DIED", {0, 0, CANVAS_W, 64}, 52, Color::white(), engine::Justify::Center))
        .insert(ResultText{ResultText::Title, 0});
    b.text(canvas, "VOVOVO VUZAR", {0, 66, CANVAS_W, 28}, 22, Color::srgb_u8(203, 213, 197), engine::Justify::Center);
    // The large panel comes before the sections so that they are drawn over it.
    b.panel(canvas, {0, 104, CANVAS_W, 796}, Color::srgb_u8(20, 22, 18));
    build_stats(b, canvas);
    build_breakdown(b, canvas);
    build_character(b, canvas);
    build_talents(b, canvas);
    b.button(canvas, "Try again", hud::Action::TryAgain, {350, 830, 362, 54});
    b.button(canvas, "Main menu", hud::Action::ResultsMainMenu, {728, 830, 362, 54});
}

// --- the update --------------------------------------------------------------------------------

namespace {

// What the screen remembers between frames.
struct ResultsMemory {
    // The run epoch the list was last shown for. It is empty until the first finished run, and a
    // different epoch sends the list back to its top.
    std::optional<std::uint64_t> area;
    engine::MessageId wheel_cursor = 0;
};

void set_display(Node& node, bool shown) {
    const engine::Display display = shown ? engine::Display::Flex : engine::Display::None;
    if (node.display != display) node.display = display;
}

void set_px(Val& value, float px) {
    const Val wanted = Val::px(px);
    if (!(value == wanted)) value = wanted;
}

// The frame's wheel movement in logical pixels; lines scroll 44 design units each.
float wheel_pixels(engine::World& world, ResultsMemory& memory, float k) {
    const auto* wheel = world.get_resource<engine::Messages<engine::MouseWheel>>();
    // With no wheel messages registered, the cursor is left alone and the list stays where it is.
    if (!wheel) return 0.0f;
    float sum = 0.0f;
    for (const engine::MouseWheel& m : wheel->since(memory.wheel_cursor))
        sum += m.unit == engine::MouseScrollUnit::Line ? m.y * 44.0f * k : m.y;
    // Moves past the messages just read, so the next frame does not add them again.
    memory.wheel_cursor = wheel->next_id();
    return sum;
}

// Holds references to the update's locals and to world resources, so it must not outlive the frame
// that made it.
struct FrameData {
    const combat::RunState& state;
    const Breakdown& rows;
    const TalentPanel& talent;
    const meta_progress::MetaProgress& meta;
};

std::string text_of(const ResultText& t, const FrameData& f) {
    const std::size_t r = static_cast<std::size_t>(t.index);
    // Rows past the end of the ranked list are hidden but still get their text set, so the row
    // cases test this before indexing.
    const bool row = r < f.rows.rows.size();
    switch (t.kind) {
        case ResultText::Title: return title_text(f.state);
        case ResultText::StatValue: return stat_text(f.state, r);
        case ResultText::TotalDamage: return fmt::format("Total damage: {:.0f}", f.rows.total);
        case ResultText::SkinLabel: return skin_label(f.meta);
        case ResultText::DamageName: return row ? source_name(f.rows.rows[r].first) : "";
        case ResultText::DamageValue: return row ? fmt::format("{:.0f}", f.rows.rows[r].second) : "";
        case ResultText::DamageShare: return row ? share_text(f.rows.rows[r].second, f.rows.total) : "";
        case ResultText::TalentHeadline: return f.talent.headline;
        case ResultText::TalentDetail: return f.talent.detail;
        case ResultText::PointProgress: return f.talent.progress;
        case ResultText::PointsAvailable: return f.talent.available;
        case ResultText::NoDamage: return f.rows.rows.empty() ? "No damage dealt this run." : "";
    }
    return {};
}

std::optional<std::string> icon_of(const ResultIcon& icon, const FrameData& f) {
    // In the same order as the labels in build_stats and the cases in stat_text.
    static constexpr std::array<std::string_view, 6> STAT_ICONS{"result_clock", "result_xp", "zombie",
                                                                "skeleton",     "gold",      "chest"};
    const std::size_t i = static_cast<std::size_t>(icon.index);
    switch (icon.kind) {
        case ResultIcon::Stat: return i < STAT_ICONS.size() ? std::optional(std::string(STAT_ICONS[i])) : std::nullopt;
        case ResultIcon::TalentXp: return "result_xp";
        case ResultIcon::DamageSource: return i < f.rows.rows.size() ? source_icon(f.rows.rows[i].first) : std::nullopt;
        case ResultIcon::Loadout: return loadout_icon(f.state, i);
    }
    return std::nullopt;
}

void show_icon(engine::ImageNode& image, const std::optional<std::string>& key, const hud::IconCache& icons) {
    if (!key) {
        // Full transparency hides the picture while the node keeps its place and size.
        image.color = Color::linear_rgba(0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    const auto handle = hud::icon_handle(icons, *key);
    if (image.image.id != handle.id) image.image = handle;
    // White removes an earlier transparent colour, so a loadout slot or damage row that was empty
    // shows its icon again.
    image.color = Color::white();
    // Mob skins show only the face; the orb is one tile of its texture, tinted.
    if (*key == "zombie" || *key == "skeleton") {
        // Nothing here clears the rectangle for other keys, so a node that receives one of these
        // cropped icons should keep it. Stat and talent nodes do, since their key does not depend
        // on the run.
        image.rect = engine::TexelRect{glm::vec2(8.0f), glm::vec2(16.0f)};
    } else if (*key == "result_xp") {
        image.rect = engine::TexelRect{glm::vec2(0.0f), glm::vec2(16.0f)};
        image.color = Color::srgba(0.55f, 1.0f, 0.2f, 1.0f);
    }
}

}  // namespace

// Runs the whole refresh: visibility, layout, text and icons, then scrolling. The layout part also
// runs during play, so the canvas already fits the window when the run ends.
void update_results_screen(engine::World& world) {
    const engine::WindowSettings* window = engine::primary_window(world);
    const auto* state = world.get_resource<combat::RunState>();
    const auto* icons = world.get_resource<hud::IconCache>();
    const auto* store = world.get_resource<profile::ProfileStore>();
    // Without a window or one of the three resources, nothing is touched and the nodes keep their
    // last state.
    if (!window || !state || !icons || !store) return;
    ResultsMemory& memory = world.init_resource<ResultsMemory>();
    const bool over = state->dead || state->won;

    // Pause content gives way to the results and comes back when a new run clears both flags.
    for (auto& node : world.query<Node&, engine::With<PauseContent>>()) set_display(node, !over);

    const Breakdown rows = breakdown(state->damage_by_source);
    const auto& resolution = window->resolution;
    const Placement p = placement(static_cast<float>(resolution.physical_width()),
                                  static_cast<float>(resolution.physical_height()), resolution.scale_factor());

    for (auto [node, rect, canvas, backdrop, content] :
         world.query<Node&, const Rect&, const ResultCanvas*, const ResultBackdrop*, const ScrollContent*>()) {
        // The scrolled column stays in the flow: the layout measures a scroll range from
        // in-flow children only, and an absolute column left the wheel nothing to scroll.
        const auto position = content ? engine::PositionType::Relative : engine::PositionType::Absolute;
        if (node.position_type != position) node.position_type = position;
        if (backdrop) {
            set_px(node.left, 0.0f);
            set_px(node.top, 0.0f);
            set_px(node.width, p.width);
            set_px(node.height, p.height);
        } else {
            // The canvas takes the centring offsets. Other nodes are placed relative to their
            // parent, so their own x and y need nothing but the scale.
            set_px(node.left, canvas ? p.ox : rect.x * p.k);
            set_px(node.top, canvas ? p.oy : rect.y * p.k);
            set_px(node.width, rect.w * p.k);
            // The column is as tall as the rows in use, so the hidden rows below add no empty
            // space to scroll through.
            set_px(node.height, content ? ROW_PITCH * static_cast<float>(rows.rows.size()) * p.k : rect.h * p.k);
        }
        // Toggling these two is enough, because everything else on the screen hangs below the
        // canvas.
        if (canvas || backdrop) set_display(node, over);
    }

    if (!over) {
        // The result is dropped on purpose: reading moves the cursor on, so wheel turns made
        // during play do not scroll the list when the screen opens.
        wheel_pixels(world, memory, p.k);
        return;
    }

    for (auto [text, base] : world.query<engine::Text&, const FontSizeBase&>()) {
        const float size = font_size(base.value, p.k);
        for (auto& span : text.spans)
            if (span.font.font_size != size) span.font.font_size = size;
    }
    for (auto [row, visibility] : world.query<const DamageRow&, engine::Visibility&>()) {
        const engine::Visibility wanted =
            row.row < rows.rows.size() ? engine::Visibility::Inherited : engine::Visibility::Hidden;
        if (visibility != wanted) visibility = wanted;
    }
    for (auto [fill, node] : world.query<const DamageFill&, Node&>()) {
        // Measured against the top source and not the total, so the first bar is full. Amounts of
        // 600 and 150 give bars of 100% and 25%, while their share texts read 80.0% and 20.0%.
        const float share =
            fill.row < rows.rows.size() ? static_cast<float>(rows.rows[fill.row].second / rows.top * 100.0) : 0.0f;
        node.width = Val::percent(share);
    }
    if (const auto* preview = world.get_resource<preview::Preview>())
        for (auto& image : world.query<engine::ImageNode&, engine::With<ResultPortrait>, engine::Without<ResultIcon>>())
            if (image.image.id != preview->image.id) image.image = preview->image;

    const TalentPanel talent = talent_panel(*store, *state);
    // One snapshot for icons and texts, so a row's name, picture and numbers come from the same
    // ranking.
    const FrameData frame{*state, rows, talent, store->data.meta};
    for (auto [icon, image] : world.query<const ResultIcon&, engine::ImageNode&>())
        show_icon(image, icon_of(icon, frame), *icons);
    for (auto& node : world.query<Node&, engine::With<TalentFill>>()) node.width = Val::percent(talent.fill);
    for (auto [label, text] : world.query<const ResultText&, engine::Text&>()) {
        // The line that holds the player's name shows it as typed.
        const std::string value = text_of(label, frame);
        // Digits are grouped here for all other labels at once, which lets text_of return plain
        // numbers.
        engine::set_text(text, label.kind == ResultText::SkinLabel ? value : numbers::group_digits(value));
        if (label.kind == ResultText::TalentHeadline && !text.spans.empty())
            text.spans.front().color = talent.warning ? Color::srgb_u8(255, 139, 120) : Color::srgb_u8(154, 245, 82);
    }

    const float wheel = wheel_pixels(world, memory, p.k);
    for (auto& position : world.query<engine::ScrollPosition&, engine::With<ResultScroll>>()) {
        float start = position.offset.y;
        // The first frame of another run's results starts at the top, whatever offset the last run
        // left. Both the local value and the component are reset before this frame's wheel
        // movement is applied.
        if (memory.area != state->epoch) start = position.offset.y = 0.0f;
        const Scroll s = scroll(start, wheel, rows.rows.size(), p.k);
        // Writes back the clamped offset, so turning the wheel past an end does not build up
        // movement that has to be undone first.
        position.offset.y = s.offset;
        for (auto& thumb : world.query<Node&, engine::With<ScrollThumb>>()) {
            thumb.height = Val::percent(s.thumb_height);
            thumb.top = Val::percent(s.thumb_top);
        }
    }
    // Set after the loop, because the comparison inside it needs the epoch of the previous frame.
    memory.area = state->epoch;
}

}  // namespace run_results

/*
 * Turns the run's active timers into a sorted list of buffs and shows it in a strip of tiles. The
 * tiles are spawned once, hidden, and every changing part is tagged with its tile's index. Each
 * update collects the list afresh and matches entry i to the parts tagged i, so buffs come and go
 * without spawning or despawning entities.
 */
#include "hud/buff_hud.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "app/menu_scale.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/ui_draw.hpp"
#include "engine/world.hpp"
#include "hud/hud.hpp"
#include "hud/hud_view.hpp"
#include "run/combat.hpp"
#include "support/stop.hpp"
#include "world/texture_lookup.hpp"

namespace buff_hud {

namespace {

// NaN fails the comparison, and an infinite time is rejected too, as it has no countdown to show.
bool running(float t) { return t > 0.0f && std::isfinite(t); }

struct Shown {
    std::int32_t kind;
    std::string_view icon, label;
};
// The kind is matched against combat::Buff::kind, and the label also decides the tile's place
// through tile_rank.
constexpr std::array<Shown, 4> TIMED_KINDS = {{
    {6, "status_regeneration", "Regen"},
    {8, "status_strength", "Damage"},
    {9, "status_haste", "Haste"},
    {11, "status_resistance", "Immune"},
}};
constexpr Shown THORNS{12, "thorns", "Thorns"};
// The tiles of the haste, magnet and shield timers.
constexpr std::array<std::string_view, 3> UNTIMED_ICONS = {"status_speed", "status_luck", "status_absorption"};

// Entries are the same buff when their icons match; the label is not compared. Times of 8 and 5
// seconds become one entry showing 5 with a count of 2, so the tile counts down to the first
// expiry.
void add_or_merge(std::vector<BuffEntry>& list, std::string_view icon, std::string_view label, float time) {
    for (BuffEntry& entry : list)
        if (entry.icon == icon) {
            entry.time = std::min(entry.time, time);
            // The count stays at 255 once there, while the time still takes the smaller value.
            if (entry.count < 255) ++entry.count;
            return;
        }
    list.push_back({std::string(icon), std::string(label), time, 1});
}

}  // namespace

// Covers every icon collect_buffs can return; the status_strength it names directly is included
// through TIMED_KINDS. A new icon has to be added to one of these tables to be listed here.
std::vector<std::string> looked_up_textures() {
    std::vector<std::string> keys;
    for (const Shown& kind : TIMED_KINDS) keys.emplace_back(kind.icon);
    keys.emplace_back(THORNS.icon);
    for (std::string_view icon : UNTIMED_ICONS) keys.emplace_back(icon);
    return keys;
}

// Its keys join the start-up check.
const texture_lookup::Declared buff_keys(&looked_up_textures);

// A label outside the list ranks 7, after all the others, which is how Thorns comes last.
std::uint64_t tile_rank(std::string_view label) {
    constexpr std::array<std::string_view, 7> ORDER = {"Damage", "Haste", "Speed", "Shield",
                                                       "Immune", "Regen", "Magnet"};
    for (std::uint64_t i = 0; i < ORDER.size(); ++i)
        if (ORDER[i] == label) return i;
    return 7;
}

// Merging by icon leaves at most eight entries: five icons from the buff kinds and three from the
// untimed list. Before the start and after the run's end the list is empty, which hides all tiles.
std::vector<BuffEntry> collect_buffs(const combat::RunState& state, bool started) {
    std::vector<BuffEntry> list;
    list.reserve(TILES);
    if (!started || hud::run_ended(state)) return list;
    const auto& arsenal = state.arsenal;
    // Both damage sources share one tile. With 12 seconds of berserk and 7 on the damage timer it
    // shows 7 and a count of 2; a buff of kind 8 with 4 seconds left then merges in below, giving
    // 4 and a count of 3.
    const bool rune = running(state.berserk), boost = running(arsenal.damage_buff_timer);
    if (rune) {
        list.push_back({"status_strength", "Damage", state.berserk, 1});
        if (boost) list.back() = {"status_strength", "Damage", std::min(state.berserk, arsenal.damage_buff_timer), 2};
    } else if (boost) {
        list.push_back({"status_strength", "Damage", arsenal.damage_buff_timer, 1});
    }
    // The state's haste timer feeds the Speed tile; the Haste tile comes from buffs of kind 9.
    if (running(state.haste)) list.push_back({std::string(UNTIMED_ICONS[0]), "Speed", state.haste, 1});
    if (running(state.magnet)) add_or_merge(list, UNTIMED_ICONS[1], "Magnet", state.magnet);
    // A shield needs both strength and time left to be shown.
    if (arsenal.shield > 0.0f && running(arsenal.shield_timer))
        add_or_merge(list, UNTIMED_ICONS[2], "Shield", arsenal.shield_timer);
    for (const combat::Buff& buff : arsenal.buffs) {
        if (!running(buff.seconds_left)) continue;
        // A kind found in neither table leaves this null and gets no tile.
        const Shown* shown = buff.kind == THORNS.kind ? &THORNS : nullptr;
        for (const Shown& s : TIMED_KINDS)
            if (s.kind == buff.kind) shown = &s;
        if (shown) add_or_merge(list, shown->icon, shown->label, buff.seconds_left);
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const BuffEntry& a, const BuffEntry& b) { return tile_rank(a.label) < tile_rank(b.label); });
    return list;
}

// Three tiles in a row take three widths and two gaps. Tiles past COLUMNS wrap to another row and
// add no width, and an empty strip gives 0 instead of its left edge.
float shown_right_edge(std::size_t tiles) {
    if (tiles == 0) return 0.0f;
    const float columns = static_cast<float>(std::min<std::uint64_t>(tiles, COLUMNS));
    return STRIP_LEFT + columns * TILE_WIDTH + (columns - 1.0f) * TILE_GAP;
}

// Rounds up so that a running timer does not read as zero: 0.04 shows 0.1s. From 10 seconds on
// whole seconds are used, so 10.2 shows 11s.
std::string time_text(float t) {
    if (t < 10.0f) return fmt::format("{:.1f}s", std::ceil(t * 10.0f) / 10.0f);
    return fmt::format("{}s", static_cast<std::int64_t>(std::ceil(t)));
}

void spawn_buff_strip(engine::Commands& commands, engine::Entity parent, const texture_lookup::Textures& textures,
                      engine::Handle<engine::Font> font) {
    using engine::Val;
    // A starting picture for every tile; update_buff_strip swaps in the entry's own icon.
    const auto icon = texture_lookup::require(textures, "status_strength");
    engine::Node layer;
    layer.position_type = engine::PositionType::Absolute;
    layer.width = Val::percent(100);
    layer.height = Val::percent(100);
    const engine::Entity root =
        commands.spawn(layer, menu_layout::AdaptiveMenu{}, engine::UiTransform{}, engine::FocusPolicy::Pass)
            .set_parent(parent)
            .id();
    engine::Node strip;
    strip.position_type = engine::PositionType::Absolute;
    strip.left = Val::px(STRIP_LEFT);
    strip.top = Val::px(24);
    // Just wide enough for COLUMNS tiles and the gaps between them, so the next tile wraps.
    strip.width = Val::px(shown_right_edge(COLUMNS) - STRIP_LEFT);
    strip.flex_wrap = engine::FlexWrap::Wrap;
    strip.row_gap = Val::px(TILE_GAP);
    strip.column_gap = Val::px(TILE_GAP);
    const engine::Entity row = commands.spawn(strip, engine::FocusPolicy::Pass).set_parent(root).id();
    for (std::uint64_t i = 0; i < TILES; ++i) {
        engine::Node tile;
        tile.width = Val::px(TILE_WIDTH);
        tile.flex_direction = engine::FlexDirection::Column;
        tile.align_items = engine::AlignItems::Center;
        tile.row_gap = Val::px(3);
        // Takes no room in the layout until update_buff_strip gives the tile an entry.
        tile.display = engine::Display::None;
        const engine::Entity t = commands.spawn(tile, Tile{i}, engine::FocusPolicy::Pass).set_parent(row).id();
        engine::Node picture;
        picture.width = Val::px(36);
        picture.height = Val::px(36);
        commands.entity(hud::spawn_image(commands, t, icon, picture)).insert(Icon{i});
        // Placed absolutely, so the count lies over the tile's corner instead of taking a place in
        // its column.
        engine::Node corner;
        corner.position_type = engine::PositionType::Absolute;
        corner.top = Val::px(0);
        corner.right = Val::px(5);
        commands.entity(hud::spawn_text(commands, t, "", 12, engine::Color::white(), corner, font))
            .insert(Label{i, Label::Count});
        commands.entity(hud::spawn_text(commands, t, "", 14, engine::Color::white(), engine::Node{}, font))
            .insert(Label{i, Label::Time});
        commands
            .entity(hud::spawn_text(commands, t, "", 12, engine::Color::srgba(0.902f, 0.902f, 0.882f, 1.0f),
                                    engine::Node{}, font))
            .insert(Label{i, Label::Name});
    }
}

// Without a run state or icon cache the strip keeps its last look. A missing UiState counts as not
// started and empties it.
void update_buff_strip(engine::World& world) {
    const auto* state = world.get_resource<combat::RunState>();
    const auto* ui = world.get_resource<hud::UiState>();
    const auto* icons = world.get_resource<hud::IconCache>();
    if (!state || !icons) return;
    const std::vector<BuffEntry> list = collect_buffs(*state, ui && ui->started);
    // Entries past the last tile have no parts tagged with their index and are not drawn.
    const auto shown = [&](std::uint64_t i) { return i < list.size(); };
    for (auto [tile, node] : world.query<const Tile&, engine::Node&>()) {
        const engine::Display display = shown(tile.index) ? engine::Display::Flex : engine::Display::None;
        if (node.display != display) node.display = display;
    }
    for (auto [label, text] : world.query<const Label&, engine::Text&>()) {
        std::string value;
        if (shown(label.index)) {
            const BuffEntry& entry = list[label.index];
            // A single buff shows no count, and a hidden tile's texts are all set to empty.
            value = label.which == Label::Name   ? entry.label
                    : label.which == Label::Time ? time_text(entry.time)
                    : entry.count < 2            ? std::string()
                                                 : std::to_string(entry.count);
        }
        engine::set_text(text, value);
    }
    for (auto [icon, image] : world.query<const Icon&, engine::ImageNode&>()) {
        // A hidden tile keeps its old picture until it is used again.
        if (!shown(icon.index)) continue;
        const auto handle = hud::icon_handle(*icons, list[icon.index].icon);
        // Comparing ids first leaves the node untouched while the icon stays the same.
        if (image.image.id != handle.id) image.image = handle;
    }
}

}  // namespace buff_hud

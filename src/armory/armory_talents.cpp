/*
 * Builds the talent page from the armory's state and the player's profile, and works out the
 * numbers it shows. spawn_talent_page takes the sizes from talent_layout and the selected node
 * from shown_node, then hands both to spawn_branch, which places the tiles, and to spawn_details,
 * which fills the panel beside them. The profile is read through const references: controls carry
 * an ArmoryAction instead of changing it, and the learn and refund buttons try their change on a
 * copy. looked_up_textures goes through the same icon titles the tiles use, so a new texture key
 * here must be added there as well.
 */
#include "armory/armory_talents.hpp"

#include <algorithm>
#include <set>

#include "armory/armory_pages.hpp"
#include "armory/armory_view.hpp"
#include "catalogues/classes/class_progression.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/text.hpp"
#include "engine/ui/ui_draw.hpp"
#include "world/texture_lookup.hpp"

namespace armory_talents {

namespace cp = class_progression;
using namespace armory_pages;
using Kind = armory::ArmoryAction::Kind;
using engine::Val;

// Buys points one after another, the first for 80 and each later one for 15 more than the one
// before. With 200 XP the first two take 80 and 95, which leaves 25 gathered of the 110 for the
// third. When the loop ends at the maximum, gathered and cost keep their zeros, so a caller has to
// check for that before dividing by cost.
TalentPoints earned_talent_points(std::uint64_t talent_xp) {
    TalentPoints points;
    std::uint64_t left = talent_xp;
    while (points.earned < meta_progress::MAX_TALENT_POINTS) {
        const std::uint64_t cost = 80 + 15 * static_cast<std::uint64_t>(points.earned);
        if (left < cost) {
            points.gathered = left;
            points.cost = cost;
            return points;
        }
        left -= cost;
        ++points.earned;
    }
    return points;
}

// At 1920 x 1080 the layout is wide: the canvas is 1920 - 404 = 1516 px, a column is a third of
// that, a row is (1080 - 380) / 7 = 100 px and the canvas is 772 px high. At a width of 1280 the
// single column gets the whole canvas of 906 px.
TalentLayout talent_layout(std::uint32_t width, std::uint32_t height) {
    TalentLayout layout;
    const float w = static_cast<float>(width);
    layout.wide = width >= 1500;
    layout.canvas_width = layout.wide ? std::max(w - 404.0f, 900.0f) : std::max(w - 374.0f, 420.0f);
    // The height becomes a float before the subtraction, so a window lower than 380 px gives a
    // negative number instead of a wrapped unsigned one, and the clamp lifts it to 84. Rows grow
    // with heights from 968 to 1136 px and keep 84 or 108 outside that range.
    layout.row_height = std::clamp((static_cast<float>(height) - 380.0f) / 7.0f, 84.0f, 108.0f);
    layout.canvas_height = 7.0f * layout.row_height + 72.0f;
    layout.column_width = layout.canvas_width / (layout.wide ? 3.0f : 1.0f);
    layout.details_width = width >= 1100 ? 320.0f : 280.0f;
    return layout;
}

// Splits the column, less 40 px, into equal slots. In a 440 px column two tiles get slots of 200
// px and left edges of 104 and 304. At least two slots are counted, so a lone tile sits where the
// first of two would, and k = 0 does not divide by zero.
float tile_left(float column_width, std::size_t j, std::size_t k) {
    const float slot = (column_width - 40.0f) / static_cast<float>(std::max<std::size_t>(k, 2));
    return (static_cast<float>(j) + 0.5f) * slot + 4.0f;
}

namespace {

// Where a node sits in its tree and what it is called. The defaults, branch 0, row 0 and no name,
// are what node_info returns for a class without a tree or a node past the tree's end.
struct NodeInfo {
    std::uint64_t branch = 0;
    std::uint64_t row = 0;
    std::string name;
};

NodeInfo node_info(cp::ClassId c, std::uint64_t n) {
    // For class 0 the position follows from the index, with 14 nodes to a branch and two to a row:
    // node 31 is in branch 2, row (31 % 14) / 2 = 1. The name comes through at(), so here n must
    // lie inside the table; there is no empty result as for the other classes.
    if (c == 0) return {n / 14, (n % 14) / 2, std::string(cp::LEGACY_TALENTS.at(n).name)};
    const cp::Tree* tree = cp::tree_of(c);
    if (!tree || n >= tree->nodes.size()) return {};
    const cp::Talent& talent = tree->nodes[n];
    return {talent.branch, talent.row, talent.name};
}

// The stored ranks may be fewer than the tree's nodes; a node past their end counts as rank 0.
std::uint8_t rank_of(const meta_progress::MetaProgress& meta, std::uint64_t n) {
    return n < meta.talents.size() ? meta.talents[n] : 0;
}

// The selection may lie past this class's last node and is then limited to it: with 42 nodes a
// selection of 60 shows node 41. The test for zero comes first because count - 1 would wrap
// around.
std::uint64_t shown_node(const armory::Armory& armory, cp::ClassId c) {
    const std::uint64_t count = cp::node_count(c);
    return count == 0 ? 0 : std::min<std::uint64_t>(armory.selection, count - 1);
}

// Finds out whether a rank can be learned or refunded by making the change on a copy and keeping
// just the result. The button state thus follows change_talent's own rules and the profile stays
// as it is.
bool trial(const profile::Profile& profile, std::uint64_t n, bool learn) {
    meta_progress::MetaProgress copy = profile.meta;
    return copy.change_talent(n, learn, profile.talent_xp);
}

std::uint32_t spent(const meta_progress::MetaProgress& meta) { return meta_progress::spent_points(meta); }

// Goes over the node that spawn_panel made, so callers set padding, direction and gap again where
// they need them. The zero minimums let the panel shrink below the size of its content, and the
// clip cuts off what then sticks out.
engine::Node panel_node(Val width) {
    engine::Node node;
    node.width = width;
    node.min_width = Val::px(0);
    node.min_height = Val::px(0);
    node.border = engine::UiRect::all(Val::px(1));
    node.overflow = engine::Overflow::clip();
    return node;
}

// Sets a text's layout and alignment after the kit made it.
void restyle_text(engine::Commands& commands, engine::Entity text, engine::Node node, engine::Justify justify) {
    commands.entity(text).insert(node);
    // The alignment is a field of the Text component, so it is edited in the World when the queue
    // runs, which leaves string, font and colour alone. A text that is gone by then is skipped.
    commands.queue([text, justify](engine::World& world) {
        if (auto* content = world.get_mut<engine::Text>(text)) content->justify = justify;
    });
}

// A tile's frame: challenge frames for single-rank talents, gold once learnt.
constexpr std::string_view FRAME = "adv_frame";
constexpr std::string_view OBTAINED = "adv_obtained";
constexpr std::string_view CHALLENGE = "adv_challenge";
constexpr std::string_view CHALLENGE_DONE = "adv_challenge_done";

// Takes an entity out of the column's flow, so headings and row numbers keep their offsets
// whatever the size of their neighbours.
void place(engine::Commands& commands, engine::Entity entity, float left, float top) {
    commands.entity(entity).insert(absolute(Val::px(left), Val::px(top)));
}

// Builds one talent with its icon and rank badge as children of the tile, so both move with it.
// left and top are relative to the branch column.
void spawn_tile(engine::Commands& commands, engine::Entity column, const hud::IconCache& icons,
                const profile::Profile& profile, std::uint64_t n, float left, float top, bool selected) {
    const meta_progress::MetaProgress& meta = profile.meta;
    const cp::ClassId c = meta.archetype;
    const std::uint8_t r = rank_of(meta, n);
    const std::uint8_t m = cp::max_rank(c, n);
    // The highest rank picks the kind of frame and the current rank its learnt form: 0 of 1 gives
    // CHALLENGE, 1 of 1 CHALLENGE_DONE, 0 of 5 FRAME and 2 of 5 OBTAINED.
    const std::string_view frame = m == 1 ? (r >= 1 ? CHALLENGE_DONE : CHALLENGE) : (r >= 1 ? OBTAINED : FRAME);
    engine::ImageNode image = engine::ImageNode::of(hud::required_image(icons, frame));
    image.image_mode = engine::NodeImageMode::stretch();
    engine::Node node = absolute(Val::px(left), Val::px(top));
    node.width = Val::px(56);
    node.height = Val::px(56);
    const engine::Outline outline{Val::px(2), Val::px(2),
                                  selected ? armory_view::HEADING : engine::Color::srgba(0, 0, 0, 0)};
    // MenuEnabled is true whatever the rank or availability, so the keyboard can also reach a
    // locked talent. The action carries the node index, the same number that is compared with the
    // selection.
    const engine::Entity tile =
        commands
            .spawn(node, image, outline, act(Kind::Talent, n), armory::MenuEnabled{true},
                   armory_view::ItemTile{selected}, engine::Interaction::None, engine::FocusPolicy::Block)
            .set_parent(column)
            .id();
    // The 40 px icon and 8 px on either side add up to the tile's 56 px, so these sizes have to
    // change together.
    engine::Node icon_node = absolute(Val::px(8), Val::px(8));
    icon_node.width = Val::px(40);
    icon_node.height = Val::px(40);
    engine::ImageNode icon = engine::ImageNode::of(hud::icon_handle(icons, cp::icon_title(c, n)));
    icon.image_mode = engine::NodeImageMode::stretch();
    // Dimming follows availability and not rank: an available talent at rank 0 keeps its full
    // colour.
    if (!meta_progress::talent_available(meta, n)) icon.color = grey(0.55f);
    commands.spawn(icon_node, icon).set_parent(tile);

    const engine::Entity badge =
        armory_view::spawn_menu_text(commands, tile, icons, std::to_string(r) + "/" + std::to_string(m), 12,
                                     r >= 1 ? armory_view::TITLE : armory_view::LABEL);
    // Negative offsets hang the badge 4 px past the tile's right edge and 3 px below its bottom
    // edge. Its own dark background keeps the digits readable where they cover the frame.
    engine::Node badge_node;
    badge_node.position_type = engine::PositionType::Absolute;
    badge_node.right = Val::px(-4);
    badge_node.bottom = Val::px(-3);
    badge_node.padding = engine::UiRect::px(3, 3, 0, 0);
    commands.entity(badge).insert(badge_node, engine::BackgroundColor{engine::Color::srgb_u8(12, 12, 10)});
}

// Draws branch b in column position i. The two are equal when three branches stand side by side;
// in the narrow layout i is 0 whichever branch is shown. b must be below 3, since it indexes the
// backgrounds and the branch names through at().
void spawn_branch(engine::Commands& commands, engine::Entity canvas, const hud::IconCache& icons,
                  const profile::Profile& profile, const TalentLayout& layout, std::size_t i, std::uint64_t b,
                  std::uint64_t selected) {
    static const std::array<engine::Color, 3> BACKGROUNDS{
        engine::Color::srgb_u8(49, 39, 25), engine::Color::srgb_u8(32, 34, 33), engine::Color::srgb_u8(47, 32, 25)};
    const meta_progress::MetaProgress& meta = profile.meta;
    const cp::ClassId c = meta.archetype;
    const float C = layout.column_width;
    engine::Node node = absolute(Val::px(static_cast<float>(i) * C), Val::px(0));
    // 8 px less than the column's share leaves the gap to the next column.
    node.width = Val::px(C - 8.0f);
    node.height = Val::percent(100);
    node.border = engine::UiRect::all(Val::px(1));
    const engine::Entity column = commands
                                      .spawn(node, engine::BackgroundColor{BACKGROUNDS.at(b)},
                                             engine::BorderColor::all(engine::Color::srgb_u8(95, 80, 58)))
                                      .set_parent(canvas)
                                      .id();
    place(commands,
          armory_view::spawn_menu_text(commands, column, icons, cp::branches(c).at(b), 20, armory_view::HEADING), 12,
          10);
    const std::uint32_t points = cp::branch_points(meta, b);
    place(commands,
          armory_view::spawn_menu_text(commands, column, icons, std::to_string(points) + " points spent", 12,
                                       armory_view::LABEL_DISABLED),
          12, 40);
    const float RH = layout.row_height;
    for (std::uint64_t r = 0; r < 7; ++r) {
        const float top = static_cast<float>(r) * RH;
        // Row r opens at 5 * r points in the branch, so row 3 shows 15 and row 0 is reached from
        // the start. This colours just the row's number, and a reached one goes dim; tiles and
        // names take their colours from talent_available.
        const bool reached = points >= 5 * r;
        place(
            commands,
            armory_view::spawn_menu_text(commands, column, icons, std::to_string(5 * r), 12,
                                         reached ? armory_view::LABEL_DISABLED : engine::Color::srgb_u8(167, 144, 116)),
            5, top + 92.0f);
        const std::vector<std::uint64_t> nodes = cp::row_nodes(meta, b, r);
        // The same slot width as in tile_left; if one formula changes alone, the names drift away
        // from their tiles. In a 500 px column with two nodes a slot is 230 px: the first tile
        // covers 119 to 175 and its name 32 to 256.
        const float S = (C - 40.0f) / static_cast<float>(std::max<std::size_t>(nodes.size(), 2));
        for (std::size_t j = 0; j < nodes.size(); ++j) {
            const std::uint64_t n = nodes[j];
            spawn_tile(commands, column, icons, profile, n, tile_left(C, j, nodes.size()), top + 72.0f, n == selected);
            const bool available = meta_progress::talent_available(meta, n);
            const engine::Entity name =
                armory_view::spawn_menu_text(commands, column, icons, node_info(c, n).name, 12,
                                             available ? armory_view::LABEL : armory_view::LABEL_DISABLED);
            // The tile starts at top + 72 and is 56 px high, so the name begins 6 px below it.
            // Names are 6 px narrower than a slot to stay apart from their neighbours, and one
            // higher than 34 px is cut off.
            engine::Node name_node = absolute(Val::px(static_cast<float>(j) * S + 32.0f), Val::px(top + 134.0f));
            name_node.width = Val::px(S - 6.0f);
            name_node.max_height = Val::px(34);
            name_node.overflow = engine::Overflow::clip();
            restyle_text(commands, name, name_node, engine::Justify::Center);
        }
    }
}

// Shows node s with its current and next rank. The texts go into a scroll area while the two
// buttons hang directly in the panel, so the buttons stay in place when a long description
// scrolls.
void spawn_details(engine::Commands& commands, engine::Entity body, const hud::IconCache& icons,
                   const profile::Profile& profile, const TalentLayout& layout, std::uint64_t s, bool between_runs) {
    const meta_progress::MetaProgress& meta = profile.meta;
    const cp::ClassId c = meta.archetype;
    const engine::Entity panel = armory_view::spawn_panel(commands, body, Val::px(layout.details_width));
    engine::Node node = panel_node(Val::px(layout.details_width));
    node.padding = engine::UiRect::all(Val::px(16));
    // The panel keeps its width when space is short; the tree beside it gives way instead.
    node.flex_shrink = 0.0f;
    node.flex_direction = engine::FlexDirection::Column;
    node.row_gap = Val::px(12);
    commands.entity(panel).insert(node);

    const engine::Entity area = armory_view::spawn_scroll_panel(commands, panel);
    const NodeInfo info = node_info(c, s);
    const std::uint8_t r = rank_of(meta, s);
    const std::uint8_t m = cp::max_rank(c, s);
    // The limit keeps at() inside the three branch names.
    const std::string branch = cp::branches(c).at(std::min<std::uint64_t>(info.branch, 2));
    armory_view::spawn_icon(commands, area, icons, cp::icon_title(c, s), layout.wide ? 72 : 32);
    armory_view::spawn_menu_text(commands, area, icons, info.name, layout.wide ? 24 : 18, armory_view::LABEL);
    armory_view::spawn_menu_text(commands, area, icons,
                                 branch + " | Rank " + std::to_string(r) + " / " + std::to_string(m), 14,
                                 armory_view::LABEL_DISABLED);
    armory_view::spawn_divider(commands, area);
    // Single-rank talents get a label, except in class 0. Row 6 is the last of the seven rows.
    if (c != 0 && m == 1)
        armory_view::spawn_menu_text(commands, area, icons, info.row == 6 ? "Capstone" : "Milestone", 14,
                                     armory_view::HEADING);
    const std::string current = r == 0 ? "Not learned" : cp::rank_description(c, s, r);
    armory_view::spawn_menu_text(commands, area, icons, "Current", 14, armory_view::LABEL_DISABLED);
    armory_view::spawn_menu_text(commands, area, icons, current, 16, armory_view::LABEL);
    // The next rank is left out when its description equals the current one. At rank 0 it is shown
    // regardless, because the current text is then just "Not learned".
    if (r < m) {
        const std::string next = cp::rank_description(c, s, std::min<std::uint64_t>(m, r + 1u));
        if (r == 0 || next != current) {
            armory_view::spawn_menu_text(commands, area, icons, "Next rank", 14, armory_view::LABEL_DISABLED);
            armory_view::spawn_menu_text(commands, area, icons, next, 16, armory_view::TITLE);
        }
    }
    armory_view::spawn_divider(commands, area);
    armory_view::spawn_menu_text(commands, area, icons, status_line(profile, s, between_runs), 14,
                                 armory_view::HEADING);

    // During a run the test stops at between_runs and no copy of the progress is made. Both
    // buttons are spawned in either case and differ in their enabled state.
    armory_view::spawn_menu_button(commands, panel, icons, "+ Learn rank", act(Kind::LearnTalent, s),
                                   between_runs && trial(profile, s, true));
    armory_view::spawn_menu_button(commands, panel, icons, "- Refund rank", act(Kind::RefundTalent, s),
                                   between_runs && trial(profile, s, false));
}

}  // namespace

std::vector<std::string> looked_up_textures() {
    // The set drops icons that several talents share and returns the keys sorted.
    std::set<std::string> keys = {std::string(FRAME), std::string(OBTAINED), std::string(CHALLENGE),
                                  std::string(CHALLENGE_DONE)};
    for (cp::ClassId c = 0; c < class_registry::STORAGE_CLASSES; ++c) {
        const cp::Tree* tree = c == 0 ? nullptr : cp::tree_of(c);
        // Class 0 takes its node count from LEGACY_NODES, and a class without a tree adds no
        // icons. Icons made at run time are left out in the loop below.
        const std::size_t nodes = c == 0 ? cp::LEGACY_NODES : tree ? tree->nodes.size() : 0;
        for (std::uint64_t n = 0; n < nodes; ++n)
            if (std::string icon = cp::icon_title(c, n); !hud::made_at_run_time(icon)) keys.insert(std::move(icon));
    }
    return {keys.begin(), keys.end()};
}

// Its keys join the start-up check.
const texture_lookup::Declared talent_keys(&looked_up_textures);

// The first matching case wins, so the order matters: an excluding partner is named before ranks
// or points are looked at, and a full talent says so before its cost could be offered. The last
// text is reached for unavailable nodes alone, where row 4 gives "Requires 20 points in lower rows
// of" and the branch name.
std::string status_line(const profile::Profile& profile, std::uint64_t node, bool between_runs) {
    const meta_progress::MetaProgress& meta = profile.meta;
    const cp::ClassId c = meta.archetype;
    if (!between_runs) return "Available between runs";
    if (const std::optional<std::string> partner = cp::excluded_by(c, node, meta.talents))
        return "Refund " + *partner + " first.";
    const bool available = meta_progress::talent_available(meta, node);
    if (available && rank_of(meta, node) == cp::max_rank(c, node)) return "Maximum rank reached";
    if (available && spent(meta) < earned_talent_points(profile.talent_xp).earned) return "Cost: 1 Talent Point";
    if (available) return "Earn Talent XP by completing runs.";
    const NodeInfo info = node_info(c, node);
    return "Requires " + std::to_string(5 * info.row) + " points in lower rows of " +
           cp::branches(c).at(std::min<std::uint64_t>(info.branch, 2)) + ".";
}

// Lays the page out from top to bottom in spawn order: header, branch buttons in the narrow
// layout, tree with details, and the bottom line. Outside between_runs the page can still be
// browsed, since tiles and branch buttons stay enabled while builds, learning, refunds and the
// reset are disabled.
void spawn_talent_page(engine::Commands& commands, engine::Entity parent, const hud::IconCache& icons,
                       const armory::Armory& armory, const profile::Profile& profile, bool between_runs) {
    const meta_progress::MetaProgress& meta = profile.meta;
    const cp::ClassId c = meta.archetype;
    const TalentLayout layout = talent_layout(armory.width, armory.height);
    const std::uint64_t s = shown_node(armory, c);

    engine::Node root;
    root.width = Val::percent(100);
    root.min_height = Val::px(0);
    root.flex_direction = engine::FlexDirection::Column;
    root.row_gap = Val::px(12);
    root.flex_grow = 1.0f;
    commands.entity(parent).insert(root);

    const engine::Entity header = armory_view::spawn_menu_row(commands, parent);
    engine::Node header_node;
    header_node.width = Val::percent(100);
    header_node.flex_wrap = engine::FlexWrap::Wrap;
    header_node.align_items = engine::AlignItems::Center;
    header_node.row_gap = Val::px(10);
    header_node.column_gap = Val::px(16);
    header_node.flex_shrink = 0.0f;
    commands.entity(header).insert(header_node);

    const engine::Entity title = armory_view::spawn_fill_column(commands, header);
    armory_view::spawn_menu_text(commands, title, icons, std::string(armory_view::class_name(c)), 24,
                                 armory_view::LABEL);
    armory_view::spawn_menu_text(commands, title, icons, "Talents", 12, armory_view::LABEL_DISABLED);

    const engine::Entity builds = armory_view::spawn_wrap_row(commands, header);
    engine::Node builds_node;
    // As wide as its buttons, so the points share the header's line.
    builds_node.width = Val::auto_();
    builds_node.flex_direction = engine::FlexDirection::Row;
    builds_node.flex_wrap = engine::FlexWrap::Wrap;
    builds_node.row_gap = Val::px(6);
    builds_node.column_gap = Val::px(8);
    builds_node.flex_shrink = 0.0f;
    commands.entity(builds).insert(builds_node);
    // A class without a stored entry counts as using build 0, which the button shows as "Build 1".
    const std::uint64_t active = c < meta.active_specs.size() ? meta.active_specs[c] : 0;
    for (std::uint64_t spec = 0; spec < 3; ++spec) {
        const engine::Entity button = armory_view::spawn_menu_button(
            commands, builds, icons, "Build " + std::to_string(spec + 1), act(Kind::Spec, spec), between_runs);
        commands.entity(button).insert(armory_view::ItemTile{spec == active});
    }

    const TalentPoints points = earned_talent_points(profile.talent_xp);
    const std::uint32_t used = spent(meta);
    // Both numbers are unsigned, so with 3 earned and 5 used a plain subtraction would wrap to a
    // huge count; this gives 0.
    const std::uint32_t free = points.earned > used ? points.earned - used : 0;
    const engine::Entity tally = armory_view::spawn_fill_column(commands, header);
    engine::Node tally_node;
    tally_node.flex_grow = 1.0f;
    tally_node.min_width = Val::px(170);
    tally_node.max_width = Val::px(280);
    tally_node.flex_direction = engine::FlexDirection::Column;
    tally_node.row_gap = Val::px(6);
    commands.entity(tally).insert(tally_node);
    armory_view::spawn_menu_text(commands, tally, icons, std::to_string(free) + " points available",
                                 layout.wide ? 20 : 16, armory_view::TITLE);
    // With the maximum reached, gathered and cost are both 0. This flag picks the other text and
    // keeps the bar from dividing 0 by 0. Otherwise 200 XP reads "Next point: 25 / 110 XP" and
    // fills about 23 percent.
    const bool all = points.earned >= meta_progress::MAX_TALENT_POINTS;
    armory_view::spawn_menu_text(
        commands, tally, icons,
        all ? std::string("All Talent Points earned")
            : "Next point: " + std::to_string(points.gathered) + " / " + std::to_string(points.cost) + " XP",
        12, armory_view::LABEL_DISABLED);
    armory_view::spawn_progress_bar(commands, tally,
                                    all ? 1.0f : static_cast<float>(points.gathered) / static_cast<float>(points.cost));

    // Limited to the three branches because it indexes the names, the backgrounds and the
    // highlighted button.
    const std::uint64_t shown_branch = std::min<std::uint64_t>(armory.branch, 2);
    if (!layout.wide) {
        const engine::Entity row = armory_view::spawn_wrap_row(commands, parent);
        const std::array<std::string, 3> names = cp::branches(c);
        for (std::uint64_t b = 0; b < 3; ++b) {
            const engine::Entity button =
                armory_view::spawn_menu_button(commands, row, icons, names[b], act(Kind::Branch, b), true);
            commands.entity(button).insert(armory_view::ItemTile{b == shown_branch});
        }
    }

    const engine::Entity body = armory_view::spawn_menu_row(commands, parent);
    engine::Node body_node;
    body_node.width = Val::percent(100);
    body_node.min_height = Val::px(0);
    body_node.align_items = engine::AlignItems::Stretch;
    body_node.column_gap = Val::px(12);
    body_node.flex_grow = 1.0f;
    commands.entity(body).insert(body_node);

    // Width 0 with a grow factor of 1 gives the tree the room that the fixed details panel leaves.
    const engine::Entity tree = armory_view::spawn_panel(commands, body, Val::px(0));
    engine::Node tree_node = panel_node(Val::px(0));
    tree_node.padding = engine::UiRect::all(Val::px(10));
    tree_node.flex_grow = 1.0f;
    commands.entity(tree).insert(tree_node);
    engine::Node view_node;
    view_node.width = Val::percent(100);
    view_node.height = Val::percent(100);
    view_node.min_height = Val::px(0);
    view_node.overflow = engine::Overflow::clip();
    const engine::Entity view =
        commands.spawn(view_node, armory::PreviewSurface{}, engine::Interaction::None).set_parent(tree).id();
    // The canvas moves inside the clipping view and just the vertical offset is used: -100 shifts
    // the tree up by 100 px.
    engine::Node canvas_node = absolute(Val::px(0), Val::px(armory.canvas_offset.y));
    canvas_node.width = Val::px(layout.canvas_width);
    canvas_node.height = Val::px(layout.canvas_height);
    const engine::Entity canvas = commands.spawn(canvas_node, armory::TalentCanvas{}).set_parent(view).id();
    if (layout.wide) {
        for (std::size_t i = 0; i < 3; ++i) spawn_branch(commands, canvas, icons, profile, layout, i, i, s);
    } else {
        // Position 0 puts the chosen branch at the canvas's left edge, where its column is as wide
        // as the canvas.
        spawn_branch(commands, canvas, icons, profile, layout, 0, shown_branch, s);
    }

    spawn_details(commands, body, icons, profile, layout, s, between_runs);

    const engine::Entity bottom = armory_view::spawn_menu_row(commands, parent);
    armory_view::spawn_menu_text(
        commands, bottom, icons,
        between_runs ? "Changes save automatically | + learn | Backspace refund" : "Inspecting your current build", 12,
        armory_view::LABEL_DISABLED);
    // Disabled as long as no point is spent, as there would be nothing to reset.
    armory_view::spawn_menu_button(commands, bottom, icons, "Reset build", act(Kind::ResetTalents),
                                   between_runs && used > 0);
}

}  // namespace armory_talents

/*
 * Builds the two side panels that the armory pages share: the details of the selected entry and
 * the list of the five worn positions with the bonuses below. For the details,
 * armory::details_text supplies a single text, paragraphs cuts it at blank lines, and the first
 * part becomes the title while the others fill the card and the scroll area. The page number
 * decides how a selection is read: up to page 2 it is a gear slot, above that an entry number of
 * the upgrade, jewelry and amulet lists. Buttons only carry actions, and equip_position is the one
 * function here that changes progress data.
 */
#include "armory/armory_details.hpp"

#include "armory/armory.hpp"
#include "armory/armory_bonuses.hpp"
#include "armory/armory_pages.hpp"
#include "armory/armory_view.hpp"
#include "catalogues/classes/class_progression.hpp"
#include "engine/ui/text.hpp"
#include "engine/ui/ui_draw.hpp"

namespace armory_details {

namespace cp = class_progression;
using namespace armory_pages;
using Kind = armory::ArmoryAction::Kind;
using engine::Val;

// Cuts at each pair of newlines and drops the pair, so "A\n\nB" gives "A" and "B". The text after
// the last cut is added even when it is empty, so the result has at least one element and callers
// may take front() without a test.
std::vector<std::string> paragraphs(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at = text.find("\n\n"); at != std::string::npos; at = text.find("\n\n", from)) {
        out.push_back(text.substr(from, at - from));
        // Steps over both newlines. With three in a row the third stays at the start of the next
        // paragraph.
        from = at + 2;
    }
    out.push_back(text.substr(from));
    return out;
}

// Finds the icon key for a selection. Gear pages clamp the slot to 4, so a larger number left over
// from another page shows the weapon.
std::string entry_icon(int page, std::uint64_t entry, const meta_progress::MetaProgress& meta) {
    if (page <= 2) return cp::gear_keys(meta)[std::min<std::uint64_t>(entry, 4)];
    // This test comes before the jewelry one, so an upgrade number has priority. The upgrade list
    // has to stay within 135 entries, or it would cover the first jewels.
    if (entry < cp::UPGRADE_ICONS.size()) return std::string(cp::UPGRADE_ICONS[entry]);
    const std::uint64_t jewelry = equipment::JEWELRY->size();
    // Reverses jewelry_entry and amulet_entry of the codex. With 20 jewels, entry 140 is jewelry
    // row 5, and entry 157 is amulet row 2 because 157 - 135 - 20 = 2.
    if (entry - 135 < jewelry) return equipment::JEWELRY->at(entry - 135).icon;
    return amulets::DEFINITIONS->at(entry - 135 - jewelry).icon;
}

// Changes the candidate in place and returns whether the change went through. A position above 4
// or a piece not yet collected is turned down before anything is touched.
bool equip_position(meta_progress::MetaProgress& candidate, std::size_t position) {
    if (position > 4 || !cp::slot_collected(candidate, position)) return false;
    if (!cp::uses_class_gear(candidate)) {
        // Without class gear each position is a plain flag, so the same call puts a piece on and
        // takes it off again.
        candidate.equipped[position] = !candidate.equipped[position];
        return true;
    }
    if (!cp::is_equipped(candidate, position)) return false;
    const class_gear::Item* worn = cp::shown_gear(candidate, position);
    // The null test comes first because the item's id is read right after it; with no item shown
    // the answer is false.
    return worn && candidate.class_gear.equip(worn->id);
}

namespace {

// A square that keeps its size in a tight row. The tint is multiplied into the image, so white
// leaves it unchanged and dark grey dims it.
engine::Entity picture(engine::Commands& commands, engine::Entity parent, const hud::IconCache& icons,
                       std::string_view key, float size, engine::Color tint) {
    engine::Node node;
    node.width = Val::px(size);
    node.height = Val::px(size);
    node.flex_shrink = 0.0f;
    engine::ImageNode image = engine::ImageNode::of(hud::icon_handle(icons, key));
    image.image_mode = engine::NodeImageMode::stretch();
    image.color = tint;
    return commands.spawn(node, image).set_parent(parent).id();
}

}  // namespace

// Spawns the panel from top to bottom: heading, card with picture and title, scrolling text, and
// on page 1 the buttons. The buttons are children of the panel and not of the scrolling body, so a
// long text does not push them out of reach.
void spawn_item_details(engine::Commands& commands, engine::Entity parent, const hud::IconCache& icons,
                        const armory::Armory& armory, const profile::Profile& profile, const combat::ForestData& forest,
                        bool between_runs) {
    // Limited to 8 while still unsigned, so the conversion to int cannot overflow.
    const int page = static_cast<int>(std::min<std::uint64_t>(armory.page, 8));
    const std::uint64_t s = armory.selection;
    const bool compact = narrow(armory);
    const meta_progress::MetaProgress& meta = profile.meta;

    const engine::Entity panel = armory_view::spawn_panel(commands, parent, Val::percent(25));
    const std::string icon = entry_icon(page, s, meta);
    armory_view::spawn_section_heading(commands, panel, icons, "Details");
    const std::vector<std::string> parts = paragraphs(armory::details_text(page, s, profile, forest));
    const std::string& title = parts.front();
    // The state is read from the title text itself. If details_text words it differently, the
    // picture is no longer dimmed and the title no longer greyed.
    const bool undiscovered = title == "Undiscovered";

    engine::Node card_node;
    card_node.width = Val::percent(100);
    card_node.min_width = Val::px(0);
    card_node.padding = engine::UiRect::all(Val::px(12));
    card_node.border = engine::UiRect::all(Val::px(1));
    card_node.flex_direction = compact ? engine::FlexDirection::Column : engine::FlexDirection::Row;
    card_node.align_items = engine::AlignItems::Start;
    card_node.column_gap = Val::px(12);
    card_node.row_gap = Val::px(8);
    card_node.flex_shrink = 0.0f;
    const engine::Entity card = commands
                                    .spawn(card_node, engine::BackgroundColor{engine::Color::srgb_u8(65, 54, 42)},
                                           engine::BorderColor::all(engine::Color::srgb_u8(151, 128, 94)))
                                    .set_parent(panel)
                                    .id();
    picture(commands, card, icons, icon, compact ? 48.0f : 64.0f,
            undiscovered ? engine::Color::srgb(0.25f, 0.25f, 0.25f) : engine::Color::white());

    engine::Node column_node;
    column_node.width = compact ? Val::percent(100) : Val::auto_();
    // Beside the picture the column takes the room that is left rather than its title's
    // one-line width, so that a long title wraps inside the card instead of being cut.
    if (!compact) column_node.flex_basis = Val::px(0);
    column_node.min_width = Val::px(0);
    column_node.flex_grow = 1.0f;
    column_node.flex_shrink = 0.0f;
    column_node.flex_direction = engine::FlexDirection::Column;
    column_node.row_gap = Val::px(8);
    const engine::Entity column = commands.spawn(column_node).set_parent(card).id();
    // The undiscovered case is tested first, so it wins over the page's own colour.
    const engine::Color title_colour = undiscovered ? armory_view::LABEL_DISABLED
                                       : page >= 3  ? armory_view::HEADING
                                                    : armory_view::LABEL;
    const engine::Entity title_text =
        armory_view::spawn_menu_text(commands, column, icons, title, compact ? 14 : 20, title_colour);
    engine::Node title_node;
    // A zero minimum width lets the title become narrower than its full line, which it needs in
    // order to wrap in the card.
    title_node.min_width = Val::px(0);
    commands.entity(title_text).insert(title_node);
    std::size_t first_body = 1;
    if (page <= 2) {
        armory_view::spawn_menu_text(commands, column, icons, s < 4 ? "Leather equipment" : "Main hand", 12,
                                     armory_view::LABEL_DISABLED);
        if (parts.size() > 1)
            armory_view::spawn_menu_text(commands, column, icons, parts[1], 12, armory_view::LABEL_DISABLED);
        // On gear pages the second paragraph is already in the card, so the scrolling text starts
        // at the third. If there is only a title, the loop below does not run.
        first_body = 2;
    }

    const engine::Entity body = armory_view::spawn_scroll_panel(commands, panel);
    for (std::size_t i = first_body; i < parts.size(); ++i) {
        // A line that starts with a plus sign is drawn in the title colour as a bonus. The empty
        // test has to come first, because front() on an empty string is undefined.
        const bool bonus = !parts[i].empty() && parts[i].front() == '+';
        armory_view::spawn_menu_text(commands, body, icons, parts[i], 16,
                                     bonus ? armory_view::TITLE : armory_view::LABEL);
    }

    if (page == 1) {
        const std::size_t p = static_cast<std::size_t>(std::min<std::uint64_t>(s, 4));
        // Both buttons stay visible but are disabled during a run or while the piece is not
        // collected.
        const bool enabled = between_runs && cp::slot_collected(meta, p);
        armory_view::spawn_menu_button(commands, panel, icons, cp::is_equipped(meta, p) ? "Unequip" : "Equip item",
                                       act(Kind::Equip, p), enabled);
        // Only slots 0 to 3 have a look to hide, so the weapon in slot 4 gets no second button.
        // The test uses the unclamped selection, so numbers above 4 are treated like the weapon.
        if (s <= 3) {
            const bool shown = cp::slot_visible(meta, p);
            const char* label =
                compact ? (shown ? "Hide look" : "Show look") : (shown ? "Hide appearance" : "Show appearance");
            armory_view::spawn_menu_button(commands, panel, icons, label, act(Kind::Cosmetic, p), enabled);
        }
    }
}

// Lists the five positions as buttons that send a Gear action, with the chosen one in a lighter
// colour. A selected value above 4 matches no row and highlights nothing. The scroll area holds
// the rows and the bonuses together.
engine::Entity spawn_worn_appearance(engine::Commands& commands, engine::Entity parent, const hud::IconCache& icons,
                                     const meta_progress::MetaProgress& meta, std::uint64_t selected, bool compact) {
    const engine::Entity panel = armory_view::spawn_panel(commands, parent, Val::percent(compact ? 25 : 23));
    armory_view::spawn_section_heading(commands, panel, icons, "Worn appearance");
    const engine::Entity area = armory_view::spawn_scroll_panel(commands, panel);
    const std::array<std::string, 5> keys = cp::gear_keys(meta);
    const std::array<std::string, 5> names = cp::gear_names(meta);
    for (std::uint64_t p = 0; p < 5; ++p) {
        const bool chosen = p == selected;
        const engine::Entity row = armory_view::spawn_menu_button(commands, area, icons, "", act(Kind::Gear, p), true);
        engine::Node node;
        node.width = Val::percent(100);
        node.min_height = Val::px(compact ? 66 : 72);
        node.padding = engine::UiRect::all(Val::px(8));
        node.border = engine::UiRect::all(Val::px(1));
        node.align_items = engine::AlignItems::Center;
        node.column_gap = Val::px(12);
        node.flex_shrink = 0.0f;
        // An image without pixels: the row keeps the button's components but draws flat.
        const engine::ImageNode clear{};
        commands.entity(row).insert(
            node, clear, armory_view::ItemTile{chosen},
            engine::BackgroundColor{chosen ? engine::Color::srgb_u8(81, 64, 42) : engine::Color::srgb_u8(34, 28, 22)},
            engine::BorderColor::all(engine::Color::srgb_u8(111, 91, 65)));
        // The picture is drawn at full brightness for an empty position too; only the text beside
        // it shows that nothing is worn.
        picture(commands, row, icons, keys[p], compact ? 32.0f : 40.0f, engine::Color::white());
        engine::Node text_node;
        text_node.flex_grow = 1.0f;
        text_node.min_width = Val::px(0);
        text_node.flex_direction = engine::FlexDirection::Column;
        text_node.row_gap = Val::px(8);
        const engine::Entity texts = commands.spawn(text_node).set_parent(row).id();
        armory_view::spawn_menu_text(commands, texts, icons, std::string(POSITION_NAMES[p]), 12,
                                     armory_view::LABEL_DISABLED);
        const bool worn = cp::is_equipped(meta, p);
        armory_view::spawn_menu_text(commands, texts, icons, worn ? names[p] : "Empty", compact ? 12 : 14,
                                     worn ? armory_view::LABEL : armory_view::LABEL_DISABLED);
    }
    armory_view::spawn_divider(commands, area);
    armory_bonuses::build_bonus_panel(commands, area, icons, meta);
    return panel;
}

}  // namespace armory_details

/*
 * Builds the armory menu from the state, the profile and the forest data, which it only reads.
 * build_armory_screen spawns a root that fills the window and a centred column inside it, then
 * adds the parts in the order they stack: header, page body, the home page's run buttons and
 * tooltip, and the message. The body goes through spawn_page_body, which picks a builder by page
 * number and, for two pages, by class. Controls take effect only through the ArmoryAction each one
 * carries.
 */
#include "armory/armory_screen.hpp"

#include <array>

#include "app/menu_scale.hpp"
#include "armory/ability_tooltip.hpp"
#include "armory/armory_appearance.hpp"
#include "armory/armory_codex.hpp"
#include "armory/armory_collection.hpp"
#include "armory/armory_equipment.hpp"
#include "armory/armory_lobby.hpp"
#include "armory/armory_rewards.hpp"
#include "armory/armory_talents.hpp"
#include "armory/armory_view.hpp"
#include "engine/name.hpp"
#include "engine/render/visibility.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/style.hpp"
#include "hud/hud.hpp"
#include "meta/profile.hpp"
#include "run/combat.hpp"

namespace armory_view {

using armory::ArmoryAction;
using engine::Node;
using engine::Val;

// Asks the same question of the same record as the sixth achievement does, so the gear pages and
// that achievement's count switch together when the class changes.
bool uses_class_gear(const profile::Profile& profile) { return class_progression::uses_class_gear(profile.meta); }

// The class matters only for pages 1 and 2. Page 8 and any number without a case reach the
// equipment page through the default, so every page number has a builder.
void spawn_page_body(const PageContext& page) {
    engine::Commands& c = page.commands;
    const meta_progress::MetaProgress& meta = page.profile.meta;
    const bool gear = uses_class_gear(page.profile);
    switch (page.armory.page) {
        case 0: armory_lobby::spawn_lobby_page(page); break;
        case 1:
            if (gear)
                armory_equipment::spawn_equipment_page(c, page.body, page.icons, page.armory, meta, page.forest.bosses,
                                                       page.between_runs);
            else
                armory_collection::build_collection_log(c, page.body, page.icons, page.armory, page.profile,
                                                        page.forest, page.between_runs);
            break;
        // For a class with gear this is the page 1 call with false where page 1 passes
        // between_runs, so the page gets false even between runs.
        case 2:
            if (gear)
                armory_equipment::spawn_equipment_page(c, page.body, page.icons, page.armory, meta, page.forest.bosses,
                                                       false);
            else
                armory_collection::build_drop_tables(c, page.body, page.icons, page.armory, page.profile, page.forest,
                                                     page.between_runs);
            break;
        case 3:
            armory_codex::build_codex(c, page.body, page.icons, page.armory, page.profile, page.forest,
                                      page.between_runs);
            break;
        case 4:
            armory_talents::spawn_talent_page(c, page.body, page.icons, page.armory, page.profile, page.between_runs);
            break;
        case 5:
        case 6:
            armory_rewards::build_rewards_page(c, page.body, page.icons, page.armory, page.profile, page.between_runs);
            break;
        case 7:
            armory_appearance::build_appearance(c, page.body, page.icons, page.armory, meta, page.preview,
                                                page.between_runs);
            break;
        default:
            armory_equipment::spawn_equipment_page(c, page.body, page.icons, page.armory, meta, page.forest.bosses,
                                                   page.between_runs);
            break;
    }
}

namespace {

// The page number serves twice: it is the value of the button's Tab action, and it is compared
// with selected_tab to find the tab to mark.
struct Tab {
    const char* label;
    std::uint64_t page;
};
// Listed in screen order, which is not page order: Talents (4) stands before Codex (3). A tab is
// marked only if selected_tab can return its page, so a new entry may need a change there too.
constexpr std::array<Tab, 5> TABS{{{"Prepare", 0}, {"Equipment", 1}, {"Talents", 4}, {"Codex", 3}, {"Progress", 5}}};

void spawn_header(engine::Commands& commands, engine::Entity column, const hud::IconCache& icons,
                  const armory::Armory& armory) {
    // The 1200 is written out here, in build_armory_screen and in PageContext::narrow, and has to
    // stay equal to armory_pages::NARROW_BELOW, or parts of one screen would switch layout at
    // different widths.
    const bool narrow = armory.width < 1200;
    Node row;
    row.width = Val::percent(100);
    // Only the narrow home page puts the title above the tabs. The column gap spaces the row form
    // and the row gap the stacked form, so both are set.
    row.flex_direction = narrow && armory.page == 0 ? engine::FlexDirection::Column : engine::FlexDirection::Row;
    row.align_items = engine::AlignItems::Center;
    row.justify_content = engine::JustifyContent::SpaceBetween;
    row.column_gap = Val::px(18);
    row.row_gap = Val::px(10);
    row.flex_shrink = 0.0f;
    const engine::Entity header = commands.spawn(row).set_parent(column).id();
    spawn_menu_text(commands, header, icons, armory::page_title(armory.page), 24.0f, LABEL);

    Node tabs;
    tabs.flex_wrap = engine::FlexWrap::Wrap;
    tabs.justify_content = engine::JustifyContent::Center;
    tabs.column_gap = Val::px(6);
    tabs.row_gap = Val::px(6);
    const engine::Entity tab_row = commands.spawn(tabs).set_parent(header).id();
    const std::uint64_t selected = armory::selected_tab(armory.page);
    for (const Tab& tab : TABS) {
        const engine::Entity button =
            spawn_menu_button(commands, tab_row, icons, tab.label, ArmoryAction::of(ArmoryAction::Tab, tab.page), true);
        // Each tab gets the component, with true only for the current one. Page 8 has no tab, so
        // selected_tab returns 1 and Equipment is marked.
        commands.entity(button).insert(ItemTile{tab.page == selected});
    }
    // The label and the action differ here: "Options" sends Settings, while the Options action
    // belongs to the "Run options" button on the home page.
    if (armory.page == 0)
        spawn_menu_button(commands, tab_row, icons, "Options", ArmoryAction::of(ArmoryAction::Settings), true);
    else spawn_menu_button(commands, tab_row, icons, "Back", ArmoryAction::of(ArmoryAction::Done), true);
}

// When between_runs is false a run is waiting behind the menu, so its options are disabled and the
// start button reads "Resume run". Both labels send the same Start action, so whatever handles it
// must tell the two cases apart itself.
void spawn_run_buttons(engine::Commands& commands, engine::Entity column, const hud::IconCache& icons, bool narrow,
                       bool between_runs) {
    Node row;
    row.width = Val::percent(100);
    row.justify_content = engine::JustifyContent::Center;
    row.align_items = engine::AlignItems::Center;
    row.column_gap = Val::px(16);
    row.flex_shrink = 0.0f;
    const engine::Entity buttons = commands.spawn(row).set_parent(column).id();
    spawn_menu_button(commands, buttons, icons, "Run options", ArmoryAction::of(ArmoryAction::Options), between_runs);
    const engine::Entity start = spawn_menu_button(commands, buttons, icons, between_runs ? "Start run" : "Resume run",
                                                   ArmoryAction::of(ArmoryAction::Start), true);
    // The button comes with the common menu style, which is enlarged here to 540 by 76, or 360 by
    // 60 when narrow. The flag is captured by value, so the closure refers to nothing that ends
    // with this function.
    restyle(commands, start, [narrow](Node& node) {
        node.width = Val::px(narrow ? 360.0f : 540.0f);
        node.height = Val::px(narrow ? 60.0f : 76.0f);
        node.border = engine::UiRect::all(Val::px(1));
        node.justify_content = engine::JustifyContent::Center;
        node.align_items = engine::AlignItems::Center;
    });
    // The node sets only the border's width; its colour is a component of its own.
    commands.entity(start).insert(engine::BorderColor::all(TITLE));
    spawn_menu_button(commands, buttons, icons, "Quit", ArmoryAction::of(ArmoryAction::Quit), true);
}

// Spawned hidden and with empty text; the two marker components are what other code can find the
// panel and its text by. Absolute placement keeps it out of the column's flow, so it takes no
// height from the page. No position is set here, and text beyond the 320 px height is clipped.
void spawn_tooltip(engine::Commands& commands, engine::Entity column, const hud::IconCache& icons) {
    Node panel;
    panel.position_type = engine::PositionType::Absolute;
    panel.width = Val::px(350);
    panel.max_height = Val::px(320);
    panel.padding = engine::UiRect::all(Val::px(14));
    panel.border = engine::UiRect::all(Val::px(1));
    panel.overflow = engine::Overflow::clip();
    const engine::Entity tooltip =
        commands
            .spawn(panel, engine::BackgroundColor{engine::Color::srgb_u8(38, 31, 25)},
                   engine::BorderColor::all(engine::Color::srgb_u8(167, 139, 96)), engine::Visibility::Hidden,
                   engine::ZIndex{70}, engine::FocusPolicy::Pass, AbilityTooltip{})
            .set_parent(column)
            .id();
    const engine::Entity text = spawn_menu_text(commands, tooltip, icons, "", 14.0f, LABEL);
    commands.entity(text).insert(AbilityTooltipText{});
}

}  // namespace

// Everything spawned here hangs below the returned root, directly or through the column, so the
// root stands for the whole screen.
engine::Entity build_armory_screen(engine::Commands& commands, const hud::IconCache& icons,
                                   const armory::Armory& armory, const profile::Profile& profile,
                                   const combat::ForestData& forest, engine::Handle<engine::Image> preview,
                                   bool between_runs) {
    // A width of 0, which the state starts with, counts as narrow.
    const bool narrow = armory.width < 1200;
    Node top;
    top.position_type = engine::PositionType::Absolute;
    top.width = Val::percent(100);
    top.height = Val::percent(100);
    top.flex_direction = engine::FlexDirection::Column;
    top.align_items = engine::AlignItems::Center;
    // The home page lets the glade show through behind the lobby.
    const engine::Color background =
        armory.page == 0 ? engine::Color::srgba(0.005f, 0.01f, 0.005f, 0.5f) : engine::Color::srgb_u8(24, 19, 15);
    const engine::Entity root =
        commands
            .spawn(engine::Name("Armory"), armory::ArmoryRoot{}, menu_layout::AdaptiveMenu{}, engine::UiTransform{},
                   top, engine::BackgroundColor{background}, engine::GlobalZIndex{45})
            .id();

    // The column fills the window up to 1800 px and is centred by the root's alignment: at a width
    // of 2560 it leaves 380 on either side.
    Node main;
    main.width = Val::percent(100);
    main.height = Val::percent(100);
    main.max_width = Val::px(1800);
    main.padding = engine::UiRect::all(Val::px(narrow ? 16.0f : 24.0f));
    main.flex_direction = engine::FlexDirection::Column;
    main.row_gap = Val::px(12);
    const engine::Entity column = commands.spawn(main).set_parent(root).id();
    spawn_header(commands, column, icons, armory);

    Node body;
    body.width = Val::percent(100);
    // A flex item normally refuses to shrink below its content. With a minimum of 0 the body takes
    // just the height the other parts leave, so a long page cannot push the run buttons off the
    // bottom.
    body.min_height = Val::px(0);
    body.flex_grow = 1.0f;
    body.column_gap = Val::px(narrow ? 12.0f : 22.0f);
    const engine::Entity row = commands.spawn(body).set_parent(column).id();
    spawn_page_body(PageContext{commands, row, icons, armory, profile, forest, preview, between_runs});

    if (armory.page == 0) {
        spawn_run_buttons(commands, column, icons, narrow, between_runs);
        spawn_tooltip(commands, column, icons);
    }
    // Added last, so it sits below the run buttons on the home page. An empty message spawns
    // nothing, which also spares the column a 12 px gap.
    if (!armory.message.empty())
        spawn_menu_text(commands, column, icons, armory.message, 12.0f, engine::Color::srgb_u8(225, 204, 140));
    return root;
}

}  // namespace armory_view

/*
 * Builds the armory's appearance page and words the shown or hidden state of the armour looks.
 * build_appearance spawns three parts under the given body: the worn pieces, the character preview
 * with its turn buttons, and a scrolling panel of controls. It reads the armory and profile
 * records without changing them; its buttons carry armory actions, whose effects show when the
 * page is built again. One small table ties each armour row to both the class gear and the legacy
 * way of recording hidden looks.
 */
#include "armory/armory_appearance.hpp"

#include <algorithm>

#include "armory/armory_details.hpp"
#include "armory/armory_pages.hpp"
#include "armory/armory_talents.hpp"
#include "armory/armory_view.hpp"
#include "catalogues/classes/class_progression.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/text.hpp"
#include "engine/ui/ui_draw.hpp"

namespace armory_appearance {

namespace cp = class_progression;
using namespace armory_pages;
using Kind = armory::ArmoryAction::Kind;
using engine::Val;

namespace {

// gear_slot is used with class gear, to look up hidden_slots. legacy is a display position: it
// indexes meta.visible and is also the value the Cosmetic action carries.
struct ArmourRow {
    std::string_view name;
    std::uint64_t gear_slot;
    std::size_t legacy;
};
// The action code finds the slot to toggle through DISPLAY_SLOTS, while the label reads gear_slot
// from here. The two must agree for a legacy position, or a button would show the state of one
// slot and toggle another.
constexpr std::array<ArmourRow, 4> ARMOUR_ROWS{{{"Head", 0, 0}, {"Feet", 5, 1}, {"Legs", 4, 2}, {"Chest", 2, 3}}};

}  // namespace

// The two records have opposite senses: a pair listed in hidden_slots means hidden, while a true
// entry in meta.visible means shown. For class 3 the Feet row looks for {3, 5}. A row above 3
// throws from at().
std::string_view armour_state(const meta_progress::MetaProgress& meta, std::size_t row) {
    const ArmourRow& armour = ARMOUR_ROWS.at(row);
    if (cp::uses_class_gear(meta)) {
        const std::array<std::uint64_t, 2> pair{meta.archetype, armour.gear_slot};
        const auto& hidden = meta.class_gear.hidden_slots;
        return std::find(hidden.begin(), hidden.end(), pair) != hidden.end() ? "Hidden" : "Shown";
    }
    return meta.visible.at(armour.legacy) ? "Shown" : "Hidden";
}

void build_appearance(engine::Commands& commands, engine::Entity body, const hud::IconCache& icons,
                      const armory::Armory& armory, const meta_progress::MetaProgress& meta,
                      engine::Handle<engine::Image> preview_image, bool between_runs) {
    // The narrow layout changes the column shares: 43 and 32 percent for the middle and right
    // panels leave 25 for the worn pieces, while 52 and 25 leave 23.
    const bool compact = narrow(armory);
    const engine::Entity worn =
        armory_details::spawn_worn_appearance(commands, body, icons, meta, armory.gear_position, compact);
    armory_view::spawn_menu_button(commands, worn, icons, "Equipment", act(Kind::Tab, 1), true);

    const engine::Entity middle = armory_view::spawn_panel(commands, body, Val::percent(compact ? 43 : 52));
    armory_view::spawn_name_text(commands, middle, icons, meta.name, 24, armory_view::LABEL);
    engine::Node surface;
    surface.width = Val::percent(100);
    // A minimum height of 0 lets the preview shrink below its image's own size, and flex_grow
    // gives it the height left over in the panel, so the name and the turn row keep their place.
    surface.min_height = Val::px(0);
    surface.flex_grow = 1.0f;
    engine::ImageNode image = engine::ImageNode::of(preview_image);
    image.image_mode = engine::NodeImageMode::stretch();
    commands.spawn(surface, image, armory::PreviewSurface{}, engine::Interaction::None, engine::FocusPolicy::Block)
        .set_parent(middle);
    const engine::Entity turn = armory_view::spawn_menu_row(commands, middle);
    // Turning the preview touches no saved data, so these buttons pass true where the controls
    // that change the profile pass between_runs.
    armory_view::spawn_menu_button(commands, turn, icons, "<", armory::ArmoryAction::rotate(-1), true);
    armory_view::spawn_menu_text(commands, turn, icons, compact ? "Drag: rotate" : "Drag: rotate | Scroll: zoom", 14,
                                 armory_view::LABEL_DISABLED);
    armory_view::spawn_menu_button(commands, turn, icons, ">", armory::ArmoryAction::rotate(1), true);

    const engine::Entity right = armory_view::spawn_panel(commands, body, Val::percent(compact ? 32 : 25));
    const engine::Entity area = armory_view::spawn_scroll_panel(commands, right);
    armory_view::spawn_menu_text(commands, area, icons, "APPEARANCE", 24, armory_view::LABEL);
    // While editing, the button shows the unsaved buffer with "|" as a cursor, for example "Fox|".
    // The heading over the preview keeps the saved name until a save succeeds.
    const std::string name_label = armory.editing_name ? armory.name_buffer + "|" : meta.name;
    armory_view::spawn_menu_button(commands, area, icons, name_label, act(Kind::Name), between_runs);
    if (armory.editing_name)
        armory_view::spawn_menu_text(commands, area, icons, "Enter: save | Esc: cancel", 14,
                                     armory_view::LABEL_DISABLED);
    armory_view::spawn_menu_button(commands, area, icons, "Skin: " + std::string(meta_progress::skin_label(meta.skin)),
                                   act(Kind::Skin), between_runs);
    armory_view::spawn_menu_text(commands, area, icons,
                                 "Class: " + std::string(armory_view::class_name(meta.archetype)), 20,
                                 armory_view::TITLE);
    armory_view::spawn_menu_text(
        commands, area, icons,
        "Class skins follow your class. Imported skins stay on this device. Armor can be hidden below.", 16,
        armory_view::LABEL_DISABLED);
    armory_view::spawn_menu_button(commands, area, icons, "Import PNG skin", act(Kind::UploadSkin), between_runs);
    // The SkinArms action refuses other skins, so the button exists for skin 3 alone. Without a
    // custom skin record the label reads Wide.
    if (meta.skin == 3) {
        const bool slim = meta.custom_skin && meta.custom_skin->slim;
        armory_view::spawn_menu_button(commands, area, icons, slim ? "Arms: Slim" : "Arms: Wide", act(Kind::SkinArms),
                                       between_runs);
    }
    armory_view::spawn_menu_text(commands, area, icons, "PNG: 64 x 64 or 64 x 32 | Max 256 KB", 14,
                                 armory_view::LABEL_DISABLED);
    armory_view::spawn_menu_text(commands, area, icons, "ARMOR APPEARANCE", 20, armory_view::LABEL);
    for (std::size_t row = 0; row < ARMOUR_ROWS.size(); ++row) {
        const ArmourRow& armour = ARMOUR_ROWS[row];
        // The button needs a collected piece, the same test the Cosmetic action makes before it
        // toggles. The Legs row sends position 2, while its label under class gear comes from slot
        // 4.
        armory_view::spawn_menu_button(
            commands, area, icons, std::string(armour.name) + ": " + std::string(armour_state(meta, row)),
            act(Kind::Cosmetic, armour.legacy), between_runs && cp::slot_collected(meta, armour.legacy));
    }
    armory_view::spawn_menu_text(commands, area, icons,
                                 "Hidden armor keeps its equipment bonus. Equip pieces in Equipment.", 14,
                                 armory_view::LABEL_DISABLED);
}

}  // namespace armory_appearance

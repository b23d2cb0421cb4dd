/*
 * Turns the permanent bonuses of a profile into short text lines and spawns them as a panel.
 * bonus_lines gathers the texts from the equipped class gear and the profile's bonus array, and
 * build_bonus_panel draws them under a heading.
 */
#include "armory/armory_bonuses.hpp"

#include "armory/armory.hpp"
#include "armory/armory_pages.hpp"
#include "armory/armory_view.hpp"
#include "catalogues/classes/class_progression.hpp"
#include "support/number_format.hpp"

namespace armory_bonuses {

// Gear lines come first, then the profile's bonuses in order of stat kind. Values that add nothing
// are skipped, so the result may be empty.
std::vector<std::string> bonus_lines(const meta_progress::MetaProgress& meta) {
    std::vector<std::string> lines;
    // The gear record counts only for a class whose gear is in use.
    const class_gear::GearBonuses gear = class_progression::uses_class_gear(meta)
                                             ? class_gear::equipped_bonuses(meta.class_gear, meta.archetype)
                                             : class_gear::GearBonuses{};
    if (gear.max_health > 0.0f) lines.push_back("+" + support::fixed(gear.max_health, 0) + " maximum health");
    if (gear.targets != 0) lines.push_back("+" + std::to_string(gear.targets) + " targets");
    // pickup_range is a multiplier with 1.0 as neutral, so 1.15 is written as "+15.0% pickup
    // range".
    if (gear.pickup_range > 1.0f)
        lines.push_back("+" + support::fixed((static_cast<double>(gear.pickup_range) - 1.0) * 100.0, 1) +
                        "% pickup range");
    const meta_progress::Bonuses bonuses = meta.bonuses();
    // The array index is the stat kind itself, which bonus_line needs to choose the name and
    // format.
    for (std::uint64_t kind = 0; kind < bonuses.size(); ++kind)
        if (bonuses[kind] > 0.0f) lines.push_back(armory::bonus_line(kind, bonuses[kind]));
    return lines;
}

void build_bonus_panel(engine::Commands& commands, engine::Entity parent, const hud::IconCache& icons,
                       const meta_progress::MetaProgress& meta) {
    armory_view::spawn_menu_text(commands, parent, icons, "EQUIPMENT & TALENT BONUSES", 14,
                                 armory_view::LABEL_DISABLED);
    // Kept in a variable because an empty list has to produce the fallback line instead of a bare
    // heading.
    const std::vector<std::string> lines = bonus_lines(meta);
    for (const std::string& line : lines)
        armory_view::spawn_menu_text(commands, parent, icons, line, 14, armory_view::TITLE);
    if (lines.empty())
        armory_view::spawn_menu_text(commands, parent, icons, "No permanent bonuses yet.", 14,
                                     armory_view::LABEL_DISABLED);
}

}  // namespace armory_bonuses

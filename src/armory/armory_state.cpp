/*
 * Supplies the rules behind the armory's controls: which actions carry a value and how they print,
 * how keyboard focus moves, and which title and tab belong to a page. Focus runs in three steps:
 * collect_focus_entries gathers the enabled controls in query order, sort_focus_entries puts them
 * in screen order, and next_focus steps through that list. The sort has to come before the step,
 * since next_focus takes the list as it finds it.
 */
#include "armory/armory_state.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/query.hpp"
#include "engine/ui/style.hpp"
#include "engine/world.hpp"
#include "support/float_order.hpp"

namespace armory {

namespace {

// Indexed by the enum's number, so the names must follow the order of Kind exactly. A kind added
// in the middle needs its name at the same place, or later kinds print a neighbour's name.
constexpr std::array<std::string_view, 32> KIND_NAMES{"Tab",
                                                      "Start",
                                                      "Done",
                                                      "Options",
                                                      "Settings",
                                                      "Quit",
                                                      "Name",
                                                      "Skin",
                                                      "UploadSkin",
                                                      "SkinArms",
                                                      "StartingAbility",
                                                      "Archetype",
                                                      "Select",
                                                      "Gear",
                                                      "Equip",
                                                      "ClassGearSlot",
                                                      "ClassGearItem",
                                                      "EquipClassGear",
                                                      "CosmeticClassGear",
                                                      "Cosmetic",
                                                      "Talent",
                                                      "LearnTalent",
                                                      "RefundTalent",
                                                      "ResetTalents",
                                                      "Spec",
                                                      "Perk",
                                                      "PerkRemove",
                                                      "ConfirmPerks",
                                                      "UndoPerks",
                                                      "ResetPerks",
                                                      "Rotate",
                                                      "Branch"};

}  // namespace

// ArmoryAction::of stores 0 for the kinds listed here, so two Quit actions compare equal whatever
// was passed. A new kind counts as carrying a value unless it is added to the list.
bool ArmoryAction::carries_value(Kind kind) {
    switch (kind) {
        case Start:
        case Done:
        case Options:
        case Settings:
        case Quit:
        case Name:
        case Skin:
        case UploadSkin:
        case SkinArms:
        case ResetTalents:
        case ConfirmPerks:
        case UndoPerks:
        case ResetPerks: return false;
        default: return true;
    }
}

// A number past the table makes at() throw std::out_of_range instead of reading beyond the end.
std::string_view kind_name(ArmoryAction::Kind kind) { return KIND_NAMES.at(kind); }

std::string ArmoryAction::debug_text() const {
    std::string text(kind_name(kind));
    if (!carries_value(kind)) return text;
    // A step of -1 is stored sign-extended and would print as 18446744073709551615 if read as the
    // plain value.
    const std::string number = kind == Rotate ? std::to_string(static_cast<int>(rotate_step())) : std::to_string(value);
    return text + "(" + number + ")";
}

// Disabled controls are left out, so the keyboard passes over them.
std::vector<FocusEntry> collect_focus_entries(engine::World& world) {
    std::vector<FocusEntry> entries;
    for (auto [entity, action, enabled, transform] :
         world.query<engine::Entity, const ArmoryAction&, const MenuEnabled&, const engine::UiGlobalTransform&>())
        if (enabled.enabled) entries.push_back(FocusEntry{action, entity, transform.translation});
    return entries;
}

// Rounding lets controls of one row compare equal in y despite small differences: centres at y
// 99.8 and 100.2 both give 100, and x then decides.
bool focus_order(const FocusEntry& a, const FocusEntry& b) {
    // std::round takes halves away from zero.
    const auto key = [](const FocusEntry& e) {
        return std::pair{support::total_order_key(std::round(e.centre.y)),
                         support::total_order_key(std::round(e.centre.x))};
    };
    return key(a) < key(b);
}

// The stable sort keeps controls with the same rounded centre in the order they were collected.
void sort_focus_entries(std::vector<FocusEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), focus_order);
}

// Focus is remembered as an action, not an entity, so it can be found again after the screen is
// rebuilt; if two entries share the action, the first counts. A focus that is unset or no longer
// listed starts at the first entry, or at the last when going backwards.
std::optional<std::size_t> next_focus(const std::vector<FocusEntry>& entries, const std::optional<ArmoryAction>& focus,
                                      bool backwards) {
    if (entries.empty()) return std::nullopt;
    const std::size_t n = entries.size();
    const auto found =
        focus ? std::find_if(entries.begin(), entries.end(), [&](const FocusEntry& e) { return e.action == *focus; })
              : entries.end();
    if (found == entries.end()) return backwards ? n - 1 : 0;
    const std::size_t at = static_cast<std::size_t>(found - entries.begin());
    // Adding n before taking 1 away keeps the unsigned index from wrapping: with 5 entries, going
    // back from 0 gives 9 % 5 = 4.
    return backwards ? (at + n - 1) % n : (at + 1) % n;
}

std::string_view page_title(std::uint64_t page) {
    switch (page) {
        case 0: return "TELLWICK DUNMARROWS";
        case 3: return "Codex";
        case 4: return "Talents";
        case 5:
        case 6: return "Progress";
        case 7: return "Appearance";
        default: return "Equipment";
    }
}

// Pages without a tab of their own borrow one, so Appearance (7) marks the home tab. An unknown
// page returns its own number and marks none.
std::uint64_t selected_tab(std::uint64_t page) {
    switch (page) {
        case 2:
        case 8: return 1;
        case 6: return 5;
        case 7: return 0;
        default: return page;
    }
}

}  // namespace armory

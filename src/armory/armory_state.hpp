#pragma once
// The armory's state between frames, the action every armory control carries,
// the markers the interaction system looks for, and the keyboard focus list.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/entity.hpp"

namespace armory {

// What a control does when clicked or activated from the keyboard. Kinds
// without a value always hold 0, so equality is kind and value.
struct ArmoryAction {
    enum Kind : std::uint8_t {
        Tab, Start, Done, Options, Settings, Quit, Name, Skin, UploadSkin, SkinArms, StartingAbility,
        Archetype, Select, Gear, Equip, ClassGearSlot, ClassGearItem, EquipClassGear, CosmeticClassGear,
        Cosmetic, Talent, LearnTalent, RefundTalent, ResetTalents, Spec, Perk, PerkRemove, ConfirmPerks,
        UndoPerks, ResetPerks, Rotate, Branch,
    };
    Kind kind = Tab;
    std::uint64_t value = 0;  // Rotate keeps its signed step here, sign-extended

    static ArmoryAction of(Kind kind, std::uint64_t value = 0) { return {kind, carries_value(kind) ? value : 0}; }
    static ArmoryAction rotate(std::int8_t step) {
        return {Rotate, static_cast<std::uint64_t>(static_cast<std::int64_t>(step))};
    }
    std::int8_t rotate_step() const { return static_cast<std::int8_t>(static_cast<std::int64_t>(value)); }

    static bool carries_value(Kind kind);
    // The kind's name, then the value in parentheses for kinds that carry one: "Rotate(-1)", "Start".
    std::string debug_text() const;
    friend bool operator==(const ArmoryAction&, const ArmoryAction&) = default;
};

std::string_view kind_name(ArmoryAction::Kind kind);

// Pages: 0 home, 1 and 2 equipment, 3 codex, 4 talents, 5 and 6 progress, 7 appearance, 8 equipment.
inline constexpr std::uint64_t LAST_PAGE = 8;
inline constexpr std::uint64_t FIRST_CODEX_ENTRY = 135;

// The armory's whole state; never saved, the profile holds what outlives the program.
struct Armory {
    std::uint64_t page = 0;
    std::uint64_t selection = 0;
    std::uint64_t gear_position = 0;
    std::uint64_t codex_selection = FIRST_CODEX_ENTRY;
    std::uint64_t talent_selection = 0;
    std::uint64_t gear_slot = 0;
    std::uint32_t gear_item = 0;
    std::uint64_t branch = 0;
    glm::vec2 canvas_offset{0.0f};
    std::optional<ArmoryAction> focus;
    std::string message;
    std::string name_buffer;
    bool editing_name = false;
    std::optional<std::pair<std::uint8_t, std::uint8_t>> pending_perks;
    bool dragging = false;
    bool open_over_run = false;
    bool visible = false;
    bool dirty = true;
    std::optional<engine::Entity> root;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float scale = 1.0f;
    // A request for the screen from anywhere (start-up, the results screen, the pause menu);
    // the interaction system takes it on its next frame and clears it.
    bool open = false;
};

// A control: its action and whether the keyboard may focus it (clicks are not filtered).
struct MenuEnabled {
    bool enabled = true;
};
struct ArmoryRoot {};
// The scrolled content column of a scroll panel.
struct ScrollArea {};
// The node the talent tree hangs in; `canvas_offset` moves it.
struct TalentCanvas {};
// A surface on which dragging turns the preview or pans the talent canvas.
struct PreviewSurface {};

struct FocusEntry {
    ArmoryAction action;
    engine::Entity entity;
    glm::vec2 centre{0.0f};  // window pixels, y down
};

// Row by row from the top, left to right in a row; rounded to whole pixels so that
// controls a fraction apart share a row.
bool focus_order(const FocusEntry& a, const FocusEntry& b);
void sort_focus_entries(std::vector<FocusEntry>& entries);

// The entry after (or, backwards, before) the focused one, wrapping; the first (or last)
// without a focus. None for an empty list.
std::optional<std::size_t> next_focus(const std::vector<FocusEntry>& entries, const std::optional<ArmoryAction>& focus,
                                      bool backwards);

// The page title of each page.
std::string_view page_title(std::uint64_t page);
// The tab shown as selected on a page: 0 Prepare, 1 Equipment, 3 Codex, 4 Talents, 5 Progress.
std::uint64_t selected_tab(std::uint64_t page);

}  // namespace armory

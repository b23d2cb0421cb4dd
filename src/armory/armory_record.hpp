#pragma once
// The armory's state record and the action its controls carry, which the HUD, the results
// screen, the skins and the previews read; the armory's systems are the armory's own.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <glm/vec2.hpp>

#include "engine/entity.hpp"

namespace armory {

// What a control does when clicked or activated from the keyboard. Kinds
// without a value always hold 0, so equality is kind and value.
struct ArmoryAction {
    enum Kind : std::uint8_t {
        Tab,
        Start,
        Done,
        Options,
        Settings,
        Quit,
        Name,
        Skin,
        UploadSkin,
        SkinArms,
        StartingAbility,
        Archetype,
        Select,
        Gear,
        Equip,
        ClassGearSlot,
        ClassGearItem,
        EquipClassGear,
        CosmeticClassGear,
        Cosmetic,
        Talent,
        LearnTalent,
        RefundTalent,
        ResetTalents,
        Spec,
        Perk,
        PerkRemove,
        ConfirmPerks,
        UndoPerks,
        ResetPerks,
        Rotate,
        Branch,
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

// A surface on which dragging turns the preview or pans the talent canvas.
struct PreviewSurface {};

}  // namespace armory

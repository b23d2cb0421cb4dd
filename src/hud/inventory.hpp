#pragma once
// The inventory panel of a run: the class's armour, the build's abilities
// and the accessories found, with a tooltip for the hovered slot; and the
// texts of those tooltips, shared with the build tooltip.

#include <cstdint>
#include <string>
#include <variant>

#include <glm/vec4.hpp>

#include "engine/commands.hpp"
#include "hud/inventory_preview.hpp"

namespace engine {
class App;
class World;
}  // namespace engine
namespace progression {
struct Progress;
}
namespace combat {
struct ForestData;
struct RunState;
}  // namespace combat
namespace meta_progress {
struct MetaProgress;
}
namespace hud {
struct IconCache;
}

namespace inventory {

struct Tooltip {};
struct InventorySlot {
    std::uint64_t slot = 0;  // 0-4 accessories, 5-10 abilities, 11-14 armour
};
struct ItemIcon {
    std::uint64_t slot = 0;
};
struct InventoryLabel {
    enum Tag : std::uint8_t { Slot, ClassName, Level, Health, Shield, Gold, TooltipTitle, TooltipBody };
    Tag tag = Slot;
    std::uint64_t slot = 0;
};

struct Jewelry {
    std::uint64_t row = 0;
};
struct Amulet {};
struct Upgrade {
    std::uint64_t index = 0;
};
using SlotContent = std::variant<Jewelry, Amulet, Upgrade>;

struct ItemInfo {
    std::string title;
    std::string body;
    std::string icon;
    glm::vec4 color{1.0f};  // sRGB with alpha
};

// The full text: for abilities the damage breakdown.
ItemInfo item_info(const SlotContent& content, const progression::Progress& progress, float crit_chance,
                   float crit_multiplier, const combat::ForestData& forest, float temporary);
// The short ability text unless `detailed`; everything else as item_info.
ItemInfo item_tooltip(const SlotContent& content, const progression::Progress& progress, float crit_chance,
                      float crit_multiplier, const combat::ForestData& forest, float temporary, bool detailed);
// Whether the class armour at a position is shown as worn: collected as well as equipped.
bool worn(const meta_progress::MetaProgress& meta, std::uint64_t position);
// Armour position 0 head, 1 feet, 2 legs, 3 chest.
ItemInfo armor_info(const meta_progress::MetaProgress& meta, std::uint64_t position);
// Each line reduced to what follows its last " -> ".
std::string current_values(const std::string& text);
// Power of an amulet row held with so many picks, in percent: its growth
// multiplier, 100 at one pick, rising towards 300.
float amulet_power(std::uint64_t row, std::uint32_t picks);
// The damage factor of the run's temporary buffs (berserk, timed damage bonuses).
float temporary_factor(const combat::RunState& state);
// Wrapped lines of a tooltip body, `width` bytes a line, at least one per line.
std::uint64_t wrapped_lines(const std::string& body, std::uint64_t width);

// The hidden panel tree under the interface's layer root.
void spawn_inventory(engine::Commands& commands, engine::Entity layer_root, const hud::IconCache& icons);
engine::Entity spawn_slot(engine::Commands& commands, engine::Entity parent, const hud::IconCache& icons,
                          std::uint64_t slot, float size);
void update_inventory(engine::World& world);

struct InventoryPlugin {
    std::string name() const { return "InventoryPlugin"; }
    void build(engine::App& app);
};

}  // namespace inventory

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

#include "armory/armory_record.hpp"
#include "engine/entity.hpp"

namespace engine {
class World;
}

namespace armory {

// The armory record, its actions and the preview surface are in armory_record.hpp.

std::string_view kind_name(ArmoryAction::Kind kind);

// A control: its action and whether the keyboard may focus it (clicks are not filtered).
struct MenuEnabled {
    bool enabled = true;
};
struct ArmoryRoot {};
// The scrolled content column of a scroll panel.
struct ScrollArea {};
// The node the talent tree hangs in; `canvas_offset` moves it.
struct TalentCanvas {};

struct FocusEntry {
    ArmoryAction action;
    engine::Entity entity;
    glm::vec2 centre{0.0f};  // window pixels, y down
};

// The keyboard focus list: every armory control whose MenuEnabled flag is set, with its action,
// its entity and the centre of its global interface transform, in query order.
std::vector<FocusEntry> collect_focus_entries(engine::World& world);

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

#pragma once
// Building blocks of the armory pages.

#include "engine/commands.hpp"
#include "engine/entity.hpp"

namespace armory_view {

// Spawns a scrollable panel under `parent` (a viewport marked
// armory::ScrollArea with a content column) and returns the content column.
engine::Entity spawn_scroll_panel(engine::Commands& commands, engine::Entity parent);

}  // namespace armory_view

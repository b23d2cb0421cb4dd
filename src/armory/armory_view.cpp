#include "armory/armory_view.hpp"

#include "armory/armory.hpp"
#include "engine/ui/style.hpp"

namespace armory_view {

engine::Entity spawn_scroll_panel(engine::Commands& commands, engine::Entity parent) {
    engine::Node viewport;
    viewport.width = engine::Val::percent(100);
    viewport.flex_grow = 1.0f;
    viewport.min_height = engine::Val::px(0);
    // Clipped rather than scrolling, so only the owner of the panel moves it.
    viewport.overflow = engine::Overflow::clip_y();
    const engine::Entity view =
        commands.spawn(viewport, engine::ScrollPosition{}, armory::ScrollArea{}).set_parent(parent).id();
    engine::Node column;
    column.width = engine::Val::percent(100);
    column.flex_direction = engine::FlexDirection::Column;
    column.row_gap = engine::Val::px(8);
    return commands.spawn(column).set_parent(view).id();
}

}  // namespace armory_view

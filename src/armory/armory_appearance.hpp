#pragma once
// The appearance page: the worn appearance, the turning character preview, and the name,
// skin, arm width and armour-look controls.

#include <string_view>

#include "armory/armory_state.hpp"
#include "engine/assets/handle.hpp"
#include "engine/assets/image.hpp"
#include "engine/commands.hpp"
#include "hud/hud.hpp"
#include "meta/meta_progress.hpp"

namespace armory_appearance {

// "Hidden" or "Shown" for armour row 0 to 3 (head, feet, legs, chest).
std::string_view armour_state(const meta_progress::MetaProgress& meta, std::size_t row);

void build_appearance(engine::Commands& commands, engine::Entity body, const hud::IconCache& icons,
                      const armory::Armory& armory, const meta_progress::MetaProgress& meta,
                      engine::Handle<engine::Image> preview_image, bool between_runs);

}  // namespace armory_appearance

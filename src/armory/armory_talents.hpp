#pragma once
// The talent page: the class's tree as three branch columns of seven rows on a canvas that
// pans, the selected node's details with learn and refund, the three saved builds, the
// talent points and the reset.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "armory/armory_state.hpp"
#include "engine/commands.hpp"
#include "hud/hud.hpp"
#include "meta/profile.hpp"

namespace armory_talents {

// Points earned from a talent experience, the experience gathered towards the next point and
// that point's cost (both 0 once all 51 are earned).
struct TalentPoints {
    std::uint32_t earned = 0;
    std::uint64_t gathered = 0;
    std::uint64_t cost = 0;
};
TalentPoints earned_talent_points(std::uint64_t talent_xp);

// The page's sizes for a menu of W x H pixels.
struct TalentLayout {
    bool wide = false;  // three branches side by side
    float canvas_width = 0.0f;
    float row_height = 0.0f;
    float canvas_height = 0.0f;
    float column_width = 0.0f;
    float details_width = 0.0f;
};
TalentLayout talent_layout(std::uint32_t width, std::uint32_t height);

// Left edge of tile j of k in a row of a column C wide.
float tile_left(float column_width, std::size_t j, std::size_t k);

// Every texture key the talent page looks up: the tile frames and each class's talent icons.
std::vector<std::string> looked_up_textures();

// The status line of a node in the details panel.
std::string status_line(const profile::Profile& profile, std::uint64_t node, bool between_runs);

void spawn_talent_page(engine::Commands& commands, engine::Entity parent, const hud::IconCache& icons,
                       const armory::Armory& armory, const profile::Profile& profile, bool between_runs);

}  // namespace armory_talents

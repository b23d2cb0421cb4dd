#pragma once
// What the armory's pages share beyond the widget kit (whose palette they use): a grey, the
// narrow-layout threshold, absolute placement, the action shorthand and the wheel-scroll clamp.

#include <algorithm>
#include <cstdint>

#include "armory/armory_state.hpp"
#include "engine/render/color.hpp"
#include "engine/ui/style.hpp"

namespace armory_pages {

inline engine::Color grey(float v) { return engine::Color::srgba(v, v, v, 1.0f); }

// Below this menu width the pages lay out for a small window.
inline constexpr std::uint32_t NARROW_BELOW = 1200;
inline bool narrow(const armory::Armory& armory) { return armory.width < NARROW_BELOW; }

inline engine::Node absolute(engine::Val left, engine::Val top) {
    engine::Node node;
    node.position_type = engine::PositionType::Absolute;
    node.left = left;
    node.top = top;
    return node;
}

inline armory::ArmoryAction act(armory::ArmoryAction::Kind kind, std::uint64_t value = 0) {
    return armory::ArmoryAction::of(kind, value);
}

// The offset after a wheel step, kept between the top and the end of the content, so the
// column never scrolls into empty space. Lengths in one unit; wheel_y > 0 scrolls up.
inline float wheel_scroll(float offset, float wheel_y, float view_height, float content_height) {
    const float end = std::max(content_height - view_height, 0.0f);
    return std::clamp(offset - wheel_y * 40.0f, 0.0f, end);
}

}  // namespace armory_pages

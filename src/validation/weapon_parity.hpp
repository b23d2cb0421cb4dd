#pragma once
// The weapon parity captures and the presentation scenes that follow the feedback test: each
// of the 120 weapon slots fired once against two mobs and photographed a tenth of a second
// later, then a boss fight with the full heads-up display and three upgrade cards, on a wide
// and a compact window, with the lumberjack's axe checked on the way. The run ends here.

#include <cstdint>
#include <string>

namespace feedback_test {
struct Frame;
}

namespace weapon_parity {

inline constexpr std::uint64_t WEAPON_SLOTS = 120;
// Logged once the series is captured; a fixed line, not counted from the slots.
inline constexpr const char* CAPTURED_LINE = "PARITY_PRESENTATION_CAPTURED all_32_weapons_original_assets";

// "parity-weapon-05.png", "parity-weapon-119.png".
std::string capture_name(std::uint64_t slot);
// The class a slot is fired with: its own class for the class weapons, none for the shared ones
// without an ability id.
std::uint64_t class_for_slot(std::uint64_t slot);

// One frame of the stages after the feedback stages.
void run_stage(feedback_test::Frame& frame);

}  // namespace weapon_parity

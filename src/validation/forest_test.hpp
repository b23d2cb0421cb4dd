#pragma once
// The forest test's progress, which its chain of drivers shares: the scripted scenarios hold the
// run through it, and the final capture waits on it for the test's own captures. No game system
// reads it; they see the test only through the simulation hold and the final-capture word.

#include <cstdint>

#include "test_protocol/test_protocol.hpp"

namespace validation {

// The progress of the forest test's chain of drivers; all zero outside the forest test.
struct ForestTest {
    std::uint64_t tracked = 0;    // boss row the forest playtest fights
    std::uint32_t step = 0;       // steps inside the playtest's current stage
    float stage_time = 0.0f;      // run time when the playtest entered its stage
    std::uint8_t stage = 0;       // the playtest's stage, 0 before its first step
    bool complete = false;        // the playtest reached victory
    bool hold = false;            // the scripted scenarios hold the simulation
    bool scenarios_done = false;  // the scripted scenarios have finished
    bool upgrade_captured = false;
    bool victory_captured = false;
    std::uint8_t hud_captures_saved = 0;  // HUD screenshot captures written to disk
};

// The HUD screenshot scenario's captures: three of the walk, four of the HUD. The final capture
// of the forest test waits for all of them, as it ends the run.
inline constexpr std::uint8_t HUD_SCREENSHOT_CAPTURES = 7;

// Marks the final capture ready once the playtest is complete and every HUD capture is on disk.
inline void note_final_capture_ready(engine::World& world, const ForestTest& test) {
    if (test.complete && test.hud_captures_saved >= HUD_SCREENSHOT_CAPTURES)
        test_protocol::mark_final_capture_ready(world);
}

}  // namespace validation

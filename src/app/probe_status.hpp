#pragma once
// The start-up progress record that the start-up watchers and the loading
// screen share; start-up inserts it with every field zero.

#include <cstdint>

namespace launch {

struct ProbeStatus {
    std::uint32_t frames = 0;  // frames counted since `ready`
    float seconds = 0.0f;      // virtual seconds since start-up
    float progress = 0.0f;     // loaded share of the watched assets, 0 to 1
    bool ready = false;        // all watched assets loaded and 2.5 s passed; never reset
    bool captured = false;     // the reference screenshot was requested
    bool presented = false;    // the loading screen is gone
};

}  // namespace launch

#pragma once
// What the test drivers hold still. The drivers set it; the run's tick and the player's
// body read it, so no game system needs to know a driver's own state.

#include <cstdint>

namespace simulation_hold {

// Each driver holds with a bit of its own, so that none lets go of another's hold.
enum Holder : std::uint32_t {
    POSED_SCENE = 1u << 0,
    SMOKE_TEST = 1u << 1,
    HORDE_BENCHMARK = 1u << 2,
    FOREST_TEST = 1u << 3,
};

struct SimulationHold {
    std::uint32_t tick = 0;    // the holders that keep the run's simulation still
    std::uint32_t player = 0;  // the holders that keep the player's body still as well

    bool tick_held() const { return tick != 0; }
    bool player_held() const { return player != 0; }
    void set(Holder holder, bool hold_tick, bool hold_player) {
        tick = hold_tick ? tick | holder : tick & ~static_cast<std::uint32_t>(holder);
        player = hold_player ? player | holder : player & ~static_cast<std::uint32_t>(holder);
    }
};

}  // namespace simulation_hold

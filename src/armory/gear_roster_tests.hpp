#pragma once
// Two scripted armory checks on the real screen: the class-equipment page
// (--gear-test, or --migration-test on the collection log) and the lobby's nine
// class tiles (--roster-test). Each ends with its report and exit code 0.

#include <cstdint>
#include <optional>
#include <vector>

namespace engine {
class App;
}

namespace armory {

// One stage of the class-equipment walk: window size, the slot and item shown, and
// the worn list after the equip press (none for the stages that only look).
struct GearStage {
    std::uint32_t width;
    std::uint32_t height;
    std::uint64_t slot;
    std::uint32_t item;
    std::optional<std::vector<std::uint32_t>> equipped_after;
};
GearStage gear_stage(std::uint32_t stage);

void add_gear_roster_tests(engine::App& app);

}  // namespace armory

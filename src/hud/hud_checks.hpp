#pragma once
// The play layer's layout invariants, checked in the automated modes: the central
// column centred on the window, the health and shield numbers centred over their
// rows, and the rage display shown exactly while rage runs.

#include <optional>
#include <string>

#include "engine/world.hpp"

namespace hud_checks {

// What breaks the invariant in the frame's layout, or nothing (also while the play
// layer is hidden, when none of it is on screen).
std::optional<std::string> central_column_fault(engine::World& world);
std::optional<std::string> vital_numbers_fault(engine::World& world);
std::optional<std::string> rage_display_fault(engine::World& world);

// Systems: in an automated mode a fault stops the program with exit code 101.
void verify_central_column(engine::World& world);
void verify_vital_numbers(engine::World& world);
void verify_rage_display(engine::World& world);

}  // namespace hud_checks

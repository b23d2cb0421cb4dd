#include "scene/combat_runtime.hpp"

#include "engine/app.hpp"

namespace combat_runtime {

void CombatPlugin::build(engine::App&) {}

}  // namespace combat_runtime

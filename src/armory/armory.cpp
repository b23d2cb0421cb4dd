#include "armory/armory.hpp"

#include "engine/app.hpp"

namespace armory {

void ArmoryPlugin::build(engine::App&) {}

}  // namespace armory

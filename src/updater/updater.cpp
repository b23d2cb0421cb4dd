#include "updater/updater.hpp"

#include "engine/app.hpp"

namespace updater {

void UpdatePlugin::build(engine::App&) {}

}  // namespace updater

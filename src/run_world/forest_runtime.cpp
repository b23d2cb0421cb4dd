#include "run_world/forest_runtime.hpp"

#include "engine/app.hpp"

namespace forest_runtime {

void ForestRuntimePlugin::build(engine::App&) {}

}  // namespace forest_runtime

#include "app/loading.hpp"

#include "engine/app.hpp"

namespace loading {

void LoadingPlugin::build(engine::App&) {}

}  // namespace loading

#include "meta/meta_progress.hpp"

#include "engine/app.hpp"

namespace meta_progress {

void MetaPlugin::build(engine::App&) {}

}  // namespace meta_progress

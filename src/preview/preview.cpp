#include "preview/preview.hpp"

#include "engine/app.hpp"

namespace preview {

void PreviewPlugin::build(engine::App&) {}

}  // namespace preview

#include "meta/skins.hpp"

#include "engine/app.hpp"

namespace skins {

void SkinPlugin::build(engine::App&) {}

}  // namespace skins

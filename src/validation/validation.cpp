#include "validation/validation.hpp"

#include "engine/app.hpp"

namespace validation {

void ValidationPlugin::build(engine::App&) {}

}  // namespace validation

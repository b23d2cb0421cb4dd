#include "hud/toasts.hpp"

#include "engine/app.hpp"

namespace toasts {

void ToastPlugin::build(engine::App&) {}

}  // namespace toasts

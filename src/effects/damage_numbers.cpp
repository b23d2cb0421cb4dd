#include "effects/damage_numbers.hpp"

#include "engine/app.hpp"

namespace damage_numbers {

void DamageNumbersPlugin::build(engine::App&) {}

}  // namespace damage_numbers

#pragma once
// The world-effects capture (--effects-test): stages a small fight in the
// arena with fire, a potion splash, an explosion, TNT and wind charges next
// to burning and stunned zombies, and saves two captures of it.

namespace engine {
class World;
}

namespace effects_test {

inline constexpr const char* TAG = "EFFECTS_NATIVE";

void run_effects_test(engine::World& world);

}  // namespace effects_test

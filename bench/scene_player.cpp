// Per-frame costs of the player scene on the generated glade: the camera's
// block test walks every box of the world each frame, and the pose poses six
// limbs.

#include <benchmark/benchmark.h>

#include "run/physics.hpp"
#include "scene/gameplay.hpp"
#include "world/forest_map.hpp"

namespace {

const physics::BlockWorld& glade() {
    static const physics::BlockWorld world = [] {
        physics::BlockWorld built;
        forest_map::generate_forest_map(built);
        built.rebuild();
        return built;
    }();
    return world;
}

void camera_rig_frame(benchmark::State& state) {
    const auto& world = glade();
    gameplay::ViewRig rig;
    float yaw = 0.0f;
    for (auto _ : state) {
        rig.yaw = yaw;
        yaw = yaw > 6.0f ? 0.0f : yaw + 0.01f;
        auto placement = gameplay::place_camera(rig, {0.0f, 1.62f, 2.0f}, world, 1.0f / 60.0f);
        benchmark::DoNotOptimize(placement);
    }
    state.counters["boxes"] = static_cast<double>(world.boxes.size());
}
BENCHMARK(camera_rig_frame);

void pose_six_limbs(benchmark::State& state) {
    gameplay::PlayerAnimation animation;
    animation.amplitude = 0.8f;
    float clock = 0.0f;
    for (auto _ : state) {
        clock += 1.0f / 60.0f;
        animation.walk_phase += 0.1f;
        for (std::uint64_t part = 0; part < 6; ++part) {
            auto pose = gameplay::limb_transform(part, 0, animation, clock, 0.3f, 0.28f, 0.2f, false);
            benchmark::DoNotOptimize(pose);
        }
    }
}
BENCHMARK(pose_six_limbs);

}  // namespace

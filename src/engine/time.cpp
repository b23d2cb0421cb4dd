/*
 * Moves the clock resources through a frame. advance_frame_time comes first, then
 * accumulate_fixed_time passes the virtual delta on, expend_fixed_step is repeated until it
 * returns false, and restore_virtual_time ends the fixed phase. Time<> is overwritten along the
 * way to mirror the clock in use.
 */
#include "engine/time.hpp"

#include "engine/world.hpp"

#include <algorithm>
#include <cmath>

namespace engine {

Duration duration_from_secs(double seconds) {
    // Rounds to the nearest nanosecond: 1/60 s becomes 16,666,667, where truncation would give
    // 16,666,666.
    return Duration(static_cast<Duration::rep>(std::llround(seconds * 1e9)));
}

double duration_secs_f64(Duration duration) { return static_cast<double>(duration.count()) / 1e9; }

void insert_time_resources(World& world) {
    world.init_resource<Time<Real>>();
    world.init_resource<Time<Virtual>>();
    world.init_resource<Time<Fixed>>();
    world.init_resource<Time<>>();
    world.init_resource<TimeUpdateStrategy>();
}

namespace {

Duration real_delta(World& world) {
    const TimeUpdateStrategy& strategy = world.resource<TimeUpdateStrategy>();
    Time<Real>& real = world.resource_mut<Time<Real>>();
    // Returns before the steady clock is read, leaving last_instant as it was.
    if (strategy.kind == TimeUpdateStrategy::Kind::ManualDuration) {
        return strategy.duration;
    }
    const auto now = std::chrono::steady_clock::now();
    // The first frame has nothing to measure against.
    const Duration delta = real.context().last_instant
                               ? std::chrono::duration_cast<Duration>(now - *real.context().last_instant)
                               : Duration::zero();
    real.context().last_instant = now;
    return delta;
}

}  // namespace

void advance_frame_time(World& world) {
    const Duration raw = real_delta(world);
    world.resource_mut<Time<Real>>().advance_by(raw);

    Time<Virtual>& game = world.resource_mut<Time<Virtual>>();
    // A fixed frame bypasses the cap. Speed is applied after capping: at the default cap, 400 ms
    // becomes 250 ms, and speed 2 makes that 500 ms.
    Duration delta = game.fixed_frame() ? *game.fixed_frame() : std::min(raw, game.max_delta());
    if (game.is_paused()) {
        delta = Duration::zero();
    } else if (game.relative_speed() != 1.0) {
        delta = duration_from_secs(duration_secs_f64(delta) * game.relative_speed());
    }
    game.advance_by(delta);
    world.resource_mut<Time<>>() = game.as_generic();
}

void accumulate_fixed_time(World& world) {
    // Adds the current delta on every call, so call it once per frame.
    const Duration delta = world.resource<Time<Virtual>>().delta();
    world.resource_mut<Time<Fixed>>().accumulate(delta);
}

bool expend_fixed_step(World& world) {
    Time<Fixed>& fixed = world.resource_mut<Time<Fixed>>();
    // From an empty overstep, 20 ms at the default step yields two steps and keeps 3,333,334 ns.
    if (!fixed.expend()) {
        return false;
    }
    world.resource_mut<Time<>>() = fixed.as_generic();
    return true;
}

void restore_virtual_time(World& world) { world.resource_mut<Time<>>() = world.resource<Time<Virtual>>().as_generic(); }

}  // namespace engine

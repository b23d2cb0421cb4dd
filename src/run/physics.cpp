#include "run/physics.hpp"

#include <algorithm>
#include <cmath>

#include "support/float_order.hpp"
#include "support/saturate.hpp"
#include "support/stop.hpp"

namespace physics {

namespace {

constexpr float H = FOOTPRINT_HALF_WIDTH;
constexpr float E = CONTACT_TOLERANCE;

// Boxes that reach into the layer between the ground and the top of a
// standing body are the ones that can block mobs.
constexpr float OBSTACLE_TOP_LAYER = 1.8f;
constexpr float OBSTACLE_BOTTOM_LAYER = 0.0001f;

constexpr float PARALLEL_EXTENT = 0.0001f;
constexpr double GRAVITY_TICK_REACHED = 0.049999999;
constexpr double SHORTEST_VERTICAL_STEP = 1e-9;

std::int32_t saturate_to_i32(float value)
{
    return support::saturating_cast<std::int32_t>(value);
}

const BlockBox& obstacle_box(const BlockWorld& world, std::uint64_t index)
{
    if (index >= world.boxes.size()) {
        support::stop("block world: obstacle index outside the box list");
    }
    return world.boxes[index];
}

// Footprint of half-width H centred at `centre` overlaps [lo, hi] on one axis,
// the box counted E smaller.
bool footprint_overlaps(float centre, float lo, float hi)
{
    return centre + H > lo + E && centre - H < hi - E;
}

bool footprint_overlaps_xz(float x, float z, const BlockBox& box)
{
    return footprint_overlaps(x, box.min.x, box.max.x) && footprint_overlaps(z, box.min.z, box.max.z);
}

// Shortens a step along one axis so the footprint stops at the face of a box
// ahead of it. Boxes the footprint already overlaps on that axis are left
// out by the ahead/behind tests, so a body inside a box can leave it.
float limit_axis_step(float centre, float step, float lo, float hi)
{
    if (step > 0.0f && centre + H <= lo + E) {
        return std::min(step, std::max(lo - (centre + H), 0.0f));
    }
    if (step < 0.0f && centre - H >= hi - E) {
        return std::max(step, std::min(hi - (centre - H), 0.0f));
    }
    return step;
}

float clamp_to_bound(float value)
{
    return std::clamp(value, -WORLD_BOUND, WORLD_BOUND);
}

bool overlaps_body_height(float feet, float height, const BlockBox& box)
{
    return feet + height > box.min.y + E && box.max.y - E > feet;
}

// A vertical move of the body, shortened by the solid boxes above or below
// its footprint.
float limit_vertical_step(const PlayerMotion& motion, float height, float dy, const BlockWorld& world)
{
    const float x = motion.position.x;
    const float y = motion.position.y;
    const float z = motion.position.z;
    for (const BlockBox& box : world.boxes) {
        if (!box.solid || !footprint_overlaps_xz(x, z, box)) {
            continue;
        }
        if (dy > 0.0f && box.min.y + E >= y + height) {
            dy = std::min(dy, std::max(box.min.y - (y + height), 0.0f));
        } else if (dy < 0.0f && y >= box.max.y - E) {
            dy = std::max(dy, std::min(box.max.y - y, 0.0f));
        }
    }
    return dy;
}

void move_vertically(PlayerMotion& motion, float height, float dt, const BlockWorld& world)
{
    double remaining = dt;
    while (remaining > SHORTEST_VERTICAL_STEP) {
        if (motion.on_ground && motion.vertical_speed <= 0.0f) {
            // Standing keeps a small downward speed so that walking off an
            // edge starts a fall in the same step.
            motion.vertical_speed = RESTING_SPEED;
        }
        // A clock left outside its range must not stall the loop.
        const double sub_step = std::max(std::min(remaining, GRAVITY_TICK - motion.tick_clock), 0.0);
        const float wanted = static_cast<float>(sub_step * static_cast<double>(motion.vertical_speed));
        const float dy = limit_vertical_step(motion, height, wanted, world);
        if (wanted != 0.0f) {
            if (dy != wanted) {
                motion.on_ground = wanted < 0.0f;
                motion.vertical_speed = 0.0f;
            } else {
                motion.on_ground = false;
            }
        }
        motion.tick_clock += sub_step;
        if (motion.tick_clock >= GRAVITY_TICK_REACHED) {
            motion.tick_clock = 0.0;
            motion.vertical_speed = (motion.vertical_speed - GRAVITY_PER_TICK) * GRAVITY_DRAG;
        }
        motion.position.y += dy;
        remaining -= sub_step;
    }
}

}  // namespace

std::int32_t cell_component(float value)
{
    return saturate_to_i32(std::round(value));
}

Cell cell_of(const glm::vec3& position)
{
    return Cell{cell_component(position.x), cell_component(position.z)};
}

void BlockWorld::rebuild()
{
    blocked_cells.clear();
    obstacles.clear();
    for (std::size_t index = 0; index < boxes.size(); ++index) {
        const BlockBox& box = boxes[index];
        if (box.solid && box.obstacle && box.min.y < OBSTACLE_TOP_LAYER && box.max.y > OBSTACLE_BOTTOM_LAYER) {
            obstacles.push_back(index);
        }
    }
    for (const std::uint64_t index : obstacles) {
        const BlockBox& box = boxes[index];
        const std::int64_t x0 = saturate_to_i32(std::ceil(box.min.x));
        const std::int64_t x1 = saturate_to_i32(std::floor(box.max.x));
        const std::int64_t z0 = saturate_to_i32(std::ceil(box.min.z));
        const std::int64_t z1 = saturate_to_i32(std::floor(box.max.z));
        for (std::int64_t x = x0; x <= x1; ++x) {
            for (std::int64_t z = z0; z <= z1; ++z) {
                blocked_cells.insert(Cell{static_cast<std::int32_t>(x), static_cast<std::int32_t>(z)});
            }
        }
    }
    ++generation;
}

SegmentHit segment_box_hit(const BlockWorld& world, const glm::vec3& from, const glm::vec3& to,
                           const glm::vec3& pad, std::size_t index)
{
    SUPPORT_ASSERT(index < world.boxes.size());
    const BlockBox& box = world.boxes[index];
    float low = 0.0f;
    float high = 1.0f;
    for (int axis = 0; axis < 3; ++axis) {
        const float lo = box.min[axis] - pad[axis];
        const float hi = box.max[axis] + pad[axis];
        const float start = from[axis];
        const float extent = to[axis] - start;
        if (std::fabs(extent) < PARALLEL_EXTENT) {
            if (start < lo || start > hi) {
                return SegmentHit{};
            }
        } else {
            const float t1 = (lo - start) / extent;
            const float t2 = (hi - start) / extent;
            low = std::max(low, std::min(t1, t2));
            high = std::min(high, std::max(t1, t2));
        }
        if (low > high) {
            return SegmentHit{};
        }
    }
    return SegmentHit{true, low};
}

std::optional<float> segment_blocked(const glm::vec3& from, const glm::vec3& to, const BlockWorld& world,
                                     float pad)
{
    const glm::vec3 grow{pad, 0.0f, pad};
    std::optional<float> nearest;
    for (const std::uint64_t index : world.obstacles) {
        obstacle_box(world, index);
        const SegmentHit hit = segment_box_hit(world, from, to, grow, static_cast<std::size_t>(index));
        if (hit.hit && (!nearest || support::total_less(hit.entry, *nearest))) {
            nearest = hit.entry;
        }
    }
    return nearest;
}

void slide_footprint(glm::vec3& position, const glm::vec3& step, const BlockWorld& world)
{
    float x = position.x;
    float z = position.z;

    float sx = step.x;
    for (const std::uint64_t index : world.obstacles) {
        const BlockBox& box = obstacle_box(world, index);
        if (footprint_overlaps(z, box.min.z, box.max.z)) {
            sx = limit_axis_step(x, sx, box.min.x, box.max.x);
        }
    }
    x = clamp_to_bound(x + sx);

    float sz = step.z;
    for (const std::uint64_t index : world.obstacles) {
        const BlockBox& box = obstacle_box(world, index);
        if (footprint_overlaps(x, box.min.x, box.max.x)) {
            sz = limit_axis_step(z, sz, box.min.z, box.max.z);
        }
    }
    z = clamp_to_bound(z + sz);

    position.x = x;
    position.z = z;
}

bool footprint_is_free(const glm::vec3& point, const BlockWorld& world)
{
    if (!(std::fabs(point.x) < WORLD_BOUND && std::fabs(point.z) < WORLD_BOUND)) {
        return false;
    }
    for (const std::uint64_t index : world.obstacles) {
        if (footprint_overlaps_xz(point.x, point.z, obstacle_box(world, index))) {
            return false;
        }
    }
    return true;
}

glm::vec3 move_direction(float input_x, float input_y, float yaw)
{
    float a = input_x;
    float b = input_y;
    const float length_squared = a * a + b * b;
    if (length_squared > 1.0f) {
        const float length = std::sqrt(length_squared);
        a = a / length;
        b = b / length;
    }
    const float c = std::cos(yaw);
    const float s = std::sin(yaw);
    return glm::vec3{a * c - b * s, 0.0f, -a * s - b * c};
}

void can_stand_up(PlayerMotion& motion, bool want_crouch, std::span<const BlockBox> boxes)
{
    if (want_crouch) {
        motion.crouched = true;
        return;
    }
    if (!motion.crouched) {
        return;
    }
    const float x = motion.position.x;
    const float y = motion.position.y;
    const float z = motion.position.z;
    bool head_room_blocked = false;
    for (const BlockBox& box : boxes) {
        if (box.solid && footprint_overlaps_xz(x, z, box) && y + STANDING_HEIGHT > box.min.y + E &&
            box.max.y - E > y + CROUCHED_HEIGHT) {
            head_room_blocked = true;
            break;
        }
    }
    motion.crouched = head_room_blocked;
}

void step_player(PlayerMotion& motion, float input_x, float input_y, float yaw, bool jump, float dt,
                 const BlockWorld& world)
{
    motion.previous_position = motion.position;

    if (jump && motion.on_ground) {
        motion.vertical_speed = JUMP_SPEED;
        motion.tick_clock = 0.0;
        motion.on_ground = false;
    }

    const glm::vec3 direction = move_direction(input_x, input_y, yaw);
    float speed = WALK_SPEED * motion.speed_multiplier;
    if (motion.crouched) {
        speed = speed * CROUCH_SPEED_FACTOR;
    }
    const float base = motion.on_ground ? SMOOTHING_BASE_GROUND : SMOOTHING_BASE_AIR;
    const float k = 1.0f - std::pow(base, 20.0f * dt);
    for (int axis = 0; axis < 3; ++axis) {
        motion.velocity[axis] = motion.velocity[axis] * (1.0f - k) + direction[axis] * speed * k;
    }

    const float height = motion.crouched ? CROUCHED_HEIGHT : STANDING_HEIGHT;
    const float start_x = motion.position.x;
    const float start_z = motion.position.z;
    const float y = motion.position.y;

    float dx = motion.velocity.x * dt;
    for (const BlockBox& box : world.boxes) {
        if (box.solid && overlaps_body_height(y, height, box) && footprint_overlaps(start_z, box.min.z, box.max.z)) {
            dx = limit_axis_step(start_x, dx, box.min.x, box.max.x);
        }
    }
    const float moved_x = start_x + dx;

    float dz = motion.velocity.z * dt;
    for (const BlockBox& box : world.boxes) {
        if (box.solid && overlaps_body_height(y, height, box) && footprint_overlaps(moved_x, box.min.x, box.max.x)) {
            dz = limit_axis_step(start_z, dz, box.min.z, box.max.z);
        }
    }
    const float moved_z = start_z + dz;

    motion.position.x = clamp_to_bound(moved_x);
    motion.position.z = clamp_to_bound(moved_z);
    const float walked_x = motion.position.x - start_x;
    const float walked_z = motion.position.z - start_z;
    motion.walked += std::sqrt(walked_x * walked_x + walked_z * walked_z);

    if (static_cast<double>(dt) > SHORTEST_VERTICAL_STEP) {
        move_vertically(motion, height, dt, world);
    }
}

}  // namespace physics

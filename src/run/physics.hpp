#pragma once

// The solid world of the glade as axis-aligned boxes, and the pure queries
// on it: segment tests (sight, projectiles), mob footprints sliding on the
// ground, free ground spots, and the player's walking, crouching and jumping.
// Plain data and functions, free of engine headers, so the headless run and
// the tests use them directly. All coordinates are 32-bit floats.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include <glm/vec3.hpp>

namespace physics {

// One lattice point (x, z) of the ground plane.
struct Cell {
    std::int32_t x = 0;
    std::int32_t z = 0;

    friend bool operator==(const Cell&, const Cell&) = default;
};

struct CellHash {
    std::size_t operator()(const Cell& cell) const noexcept {
        const auto x = static_cast<std::uint64_t>(static_cast<std::uint32_t>(cell.x));
        const auto z = static_cast<std::uint64_t>(static_cast<std::uint32_t>(cell.z));
        return std::hash<std::uint64_t>{}((x << 32) | z);
    }
};

using CellSet = std::unordered_set<Cell, CellHash>;

// A float coordinate as a lattice component: rounded half away from zero,
// saturated to the 32-bit range, NaN giving 0.
std::int32_t cell_component(float value);
// The cell of a position: its x and z rounded as above.
Cell cell_of(const glm::vec3& position);

struct BlockBox {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
    std::uint8_t state = 0;          // carried for the world builder; no query reads it
    std::uint8_t initial_state = 0;  // copied back into `state` at a restart
    bool solid = true;               // collides with the player's body
    bool obstacle = false;           // may also block mobs, projectiles, sight and navigation
};

// Box indices listed per cell of a coarse grid over the ground plane.
struct BoxGrid {
    std::vector<std::uint32_t> offsets;  // per grid cell, its first entry; one more at the end
    std::vector<std::uint64_t> entries;  // box indices, cell by cell
};

// Lattice points within this reach of the origin on both axes are looked up
// in a dense table of the index.
inline constexpr std::int32_t BLOCKED_TABLE_HALF = 72;

// Look-up structures derived from the world by `BlockWorld::rebuild`: coarse
// grids listing the obstacle boxes and the solid boxes near each of their
// cells, and the blocked lattice points as a dense table. The queries use
// them to look only at nearby boxes, which never changes their results. When
// the index does not match the world (built for another generation, box list
// or obstacle list), the queries scan every box instead.
struct ObstacleIndex {
    BoxGrid obstacle_grid;
    BoxGrid solid_grid;
    BoxGrid box_grid;                                 // every box
    std::vector<std::uint8_t> blocked;                // 1 where `blocked_cells` holds the point
    std::vector<std::uint16_t> near_obstacle_counts;  // unit cells an obstacle comes near, summed from a corner
    std::uint64_t generation = 0;
    std::size_t obstacle_count = 0;
    std::size_t box_count = 0;
    std::size_t blocked_count = 0;
    bool built = false;
};

struct BlockWorld {
    std::vector<BlockBox> boxes;           // in build order
    std::vector<std::uint64_t> obstacles;  // indices into `boxes`, ascending
    CellSet blocked_cells;                 // lattice points covered by obstacle boxes
    std::uint64_t generation = 0;          // counts rebuilds; caches compare it
    std::uint64_t serial = 0;              // new at each rebuild, shared only by copies; 0 before the first
    ObstacleIndex obstacle_index;          // derived from `obstacles` by rebuild

    // Recomputes `obstacles` and `blocked_cells` from `boxes`, advances
    // `generation` by one and takes a new `serial`.
    void rebuild();
};

// Whether `blocked_cells` holds the cell.
bool cell_blocked(const BlockWorld& world, const Cell& cell);

// The index's dense table of blocked points, row by row from (-BLOCKED_TABLE_HALF,
// -BLOCKED_TABLE_HALF), 1 where blocked; null when the index does not match the world.
const std::uint8_t* blocked_table(const BlockWorld& world);

struct PlayerMotion {
    glm::vec3 position{0.0f, 0.0f, 2.0f};           // feet: centre of the footprint, bottom of the body
    glm::vec3 previous_position{0.0f, 0.0f, 2.0f};  // `position` at the start of the last step
    glm::vec3 velocity{0.0f};                       // smoothed walking velocity, units per second
    float vertical_speed = 0.0f;                    // positive upward
    bool on_ground = true;                          // the last downward move was stopped by a box
    bool crouched = false;
    float walked = 0.0f;            // total horizontal distance moved
    float speed_multiplier = 1.0f;  // set by the caller before each step
    double tick_clock = 0.0;        // seconds since the last gravity tick, in [0, 0.05)
};

// Body dimensions and fixed values of the player and of mob footprints.
inline constexpr float FOOTPRINT_HALF_WIDTH = 0.3f;
inline constexpr float STANDING_HEIGHT = 1.8f;
inline constexpr float CROUCHED_HEIGHT = 1.5f;
inline constexpr float CONTACT_TOLERANCE = 0.0001f;
inline constexpr float WORLD_BOUND = 71.7f;
inline constexpr float WALK_SPEED = 3.5f;
inline constexpr float CROUCH_SPEED_FACTOR = 0.3f;
inline constexpr float SMOOTHING_BASE_GROUND = 0.546f;
inline constexpr float SMOOTHING_BASE_AIR = 0.91f;
inline constexpr float JUMP_SPEED = 8.4f;
inline constexpr double GRAVITY_TICK = 0.05;
inline constexpr float GRAVITY_PER_TICK = 1.6f;
inline constexpr float GRAVITY_DRAG = 0.98f;
inline constexpr float RESTING_SPEED = -1.568f;

// Result of a segment against one box: whether it hits, and the fraction
// (0 to 1) of the segment at which it enters the grown box.
struct SegmentHit {
    bool hit = false;
    float entry = 0.0f;
};

// The segment from -> to against box `index` of the world, the box grown on
// each axis by the matching component of `pad`.
SegmentHit segment_box_hit(const BlockWorld& world, const glm::vec3& from, const glm::vec3& to, const glm::vec3& pad,
                           std::size_t index);

// The smallest entry fraction over the obstacle boxes grown by `pad` on x and
// z, or none when the segment is clear. Line of sight and projectiles.
std::optional<float> segment_blocked(const glm::vec3& from, const glm::vec3& to, const BlockWorld& world, float pad);

// Whether the segment misses every obstacle box grown by `pad` on x and z:
// the same verdict as `segment_blocked` having no value, found sooner.
bool segment_clear(const glm::vec3& from, const glm::vec3& to, const BlockWorld& world, float pad);

// The smallest entry fraction over every box of the world (obstacle, solid
// or neither) grown by `pad`, or infinity when the segment hits none.
// Projectiles flying into walls.
float nearest_box_entry(const glm::vec3& from, const glm::vec3& to, const BlockWorld& world, const glm::vec3& pad);

// Sight lines toward one lattice cell. Every obstacle box is filed under the
// directions, seen from the cell's centre, in which a segment ending anywhere
// in the cell could meet it, with the nearest distance at which it could. A
// `segment_clear` from far off into that cell then tests only the boxes filed
// under its direction and nearer than its start: the others cannot be hit, so
// the verdict is the one of the full test. Built for one pad and one world.
struct SightFan {
    struct Entry {
        glm::vec3 min{0.0f};
        glm::vec3 max{0.0f};
        float reach = 0.0f;  // no segment shorter than this from the centre meets the box
    };
    std::vector<std::uint32_t> offsets;  // per direction bin, its first entry; one more at the end
    std::vector<Entry> entries;          // bin by bin, nearest first
    std::vector<Entry> close;            // boxes too near the centre to file by direction
    const BlockWorld* world = nullptr;
    std::uint64_t generation = 0;
    std::size_t obstacle_count = 0;
    std::size_t box_count = 0;
    float centre_x = 0.0f;
    float centre_z = 0.0f;
    float pad = 0.0f;
    bool built = false;
};

// Files the obstacle boxes of the world for segments padded by `pad` that end in `cell`.
void build_sight_fan(SightFan& fan, const BlockWorld& world, const Cell& cell, float pad);

// `segment_clear(from, to, world, pad)` through the fan, or none when the fan
// does not serve the segment (another world, pad or end cell, or a start too
// near the end cell); the caller then runs the full test.
std::optional<bool> sight_fan_clear(const SightFan& fan, const glm::vec3& from, const glm::vec3& to,
                                    const BlockWorld& world, float pad);

// Moves `position` on x, then on z, by `step`, stopping a mob's footprint at
// obstacle boxes, and clamps it to the world bound. y is left alone.
void slide_footprint(glm::vec3& position, const glm::vec3& step, const BlockWorld& world);

// Whether a mob's footprint at `point` lies inside the world bound and
// touches no obstacle box.
bool footprint_is_free(const glm::vec3& point, const BlockWorld& world);

// Whether a mob's footprint at `point` touches no obstacle box; the world
// bound is not looked at.
bool footprint_clear(const glm::vec3& point, const BlockWorld& world);

// The world direction of a two-axis input (x sideways, y forward) turned by
// the camera yaw.
glm::vec3 move_direction(float input_x, float input_y, float yaw);

// Sets `crouched`: held while the crouch is wanted, and kept while the room
// above a crouched body is blocked.
void can_stand_up(PlayerMotion& motion, bool want_crouch, std::span<const BlockBox> boxes);

// Advances the player's body by dt seconds against the solid boxes.
void step_player(PlayerMotion& motion, float input_x, float input_y, float yaw, bool jump, float dt,
                 const BlockWorld& world);

}  // namespace physics

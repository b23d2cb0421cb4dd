#pragma once

// How mobs find their way through the glade: a breadth-first flow field over
// the ground lattice toward one cell (the player's), rebuilt only when that
// cell or the block world changes; a steering rule that heads straight for a
// visible target and otherwise follows the field; and the map's route from
// the player to the nearest active guardian.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "run/physics.hpp"

namespace combat {
struct RunState;
}

namespace navigation {

// The lattice spans cells -71..71 on both axes.
inline constexpr std::int32_t LATTICE_HALF = 71;
// Distance a cell the field never reached counts as.
inline constexpr std::uint16_t UNREACHED = 65535;
// A route longer than this is not returned.
inline constexpr std::size_t MAX_ROUTE_POINTS = 1024;

struct FlowField {
    // Steps from the seed cell; the seed has 0.
    std::unordered_map<physics::Cell, std::uint16_t, physics::CellHash> distance;
    // For every reached cell but the seed: the cell one step closer to it.
    std::unordered_map<physics::Cell, physics::Cell, physics::CellHash> next;
    // `generation` of the block world the field was built against.
    std::uint64_t generation = 0;
    // The cell the field was built toward; none until the first build.
    std::optional<physics::Cell> target;
};

// Points from the player's end to a guardian camp, and that camp's index.
struct Route {
    std::vector<glm::vec3> points;
    std::size_t camp = 0;
};

// Whether a cell lies on the lattice and is not blocked.
bool is_navigable(const physics::Cell& cell, const physics::BlockWorld& world);

// Brings the field up to date for the cell of `target`.
void update_flow_field(FlowField& field, const glm::vec3& target, const physics::BlockWorld& world);

// A unit direction to move in from `from` toward `target`, or the zero vector.
glm::vec3 steer_toward(const FlowField& field, const glm::vec3& from, const glm::vec3& target,
                       const physics::BlockWorld& world);

// The walk along the field from a camp's position to the field's seed, listed
// from the seed end; none when the camp's cell was not reached.
std::optional<Route> trace_route(const FlowField& field, const glm::vec3& camp_position, std::size_t camp_index);

// Updates the field toward the player and returns the shortest route to an
// active guardian camp of the run.
std::optional<Route> guardian_route(const combat::RunState& run, const glm::vec3& player_position,
                                    const physics::BlockWorld& world, FlowField& field);

}  // namespace navigation

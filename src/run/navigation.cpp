#include "run/navigation.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "run/combat.hpp"
#include "support/stop.hpp"

namespace navigation {

namespace {

struct Offset {
    std::int32_t dx;
    std::int32_t dz;
};

// One fixed order for the search and the steering, which makes the field
// and the choice between equal neighbours deterministic.
constexpr std::array<Offset, 8> NEIGHBOURS{{
    {1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1},
}};

constexpr std::int32_t SEED_REACH = 2;
constexpr std::int32_t LATTICE_SIDE = 2 * LATTICE_HALF + 1;
constexpr std::size_t LATTICE_CELLS = static_cast<std::size_t>(LATTICE_SIDE) * LATTICE_SIDE;
constexpr int LOOKAHEAD_CELLS = 5;
constexpr float SIGHT_PAD = 0.31f;

bool on_lattice(std::int64_t x, std::int64_t z)
{
    return x >= -LATTICE_HALF && x <= LATTICE_HALF && z >= -LATTICE_HALF && z <= LATTICE_HALF;
}

// The cell at an offset from another, when it lies on the lattice.
std::optional<physics::Cell> lattice_cell(const physics::Cell& from, std::int32_t dx, std::int32_t dz)
{
    const std::int64_t x = static_cast<std::int64_t>(from.x) + dx;
    const std::int64_t z = static_cast<std::int64_t>(from.z) + dz;
    if (!on_lattice(x, z)) {
        return std::nullopt;
    }
    return physics::Cell{static_cast<std::int32_t>(x), static_cast<std::int32_t>(z)};
}

std::size_t lattice_index(const physics::Cell& cell)
{
    return static_cast<std::size_t>(cell.z + LATTICE_HALF) * LATTICE_SIDE +
           static_cast<std::size_t>(cell.x + LATTICE_HALF);
}

// The navigable cells of the lattice as a dense table, so that the search
// does one hash look-up per blocked cell instead of one per neighbour test.
std::vector<bool> navigable_table(const physics::BlockWorld& world)
{
    std::vector<bool> navigable(LATTICE_CELLS, true);
    for (const physics::Cell& cell : world.blocked_cells) {
        if (on_lattice(cell.x, cell.z)) {
            navigable[lattice_index(cell)] = false;
        }
    }
    return navigable;
}

// A step from `from` to its neighbour `to` may be taken: the neighbour is
// navigable and, for a diagonal, so are both corner cells, so that a path
// never cuts the corner of a blocked cell.
template <class Navigable>
bool step_allowed(const physics::Cell& from, const physics::Cell& to, const Navigable& navigable)
{
    if (!navigable(to)) {
        return false;
    }
    if (from.x == to.x || from.z == to.z) {
        return true;
    }
    return navigable(physics::Cell{from.x, to.z}) && navigable(physics::Cell{to.x, from.z});
}

std::optional<physics::Cell> choose_seed(const physics::Cell& centre, const physics::BlockWorld& world)
{
    struct Candidate {
        physics::Cell cell;
        std::int32_t distance_squared;
    };
    std::vector<Candidate> candidates;
    for (std::int32_t dx = -SEED_REACH; dx <= SEED_REACH; ++dx) {
        for (std::int32_t dz = -SEED_REACH; dz <= SEED_REACH; ++dz) {
            const auto cell = lattice_cell(centre, dx, dz);
            if (cell && is_navigable(*cell, world)) {
                candidates.push_back(Candidate{*cell, dx * dx + dz * dz});
            }
        }
    }
    if (candidates.empty()) {
        return std::nullopt;
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.distance_squared < b.distance_squared;
    });
    return candidates.front().cell;
}

// Breadth-first search from the seed over the navigable cells.
void search_from(FlowField& field, const physics::Cell& seed, const physics::BlockWorld& world)
{
    const std::vector<bool> navigable_cells = navigable_table(world);
    const auto navigable = [&](const physics::Cell& cell) {
        return on_lattice(cell.x, cell.z) && navigable_cells[lattice_index(cell)];
    };

    std::vector<std::uint16_t> distance(LATTICE_CELLS, UNREACHED);
    std::vector<physics::Cell> queue;
    queue.reserve(LATTICE_CELLS);
    field.distance.reserve(LATTICE_CELLS);
    field.next.reserve(LATTICE_CELLS);

    distance[lattice_index(seed)] = 0;
    field.distance.emplace(seed, 0);
    queue.push_back(seed);
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const physics::Cell current = queue[head];
        const std::uint16_t next_distance = static_cast<std::uint16_t>(distance[lattice_index(current)] + 1);
        for (const Offset& offset : NEIGHBOURS) {
            const auto neighbour = lattice_cell(current, offset.dx, offset.dz);
            if (!neighbour || distance[lattice_index(*neighbour)] != UNREACHED ||
                !step_allowed(current, *neighbour, navigable)) {
                continue;
            }
            distance[lattice_index(*neighbour)] = next_distance;
            field.distance.emplace(*neighbour, next_distance);
            field.next.emplace(*neighbour, current);
            queue.push_back(*neighbour);
        }
    }
}

std::uint16_t distance_or_unreached(const FlowField& field, const physics::Cell& cell)
{
    const auto found = field.distance.find(cell);
    return found == field.distance.end() ? UNREACHED : found->second;
}

glm::vec3 unit_or_zero(const glm::vec3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length == 0.0f || !std::isfinite(length)) {
        return glm::vec3{0.0f};
    }
    return glm::vec3{v.x / length, v.y / length, v.z / length};
}

// From a mob's chest height to the aim point at height 1, the boxes grown by
// a little more than a footprint's half-width, so that a clear line is one
// the mob's body can also walk.
bool can_see(const glm::vec3& from, float to_x, float to_z, const physics::BlockWorld& world)
{
    const glm::vec3 eye{from.x, from.y + 1.0f, from.z};
    const glm::vec3 aim{to_x, 1.0f, to_z};
    return !physics::segment_blocked(eye, aim, world, SIGHT_PAD).has_value();
}

glm::vec3 heading_to_cell(const glm::vec3& from, const physics::Cell& cell)
{
    return unit_or_zero(
        glm::vec3{static_cast<float>(cell.x) - from.x, -from.y, static_cast<float>(cell.z) - from.z});
}

std::int64_t cell_distance_squared(const physics::Cell& a, const physics::Cell& b)
{
    const std::int64_t dx = static_cast<std::int64_t>(a.x) - b.x;
    const std::int64_t dz = static_cast<std::int64_t>(a.z) - b.z;
    return dx * dx + dz * dz;
}

// The neighbour of `current` one step down the field, nearest the target on
// equal distances; none when no neighbour is closer to the seed.
std::optional<physics::Cell> downhill_neighbour(const FlowField& field, const physics::Cell& current,
                                                const physics::Cell& target_cell, const physics::BlockWorld& world)
{
    const auto navigable = [&](const physics::Cell& cell) { return is_navigable(cell, world); };
    const std::uint16_t current_distance = distance_or_unreached(field, current);
    std::optional<physics::Cell> best;
    std::uint16_t best_distance = 0;
    std::int64_t best_target_distance = 0;
    for (const Offset& offset : NEIGHBOURS) {
        const auto neighbour = lattice_cell(current, offset.dx, offset.dz);
        if (!neighbour || !step_allowed(current, *neighbour, navigable)) {
            continue;
        }
        const auto found = field.distance.find(*neighbour);
        if (found == field.distance.end() || found->second >= current_distance) {
            continue;
        }
        const std::int64_t target_distance = cell_distance_squared(*neighbour, target_cell);
        if (!best || found->second < best_distance ||
            (found->second == best_distance && target_distance < best_target_distance)) {
            best = *neighbour;
            best_distance = found->second;
            best_target_distance = target_distance;
        }
    }
    return best;
}

// A camp whose guardian has spawned, stands at its post or fights, and lives.
bool camp_is_active(const combat::RunState& run, const forest_run::GuardianCamp& camp)
{
    if (!(run.elapsed >= camp.respawn_at) || !camp.occupied) {
        return false;
    }
    const auto guardian = std::find_if(run.enemies.begin(), run.enemies.end(),
                                       [&](const combat::Enemy& enemy) { return enemy.id == camp.guardian_id; });
    return guardian != run.enemies.end() && guardian->hp > 0.0f && !guardian->returning;
}

}  // namespace

bool is_navigable(const physics::Cell& cell, const physics::BlockWorld& world)
{
    return on_lattice(cell.x, cell.z) && !world.blocked_cells.contains(cell);
}

void update_flow_field(FlowField& field, const glm::vec3& target, const physics::BlockWorld& world)
{
    const physics::Cell centre = physics::cell_of(target);
    if (field.target == centre && field.generation == world.generation) {
        return;
    }
    field.target = centre;
    field.generation = world.generation;
    field.distance.clear();
    field.next.clear();

    // A player standing on an obstacle is reached through the nearest free
    // cell around them.
    if (const auto seed = choose_seed(centre, world)) {
        search_from(field, *seed, world);
    }
}

glm::vec3 steer_toward(const FlowField& field, const glm::vec3& from, const glm::vec3& target,
                       const physics::BlockWorld& world)
{
    if (can_see(from, target.x, target.z, world)) {
        return unit_or_zero(glm::vec3{target.x - from.x, -from.y, target.z - from.z});
    }

    const physics::Cell own_cell = physics::cell_of(from);
    const physics::Cell target_cell = physics::cell_of(target);
    physics::Cell current = own_cell;
    int accepted = 0;
    while (accepted < LOOKAHEAD_CELLS) {
        const auto next = downhill_neighbour(field, current, target_cell, world);
        if (!next || !can_see(from, static_cast<float>(next->x), static_cast<float>(next->z), world)) {
            break;
        }
        current = *next;
        ++accepted;
    }
    if (accepted > 0) {
        return heading_to_cell(from, current);
    }

    // Off the field: draw the mob back onto its own lattice point.
    if (is_navigable(own_cell, world) &&
        can_see(from, static_cast<float>(own_cell.x), static_cast<float>(own_cell.z), world)) {
        return heading_to_cell(from, own_cell);
    }
    return glm::vec3{0.0f};
}

std::optional<Route> trace_route(const FlowField& field, const glm::vec3& camp_position, std::size_t camp_index)
{
    physics::Cell current = physics::cell_of(camp_position);
    const auto start = field.distance.find(current);
    if (start == field.distance.end()) {
        return std::nullopt;
    }
    Route route;
    route.camp = camp_index;
    route.points.push_back(camp_position);
    std::uint16_t distance = start->second;
    while (distance > 0) {
        const auto step = field.next.find(current);
        if (step == field.next.end()) {
            return std::nullopt;
        }
        if (route.points.size() >= MAX_ROUTE_POINTS) {
            return std::nullopt;
        }
        current = step->second;
        route.points.push_back(glm::vec3{static_cast<float>(current.x), 0.0f, static_cast<float>(current.z)});
        const auto reached = field.distance.find(current);
        if (reached == field.distance.end()) {
            support::stop("navigation: a cell reached through the field has no distance");
        }
        distance = reached->second;
    }
    std::reverse(route.points.begin(), route.points.end());
    return route;
}

std::optional<Route> guardian_route(const combat::RunState& run, const glm::vec3& player_position,
                                    const physics::BlockWorld& world, FlowField& field)
{
    update_flow_field(field, player_position, world);
    std::optional<Route> shortest;
    for (std::size_t index = 0; index < run.camps.size(); ++index) {
        const forest_run::GuardianCamp& camp = run.camps[index];
        if (!camp_is_active(run, camp)) {
            continue;
        }
        auto route = trace_route(field, camp.position, index);
        // On equal lengths the earlier camp keeps the route.
        if (route && (!shortest || route->points.size() < shortest->points.size())) {
            shortest = std::move(route);
        }
    }
    return shortest;
}

}  // namespace navigation

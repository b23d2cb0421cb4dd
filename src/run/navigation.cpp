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
    {1, 0},
    {-1, 0},
    {0, 1},
    {0, -1},
    {1, 1},
    {1, -1},
    {-1, 1},
    {-1, -1},
}};

constexpr std::int32_t SEED_REACH = 2;
constexpr std::int32_t LATTICE_SIDE = 2 * LATTICE_HALF + 1;
constexpr std::size_t LATTICE_CELLS = static_cast<std::size_t>(LATTICE_SIDE) * LATTICE_SIDE;
constexpr int LOOKAHEAD_CELLS = 5;
constexpr float SIGHT_PAD = 0.31f;
// Steering calls toward one cell after which its sight lines are filed: well past the point
// where filing pays, so that the few mobs of a normal run, whose player changes cell every few
// sub-steps, never file and a crowd files within its first sub-step.
constexpr std::uint32_t SIGHT_FAN_AFTER = 2048;

bool on_lattice(std::int64_t x, std::int64_t z) {
    return x >= -LATTICE_HALF && x <= LATTICE_HALF && z >= -LATTICE_HALF && z <= LATTICE_HALF;
}

// The cell at an offset from another, when it lies on the lattice.
std::optional<physics::Cell> lattice_cell(const physics::Cell& from, std::int32_t dx, std::int32_t dz) {
    const std::int64_t x = static_cast<std::int64_t>(from.x) + dx;
    const std::int64_t z = static_cast<std::int64_t>(from.z) + dz;
    if (!on_lattice(x, z)) {
        return std::nullopt;
    }
    return physics::Cell{static_cast<std::int32_t>(x), static_cast<std::int32_t>(z)};
}

// A step from `from` to its neighbour `to` may be taken: the neighbour is
// navigable and, for a diagonal, so are both corner cells, so that a path
// never cuts the corner of a blocked cell.
template <class Navigable>
bool step_allowed(const physics::Cell& from, const physics::Cell& to, const Navigable& navigable) {
    if (!navigable(to)) {
        return false;
    }
    if (from.x == to.x || from.z == to.z) {
        return true;
    }
    return navigable(physics::Cell{from.x, to.z}) && navigable(physics::Cell{to.x, from.z});
}

// The seed: the navigable cell within reach nearest the centre, equal
// distances going to the earlier one in (dx, dz) order; what a stable sort
// by distance would put first.
std::optional<physics::Cell> choose_seed(const physics::Cell& centre, const physics::BlockWorld& world) {
    std::optional<physics::Cell> best;
    std::int32_t best_distance_squared = 0;
    for (std::int32_t dx = -SEED_REACH; dx <= SEED_REACH; ++dx) {
        for (std::int32_t dz = -SEED_REACH; dz <= SEED_REACH; ++dz) {
            const auto cell = lattice_cell(centre, dx, dz);
            const std::int32_t distance_squared = dx * dx + dz * dz;
            if (cell && is_navigable(*cell, world) && (!best || distance_squared < best_distance_squared)) {
                best = *cell;
                best_distance_squared = distance_squared;
            }
        }
    }
    return best;
}

using Slots = LatticeSlots;
static_assert(physics::BLOCKED_TABLE_HALF == Slots::HALF, "the blocked table and the field share their layout");

constexpr std::uint16_t CLOSED = DistanceTable::CLOSED;
static_assert(LATTICE_CELLS < CLOSED, "no distance reaches the mark");

// Offsets of the neighbour order in slots.
constexpr std::array<std::ptrdiff_t, NEIGHBOURS.size()> slot_steps() {
    std::array<std::ptrdiff_t, NEIGHBOURS.size()> steps{};
    for (std::size_t n = 0; n < NEIGHBOURS.size(); ++n) {
        steps[n] = static_cast<std::ptrdiff_t>(NEIGHBOURS[n].dz) * Slots::SIDE + NEIGHBOURS[n].dx;
    }
    return steps;
}
constexpr auto STEPS = slot_steps();

// Every slot as UNREACHED when navigable and CLOSED otherwise (the border too).
void open_navigable_slots(std::uint16_t* distance, const physics::BlockWorld& world) {
    std::fill(distance, distance + Slots::SIDE, CLOSED);
    std::fill(distance + Slots::SLOTS - Slots::SIDE, distance + Slots::SLOTS, CLOSED);
    const std::uint8_t* blocked = physics::blocked_table(world);
    for (std::int32_t z = -LATTICE_HALF; z <= LATTICE_HALF; ++z) {
        const std::size_t row = Slots::slot_of(physics::Cell{-LATTICE_HALF, z});
        distance[row - 1] = CLOSED;
        distance[row + static_cast<std::size_t>(LATTICE_SIDE)] = CLOSED;
        if (blocked != nullptr) {
            for (std::size_t slot = row; slot < row + static_cast<std::size_t>(LATTICE_SIDE); ++slot) {
                distance[slot] = blocked[slot] != 0 ? CLOSED : UNREACHED;
            }
        } else {
            for (std::size_t slot = row; slot < row + static_cast<std::size_t>(LATTICE_SIDE); ++slot) {
                distance[slot] = physics::cell_blocked(world, Slots::cell_at(slot)) ? CLOSED : UNREACHED;
            }
        }
    }
}

std::uint16_t distance_or_unreached(const FlowField& field, const physics::Cell& cell) {
    return field.distance_to(cell).value_or(UNREACHED);
}

using Search = void (FlowField::*)(const physics::Cell&, const physics::BlockWorld&);

void update_with(FlowField& field, const glm::vec3& target, const physics::BlockWorld& world, Search search) {
    const physics::Cell centre = physics::cell_of(target);
    if (field.target == centre && field.generation == world.generation) {
        return;
    }
    field.target = centre;
    field.generation = world.generation;

    // A player standing on an obstacle is reached through the nearest free
    // cell around them. A new search replaces whatever the field held, so
    // only a field left without a seed needs emptying.
    if (const auto seed = choose_seed(centre, world)) {
        (field.*search)(*seed, world);
    } else {
        field.clear();
    }
    field.sight.built = false;
    field.sight_queries = 0;
}

glm::vec3 unit_or_zero(const glm::vec3& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length == 0.0f || !std::isfinite(length)) {
        return glm::vec3{0.0f};
    }
    return glm::vec3{v.x / length, v.y / length, v.z / length};
}

// From a mob's chest height to the aim point at height 1, the boxes grown by
// a little more than a footprint's half-width, so that a clear line is one
// the mob's body can also walk.
bool can_see(const glm::vec3& from, float to_x, float to_z, const physics::BlockWorld& world) {
    const glm::vec3 eye{from.x, from.y + 1.0f, from.z};
    const glm::vec3 aim{to_x, 1.0f, to_z};
    return physics::segment_clear(eye, aim, world, SIGHT_PAD);
}

glm::vec3 heading_to_cell(const glm::vec3& from, const physics::Cell& cell) {
    return unit_or_zero(glm::vec3{static_cast<float>(cell.x) - from.x, -from.y, static_cast<float>(cell.z) - from.z});
}

std::int64_t cell_distance_squared(const physics::Cell& a, const physics::Cell& b) {
    const std::int64_t dx = static_cast<std::int64_t>(a.x) - b.x;
    const std::int64_t dz = static_cast<std::int64_t>(a.z) - b.z;
    return dx * dx + dz * dz;
}

// The neighbour of `current` one step down the field, nearest the target on
// equal distances; none when no neighbour is closer to the seed.
std::optional<physics::Cell> downhill_neighbour(const FlowField& field, const physics::Cell& current,
                                                const physics::Cell& target_cell, const physics::BlockWorld& world) {
    const std::uint16_t current_distance = distance_or_unreached(field, current);
    std::optional<physics::Cell> best;
    std::uint16_t best_distance = 0;
    std::int64_t best_target_distance = 0;
    const auto consider = [&](const physics::Cell& neighbour, std::uint16_t found) {
        if (found >= current_distance) {
            return;
        }
        const std::int64_t target_distance = cell_distance_squared(neighbour, target_cell);
        if (!best || found < best_distance || (found == best_distance && target_distance < best_target_distance)) {
            best = neighbour;
            best_distance = found;
            best_target_distance = target_distance;
        }
    };

    // On the lattice every neighbour has a slot in the blocked table and the field.
    const std::uint8_t* blocked = physics::blocked_table(world);
    if (blocked != nullptr && Slots::on_lattice(current)) {
        const std::size_t c = Slots::slot_of(current);
        std::array<bool, NEIGHBOURS.size()> open{};
        for (std::size_t n = 0; n < NEIGHBOURS.size(); ++n) {
            const physics::Cell cell{current.x + NEIGHBOURS[n].dx, current.z + NEIGHBOURS[n].dz};
            open[n] = Slots::on_lattice(cell) &&
                      blocked[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(c) + STEPS[n])] == 0;
        }
        // Corners of each diagonal, as indices of the straight neighbours (east, west, south, north).
        constexpr std::array<std::array<std::size_t, 2>, 4> CORNERS{{{2, 0}, {3, 0}, {2, 1}, {3, 1}}};
        for (std::size_t n = 0; n < NEIGHBOURS.size(); ++n) {
            if (!open[n] || (n >= 4 && !(open[CORNERS[n - 4][0]] && open[CORNERS[n - 4][1]]))) {
                continue;
            }
            const std::size_t slot = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(c) + STEPS[n]);
            const std::uint16_t found = field.distance_or_unreached(slot);
            if (found != UNREACHED) {
                consider(physics::Cell{current.x + NEIGHBOURS[n].dx, current.z + NEIGHBOURS[n].dz}, found);
            }
        }
        return best;
    }

    const auto navigable = [&](const physics::Cell& cell) { return is_navigable(cell, world); };
    for (const Offset& offset : NEIGHBOURS) {
        const auto neighbour = lattice_cell(current, offset.dx, offset.dz);
        if (!neighbour || !step_allowed(current, *neighbour, navigable)) {
            continue;
        }
        if (const auto found = field.distance_to(*neighbour)) {
            consider(*neighbour, *found);
        }
    }
    return best;
}

// `downhill_neighbour` remembered per slot for the field, target cell and world at hand. Its
// answer depends on nothing else, and the steering asks it the same cells again and again.
std::optional<physics::Cell> remembered_downhill(const FlowField& field, const physics::Cell& current,
                                                 const physics::Cell& target_cell, const physics::BlockWorld& world) {
    if (physics::blocked_table(world) == nullptr || !Slots::on_lattice(current)) {
        return downhill_neighbour(field, current, target_cell, world);
    }
    const WorldStamp stamp = WorldStamp::of(world);
    if (field.downhill.empty() || field.downhill_version != field.version() || !(field.downhill_world == stamp) ||
        !(field.downhill_target == target_cell)) {
        field.downhill.assign(Slots::SLOTS, FlowField::DOWNHILL_UNKNOWN);
        field.downhill_version = field.version();
        field.downhill_world = stamp;
        field.downhill_target = target_cell;
    }
    std::uint8_t& known = field.downhill[Slots::slot_of(current)];
    if (known == FlowField::DOWNHILL_UNKNOWN) {
        const auto next = downhill_neighbour(field, current, target_cell, world);
        known = FlowField::DOWNHILL_NONE;
        for (std::size_t n = 0; next && n < NEIGHBOURS.size(); ++n) {
            if (next->x == current.x + NEIGHBOURS[n].dx && next->z == current.z + NEIGHBOURS[n].dz) {
                known = static_cast<std::uint8_t>(n);
            }
        }
        if (next && known == FlowField::DOWNHILL_NONE) {
            support::stop("navigation: a downhill step that is no neighbour");
        }
    }
    if (known == FlowField::DOWNHILL_NONE) {
        return std::nullopt;
    }
    return physics::Cell{current.x + NEIGHBOURS[known].dx, current.z + NEIGHBOURS[known].dz};
}

// A camp whose guardian has spawned, stands at its post or fights, and lives.
bool camp_is_active(const combat::RunState& run, const forest_run::GuardianCamp& camp) {
    if (!(run.elapsed >= camp.respawn_at) || !camp.occupied) {
        return false;
    }
    const auto guardian = std::find_if(run.enemies.begin(), run.enemies.end(),
                                       [&](const combat::Enemy& enemy) { return enemy.id == camp.guardian_id; });
    return guardian != run.enemies.end() && guardian->hp > 0.0f && !guardian->returning;
}

}  // namespace

bool is_navigable(const physics::Cell& cell, const physics::BlockWorld& world) {
    return on_lattice(cell.x, cell.z) && !physics::cell_blocked(world, cell);
}

const DistanceTable& FlowField::distance() const {
    finish();
    return distance_;
}

const StepTable& FlowField::next() const {
    finish();
    return next_;
}

DistanceTable& FlowField::distances_to_edit() {
    finish();
    searched_world_ = WorldStamp{};
    return distance_;
}

std::optional<std::uint16_t> FlowField::distance_to(const physics::Cell& cell) const {
    if (!Slots::on_lattice(cell)) {
        return std::nullopt;
    }
    settle(Slots::slot_of(cell));
    return distance_.get(cell);
}

std::uint16_t FlowField::distance_or_unreached(std::size_t slot) const {
    settle(slot);
    return distance_.distance_or_unreached(slot);
}

std::optional<physics::Cell> FlowField::step_from(const physics::Cell& cell) const {
    if (!reaches(cell)) {
        return std::nullopt;
    }
    return next_.get(cell);
}

void FlowField::clear() {
    distance_.clear();
    next_.clear();
    head_ = tail_ = 0;
    searched_world_ = WorldStamp{};
}

// Breadth-first search from the seed over the navigable cells, straight in the tables' own
// storage. Only the seed is placed here; `search_until` expands the frontier.
void FlowField::search_from(const physics::Cell& seed, const physics::BlockWorld& world) {
    std::uint16_t* const distance = distance_.storage();
    StepTable::Step* const step = next_.storage();
    const bool indexed = physics::blocked_table(world) != nullptr;
    const WorldStamp stamp = indexed ? WorldStamp::of(world) : WorldStamp{};
    if (indexed && searched_world_ == stamp && tail_ <= Slots::SLOTS / 8) {
        // The tables hold this world's opened slots and what the last search claimed, which its
        // frontier lists: only those go back to open, while they are few enough to beat copying
        // the whole tables.
        for (std::size_t n = 0; n < tail_; ++n) {
            distance[frontier_[n]] = UNREACHED;
            step[frontier_[n]] = StepTable::Step{StepTable::NONE};
        }
    } else if (indexed) {
        // The opened slots depend on the world alone: worked out once per world and copied after.
        if (open_slots_.empty() || !(open_world_ == stamp)) {
            open_slots_.resize(Slots::SLOTS);
            open_navigable_slots(open_slots_.data(), world);
            open_world_ = stamp;
        }
        std::copy(open_slots_.begin(), open_slots_.end(), distance);
        std::fill(step, step + Slots::SLOTS, StepTable::Step{StepTable::NONE});
    } else {
        open_navigable_slots(distance, world);
        std::fill(step, step + Slots::SLOTS, StepTable::Step{StepTable::NONE});
    }
    searched_world_ = stamp;
    frontier_.resize(LATTICE_CELLS);

    const std::size_t seed_slot = Slots::slot_of(seed);
    distance[seed_slot] = 0;
    frontier_[0] = static_cast<std::uint32_t>(seed_slot);
    head_ = 0;
    tail_ = 1;
    distance_.set_count(1);
    next_.set_count(0);
}

// A neighbour off the lattice lies on the border, which is closed, and a diagonal step needs
// both corner slots open (never closed; reached is fine). Every cell enters the frontier once,
// so a frontier as long as the lattice never wraps.
void FlowField::search_until(std::size_t wanted) const {
    std::uint16_t* const distance = distance_.values_.data();
    StepTable::Step* const step = next_.steps_.data();
    std::uint32_t* const frontier = frontier_.data();
    std::size_t head = head_, tail = tail_;
    const auto reach = [&](std::size_t slot, std::uint16_t d, std::uint8_t from) {
        distance[slot] = d;
        step[slot] = StepTable::Step{from};
        frontier[tail++] = static_cast<std::uint32_t>(slot);
    };
    while (head < tail) {
        const std::size_t c = frontier[head++];
        const std::uint16_t d = static_cast<std::uint16_t>(distance[c] + 1);
        const std::size_t east = c + 1, west = c - 1;
        const std::size_t south = c + static_cast<std::size_t>(Slots::SIDE);
        const std::size_t north = c - static_cast<std::size_t>(Slots::SIDE);
        // Read before this cell claims any of them: claimed cells stay open.
        const bool open_east = distance[east] != CLOSED, open_west = distance[west] != CLOSED;
        const bool open_south = distance[south] != CLOSED, open_north = distance[north] != CLOSED;
        if (distance[east] == UNREACHED) reach(east, d, 0);
        if (distance[west] == UNREACHED) reach(west, d, 1);
        if (distance[south] == UNREACHED) reach(south, d, 2);
        if (distance[north] == UNREACHED) reach(north, d, 3);
        if (open_south && open_east && distance[south + 1] == UNREACHED) reach(south + 1, d, 4);
        if (open_north && open_east && distance[north + 1] == UNREACHED) reach(north + 1, d, 5);
        if (open_south && open_west && distance[south - 1] == UNREACHED) reach(south - 1, d, 6);
        if (open_north && open_west && distance[north - 1] == UNREACHED) reach(north - 1, d, 7);
        if (wanted < Slots::SLOTS && distance[wanted] != UNREACHED) {
            break;
        }
    }
    head_ = head;
    tail_ = tail;
    distance_.count_ = tail;
    next_.count_ = tail - 1;
}

// The plainer search: a scratch table of the navigable slots, the neighbour table walked with
// the corner rule, the whole lattice at once, and the result copied into the field.
void FlowField::reference_search_from(const physics::Cell& seed, const physics::BlockWorld& world) {
    std::vector<std::uint16_t> distance(Slots::SLOTS);
    open_navigable_slots(distance.data(), world);
    std::vector<std::uint32_t> queue;
    queue.reserve(LATTICE_CELLS);
    std::vector<std::uint8_t> from(Slots::SLOTS, StepTable::NONE);

    const std::size_t seed_slot = Slots::slot_of(seed);
    distance[seed_slot] = 0;
    queue.push_back(static_cast<std::uint32_t>(seed_slot));
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const std::size_t current = queue[head];
        const std::uint16_t next_distance = static_cast<std::uint16_t>(distance[current] + 1);
        for (std::size_t n = 0; n < NEIGHBOURS.size(); ++n) {
            const std::size_t neighbour = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(current) + STEPS[n]);
            if (distance[neighbour] != UNREACHED) {
                continue;
            }
            const Offset& offset = NEIGHBOURS[n];
            if (offset.dx != 0 && offset.dz != 0 &&
                (distance[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(current) +
                                                   static_cast<std::ptrdiff_t>(offset.dz) * Slots::SIDE)] == CLOSED ||
                 distance[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(current) + offset.dx)] == CLOSED)) {
                continue;
            }
            distance[neighbour] = next_distance;
            from[neighbour] = static_cast<std::uint8_t>(n);
            queue.push_back(static_cast<std::uint32_t>(neighbour));
        }
    }
    std::uint16_t* const held = distance_.storage();
    StepTable::Step* const steps = next_.storage();
    for (std::size_t slot = 0; slot < Slots::SLOTS; ++slot) {
        held[slot] = distance[slot] < CLOSED ? distance[slot] : UNREACHED;
        steps[slot] = StepTable::Step{from[slot]};
    }
    distance_.set_count(queue.size());
    next_.set_count(queue.size() - 1);
    head_ = tail_ = 0;
    searched_world_ = WorldStamp{};
}

void update_flow_field(FlowField& field, const glm::vec3& target, const physics::BlockWorld& world) {
    update_with(field, target, world, &FlowField::search_from);
}

void reference_update_flow_field(FlowField& field, const glm::vec3& target, const physics::BlockWorld& world) {
    update_with(field, target, world, &FlowField::reference_search_from);
}

glm::vec3 steer_toward(const FlowField& field, const glm::vec3& from, const glm::vec3& target,
                       const physics::BlockWorld& world) {
    const physics::Cell target_cell = physics::cell_of(target);
    if (!field.sight.built && field.target == target_cell && field.generation == world.generation &&
        ++field.sight_queries == SIGHT_FAN_AFTER) {
        physics::build_sight_fan(field.sight, world, target_cell, SIGHT_PAD);
    }
    const glm::vec3 eye{from.x, from.y + 1.0f, from.z};
    const glm::vec3 aim{target.x, 1.0f, target.z};
    const auto seen = physics::sight_fan_clear(field.sight, eye, aim, world, SIGHT_PAD);
    if (seen ? *seen : can_see(from, target.x, target.z, world)) {
        return unit_or_zero(glm::vec3{target.x - from.x, -from.y, target.z - from.z});
    }

    const physics::Cell own_cell = physics::cell_of(from);
    physics::Cell current = own_cell;
    int accepted = 0;
    while (accepted < LOOKAHEAD_CELLS) {
        const auto next = remembered_downhill(field, current, target_cell, world);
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

std::optional<physics::Cell> StepTable::get(const physics::Cell& cell) const {
    if (!contains(cell)) {
        return std::nullopt;
    }
    const Offset& offset = NEIGHBOURS[static_cast<std::size_t>(steps_[slot_of(cell)])];
    // The step was taken from the cell one offset back.
    return physics::Cell{cell.x - offset.dx, cell.z - offset.dz};
}

std::optional<Route> trace_route(const FlowField& field, const glm::vec3& camp_position, std::size_t camp_index) {
    physics::Cell current = physics::cell_of(camp_position);
    const auto start = field.distance_to(current);
    if (!start) {
        return std::nullopt;
    }
    Route route;
    route.camp = camp_index;
    route.points.push_back(camp_position);
    std::uint16_t distance = *start;
    while (distance > 0) {
        const auto step = field.step_from(current);
        if (!step) {
            return std::nullopt;
        }
        if (route.points.size() >= MAX_ROUTE_POINTS) {
            return std::nullopt;
        }
        current = *step;
        route.points.push_back(glm::vec3{static_cast<float>(current.x), 0.0f, static_cast<float>(current.z)});
        const auto reached = field.distance_to(current);
        if (!reached) {
            support::stop("navigation: a cell reached through the field has no distance");
        }
        distance = *reached;
    }
    std::reverse(route.points.begin(), route.points.end());
    return route;
}

std::optional<Route> guardian_route(const combat::RunState& run, const glm::vec3& player_position,
                                    const physics::BlockWorld& world, FlowField& field) {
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

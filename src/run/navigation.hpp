#pragma once

// How mobs find their way through the glade: a breadth-first flow field over
// the ground lattice toward one cell (the player's), rebuilt only when that
// cell or the block world changes; a steering rule that heads straight for a
// visible target and otherwise follows the field; and the map's route from
// the player to the nearest active guardian.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <glm/vec3.hpp>

#include "run/physics.hpp"
#include "support/stop.hpp"

namespace combat {
struct RunState;
}

namespace navigation {

struct FlowField;

// The lattice spans cells -71..71 on both axes.
inline constexpr std::int32_t LATTICE_HALF = 71;
// Distance a cell the field never reached counts as.
inline constexpr std::uint16_t UNREACHED = 65535;
// A route longer than this is not returned.
inline constexpr std::size_t MAX_ROUTE_POINTS = 1024;

// Slot layout shared by the field's tables: the lattice plus a border of one
// cell all round, row by row, so that a search can look at neighbours without
// bounds checks. The lattice is small and a flow field touches every cell of
// it, so indexing beats hashing.
struct LatticeSlots {
    static constexpr std::int32_t HALF = LATTICE_HALF + 1;
    static constexpr std::int32_t SIDE = 2 * HALF + 1;
    static constexpr std::size_t SLOTS = static_cast<std::size_t>(SIDE) * SIDE;

    static bool on_lattice(const physics::Cell& cell) {
        return cell.x >= -LATTICE_HALF && cell.x <= LATTICE_HALF && cell.z >= -LATTICE_HALF && cell.z <= LATTICE_HALF;
    }
    // The slot of a cell; only for cells on the lattice or on its border.
    static std::size_t slot_of(const physics::Cell& cell) {
        return static_cast<std::size_t>(cell.z + HALF) * SIDE + static_cast<std::size_t>(cell.x + HALF);
    }
    static physics::Cell cell_at(std::size_t slot) {
        return physics::Cell{static_cast<std::int32_t>(slot % SIDE) - HALF,
                             static_cast<std::int32_t>(slot / SIDE) - HALF};
    }
};

// Steps from the seed per lattice cell. A slot holds its distance, or one of
// two marks for "no entry": CLOSED (a cell the search may not enter) and
// UNREACHED. The search works on this storage directly.
class DistanceTable : public LatticeSlots {
public:
    static constexpr std::uint16_t CLOSED = UNREACHED - 1;

    bool contains(const physics::Cell& cell) const {
        return count_ > 0 && on_lattice(cell) && values_[slot_of(cell)] < CLOSED;
    }
    std::optional<std::uint16_t> get(const physics::Cell& cell) const {
        if (!contains(cell)) {
            return std::nullopt;
        }
        return values_[slot_of(cell)];
    }
    std::uint16_t at(const physics::Cell& cell) const {
        if (!contains(cell)) {
            support::stop("navigation: no entry for the cell");
        }
        return values_[slot_of(cell)];
    }
    void set(const physics::Cell& cell, std::uint16_t value) {
        if (!on_lattice(cell) || value >= CLOSED) {
            support::stop("navigation: a cell off the lattice or a distance out of range");
        }
        storage();
        std::uint16_t& held = values_[slot_of(cell)];
        count_ += held >= CLOSED ? 1 : 0;
        held = value;
    }
    // The distance of a slot, UNREACHED when it holds none; `slot` from `slot_of`.
    std::uint16_t distance_or_unreached(std::size_t slot) const {
        if (count_ == 0) {
            return UNREACHED;
        }
        const std::uint16_t value = values_[slot];
        return value < CLOSED ? value : UNREACHED;
    }

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Keeps the storage, so that a rebuilt field allocates nothing.
    void clear() {
        if (count_ > 0) {
            std::fill(values_.begin(), values_.end(), UNREACHED);
        }
        count_ = 0;
        ++version_;
    }
    // Counts the changes to the table, so that what is derived from it can tell when it is stale.
    std::uint64_t version() const { return version_; }
    // Calls f(cell, distance) for every held cell, row by row.
    template <class F>
    void for_each(F&& f) const {
        for (std::size_t slot = 0; count_ > 0 && slot < SLOTS; ++slot) {
            if (values_[slot] < CLOSED) {
                f(cell_at(slot), values_[slot]);
            }
        }
    }

    // For the searches and hand-set distances: the storage to write, and
    // then how many cells it holds.
    std::uint16_t* storage() {
        if (values_.empty()) {
            values_.assign(SLOTS, UNREACHED);
        }
        ++version_;
        return values_.data();
    }
    void set_count(std::size_t count) {
        count_ = count;
        ++version_;
    }

private:
    // The field's search fills in distances as they are asked for.
    friend struct FlowField;
    std::vector<std::uint16_t> values_;
    std::size_t count_ = 0;
    std::uint64_t version_ = 0;
};

// For every reached cell but the seed, the neighbour it was reached from,
// kept as an index into the neighbour order (one byte a slot).
class StepTable : public LatticeSlots {
public:
    static constexpr std::uint8_t NONE = 0xff;
    // Not a character type, so that the search's stores into it leave the
    // distances it holds in registers alone.
    enum class Step : std::uint8_t {};

    bool contains(const physics::Cell& cell) const {
        return count_ > 0 && on_lattice(cell) && steps_[slot_of(cell)] != Step{NONE};
    }
    std::optional<physics::Cell> get(const physics::Cell& cell) const;
    physics::Cell at(const physics::Cell& cell) const {
        const auto found = get(cell);
        if (!found) {
            support::stop("navigation: no entry for the cell");
        }
        return *found;
    }

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    void clear() {
        if (count_ > 0) {
            std::fill(steps_.begin(), steps_.end(), Step{NONE});
        }
        count_ = 0;
    }
    // Calls f(cell, towards) for every held cell, row by row.
    template <class F>
    void for_each(F&& f) const {
        for (std::size_t slot = 0; count_ > 0 && slot < SLOTS; ++slot) {
            if (steps_[slot] != Step{NONE}) {
                const physics::Cell cell = cell_at(slot);
                f(cell, *get(cell));
            }
        }
    }

    // For the search: storage emptied to NONE, then the number of cells it holds.
    Step* storage() {
        if (steps_.empty()) {
            steps_.assign(SLOTS, Step{NONE});
        }
        return steps_.data();
    }
    void set_count(std::size_t count) { count_ = count; }

private:
    friend struct FlowField;
    std::vector<Step> steps_;
    std::size_t count_ = 0;
};

// The block world something was worked out against: its rebuild, which only copies of that
// world share, and its blocked points.
struct WorldStamp {
    std::uint64_t serial = 0;
    std::size_t blocked_count = 0;

    static WorldStamp of(const physics::BlockWorld& world) {
        return WorldStamp{world.serial, world.blocked_cells.size()};
    }
    friend bool operator==(const WorldStamp&, const WorldStamp&) = default;
};

// The distances toward one cell. A search is only run as far as what is asked of the field
// needs: a cell's distance is final once the breadth-first search has reached it, and the search
// picks up where it stopped when a cell it has not reached yet is asked for. Every answer is what
// the whole search gives. Reads go on with the search, so a field is read by one thread at a
// time.
struct FlowField {
    // The whole tables, the search run to its end first.
    const DistanceTable& distance() const;
    const StepTable& next() const;
    // For distances set by hand: the search run to its end first, so that it writes no more.
    DistanceTable& distances_to_edit();

    // One cell's distance; none off the lattice, for blocked cells and for cells not reached.
    std::optional<std::uint16_t> distance_to(const physics::Cell& cell) const;
    bool reaches(const physics::Cell& cell) const { return distance_to(cell).has_value(); }
    // The distance held in a slot of the lattice's layout, UNREACHED when it holds none.
    std::uint16_t distance_or_unreached(std::size_t slot) const;
    // The cell one step closer to the seed; none for the seed and cells not reached.
    std::optional<physics::Cell> step_from(const physics::Cell& cell) const;
    // The cells the search has reached so far, without searching further.
    std::size_t searched_cells() const { return distance_.count_; }
    // A counter of changes to the distances; a search finding further cells changes nothing.
    std::uint64_t version() const { return distance_.version(); }

    // A search from the seed, run lazily; the plainer whole search it replaced, kept to check
    // it against and to measure it by; and an empty field.
    void search_from(const physics::Cell& seed, const physics::BlockWorld& world);
    void reference_search_from(const physics::Cell& seed, const physics::BlockWorld& world);
    void clear();

    // `generation` of the block world the field was built against.
    std::uint64_t generation = 0;
    // The cell the field was built toward; none until the first build.
    std::optional<physics::Cell> target;
    // The steering's sight lines into the target cell. Filing the glade costs about as much as
    // a hundred full sight tests, so the steering files it only once a crowd has asked for its
    // way many times that often since the last rebuild; until then it runs the full tests.
    mutable physics::SightFan sight;
    mutable std::uint32_t sight_queries = 0;
    // The steering's downhill step per slot, found on first use: a neighbour's index in the
    // neighbour order, DOWNHILL_NONE or DOWNHILL_UNKNOWN. It holds for one distance table, one
    // target cell and one block world; the stamps say which.
    static constexpr std::uint8_t DOWNHILL_NONE = 0xfe;
    static constexpr std::uint8_t DOWNHILL_UNKNOWN = 0xff;
    mutable std::vector<std::uint8_t> downhill;
    mutable std::uint64_t downhill_version = 0;
    mutable WorldStamp downhill_world;
    mutable physics::Cell downhill_target;

private:
    // Runs the search until the slot holds its final value.
    void settle(std::size_t slot) const {
        if (head_ < tail_ && distance_.values_[slot] == UNREACHED) {
            search_until(slot);
        }
    }
    void finish() const {
        if (head_ < tail_) {
            search_until(LatticeSlots::SLOTS);
        }
    }
    // Expands the frontier until `wanted` is reached, or to the end for a slot past the lattice.
    void search_until(std::size_t wanted) const;

    mutable DistanceTable distance_;
    mutable StepTable next_;
    // The search's frontier: every cell enters it once; those from `head_` to `tail_` are still
    // to be expanded.
    mutable std::vector<std::uint32_t> frontier_;
    mutable std::size_t head_ = 0;
    mutable std::size_t tail_ = 0;
    // The distance slots as a search starts them, for the world of `open_world_`.
    std::vector<std::uint16_t> open_slots_;
    WorldStamp open_world_;
    // The world whose opened slots the tables hold, changed only by the search that `frontier_`
    // records; none when they hold anything else.
    WorldStamp searched_world_;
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

// The same field as `update_flow_field` builds, by the plainer search it
// replaced; kept to check the faster one against and to measure it by.
void reference_update_flow_field(FlowField& field, const glm::vec3& target, const physics::BlockWorld& world);

// Updates the field toward the player and returns the shortest route to an
// active guardian camp of the run.
std::optional<Route> guardian_route(const combat::RunState& run, const glm::vec3& player_position,
                                    const physics::BlockWorld& world, FlowField& field);

}  // namespace navigation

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

// The lattice spans cells -71..71 on both axes.
inline constexpr std::int32_t LATTICE_HALF = 71;
// Distance a cell the field never reached counts as.
inline constexpr std::uint16_t UNREACHED = 65535;
// A route longer than this is not returned.
inline constexpr std::size_t MAX_ROUTE_POINTS = 1024;

// Values kept per lattice cell, in a dense table: the lattice is small, and
// a flow field touches every cell of it, so indexing beats hashing. Cells off
// the lattice are never held. The storage carries a border of one cell all
// round, so that a search can look at neighbours without bounds checks.
template <class T>
class LatticeTable {
public:
    static constexpr std::int32_t HALF = LATTICE_HALF + 1;
    static constexpr std::int32_t SIDE = 2 * HALF + 1;
    static constexpr std::size_t SLOTS = static_cast<std::size_t>(SIDE) * SIDE;

    static bool on_lattice(const physics::Cell& cell)
    {
        return cell.x >= -LATTICE_HALF && cell.x <= LATTICE_HALF && cell.z >= -LATTICE_HALF &&
               cell.z <= LATTICE_HALF;
    }
    // The slot of a cell; only for cells on the lattice or on its border.
    static std::size_t slot_of(const physics::Cell& cell)
    {
        return static_cast<std::size_t>(cell.z + HALF) * SIDE + static_cast<std::size_t>(cell.x + HALF);
    }
    static physics::Cell cell_at(std::size_t slot)
    {
        return physics::Cell{static_cast<std::int32_t>(slot % SIDE) - HALF,
                             static_cast<std::int32_t>(slot / SIDE) - HALF};
    }

    bool contains(const physics::Cell& cell) const
    {
        return count_ > 0 && on_lattice(cell) && present_[slot_of(cell)] != 0;
    }
    std::optional<T> get(const physics::Cell& cell) const
    {
        if (!contains(cell)) {
            return std::nullopt;
        }
        return values_[slot_of(cell)];
    }
    const T& at(const physics::Cell& cell) const
    {
        if (!contains(cell)) {
            support::stop("navigation: no entry for the cell");
        }
        return values_[slot_of(cell)];
    }
    void set(const physics::Cell& cell, const T& value)
    {
        if (!on_lattice(cell)) {
            support::stop("navigation: a cell off the lattice");
        }
        set_slot(slot_of(cell), value);
    }
    // For a search that works on slots; `slot` from `slot_of` of a lattice cell.
    bool has_slot(std::size_t slot) const { return count_ > 0 && present_[slot] != 0; }
    const T& value_at(std::size_t slot) const { return values_[slot]; }
    void set_slot(std::size_t slot, const T& value)
    {
        if (values_.empty()) {
            values_.resize(SLOTS);
            present_.assign(SLOTS, 0);
        }
        count_ += present_[slot] == 0 ? 1 : 0;
        present_[slot] = 1;
        values_[slot] = value;
    }

    // Hands the storage to a search that fills it whole, and takes it back
    // with the number of cells it holds; nothing is allocated in between.
    void take_storage(std::vector<T>& values, std::vector<std::uint8_t>& present)
    {
        values.swap(values_);
        present.swap(present_);
        values.resize(SLOTS);
        present.resize(SLOTS);
        count_ = 0;
    }
    void return_storage(std::vector<T>& values, std::vector<std::uint8_t>& present, std::size_t count)
    {
        values.swap(values_);
        present.swap(present_);
        count_ = count;
    }

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Keeps the storage, so that a rebuilt field allocates nothing.
    void clear()
    {
        if (count_ > 0) {
            std::fill(present_.begin(), present_.end(), std::uint8_t{0});
        }
        count_ = 0;
    }
    // Calls f(cell, value) for every held cell, row by row.
    template <class F>
    void for_each(F&& f) const
    {
        for (std::size_t slot = 0; count_ > 0 && slot < SLOTS; ++slot) {
            if (present_[slot] != 0) {
                f(cell_at(slot), values_[slot]);
            }
        }
    }

private:
    std::vector<T> values_;
    std::vector<std::uint8_t> present_;
    std::size_t count_ = 0;
};

struct FlowField {
    // Steps from the seed cell; the seed has 0.
    LatticeTable<std::uint16_t> distance;
    // For every reached cell but the seed: the cell one step closer to it.
    LatticeTable<physics::Cell> next;
    // `generation` of the block world the field was built against.
    std::uint64_t generation = 0;
    // The cell the field was built toward; none until the first build.
    std::optional<physics::Cell> target;
    // Working storage of the search, kept between rebuilds.
    std::vector<std::uint16_t> search_distance;
    std::vector<std::uint32_t> search_queue;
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

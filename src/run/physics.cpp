#include "run/physics.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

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

std::int32_t saturate_to_i32(float value) { return support::saturating_cast<std::int32_t>(value); }

const BlockBox& obstacle_box(const BlockWorld& world, std::uint64_t index) {
    if (index >= world.boxes.size()) {
        support::stop("block world: obstacle index outside the box list");
    }
    return world.boxes[index];
}

// Footprint of half-width H centred at `centre` overlaps [lo, hi] on one axis,
// the box counted E smaller.
bool footprint_overlaps(float centre, float lo, float hi) { return centre + H > lo + E && centre - H < hi - E; }

bool footprint_overlaps_xz(float x, float z, const BlockBox& box) {
    return footprint_overlaps(x, box.min.x, box.max.x) && footprint_overlaps(z, box.min.z, box.max.z);
}

// Shortens a step along one axis so the footprint stops at the face of a box
// ahead of it. Boxes the footprint already overlaps on that axis are left
// out by the ahead/behind tests, so a body inside a box can leave it.
float limit_axis_step(float centre, float step, float lo, float hi) {
    if (step > 0.0f && centre + H <= lo + E) {
        return std::min(step, std::max(lo - (centre + H), 0.0f));
    }
    if (step < 0.0f && centre - H >= hi - E) {
        return std::max(step, std::min(hi - (centre - H), 0.0f));
    }
    return step;
}

float clamp_to_bound(float value) { return std::clamp(value, -WORLD_BOUND, WORLD_BOUND); }

// ---------------------------------------------------------------------------------------------
// The box grids. Their cells are 4 units wide over [-80, 80) on x and z. A query visits the
// cells its region touches, grown by a margin far wider than any rounding of the box tests, so
// every box that the full scan would find is among those visited. The queries only take a
// minimum, a maximum or an "any" over the boxes, so visiting a box twice or in another order
// gives the same result.
//
// Beside them, each unit cell is marked where any obstacle box, grown by the widest pad the
// marks serve and a margin far above any rounding, touches it, and the marks are summed so
// that any rectangle's count takes four reads. A query whose region touches no marked cell can
// meet no obstacle and needs no box tests at all; mobs in the open ask that most of the time.

struct GridShape {
    float origin;
    float cell;
    int side;

    float end() const { return origin + cell * static_cast<float>(side); }
    // The clamped floor of the cell coordinate; truncating a value already known to be at
    // least 0 floors it without the rounding sequence `floor` costs here. NaN gives 0.
    int column(float coordinate) const {
        const float at = (coordinate - origin) / cell;
        if (!(at >= 0.0f)) {
            return 0;
        }
        return at < static_cast<float>(side) ? static_cast<int>(at) : side - 1;
    }
    bool inside(float lo, float hi) const { return lo >= origin && hi < end(); }
};

constexpr GridShape COARSE{-80.0f, 4.0f, 40};
constexpr float GRID_MARGIN = 1.0f;
constexpr GridShape FINE{-80.0f, 1.0f, 160};
// The near-obstacle counts serve segments padded by at most this much (the steering's sight
// pad)...
constexpr float FINE_PAD = 0.31f;
// ...and count every box grown by the pad and this margin.
constexpr float FINE_MARGIN = 0.05f;

bool index_matches(const BlockWorld& world) {
    const ObstacleIndex& index = world.obstacle_index;
    return index.built && index.generation == world.generation && index.obstacle_count == world.obstacles.size() &&
           index.box_count == world.boxes.size();
}

// Lists each box under every grid cell its x-z extent touches. False when a
// box has a coordinate that is not finite.
template <class Indices>
bool build_grid(BoxGrid& grid, const std::vector<BlockBox>& boxes, const Indices& indices) {
    struct Span {
        int x0, x1, z0, z1;
    };
    std::vector<Span> spans;
    spans.reserve(indices.size());
    const auto side = static_cast<std::size_t>(COARSE.side);
    std::vector<std::uint32_t> counts(side * side, 0);
    for (const std::uint64_t box_index : indices) {
        const BlockBox& box = boxes[box_index];
        const float lo_x = std::min(box.min.x, box.max.x);
        const float hi_x = std::max(box.min.x, box.max.x);
        const float lo_z = std::min(box.min.z, box.max.z);
        const float hi_z = std::max(box.min.z, box.max.z);
        if (!std::isfinite(lo_x) || !std::isfinite(hi_x) || !std::isfinite(lo_z) || !std::isfinite(hi_z)) {
            return false;
        }
        if (hi_x < COARSE.origin || lo_x >= COARSE.end() || hi_z < COARSE.origin || lo_z >= COARSE.end()) {
            spans.push_back(Span{1, 0, 1, 0});  // beyond any query the grid serves
            continue;
        }
        const Span span{COARSE.column(lo_x), COARSE.column(hi_x), COARSE.column(lo_z), COARSE.column(hi_z)};
        for (int cz = span.z0; cz <= span.z1; ++cz) {
            for (int cx = span.x0; cx <= span.x1; ++cx) {
                ++counts[static_cast<std::size_t>(cz) * side + cx];
            }
        }
        spans.push_back(span);
    }

    grid.offsets.assign(counts.size() + 1, 0);
    for (std::size_t cell = 0; cell < counts.size(); ++cell) {
        grid.offsets[cell + 1] = grid.offsets[cell] + counts[cell];
    }
    grid.entries.resize(grid.offsets.back());
    std::vector<std::uint32_t> filled(grid.offsets.begin(), grid.offsets.end() - 1);
    std::size_t n = 0;
    for (const std::uint64_t box_index : indices) {
        const Span& span = spans[n++];
        for (int cz = span.z0; cz <= span.z1; ++cz) {
            for (int cx = span.x0; cx <= span.x1; ++cx) {
                grid.entries[filled[static_cast<std::size_t>(cz) * side + cx]++] = box_index;
            }
        }
    }
    return true;
}

// Counts of the unit cells near an obstacle, summed over every rectangle from the grid's
// corner: entry (z, x) of a row FINE.side + 1 long holds the marked cells of columns below x
// and rows below z. A cell is marked where an obstacle box grown by FINE_PAD plus FINE_MARGIN,
// the most the queries serve, touches it. No count exceeds the grid's 25,600 cells, so 16
// bits hold every one.
void count_near_obstacles(std::vector<std::uint16_t>& counts, const BlockWorld& world) {
    const float grow = FINE_PAD + FINE_MARGIN;
    const auto side = static_cast<std::size_t>(FINE.side);
    std::vector<std::uint8_t> marked(side * side, 0);
    for (const std::uint64_t index : world.obstacles) {
        const BlockBox& box = world.boxes[index];
        const float lo_x = std::min(box.min.x, box.max.x) - grow;
        const float hi_x = std::max(box.min.x, box.max.x) + grow;
        const float lo_z = std::min(box.min.z, box.max.z) - grow;
        const float hi_z = std::max(box.min.z, box.max.z) + grow;
        if (hi_x < FINE.origin || lo_x >= FINE.end() || hi_z < FINE.origin || lo_z >= FINE.end()) {
            continue;  // beyond any query the counts serve
        }
        for (int z = FINE.column(lo_z); z <= FINE.column(hi_z); ++z) {
            for (int x = FINE.column(lo_x); x <= FINE.column(hi_x); ++x) {
                marked[static_cast<std::size_t>(z) * side + static_cast<std::size_t>(x)] = 1;
            }
        }
    }
    const std::size_t row = side + 1;
    counts.assign(row * row, 0);
    for (std::size_t z = 0; z < side; ++z) {
        std::uint16_t in_row = 0;
        for (std::size_t x = 0; x < side; ++x) {
            in_row = static_cast<std::uint16_t>(in_row + marked[z * side + x]);
            counts[(z + 1) * row + x + 1] = static_cast<std::uint16_t>(counts[z * row + x + 1] + in_row);
        }
    }
}

constexpr std::int32_t BLOCKED_TABLE_SIDE = 2 * BLOCKED_TABLE_HALF + 1;

bool in_blocked_table(const Cell& cell) {
    return cell.x >= -BLOCKED_TABLE_HALF && cell.x <= BLOCKED_TABLE_HALF && cell.z >= -BLOCKED_TABLE_HALF &&
           cell.z <= BLOCKED_TABLE_HALF;
}

std::size_t blocked_slot(const Cell& cell) {
    return static_cast<std::size_t>(cell.z + BLOCKED_TABLE_HALF) * BLOCKED_TABLE_SIDE +
           static_cast<std::size_t>(cell.x + BLOCKED_TABLE_HALF);
}

void build_obstacle_index(BlockWorld& world) {
    ObstacleIndex& index = world.obstacle_index;
    index = ObstacleIndex{};
    index.generation = world.generation;
    index.obstacle_count = world.obstacles.size();
    index.box_count = world.boxes.size();
    index.blocked_count = world.blocked_cells.size();

    std::vector<std::uint64_t> solids;
    std::vector<std::uint64_t> all(world.boxes.size());
    for (std::size_t n = 0; n < world.boxes.size(); ++n) {
        all[n] = n;
        if (world.boxes[n].solid) {
            solids.push_back(n);
        }
    }
    if (!build_grid(index.obstacle_grid, world.boxes, world.obstacles) ||
        !build_grid(index.solid_grid, world.boxes, solids) || !build_grid(index.box_grid, world.boxes, all)) {
        return;  // left unbuilt: the queries scan everything
    }
    count_near_obstacles(index.near_obstacle_counts, world);
    index.blocked.assign(static_cast<std::size_t>(BLOCKED_TABLE_SIDE) * BLOCKED_TABLE_SIDE, 0);
    for (const Cell& cell : world.blocked_cells) {
        if (in_blocked_table(cell)) {
            index.blocked[blocked_slot(cell)] = 1;
        }
    }
    index.built = true;
}

// A visitor may return false to end the visits early; one that returns
// nothing sees every box.
template <class Visit>
bool keep_visiting(Visit& visit, std::uint64_t index) {
    if constexpr (std::is_same_v<decltype(visit(index)), bool>) {
        return visit(index);
    } else {
        visit(index);
        return true;
    }
}

template <class Visit>
bool visit_all_obstacles(const BlockWorld& world, Visit&& visit) {
    for (const std::uint64_t index : world.obstacles) {
        if (!keep_visiting(visit, index)) {
            return false;
        }
    }
    return true;
}

template <class Visit>
bool visit_cells(const BoxGrid& grid, int cx0, int cx1, int cz0, int cz1, Visit&& visit) {
    for (int cz = cz0; cz <= cz1; ++cz) {
        for (int cx = cx0; cx <= cx1; ++cx) {
            const std::size_t cell = static_cast<std::size_t>(cz) * static_cast<std::size_t>(COARSE.side) + cx;
            for (std::uint32_t n = grid.offsets[cell]; n < grid.offsets[cell + 1]; ++n) {
                if (!keep_visiting(visit, grid.entries[n])) {
                    return false;
                }
            }
        }
    }
    return true;
}

enum class Boxes { obstacles, solids, all };

template <class Visit>
void visit_all(Boxes kind, const BlockWorld& world, Visit&& visit) {
    if (kind == Boxes::obstacles) {
        visit_all_obstacles(world, visit);
        return;
    }
    for (std::size_t index = 0; index < world.boxes.size(); ++index) {
        if (kind == Boxes::all || world.boxes[index].solid) {
            visit(static_cast<std::uint64_t>(index));
        }
    }
}

const BoxGrid& grid_of(Boxes kind, const BlockWorld& world) {
    const ObstacleIndex& index = world.obstacle_index;
    switch (kind) {
        case Boxes::obstacles: return index.obstacle_grid;
        case Boxes::solids: return index.solid_grid;
        case Boxes::all: break;
    }
    return index.box_grid;
}

// Visits (at least) every box of the kind whose x-z extent comes near the
// rectangle.
template <class Visit>
void visit_near(Boxes kind, const BlockWorld& world, float x0, float x1, float z0, float z1, Visit&& visit) {
    x0 -= GRID_MARGIN;
    x1 += GRID_MARGIN;
    z0 -= GRID_MARGIN;
    z1 += GRID_MARGIN;
    if (!index_matches(world) || !COARSE.inside(x0, x1) || !COARSE.inside(z0, z1)) {
        visit_all(kind, world, visit);
        return;
    }
    visit_cells(grid_of(kind, world), COARSE.column(x0), COARSE.column(x1), COARSE.column(z0), COARSE.column(z1),
                visit);
}

// Whether no obstacle box, grown by up to FINE_PAD on x and z, touches the rectangle; false
// also when the marks cannot tell (an index that does not match, a rectangle beyond them).
bool nothing_near(const BlockWorld& world, float x0, float x1, float z0, float z1) {
    x0 -= FINE_MARGIN;
    x1 += FINE_MARGIN;
    z0 -= FINE_MARGIN;
    z1 += FINE_MARGIN;
    if (!index_matches(world) || !FINE.inside(x0, x1) || !FINE.inside(z0, z1)) {
        return false;
    }
    // Inside the grid the unit cells' columns are the truncated offsets from its origin (an
    // offset just short of the far end may round up to it): `column` without its guards, which
    // cost a quarter of this hot check.
    const auto last = static_cast<unsigned>(FINE.side - 1);
    const auto cx1 = std::min(static_cast<unsigned>(x1 - FINE.origin), last);
    const auto cx0 = std::min(static_cast<unsigned>(x0 - FINE.origin), cx1);
    const auto cz1 = std::min<std::size_t>(static_cast<unsigned>(z1 - FINE.origin), last);
    const auto cz0 = std::min<std::size_t>(static_cast<unsigned>(z0 - FINE.origin), cz1);
    const std::size_t row = static_cast<std::size_t>(FINE.side) + 1;
    const std::uint16_t* counts = world.obstacle_index.near_obstacle_counts.data();
    const auto marked = static_cast<std::uint16_t>(counts[(cz1 + 1) * row + cx1 + 1] - counts[cz0 * row + cx1 + 1] -
                                                   counts[(cz1 + 1) * row + cx0] + counts[cz0 * row + cx0]);
    return marked == 0;
}

// The same for a segment padded by `pad`: its bounding rectangle.
bool nothing_near_segment(const BlockWorld& world, const glm::vec3& from, const glm::vec3& to, float pad) {
    return pad <= FINE_PAD && nothing_near(world, std::min(from.x, to.x), std::max(from.x, to.x),
                                           std::min(from.z, to.z), std::max(from.z, to.z));
}

template <class Visit>
void visit_obstacles_near(const BlockWorld& world, float x0, float x1, float z0, float z1, Visit&& visit) {
    visit_near(Boxes::obstacles, world, x0, x1, z0, z1, visit);
}

template <class Visit>
void visit_solids_near(const BlockWorld& world, float x0, float x1, float z0, float z1, Visit&& visit) {
    visit_near(Boxes::solids, world, x0, x1, z0, z1, visit);
}

// Visits (at least) every box of the kind whose x-z extent comes within
// `reach` of the segment, walking the grid columns along the segment's
// longer axis.
template <class Visit>
void visit_along(Boxes kind, const BlockWorld& world, const glm::vec3& from, const glm::vec3& to, float reach,
                 Visit&& visit) {
    const float r = std::max(reach, 0.0f) + GRID_MARGIN;
    const bool along_x = std::fabs(to.x - from.x) >= std::fabs(to.z - from.z);
    const int major = along_x ? 0 : 2;
    const int minor = along_x ? 2 : 0;
    const float major_lo = std::min(from[major], to[major]);
    const float major_hi = std::max(from[major], to[major]);
    const float minor_lo = std::min(from[minor], to[minor]) - r;
    const float minor_hi = std::max(from[minor], to[minor]) + r;
    if (!index_matches(world) || !std::isfinite(r) || !COARSE.inside(major_lo - r, major_hi + r) ||
        !COARSE.inside(minor_lo, minor_hi)) {
        visit_all(kind, world, visit);
        return;
    }
    const BoxGrid& grid = grid_of(kind, world);
    // The minor coordinate at a point of the major axis within the segment. Only the cells to
    // visit depend on it, and the margin covers its rounding, so one division serves every column.
    const float extent = to[major] - from[major];
    const float slope = extent == 0.0f ? 0.0f : (to[minor] - from[minor]) / extent;
    const auto minor_at = [&](float a) { return from[minor] + (a - from[major]) * slope; };
    const int first = COARSE.column(major_lo - r);
    const int last = COARSE.column(major_hi + r);
    for (int column = first; column <= last; ++column) {
        const float column_lo = COARSE.origin + COARSE.cell * static_cast<float>(column);
        const float start = std::clamp(column_lo - r, major_lo, major_hi);
        const float end = std::clamp(column_lo + COARSE.cell + r, major_lo, major_hi);
        const float m0 = minor_at(start);
        const float m1 = minor_at(end);
        const int cm0 = COARSE.column(std::max(std::min(m0, m1) - r, minor_lo));
        const int cm1 = COARSE.column(std::min(std::max(m0, m1) + r, minor_hi));
        if (along_x) {
            if (!visit_cells(grid, column, column, cm0, cm1, visit)) {
                return;
            }
        } else if (!visit_cells(grid, cm0, cm1, column, column, visit)) {
            return;
        }
    }
}

bool overlaps_body_height(float feet, float height, const BlockBox& box) {
    return feet + height > box.min.y + E && box.max.y - E > feet;
}

// A vertical move of the body, shortened by the solid boxes above or below
// its footprint.
float limit_vertical_step(const PlayerMotion& motion, float height, float dy, const BlockWorld& world) {
    const float x = motion.position.x;
    const float y = motion.position.y;
    const float z = motion.position.z;
    visit_solids_near(world, x - H, x + H, z - H, z + H, [&](std::uint64_t index) {
        const BlockBox& box = world.boxes[index];
        if (!box.solid || !footprint_overlaps_xz(x, z, box)) {
            return;
        }
        if (dy > 0.0f && box.min.y + E >= y + height) {
            dy = std::min(dy, std::max(box.min.y - (y + height), 0.0f));
        } else if (dy < 0.0f && y >= box.max.y - E) {
            dy = std::max(dy, std::min(box.max.y - y, 0.0f));
        }
    });
    return dy;
}

void move_vertically(PlayerMotion& motion, float height, float dt, const BlockWorld& world) {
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

// The slab test of a segment against the box [min - pad, max + pad].
SegmentHit slab_hit(const glm::vec3& min, const glm::vec3& max, const glm::vec3& from, const glm::vec3& to,
                    const glm::vec3& pad) {
    float low = 0.0f;
    float high = 1.0f;
    for (int axis = 0; axis < 3; ++axis) {
        const float lo = min[axis] - pad[axis];
        const float hi = max[axis] + pad[axis];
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

}  // namespace

std::int32_t cell_component(float value) {
    // Within the lattice's reach, rounding by hand: the truncation's remainder is exact, and
    // the call to `round` cost more than the rest of a cell look-up.
    if (std::fabs(value) < 1e6f) {
        const auto whole = static_cast<std::int32_t>(value);
        const float remainder = value - static_cast<float>(whole);
        return remainder >= 0.5f ? whole + 1 : remainder <= -0.5f ? whole - 1 : whole;
    }
    return saturate_to_i32(std::round(value));
}

Cell cell_of(const glm::vec3& position) { return Cell{cell_component(position.x), cell_component(position.z)}; }

bool cell_blocked(const BlockWorld& world, const Cell& cell) {
    const ObstacleIndex& index = world.obstacle_index;
    if (index_matches(world) && index.blocked_count == world.blocked_cells.size() && in_blocked_table(cell)) {
        return index.blocked[blocked_slot(cell)] != 0;
    }
    return world.blocked_cells.contains(cell);
}

const std::uint8_t* blocked_table(const BlockWorld& world) {
    const ObstacleIndex& index = world.obstacle_index;
    if (index_matches(world) && index.blocked_count == world.blocked_cells.size()) {
        return index.blocked.data();
    }
    return nullptr;
}

void BlockWorld::rebuild() {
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
    static std::atomic<std::uint64_t> rebuilds{0};
    serial = ++rebuilds;
    build_obstacle_index(*this);
}

SegmentHit segment_box_hit(const BlockWorld& world, const glm::vec3& from, const glm::vec3& to, const glm::vec3& pad,
                           std::size_t index) {
    SUPPORT_ASSERT(index < world.boxes.size());
    const BlockBox& box = world.boxes[index];
    return slab_hit(box.min, box.max, from, to, pad);
}

std::optional<float> segment_blocked(const glm::vec3& from, const glm::vec3& to, const BlockWorld& world, float pad) {
    if (nothing_near_segment(world, from, to, pad)) {
        return std::nullopt;
    }
    const glm::vec3 grow{pad, 0.0f, pad};
    std::optional<float> nearest;
    visit_along(Boxes::obstacles, world, from, to, pad, [&](std::uint64_t index) {
        obstacle_box(world, index);
        const SegmentHit hit = segment_box_hit(world, from, to, grow, static_cast<std::size_t>(index));
        if (hit.hit && (!nearest || support::total_less(hit.entry, *nearest))) {
            nearest = hit.entry;
        }
    });
    return nearest;
}

bool segment_clear(const glm::vec3& from, const glm::vec3& to, const BlockWorld& world, float pad) {
    if (nothing_near_segment(world, from, to, pad)) {
        return true;
    }
    const glm::vec3 grow{pad, 0.0f, pad};
    bool clear = true;
    visit_along(Boxes::obstacles, world, from, to, pad, [&](std::uint64_t index) {
        if (clear) {
            obstacle_box(world, index);
            clear = !segment_box_hit(world, from, to, grow, static_cast<std::size_t>(index)).hit;
        }
        return clear;
    });
    return clear;
}

// ---------------------------------------------------------------------------------------------
// The sight fan. A segment that ends within half a cell of the centre c on each axis stays
// within half a cell's diagonal of the segment from its start to c, and that one lies on the
// ray from c through the start. So a box the segment can meet is one the ray meets, grown by
// the pad, half the diagonal and a slack far above any rounding of the slab test, no farther
// from c than the start. Boxes are filed by the directions their grown rectangle spans, one
// bin more on each side, so a direction that rounds into a neighbouring bin still finds them.

constexpr std::size_t FAN_BINS = 256;
constexpr float FAN_HALF_DIAGONAL = 0.70711f;
constexpr float FAN_SLACK = 0.05f;
constexpr float FAN_DISTANCE_SLACK = 0.01f;
// Closer than this the directions to a box's corners lose precision; such boxes are always tested.
constexpr float FAN_CLOSE = 1.0f;

// A direction as a number in [0, 4) that grows with the angle: a quarter turn per unit.
float pseudo_angle(float x, float z) {
    if (z >= 0.0f) {
        return x >= 0.0f ? z / (x + z) : 1.0f + (-x) / (z - x);
    }
    return x < 0.0f ? 2.0f + (-z) / (-x - z) : 3.0f + x / (x - z);
}

std::size_t fan_bin(float angle) {
    const float scaled = angle * (static_cast<float>(FAN_BINS) / 4.0f);
    return std::min(static_cast<std::size_t>(std::max(scaled, 0.0f)), FAN_BINS - 1);
}

// The bins a rectangle (relative to the centre, not containing it) spans, as a first bin and
// a count going round, one spare bin on each side.
std::pair<std::size_t, std::size_t> fan_arc(float x0, float x1, float z0, float z1) {
    std::array<float, 4> angles{pseudo_angle(x0, z0), pseudo_angle(x1, z0), pseudo_angle(x0, z1), pseudo_angle(x1, z1)};
    std::sort(angles.begin(), angles.end());
    // The arc is the circle without the widest gap between neighbouring corner directions.
    std::size_t after_gap = 0;
    float widest = angles[0] + 4.0f - angles[3];
    for (std::size_t n = 1; n < 4; ++n) {
        if (angles[n] - angles[n - 1] > widest) {
            widest = angles[n] - angles[n - 1];
            after_gap = n;
        }
    }
    const std::size_t first = fan_bin(angles[after_gap]);
    const std::size_t last = fan_bin(angles[(after_gap + 3) % 4]);
    const std::size_t span = (last + FAN_BINS - first) % FAN_BINS + 1;
    return {(first + FAN_BINS - 1) % FAN_BINS, std::min(span + 2, FAN_BINS)};
}

float nearest_box_entry(const glm::vec3& from, const glm::vec3& to, const BlockWorld& world, const glm::vec3& pad) {
    // A minimum that drops NaN entries, so the order of the visits does not matter.
    float nearest = std::numeric_limits<float>::infinity();
    visit_along(Boxes::all, world, from, to, std::max(pad.x, pad.z), [&](std::uint64_t index) {
        const SegmentHit hit = segment_box_hit(world, from, to, pad, static_cast<std::size_t>(index));
        if (hit.hit) {
            nearest = std::min(nearest, hit.entry);
        }
    });
    return nearest;
}

void build_sight_fan(SightFan& fan, const BlockWorld& world, const Cell& cell, float pad) {
    fan.built = false;
    fan.entries.clear();
    fan.close.clear();
    fan.offsets.assign(FAN_BINS + 1, 0);
    fan.world = &world;
    fan.generation = world.generation;
    fan.obstacle_count = world.obstacles.size();
    fan.box_count = world.boxes.size();
    fan.centre_x = static_cast<float>(cell.x);
    fan.centre_z = static_cast<float>(cell.z);
    fan.pad = pad;
    const float grow = pad + FAN_HALF_DIAGONAL + FAN_SLACK;
    if (!std::isfinite(grow) || !(pad >= 0.0f) || std::fabs(fan.centre_x) > 1e6f || std::fabs(fan.centre_z) > 1e6f) {
        return;
    }

    struct Filed {
        SightFan::Entry entry;
        std::size_t first;
        std::size_t span;
    };
    thread_local std::vector<Filed> filed;
    filed.clear();
    for (const std::uint64_t index : world.obstacles) {
        const BlockBox& box = obstacle_box(world, index);
        const float x0 = box.min.x - grow - fan.centre_x;
        const float x1 = box.max.x + grow - fan.centre_x;
        const float z0 = box.min.z - grow - fan.centre_z;
        const float z1 = box.max.z + grow - fan.centre_z;
        if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(z0) || !std::isfinite(z1) ||
            !std::isfinite(box.min.y) || !std::isfinite(box.max.y)) {
            return;  // left unbuilt: every segment takes the full test
        }
        const float dx = std::max({x0, -x1, 0.0f});
        const float dz = std::max({z0, -z1, 0.0f});
        const float reach = std::sqrt(dx * dx + dz * dz);
        const SightFan::Entry entry{box.min, box.max, reach - FAN_DISTANCE_SLACK};
        if (!(reach >= FAN_CLOSE) || x0 > x1 || z0 > z1) {
            fan.close.push_back(entry);
            continue;
        }
        const auto [first, span] = fan_arc(x0, x1, z0, z1);
        filed.push_back(Filed{entry, first, span});
    }
    // Filed nearest first, so that every bin lists its boxes nearest first.
    std::sort(filed.begin(), filed.end(), [](const Filed& a, const Filed& b) { return a.entry.reach < b.entry.reach; });
    for (const Filed& f : filed) {
        for (std::size_t n = 0, bin = f.first; n < f.span; ++n, bin = bin + 1 == FAN_BINS ? 0 : bin + 1) {
            ++fan.offsets[bin + 1];
        }
    }
    for (std::size_t bin = 0; bin < FAN_BINS; ++bin) {
        fan.offsets[bin + 1] += fan.offsets[bin];
    }
    fan.entries.resize(fan.offsets[FAN_BINS]);
    thread_local std::vector<std::uint32_t> fill;
    fill.assign(fan.offsets.begin(), fan.offsets.end() - 1);
    for (const Filed& f : filed) {
        for (std::size_t n = 0, bin = f.first; n < f.span; ++n, bin = bin + 1 == FAN_BINS ? 0 : bin + 1) {
            fan.entries[fill[bin]++] = f.entry;
        }
    }
    fan.built = true;
}

std::optional<bool> sight_fan_clear(const SightFan& fan, const glm::vec3& from, const glm::vec3& to,
                                    const BlockWorld& world, float pad) {
    if (!fan.built || fan.world != &world || fan.generation != world.generation ||
        fan.obstacle_count != world.obstacles.size() || fan.box_count != world.boxes.size() || fan.pad != pad) {
        return std::nullopt;
    }
    if (!(std::fabs(to.x - fan.centre_x) <= 0.5f) || !(std::fabs(to.z - fan.centre_z) <= 0.5f)) {
        return std::nullopt;
    }
    const float vx = from.x - fan.centre_x;
    const float vz = from.z - fan.centre_z;
    const float length_squared = vx * vx + vz * vz;
    if (!(length_squared >= FAN_CLOSE * FAN_CLOSE) || !std::isfinite(length_squared) || !std::isfinite(from.y) ||
        !std::isfinite(to.y)) {
        return std::nullopt;
    }
    const glm::vec3 grow{pad, 0.0f, pad};
    for (const SightFan::Entry& entry : fan.close) {
        if (slab_hit(entry.min, entry.max, from, to, grow).hit) {
            return false;
        }
    }
    const float length = std::sqrt(length_squared) + FAN_DISTANCE_SLACK;
    const std::size_t bin = fan_bin(pseudo_angle(vx, vz));
    for (std::uint32_t n = fan.offsets[bin]; n < fan.offsets[bin + 1]; ++n) {
        const SightFan::Entry& entry = fan.entries[n];
        if (entry.reach > length) {
            break;
        }
        if (slab_hit(entry.min, entry.max, from, to, grow).hit) {
            return false;
        }
    }
    return true;
}

void slide_footprint(glm::vec3& position, const glm::vec3& step, const BlockWorld& world) {
    float x = position.x;
    float z = position.z;

    // Each pass looks at the boxes its swept footprint may meet; in the open there are none, and
    // one look at the region both passes sweep tells.
    float sx = step.x;
    const float x0 = x - H + std::min(sx, 0.0f), x1 = x + H + std::max(sx, 0.0f);
    const float z0 = z - H + std::min(step.z, 0.0f), z1 = z + H + std::max(step.z, 0.0f);
    const bool open = nothing_near(world, x0, x1, z0, z1);
    if (!open) {
        visit_obstacles_near(world, x0, x1, z - H, z + H, [&](std::uint64_t index) {
            const BlockBox& box = obstacle_box(world, index);
            if (footprint_overlaps(z, box.min.z, box.max.z)) {
                sx = limit_axis_step(x, sx, box.min.x, box.max.x);
            }
        });
    }
    x = clamp_to_bound(x + sx);

    float sz = step.z;
    // The second pass sweeps from the moved x, inside the region looked at unless the bound moved it.
    const bool moved_within = x - H >= x0 && x + H <= x1;
    if (!(open && moved_within) && !nothing_near(world, x - H, x + H, z0, z1)) {
        visit_obstacles_near(world, x - H, x + H, z0, z1, [&](std::uint64_t index) {
            const BlockBox& box = obstacle_box(world, index);
            if (footprint_overlaps(x, box.min.x, box.max.x)) {
                sz = limit_axis_step(z, sz, box.min.z, box.max.z);
            }
        });
    }
    z = clamp_to_bound(z + sz);

    position.x = x;
    position.z = z;
}

bool footprint_is_free(const glm::vec3& point, const BlockWorld& world) {
    return std::fabs(point.x) < WORLD_BOUND && std::fabs(point.z) < WORLD_BOUND && footprint_clear(point, world);
}

bool footprint_clear(const glm::vec3& point, const BlockWorld& world) {
    if (nothing_near(world, point.x - H, point.x + H, point.z - H, point.z + H)) {
        return true;
    }
    bool touches = false;
    visit_obstacles_near(world, point.x - H, point.x + H, point.z - H, point.z + H, [&](std::uint64_t index) {
        touches = touches || footprint_overlaps_xz(point.x, point.z, obstacle_box(world, index));
    });
    return !touches;
}

glm::vec3 move_direction(float input_x, float input_y, float yaw) {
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

void can_stand_up(PlayerMotion& motion, bool want_crouch, std::span<const BlockBox> boxes) {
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
                 const BlockWorld& world) {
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

    // Each pass takes the nearest stop over the boxes, so visiting only the
    // boxes near the move gives the same step.
    float dx = motion.velocity.x * dt;
    visit_solids_near(world, start_x - H + std::min(dx, 0.0f), start_x + H + std::max(dx, 0.0f), start_z - H,
                      start_z + H, [&](std::uint64_t index) {
                          const BlockBox& box = world.boxes[index];
                          if (box.solid && overlaps_body_height(y, height, box) &&
                              footprint_overlaps(start_z, box.min.z, box.max.z)) {
                              dx = limit_axis_step(start_x, dx, box.min.x, box.max.x);
                          }
                      });
    const float moved_x = start_x + dx;

    float dz = motion.velocity.z * dt;
    visit_solids_near(world, moved_x - H, moved_x + H, start_z - H + std::min(dz, 0.0f),
                      start_z + H + std::max(dz, 0.0f), [&](std::uint64_t index) {
                          const BlockBox& box = world.boxes[index];
                          if (box.solid && overlaps_body_height(y, height, box) &&
                              footprint_overlaps(moved_x, box.min.x, box.max.x)) {
                              dz = limit_axis_step(start_z, dz, box.min.z, box.max.z);
                          }
                      });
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

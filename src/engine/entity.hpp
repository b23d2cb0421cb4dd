#pragma once
// Entity ids: an index into the world's slots plus a generation, so that an
// id kept after its entity was despawned never names the slot's next owner.

#include <compare>
#include <cstdint>
#include <functional>
#include <vector>

namespace engine {

struct Entity {
    std::uint32_t index = UINT32_MAX;
    std::uint32_t generation = 0;

    static constexpr Entity placeholder() { return Entity{}; }
    constexpr bool is_placeholder() const { return index == UINT32_MAX; }
    // One number for logs and maps: generation in the high half.
    constexpr std::uint64_t bits() const { return (std::uint64_t{generation} << 32) | index; }

    friend constexpr auto operator<=>(const Entity&, const Entity&) = default;
};

namespace detail {

// Makes room for `extra` more elements, never by less than doubling, so that
// many small reservations still grow the vector geometrically.
template <class Vector>
void reserve_room(Vector& values, std::size_t extra) {
    const std::size_t wanted = values.size() + extra;
    if (wanted > values.capacity()) {
        values.reserve(wanted > 2 * values.capacity() ? wanted : 2 * values.capacity());
    }
}

}  // namespace detail

// Hands out entity ids and recycles despawned slots with a new generation.
class Entities {
public:
    Entity allocate();
    // An id that is not alive yet: its slot is taken, but nothing sees the
    // entity until activate() (a spawn queued until a sync point).
    Entity reserve_id();
    // Makes a reserved id alive; false for any other id.
    bool activate(Entity entity);
    // False when the id is stale or was never handed out.
    bool free(Entity entity);
    bool is_alive(Entity entity) const {
        return entity.index < slots_.size() && slots_[entity.index].alive &&
               slots_[entity.index].generation == entity.generation;
    }
    std::size_t alive_count() const { return alive_count_; }
    // Slot count, for iterating every live entity in index order.
    std::uint32_t slot_count() const { return static_cast<std::uint32_t>(slots_.size()); }
    // The live entity in a slot, or a placeholder when the slot is free.
    Entity at_slot(std::uint32_t index) const {
        const Slot& slot = slots_[index];
        return slot.alive ? Entity{index, slot.generation} : Entity::placeholder();
    }
    // Room for `count` more entities; returns the slot count they reach.
    std::size_t reserve(std::size_t count) {
        const std::size_t recycled = count < free_list_.size() ? count : free_list_.size();
        detail::reserve_room(slots_, count - recycled);
        return slots_.size() + (count - recycled);
    }

private:
    struct Slot {
        std::uint32_t generation = 0;
        bool alive = false;
        bool reserved = false;
    };
    std::uint32_t take_slot();
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> free_list_;
    std::size_t alive_count_ = 0;
};

}  // namespace engine

template <>
struct std::hash<engine::Entity> {
    std::size_t operator()(const engine::Entity& entity) const noexcept {
        return std::hash<std::uint64_t>{}(entity.bits());
    }
};

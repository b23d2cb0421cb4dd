/*
 * Moves slots from free to alive, either directly or through a reserved stage that is not yet
 * counted as alive. Freed slots are reused last in, first out, before the table grows.
 */
#include "engine/entity.hpp"

namespace engine {

std::uint32_t Entities::take_slot() {
    if (!free_list_.empty()) {
        const std::uint32_t index = free_list_.back();
        free_list_.pop_back();
        return index;
    }
    slots_.push_back(Slot{});
    return static_cast<std::uint32_t>(slots_.size() - 1);
}

Entity Entities::allocate() {
    const std::uint32_t index = take_slot();
    slots_[index].alive = true;
    ++alive_count_;
    return Entity{index, slots_[index].generation};
}

Entity Entities::reserve_id() {
    const std::uint32_t index = take_slot();
    slots_[index].reserved = true;
    return Entity{index, slots_[index].generation};
}

// The generation must match too, and clearing the reserved flag makes a second call fail.
bool Entities::activate(Entity entity) {
    if (entity.index >= slots_.size()) {
        return false;
    }
    Slot& slot = slots_[entity.index];
    if (!slot.reserved || slot.generation != entity.generation) {
        return false;
    }
    slot.reserved = false;
    slot.alive = true;
    ++alive_count_;
    return true;
}

bool Entities::free(Entity entity) {
    if (!is_alive(entity)) {
        return false;
    }
    Slot& slot = slots_[entity.index];
    slot.alive = false;
    // Makes old ids stale: after index 3, generation 0 is freed, the slot's next id has generation
    // 1.
    ++slot.generation;
    free_list_.push_back(entity.index);
    --alive_count_;
    return true;
}

}  // namespace engine

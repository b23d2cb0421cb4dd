#include "engine/entity.hpp"

namespace engine {

Entity Entities::allocate() {
    ++alive_count_;
    if (!free_list_.empty()) {
        const std::uint32_t index = free_list_.back();
        free_list_.pop_back();
        slots_[index].alive = true;
        return Entity{index, slots_[index].generation};
    }
    slots_.push_back(Slot{0, true});
    return Entity{static_cast<std::uint32_t>(slots_.size() - 1), 0};
}

bool Entities::free(Entity entity) {
    if (!is_alive(entity)) {
        return false;
    }
    Slot& slot = slots_[entity.index];
    slot.alive = false;
    ++slot.generation;
    free_list_.push_back(entity.index);
    --alive_count_;
    return true;
}

}  // namespace engine

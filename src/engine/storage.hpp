/*
 * Keeps the values of one component type with direct lookup by entity and no gaps between values.
 * entities_, ticks_ and values_ run in parallel: one position means the same entity in all three,
 * and sparse_ leads from an entity's index to that position. insert and remove must keep all four
 * in step. StorageBase holds what does not depend on T, so code that does not know the type can
 * still remove a value or read its ticks.
 */
#pragma once
// Per-type component storage: a sparse set. Values sit packed in a vector
// (fast iteration); a sparse table maps entity index to packed position.
// Each value carries the ticks at which it was added and last changed.

#include "engine/entity.hpp"

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine {

using Tick = std::uint64_t;

struct ComponentTicks {
    Tick added = 0;
    Tick changed = 0;
};

class StorageBase {
public:
    // Marks a sparse slot without a value; it must not be used as a position.
    static constexpr std::uint32_t ABSENT = UINT32_MAX;

    virtual ~StorageBase() = default;
    virtual bool remove(Entity entity) = 0;
    virtual std::string_view component_name() const = 0;

    std::size_t size() const { return entities_.size(); }
    const std::vector<Entity>& entities() const { return entities_; }
    // Packed position of the entity's value, or ABSENT.
    std::uint32_t position_of(std::uint32_t entity_index) const {
        return entity_index < sparse_.size() ? sparse_[entity_index] : ABSENT;
    }
    bool contains(Entity entity) const {
        const std::uint32_t position = position_of(entity.index);
        // Compares the whole handle, so a different entity with the same index is not taken for
        // the owner.
        return position != ABSENT && entities_[position] == entity;
    }
    // Unchecked: the position must be below size().
    ComponentTicks& ticks_at(std::uint32_t position) { return ticks_[position]; }
    const ComponentTicks& ticks_at(std::uint32_t position) const { return ticks_[position]; }

protected:
    std::vector<std::uint32_t> sparse_;
    std::vector<Entity> entities_;
    std::vector<ComponentTicks> ticks_;
};

template <class T>
class Storage final : public StorageBase {
    // std::vector<bool> packs bits and cannot give out the bool& that insert and value_at return.
    static_assert(!std::is_same_v<T, bool>, "wrap a flag in a named struct to use it as a component");

public:
    std::string_view component_name() const override;

    // Inserts or replaces; a replacement counts as a change, not an addition.
    T& insert(Entity entity, T value, Tick tick) {
        const std::uint32_t existing = position_of(entity.index);
        if (existing != ABSENT) {
            values_[existing] = std::move(value);
            ticks_[existing].changed = tick;
            return values_[existing];
        }
        if (entity.index >= sparse_.size()) {
            // Inserting index 9 into an empty table makes ten slots, of which nine stay ABSENT.
            sparse_.resize(static_cast<std::size_t>(entity.index) + 1, ABSENT);
        }
        sparse_[entity.index] = static_cast<std::uint32_t>(entities_.size());
        entities_.push_back(entity);
        values_.push_back(std::move(value));
        ticks_.push_back(ComponentTicks{tick, tick});
        return values_.back();
    }

    // Fills the gap with the last value instead of shifting the rest: removing A from A, B, C
    // leaves C, B, and C's sparse slot becomes 0. Positions and pointers held across the call may
    // then refer to another entity.
    bool remove(Entity entity) override {
        if (!contains(entity)) {
            return false;
        }
        const std::uint32_t position = sparse_[entity.index];
        const std::uint32_t last = static_cast<std::uint32_t>(entities_.size() - 1);
        if (position != last) {
            values_[position] = std::move(values_[last]);
            entities_[position] = entities_[last];
            ticks_[position] = ticks_[last];
            sparse_[entities_[position].index] = position;
        }
        values_.pop_back();
        entities_.pop_back();
        ticks_.pop_back();
        sparse_[entity.index] = ABSENT;
        return true;
    }

    // Room for `extra` more values, for entities with indices below `index_bound`.
    void reserve(std::size_t extra, std::size_t index_bound) {
        detail::reserve_room(entities_, extra);
        detail::reserve_room(ticks_, extra);
        detail::reserve_room(values_, extra);
        if (index_bound > sparse_.size()) {
            // This table grows with entity indices, not with the number of values: size 100 and
            // bound 250 ask for room for 150 more.
            detail::reserve_room(sparse_, index_bound - sparse_.size());
        }
    }

    // Null when the entity has no value here. An insert may reallocate, so do not keep the pointer
    // across one.
    T* get(Entity entity) { return contains(entity) ? &values_[sparse_[entity.index]] : nullptr; }
    const T* get(Entity entity) const { return contains(entity) ? &values_[sparse_[entity.index]] : nullptr; }
    T& value_at(std::uint32_t position) { return values_[position]; }
    const T& value_at(std::uint32_t position) const { return values_[position]; }

private:
    std::vector<T> values_;
};

}  // namespace engine

#include "engine/type_name.hpp"

template <class T>
std::string_view engine::Storage<T>::component_name() const {
    return type_name<T>();
}

#pragma once
// Parent–child links. Both sides are components kept in step by the world
// (World::add_child, World::remove_parent, World::despawn); do not insert
// them by hand.

#include "engine/entity.hpp"

#include <cstddef>
#include <vector>

namespace engine {

// On a child: the entity it hangs under.
struct Parent {
    Entity entity;
    Entity get() const { return entity; }
};

// On a parent: its children, in the order they were attached.
struct Children {
    std::vector<Entity> entities;

    auto begin() const { return entities.begin(); }
    auto end() const { return entities.end(); }
    std::size_t size() const { return entities.size(); }
    bool empty() const { return entities.empty(); }
    Entity operator[](std::size_t position) const { return entities[position]; }
};

}  // namespace engine

/*
 * Keeps the hierarchy consistent while entities are linked, moved and despawned, and runs the
 * message updaters. Each link is stored twice, as Parent on the child and as an entry in the
 * parent's Children, and add_child and remove_parent edit both sides together. Despawning unlinks
 * the top entity first, then takes its subtree apart from the leaves up.
 */
#include "engine/world.hpp"

#include <algorithm>

namespace engine {

World::World() = default;
World::~World() = default;

Entity World::spawn_empty() { return entities_.allocate(); }

bool World::despawn(Entity entity) {
    if (!is_alive(entity)) {
        return false;
    }
    // Must come first: it reads the Parent component that despawn_tree strips, and a surviving
    // parent would otherwise keep a dead id in its list.
    remove_parent(entity);
    despawn_tree(entity);
    return true;
}

void World::despawn_tree(Entity entity) {
    if (const Children* children = get<Children>(entity)) {
        // Copy: despawning a child edits nothing here, but keep the walk safe.
        const std::vector<Entity> below = children->entities;
        for (Entity child : below) {
            if (is_alive(child)) {
                despawn_tree(child);
            }
        }
    }
    // Slots are indexed by type, so a type without a storage can leave a null gap.
    for (auto& storage : storages_) {
        if (storage) {
            storage->remove(entity);
        }
    }
    entities_.free(entity);
}

namespace {

bool is_ancestor(const World& world, Entity candidate, Entity of) {
    for (Entity above = world.parent_of(of); !above.is_placeholder(); above = world.parent_of(above)) {
        if (above == candidate) {
            return true;
        }
    }
    return false;
}

}  // namespace

// The ancestor test keeps the links a tree. With A above B, add_child(B, A) is refused; a loop
// would make is_ancestor and despawn_tree run without end.
bool World::add_child(Entity parent, Entity child) {
    if (!is_alive(parent) || !is_alive(child) || parent == child || is_ancestor(*this, child, parent)) {
        return false;
    }
    if (parent_of(child) == parent) {
        return true;
    }
    remove_parent(child);
    storage_or_create<Parent>().insert(child, Parent{parent}, change_tick_);
    Storage<Children>& all_children = storage_or_create<Children>();
    if (Children* existing = all_children.get(parent)) {
        existing->entities.push_back(child);
        // The list was edited in place, so its changed tick is set by hand.
        all_children.ticks_at(all_children.position_of(parent.index)).changed = change_tick_;
    } else {
        all_children.insert(parent, Children{{child}}, change_tick_);
    }
    return true;
}

bool World::remove_parent(Entity child) {
    const Parent* link = get<Parent>(child);
    if (link == nullptr) {
        return false;
    }
    // Copied out because link points into the storage the next line removes from.
    const Entity parent = link->entity;
    storage<Parent>()->remove(child);
    Storage<Children>* all_children = storage<Children>();
    if (Children* siblings = all_children ? all_children->get(parent) : nullptr) {
        std::erase(siblings->entities, child);
        if (siblings->entities.empty()) {
            all_children->remove(parent);
        } else {
            all_children->ticks_at(all_children->position_of(parent.index)).changed = change_tick_;
        }
    }
    return true;
}

Entity World::parent_of(Entity entity) const {
    const Parent* link = get<Parent>(entity);
    return link ? link->entity : Entity::placeholder();
}

std::span<const Entity> World::children_of(Entity entity) const {
    const Children* children = get<Children>(entity);
    // The span views the stored list, so linking or unlinking children can invalidate it.
    return children ? std::span<const Entity>(children->entities) : std::span<const Entity>();
}

void World::update_messages() {
    for (auto& update : message_updaters_) {
        update(*this);
    }
}

}  // namespace engine

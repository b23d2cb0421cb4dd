#pragma once
// Commands: structural changes (spawn, insert, remove, despawn, parent links,
// resources) queued by a system and applied to the world at a sync point.
// The schedule applies a system's commands right after that system has run,
// so every system that runs later in the frame sees them.
//
// A spawned entity's id is handed out at once (so it can be linked, stored
// and named in later commands), but the entity comes alive, with its
// components, only at the sync point: until then no query sees it. Commands
// aimed at an entity that is gone by then are dropped.

#include "engine/entity.hpp"
#include "engine/world.hpp"

#include <functional>
#include <tuple>
#include <utility>
#include <vector>

namespace engine {

using Command = std::move_only_function<void(World&)>;

class CommandQueue {
public:
    void push(Command command) { commands_.push_back(std::move(command)); }
    // Counts a queued spawn of these components, so that applying many
    // spawns reserves their storage once.
    template <class... Components>
    void count_spawn() {
        if constexpr (sizeof...(Components) > 0) {
            note_spawn(&reserve_for<std::decay_t<Components>...>);
        }
    }
    // Runs the queued commands in order; commands queued while applying run too.
    void apply(World& world);
    bool empty() const { return commands_.empty(); }
    std::size_t size() const { return commands_.size(); }

private:
    using Reserve = void (*)(World&, std::size_t);
    // Spawns of one component set, keyed by that set's reserve function.
    struct SpawnBatch {
        Reserve reserve;
        std::size_t count;
    };
    template <class... Components>
    static void reserve_for(World& world, std::size_t count) {
        world.reserve_components<Components...>(count);
    }
    void note_spawn(Reserve reserve);

    std::vector<Command> commands_;
    std::vector<SpawnBatch> spawn_batches_;
};

class Commands;

class EntityCommands {
public:
    EntityCommands(Commands& commands, Entity entity) : commands_(&commands), entity_(entity) {}

    Entity id() const { return entity_; }
    template <class... Components>
    EntityCommands& insert(Components&&... components);
    template <class T>
    EntityCommands& remove();
    // Despawns the entity with all its descendants.
    void despawn();
    EntityCommands& set_parent(Entity parent);
    EntityCommands& remove_parent();
    EntityCommands& add_child(Entity child);
    // Spawns children: `with_children([&](ChildSpawner& children) { children.spawn(...); })`.
    template <class Build>
    EntityCommands& with_children(Build&& build);

private:
    Commands* commands_;
    Entity entity_;
};

// Spawns entities under one parent, in order.
class ChildSpawner {
public:
    ChildSpawner(Commands& commands, Entity parent) : commands_(&commands), parent_(parent) {}
    template <class... Components>
    EntityCommands spawn(Components&&... components);
    Entity parent() const { return parent_; }

private:
    Commands* commands_;
    Entity parent_;
};

class Commands {
public:
    Commands(World& world, CommandQueue& queue) : world_(&world), queue_(&queue) {}

    template <class... Components>
    EntityCommands spawn(Components&&... components) {
        const Entity entity = world_->reserve_entity();
        queue_->count_spawn<Components...>();
        push([entity, values = std::make_tuple(std::forward<Components>(components)...)](World& world) mutable {
            std::apply([&](auto&&... parts) { world.spawn_reserved(entity, std::move(parts)...); }, values);
        });
        return EntityCommands(*this, entity);
    }
    EntityCommands entity(Entity entity) { return EntityCommands(*this, entity); }
    void despawn(Entity entity) {
        push([entity](World& world) { world.despawn(entity); });
    }

    template <class T>
    void insert_resource(T value) {
        push([value = std::move(value)](World& world) mutable { world.insert_resource(std::move(value)); });
    }
    template <class T>
    void init_resource() {
        push([](World& world) { world.init_resource<T>(); });
    }
    template <class T>
    void remove_resource() {
        push([](World& world) { world.remove_resource<T>(); });
    }
    // Any change to the world, applied at the sync point.
    void queue(Command command) { push(std::move(command)); }

    void push(Command command) { queue_->push(std::move(command)); }

private:
    World* world_;
    CommandQueue* queue_;
};

template <class... Components>
EntityCommands& EntityCommands::insert(Components&&... components) {
    const Entity entity = entity_;
    commands_->push([entity, values = std::make_tuple(std::forward<Components>(components)...)](World& world) mutable {
        std::apply([&](auto&&... parts) { world.insert(entity, std::move(parts)...); }, values);
    });
    return *this;
}

template <class T>
EntityCommands& EntityCommands::remove() {
    const Entity entity = entity_;
    commands_->push([entity](World& world) { world.remove<T>(entity); });
    return *this;
}

template <class Build>
EntityCommands& EntityCommands::with_children(Build&& build) {
    ChildSpawner spawner(*commands_, entity_);
    std::forward<Build>(build)(spawner);
    return *this;
}

template <class... Components>
EntityCommands ChildSpawner::spawn(Components&&... components) {
    EntityCommands child = commands_->spawn(std::forward<Components>(components)...);
    child.set_parent(parent_);
    return child;
}

}  // namespace engine

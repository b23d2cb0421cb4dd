#pragma once
// The world: entities, their components (one sparse-set storage per type),
// resources (one value per type) and message queues.
//
// Change detection works on ticks. The world's change tick grows by one for
// every system run and every application of queued commands; a component
// remembers the tick it was added at and the tick it was last changed at,
// and a system sees `Added`/`Changed` for ticks after its own previous run.

#include "engine/entity.hpp"
#include "engine/fatal.hpp"
#include "engine/hierarchy.hpp"
#include "engine/messages.hpp"
#include "engine/storage.hpp"
#include "engine/type_name.hpp"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine {

class World;

template <class... Terms>
class Query;

// Hook for components that bring others along (Transform brings
// GlobalTransform). Specialise next to the component.
template <class T>
struct ComponentHooks {
    static void on_insert(World&, Entity) {}
};

struct ResourceTicks {
    Tick added = 0;
    Tick changed = 0;
};

class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // --- entities ---------------------------------------------------------
    Entity spawn_empty();
    template <class... Components>
    Entity spawn(Components&&... components) {
        const Entity entity = spawn_empty();
        (insert_one(entity, std::forward<Components>(components)), ...);
        return entity;
    }
    // An id for an entity spawned later (by a queued command): it can be
    // stored and named in further commands, but is not alive and no query
    // sees it until spawn_reserved().
    Entity reserve_entity() { return entities_.reserve_id(); }
    // Makes a reserved id alive with its components. False (and nothing
    // happens) for an id that is not a pending reservation.
    template <class... Components>
    bool spawn_reserved(Entity entity, Components&&... components) {
        if (!entities_.activate(entity)) {
            return false;
        }
        (insert_one(entity, std::forward<Components>(components)), ...);
        return true;
    }
    // Room for `count` more entities holding these components, so that a
    // batch of spawns grows each vector once instead of doubling its way up.
    template <class... Components>
    void reserve(std::size_t count) {
        const std::size_t slots = entities_.reserve(count);
        (storage_or_create<std::decay_t<Components>>().reserve(count, slots), ...);
    }
    // As reserve(), for entities whose ids are already handed out.
    template <class... Components>
    void reserve_components(std::size_t count) {
        (storage_or_create<std::decay_t<Components>>().reserve(count, entities_.slot_count()), ...);
    }
    // Adds or replaces components. False (and nothing happens) for a dead entity.
    template <class... Components>
    bool insert(Entity entity, Components&&... components) {
        if (!is_alive(entity)) {
            return false;
        }
        (insert_one(entity, std::forward<Components>(components)), ...);
        return true;
    }
    template <class T>
    bool remove(Entity entity) {
        static_assert(!std::is_same_v<T, Parent> && !std::is_same_v<T, Children>,
                      "use World::remove_parent to unlink entities");
        Storage<T>* found = storage<T>();
        return found != nullptr && found->remove(entity);
    }
    // Despawns the entity and all its descendants, and detaches it from its
    // parent. False for an entity that is not alive.
    bool despawn(Entity entity);
    bool is_alive(Entity entity) const { return entities_.is_alive(entity); }
    std::size_t entity_count() const { return entities_.alive_count(); }
    const Entities& entities() const { return entities_; }

    template <class T>
    bool has(Entity entity) const {
        const Storage<T>* found = storage<T>();
        return found != nullptr && found->contains(entity);
    }
    // Read access; does not count as a change.
    template <class T>
    const T* get(Entity entity) const {
        const Storage<T>* found = storage<T>();
        return found ? found->get(entity) : nullptr;
    }
    // Write access; marks the component changed.
    template <class T>
    T* get_mut(Entity entity) {
        Storage<T>* found = storage<T>();
        if (found == nullptr) {
            return nullptr;
        }
        const std::uint32_t position = found->position_of(entity.index);
        if (position == StorageBase::ABSENT || found->entities()[position] != entity) {
            return nullptr;
        }
        found->ticks_at(position).changed = change_tick_;
        return &found->value_at(position);
    }

    // --- hierarchy --------------------------------------------------------
    // Moves `child` under `parent` (detaching it from any previous parent).
    // Refused (false) when either is dead, they are the same entity, or
    // `child` is an ancestor of `parent`.
    bool add_child(Entity parent, Entity child);
    bool remove_parent(Entity child);
    // Placeholder when the entity has no parent.
    Entity parent_of(Entity entity) const;
    std::span<const Entity> children_of(Entity entity) const;

    // --- resources --------------------------------------------------------
    template <class T>
    T& insert_resource(T value) {
        const std::size_t index = type_index<std::decay_t<T>>();
        if (index >= resources_.size()) {
            resources_.resize(index + 1);
        }
        auto& slot = resources_[index];
        if (slot) {
            auto& typed = static_cast<ResourceSlot<std::decay_t<T>>&>(*slot);
            typed.value = std::move(value);
            typed.ticks.changed = change_tick_;
            return typed.value;
        }
        auto created = std::make_unique<ResourceSlot<std::decay_t<T>>>(std::move(value));
        created->ticks = ResourceTicks{change_tick_, change_tick_};
        T& stored = created->value;
        slot = std::move(created);
        return stored;
    }
    // Inserts a default-constructed resource unless one exists.
    template <class T>
    T& init_resource() {
        if (T* existing = get_resource<T>()) {
            return *existing;
        }
        return insert_resource<T>(T{});
    }
    template <class T>
    bool remove_resource() {
        const std::size_t index = type_index<T>();
        if (index >= resources_.size() || !resources_[index]) {
            return false;
        }
        resources_[index].reset();
        return true;
    }
    template <class T>
    bool contains_resource() const {
        const std::size_t index = type_index<T>();
        return index < resources_.size() && resources_[index] != nullptr;
    }
    template <class T>
    T* get_resource() {
        ResourceSlot<T>* slot = resource_slot<T>();
        return slot ? &slot->value : nullptr;
    }
    template <class T>
    const T* get_resource() const {
        const std::size_t index = type_index<T>();
        if (index >= resources_.size() || !resources_[index]) {
            return nullptr;
        }
        return &static_cast<const ResourceSlot<T>&>(*resources_[index]).value;
    }
    // A copy of the resource, or a default one when there is none.
    template <class T>
    T resource_or_default() const {
        const T* found = get_resource<T>();
        return found ? *found : T{};
    }
    // Stops the program when the resource is missing.
    template <class T>
    T& resource() {
        T* found = get_resource<T>();
        if (found == nullptr) {
            fatal(std::string("resource `") + std::string(type_name<T>()) + "` does not exist");
        }
        return *found;
    }
    template <class T>
    const T& resource() const {
        const T* found = get_resource<T>();
        if (found == nullptr) {
            fatal(std::string("resource `") + std::string(type_name<T>()) + "` does not exist");
        }
        return *found;
    }
    // As resource(), and marks it changed.
    template <class T>
    T& resource_mut() {
        ResourceSlot<T>* slot = resource_slot<T>();
        if (slot == nullptr) {
            fatal(std::string("resource `") + std::string(type_name<T>()) + "` does not exist");
        }
        slot->ticks.changed = change_tick_;
        return slot->value;
    }
    template <class T>
    ResourceTicks* resource_ticks() {
        ResourceSlot<T>* slot = resource_slot<T>();
        return slot ? &slot->ticks : nullptr;
    }

    // --- messages ---------------------------------------------------------
    // Registers the message type (idempotent) so that its buffers swap each frame.
    template <class T>
    Messages<T>& add_message() {
        if (Messages<T>* existing = get_resource<Messages<T>>()) {
            return *existing;
        }
        message_updaters_.push_back([](World& world) { world.resource<Messages<T>>().update(); });
        return insert_resource(Messages<T>{});
    }
    template <class T>
    void write_message(T message) {
        add_message<T>().write(std::move(message));
    }
    // Swaps the buffers of every registered message type (once per frame).
    void update_messages();

    // --- queries and systems ----------------------------------------------
    // A query outside any system: every component counts as added and changed.
    template <class... Terms>
    Query<Terms...> query();

    // --- ticks and storages -----------------------------------------------
    Tick change_tick() const { return change_tick_; }
    Tick increment_change_tick() { return ++change_tick_; }

    template <class T>
    Storage<T>* storage() {
        const std::size_t index = type_index<T>();
        return index < storages_.size() ? static_cast<Storage<T>*>(storages_[index].get()) : nullptr;
    }
    template <class T>
    const Storage<T>* storage() const {
        const std::size_t index = type_index<T>();
        return index < storages_.size() ? static_cast<const Storage<T>*>(storages_[index].get()) : nullptr;
    }
    template <class T>
    Storage<T>& storage_or_create() {
        const std::size_t index = type_index<T>();
        if (index >= storages_.size()) {
            storages_.resize(index + 1);
        }
        if (!storages_[index]) {
            storages_[index] = std::make_unique<Storage<T>>();
        }
        return static_cast<Storage<T>&>(*storages_[index]);
    }

private:
    struct ResourceSlotBase {
        virtual ~ResourceSlotBase() = default;
        ResourceTicks ticks;
    };
    template <class T>
    struct ResourceSlot final : ResourceSlotBase {
        explicit ResourceSlot(T v) : value(std::move(v)) {}
        T value;
    };

    template <class T>
    ResourceSlot<T>* resource_slot() {
        const std::size_t index = type_index<T>();
        if (index >= resources_.size() || !resources_[index]) {
            return nullptr;
        }
        return static_cast<ResourceSlot<T>*>(resources_[index].get());
    }

    template <class C>
    void insert_one(Entity entity, C&& component) {
        using T = std::decay_t<C>;
        static_assert(!std::is_same_v<T, Parent> && !std::is_same_v<T, Children>,
                      "use World::add_child to link entities");
        storage_or_create<T>().insert(entity, std::forward<C>(component), change_tick_);
        ComponentHooks<T>::on_insert(*this, entity);
    }

    void despawn_tree(Entity entity);

    Entities entities_;
    std::vector<std::unique_ptr<StorageBase>> storages_;
    std::vector<std::unique_ptr<ResourceSlotBase>> resources_;
    std::vector<std::function<void(World&)>> message_updaters_;
    Tick change_tick_ = 1;
};

}  // namespace engine

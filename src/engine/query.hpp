#pragma once
// Queries: typed views over the entities that hold a set of components.
//
//   Query<Entity, Transform&, const Velocity&, const Name*, With<Enemy>, Without<Dead>>
//
// Item terms: `T&` (write), `const T&` (read), `T*` / `const T*` (optional:
// null when absent) and `Entity`. Filter terms: `With<T>`, `Without<T>`,
// `Added<T>` (added since the system last ran), `Changed<T>` (added or
// changed since then); each system sees each addition or change once.
// Rule: fetching a component through `T&` or `T*` is a change, written or not; read through `const`.
//
// Iterating yields the item itself for one item term, else a std::tuple, so
// `for (auto [entity, transform] : query)` reads naturally. `get(entity)`
// gives a pointer (one reference term) or a std::optional of the item.

#include "engine/entity.hpp"
#include "engine/storage.hpp"
#include "engine/world.hpp"

#include <cstddef>
#include <iterator>
#include <optional>
#include <tuple>
#include <type_traits>

namespace engine {

template <class T>
struct With {};
template <class T>
struct Without {};
template <class T>
struct Added {};
template <class T>
struct Changed {};

// Ticks that bound what a system has already seen.
struct QueryTicks {
    Tick last_run = 0;
    Tick this_run = 0;
    // New to this run: after the previous run, and not after this one began,
    // so that a change made later in the run (by a system run from inside
    // this one) is seen on the next run instead of on this one and the next.
    bool is_new(Tick tick) const { return tick > last_run && tick <= this_run; }
};

namespace detail {

// Per-term behaviour. `required` terms take part in picking the storage that
// drives iteration.
template <class Term>
struct TermTraits;

template <class T>
struct TermTraits<T&> {
    using Component = std::remove_const_t<T>;
    static constexpr bool is_filter = false;
    static constexpr bool required = true;
    using Fetch = T&;
    static bool matches(Storage<Component>* storage, Entity entity, const QueryTicks&) {
        return storage->contains(entity);
    }
    static Fetch fetch(Storage<Component>* storage, Entity entity, const QueryTicks& ticks, const StorageBase* driver,
                       std::uint32_t driver_position) {
        const std::uint32_t position = storage == driver ? driver_position : storage->position_of(entity.index);
        if constexpr (!std::is_const_v<T>) {
            storage->ticks_at(position).changed = ticks.this_run;
        }
        return storage->value_at(position);
    }
};

template <class T>
struct TermTraits<T*> {
    using Component = std::remove_const_t<T>;
    static constexpr bool is_filter = false;
    static constexpr bool required = false;
    using Fetch = T*;
    static bool matches(Storage<Component>*, Entity, const QueryTicks&) { return true; }
    static Fetch fetch(Storage<Component>* storage, Entity entity, const QueryTicks& ticks, const StorageBase*,
                       std::uint32_t) {
        if (storage == nullptr) {
            return nullptr;
        }
        const std::uint32_t position = storage->position_of(entity.index);
        if (position == StorageBase::ABSENT || storage->entities()[position] != entity) {
            return nullptr;
        }
        if constexpr (!std::is_const_v<T>) {
            storage->ticks_at(position).changed = ticks.this_run;
        }
        return &storage->value_at(position);
    }
};

template <>
struct TermTraits<Entity> {
    using Component = void;
    static constexpr bool is_filter = false;
    static constexpr bool required = false;
    using Fetch = Entity;
    static bool matches(void*, Entity, const QueryTicks&) { return true; }
    static Fetch fetch(void*, Entity entity, const QueryTicks&, const StorageBase*, std::uint32_t) { return entity; }
};

template <class T>
struct TermTraits<With<T>> {
    using Component = T;
    static constexpr bool is_filter = true;
    static constexpr bool required = true;
    static bool matches(Storage<T>* storage, Entity entity, const QueryTicks&) { return storage->contains(entity); }
};

template <class T>
struct TermTraits<Without<T>> {
    using Component = T;
    static constexpr bool is_filter = true;
    static constexpr bool required = false;
    static bool matches(Storage<T>* storage, Entity entity, const QueryTicks&) {
        return storage == nullptr || !storage->contains(entity);
    }
};

template <class T>
struct TermTraits<Added<T>> {
    using Component = T;
    static constexpr bool is_filter = true;
    static constexpr bool required = true;
    static bool matches(Storage<T>* storage, Entity entity, const QueryTicks& ticks) {
        return storage->contains(entity) && ticks.is_new(storage->ticks_at(storage->position_of(entity.index)).added);
    }
};

template <class T>
struct TermTraits<Changed<T>> {
    using Component = T;
    static constexpr bool is_filter = true;
    static constexpr bool required = true;
    static bool matches(Storage<T>* storage, Entity entity, const QueryTicks& ticks) {
        return storage->contains(entity) && ticks.is_new(storage->ticks_at(storage->position_of(entity.index)).changed);
    }
};

// Terms that only ask for presence (a reference or With): known true for
// entities taken from the driving storage.
template <class Term>
inline constexpr bool IsPresenceTerm = false;
template <class T>
inline constexpr bool IsPresenceTerm<T&> = true;
template <class T>
inline constexpr bool IsPresenceTerm<With<T>> = true;

template <class Term>
using TermStorage = std::conditional_t<std::is_void_v<typename TermTraits<Term>::Component>, void*,
                                       Storage<typename TermTraits<Term>::Component>*>;

template <class Term, bool = TermTraits<Term>::is_filter>
struct FetchTupleOf {
    using type = std::tuple<typename TermTraits<Term>::Fetch>;
};
template <class Term>
struct FetchTupleOf<Term, true> {
    using type = std::tuple<>;
};
template <class Term>
using FetchTuple = typename FetchTupleOf<Term>::type;

template <class... Terms>
using ItemTuple = decltype(std::tuple_cat(std::declval<FetchTuple<Terms>>()...));

template <class Tuple>
struct ItemOf {
    using type = Tuple;
};
template <class Single>
struct ItemOf<std::tuple<Single>> {
    using type = Single;
};

template <class Item>
struct LookupOf {
    using type = std::optional<Item>;
};
template <class T>
struct LookupOf<T&> {
    using type = T*;
};

}  // namespace detail

template <class... Terms>
class Query {
    using Storages = std::tuple<detail::TermStorage<Terms>...>;

public:
    using ItemTuple = detail::ItemTuple<Terms...>;
    using Item = typename detail::ItemOf<ItemTuple>::type;
    // What get() and single() return: T* for one reference term, else optional<Item>.
    using Lookup = typename detail::LookupOf<Item>::type;

    Query(World& world, QueryTicks ticks) : world_(&world), ticks_(ticks) {}

    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Item;
        using difference_type = std::ptrdiff_t;

        iterator() = default;
        iterator(const Query* query, std::size_t position) : query_(query), position_(position) { settle(); }
        // The end position, without looking at any entity.
        explicit iterator(std::size_t end_position) : position_(end_position) {}
        Item operator*() const { return query_->fetch(current_, static_cast<std::uint32_t>(position_)); }
        iterator& operator++() {
            ++position_;
            settle();
            return *this;
        }
        void operator++(int) { ++*this; }
        bool operator==(const iterator& other) const { return position_ == other.position_; }

    private:
        // Moves forward to the next matching entity (or the end).
        void settle() {
            const std::size_t end = query_->candidate_count();
            while (position_ < end) {
                current_ = query_->candidate(position_);
                if (!current_.is_placeholder() && query_->matches_candidate(current_)) {
                    return;
                }
                ++position_;
            }
        }

        const Query* query_ = nullptr;
        std::size_t position_ = 0;
        Entity current_;
    };

    iterator begin() const {
        resolve();
        return iterator(this, 0);
    }
    iterator end() const {
        resolve();
        return iterator(end_position());
    }

    bool contains(Entity entity) const {
        resolve();
        return !empty_ && world_->is_alive(entity) && matches(entity);
    }
    Lookup get(Entity entity) const {
        if (!contains(entity)) {
            return Lookup{};
        }
        return to_lookup(fetch(entity, StorageBase::ABSENT));
    }
    // The one matching entity's item; empty when none or several match.
    Lookup single() const {
        const iterator first = begin();
        const iterator stop = end();
        if (first == stop) {
            return Lookup{};
        }
        iterator second = first;
        if (++second != stop) {
            return Lookup{};
        }
        // Fetched only now, so a refused lookup marks nothing changed.
        return to_lookup(*first);
    }
    std::size_t count() const {
        std::size_t total = 0;
        for (iterator it = begin(), stop = end(); it != stop; ++it) {
            ++total;
        }
        return total;
    }
    bool is_empty() const { return begin() == end(); }
    const QueryTicks& ticks() const { return ticks_; }

private:
    template <class Value>
    static Lookup to_lookup(Value&& value) {
        if constexpr (std::is_pointer_v<Lookup>) {
            return &value;
        } else {
            return Lookup{std::in_place, std::forward<Value>(value)};
        }
    }

    void resolve() const { resolve_terms(std::index_sequence_for<Terms...>{}); }
    template <std::size_t... I>
    void resolve_terms(std::index_sequence<I...>) const {
        empty_ = false;
        driver_ = nullptr;
        (resolve_term<I, Terms>(), ...);
    }
    template <std::size_t I, class Term>
    void resolve_term() const {
        using Traits = detail::TermTraits<Term>;
        if constexpr (!std::is_void_v<typename Traits::Component>) {
            auto* found = world_->template storage<typename Traits::Component>();
            std::get<I>(storages_) = found;
            if constexpr (Traits::required) {
                if (found == nullptr) {
                    empty_ = true;
                } else if (driver_ == nullptr || found->size() < driver_->size()) {
                    driver_ = found;
                }
            }
        }
    }

    std::size_t end_position() const { return candidate_count(); }
    std::size_t candidate_count() const {
        if (empty_) {
            return 0;
        }
        return driver_ ? driver_->size() : world_->entities().slot_count();
    }
    Entity candidate(std::size_t position) const {
        return driver_ ? driver_->entities()[position]
                       : world_->entities().at_slot(static_cast<std::uint32_t>(position));
    }

    bool matches(Entity entity) const { return matches_terms(entity, nullptr, std::index_sequence_for<Terms...>{}); }
    // An entity from the driving storage: its presence there needs no check.
    bool matches_candidate(Entity entity) const {
        return matches_terms(entity, driver_, std::index_sequence_for<Terms...>{});
    }
    template <std::size_t... I>
    bool matches_terms(Entity entity, const StorageBase* known, std::index_sequence<I...>) const {
        return (term_matches<Terms>(std::get<I>(storages_), entity, known) && ...);
    }
    template <class Term, class S>
    bool term_matches(S storage, Entity entity, const StorageBase* known) const {
        using Traits = detail::TermTraits<Term>;
        if constexpr (detail::IsPresenceTerm<Term>) {
            if (static_cast<const StorageBase*>(storage) == known) {
                return true;
            }
        }
        return Traits::matches(storage, entity, ticks_);
    }

    // `driver_position` is the entity's place in the driving storage, or ABSENT when unknown.
    Item fetch(Entity entity, std::uint32_t driver_position) const {
        const StorageBase* driver = driver_position == StorageBase::ABSENT ? nullptr : driver_;
        if constexpr (std::tuple_size_v<ItemTuple> == 1) {
            return std::get<0>(fetch_all(entity, driver, driver_position, std::index_sequence_for<Terms...>{}));
        } else {
            return fetch_all(entity, driver, driver_position, std::index_sequence_for<Terms...>{});
        }
    }
    template <std::size_t... I>
    ItemTuple fetch_all(Entity entity, const StorageBase* driver, std::uint32_t driver_position,
                        std::index_sequence<I...>) const {
        return std::tuple_cat(fetch_term<I, Terms>(entity, driver, driver_position)...);
    }
    template <std::size_t I, class Term>
    auto fetch_term(Entity entity, const StorageBase* driver, std::uint32_t driver_position) const {
        using Traits = detail::TermTraits<Term>;
        if constexpr (Traits::is_filter) {
            return std::tuple<>{};
        } else {
            return std::tuple<typename Traits::Fetch>(
                Traits::fetch(std::get<I>(storages_), entity, ticks_, driver, driver_position));
        }
    }

    World* world_;
    QueryTicks ticks_;
    mutable Storages storages_{};
    mutable const StorageBase* driver_ = nullptr;
    mutable bool empty_ = false;
};

template <class... Terms>
Query<Terms...> World::query() {
    return Query<Terms...>(*this, QueryTicks{0, change_tick_});
}

}  // namespace engine

/*
 * Turns a callable's parameter list into per-run work. FunctionTraits extracts the argument types,
 * and each one selects a SystemParam specialisation: init builds that parameter's state once,
 * fetch makes the argument before every call. FunctionSystem owns those states and wraps each call
 * in begin_run and end_run, which move the ticks that change detection compares. Commands recorded
 * during a run stay in the system's state until the caller invokes apply_commands.
 */
#pragma once
// Systems: plain functions (or lambdas) whose parameters say what they touch.
//
//   void move_player(Res<Controls> controls, ResMut<PlayerMotion> motion,
//                    Query<Transform&, With<PlayerRoot>> player, Commands commands);
//
// Parameter kinds: Res<T> (read a resource), ResMut<T> (write it),
// OptionalRes<T> / OptionalResMut<T> (may be absent), Query<...>, Commands,
// MessageReader<T>, MessageWriter<T>, Local<T> (state kept by this one
// system between runs) and World& (whole-world access for set-up work).
// A system that asks for a missing Res/ResMut stops the program naming
// both. Run conditions are the same, returning bool.

#include "engine/commands.hpp"
#include "engine/fatal.hpp"
#include "engine/messages.hpp"
#include "engine/query.hpp"
#include "engine/symbol_names.hpp"
#include "engine/type_name.hpp"
#include "engine/world.hpp"

#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace engine {

struct SystemMeta {
    std::string name;  // empty until asked for, for free functions
    // Null for lambdas, which make_system names after their type instead.
    const void* function_address = nullptr;
    QueryTicks ticks;
};

// --- parameter types ---------------------------------------------------------

template <class T>
class Res {
public:
    // Keeps pointers only, so the resource and its ticks must stay in place while this wrapper is
    // used.
    Res(const T& value, const ResourceTicks& ticks, QueryTicks system)
        : value_(&value), ticks_(&ticks), system_(system) {}
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }
    const T& get() const { return *value_; }
    bool is_added() const { return system_.is_new(ticks_->added); }
    bool is_changed() const { return system_.is_new(ticks_->changed); }

private:
    const T* value_;
    const ResourceTicks* ticks_;
    QueryTicks system_;
};

// Write access to a resource; any access through it marks the resource changed.
template <class T>
class ResMut {
public:
    ResMut(T& value, ResourceTicks& ticks, QueryTicks system) : value_(&value), ticks_(&ticks), system_(system) {}
    T& operator*() const { return touch(); }
    T* operator->() const { return &touch(); }
    T& get() const { return touch(); }
    // Reads the ticks directly instead of through touch(), so asking does not itself mark the
    // resource changed.
    bool is_added() const { return system_.is_new(ticks_->added); }
    bool is_changed() const { return system_.is_new(ticks_->changed); }

private:
    T& touch() const {
        // The stamp is the run's own tick, fixed by begin_run, so repeated access within a run
        // writes the same value. It is set on access, even when the caller only reads.
        ticks_->changed = system_.this_run;
        return *value_;
    }
    T* value_;
    ResourceTicks* ticks_;
    QueryTicks system_;
};

template <class T>
class OptionalRes {
public:
    // A null value means the resource is absent; test the bool before using * or ->.
    explicit OptionalRes(const T* value) : value_(value) {}
    explicit operator bool() const { return value_ != nullptr; }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }
    const T* get() const { return value_; }

private:
    const T* value_;
};

template <class T>
class OptionalResMut {
public:
    // For an absent resource both pointers are expected to be null, since get() tests ticks but
    // returns value.
    OptionalResMut(T* value, ResourceTicks* ticks, Tick this_run) : value_(value), ticks_(ticks), this_run_(this_run) {}
    explicit operator bool() const { return value_ != nullptr; }
    T& operator*() const { return *get(); }
    T* operator->() const { return get(); }
    // Stamps the resource if there is one and otherwise returns null. Test presence with operator
    // bool, which leaves the tick alone; comparing get() with null would mark a present resource
    // changed.
    T* get() const {
        if (ticks_) {
            ticks_->changed = this_run_;
        }
        return value_;
    }

private:
    T* value_;
    ResourceTicks* ticks_;
    Tick this_run_;
};

// State owned by one system and kept between its runs.
template <class T>
class Local {
public:
    // The reference leads into the State held by the owning system, which is why writes survive
    // the run.
    explicit Local(T& value) : value_(&value) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }
    T& get() const { return *value_; }

private:
    T* value_;
};

template <class T>
class MessageWriter {
public:
    // Writes go straight to the message store during the run, unlike Commands, which wait for
    // apply_commands.
    explicit MessageWriter(Messages<T>& messages) : messages_(&messages) {}
    void write(T message) const { messages_->write(std::move(message)); }
    template <class Range>
    void write_batch(Range&& messages) const {
        // Elements of an ordinary container bind as lvalues and are forwarded as such, even when
        // the container itself was passed as a temporary. Only a range whose iterators yield
        // rvalues has its elements forwarded for moving.
        for (auto&& message : messages) {
            messages_->write(std::forward<decltype(message)>(message));
        }
    }

private:
    Messages<T>* messages_;
};

// Reads the messages this system has not seen yet (from this frame and the last).
template <class T>
class MessageReader {
public:
    // The cursor belongs to the system's stored state, so each system, and each reader parameter
    // within it, keeps its own place.
    MessageReader(const Messages<T>& messages, MessageId& cursor) : messages_(&messages), cursor_(&cursor) {}
    // Every unread message, oldest first; they count as read from now on.
    MessageRange<T> read() const {
        // The range is taken before the cursor moves; the other order would start past the unread
        // messages. With cursor 3 and next_id 7, this returns since(3) and leaves the cursor at 7
        // for the next read.
        MessageRange<T> unread = messages_->since(*cursor_);
        *cursor_ = messages_->next_id();
        return unread;
    }
    // Counts without moving the cursor, so the same messages can still be read afterwards.
    std::size_t len() const { return messages_->since(*cursor_).size(); }
    bool is_empty() const { return len() == 0; }
    // Skips whatever is unread without visiting it.
    void clear() const { *cursor_ = messages_->next_id(); }

private:
    const Messages<T>* messages_;
    MessageId* cursor_;
};

// --- how each parameter kind is made -------------------------------------------

template <class P>
struct SystemParam;

// The system's name, looked up from the program's symbols on first use.
const std::string& system_name(const SystemMeta& meta);

namespace detail {
// Being noreturn, it lets the fetch functions dereference the value right after their null test.
[[noreturn]] void missing_resource(const SystemMeta& meta, std::string_view resource);
}

// The lookup happens at each fetch, not in init, so a resource may be inserted after the system is
// initialized, as long as it exists when the system runs.
template <class T>
struct SystemParam<Res<T>> {
    struct State {};
    static State init(World&) { return {}; }
    static Res<T> fetch(State&, World& world, const SystemMeta& meta) {
        T* value = world.get_resource<T>();
        if (value == nullptr) {
            detail::missing_resource(meta, type_name<T>());
        }
        // Ticks are dereferenced unchecked, relying on the world keeping them for every resource
        // it has a value for.
        return Res<T>(*value, *world.resource_ticks<T>(), meta.ticks);
    }
};

// Fetching alone does not mark the resource changed; that waits for the first access through the
// wrapper.
template <class T>
struct SystemParam<ResMut<T>> {
    struct State {};
    static State init(World&) { return {}; }
    static ResMut<T> fetch(State&, World& world, const SystemMeta& meta) {
        T* value = world.get_resource<T>();
        if (value == nullptr) {
            detail::missing_resource(meta, type_name<T>());
        }
        return ResMut<T>(*value, *world.resource_ticks<T>(), meta.ticks);
    }
};

template <class T>
struct SystemParam<OptionalRes<T>> {
    struct State {};
    static State init(World&) { return {}; }
    // A null lookup result is passed on as it is, so an absent resource does not stop the program
    // here.
    static OptionalRes<T> fetch(State&, World& world, const SystemMeta&) {
        return OptionalRes<T>(world.get_resource<T>());
    }
};

template <class T>
struct SystemParam<OptionalResMut<T>> {
    struct State {};
    static State init(World&) { return {}; }
    static OptionalResMut<T> fetch(State&, World& world, const SystemMeta& meta) {
        // Only this_run is needed, because this wrapper stamps changes but offers no is_added or
        // is_changed.
        return OptionalResMut<T>(world.get_resource<T>(), world.resource_ticks<T>(), meta.ticks.this_run);
    }
};

template <class T>
struct SystemParam<Local<T>> {
    struct State {
        // Value-initialized, so T must allow that; a Local<int> starts at 0.
        T value{};
    };
    static State init(World&) { return {}; }
    static Local<T> fetch(State& state, World&, const SystemMeta&) { return Local<T>(state.value); }
};

template <class... Terms>
struct SystemParam<Query<Terms...>> {
    struct State {};
    static State init(World&) { return {}; }
    // A fresh query is built for each run so that it carries the ticks begin_run has just set.
    static Query<Terms...> fetch(State&, World& world, const SystemMeta& meta) {
        return Query<Terms...>(world, meta.ticks);
    }
};

// The state is the command queue itself, so whatever a run records outlives the Commands argument.
// Having apply is what makes HasApply true for this parameter.
template <>
struct SystemParam<Commands> {
    using State = CommandQueue;
    static State init(World&) { return {}; }
    static Commands fetch(State& state, World& world, const SystemMeta&) { return Commands(world, state); }
    static void apply(State& state, World& world) { state.apply(world); }
};

// Matches a World& parameter because ParamOf strips the reference before choosing the
// specialisation.
template <>
struct SystemParam<World> {
    struct State {};
    static State init(World&) { return {}; }
    static World& fetch(State&, World& world, const SystemMeta&) { return world; }
};

template <class T>
struct SystemParam<MessageWriter<T>> {
    struct State {};
    static State init(World& world) {
        // Registers the message type at initialization, before the system's first run.
        world.add_message<T>();
        return {};
    }
    static MessageWriter<T> fetch(State&, World& world, const SystemMeta&) {
        // Calls add_message again for its returned reference, relying on it to hand back the
        // existing store for a type already registered.
        return MessageWriter<T>(world.add_message<T>());
    }
};

template <class T>
struct SystemParam<MessageReader<T>> {
    struct State {
        // Starting at 0 makes a new reader's first read ask for everything the store still holds.
        MessageId cursor = 0;
    };
    static State init(World& world) {
        world.add_message<T>();
        return {};
    }
    static MessageReader<T> fetch(State& state, World& world, const SystemMeta&) {
        return MessageReader<T>(world.add_message<T>(), state.cursor);
    }
};

// --- boxed systems ---------------------------------------------------------------

// Identity of a system for before/after: the function's address, or the
// lambda's type.
using SystemKey = const void*;

// The part of a system that does not depend on its return type or parameters: identity, name,
// ticks and set-up state. After a run the caller must still invoke apply_commands for queued
// changes to reach the world.
class SystemBase {
public:
    virtual ~SystemBase() = default;
    virtual void initialize(World& world) = 0;
    // Queued commands are applied by the caller (the schedule's sync point).
    virtual void apply_commands(World& world) = 0;

    SystemKey key() const { return key_; }
    const std::string& name() const;
    // A non-empty name given here also prevents the symbol lookup, since system_name only fills an
    // empty one.
    void set_name(std::string name) { meta_.name = std::move(name); }
    bool is_initialized() const { return initialized_; }
    const SystemMeta& meta() const { return meta_; }

protected:
    // An empty name postpones the symbol lookup until name() or an error message needs it.
    SystemBase(SystemKey key, const void* function_address, std::string name) : key_(key) {
        meta_.name = std::move(name);
        meta_.function_address = function_address;
    }
    // Ticks a run: the world's tick advances, Added/Changed are judged against the last run.
    void begin_run(World& world) { meta_.ticks.this_run = world.increment_change_tick(); }
    // Anything done after the run (queued commands, writes from outside any
    // system) gets a later tick, so this system sees it next time.
    void end_run(World& world) {
        // Records the run's own tick, not the later one made below, so that changes stamped after
        // the run are newer than last_run.
        meta_.ticks.last_run = meta_.ticks.this_run;
        world.increment_change_tick();
    }

    SystemKey key_;
    // Mutable because system_name stores the looked-up name through a const reference.
    mutable SystemMeta meta_;
    bool initialized_ = false;
};

// Adds the return type, so void systems and bool conditions have separate base classes and cannot
// be mixed up.
template <class Out>
class TypedSystem : public SystemBase {
public:
    virtual Out run(World& world) = 0;

protected:
    using SystemBase::SystemBase;
};

using System = TypedSystem<void>;
using Condition = TypedSystem<bool>;

namespace detail {

// Carries a parameter pack as a single type, which FunctionSystem's specialisation unpacks again.
template <class... A>
struct TypeList {};

// Handles lambdas and other callable objects. Taking the address of operator() requires exactly
// one non-template overload, so a lambda with auto parameters cannot be a system.
template <class F>
struct FunctionTraits : FunctionTraits<decltype(&F::operator())> {};
// The other specialisations all reduce to this one.
template <class R, class... A>
struct FunctionTraits<R (*)(A...)> {
    using Result = R;
    using Args = TypeList<A...>;
};
template <class R, class... A>
struct FunctionTraits<R(A...)> : FunctionTraits<R (*)(A...)> {};
// Matches ordinary lambdas, whose call operator is const.
template <class R, class C, class... A>
struct FunctionTraits<R (C::*)(A...) const> : FunctionTraits<R (*)(A...)> {};
// Matches lambdas declared mutable.
template <class R, class C, class... A>
struct FunctionTraits<R (C::*)(A...)> : FunctionTraits<R (*)(A...)> {};

// Drops const and references, so Res<T> and const Res<T>& select the same specialisation.
template <class P>
using ParamOf = SystemParam<std::remove_cvref_t<P>>;

// Detects parameters with deferred work; among the specialisations here, only Commands qualifies.
template <class P>
concept HasApply = requires(typename ParamOf<P>::State& state, World& world) { ParamOf<P>::apply(state, world); };

template <class Out, class F, class ArgList>
class FunctionSystem;

template <class Out, class F, class... Args>
class FunctionSystem<Out, F, TypeList<Args...>> final : public TypedSystem<Out> {
public:
    FunctionSystem(F function, SystemKey key, const void* address, std::string name)
        : TypedSystem<Out>(key, address, std::move(name)), function_(std::move(function)) {}

    void initialize(World& world) override {
        // A second initialization would replace the states and lose Local values, reader cursors
        // and queued commands.
        if (!this->initialized_) {
            // The init calls are function arguments, so their order is unspecified and none may
            // depend on another.
            states_.emplace(ParamOf<Args>::init(world)...);
            this->initialized_ = true;
        }
    }

    Out run(World& world) override {
        // Lets a system run without an explicit initialize call.
        initialize(world);
        // Must come before the fetches, because they copy the ticks out of meta_.
        this->begin_run(world);
        if constexpr (std::is_void_v<Out>) {
            call(world, std::index_sequence_for<Args...>{});
            this->end_run(world);
        } else {
            // Holds the result so that end_run can follow the call; a void result cannot be
            // stored, hence the separate branch.
            Out result = call(world, std::index_sequence_for<Args...>{});
            this->end_run(world);
            return result;
        }
    }

    void apply_commands(World& world) override {
        // Before initialization there are no states, and so no queued commands.
        if (states_) {
            apply_all(world, std::index_sequence_for<Args...>{});
        }
    }

private:
    template <std::size_t... I>
    decltype(auto) call(World& world, std::index_sequence<I...>) {
        return function_(ParamOf<Args>::fetch(std::get<I>(*states_), world, this->meta_)...);
    }
    // The comma fold runs in parameter order, so with two Commands parameters the first one's
    // queue is applied completely before the second's.
    template <std::size_t... I>
    void apply_all(World& world, std::index_sequence<I...>) {
        (apply_one<Args>(std::get<I>(*states_), world), ...);
    }
    template <class P, class State>
    static void apply_one(State& state, World& world) {
        if constexpr (HasApply<P>) {
            ParamOf<P>::apply(state, world);
        }
    }

    // Held by value, so a lambda's captures live as long as the system.
    F function_;
    // Empty until initialize, because building the states needs a World.
    std::optional<std::tuple<typename ParamOf<Args>::State...>> states_;
};

// Plain functions become pointers, since a function type cannot be stored; everything else is
// decayed to a value type.
template <class F>
using Callable = std::conditional_t<std::is_function_v<std::remove_reference_t<F>>,
                                    std::add_pointer_t<std::remove_reference_t<F>>, std::decay_t<F>>;

}  // namespace detail

// The identity used by before()/after() for a function or lambda.
template <class F>
SystemKey system_key_of(F&& function) {
    using C = detail::Callable<F>;
    if constexpr (std::is_pointer_v<C>) {
        return reinterpret_cast<const void*>(static_cast<C>(function));
    } else {
        // Objects of one lambda type share this key, so a lambda expression evaluated twice gives
        // the same identity both times. make_system must use the same key for ordering to find it.
        return type_key<C>();
    }
}

// Boxes a function or lambda as a system returning Out.
template <class Out, class F>
std::unique_ptr<TypedSystem<Out>> make_system(F&& function) {
    using C = detail::Callable<F>;
    using Traits = detail::FunctionTraits<C>;
    // The match is exact: a system returning int is rejected instead of having its result dropped.
    static_assert(std::is_same_v<typename Traits::Result, Out>,
                  "a system returns void and a run condition returns bool");
    using Boxed = detail::FunctionSystem<Out, C, typename Traits::Args>;
    C callable = static_cast<C>(std::forward<F>(function));
    if constexpr (std::is_pointer_v<C>) {
        const void* address = reinterpret_cast<const void*>(callable);
        // The address serves as both identity and the source of the name, which stays empty until
        // asked for.
        return std::make_unique<Boxed>(callable, address, address, std::string());
    } else {
        return std::make_unique<Boxed>(std::move(callable), type_key<C>(), nullptr, std::string(type_name<C>()));
    }
}

// Runs a function as a system once, applying its commands afterwards.
template <class F>
auto run_system_once(World& world, F&& function) {
    using C = detail::Callable<F>;
    using Out = typename detail::FunctionTraits<C>::Result;
    // The system exists only for this call, so Local values and reader cursors start afresh each
    // time.
    auto system = make_system<Out>(std::forward<F>(function));
    if constexpr (std::is_void_v<Out>) {
        system->run(world);
        system->apply_commands(world);
    } else {
        Out result = system->run(world);
        // Must happen before returning, because the queue is destroyed along with the system.
        system->apply_commands(world);
        return result;
    }
}

}  // namespace engine

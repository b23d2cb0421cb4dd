#pragma once
// Schedules: ordered collections of systems, run as a whole.
//
//   app.add_systems(FixedUpdate, move_player | in_set<MovementSystems>() | after(read_input));
//   app.add_systems(Update, chain(update_held_item, build_held_meshes, pose_player));
//   app.add_systems(Update, sync_run_objects, schedule_mob_voices | in_set<AudioPlayback>());
//   app.configure_sets(FixedUpdate, set<CombatSystems>() | after<MovementSystems>());
//
// Order: the before/after/chain constraints of systems and of their sets
// decide first; among systems they leave free, registration order decides.
// A cycle stops the program with the names of the systems on it.
//
// Sync point: each system's commands are applied right after it runs, so a
// later system of the same schedule sees them. Run conditions (`run_if`)
// of a set are evaluated once per schedule run, when its first member is
// reached; those of a system just before it would run.

#include "engine/system.hpp"
#include "engine/type_name.hpp"
#include "engine/world.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine {

struct ScheduleLabel {
    std::string_view name;
    friend constexpr bool operator==(ScheduleLabel, ScheduleLabel) = default;
};

// Once, in this order, before the first frame.
inline constexpr ScheduleLabel PreStartup{"PreStartup"};
inline constexpr ScheduleLabel Startup{"Startup"};
inline constexpr ScheduleLabel PostStartup{"PostStartup"};
// Every frame, in this order (the fixed-step schedules as often as the fixed clock asks).
inline constexpr ScheduleLabel First{"First"};
inline constexpr ScheduleLabel PreUpdate{"PreUpdate"};
inline constexpr ScheduleLabel FixedFirst{"FixedFirst"};
inline constexpr ScheduleLabel FixedPreUpdate{"FixedPreUpdate"};
inline constexpr ScheduleLabel FixedUpdate{"FixedUpdate"};
inline constexpr ScheduleLabel FixedPostUpdate{"FixedPostUpdate"};
inline constexpr ScheduleLabel FixedLast{"FixedLast"};
inline constexpr ScheduleLabel Update{"Update"};
inline constexpr ScheduleLabel PostUpdate{"PostUpdate"};
inline constexpr ScheduleLabel Last{"Last"};

// A system set is a plain type used as a label: `struct MovementSystems {};`.
using SetKey = const void*;

struct SetId {
    SetKey key = nullptr;
    std::string_view name;
};

template <class S>
SetId set_id() {
    return SetId{type_key<S>(), type_name<S>()};
}

// --- configuration pieces, combined with `|` -------------------------------------

struct OrderTarget {
    enum class Kind { System, Set, Instance };
    Kind kind = Kind::System;
    const void* key = nullptr;  // system key or set key
    std::uint64_t serial = 0;   // one registered system (from chain)
};

struct Ordering {
    bool after = true;  // false: before
    OrderTarget target;
};

struct InSet {
    SetId set;
};

struct Named {
    std::string name;
};

using ConditionFactory = std::function<std::unique_ptr<Condition>()>;

struct RunIf {
    ConditionFactory make;
};

template <class S>
InSet in_set() {
    return InSet{set_id<S>()};
}

// after(read_input): after that system; after<MovementSystems>(): after that set.
template <class F>
Ordering after(F&& system) {
    return Ordering{true, OrderTarget{OrderTarget::Kind::System, system_key_of(std::forward<F>(system)), 0}};
}
template <class S>
Ordering after() {
    return Ordering{true, OrderTarget{OrderTarget::Kind::Set, type_key<S>(), 0}};
}
template <class F>
Ordering before(F&& system) {
    return Ordering{false, OrderTarget{OrderTarget::Kind::System, system_key_of(std::forward<F>(system)), 0}};
}
template <class S>
Ordering before() {
    return Ordering{false, OrderTarget{OrderTarget::Kind::Set, type_key<S>(), 0}};
}

// A run condition: any function or lambda over system parameters returning bool.
template <class F>
RunIf run_if(F condition) {
    return RunIf{[condition]() { return make_system<bool>(condition); }};
}

// Overrides the name shown for a system in messages.
inline Named named(std::string name) { return Named{std::move(name)}; }

// Ready-made conditions.
template <class T>
auto resource_exists() {
    return [](OptionalRes<T> resource) { return static_cast<bool>(resource); };
}

// One system waiting to be added to a schedule.
struct SystemConfig {
    std::unique_ptr<System> system;
    std::uint64_t serial = 0;
    std::vector<SetId> sets;
    std::vector<Ordering> orders;
    std::vector<ConditionFactory> conditions;
};

// Systems configured together; modifiers apply to each of them.
struct SystemConfigs {
    std::vector<SystemConfig> systems;

    SystemConfigs&& apply(InSet modifier) &&;
    SystemConfigs&& apply(Ordering modifier) &&;
    SystemConfigs&& apply(RunIf modifier) &&;
    SystemConfigs&& apply(Named modifier) &&;
};

// One set's configuration.
struct SetConfig {
    SetId id;
    std::vector<SetId> parents;
    std::vector<Ordering> orders;
    std::vector<ConditionFactory> conditions;
};

struct SetConfigs {
    std::vector<SetConfig> sets;

    SetConfigs&& apply(InSet modifier) &&;
    SetConfigs&& apply(Ordering modifier) &&;
    SetConfigs&& apply(RunIf modifier) &&;
};

template <class S>
SetConfigs set() {
    SetConfigs configs;
    configs.sets.push_back(SetConfig{set_id<S>(), {}, {}, {}});
    return configs;
}

namespace detail {

std::uint64_t next_system_serial();

template <class M>
concept Modifier = std::is_same_v<std::decay_t<M>, InSet> || std::is_same_v<std::decay_t<M>, Ordering> ||
                   std::is_same_v<std::decay_t<M>, RunIf> || std::is_same_v<std::decay_t<M>, Named>;

template <class X>
SystemConfigs into_configs(X&& item) {
    if constexpr (std::is_same_v<std::decay_t<X>, SystemConfigs>) {
        return std::move(item);
    } else {
        SystemConfigs configs;
        SystemConfig config;
        config.system = make_system<void>(std::forward<X>(item));
        config.serial = next_system_serial();
        configs.systems.push_back(std::move(config));
        return configs;
    }
}

SystemConfigs chain_groups(std::vector<SystemConfigs> groups);
SetConfigs chain_sets(std::vector<SetConfigs> groups);

}  // namespace detail

template <class X, class M>
    requires detail::Modifier<M> && (!std::is_same_v<std::decay_t<X>, SetConfigs>)
SystemConfigs operator|(X&& item, M&& modifier) {
    return detail::into_configs(std::forward<X>(item)).apply(std::forward<M>(modifier));
}

template <class M>
    requires detail::Modifier<M>
SetConfigs operator|(SetConfigs configs, M&& modifier) {
    return std::move(configs).apply(std::forward<M>(modifier));
}

// Systems (or sets) that run one after the other, in the order given.
template <class... X>
auto chain(X&&... items) {
    if constexpr ((std::is_same_v<std::decay_t<X>, SetConfigs> && ...) && sizeof...(X) > 0) {
        std::vector<SetConfigs> groups;
        (groups.push_back(std::forward<X>(items)), ...);
        return detail::chain_sets(std::move(groups));
    } else {
        std::vector<SystemConfigs> groups;
        (groups.push_back(detail::into_configs(std::forward<X>(items))), ...);
        return detail::chain_groups(std::move(groups));
    }
}

// Systems added together without any order among them.
template <class... X>
SystemConfigs group(X&&... items) {
    SystemConfigs all;
    (
        [&] {
            SystemConfigs part = detail::into_configs(std::forward<X>(items));
            for (SystemConfig& config : part.systems) {
                all.systems.push_back(std::move(config));
            }
        }(),
        ...);
    return all;
}

// --- the schedule ------------------------------------------------------------------

class Schedule {
public:
    explicit Schedule(std::string name);
    Schedule(Schedule&&) noexcept;
    Schedule& operator=(Schedule&&) noexcept;
    ~Schedule();

    void add_systems(SystemConfigs configs);
    void configure_sets(SetConfigs configs);

    // Sorts the systems; on a cycle the error names the schedule and the systems on it.
    std::expected<void, std::string> build();
    // Runs every system once in order (building first when needed; a cycle stops the program).
    void run(World& world);

    const std::string& name() const { return name_; }
    std::size_t system_count() const;
    // System names in run order (builds first; empty on a cycle).
    std::vector<std::string> ordered_system_names();

private:
    struct Node;
    struct SetNode;

    SetNode& set_node(SetId id);
    bool conditions_pass(std::size_t node_index, World& world);

    std::string name_;
    std::vector<std::unique_ptr<Node>> nodes_;
    std::vector<std::unique_ptr<SetNode>> sets_;
    std::vector<std::size_t> order_;
    // Sets of each node, including the sets those sets are in.
    std::vector<std::vector<std::size_t>> node_sets_;
    std::vector<signed char> set_verdicts_;  // per run: -1 unknown, 0 false, 1 true
    bool dirty_ = true;
};

}  // namespace engine

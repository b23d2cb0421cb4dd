/*
 * Turns systems and sets, with their orders, memberships and run conditions, into one run order
 * and executes it against a World. The modifiers first edit plain configs; add_systems and
 * configure_sets move these into heap-held nodes and mark the schedule dirty. build() flattens set
 * membership, turns orderings into graph edges and sorts the graph, leaving its results in
 * node_sets_ and order_. run() rebuilds only when dirty, then walks order_, asking conditions_pass
 * before each system.
 */
#include "engine/schedule.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <queue>

namespace engine {

namespace detail {

// Starts at 1, so 0, the default serial of a config, is not handed out. The atomic counter serves
// the whole program, so two threads cannot draw the same number.
std::uint64_t next_system_serial() {
    static std::atomic<std::uint64_t> counter{1};
    return counter.fetch_add(1);
}

// Orders each system after every system of the group before it; members of one group stay free
// among themselves. For chain(a, group(b, c), d), b and c each get an order after a, and d gets
// one after b and one after c.
SystemConfigs chain_groups(std::vector<SystemConfigs> groups) {
    SystemConfigs all;
    std::vector<std::uint64_t> previous;
    for (SystemConfigs& group : groups) {
        std::vector<std::uint64_t> current;
        for (SystemConfig& config : group.systems) {
            for (std::uint64_t serial : previous) {
                // Targets the serial, not the system key, so another registration of the same
                // function is not drawn into this chain.
                config.orders.push_back(Ordering{true, OrderTarget{OrderTarget::Kind::Instance, nullptr, serial}});
            }
            current.push_back(config.serial);
            all.systems.push_back(std::move(config));
        }
        previous = std::move(current);
    }
    return all;
}

SetConfigs chain_sets(std::vector<SetConfigs> groups) {
    SetConfigs all;
    std::vector<SetKey> previous;
    for (SetConfigs& group : groups) {
        std::vector<SetKey> current;
        for (SetConfig& config : group.sets) {
            for (SetKey key : previous) {
                // Sets have no serial; the link goes by set key and so binds every member the
                // previous set has when build() runs, including systems added later.
                config.orders.push_back(Ordering{true, OrderTarget{OrderTarget::Kind::Set, key, 0}});
            }
            current.push_back(config.id.key);
            all.sets.push_back(std::move(config));
        }
        previous = std::move(current);
    }
    return all;
}

}  // namespace detail

SystemConfigs&& SystemConfigs::apply(InSet modifier) && {
    for (SystemConfig& config : systems) {
        config.sets.push_back(modifier.set);
    }
    // The reference is to this same object, so the caller must move from it before the temporary
    // behind it dies.
    return std::move(*this);
}

SystemConfigs&& SystemConfigs::apply(Ordering modifier) && {
    for (SystemConfig& config : systems) {
        config.orders.push_back(modifier);
    }
    return std::move(*this);
}

SystemConfigs&& SystemConfigs::apply(RunIf modifier) && {
    for (SystemConfig& config : systems) {
        // Stores the factory, not a condition: add_systems calls it once per system, so three
        // grouped systems get three conditions, each evaluated separately.
        config.conditions.push_back(modifier.make);
    }
    return std::move(*this);
}

SystemConfigs&& SystemConfigs::apply(Named modifier) && {
    for (SystemConfig& config : systems) {
        config.system->set_name(modifier.name);
    }
    return std::move(*this);
}

SetConfigs&& SetConfigs::apply(InSet modifier) && {
    for (SetConfig& config : sets) {
        config.parents.push_back(modifier.set);
    }
    return std::move(*this);
}

SetConfigs&& SetConfigs::apply(Ordering modifier) && {
    for (SetConfig& config : sets) {
        config.orders.push_back(modifier);
    }
    return std::move(*this);
}

SetConfigs&& SetConfigs::apply(RunIf modifier) && {
    for (SetConfig& config : sets) {
        config.conditions.push_back(modifier.make);
    }
    return std::move(*this);
}

// A system's position in nodes_ is its identity in order_, node_sets_ and the edges of build(),
// and also its registration rank, so nodes must keep their order.
struct Schedule::Node {
    std::unique_ptr<System> system;
    std::uint64_t serial = 0;
    std::vector<SetKey> sets;
    std::vector<Ordering> orders;
    std::vector<std::unique_ptr<Condition>> conditions;
};

struct Schedule::SetNode {
    SetId id;
    std::vector<SetKey> parents;
    std::vector<Ordering> orders;
    std::vector<std::unique_ptr<Condition>> conditions;
};

Schedule::Schedule(std::string name) : name_(std::move(name)) {}
// Defaulted here because Node and SetNode are complete only in this file, which destroying the
// unique_ptr vectors requires.
Schedule::Schedule(Schedule&&) noexcept = default;
Schedule& Schedule::operator=(Schedule&&) noexcept = default;
Schedule::~Schedule() = default;

std::size_t Schedule::system_count() const { return nodes_.size(); }

// Finds the set by key or appends a new one. Its index in sets_ is what node_sets_ and
// set_verdicts_ refer to.
Schedule::SetNode& Schedule::set_node(SetId id) {
    for (auto& node : sets_) {
        if (node->id.key == id.key) {
            return *node;
        }
    }
    sets_.push_back(std::make_unique<SetNode>());
    sets_.back()->id = id;
    return *sets_.back();
}

void Schedule::add_systems(SystemConfigs configs) {
    for (SystemConfig& config : configs.systems) {
        auto node = std::make_unique<Node>();
        node->system = std::move(config.system);
        node->serial = config.serial;
        for (const SetId& set : config.sets) {
            // Creates the set even if nobody configures it, so build() can find an index for it.
            set_node(set);
            node->sets.push_back(set.key);
        }
        node->orders = std::move(config.orders);
        for (const ConditionFactory& make : config.conditions) {
            node->conditions.push_back(make());
        }
        nodes_.push_back(std::move(node));
    }
    dirty_ = true;
}

// Repeated calls for one set add up: parents, orders and conditions are appended to those already
// there.
void Schedule::configure_sets(SetConfigs configs) {
    for (SetConfig& config : configs.sets) {
        SetNode& node = set_node(config.id);
        for (const SetId& parent : config.parents) {
            set_node(parent);  // nodes are heap-held: `node` stays valid
            node.parents.push_back(parent.key);
        }
        for (Ordering& order : config.orders) {
            node.orders.push_back(order);
        }
        for (const ConditionFactory& make : config.conditions) {
            node.conditions.push_back(make());
        }
    }
    dirty_ = true;
}

namespace {

// Finds a cycle among the nodes Kahn's sort could not place and lists it
// in run order ("a -> b" means a was asked to run before b).
std::vector<std::size_t> find_cycle(const std::vector<std::vector<std::size_t>>& successors,
                                    const std::vector<bool>& unplaced) {
    const std::size_t count = successors.size();
    std::vector<int> state(count, 0);  // 0 new, 1 on the path, 2 done
    std::vector<std::size_t> path;
    std::vector<std::size_t> cycle;
    std::function<bool(std::size_t)> visit = [&](std::size_t node) {
        state[node] = 1;
        path.push_back(node);
        for (std::size_t next : successors[node]) {
            if (!unplaced[next]) {
                continue;
            }
            // A successor still on the path closes a loop. What precedes it is only the way in and
            // is cut off: path a, b, c with an edge from c to b gives b, c, b.
            if (state[next] == 1) {
                auto start = std::find(path.begin(), path.end(), next);
                cycle.assign(start, path.end());
                cycle.push_back(next);
                return true;
            }
            if (state[next] == 0 && visit(next)) {
                return true;
            }
        }
        // Unplaced nodes include those merely waiting behind a cycle, so a walk can end without
        // finding one.
        path.pop_back();
        state[node] = 2;
        return false;
    };
    for (std::size_t node = 0; node < count; ++node) {
        if (unplaced[node] && state[node] == 0 && visit(node)) {
            break;
        }
    }
    return cycle;
}

}  // namespace

// Stores order_ and clears dirty_ only on success; after a cycle the schedule stays dirty and the
// next use builds again.
std::expected<void, std::string> Schedule::build() {
    const std::size_t count = nodes_.size();

    // Set index lookup and the transitive set membership of every node.
    auto set_index = [&](SetKey key) -> std::size_t {
        for (std::size_t index = 0; index < sets_.size(); ++index) {
            if (sets_[index]->id.key == key) {
                return index;
            }
        }
        // One past the end means an unknown key. node_sets_ never holds that index, so ordering
        // against an unknown set matches nothing and adds no edge.
        return sets_.size();
    };
    node_sets_.assign(count, {});
    for (std::size_t node = 0; node < count; ++node) {
        std::vector<std::size_t> pending;
        for (SetKey key : nodes_[node]->sets) {
            pending.push_back(set_index(key));
        }
        std::vector<std::size_t>& all = node_sets_[node];
        while (!pending.empty()) {
            const std::size_t set = pending.back();
            pending.pop_back();
            // Skipping sets already collected also ends the walk when sets are parents of each
            // other in a circle.
            if (set >= sets_.size() || std::find(all.begin(), all.end(), set) != all.end()) {
                continue;
            }
            all.push_back(set);
            for (SetKey parent : sets_[set]->parents) {
                pending.push_back(set_index(parent));
            }
        }
        // Ascending indices make conditions_pass ask the sets in the order they were first
        // mentioned.
        std::sort(all.begin(), all.end());
    }

    auto matching = [&](const OrderTarget& target) {
        std::vector<std::size_t> found;
        for (std::size_t node = 0; node < count; ++node) {
            bool hit = false;
            switch (target.kind) {
                // Every node with this key is a hit, so one order can yield several edges; no
                // match yields none and is not an error.
                case OrderTarget::Kind::System: hit = nodes_[node]->system->key() == target.key; break;
                case OrderTarget::Kind::Instance: hit = nodes_[node]->serial == target.serial; break;
                case OrderTarget::Kind::Set: {
                    const std::size_t set = set_index(target.key);
                    hit = std::find(node_sets_[node].begin(), node_sets_[node].end(), set) != node_sets_[node].end();
                    break;
                }
            }
            if (hit) {
                found.push_back(node);
            }
        }
        return found;
    };

    std::vector<std::vector<std::size_t>> successors(count);
    std::vector<std::size_t> in_degree(count, 0);
    auto add_edge = [&](std::size_t from, std::size_t to) {
        // The same edge may be added twice; in_degree then counts it twice and the sort subtracts
        // it twice, so it still reaches zero.
        successors[from].push_back(to);
        ++in_degree[to];
    };
    auto add_order = [&](std::size_t node, const Ordering& order) {
        // A system inside the set it is ordered against matches itself; that edge is later
        // reported as the cycle a -> a.
        for (std::size_t other : matching(order.target)) {
            if (order.after) {
                add_edge(other, node);
            } else {
                add_edge(node, other);
            }
        }
    };
    for (std::size_t node = 0; node < count; ++node) {
        for (const Ordering& order : nodes_[node]->orders) {
            add_order(node, order);
        }
        // Orders of a set are copied to each member, nested ones included: A before B, with two
        // systems in A and three in B, gives six edges.
        for (std::size_t set : node_sets_[node]) {
            for (const Ordering& order : sets_[set]->orders) {
                add_order(node, order);
            }
        }
    }

    // Kahn's sort, always taking the earliest registered system that is free to run.
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
    // With systems 0, 1 and 2 and only "0 after 2" asked, 1 and 2 start out ready and the order
    // becomes 1, 2, 0.
    for (std::size_t node = 0; node < count; ++node) {
        if (in_degree[node] == 0) {
            ready.push(node);
        }
    }
    std::vector<std::size_t> order;
    order.reserve(count);
    while (!ready.empty()) {
        const std::size_t node = ready.top();
        ready.pop();
        order.push_back(node);
        for (std::size_t next : successors[node]) {
            if (--in_degree[next] == 0) {
                ready.push(next);
            }
        }
    }
    if (order.size() != count) {
        std::vector<bool> unplaced(count, true);
        for (std::size_t node : order) {
            unplaced[node] = false;
        }
        std::string names;
        for (std::size_t node : find_cycle(successors, unplaced)) {
            names += names.empty() ? "" : " -> ";
            names += nodes_[node]->system->name();
        }
        return std::unexpected(fmt::format("schedule `{}` has an ordering cycle: {}", name_, names));
    }
    order_ = std::move(order);
    dirty_ = false;
    return {};
}

bool Schedule::conditions_pass(std::size_t node_index, World& world) {
    for (std::size_t set : node_sets_[node_index]) {
        if (sets_[set]->conditions.empty()) {
            continue;
        }
        // The verdict holds for the rest of the run, even if systems that ran in between changed
        // what the condition reads.
        if (set_verdicts_[set] < 0) {
            bool pass = true;
            for (auto& condition : sets_[set]->conditions) {
                pass = condition->run(world);
                // Applied even when the condition said no, and before the next condition looks at
                // the world.
                condition->apply_commands(world);
                if (!pass) {
                    break;
                }
            }
            set_verdicts_[set] = pass ? 1 : 0;
        }
        if (set_verdicts_[set] == 0) {
            return false;
        }
    }
    for (auto& condition : nodes_[node_index]->conditions) {
        const bool pass = condition->run(world);
        condition->apply_commands(world);
        if (!pass) {
            return false;
        }
    }
    return true;
}

void Schedule::run(World& world) {
    if (dirty_) {
        if (auto built = build(); !built) {
            fatal(built.error());
        }
    }
    // Follows build() and precedes the first check: sets may have been added since the last run,
    // and no old verdict may carry over.
    set_verdicts_.assign(sets_.size(), -1);
    for (std::size_t node : order_) {
        if (!conditions_pass(node, world)) {
            continue;
        }
        System& system = *nodes_[node]->system;
        system.run(world);
        system.apply_commands(world);
    }
}

std::vector<std::string> Schedule::ordered_system_names() {
    std::vector<std::string> names;
    if (dirty_ && !build()) {
        return names;
    }
    for (std::size_t node : order_) {
        names.push_back(nodes_[node]->system->name());
    }
    return names;
}

}  // namespace engine

/*
 * Finds block textures by key and keeps a registry of the keys the program declares. Static
 * Declared and Optional objects add keys or key-producing functions, which are expanded the first
 * time the registry is queried. In strict mode every find also checks its key against the registry
 * and stops the program on an undeclared one. A mutex guards the registry, while the strict flag
 * is atomic so that ordinary lookups skip the lock.
 */
#include "world/texture_lookup.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <utility>

#include "support/stop.hpp"

namespace texture_lookup {

namespace {

using KeySet = std::set<std::string, std::less<>>;

struct Registry {
    std::mutex lock;
    KeySet keys;
    KeySet optional;  // known to the strict mode, not checked at start
    // Each function is stored with a pointer to the member set its keys belong in.
    std::vector<std::pair<Family, KeySet Registry::*>> families;
    bool expanded = true;  // families run on first use, after the catalogues can be read
    KeySet shipped;
};

// Read without the lock on every lookup, so that a game not in a test mode pays one load for it.
constinit std::atomic<bool> strict_mode{false};

// Set once at static initialisation, read while a family expands under the registry's lock.
std::atomic<MadeAtRunTime> made_rule{nullptr};

// A function-local static is built on first use, so declarations in other source files can
// register during static initialisation in any order.
Registry& registry() {
    static Registry instance;
    return instance;
}

// The caller holds the lock, which isn't recursive, so a family must not call back into functions
// that take it. A family added later makes all of them run again; the sets absorb the duplicates.
void expand(Registry& r) {
    if (r.expanded) return;
    r.expanded = true;
    for (const auto& [family, set] : r.families)
        for (std::string& key : family()) (r.*set).insert(std::move(key));
}

void add(std::initializer_list<std::string_view> keys, KeySet Registry::* set) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    for (std::string_view key : keys) (r.*set).emplace(key);
}

void add(Family family, KeySet Registry::* set) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    r.families.emplace_back(family, set);
    r.expanded = false;
}

}  // namespace

Declared::Declared(std::initializer_list<std::string_view> keys) { add(keys, &Registry::keys); }

Declared::Declared(Family family) { add(family, &Registry::keys); }

Optional::Optional(std::initializer_list<std::string_view> keys) { add(keys, &Registry::optional); }

Optional::Optional(Family family) { add(family, &Registry::optional); }

// There is one rule for the whole program, and a later Maker replaces it.
Maker::Maker(MadeAtRunTime rule) { made_rule.store(rule); }

bool made_at_run_time(std::string_view key) {
    const MadeAtRunTime rule = made_rule.load();
    return rule != nullptr && rule(key);
}

Keys checked_keys() {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    expand(r);
    return {r.keys.begin(), r.keys.end()};
}

bool is_checked(std::string_view key) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    expand(r);
    return r.keys.contains(key);
}

// Replaces the shipped set rather than adding to it. The flag is stored last, with release order
// to match the acquire in note_lookup.
void set_strict(bool strict, std::vector<std::string> shipped) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    expand(r);
    r.shipped = {std::make_move_iterator(shipped.begin()), std::make_move_iterator(shipped.end())};
    strict_mode.store(strict, std::memory_order_release);
}

void note_lookup(std::string_view key) {
    if (!strict_mode.load(std::memory_order_acquire)) return;
    Registry& r = registry();
    bool escaped = false;
    {
        std::lock_guard guard(r.lock);
        expand(r);
        // An empty shipped set puts no limit on the check; otherwise an undeclared key counts only
        // if it is shipped.
        escaped = !r.keys.contains(key) && !r.optional.contains(key) && (r.shipped.empty() || r.shipped.contains(key));
    }
    // Stops after the block above has released the lock.
    if (escaped) support::stop("Texture " + std::string(key) + " is looked up but not checked at start");
}

void missing(std::string_view key) { support::stop_missing_key(key); }

// The result points into textures and must not outlive its entry.
const engine::Handle<engine::Image>* find(const Textures& textures, std::string_view key) {
    note_lookup(key);
    const auto found = textures.entries_.find(key);
    return found == textures.entries_.end() ? nullptr : &found->second;
}

const engine::Handle<engine::Image>& require(const Textures& textures, std::string_view key) {
    if (const auto* image = find(textures, key)) return *image;
    // Must not return, as there is no image to hand back.
    missing(key);
}

bool has(const Textures& textures, std::string_view key) { return find(textures, key) != nullptr; }

}  // namespace texture_lookup

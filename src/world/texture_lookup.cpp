#include "world/texture_lookup.hpp"

#include <algorithm>
#include <mutex>
#include <set>

#include "support/stop.hpp"

namespace texture_lookup {

namespace {

struct Registry {
    std::mutex lock;
    std::set<std::string, std::less<>> keys;
    std::vector<Family> families;
    bool expanded = true;  // families run on first use, after the catalogues can be read
    bool strict = false;
    std::set<std::string, std::less<>> shipped;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

void expand(Registry& r) {
    if (r.expanded) return;
    r.expanded = true;
    for (Family family : r.families)
        for (std::string& key : family()) r.keys.insert(std::move(key));
}

}  // namespace

Declared::Declared(std::initializer_list<std::string_view> keys) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    for (std::string_view key : keys) r.keys.emplace(key);
}

Declared::Declared(Family family) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    r.families.push_back(family);
    r.expanded = false;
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

void set_strict(bool strict, std::vector<std::string> shipped) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    expand(r);
    r.strict = strict;
    r.shipped = {std::make_move_iterator(shipped.begin()), std::make_move_iterator(shipped.end())};
}

void note_lookup(std::string_view key) {
    Registry& r = registry();
    bool escaped = false;
    {
        std::lock_guard guard(r.lock);
        if (!r.strict) return;
        expand(r);
        escaped = !r.keys.contains(key) && (r.shipped.empty() || r.shipped.contains(key));
    }
    if (escaped) support::stop("Texture " + std::string(key) + " is looked up but not checked at start");
}

void missing(std::string_view key) { support::stop_missing_key(key); }

}  // namespace texture_lookup

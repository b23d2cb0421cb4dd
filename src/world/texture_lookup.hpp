#pragma once
// The one way every module finds a texture by key. A module declares the keys it can look up where it
// looks them up (a `Declared` at namespace scope, or a registered family for keys that come from the
// catalogues); the start-up check requires every declared key, so a missing one ends the start with
// its name instead of stopping a running game or leaving a piece out.

#include <cstddef>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/assets/handle.hpp"
#include "engine/assets/image.hpp"

namespace texture_lookup {

using Keys = std::vector<std::string>;
using Family = Keys (*)();

// Every texture of the import manifest and every image the game makes itself, by key in byte order.
// An entry is read by key only through `find`, `require` and `has` below, so that the strict mode
// sees every lookup; walking the whole table (the load, the audits) is no lookup.
class Textures {
public:
    using Entries = std::map<std::string, engine::Handle<engine::Image>, std::less<>>;

    Textures() = default;
    Textures(std::initializer_list<Entries::value_type> entries) : entries_(entries) {}

    void set(std::string_view key, engine::Handle<engine::Image> image) {
        entries_.insert_or_assign(std::string(key), std::move(image));
    }
    // Keeps an entry already there.
    void emplace(std::string_view key, engine::Handle<engine::Image> image) {
        entries_.try_emplace(std::string(key), std::move(image));
    }
    void erase(std::string_view key) {
        if (const auto found = entries_.find(key); found != entries_.end()) entries_.erase(found);
    }

    Entries::const_iterator begin() const { return entries_.begin(); }
    Entries::const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    bool operator==(const Textures&) const = default;

private:
    friend const engine::Handle<engine::Image>* find(const Textures& textures, std::string_view key);
    Entries entries_;
};

// Registers keys at static initialisation; the object itself holds nothing.
struct Declared {
    Declared(std::initializer_list<std::string_view> keys);
    explicit Declared(Family family);
};

// Keys a module reads when the game files hold them and does without otherwise: the strict mode
// knows them, the start-up check does not require them.
struct Optional {
    Optional(std::initializer_list<std::string_view> keys);
    explicit Optional(Family family);
};

// Whether the game makes the image of `key` itself (composed, or rendered from a model), so that no
// texture holds it and a family lists its sources instead. The module that makes them registers its
// rule; with none linked, nothing is made.
using MadeAtRunTime = bool (*)(std::string_view key);
struct Maker {
    explicit Maker(MadeAtRunTime rule);
};
bool made_at_run_time(std::string_view key);

// Every key any linked module declared, in byte order, each once.
Keys checked_keys();
bool is_checked(std::string_view key);

// Turned on by the start-up in the test modes: a lookup of a shipped texture that no module declared
// is a bug in our code, and it stops at once so that a whole-mode run catches it. `shipped` are the
// import manifest's keys; composed images (not shipped) are not textures and pass.
void set_strict(bool strict, std::vector<std::string> shipped = {});

// Stops with "Texture KEY is looked up but not checked at start" when strict and `key` escaped the check.
void note_lookup(std::string_view key);

// Stops with "no entry found for key: KEY".
[[noreturn]] void missing(std::string_view key);

// The image of `key`, or nullptr when the table has none.
const engine::Handle<engine::Image>* find(const Textures& textures, std::string_view key);

// The image of `key`; a missing key stops the program, naming it.
const engine::Handle<engine::Image>& require(const Textures& textures, std::string_view key);

// Whether the table holds `key`: a lookup like the others.
bool has(const Textures& textures, std::string_view key);

}  // namespace texture_lookup

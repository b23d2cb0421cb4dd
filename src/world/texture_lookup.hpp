#pragma once
// The one way every module finds a texture by key. A module declares the keys it can look up where it
// looks them up (a `Declared` at namespace scope, or a registered family for keys that come from the
// catalogues); the start-up check requires every declared key, so a missing one ends the start with
// its name instead of stopping a running game or leaving a piece out.

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/handle.hpp"
#include "engine/assets/image.hpp"

namespace texture_lookup {

using Keys = std::vector<std::string>;
using Family = Keys (*)();

// Registers keys at static initialisation; the object itself holds nothing.
struct Declared {
    Declared(std::initializer_list<std::string_view> keys);
    explicit Declared(Family family);
};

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

template <class Map>
const engine::Handle<engine::Image>* find(const Map& images, std::string_view key) {
    note_lookup(key);
    const auto found = images.find(std::string(key));
    return found == images.end() ? nullptr : &found->second;
}

// The image of `key`; a missing key stops the program, naming it.
template <class Map>
const engine::Handle<engine::Image>& require(const Map& images, std::string_view key) {
    if (const auto* image = find(images, key)) return *image;
    missing(key);
}

}  // namespace texture_lookup

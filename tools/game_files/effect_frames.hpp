#pragma once
// The 16 by 16 frames of the effects, drawn in code: the melee sweep arc, the
// particle sequences the ability profiles name (flames, sparks, glints, ...),
// explosions, poofs, potion swirls, gusts, the combat particles, the mob
// shadow, and the fire strips (32 frames of 16 by 16 stacked, 16 by 512); a
// frame key of an unknown particle gets a soft fading dot.

#include <string>
#include <string_view>
#include <vector>

#include "pixel_art.hpp"
#include "textures.hpp"

namespace effect_frames {

// The numbered sequences ("sweep_0" to "sweep_7", "explosion_0" to "explosion_15", ...), the
// single frames and every frame key of the ability profiles, ordered byte by byte.
std::vector<std::string> frame_keys();

// The frame of one key ("<name>_<n>"; a key without a number is frame 0 of one).
pixel_art::Image draw(std::string_view key);

// Adds a frame for every key of `frame_keys` that `list` does not hold yet.
void append_missing(std::vector<textures::Texture>& list);

}  // namespace effect_frames

#pragma once
// The forest's background music: calm generated pieces of a pad, a bass
// and a plucked melody over a repeating chord progression.

#include <string>
#include <vector>

#include "synth.hpp"

namespace music {

struct Track {
    std::string name;
    synth::Samples samples;
};

std::vector<Track> forest_tracks();

}  // namespace music

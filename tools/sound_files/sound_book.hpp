#pragma once
// Every sound the game plays, by name, and the variant groups that pick
// among several takes of one sound.

#include <map>
#include <string>
#include <vector>

#include "synth.hpp"

namespace sound_book {

struct Sound {
    std::string name;
    synth::Samples samples;
};

struct Book {
    std::vector<Sound> sounds;
    std::map<std::string, std::vector<std::string>> groups;
};

// The short sounds: voices, cues, footsteps and ability effects, with the
// effect names of the ability presentation document among them.
Book effect_sounds();

}  // namespace sound_book

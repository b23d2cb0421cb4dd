#pragma once
// Mono samples encoded as an Ogg Vorbis file.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "synth.hpp"

namespace vorbis_file {

// Quality from -0.1 to 1 (libvorbisenc's variable bit-rate scale).
std::expected<std::vector<std::uint8_t>, std::string> encode(const synth::Samples& samples, float quality,
                                                             std::uint32_t serial);

}  // namespace vorbis_file

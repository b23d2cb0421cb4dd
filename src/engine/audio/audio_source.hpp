#pragma once
// Sound assets: the Ogg Vorbis file as stored (kept, so that a self-check can
// open it with the decoder again) and its samples, decoded once at load time.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace engine {

// 16-bit samples, interleaved when there is more than one channel.
struct DecodedAudio {
    std::uint32_t channels = 1;
    std::uint32_t sample_rate = 44100;
    std::vector<std::int16_t> samples;

    std::size_t frame_count() const { return channels == 0 ? 0 : samples.size() / channels; }
    double duration_secs() const {
        return sample_rate == 0 ? 0.0 : static_cast<double>(frame_count()) / static_cast<double>(sample_rate);
    }
    // One channel: the mean of the channels (spatial playback needs mono).
    DecodedAudio to_mono() const;
};

struct AudioSource {
    std::vector<std::uint8_t> bytes;  // the encoded file
    DecodedAudio decoded;

    static std::expected<AudioSource, std::string> from_ogg_vorbis(std::vector<std::uint8_t> bytes);
};

// Decodes a whole Ogg Vorbis stream held in memory.
std::expected<DecodedAudio, std::string> decode_ogg_vorbis(std::span<const std::uint8_t> bytes);

// Opens the stream and reads at most `frames` frames: a cheap check that a
// file really yields samples.
std::expected<DecodedAudio, std::string> decode_ogg_vorbis_prefix(std::span<const std::uint8_t> bytes,
                                                                  std::size_t frames);

}  // namespace engine

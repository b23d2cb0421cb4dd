#pragma once
// Small synthesiser for the game's sounds: a sound is a sum of layers
// (tones, plucked strings, noise), each with its own pitch glide, envelope
// and filter, rendered as mono samples in [-1, 1].

#include <cstdint>
#include <vector>

namespace synth {

inline constexpr std::uint32_t SAMPLE_RATE = 44100;

using Samples = std::vector<float>;

enum class Wave : std::uint8_t { Sine, Triangle, Square, Saw, Noise, Pluck };

struct Layer {
    Wave wave = Wave::Sine;
    float start_hz = 440.0f;  // pitch at the start (noise: filter centre)
    float end_hz = 440.0f;    // pitch at the end, reached by an exponential glide
    float at = 0.0f;          // start time in the sound, seconds
    float length = 0.2f;      // seconds
    float attack = 0.005f;    // seconds to full level
    float decay = 0.1f;       // time constant of the exponential fall after the attack
    float gain = 1.0f;
    float vibrato_hz = 0.0f;     // pitch wobble speed
    float vibrato_depth = 0.0f;  // as a fraction of the pitch
    float tremolo_hz = 0.0f;     // level wobble speed (buzz, chitter)
    float brightness = 1.0f;     // 0..1: low-pass cut-off as a share of the spectrum (1 = open)
    float resonance = 0.0f;      // noise: 0 is broad, towards 1 a narrow band around the pitch
};

// A layer gliding from one pitch to another with an exponential fall.
Layer tone(Wave wave, float from_hz, float to_hz, float length, float decay, float gain, float at = 0.0f);
// The same layer with a slower attack and a low-pass (0..1, 1 = open).
Layer soft(Layer layer, float attack, float brightness = 1.0f);

// Renders the layers into a sound of the given length (at least as long as
// the last layer), with a short fade at the end so nothing clicks.
Samples render(const std::vector<Layer>& layers, std::uint32_t seed);

// Scales the sound so that its loudest sample is `peak`.
void normalise(Samples& samples, float peak);

// Adds `other` into `into` starting at `offset` samples, scaled by `gain`.
void mix_into(Samples& into, const Samples& other, std::size_t offset, float gain);

// One voice of a layer, alone (for the music, which places notes itself).
Samples render_layer(const Layer& layer, std::uint32_t& random_state);

}  // namespace synth

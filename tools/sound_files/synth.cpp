/*
 * Turns layers, each describing one voice, into sample buffers. render passes a single random
 * state through render_layer for each layer in turn, adds the results at their start times with
 * mix_into and fades the end. render_layer takes each sample from an oscillator, filtered noise or
 * a plucked string, then applies tremolo, envelope and gain. Sums are not limited to 1, so a
 * caller that needs a set level runs normalise afterwards.
 */
#include "synth.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "support/xorshift.hpp"

namespace synth {

namespace {

constexpr double TAU = 2.0 * std::numbers::pi;

float noise(std::uint32_t& state) { return support::draw_fraction(state) * 2.0f - 1.0f; }

double wave_at(Wave wave, double phase) {
    const double cycle = phase - std::floor(phase);
    switch (wave) {
        case Wave::Sine: return std::sin(TAU * cycle);
        case Wave::Triangle: return 1.0 - 4.0 * std::abs(cycle - 0.5);
        case Wave::Square: return cycle < 0.5 ? 0.7 : -0.7;
        case Wave::Saw: return 2.0 * cycle - 1.0;
        default: return 0.0;
    }
}

// A state-variable filter: low-pass for tones, band-pass for noise.
struct Filter {
    double low = 0.0;
    double band = 0.0;
    double step(double input, double cutoff_hz, double damping) {
        // The cap at a sixth of the sample rate keeps f at or below 2 * sin(pi / 6) = 1.
        const double f = 2.0 * std::sin(std::numbers::pi * std::min(cutoff_hz, SAMPLE_RATE / 6.0) / SAMPLE_RATE);
        const double high = input - low - damping * band;
        band += f * high;
        low += f * band;
        return low;
    }
};

// Climbs in a straight line over the attack, then falls exponentially. decay is the time to reach
// about 37 percent, not silence; its 1 ms floor avoids dividing by zero.
double envelope(const Layer& layer, double t) {
    if (t < layer.attack) return layer.attack <= 0.0f ? 1.0 : t / layer.attack;
    return std::exp(-(t - layer.attack) / std::max(layer.decay, 1e-3f));
}

}  // namespace

Samples render_layer(const Layer& layer, std::uint32_t& random_state) {
    const auto count = static_cast<std::size_t>(layer.length * SAMPLE_RATE);
    Samples out(count, 0.0f);
    // Glides are even in ratio, not in hertz: 400 to 1600 Hz passes 800 halfway. The clamps keep
    // the logarithm finite.
    const double glide = std::log(std::max(layer.end_hz, 1.0f) / std::max(layer.start_hz, 1.0f));
    double phase = 0.0;
    Filter filter;

    // A plucked string: a delay line of noise, averaged as it circulates.
    std::vector<float> string_line;
    std::size_t string_position = 0;
    if (layer.wave == Wave::Pluck) {
        // The line holds one period, so its length sets the pitch, and glide and vibrato do not
        // reach a plucked string.
        string_line.resize(
            std::max<std::size_t>(2, static_cast<std::size_t>(SAMPLE_RATE / std::max(layer.start_hz, 20.0f))));
        for (float& s : string_line) s = noise(random_state);
    }

    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / SAMPLE_RATE;
        const double progress = count > 1 ? static_cast<double>(i) / static_cast<double>(count - 1) : 0.0;
        double hz = layer.start_hz * std::exp(glide * progress);
        if (layer.vibrato_depth > 0.0f) hz *= 1.0 + layer.vibrato_depth * std::sin(TAU * layer.vibrato_hz * t);
        double value = 0.0;
        switch (layer.wave) {
            case Wave::Noise: {
                // Broad noise is coloured by a low-pass; resonant noise is a band around hz.
                const double raw = noise(random_state);
                const double damping = 2.0 - 1.9 * layer.resonance;
                filter.step(raw, hz, damping);
                value = layer.resonance > 0.0f ? filter.band * (0.5 + layer.resonance) : filter.low;
                break;
            }
            case Wave::Pluck: {
                const std::size_t next = (string_position + 1) % string_line.size();
                value = string_line[string_position];
                // Averaging neighbours dulls the high partials first; 0.498 instead of 0.5 drains
                // a further 0.4 percent per pass.
                string_line[string_position] = 0.498f * (string_line[string_position] + string_line[next]);
                string_position = next;
                break;
            }
            default:
                // Phase is summed step by step because hz changes from sample to sample; hz * t
                // would bend the glide wrongly.
                phase += hz / SAMPLE_RATE;
                value = wave_at(layer.wave, phase);
                if (layer.brightness < 1.0f) value = filter.step(value, 200.0 + layer.brightness * 8000.0, 1.2);
                break;
        }
        if (layer.tremolo_hz > 0.0f) value *= 0.55 + 0.45 * std::sin(TAU * layer.tremolo_hz * t);
        out[i] = static_cast<float>(value * envelope(layer, t) * layer.gain);
    }
    return out;
}

Samples render(const std::vector<Layer>& layers, std::uint32_t seed) {
    // A xorshift state of zero stays zero, which would turn the noise into a constant.
    std::uint32_t state = seed == 0 ? 0x9E3779B9u : seed;
    float end = 0.0f;
    for (const Layer& layer : layers) end = std::max(end, layer.at + layer.length);
    // The extra sample absorbs rounding and keeps the buffer non-empty without layers. Start times
    // must not be negative, as they become unsigned offsets.
    Samples out(static_cast<std::size_t>(end * SAMPLE_RATE) + 1, 0.0f);
    for (const Layer& layer : layers) {
        Samples voice = render_layer(layer, state);
        mix_into(out, voice, static_cast<std::size_t>(layer.at * SAMPLE_RATE), 1.0f);
    }
    // A 5 ms fade-out: no click at the cut.
    const std::size_t fade = std::min<std::size_t>(out.size(), SAMPLE_RATE / 200);
    for (std::size_t i = 0; i < fade; ++i) out[out.size() - 1 - i] *= static_cast<float>(i) / static_cast<float>(fade);
    return out;
}

void normalise(Samples& samples, float peak) {
    float loudest = 0.0f;
    for (float s : samples) loudest = std::max(loudest, std::abs(s));
    // Silence has no peak to scale from, and dividing by it would fill the buffer with invalid
    // values.
    if (loudest <= 0.0f) return;
    const float scale = peak / loudest;
    for (float& s : samples) s *= scale;
}

void mix_into(Samples& into, const Samples& other, std::size_t offset, float gain) {
    // Grows the target when the addition runs past its end, and never shortens it.
    if (into.size() < offset + other.size()) into.resize(offset + other.size(), 0.0f);
    for (std::size_t i = 0; i < other.size(); ++i) into[offset + i] += other[i] * gain;
}

Layer tone(Wave wave, float from_hz, float to_hz, float length, float decay, float gain, float at) {
    Layer layer;
    layer.wave = wave;
    layer.start_hz = from_hz;
    layer.end_hz = to_hz;
    layer.length = length;
    layer.decay = decay;
    layer.gain = gain;
    layer.at = at;
    return layer;
}

// Replaces both fields whatever they held; a brightness of 1 or more bypasses the low-pass on
// oscillator tones.
Layer soft(Layer layer, float attack, float brightness) {
    layer.attack = attack;
    layer.brightness = brightness;
    return layer;
}

}  // namespace synth

#include "music.hpp"

#include <algorithm>
#include <cmath>

#include "support/xorshift.hpp"

namespace music {

namespace {

using synth::Layer;
using synth::Wave;

float note_hz(int semitones_from_a4) { return 440.0f * std::pow(2.0f, static_cast<float>(semitones_from_a4) / 12.0f); }

struct Piece {
    const char* name;
    int root;                              // semitones from A4 of the key's tonic
    std::vector<std::vector<int>> chords;  // each chord: semitones from the tonic
    float beat;                            // seconds per beat
    int bars;                              // bars of four beats
    std::uint32_t seed;
};

Layer voice(Wave wave, float hz, float at, float length, float decay, float gain, float attack, float brightness) {
    return synth::soft(synth::tone(wave, hz, hz, length, decay, gain, at), attack, brightness);
}

synth::Samples compose(const Piece& piece) {
    std::uint32_t state = piece.seed;
    const float bar = piece.beat * 4.0f;
    synth::Samples out;
    // Notes of the pentatonic scale of the key, over two octaves, for the melody.
    const int scale[] = {0, 3, 5, 7, 10, 12, 15, 17, 19, 22};
    int melody_step = 4;
    for (int b = 0; b < piece.bars; ++b) {
        const auto& chord = piece.chords[static_cast<std::size_t>(b) % piece.chords.size()];
        const float at = bar * static_cast<float>(b);
        const auto offset = static_cast<std::size_t>(at * synth::SAMPLE_RATE);
        // Pad: the chord held over the bar, soft and dark.
        for (int tone : chord) {
            const float hz = note_hz(piece.root + tone - 12);
            Layer pad = voice(Wave::Saw, hz, 0.0f, bar + 0.4f, bar * 1.5f, 0.07f, bar * 0.35f, 0.08f);
            pad.vibrato_hz = 0.3f;
            pad.vibrato_depth = 0.002f;
            synth::mix_into(out, synth::render_layer(pad, state), offset, 1.0f);
        }
        // Bass: the chord's root on the first and third beat.
        for (int beat : {0, 2}) {
            Layer bass = voice(Wave::Triangle, note_hz(piece.root + chord[0] - 24), 0.0f, piece.beat * 1.8f,
                               piece.beat * 0.8f, 0.22f, 0.02f, 1.0f);
            synth::mix_into(out, synth::render_layer(bass, state),
                            offset + static_cast<std::size_t>(piece.beat * beat * synth::SAMPLE_RATE), 1.0f);
        }
        // Melody: a wandering plucked line, resting now and then.
        for (int eighth = 0; eighth < 8; ++eighth) {
            if (support::draw_fraction(state) < 0.35f) continue;
            const float move = support::draw_fraction(state);
            melody_step += move < 0.4f ? -1 : (move < 0.8f ? 1 : 0);
            melody_step = std::clamp(melody_step, 0, 9);
            Layer pluck = voice(Wave::Pluck, note_hz(piece.root + scale[melody_step]), 0.0f, piece.beat * 1.5f,
                                piece.beat, 0.18f, 0.0f, 1.0f);
            synth::mix_into(out, synth::render_layer(pluck, state),
                            offset + static_cast<std::size_t>(piece.beat * 0.5f * eighth * synth::SAMPLE_RATE), 1.0f);
        }
    }
    // Fade in over two seconds and out over three.
    const float total = static_cast<float>(out.size()) / synth::SAMPLE_RATE;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const float t = static_cast<float>(i) / synth::SAMPLE_RATE;
        out[i] *= std::min({1.0f, t / 2.0f, (total - t) / 3.0f});
    }
    synth::normalise(out, 0.7f);
    return out;
}

}  // namespace

std::vector<Track> forest_tracks() {
    // A minor: Am F C G; D dorian-ish: Dm Bb F C. About twenty seconds each.
    const Piece pieces[] = {
        {"forest_theme_1", 0, {{0, 3, 7}, {-4, 0, 3}, {3, 7, 10}, {-2, 2, 5}}, 0.75f, 7, 0x51A7E1u},
        {"forest_theme_2", -7, {{0, 3, 7}, {-4, -1, 3}, {3, 7, 10}, {-2, 2, 5}}, 0.7f, 8, 0xC0FFEEu},
    };
    std::vector<Track> tracks;
    for (const Piece& piece : pieces) tracks.push_back(Track{piece.name, compose(piece)});
    return tracks;
}

}  // namespace music

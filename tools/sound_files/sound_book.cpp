/*
 * Builds the short game sounds as sample buffers. Tables map a name to a recipe, a function that
 * turns a pitch factor into synth layers, and a fallback builds layers from the words in an effect
 * name when no table has it. effect_sounds runs the recipes, renders their layers with a seed
 * taken from the sound's name, scales the result to a peak and appends it to a Book. Ability
 * effects come last because names already in the book are skipped. The same names and layers give
 * the same samples on every run.
 */
#include "sound_book.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

#include <nlohmann/json.hpp>

#include "support/embedded_documents.hpp"

namespace sound_book {

namespace {

using synth::Layer;
using synth::Wave;
using Recipe = std::function<std::vector<Layer>(float pitch)>;

using synth::soft;
using synth::tone;

// Sets all three modulation fields, so a second wobble replaces the first and leaving out
// tremolo_hz turns tremolo off. Depth is a share of the pitch: 0.06 swings it 6 percent either
// way. The renderer skips vibrato at depth 0 and tremolo at 0 Hz, so wobble(layer, 0, 0, 38) is
// tremolo alone.
Layer wobble(Layer layer, float vibrato_hz, float depth, float tremolo_hz = 0.0f) {
    layer.vibrato_hz = vibrato_hz;
    layer.vibrato_depth = depth;
    layer.tremolo_hz = tremolo_hz;
    return layer;
}

// Noise around a centre that glides; resonance narrows it to a band.
Layer hiss(float from_hz, float to_hz, float length, float decay, float gain, float resonance = 0.0f, float at = 0.0f) {
    // For noise the two frequencies steer the filter, not an oscillator: a low-pass cutoff at
    // resonance 0, a band centre above it.
    Layer layer = tone(Wave::Noise, from_hz, to_hz, length, decay, gain, at);
    layer.resonance = resonance;
    return layer;
}

// With decay equal to length the envelope alone only falls to about 37 percent, and the string's
// own damping does the rest. Start and end pitch are equal because the renderer sizes the string
// from the start pitch, so a glide would have no effect.
Layer pluck(float hz, float length, float gain, float at = 0.0f) {
    return tone(Wave::Pluck, hz, hz, length, length, gain, at);
}

// A bell-like note: a sine with a quiet octave and fifth above it.
std::vector<Layer> bell(float hz, float at, float length, float gain) {
    // Higher partials decay sooner, so the strike is bright and the tail is nearly a pure sine. A
    // length of 0.5 gives decays of 0.175, 0.075 and 0.04 s.
    return {tone(Wave::Sine, hz, hz, length, length * 0.35f, gain, at),
            tone(Wave::Sine, hz * 2.0f, hz * 2.0f, length * 0.6f, length * 0.15f, gain * 0.3f, at),
            tone(Wave::Sine, hz * 3.0f, hz * 3.0f, length * 0.4f, length * 0.08f, gain * 0.12f, at)};
}

// Keeps the order of parts and layers. That order affects the sound: render draws the noise of all
// layers from one random state, so swapping two noise layers changes the samples of both.
std::vector<Layer> join(std::vector<std::vector<Layer>> parts) {
    std::vector<Layer> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<Layer> clicks(float hz, int count, float spacing, float gain, float at = 0.0f) {
    std::vector<Layer> out;
    for (int i = 0; i < count; ++i)
        out.push_back(hiss(hz * (1.0f + 0.15f * static_cast<float>(i % 3)), hz, 0.03f, 0.008f, gain, 0.7f,
                           at + spacing * static_cast<float>(i)));
    return out;
}

// --- the recipes ---------------------------------------------------------------

const std::map<std::string, Recipe>& voices() {
    // Built once, on the first call; the recipes run later, when add_takes calls them. Here p
    // scales frequencies and no times, so a lower take is not a longer one. Gains only balance the
    // layers of one recipe against each other, since make scales the finished sum to a fixed peak.
    static const std::map<std::string, Recipe> book{
        {"zombie_hurt",
         [](float p) {
             // Brightness 0.15 puts the saw through a low-pass at 200 + 0.15 * 8000 = 1400 Hz,
             // which dulls it to a groan. In the second take, at 0.93, it falls from about 121 to
             // 79 Hz while the vibrato stays at 9 Hz.
             return std::vector<Layer>{
                 wobble(soft(tone(Wave::Saw, 130 * p, 85 * p, 0.35f, 0.2f, 0.8f), 0.02f, 0.15f), 9, 0.06f),
                 hiss(500 * p, 300 * p, 0.3f, 0.12f, 0.35f)};
         }},
        {"zombie_death",
         [](float p) {
             // The fall to 48 Hz is deeper than in the hurt voice, and the 0.45 s decay leaves
             // about a fifth of the level at the end, so the low part of the glide is still heard.
             return std::vector<Layer>{
                 wobble(soft(tone(Wave::Saw, 120 * p, 48 * p, 0.75f, 0.45f, 0.9f), 0.03f, 0.12f), 6, 0.08f),
                 hiss(400 * p, 150 * p, 0.7f, 0.3f, 0.3f)};
         }},
        {"zombie_ambient",
         [](float p) {
             // The attack fills a quarter of the length, so the moan swells in without a hard
             // onset.
             return std::vector<Layer>{
                 wobble(soft(tone(Wave::Saw, 92 * p, 84 * p, 0.8f, 0.5f, 0.8f), 0.2f, 0.1f), 4, 0.05f)};
         }},
        {"skeleton_hurt",
         [](float p) {
             // The triangle needs its own braces because join takes a list of layer lists.
             return join(
                 {clicks(2600 * p, 5, 0.04f, 0.9f), {tone(Wave::Triangle, 700 * p, 500 * p, 0.12f, 0.04f, 0.3f)}});
         }},
        {"skeleton_death",
         [](float p) { return join({clicks(2300 * p, 10, 0.05f, 0.9f), clicks(1400 * p, 6, 0.07f, 0.6f, 0.12f)}); }},
        {"skeleton_ambient", [](float p) { return clicks(1900 * p, 4, 0.11f, 0.7f); }},
        {"spider_hurt",
         [](float p) {
             // Tremolo only: the level swings between 0.1 and 1 times its value, too fast at 38 Hz
             // to count, which turns the hiss into a rasp.
             return std::vector<Layer>{wobble(hiss(4200 * p, 3000 * p, 0.3f, 0.12f, 0.9f, 0.3f), 0, 0, 38)};
         }},
        {"spider_death",
         [](float p) {
             return std::vector<Layer>{wobble(hiss(4000 * p, 1500 * p, 0.65f, 0.3f, 0.9f, 0.3f), 0, 0, 30),
                                       tone(Wave::Square, 900 * p, 300 * p, 0.4f, 0.15f, 0.15f)};
         }},
        {"spider_ambient",
         [](float p) {
             // The last click starts at 0.3 s and ends at 0.33 s, so the 0.35 s hiss lies under
             // all six.
             return join({clicks(3400 * p, 6, 0.06f, 0.6f),
                          {wobble(hiss(3000 * p, 3300 * p, 0.35f, 0.2f, 0.3f, 0.4f), 0, 0, 24)}});
         }},
        {"wolf_hurt",
         [](float p) {
             // Both layers share glide, length and decay so that they fuse into one voice: the
             // filtered saw brings the overtones, the sine firms up the fundamental. Changing the
             // pitches of one alone would split the yelp into two tones.
             return std::vector<Layer>{soft(tone(Wave::Saw, 1000 * p, 560 * p, 0.25f, 0.1f, 0.8f), 0.01f, 0.3f),
                                       tone(Wave::Sine, 1000 * p, 560 * p, 0.25f, 0.1f, 0.4f)};
         }},
        {"wolf_death",
         [](float p) {
             return std::vector<Layer>{
                 wobble(soft(tone(Wave::Saw, 820 * p, 300 * p, 0.7f, 0.4f, 0.7f), 0.02f, 0.25f), 7, 0.03f),
                 tone(Wave::Sine, 820 * p, 300 * p, 0.7f, 0.4f, 0.4f)};
         }},
        {"wolf_ambient",
         [](float p) {
             // The triangle runs an octave above the sine at both ends, 860 over 430 and 1220 over
             // 610 Hz. As glides are even in ratio and the vibrato is the same, it stays an octave
             // above all the way.
             return std::vector<Layer>{
                 wobble(soft(tone(Wave::Sine, 430 * p, 610 * p, 0.9f, 0.6f, 0.8f), 0.25f), 5, 0.015f),
                 wobble(soft(tone(Wave::Triangle, 860 * p, 1220 * p, 0.9f, 0.5f, 0.15f), 0.3f), 5, 0.015f)};
         }},
    };
    return book;
}

// These get three takes each, at pitch factors 1, 0.93 and 1.07, where the voices get two.
const std::map<std::string, Recipe>& footsteps() {
    static const std::map<std::string, Recipe> book{
        {"step",
         [](float p) {
             // A decay of 0.035 s leaves roughly 3 percent of the level after 0.12 s, so the layer
             // has all but died away before it is cut.
             return std::vector<Layer>{hiss(900 * p, 500 * p, 0.12f, 0.035f, 0.9f),
                                       hiss(2500 * p, 2000 * p, 0.08f, 0.02f, 0.2f, 0.3f)};
         }},
        {"step_stone",
         [](float p) {
             return std::vector<Layer>{hiss(1700 * p, 1400 * p, 0.1f, 0.02f, 0.9f, 0.55f),
                                       tone(Wave::Sine, 240 * p, 180 * p, 0.08f, 0.02f, 0.3f)};
         }},
        {"step_gravel",
         [](float p) {
             // At 14 ms apart and 30 ms long the clicks overlap, so they blur into a crunch
             // instead of being heard one by one.
             return join({clicks(2100 * p, 6, 0.014f, 0.6f), {hiss(1200 * p, 800 * p, 0.14f, 0.04f, 0.5f)}});
         }},
        {"step_wood",
         [](float p) {
             return std::vector<Layer>{tone(Wave::Sine, 310 * p, 260 * p, 0.14f, 0.04f, 0.8f),
                                       tone(Wave::Triangle, 620 * p, 520 * p, 0.1f, 0.02f, 0.3f),
                                       hiss(1500 * p, 1200 * p, 0.05f, 0.01f, 0.3f)};
         }},
        {"step_water",
         [](float p) {
             // The short rising sine is heard as a bubble; it starts 20 ms late so that the noise
             // leads.
             return std::vector<Layer>{hiss(2600 * p, 1200 * p, 0.18f, 0.06f, 0.7f, 0.2f),
                                       tone(Wave::Sine, 500 * p, 900 * p, 0.08f, 0.03f, 0.25f, 0.02f)};
         }},
        {"splash",
         [](float p) {
             return std::vector<Layer>{hiss(3000 * p, 900 * p, 0.5f, 0.18f, 0.9f, 0.1f),
                                       tone(Wave::Sine, 400 * p, 1100 * p, 0.12f, 0.05f, 0.3f, 0.05f),
                                       tone(Wave::Sine, 600 * p, 1300 * p, 0.1f, 0.04f, 0.2f, 0.15f)};
         }},
    };
    return book;
}

// Cues ignore the pitch argument. effect_sounds calls each one once and stores it under its plain
// name, without a group or a numbered take.
const std::map<std::string, Recipe>& cues() {
    static const std::map<std::string, Recipe> book{
        {"win",
         [](float) {
             // C5, E5, G5 and C6 climb a major chord, each entering 0.15 s after the last while
             // the earlier notes still ring. The final bell starts at 0.45 s and lasts 0.9 s, so
             // the cue takes 1.35 s.
             return join({bell(523.25f, 0.0f, 0.5f, 0.6f), bell(659.25f, 0.15f, 0.5f, 0.6f),
                          bell(783.99f, 0.3f, 0.6f, 0.6f), bell(1046.5f, 0.45f, 0.9f, 0.7f)});
         }},
        {"lose",
         [](float) {
             // The counterpart of the win cue: A4, G4, F4 and E4 step down at a slower 0.25 s
             // apart.
             return join({bell(440.0f, 0.0f, 0.5f, 0.6f), bell(392.0f, 0.25f, 0.5f, 0.6f),
                          bell(349.23f, 0.5f, 0.5f, 0.6f), bell(329.63f, 0.75f, 0.8f, 0.6f)});
         }},
        {"level",
         [](float) {
             // On the closing shimmer soft only adds a slow swell, because the renderer does not
             // use brightness for noise layers.
             return join({bell(659.25f, 0.0f, 0.35f, 0.5f),
                          bell(880.0f, 0.1f, 0.35f, 0.5f),
                          bell(1318.5f, 0.2f, 0.6f, 0.6f),
                          {soft(hiss(6000, 8000, 0.6f, 0.3f, 0.1f, 0.5f), 0.1f)}});
         }},
        {"chest",
         [](float) {
             // The thud and its noise both start at 0.28 s, just as the 0.3 s creak ends. Move the
             // two together, or the lid seems to land twice.
             return std::vector<Layer>{
                 wobble(soft(tone(Wave::Saw, 180, 240, 0.3f, 0.2f, 0.3f), 0.05f, 0.1f), 30, 0.05f),
                 tone(Wave::Sine, 120, 80, 0.2f, 0.06f, 0.9f, 0.28f), hiss(700, 400, 0.15f, 0.04f, 0.4f, 0.0f, 0.28f)};
         }},
        {"hurt",
         [](float) {
             return std::vector<Layer>{tone(Wave::Sine, 180, 90, 0.22f, 0.07f, 0.9f),
                                       hiss(900, 400, 0.15f, 0.04f, 0.5f)};
         }},
        {"critical",
         [](float) {
             return std::vector<Layer>{
                 hiss(5000, 3000, 0.2f, 0.05f, 0.7f, 0.6f), tone(Wave::Sine, 1870, 1870, 0.3f, 0.09f, 0.35f),
                 tone(Wave::Sine, 2790, 2790, 0.25f, 0.06f, 0.25f), tone(Wave::Sine, 150, 80, 0.12f, 0.04f, 0.6f)};
         }},
        {"xp", [](float) { return join({bell(1318.5f, 0.0f, 0.18f, 0.7f)}); }},
        {"coin", [](float) { return join({bell(987.77f, 0.0f, 0.12f, 0.6f), bell(1318.5f, 0.06f, 0.2f, 0.6f)}); }},
        {"heal",
         [](float) {
             // The sines rise from C5 to G5 and from E5 to C6, so they start and end on notes of
             // one C major chord. The attacks of 0.1, 0.15 and 0.2 s let the layers bloom one
             // after another.
             return std::vector<Layer>{soft(tone(Wave::Sine, 523, 784, 0.6f, 0.3f, 0.5f), 0.1f),
                                       soft(tone(Wave::Sine, 659, 1046, 0.6f, 0.3f, 0.4f), 0.15f),
                                       soft(hiss(7000, 9000, 0.6f, 0.25f, 0.12f, 0.6f), 0.2f)};
         }},
        {"button_click",
         [](float) {
             return std::vector<Layer>{tone(Wave::Sine, 1500, 1200, 0.06f, 0.012f, 0.7f),
                                       hiss(4000, 4000, 0.02f, 0.005f, 0.3f, 0.5f)};
         }},
        {"swing", [](float) { return std::vector<Layer>{soft(hiss(700, 2600, 0.25f, 0.08f, 0.9f, 0.55f), 0.06f)}; }},
        {"attack_strong",
         [](float) {
             // The low blow starts at 0.12 s, after the whoosh has peaked at 0.07 s, so the swing
             // is heard before its weight.
             return std::vector<Layer>{soft(hiss(500, 2000, 0.3f, 0.1f, 0.9f, 0.5f), 0.07f),
                                       tone(Wave::Sine, 140, 70, 0.2f, 0.06f, 0.8f, 0.12f)};
         }},
        {"mace_smash",
         [](float) {
             // The sines at 1230 and 1710 Hz are in no simple ratio, about 1.39, so they ring like
             // metal and not like a chord.
             return std::vector<Layer>{tone(Wave::Sine, 110, 50, 0.35f, 0.1f, 1.0f), hiss(1200, 300, 0.3f, 0.08f, 0.6f),
                                       tone(Wave::Sine, 1230, 1230, 0.4f, 0.12f, 0.2f),
                                       tone(Wave::Sine, 1710, 1710, 0.35f, 0.08f, 0.15f)};
         }},
        {"bow_shoot",
         [](float) {
             return std::vector<Layer>{pluck(196, 0.3f, 0.6f),
                                       soft(hiss(1500, 3500, 0.2f, 0.07f, 0.4f, 0.4f, 0.02f), 0.03f)};
         }},
        {"crossbow_shoot",
         [](float) {
             // The click of the catch comes first and the string follows 10 ms later, which sets
             // this apart from the bow.
             return std::vector<Layer>{hiss(3000, 3000, 0.03f, 0.008f, 0.8f, 0.6f), pluck(294, 0.25f, 0.6f, 0.01f),
                                       soft(hiss(2000, 4500, 0.15f, 0.05f, 0.4f, 0.4f), 0.02f)};
         }},
        {"spear_hit",
         [](float) {
             return std::vector<Layer>{hiss(1800, 700, 0.12f, 0.03f, 0.8f, 0.3f),
                                       tone(Wave::Triangle, 420, 260, 0.2f, 0.05f, 0.5f)};
         }},
        {"wind_impact",
         [](float) {
             return std::vector<Layer>{soft(hiss(1500, 400, 0.4f, 0.15f, 0.9f, 0.2f), 0.02f),
                                       tone(Wave::Sine, 90, 60, 0.2f, 0.07f, 0.5f)};
         }},
        {"fire_ignite",
         [](float) {
             // The crackle begins at 0.1 s, once the 0.08 s swell of the flame is over.
             return join({{soft(hiss(300, 1400, 0.5f, 0.2f, 0.9f), 0.08f)}, clicks(3000, 5, 0.07f, 0.3f, 0.1f)});
         }},
        {"fireball_impact",
         [](float) {
             return join({{tone(Wave::Sine, 90, 40, 0.5f, 0.18f, 1.0f), hiss(1800, 300, 0.6f, 0.2f, 0.8f)},
                          clicks(2600, 5, 0.08f, 0.3f, 0.15f)});
         }},
        {"wind_burst",
         [](float) {
             return std::vector<Layer>{soft(hiss(400, 2500, 0.5f, 0.25f, 0.9f, 0.45f), 0.12f),
                                       soft(hiss(300, 1200, 0.5f, 0.25f, 0.4f), 0.1f)};
         }},
        {"arrow_hit",
         [](float) {
             return std::vector<Layer>{hiss(2200, 900, 0.08f, 0.02f, 0.7f, 0.4f),
                                       tone(Wave::Sine, 330, 220, 0.15f, 0.04f, 0.6f)};
         }},
        {"wolf_bite",
         [](float) {
             return std::vector<Layer>{hiss(3500, 2500, 0.05f, 0.012f, 0.9f, 0.5f),
                                       soft(tone(Wave::Saw, 160, 120, 0.22f, 0.1f, 0.5f, 0.03f), 0.02f, 0.15f)};
         }},
        {"companion_sword",
         [](float) {
             return std::vector<Layer>{soft(hiss(1200, 4000, 0.2f, 0.06f, 0.7f, 0.6f), 0.04f),
                                       tone(Wave::Sine, 2300, 2300, 0.2f, 0.05f, 0.15f, 0.1f)};
         }},
        {"companion_golem",
         [](float) {
             return std::vector<Layer>{tone(Wave::Sine, 70, 45, 0.4f, 0.14f, 1.0f), hiss(500, 200, 0.3f, 0.1f, 0.5f)};
         }},
        // The thrown weapons: each launch has its own colour, since they repeat at every cooldown.
        {"trident_throw",
         [](float) {
             // The two ringing sines lie about a fifth apart and start 30 ms in, beneath the
             // rising whoosh.
             return std::vector<Layer>{// a whoosh with the tines ringing
                                       soft(hiss(900, 2800, 0.32f, 0.1f, 0.7f, 0.55f), 0.05f),
                                       tone(Wave::Triangle, 330, 260, 0.15f, 0.04f, 0.35f),
                                       tone(Wave::Sine, 1175, 1175, 0.3f, 0.08f, 0.2f, 0.03f),
                                       tone(Wave::Sine, 1760, 1760, 0.25f, 0.06f, 0.14f, 0.03f)};
         }},
        {"potion_throw",
         [](float) {
             return join({bell(2093.0f, 0.0f, 0.15f, 0.25f),  // a clink of glass, then the slosh
                          {wobble(soft(hiss(520, 300, 0.3f, 0.11f, 0.7f, 0.5f), 0.03f), 0, 0, 16),
                           soft(hiss(900, 2000, 0.2f, 0.07f, 0.3f, 0.4f, 0.04f), 0.04f)}});
         }},
        {"tnt_primed",
         [](float) {
             // The fuse's gain of 1.2 may exceed 1 because make rescales the whole sum; it only
             // lifts the fuse above the strike at 0.4 and the pops at 0.2.
             return join({{hiss(3000, 3000, 0.03f, 0.008f, 0.4f, 0.6f)},  // the strike, then the fuse
                          {wobble(soft(hiss(5200, 6200, 0.6f, 0.35f, 1.2f, 0.15f), 0.04f), 0, 0, 31)},
                          clicks(2400, 4, 0.13f, 0.2f, 0.08f)});
         }},
        {"wind_throw",
         [](float) {
             // Resonance 0.8 gives a filter damping of 2 - 1.9 * 0.8 = 0.48, a band narrow enough
             // for the noise to take on a pitch.
             return std::vector<Layer>{
                 // an airy swirl with a faint whistle
                 soft(hiss(500, 1600, 0.36f, 0.14f, 0.8f, 0.8f), 0.08f),
                 wobble(soft(tone(Wave::Sine, 700, 1100, 0.3f, 0.12f, 0.15f, 0.03f), 0.06f), 9, 0.02f)};
         }},
        {"explosion",
         [](float) {
             // The first four layers all start at 0 and take over from each other by decay: 0.015
             // s for the crack, 0.25 to 0.3 s for the boom, 0.45 s for the rumble, whose 9 Hz
             // tremolo makes it roll.
             return join({{hiss(6000, 1500, 0.06f, 0.015f, 0.6f),  // a crack, a round boom, then it rolls away
                           tone(Wave::Sine, 110, 32, 1.1f, 0.3f, 1.0f), hiss(1500, 200, 1.0f, 0.25f, 1.0f),
                           wobble(soft(hiss(350, 100, 1.1f, 0.45f, 0.7f), 0.06f), 0, 0, 9)},
                          clicks(1900, 6, 0.09f, 0.2f, 0.15f)});
         }},
        {"potion_break",
         [](float) {  // the bottle breaks, then the cloud fizzes with small bubbles
             std::vector<Layer> layers = join({bell(1760.0f, 0.0f, 0.12f, 0.3f), bell(2349.3f, 0.015f, 0.1f, 0.25f)});
             layers.push_back(hiss(4000, 2000, 0.1f, 0.025f, 0.6f, 0.4f));
             layers.push_back(wobble(soft(hiss(3500, 2500, 0.5f, 0.25f, 0.45f, 0.2f), 0.05f), 0, 0, 40));
             // Five bubbles start 55 ms apart, from 0.14 to 0.36 s, inside the 0.5 s fizz. Their
             // start pitches cycle through 700, 790 and 880 Hz and all rise to 1400 Hz.
             for (int k = 0; k < 5; ++k)
                 layers.push_back(tone(Wave::Sine, 700.0f + 90.0f * static_cast<float>(k % 3), 1400.0f, 0.035f, 0.012f,
                                       0.14f, 0.14f + 0.055f * static_cast<float>(k)));
             return layers;
         }},
    };
    return book;
}

// A fire burning on the ground: a soft flickering roar with pops at uneven
// times; each take places its pops differently, so the steady repeat of a
// burning field does not tick like a clock.
std::vector<Layer> fire_crackle(float pitch) {
    std::vector<Layer> layers{wobble(soft(hiss(420 * pitch, 340 * pitch, 0.9f, 0.5f, 1.0f), 0.15f), 0, 0, 5)};
    // Turns the small pitch steps of the takes into larger time shifts: 0.93 gives -0.21, 1.0
    // gives 0 and 1.07 gives 0.21.
    const float shift = (pitch - 1.0f) * 3.0f;
    for (int k = 0; k < 6; ++k) {
        // At pitch 1 the pops start at 0.04, 0.197, 0.354, 0.511, 0.668 and 0.045 s; the sixth
        // wraps because 0.785 exceeds 0.78. The squared term is needed for k = 0, which the factor
        // alone would leave in the same place in each take. The wrap keeps starts below 0.82 s, so
        // a 0.04 s pop ends within the 0.9 s roar.
        const float at =
            0.04f + std::fmod(0.157f * static_cast<float>(k) * (1.0f + shift) + 0.31f * shift * shift, 0.78f);
        // k * 5 % 6 visits 0, 5, 4, 3, 2, 1, so no two pops share a pitch: at pitch 1 they are
        // 1800, 3200, 2920, 2640, 2360 and 2080 Hz.
        const float hz = (1800.0f + 280.0f * static_cast<float>((k * 5) % 6)) * pitch;
        layers.push_back(hiss(hz, hz * 0.7f, 0.04f, 0.01f, 0.3f - 0.04f * static_cast<float>(k % 3), 0.6f, at));
    }
    return layers;
}

// Ability effects: named sounds first; any other "fx_" name takes its
// character from the words in it (frost, fire, holy, ..., cast or hit).
const std::map<std::string, Recipe>& named_effects() {
    static const std::map<std::string, Recipe> book{
        {"fx_anvil",
         [](float) {
             return std::vector<Layer>{
                 tone(Wave::Sine, 880, 880, 0.5f, 0.15f, 0.5f), tone(Wave::Sine, 1390, 1390, 0.4f, 0.1f, 0.35f),
                 tone(Wave::Sine, 2210, 2210, 0.3f, 0.06f, 0.25f), hiss(3000, 2000, 0.05f, 0.01f, 0.6f, 0.3f)};
         }},
        {"fx_bee",
         [](float) {
             // The 45 Hz tremolo makes the buzz, while the slower 11 Hz vibrato lets the pitch
             // waver.
             return std::vector<Layer>{
                 wobble(soft(tone(Wave::Saw, 230, 250, 0.5f, 0.3f, 0.6f), 0.05f, 0.3f), 11, 0.03f, 45)};
         }},
        {"fx_blade",
         [](float) { return std::vector<Layer>{soft(hiss(1500, 5000, 0.22f, 0.07f, 0.8f, 0.65f), 0.04f)}; }},
        {"fx_bleed",
         [](float) {
             return std::vector<Layer>{hiss(800, 400, 0.25f, 0.08f, 0.7f, 0.5f),
                                       tone(Wave::Sine, 300, 180, 0.15f, 0.05f, 0.3f)};
         }},
        {"fx_buff", [](float) { return join({bell(587.33f, 0, 0.4f, 0.5f), bell(880.0f, 0.08f, 0.5f, 0.5f)}); }},
        {"fx_claw",
         [](float) {
             // Three swipes 50 ms apart, each a little quieter; their different bands keep the
             // overlapping noises distinct.
             return std::vector<Layer>{hiss(3000, 1500, 0.1f, 0.03f, 0.8f, 0.6f),
                                       hiss(3400, 1700, 0.1f, 0.03f, 0.7f, 0.6f, 0.05f),
                                       hiss(2800, 1400, 0.1f, 0.03f, 0.6f, 0.6f, 0.1f)};
         }},
        {"fx_dispenser",
         [](float) {
             return std::vector<Layer>{hiss(2500, 2500, 0.03f, 0.008f, 0.8f, 0.6f),
                                       tone(Wave::Square, 300, 150, 0.12f, 0.03f, 0.3f, 0.03f),
                                       soft(hiss(1500, 3000, 0.15f, 0.05f, 0.4f, 0.4f, 0.05f), 0.02f)};
         }},
        {"fx_explode",
         [](float) {
             return std::vector<Layer>{tone(Wave::Sine, 70, 30, 0.7f, 0.25f, 1.0f), hiss(1500, 150, 0.8f, 0.28f, 0.9f),
                                       hiss(4000, 800, 0.3f, 0.08f, 0.3f)};
         }},
        {"fx_glass",
         [](float) {
             return join({{hiss(7000, 5000, 0.3f, 0.08f, 0.6f, 0.4f)},
                          bell(2640, 0.0f, 0.3f, 0.3f),
                          bell(3520, 0.04f, 0.25f, 0.25f),
                          bell(4180, 0.09f, 0.2f, 0.2f)});
         }},
        {"fx_horn",
         [](float) {
             // Both saws bend up by about a semitone, 220 to 233 and 330 to 349 Hz, so the fifth
             // between them holds throughout.
             return std::vector<Layer>{
                 wobble(soft(tone(Wave::Saw, 220, 233, 0.8f, 0.6f, 0.8f), 0.08f, 0.18f), 5, 0.01f),
                 wobble(soft(tone(Wave::Saw, 330, 349, 0.7f, 0.5f, 0.3f), 0.1f, 0.15f), 5, 0.01f)};
         }},
        {"fx_horn_buff",
         [](float) {
             // The second note enters at 0.3 s, before the first ends at 0.35 s, so the call has
             // no gap.
             return std::vector<Layer>{soft(tone(Wave::Saw, 262, 262, 0.35f, 0.3f, 0.7f), 0.05f, 0.2f),
                                       soft(tone(Wave::Saw, 392, 392, 0.5f, 0.35f, 0.7f, 0.3f), 0.05f, 0.22f)};
         }},
        {"fx_mark",
         [](float) { return join({bell(1568, 0, 0.3f, 0.5f), {hiss(5000, 6000, 0.1f, 0.03f, 0.15f, 0.6f)}}); }},
        {"fx_piston",
         [](float) {
             return std::vector<Layer>{hiss(900, 600, 0.1f, 0.03f, 0.8f, 0.4f),
                                       tone(Wave::Square, 140, 110, 0.15f, 0.04f, 0.3f)};
         }},
        {"fx_piston_back",
         [](float) {
             // Runs the ranges of fx_piston backwards, so one movement falls and the other rises;
             // change the two together.
             return std::vector<Layer>{hiss(600, 900, 0.1f, 0.03f, 0.7f, 0.4f),
                                       tone(Wave::Square, 110, 140, 0.15f, 0.04f, 0.25f)};
         }},
        {"fx_portal",
         [](float) {
             return std::vector<Layer>{wobble(soft(tone(Wave::Sine, 300, 600, 0.7f, 0.4f, 0.6f), 0.15f), 7, 0.08f),
                                       wobble(soft(hiss(800, 1600, 0.7f, 0.4f, 0.3f, 0.7f), 0.2f), 0, 0, 6)};
         }},
        {"fx_potion_throw",
         [](float) {
             return join({{soft(hiss(800, 2500, 0.2f, 0.06f, 0.6f, 0.5f), 0.04f)},
                          {tone(Wave::Sine, 500, 900, 0.06f, 0.02f, 0.3f, 0.12f),
                           tone(Wave::Sine, 600, 1100, 0.06f, 0.02f, 0.25f, 0.2f)}});
         }},
        {"fx_rage",
         [](float) {
             return std::vector<Layer>{
                 wobble(soft(tone(Wave::Saw, 110, 90, 0.6f, 0.35f, 0.8f), 0.05f, 0.2f), 14, 0.05f),
                 hiss(700, 400, 0.5f, 0.25f, 0.4f)};
         }},
        {"fx_shield",
         [](float) {
             return std::vector<Layer>{tone(Wave::Sine, 520, 520, 0.4f, 0.12f, 0.5f),
                                       tone(Wave::Sine, 780, 780, 0.35f, 0.09f, 0.3f),
                                       hiss(2500, 1500, 0.06f, 0.015f, 0.6f, 0.4f)};
         }},
        {"fx_siphon",
         [](float) {
             return std::vector<Layer>{soft(hiss(400, 1800, 0.5f, 0.3f, 0.7f, 0.75f), 0.2f),
                                       soft(tone(Wave::Sine, 200, 400, 0.5f, 0.3f, 0.3f), 0.2f)};
         }},
        {"fx_stone",
         [](float) {
             return std::vector<Layer>{hiss(1300, 600, 0.2f, 0.05f, 0.9f, 0.35f),
                                       tone(Wave::Sine, 120, 70, 0.2f, 0.06f, 0.6f)};
         }},
        {"fx_thunder",
         [](float) {
             return std::vector<Layer>{hiss(6000, 2000, 0.1f, 0.025f, 0.9f), hiss(600, 120, 0.9f, 0.35f, 0.9f),
                                       tone(Wave::Sine, 55, 35, 0.9f, 0.4f, 0.6f)};
         }},
        {"fx_wail",
         [](float) {
             return std::vector<Layer>{wobble(soft(tone(Wave::Sine, 700, 420, 0.8f, 0.5f, 0.6f), 0.15f), 6, 0.03f),
                                       wobble(soft(hiss(1200, 800, 0.8f, 0.5f, 0.25f, 0.6f), 0.2f), 0, 0, 4)};
         }},
        {"fx_zap",
         [](float) {
             // At 90 Hz the tremolo is no longer heard as pulses but as an electric roughness.
             return std::vector<Layer>{wobble(tone(Wave::Square, 1400, 500, 0.25f, 0.08f, 0.4f), 0, 0, 90),
                                       hiss(5000, 3000, 0.2f, 0.06f, 0.5f, 0.2f)};
         }},
        {"fx_cat",
         [](float) {
             return std::vector<Layer>{
                 wobble(soft(tone(Wave::Saw, 650, 520, 0.5f, 0.3f, 0.5f), 0.06f, 0.12f), 6, 0.04f),
                 soft(tone(Wave::Sine, 650, 520, 0.5f, 0.3f, 0.4f), 0.06f)};
         }},
        {"fx_bear",
         [](float) {
             return std::vector<Layer>{wobble(soft(tone(Wave::Saw, 90, 70, 0.7f, 0.4f, 0.9f), 0.06f, 0.12f), 18, 0.06f),
                                       hiss(500, 250, 0.6f, 0.3f, 0.4f)};
         }},
        {"fx_ghast",
         [](float) {
             return std::vector<Layer>{wobble(soft(tone(Wave::Saw, 900, 600, 0.7f, 0.4f, 0.6f), 0.05f, 0.3f), 9, 0.05f),
                                       soft(hiss(2500, 1500, 0.6f, 0.35f, 0.3f, 0.6f), 0.05f)};
         }},
    };
    return book;
}

// Base pitch and colour of an element word found in an effect name.
struct Element {
    // Matched as a plain substring, so the word counts anywhere in a name, even inside a longer
    // word.
    const char* word;
    float hz;
    Wave wave;
    float noise_hz;
};
// Row order matters: derived_effect keeps the last match, so a name holding both fire and arrow
// sounds as arrow, at 330 Hz, and blade beats every other row.
constexpr Element ELEMENTS[] = {
    {"frost", 1400, Wave::Sine, 6500},     {"fire", 300, Wave::Saw, 1200},    {"holy", 880, Wave::Sine, 5000},
    {"nature", 440, Wave::Triangle, 1500}, {"arcane", 660, Wave::Sine, 3000}, {"wither", 160, Wave::Saw, 700},
    {"arrow", 330, Wave::Triangle, 2200},  {"blade", 1200, Wave::Sine, 4000},
};

std::vector<Layer> derived_effect(const std::string& name) {
    // The neutral voice for names without an element word.
    Element element{"", 520, Wave::Triangle, 2000};
    for (const Element& candidate : ELEMENTS)
        if (name.find(candidate.word) != std::string::npos) element = candidate;
    // Starts as a steady tone that both branches below then reshape; a hit keeps the 0.01 s
    // attack, a cast replaces it.
    Layer body = soft(tone(element.wave, element.hz, element.hz, 0.4f, 0.15f, 0.5f), 0.01f, 0.4f);
    if (name.ends_with("_hit")) {
        // A hit: a short burst with the element's ring.
        body.start_hz = element.hz * 1.3f;
        // For frost a hit falls from 1820 to 1400 Hz over noise that drops from 6500 to 3250 Hz.
        body.length = 0.3f;
        body.decay = 0.07f;
        return {hiss(element.noise_hz, element.noise_hz * 0.5f, 0.15f, 0.04f, 0.8f, 0.35f), body};
    }
    // A cast: the element's tone rising out of a swell of noise.
    body.end_hz = element.hz * 1.5f;
    // Names without the _hit ending all arrive here, whether or not they say cast. For frost the
    // tone climbs from 1400 to 2100 Hz while the noise opens from 3900 to 6500 Hz.
    body.attack = 0.08f;
    return {soft(hiss(element.noise_hz * 0.6f, element.noise_hz, 0.45f, 0.2f, 0.4f, 0.5f), 0.1f), body};
}

// Every "…_sound" value of the ability presentation document.
std::set<std::string> presentation_sound_names() {
    std::set<std::string> names;
    const auto text = support::embedded_document("ability_presentation.json");
    // Without the document only the named effects are made. Malformed JSON is different: parse
    // throws, and nothing in this file catches it.
    if (!text) return names;
    const auto document = nlohmann::json::parse(*text);
    // Held in a std::function so that the lambda can call itself and reach objects and arrays at
    // any depth.
    std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& value) {
        if (value.is_object()) {
            for (const auto& [key, inner] : value.items()) {
                // A matching key whose value is not a string adds no name, but the value is still
                // searched. The set merges names that several entries share.
                if (key.ends_with("_sound") && inner.is_string()) names.insert(inner.get<std::string>());
                walk(inner);
            }
        } else if (value.is_array()) {
            for (const auto& inner : value) walk(inner);
        }
    };
    walk(document);
    return names;
}

// Hashing the name keeps a sound's noise the same whatever else joins the book. The cast to
// uint8_t stops bytes above 127 from being sign-extended where char is signed, and the unsigned
// products wrap as the hash requires. Take 0 leaves the hash unchanged.
std::uint32_t seed_of(const std::string& name, int take) {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (char c : name) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
    return hash ^ (static_cast<std::uint32_t>(take) * 0x9E3779B9u);
}

// The take only alters the seed here; its pitch is already in the layers. Scaling comes after
// rendering because the loudest sample is known only once the layers are summed.
Sound make(const std::string& name, const std::vector<Layer>& layers, int take, float peak) {
    Sound sound{name, synth::render(layers, seed_of(name, take))};
    synth::normalise(sound.samples, peak);
    return sound;
}

// A group of takes, each a little higher or lower, so repeats do not drone.
void add_takes(Book& book, const std::string& name, const Recipe& recipe, int takes, float peak) {
    // The first take is the recipe as written. With two takes 1.07 goes unused; a fourth would
    // return to 1.0 but differ in its noise through the seed.
    static constexpr float PITCHES[] = {1.0f, 0.93f, 1.07f};
    std::vector<std::string>& members = book.groups[name];
    for (int take = 0; take < takes; ++take) {
        // Numbering starts at 1, so zombie_hurt yields zombie_hurt_1 and zombie_hurt_2, while the
        // plain name exists only as the group's key.
        const std::string member = name + "_" + std::to_string(take + 1);
        book.sounds.push_back(make(member, recipe(PITCHES[take % 3]), take, peak));
        members.push_back(member);
    }
}

}  // namespace

Book effect_sounds() {
    Book book;
    for (const auto& [name, recipe] : voices()) add_takes(book, name, recipe, 2, 0.8f);
    for (const auto& [name, recipe] : footsteps()) add_takes(book, name, recipe, 3, 0.7f);
    for (const auto& [name, recipe] : cues()) book.sounds.push_back(make(name, recipe(1.0f), 0, 0.8f));
    add_takes(book, "fire_ambient", fire_crackle, 3, 0.7f);

    // Merging both sources in a set renders a name found in both only once and fixes the order
    // alphabetically.
    std::set<std::string> effects;
    for (const auto& [name, recipe] : named_effects()) effects.insert(name);
    for (const std::string& name : presentation_sound_names()) effects.insert(name);
    for (const std::string& name : effects) {
        // The document may name a sound made above, either a group such as splash or a single cue
        // such as heal. Rendering it again would put a second version beside the first.
        if (book.groups.contains(name)) continue;
        if (std::any_of(book.sounds.begin(), book.sounds.end(), [&](const Sound& s) { return s.name == name; }))
            continue;
        auto named = named_effects().find(name);
        book.sounds.push_back(
            make(name, named != named_effects().end() ? named->second(1.0f) : derived_effect(name), 0, 0.75f));
    }
    return book;
}

}  // namespace sound_book

/*
 * Paints 16 by 16 particle frames and 16 by 512 fire strips from string keys, and adds those that
 * a texture list lacks. frame_keys gathers the keys from the tables here and from the ability
 * profiles, and append_missing calls draw for each key that is absent. draw splits a key into a
 * name and a frame number, looks up how long that name's sequence is, and picks a painter for a
 * fresh Canvas. The painters hold no state: most turn frame and count into a progress t from 0 to
 * 1, and their variation comes from hashes with fixed seeds. The only shared state is the table of
 * sequence lengths, built from frame_keys on first use.
 */
#include "effect_frames.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "catalogues/classes/ability_presentation.hpp"
#include "icon_canvas.hpp"

namespace effect_frames {

using icon_canvas::Canvas;
using pixel_art::Image;
using pixel_art::Rgba;
using pixel_art::shade;

namespace {

// Sets both the number of sweep keys and the divisor in sweep, which is one less, so it must stay
// at 2 or more.
constexpr int SWEEP_FRAMES = 8;
constexpr float PI = 3.14159265f;

// Replaces the colour's alpha rather than scaling it. The clamp keeps the cast within a byte, and
// adding 0.5 rounds: 0.5 becomes 128.
Rgba with_alpha(Rgba c, float alpha) {
    c.a = static_cast<std::uint8_t>(std::clamp(alpha, 0.0f, 1.0f) * 255.0f + 0.5f);
    return c;
}

// Blends all four channels, alpha included. t is not clamped, so callers must keep it within 0 to
// 1 or a channel can leave the byte range before the cast.
Rgba mix(Rgba a, Rgba b, float t) {
    auto channel = [t](std::uint8_t x, std::uint8_t y) {
        return static_cast<std::uint8_t>(
            std::lround(static_cast<float>(x) + (static_cast<float>(y) - static_cast<float>(x)) * t));
    };
    return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), channel(a.a, b.a)};
}

// Measures from pixel indices, so a centre of 7.5 lies between pixels 7 and 8 and gives shapes
// that are symmetric on the 16-pixel grid.
float centre_distance(int x, int y, float cx, float cy) {
    const float dx = static_cast<float>(x) - cx, dy = static_cast<float>(y) - cy;
    return std::sqrt(dx * dx + dy * dy);
}

// The melee arc: a crescent that opens from the left across the top and fades out.
void sweep(Canvas& c, int frame) {
    const float t = static_cast<float>(frame) / static_cast<float>(SWEEP_FRAMES - 1);
    // Frame 0 covers 0.35 of the half circle. Doubling t completes the arc by frame 4 (t = 0.57),
    // and the later frames only thin and fade.
    const float reach = PI * (0.35f + 0.65f * std::min(1.0f, t * 2.0f));  // how far round the arc has come
    // The inner edge moves from 3.5 to 6.0 while the outer one stands still, so the crescent thins
    // from 4.1 to 1.6 pixels.
    const float inner = 3.5f + 2.5f * t, outer = 7.6f;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const float dx = static_cast<float>(x) - 7.5f, dy = static_cast<float>(y) - 11.0f;
            const float d = std::sqrt(dx * dx + dy * dy);
            // Pixels below the centre row 11 get a negative angle, which the next test rejects, so
            // only the upper half is drawn.
            const float angle = std::atan2(-dy, -dx);  // 0 at the left, pi at the right, over the top
            if (d < inner || d > outer || angle < 0.0f || angle > reach) continue;
            // Brightest at the leading edge and along the outer rim.
            const float lead = 1.0f - (reach - angle) / reach;
            const float rim = (d - inner) / (outer - inner);
            // In frame 0 this runs from 0.385 at the tail's inner edge to 1.0 at the leading outer
            // edge. The last factor brings the final frame down to 0.4 of that.
            const float alpha = (0.55f + 0.45f * lead) * (0.7f + 0.3f * rim) * (1.0f - 0.6f * t);
            c.put(x, y, with_alpha(mix(Rgba{190, 200, 220}, Rgba{255, 255, 255}, lead), alpha));
        }
}

// Height (7 to 10) and sway (-1 to 1) are hashed from the frame alone, so neighbouring frames
// flicker instead of moving smoothly. A count of 1 is allowed: the max avoids a division by zero
// and leaves fade at 1.
void flame(Canvas& c, int frame, int count) {
    const float height = 7.0f + static_cast<float>(c.hash(frame, 0, 41) % 4);
    const float sway = (static_cast<float>(c.hash(frame, 1, 42) % 5) - 2.0f) * 0.5f;
    const float fade = 1.0f - 0.5f * static_cast<float>(frame) / static_cast<float>(std::max(1, count - 1));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const float up = 13.5f - static_cast<float>(y);  // 0 at the base
            if (up < 0.0f || up > height) continue;
            const float along = up / height;
            // The square root closes the flame to a point at the tip. Below a quarter of the
            // height the factor narrows the foot, rising from 0.6 to exactly 1.0 at 0.25, so the
            // outline has no step there.
            const float half = 3.6f * std::sqrt(1.0f - along) * (along < 0.25f ? 0.6f + along * 1.6f : 1.0f);
            // Squaring keeps the foot at 7.5 and lets the tip take the full sway.
            const float centre = 7.5f + sway * along * along;
            const float off = std::abs(static_cast<float>(x) - centre);
            if (off > half) continue;
            // The core at the foot is near 1.0, and the edge loses 0.7. Half way up, the edge has
            // 1 - 0.7 - 0.25 = 0.05 and turns red, while the core has 0.75 and stays pale. The max
            // guards the tip, where half reaches 0.
            const float heat = 1.0f - off / std::max(half, 0.01f) * 0.7f - along * 0.5f;
            Rgba colour = heat > 0.65f ? Rgba{255, 246, 190} : heat > 0.4f ? Rgba{255, 176, 48} : Rgba{214, 70, 24};
            c.put(x, y, with_alpha(colour, fade));
        }
}

// Draws a plus of rounded arm length, with the core colour on its inner half: arm 3 gives core at
// offsets 0 and 1 and edge at 2 and 3. An arm of 0.5 rounds up to 1, so it still shows a small
// cross.
void star(Canvas& c, float arm, Rgba core, Rgba edge, float alpha) {
    const int a = static_cast<int>(std::lround(arm));
    for (int i = -a; i <= a; ++i) {
        const Rgba colour = with_alpha(std::abs(i) <= a / 2 ? core : edge, alpha);
        c.put(7 + i, 7, colour);
        c.put(7, 7 + i, colour);
    }
    // Short arms get no diagonal pixels, since these would turn a small cross into a block.
    if (a >= 3) {
        c.put(6, 6, with_alpha(edge, alpha * 0.7f));
        c.put(8, 8, with_alpha(edge, alpha * 0.7f));
        c.put(6, 8, with_alpha(edge, alpha * 0.7f));
        c.put(8, 6, with_alpha(edge, alpha * 0.7f));
    }
    // Drawn last, so the white centre lies over the crossing arms.
    c.put(7, 7, with_alpha(Rgba{255, 255, 255}, alpha));
}

// Sparks burst big and die down.
void spark(Canvas& c, int frame, int count) {
    const float t = static_cast<float>(frame) / static_cast<float>(std::max(1, count - 1));
    // The arm goes from 5.5, rounded to 6, down to 0.5, rounded to 1. A one-frame sequence has t =
    // 0 and shows the full burst.
    star(c, 5.0f * (1.0f - t) + 0.5f, {255, 250, 200}, {255, 190, 60}, 1.0f - 0.4f * t);
}

// Glints twinkle: they grow to a peak half way and shrink back.
void glint(Canvas& c, int frame, int count) {
    const float t = static_cast<float>(frame) / static_cast<float>(std::max(1, count - 1));
    // Half a sine wave gives the rise and fall. With five frames, the middle one has arm 6 and its
    // neighbours 4.39, rounded to 4.
    const float swell = std::sin(t * PI);
    star(c, 0.5f + 5.5f * swell, {255, 255, 230}, {250, 214, 90}, 0.4f + 0.6f * swell);
}

// Spell wisps: a ring that tightens into a point as it rises.
void spell(Canvas& c, int frame, int count, Rgba colour) {
    const float t = static_cast<float>(frame) / static_cast<float>(std::max(1, count - 1));
    // The radius shrinks from 5.0 to 0.5 while the centre climbs from row 9 to row 6.
    const float radius = 4.5f * (1.0f - t) + 0.5f;
    const float cy = 9.0f - 3.0f * t;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const float d = centre_distance(x, y, 7.5f, cy);
            // The frame is part of the seed, so the third or so of ring pixels left out differs
            // from frame to frame.
            if (std::abs(d - radius) <= 0.7f && c.hash(x, y, 50 + static_cast<std::uint32_t>(frame)) % 3 != 0)
                c.put(x, y, with_alpha(colour, 1.0f - 0.5f * t));
            // Tested after the ring so that the bright, opaque core wins once the ring has shrunk
            // onto it.
            if (d <= 1.0f) c.put(x, y, with_alpha(shade(colour, 60), 1.0f));
        }
}

void snowflake(Canvas& c, int frame, int count) {
    const float t = static_cast<float>(frame) / static_cast<float>(std::max(1, count - 1));
    // The turn ends at 60 degrees, the spacing of the arms, so the last frame stands at the same
    // angles as the first, only with arms of 3.5 instead of 5.5.
    const float turn = t * PI / 3.0f, length = 5.5f - 2.0f * t;
    const Rgba ice{230, 244, 255};
    for (int arm = 0; arm < 6; ++arm) {
        const float a = turn + static_cast<float>(arm) * PI / 3.0f;
        // Steps of half a pixel keep rounding from leaving gaps along an arm. The last pixel of
        // its length is darker.
        for (float r = 0.0f; r <= length; r += 0.5f)
            c.put(static_cast<int>(std::lround(7.5f + r * std::cos(a))),
                  static_cast<int>(std::lround(7.5f + r * std::sin(a))), r > length - 1.0f ? shade(ice, -30) : ice);
    }
    // Each arm starts at (8, 8), because 7.5 rounds up. The white pixel at (7, 7) balances the hub
    // around the true centre.
    c.put(7, 7, {255, 255, 255});
    c.put(8, 8, {255, 255, 255});
}

// A zigzag bolt from the top to the bottom, a different path every frame.
void electric(Canvas& c, int frame) {
    const Rgba core{240, 250, 255}, glow{110, 200, 255, 170};
    int x = 5 + static_cast<int>(c.hash(frame, 0, 60) % 6);
    for (int y = 0; y < 16; y += 3) {
        // The hash is cast to int before 3 is taken off, giving a step of -3 to 3 without unsigned
        // wrap-around. The clamp to 13 leaves room for the glow one column to the right.
        const int next = std::clamp(x + static_cast<int>(c.hash(frame, y, 61) % 7) - 3, 2, 13);
        // The glow goes first so that the core covers it where the two lines meet.
        c.line(x + 1, y, next + 1, y + 3, glow);
        c.line(x, y, next, y + 3, core);
        x = next;
    }
}

// The stages are tied to frame numbers, not to a count: 0 is small, 1 is full size, and 2 is faint
// with about half its ring missing. A frame past 2 would show a whole ring without the shine.
void bubble(Canvas& c, int frame) {
    const Rgba edge{200, 230, 255}, shine{255, 255, 255};
    const float radius = frame == 0 ? 3.0f : 4.0f;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const float d = centre_distance(x, y, 7.5f, 7.5f);
            if (std::abs(d - radius) > 0.6f) continue;
            if (frame == 2 && c.hash(x, y, 70) % 2 == 0) continue;  // it pops
            c.put(x, y, frame == 2 ? with_alpha(edge, 0.6f) : edge);
        }
    if (frame < 2) c.put(6, 6, shine);
}

void puff(Canvas& c, Rgba colour, float radius, std::uint32_t seed) {
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Blocks of 3 by 3 pixels share one wobble of 0, 0.6 or 1.2, which makes the edge
            // lumpy rather than ragged. A radius of 6 thus reaches 5.0 to 6.2.
            const float wobble = static_cast<float>(c.hash(x / 3, y / 3, seed) % 3) * 0.6f;
            const float d = centre_distance(x, y, 7.5f, 7.5f);
            if (d <= radius + wobble - 1.0f) c.put(x, y, shade(colour, c.jitter(x, y, 12)));
        }
}

// Corners fall between 3 and 12, so the 2 by 2 specks stay inside the frame. They may overlap, so
// amount is an upper limit on what can be seen.
void specks(Canvas& c, Rgba colour, int amount, std::uint32_t seed) {
    for (int i = 0; i < amount; ++i) {
        const int x = 3 + static_cast<int>(c.hash(i, 0, seed) % 10), y = 3 + static_cast<int>(c.hash(i, 1, seed) % 10);
        c.rect(x, y, 2, 2, shade(colour, c.jitter(i, 2, 20)));
    }
}

void drop(Canvas& c, Rgba colour) {
    c.disc(7.5f, 9.5f, 3.0f, colour);
    // Integer division widens the neck by one pixel a side every two rows: row 5 spans 7 to 8 and
    // row 7 spans 6 to 9.
    for (int y = 3; y <= 7; ++y) c.hline(8 - (y - 3) / 2, 7 + (y - 3) / 2, y, colour);
    c.put(6, 8, {255, 255, 255, 220});
}

void glow(Canvas& c, Rgba colour) {
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const float d = centre_distance(x, y, 7.5f, 7.5f);
            // The cut at 5.5 keeps the blend factor within 1. Alpha divides by 6, so the rim ends
            // at about 0.08 instead of vanishing.
            if (d <= 5.5f) c.put(x, y, with_alpha(mix(Rgba{255, 255, 255}, colour, d / 5.5f), 1.0f - d / 6.0f));
        }
}

void heart(Canvas& c) {
    c.paint(icon_canvas::HEART, {230, 40, 50});
    c.rect(3, 4, 2, 2, {255, 150, 150});
}

void leaf(Canvas& c) {
    const Rgba green{90, 170, 60};
    for (int y = 2; y <= 13; ++y)
        for (int x = 2; x <= 13; ++x) {
            // Flipping y puts the leaf on the diagonal from bottom left to top right, with 0 at
            // its middle and 5.5 at the corners of the loop.
            const float along = static_cast<float>(x + (15 - y)) / 2.0f - 7.5f;  // along the diagonal
            const float across = static_cast<float>(x - (15 - y)) / 2.0f;
            // The cosine gives a half width of 3 at the middle and about 1 at along = 5.5. Pixels
            // within 0.6 of the axis form the darker vein.
            if (std::abs(across) <= 3.0f * std::cos(along / 7.0f * PI / 2.0f) && std::abs(along) < 7.0f)
                c.put(x, y, std::abs(across) < 0.6f ? shade(green, -40) : green);
        }
}

// Each stem stands on the right column of its head and runs up into the beam, so moving one
// rectangle means moving those it touches.
void note(Canvas& c) {
    const Rgba colour{90, 210, 120};
    c.rect(4, 10, 3, 3, colour);
    c.rect(10, 9, 3, 3, colour);
    c.rect(6, 3, 1, 8, colour);
    c.rect(12, 2, 1, 8, colour);
    c.rect(6, 2, 7, 2, colour);
}

void portal(Canvas& c) {
    for (int i = 0; i < 48; ++i) {
        // t is both the angle in radians and the growth of the radius: about one and a half turns,
        // from 0.5 out to 5.9.
        const float t = static_cast<float>(i) / 48.0f * 10.0f;
        const float r = 0.5f + t * 0.55f;
        c.put(static_cast<int>(std::lround(7.5f + r * std::cos(t))),
              static_cast<int>(std::lround(7.5f + r * std::sin(t))),
              i % 8 < 5 ? Rgba{190, 90, 240} : Rgba{120, 40, 180});
    }
}

void soul(Canvas& c) {
    const Rgba body{110, 230, 240, 220}, eye{20, 50, 60};
    c.disc(7.5f, 6.5f, 4.0f, body);
    // The tail narrows every two rows, and y % 2 pulls in the left edge on odd rows to make it
    // ragged: row 9 spans 5 to 11, row 10 spans 4 to 11.
    for (int y = 9; y <= 14; ++y) c.hline(4 + (y - 9) / 2 + (y % 2), 11 - (y - 9) / 2, y, body);
    c.rect(5, 5, 2, 2, eye);
    c.rect(9, 5, 2, 2, eye);
}

// The painter for names that draw does not list. It divides by count, not count - 1, so t stays
// below 1: the last of four frames has t = 0.75, radius 2 and alpha 0.55.
void fading_dot(Canvas& c, int frame, int count, Rgba colour) {
    const float t = static_cast<float>(frame) / static_cast<float>(std::max(1, count));
    c.disc(7.5f, 7.5f, 4.0f * (1.0f - t) + 1.0f, with_alpha(colour, 1.0f - 0.6f * t));
}

// Smoke and fire puffs of an explosion: a ball that swells, cools from white to grey and breaks up.
void explosion(Canvas& c, int frame, int count) {
    const float t = static_cast<float>(frame) / static_cast<float>(std::max(1, count - 1));
    // The square root puts most of the growth early: a quarter of the way through, the radius is
    // 5.0, already half way from 2.5 to 7.5.
    const float radius = 2.5f + 5.0f * std::sqrt(t);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // The seed leaves out the frame, so the lumps of the outline hold their places while
            // the ball swells.
            const float wobble = static_cast<float>(c.hash(x / 2, y / 2, 90) % 4) * 0.5f;
            const float d = centre_distance(x, y, 7.5f, 7.5f);
            if (d > radius + wobble - 1.0f) continue;
            // Frame 0 has no holes, and the last frame loses about 55 in 100 pixels. The frame in
            // the seed moves the holes each time.
            if (static_cast<float>(c.hash(x, y, 91 + static_cast<std::uint32_t>(frame)) % 100) < t * 55.0f) continue;
            // The floor of 0 keeps the blend below within range. The centre starts near 0.96,
            // which is white, and is fully grey from about t = 0.7.
            const float heat = std::max(0.0f, 1.0f - t * 1.4f - d / 16.0f);
            const Rgba colour =
                heat > 0.75f ? Rgba{255, 246, 210} : mix(Rgba{140, 136, 132}, Rgba{250, 168, 56}, heat / 0.75f);
            c.put(x, y, with_alpha(shade(colour, c.jitter(x, y, 10)), 1.0f - 0.55f * t));
        }
}

// The small grey puff left where a mob vanishes.
void poof(Canvas& c, int frame, int count) {
    const float t = static_cast<float>(frame) / static_cast<float>(std::max(1, count - 1));
    const float radius = 2.0f + 4.5f * t;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const float d = centre_distance(x, y, 7.5f, 7.5f);
            if (d > radius) continue;
            // The hole grows with t squared and more: none in frame 0, and 5.2 of a 6.5 radius in
            // the last, which leaves a thin ring.
            if (d < radius * t * 0.8f) continue;  // it thins from the middle out
            c.put(x, y, shade(Rgba{226, 226, 230}, c.jitter(x, y, 14) - static_cast<int>(40.0f * t)));
        }
}

// Potion swirls, drawn white for their green material; the higher the number the bigger.
void effect_swirl(Canvas& c, int frame) {
    const float size = 1.0f + 0.75f * static_cast<float>(frame);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const float d = centre_distance(x, y, 7.5f, 7.5f);
            // The inner half is solid and the outer half loses about a third of its pixels. The
            // seed has no frame, so the gaps stay put as the size grows from 1.0 to 6.25.
            if (d <= size && (d <= size * 0.5f || c.hash(x, y, 95) % 3 != 0)) c.put(x, y, {244, 244, 244});
        }
}

// Wind gusts: a curl of air that unwinds and fades.
void gust(Canvas& c, int frame, int count) {
    const float t = static_cast<float>(frame) / static_cast<float>(std::max(1, count - 1));
    const Rgba air{236, 244, 255};
    for (int i = 0; i < 64; ++i) {
        // The curl spans 10 radians at first and 4 at the end, while the whole turns by 2.
        // Together with the widening radius below, this reads as unwinding.
        const float a = static_cast<float>(i) / 64.0f * (4.0f + 6.0f * (1.0f - t)) + t * 2.0f;
        const float r = 0.8f + static_cast<float>(i) / 64.0f * (3.0f + 4.0f * t);
        c.put(static_cast<int>(std::lround(7.5f + r * std::cos(a))),
              static_cast<int>(std::lround(7.5f + r * std::sin(a))), with_alpha(air, 1.0f - 0.6f * t));
    }
}

// A vertical strip of 32 looping frames of full-width fire, frame 0 at the top.
Image fire_strip(std::uint32_t seed, Rgba hot, Rgba warm, Rgba cool) {
    constexpr int FRAMES = 32;
    Image strip(16, 16 * FRAMES);
    for (int frame = 0; frame < FRAMES; ++frame)
        for (int x = 0; x < 16; ++x) {
            // Tongues that drift sideways and rise and fall, looping after 32 frames.
            const float phase = static_cast<float>(seed % 7);
            // One full turn over the strip. Both sines below use whole multiples of it (1 and -2),
            // so they return to their start after frame 31; a fractional multiple would make the
            // loop jump.
            const float time = 2.0f * PI * static_cast<float>(frame) / FRAMES;
            const float fx = static_cast<float>(x);
            // The height stays between 4.3 and 13.7, so no tongue is cut off at the top of its
            // frame. The seed shifts the waves: 401 and 402 give phases 2 and 3, so paired strips
            // differ.
            const float height =
                8.5f + 2.6f * std::sin(fx * 0.95f + time + phase) +
                1.6f * std::sin(fx * 2.3f - 2.0f * time + phase * 1.7f) +
                static_cast<float>(
                    pixel_art::hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(frame), seed) % 3) *
                    0.5f;
            for (int y = 0; y < 16; ++y) {
                const float up = 15.5f - static_cast<float>(y);
                if (up > height) continue;
                const float along = up / height;
                const Rgba colour = along < 0.4f ? hot : along < 0.75f ? warm : cool;
                // Frames are stacked downwards, so frame 2 begins at row 32.
                strip.set(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(frame * 16 + y), colour);
            }
        }
    return strip;
}

void soft_shadow(Canvas& c) {
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const float d = centre_distance(x, y, 7.5f, 7.5f);
            // Alpha falls in a straight line to 0 at the radius where drawing stops, so the shadow
            // has no visible edge.
            if (d <= 7.5f) c.put(x, y, with_alpha(Rgba{0, 0, 0}, 1.0f - d / 7.5f));
        }
}

// name is a view into the key passed to parse, so that string must outlive this struct.
struct FrameKey {
    std::string_view name;  // "sweep" or the particle after "fx_particle_"
    int frame = 0;
};

// Splits off a trailing number: "fx_particle_spark_3" gives "spark" and 3. Without a number the
// whole name is kept with frame 0, as for "shadow" or "magic_particle".
FrameKey parse(std::string_view key) {
    // 12 is the length of the prefix and must change with it.
    if (key.starts_with("fx_particle_")) key.remove_prefix(12);
    FrameKey parsed{key, 0};
    const std::size_t cut = key.rfind('_');
    if (cut == std::string_view::npos) return parsed;
    int n = 0;
    const auto digits = key.substr(cut + 1);
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The number must fill the whole tail. A tail that is empty, has letters after its digits or
    // overflows an int leaves the key unsplit.
    if (error == std::errc{} && end == digits.data() + digits.size()) parsed = {key.substr(0, cut), n};
    return parsed;
}

// How many frames each particle's sequence has, from the frame keys themselves.
const std::map<std::string, int, std::less<>>& sequence_lengths() {
    // Filled once, on the first call, so frame_keys must not call back into this function.
    // std::less<> lets draw search with a string_view without making a string.
    static const std::map<std::string, int, std::less<>> lengths = [] {
        std::map<std::string, int, std::less<>> found;
        for (const std::string& key : frame_keys()) {
            const FrameKey f = parse(key);
            int& length = found[std::string(f.name)];
            // A new name starts at 0, and the highest frame number sets the length, so a gap in
            // the numbering does not shorten a sequence.
            length = std::max(length, f.frame + 1);
        }
        return found;
    }();
    return lengths;
}

}  // namespace

// The numbered sequences the visuals and world effects build their materials from.
struct Sequence {
    const char* name;
    int frames;
};
// Each name needs its own branch in draw; without one its frames come out as fading dots.
constexpr Sequence SEQUENCES[] = {{"sweep", SWEEP_FRAMES}, {"explosion", 16}, {"poof", 8}, {"effect", 8}, {"gust", 12}};

// Single-frame particles of the combat visuals, the mob shadow, and the fire strips.
constexpr const char* SINGLES[] = {"critical_particle",
                                   "magic_particle",
                                   "flame_particle",
                                   "class_light_particle",
                                   "class_nature_particle",
                                   "class_soul_particle",
                                   "shadow",
                                   "fire_0",
                                   "fire_1",
                                   "fx_soul_fire_0",
                                   "fx_soul_fire_1"};

std::vector<std::string> frame_keys() {
    // The set drops keys that several profiles share and returns the rest in sorted order, so
    // append_missing sees each key once.
    std::set<std::string> keys;
    for (const Sequence& sequence : SEQUENCES)
        for (int n = 0; n < sequence.frames; ++n) keys.insert(std::string(sequence.name) + "_" + std::to_string(n));
    for (const char* key : SINGLES) keys.insert(key);
    for (const auto& profile : *ability_presentation::PROFILES)
        for (const std::string& frame : profile.frames) keys.insert(frame);
    return {keys.begin(), keys.end()};
}

Image draw(std::string_view key) {
    // Fire keys are caught before parsing because they yield a tall strip instead of a single
    // Canvas frame, and parse would take their last digit for a frame number.
    if (key == "fire_0" || key == "fire_1")
        return fire_strip(key == "fire_0" ? 401 : 402, {255, 240, 160}, {255, 160, 40}, {214, 70, 24});
    if (key == "fx_soul_fire_0" || key == "fx_soul_fire_1")
        return fire_strip(key == "fx_soul_fire_0" ? 403 : 404, {200, 255, 255}, {90, 220, 236}, {30, 120, 150});
    const FrameKey f = parse(key);
    const auto& lengths = sequence_lengths();
    const auto length = lengths.find(f.name);
    // For a name outside the table, the requested frame counts as the last one: frame 5 gives a
    // count of 6.
    const int count = length == lengths.end() ? std::max(1, f.frame + 1) : length->second;
    const std::string_view name = f.name;
    Canvas c;
    // This test reads the raw key, while the later branches compare the parsed name, so a prefixed
    // sweep key would not match here. An unnumbered particle such as magic_particle is given a
    // fixed frame and count.
    if (key.starts_with("sweep_")) sweep(c, f.frame);
    else if (name == "explosion") explosion(c, f.frame, count);
    else if (name == "poof") poof(c, f.frame, count);
    else if (name == "effect") effect_swirl(c, f.frame);
    else if (name == "gust") gust(c, f.frame, count);
    else if (name == "shadow") soft_shadow(c);
    else if (name == "critical_particle") star(c, 3.0f, {255, 255, 255}, {210, 210, 220}, 1.0f);
    else if (name == "magic_particle") spell(c, 2, 8, {200, 160, 255});
    else if (name == "flame_particle") flame(c, 0, 1);
    else if (name == "class_light_particle") glow(c, {255, 220, 120});
    else if (name == "class_nature_particle") leaf(c);
    else if (name == "class_soul_particle") glow(c, {90, 220, 236});
    else if (name == "flame") flame(c, f.frame, count);
    else if (name == "spark") spark(c, f.frame, count);
    else if (name == "glint") glint(c, f.frame, count);
    else if (name == "spell") spell(c, f.frame, count, {214, 180, 255});
    else if (name == "wither") spell(c, f.frame, count, {52, 40, 56});
    else if (name == "snowflake") snowflake(c, f.frame, count);
    else if (name == "electric") electric(c, f.frame);
    else if (name == "bubble") bubble(c, f.frame);
    else if (name == "ash") specks(c, {80, 78, 78}, 6, 80);
    else if (name == "cloud") puff(c, {240, 240, 244}, 6.0f, 81);
    else if (name == "smoke") puff(c, {110, 110, 114}, 5.0f, 82);
    else if (name == "crit") star(c, 4.0f, {255, 255, 255}, {200, 220, 255}, 1.0f);
    else if (name == "drip") drop(c, {70, 120, 230});
    else if (name == "honey") drop(c, {236, 164, 40});
    else if (name == "dust") c.disc(7.5f, 7.5f, 2.5f, {200, 40, 40});
    else if (name == "ember") glow(c, {255, 120, 20});
    else if (name == "glow") glow(c, {120, 255, 220});
    else if (name == "heart") heart(c);
    else if (name == "leaf") leaf(c);
    else if (name == "note") note(c);
    else if (name == "portal") portal(c);
    else if (name == "slime") puff(c, {110, 200, 90}, 4.0f, 83);
    else if (name == "soul") soul(c);
    else if (name == "spore") specks(c, {120, 190, 90}, 5, 84);
    else fading_dot(c, f.frame, count, {236, 236, 240});
    return c.take();
}

// Compares keys only and appends at the end, so entries already in the list keep their place and
// image.
void append_missing(std::vector<textures::Texture>& list) {
    std::set<std::string> present;
    for (const textures::Texture& t : list) present.insert(t.key);
    for (std::string& key : frame_keys()) {
        if (present.count(key)) continue;
        Image image = draw(key);
        std::string path = "tellwick/particle/" + key + ".png";
        // The key is moved out here, so the image and the path, which both read it, have to be
        // made first.
        list.push_back(textures::Texture{std::move(key), std::move(path), std::move(image)});
    }
}

}  // namespace effect_frames

// The six emitters: pure functions of the run state, the camera, the player
// and the camera rig's yaw.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "catalogues/classes/ability_presentation.hpp"
#include "catalogues/items/arsenal.hpp"
#include "combat/arsenal_combat.hpp"
#include "combat/bosses.hpp"
#include "effects/combat_particles.hpp"
#include "run/forest_run.hpp"
#include "scene/enemy_step.hpp"

namespace combat_particles {

namespace {

constexpr float TAU = 2.0f * std::numbers::pi_v<float>;

// Truncation rounds toward zero, so the result lies in 0 up to but not including 1 only when v is
// not negative: 2.75 gives 0.75, but -0.25 stays -0.25.
float frac(float v) { return v - std::trunc(v); }

// Copying the camera's rotation keeps the square parallel to the view plane, however the camera is
// pitched.
engine::Transform billboard(const EmitterFrame& f, glm::vec3 at, float size) {
    engine::Transform t;
    t.translation = at;
    t.rotation = f.camera;
    t.scale = glm::vec3(size, size, 1.0f);
    return t;
}

// Zones, casts, streaks and marks skip a slot that has a presentation profile. Boss markers and
// statuses do not ask.
bool profiled(std::uint64_t slot) { return ability_presentation::profile(slot) != nullptr; }

const arsenal::Definition& definition(std::uint64_t slot) { return arsenal::definition(slot); }

// The lower clamp must come before the cast, because converting a negative float to an unsigned
// integer is undefined. The upper one keeps the index inside the eight frames: 4.6 gives frame 4,
// and 8.0 gives 7.
std::uint32_t poof_frame(float scaled) { return std::min(static_cast<std::uint32_t>(std::max(scaled, 0.0f)), 7u); }

// The run keeps an enemy's timed damage effects as weapon effects over time;
// the first one still running stands for its status effect.
const combat::WeaponDot* timed_effect(const combat::RunState& state, std::uint32_t enemy) {
    // List order decides which effect counts when several run on one enemy. The pointer refers
    // into the run's own vector, so it holds only while that vector is left unchanged.
    for (const combat::WeaponDot& d : state.arsenal.dots)
        if (d.enemy == enemy && d.remaining > 0.0) return &d;
    return nullptr;
}

// Statuses and marks both place their squares through this, so the two stay together on a moving
// enemy.
glm::vec3 drawn_position(const EmitterFrame& f, const combat::Enemy& enemy) {
    return combat_runtime::interpolated_position(enemy, combat_runtime::step_fraction(f.state));
}

glm::quat rig_yaw(const EmitterFrame& f) { return glm::angleAxis(f.yaw, glm::vec3(0.0f, 1.0f, 0.0f)); }

}  // namespace

// Folds the high half into the low one, multiplies with unsigned wrap-around and keeps 16 bits. An
// input of 1 gives 51831, 2 gives 103662 - 65536 = 38126, and 0 gives 0. The same seed gives the
// same value, which is what lets a particle follow one path without stored state.
std::uint32_t hash16(std::uint32_t x) { return ((x ^ (x >> 16)) * 51831u) & 0xFFFFu; }

// Both ends are reachable, 0 and exactly 1, so a phase built from this still has to go through
// frac. unit(1) is about 0.791.
float unit(std::uint32_t x) { return static_cast<float>(hash16(x)) / 65535.0f; }

// The result refers into the assets and must not outlive them. Frost needs all eight poof frames
// to be loaded, as the index is capped at 7 and not at the vector's size.
const MaterialHandle& school_material(const ParticleAssets& a, std::uint8_t school, std::uint32_t frost_frame) {
    switch (school) {
        case arsenal::HOLY: return a.light;
        case arsenal::FIRE: return a.flame;
        case arsenal::NATURE: return a.nature;
        case arsenal::FROST: return a.poof_frames[std::min(frost_frame, 7u)];
        case arsenal::SHADOW: return a.soul;
        case arsenal::ARCANE: return a.magic;
        default: return a.critical;
    }
}

void emit_boss_markers(const EmitterFrame& f, Requests& out) {
    for (const bosses::TelegraphMarker& m : bosses::telegraph_markers(f.state)) {
        const MaterialHandle& material = m.tint == 1   ? f.assets.magic
                                         : m.tint == 2 ? f.assets.dirt
                                         : m.tint == 3 ? f.assets.flame
                                         : m.tint == 4 ? f.assets.poof_frames[2]
                                                       : f.assets.critical;
        // Owner, shifted kind and point together name the marker, so the same point keeps its key
        // from frame to frame. The sum is an int, and the braced key would reject it without the
        // cast.
        out.push(material, {m.owner, static_cast<std::uint8_t>(KIND_MARKER_BASE + m.kind), m.point},
                 billboard(f, m.position, m.size));
    }
}

// Each square is worked out again from the zone id, its index and the elapsed time. A different
// order of j or a changed constant moves the squares but breaks no stored data.
void emit_zones(const EmitterFrame& f, Requests& out) {
    const float t = f.state.elapsed;
    for (const combat::Zone& zone : f.state.arsenal.zones) {
        if (profiled(zone.slot)) continue;
        const bool falling = zone.slot == 24;
        // The count follows the square of the radius, so density is even between the limits:
        // radius 3 gives 36 squares, 1.8 gives 12.96 and is raised to 24, and 5 gives 100 and is
        // cut to 96.
        const auto n = static_cast<std::uint32_t>(std::clamp(4.0f * zone.radius * zone.radius, 24.0f, 96.0f));
        for (std::uint32_t j = 0; j < n; ++j) {
            // The unsigned product is meant to wrap. The offsets added to b below draw further
            // values from the same seed, so phase, angle and distance do not move in step.
            const std::uint32_t b = zone.id * 747796405u + j * 84074767u;
            // The phase runs from 0 to 1 and starts over, about every 0.83 seconds at rate 1.2 and
            // every 1.54 seconds when falling. The hashed part spreads the restarts over the
            // cycle.
            const float p = frac(unit(b) + t * (falling ? 0.65f : 1.2f));
            const float theta = TAU * unit(b - 1403630843u);
            // The square root spreads the squares evenly over the disc. Without it they would
            // crowd at the centre: a hash of 0.25 lands at half the radius, which encloses a
            // quarter of the area.
            const float r = std::sqrt(unit(b + 1487705610u)) * zone.radius;
            // Falling squares drop from 3.2 to the ground, the others climb from 0.1 to 1.0 above
            // it.
            const float h = falling ? (1.0f - p) * 3.2f : 0.1f + 0.9f * p;
            const MaterialHandle& material =
                falling          ? f.assets.poof_frames[poof_frame(8.0f * p)]
                : zone.slot < 32 ? f.assets.flame
                                 : school_material(f.assets, definition(zone.slot).school, poof_frame(8.0f * p));
            out.push(material, {zone.id, KIND_ZONE, j},
                     billboard(f, zone.position + glm::vec3(r * std::cos(theta), h, r * std::sin(theta)),
                               falling ? 0.14f : 0.17f));
        }
    }
}

void emit_statuses(const EmitterFrame& f, Requests& out) {
    const float t = f.state.elapsed;
    for (const combat::Enemy& enemy : f.state.enemies) {
        const combat::WeaponDot* effect = timed_effect(f.state, enemy.id);
        const bool rising = effect != nullptr;
        // A running timed effect wins over a freeze, so an enemy with both shows only the rising
        // squares.
        if (!rising && !(enemy.freeze > 0.0f)) continue;
        const std::uint32_t count = rising ? 8 : 4;
        const float ring = rising ? 0.35f : 0.25f;
        const float s = enemy.size;
        const glm::vec3 at = drawn_position(f, enemy);
        // The test of rising comes first because effect is null for an enemy that is only frozen.
        const bool natural = rising && (definition(effect->slot).school == arsenal::NATURE || effect->slot == 116);
        for (std::uint32_t j = 0; j < count; ++j) {
            const std::uint32_t e = enemy.id * 747796405u - j * 1403630843u;
            const float p = frac(0.8f * t + unit(e));
            // Adding the time turns the whole ring by one radian per second.
            const float theta = TAU * unit(e - 1151406542u) + t;
            // At size 1 the rising squares climb from 0 to 1.7, while those of a freeze hover
            // between 2.0 and 2.25 above the enemy's position.
            const float h = rising ? 1.7f * p * s : 2.0f * s + 0.25f * p;
            const MaterialHandle& material = !rising   ? f.assets.critical
                                             : natural ? f.assets.nature
                                                       : f.assets.poof_frames[poof_frame(7.0f * p)];
            out.push(material, {enemy.id, KIND_STATUS, j},
                     billboard(f, at + glm::vec3(s * ring * std::cos(theta), h, s * ring * std::sin(theta)), 0.13f));
        }
    }
}

void emit_casts(const EmitterFrame& f, Requests& out) {
    const glm::quat yaw = rig_yaw(f);
    const glm::vec3 forward = yaw * glm::vec3(0.0f, 0.0f, -1.0f);
    for (std::uint32_t i = 0; i < f.state.swing_timers.size(); ++i) {
        const float timer = f.state.swing_timers[i];
        if (!(timer > 0.0f) || profiled(i)) continue;
        // Progress stays at 0 while the timer is 0.25 or more and approaches 1 as the timer nears
        // 0; a timer of 0.125 gives 0.5.
        const float q = std::clamp(1.0f - 4.0f * timer, 0.0f, 1.0f);
        const arsenal::Definition& def = definition(i);
        const bool high = i >= 32;
        // Slots below 32 are picked one by one, later ones by the kind in their definition. A slot
        // in neither this list nor the next draws nothing.
        const bool sweep = i == 0 || i == 3 || i == 12 || i == 15 || i == 16 ||
                           (high && (def.kind == arsenal::KIND_MELEE || def.kind == arsenal::KIND_MELEE_ALT));
        const bool burst = i == 1 || i == 2 || i == 18 || i == 22 || i == 23 || i == 27 || i == 28 ||
                           (high && (def.kind == arsenal::KIND_AREA || def.kind == arsenal::KIND_CONE ||
                                     def.kind == arsenal::KIND_SELF));
        if (sweep) {
            // The sweep takes only the rig's yaw, not the camera's rotation, so it stands upright
            // in front of the player even when the camera looks down.
            engine::Transform t;
            t.translation = f.player + 1.2f * forward + glm::vec3(0.0f, 1.0f, 0.0f);
            t.rotation = yaw;
            t.scale = glm::vec3(1.8f, 0.9f, 1.0f);
            out.push(f.assets.sweep_frames[poof_frame(8.0f * q)], {i, KIND_SWEEP, 0}, t);
            continue;
        }
        if (!burst) continue;
        const float reach = (i == 1 || i == 2)               ? forest_run::melee_reach(f.state, i)
                            : def.kind == arsenal::KIND_SELF ? 0.6f
                                                             : arsenal_combat::effect_radius(f.state, i);
        const std::uint32_t count = i == 2 ? 64 : 36;
        const float size = i == 2 ? 0.12f : 0.16f;
        // Slot 2 follows an arc that starts at 0, peaks at 0.5 when q is 0.5 and lands again at q
        // = 1. The others climb from 0.15 to 0.65.
        const float h = i == 2 ? std::max(0.0f, 2.0f * q - 2.0f * q * q) : 0.15f + 0.5f * q;
        const bool wedge = i == 27 || def.kind == arsenal::KIND_CONE;
        const MaterialHandle& material = (i == 1 || i == 2)     ? f.assets.dirt
                                         : i == 18              ? f.assets.critical
                                         : (i == 22 || i == 27) ? f.assets.poof_frames[poof_frame(7.0f * q)]
                                         : i == 23              ? f.assets.magic
                                         : i == 28              ? f.assets.flame
                                                   : school_material(f.assets, def.school, poof_frame(7.0f * q));
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint32_t a = i * 747796405u - k * 1403630843u;
            const float theta = TAU * unit(a);
            // The root of q makes the covered area, not the radius, grow evenly: at q = 0.25 the
            // burst already spans half its reach. Angle and hash do not depend on q, so each
            // square moves out along a fixed ray.
            const float r = std::sqrt(unit(a + 1370836468u)) * reach * std::sqrt(q);
            glm::vec2 dir(0.0f);
            // At q = 0 every r is 0, and normalizing a zero vector would divide by zero and give
            // NaN.
            if (r != 0.0f) dir = glm::normalize(glm::vec2(std::cos(theta), std::sin(theta)) * r);
            // A dot product of 0.5 keeps 60 degrees to either side of forward. A zero dir gives 0,
            // so a wedge shows nothing at the very start. Skipped squares leave gaps in k, and the
            // remaining keys stay the same.
            if (wedge && glm::dot(dir, glm::vec2(forward.x, forward.z)) < 0.5f) continue;
            out.push(material, {i, KIND_BURST, k},
                     billboard(f, f.player + glm::vec3(r * std::cos(theta), h, r * std::sin(theta)), size));
        }
    }
}

void emit_streaks(const EmitterFrame& f, Requests& out) {
    std::uint32_t m = 0;
    for (const forest_run::Link& streak : f.state.arsenal.links) {
        // Counted before the profile test, so the number is the link's place in the list and
        // skipped links use one up too.
        const std::uint32_t number = m++;
        if (profiled(streak.slot)) continue;
        const arsenal::Definition& def = definition(streak.slot);
        const MaterialHandle& material = school_material(f.assets, def.school, 2);
        if (def.kind == arsenal::KIND_CHAIN) {
            // Dividing by 15 puts the first of the 16 squares exactly on one end and the last on
            // the other.
            for (std::uint32_t j = 0; j < 16; ++j)
                out.push(
                    material, {number, KIND_STREAK, j},
                    billboard(f, streak.from + (streak.to - streak.from) * (static_cast<float>(j) / 15.0f), 0.12f));
            continue;
        }
        // The ring widens as the life runs down: at 0.25 all four squares sit on the end point, at
        // 0.1 they are 0.15 away.
        const float rho = 0.25f - streak.life;
        for (std::uint32_t j = 0; j < 4; ++j) {
            const std::uint32_t a = number * 747796405u - j * 1403630843u;
            const float theta = TAU * unit(a);
            out.push(material, {number, KIND_STREAK, j},
                     billboard(f, streak.to + glm::vec3(rho * std::cos(theta), 0.0f, rho * std::sin(theta)), 0.12f));
        }
    }
}

void emit_marks(const EmitterFrame& f, Requests& out) {
    const float t = f.state.elapsed;
    // the run keeps its marks on enemies as timed weapon effects
    for (const combat::WeaponDot& mark : f.state.arsenal.dots) {
        if (profiled(mark.slot) || mark.slot < 32) continue;
        const std::uint8_t school = definition(mark.slot).school;
        // Fire effects get no mark here; emit_statuses already shows them as rising squares while
        // they run.
        if (school == arsenal::FIRE) continue;
        const auto target = std::ranges::find_if(
            f.state.enemies, [&](const combat::Enemy& e) { return e.id == mark.enemy && e.hp > 0.0f; });
        if (target == f.state.enemies.end()) continue;
        const float s = target->size;
        const glm::vec3 at = drawn_position(f, *target);
        // Frost falls through to the critical material here, whereas school_material would give it
        // a poof frame.
        const MaterialHandle& material = school == arsenal::HOLY     ? f.assets.light
                                         : school == arsenal::NATURE ? f.assets.nature
                                         : school == arsenal::SHADOW ? f.assets.soul
                                         : school == arsenal::ARCANE ? f.assets.magic
                                                                     : f.assets.critical;
        for (std::uint32_t k = 0; k < 4; ++k) {
            const std::uint32_t a = mark.enemy * 747796405u - k * 1403630843u;
            const float p = frac(0.7f * t + unit(a));
            const float theta = TAU * unit(a + 1992154212u);
            // Each slot owns a block of four indices, 132 to 135 for slot 33, so marks of
            // different slots on one enemy never share a key. This holds only while k stays below
            // 4.
            out.push(
                material, {mark.enemy, KIND_MARK, static_cast<std::uint32_t>(mark.slot) * 4u + k},
                billboard(f,
                          at + glm::vec3(0.3f * s * std::cos(theta), s * (0.2f + 1.4f * p), 0.3f * s * std::sin(theta)),
                          0.12f));
        }
    }
}

// The order is also a priority, since push drops whatever comes after the 256th request. Two zones
// of 96 squares, for example, leave 64 places for the emitters after them.
void emit_all(const EmitterFrame& f, Requests& out) {
    emit_boss_markers(f, out);
    emit_zones(f, out);
    emit_statuses(f, out);
    emit_casts(f, out);
    emit_streaks(f, out);
    emit_marks(f, out);
}

}  // namespace combat_particles

// What the world effects want to show this frame, computed from the run state alone.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "combat/arsenal_combat.hpp"
#include "effects/vanilla_effects.hpp"
#include "scene/enemy_step.hpp"
#include "support/float_order.hpp"
#include "support/saturate.hpp"

namespace vanilla_effects {

namespace {

const glm::vec3 UP{0.0f, 1.0f, 0.0f};

engine::Transform placed(glm::vec3 translation, glm::quat rotation, glm::vec3 scale) {
    engine::Transform t;
    t.translation = translation;
    t.rotation = rotation;
    t.scale = scale;
    return t;
}

// The roll is multiplied on the right, so it turns about the camera's own z axis and the quad
// keeps facing the viewer.
glm::quat rolled(const glm::quat& camera, float roll) {
    return camera * glm::angleAxis(roll, glm::vec3(0.0f, 0.0f, 1.0f));
}

// Flooring keeps negative input in range as well: -0.25 gives 0.75.
float frac(float v) { return v - std::floor(v); }

// A throw's arc: a line from 1.0 above the start to `landing_lift` above the
// landing point, raised by half a sine of height 1.
glm::vec3 thrown_position(const forest_run::Field& field, float landing_lift) {
    // The delay counts down to the landing. At 0.35 or more t is 0, at 0.175 it is 0.5 and the
    // sine adds its full height, and at 0 the throw has arrived.
    const float t = std::clamp(1.0f - field.delay / 0.35f, 0.0f, 1.0f);
    return (1.0f - t) * (field.origin + UP) + t * (field.position + glm::vec3(0.0f, landing_lift, 0.0f)) +
           glm::vec3(0.0f, std::sin(std::numbers::pi_v<float> * t), 0.0f);
}

// The run keeps its marks as timed weapon effects on enemies: slot, time left, enemy.
bool soul_marked(const combat::RunState& state, std::uint32_t enemy) {
    return std::ranges::any_of(state.arsenal.dots, [&](const combat::WeaponDot& d) {
        return d.enemy == enemy && d.slot == SLOT_SOUL_FIRE && d.remaining > 0.0;
    });
}

bool fire_field_landed(const forest_run::Field& f) { return f.kind == FIELD_FIRE && f.delay <= 0.0f && f.life > 0.0; }

bool live_fire_zone(const combat::Zone& z) { return z.slot == SLOT_FIRE_ZONE && z.remaining > 0.0; }

// An enemy burns when it is within the radius of a live zone or landed fire field and no block
// cuts the line between them. Both ends of that line are raised by 1 so that it does not run along
// the ground.
bool stands_in_fire(const combat::RunState& state, const combat::Enemy& enemy, const physics::BlockWorld& blocks) {
    auto reaches = [&](glm::vec3 centre, float radius) {
        return glm::distance(centre, enemy.position) <= radius &&
               !physics::segment_blocked(centre + UP, enemy.position + UP, blocks, 0.0f).has_value();
    };
    for (const combat::Zone& z : state.arsenal.zones)
        if (live_fire_zone(z) && reaches(z.position, z.radius)) return true;
    for (const forest_run::Field& f : state.fields)
        if (fire_field_landed(f) && reaches(f.position, f.radius)) return true;
    return false;
}

// Carries the inputs of one effect_requests call to the helpers. Most members are references, so
// it must not outlive that call.
struct Frame {
    const EffectAssets& assets;
    const combat::RunState& state;
    const physics::BlockWorld& blocks;
    glm::quat camera;
    glm::quat yaw;
    std::vector<EffectRequest>& out;

    // The kind and id together must be unique within a frame: two requests with one key would end
    // up sharing a single entity. Each helper therefore multiplies its source's id by the number
    // of objects that source can have.
    void push(MeshHandle mesh, MaterialHandle material, std::uint8_t kind, std::uint32_t id, engine::Transform t) {
        out.push_back(EffectRequest{mesh, material, EffectKey{kind, id}, t});
    }

    // Strip and frame need no check here, because fire_frame keeps them below 2 and 32, the sizes
    // build_assets creates.
    const MaterialHandle& fire_material(bool soul, std::uint32_t sheet) const {
        const auto [strip, frame] = fire_frame(state.elapsed, sheet);
        return (soul ? assets.soul_fire_frames : assets.fire_frames)[strip][frame];
    }
};

void body_fire(Frame& f) {
    const float step = combat_runtime::step_fraction(f.state);
    for (const combat::Enemy& enemy : f.state.enemies) {
        // Written as a negation so that a NaN hp is skipped too.
        if (!(enemy.hp > 0.0f)) continue;
        if (!arsenal_combat::is_burning(f.state, enemy.id) && !stands_in_fire(f.state, enemy, f.blocks)) continue;
        // Body height and width by family; 3 and 2 have their own, and all others count as 1.95 by
        // 0.6.
        const float height = enemy.family == 3 ? 0.85f : enemy.family == 2 ? 0.9f : 1.95f;
        const float width = enemy.family == 3 ? 0.6f : enemy.family == 2 ? 1.4f : 0.6f;
        const float unit = width * enemy.size * 1.4f;
        const float ratio = height * enemy.size / unit;
        // At size 1 a 1.95 by 0.6 body has unit 0.84 and ratio 2.32, which gives 6 sheets. Size
        // cancels out of the ratio, so larger bodies get larger sheets, not more. The cap of 16
        // matches the 16 ids reserved per enemy below.
        const auto count = static_cast<std::uint32_t>(std::min(std::ceil(ratio / 0.45f), 16.0f));
        const bool soul = soul_marked(f.state, enemy.id);
        // sheets follow the model, which is drawn between mob steps
        const glm::vec3 root = combat_runtime::interpolated_position(enemy, step);
        const auto planes = fire_planes(unit, ratio, count);
        for (std::uint32_t g = 0; g < planes.size(); ++g) {
            const engine::Transform& local = planes[g];
            // Only the camera's yaw is applied, so the sheets turn towards the viewer but stay
            // upright.
            f.push(f.assets.quad, f.fire_material(soul, g), KIND_BODY_FIRE, enemy.id * 16u + g,
                   placed(root + f.yaw * local.translation, f.yaw * local.rotation, local.scale));
        }
    }
}

void wind_charges(Frame& f) {
    // The angle comes straight from the run clock, so no rotation has to be stored per projectile.
    // It amounts to 320 degrees per unit of that clock.
    const float spin = 5.5850534f * f.state.elapsed;
    for (const forest_run::Projectile& p : f.state.projectiles) {
        if (p.row != PROJECTILE_WIND) continue;
        const glm::quat core = glm::angleAxis(-spin, UP);
        const glm::quat rings = glm::angleAxis(spin, UP);
        f.push(f.assets.wind_core_mesh, f.assets.wind_material, KIND_WIND_MODEL, p.id * 2u,
               placed(p.position, core, glm::vec3(1.0f)));
        f.push(f.assets.wind_ring_mesh, f.assets.wind_material, KIND_WIND_MODEL, p.id * 2u + 1u,
               placed(p.position, rings, glm::vec3(1.0f)));
    }
}

// Shows the bottle while the delay runs, tumbling from a roll of -0.35 to 0.85, and after the
// landing the splash: particles for as long as the field exists and shards at the start.
void thrown_potion(Frame& f, const forest_run::Field& field) {
    if (field.delay > 0.0f) {
        const float t = std::clamp(1.0f - field.delay / 0.35f, 0.0f, 1.0f);
        f.push(f.assets.potion_mesh, f.assets.potion_material, KIND_POTION, field.id,
               placed(thrown_position(field, 0.25f), rolled(f.camera, 1.2f * t - 0.35f), glm::vec3(0.55f)));
        return;
    }
    // Age is worked out from the remaining life, counting from 4: a life of 3.5 means age 0.5. A
    // life above 4 counts as age 0.
    const auto age = static_cast<float>(std::max(4.0 - field.life, 0.0));
    const glm::vec3 centre = field.position;
    for (std::uint32_t n = 0; n < 80; ++n) {
        const float u = hash_unit(field.id, n);
        // Steps of the golden angle spread the particles around the circle without visible spokes,
        // and the noise term breaks up the regularity.
        const float theta = 2.0f * u + GOLDEN_ANGLE * static_cast<float>(n);
        float phase = 0.0f;
        float reach = 0.0f;
        float height = 0.0f;
        // The first 32 particles are a single burst that flies outwards for 0.65, rising and
        // dropping back to height 0.2. The other 48 rise in a loop.
        if (n < 32) {
            if (age > 0.65f) continue;
            phase = age / 0.65f;
            reach = (0.7f * u + 0.3f) * field.radius * phase;
            height = (u + 0.4f) * std::sin(std::numbers::pi_v<float> * phase) + 0.2f;
        } else {
            const float period = 0.7f * u + 0.8f;
            // Starts are staggered over one period. For n = 56 and u = 0.5 the period is 1.15 and
            // the delay 0.575, so at age 1.15 the phase is 0.5 and frame 4 is shown.
            const float delay = static_cast<float>(n - 32) / 48.0f * period;
            if (age < delay) continue;
            phase = frac((age - delay) / period);
            // The square root spreads the particles evenly over the disc's area; plain u would
            // crowd them in the middle.
            reach = std::sqrt(u) * field.radius;
            height = (0.5f * u + 0.5f) * phase + 0.12f;
        }
        const glm::vec3 at = centre + glm::vec3(std::cos(theta) * reach, height, std::sin(theta) * reach);
        if (!in_playfield(at.x, at.z) || footprint_blocked(f.blocks, at.x, at.z)) continue;
        // A phase of exactly 1, reached by the burst at age 0.65, would give 8, one past the last
        // frame.
        const auto frame = std::min(static_cast<std::uint32_t>(8.0f * phase), 7u);
        f.push(f.assets.quad, f.assets.effect_frames[frame], KIND_POTION_PARTICLE, field.id * 80u + n,
               placed(at, f.camera, glm::vec3((0.12f * u + 0.16f) * (1.0f - 0.35f * phase))));
    }
    if (age >= 0.4f) return;
    for (std::uint32_t i = 0; i < 8; ++i) {
        // Numbers from 80 on are not used by the particles, so the shards get noise of their own.
        const float u = hash_unit(field.id, 80 + i);
        const float theta = GOLDEN_ANGLE * static_cast<float>(i);
        // Shards fly out at speed 3 and fall along a parabola. With u = 0.5 at age 0.2 a shard is
        // 0.6 out and 0.53 above the centre.
        const glm::vec3 at =
            centre + glm::vec3(3.0f * age * std::cos(theta), (2.0f * u + 2.0f) * age + 0.25f - 8.0f * age * age,
                               3.0f * age * std::sin(theta));
        f.push(f.assets.shard_mesh, f.assets.potion_material, KIND_POTION_SHARD, field.id * 8u + i,
               placed(at, rolled(f.camera, theta + 8.0f * age), glm::vec3(0.1f)));
    }
}

void tnt(Frame& f, const forest_run::Field& field) {
    const bool flying = field.delay > 0.0f;
    // Once landed, the block is shown only while it is still arming.
    if (!flying && field.arming <= 0.0f) return;
    const glm::vec3 at = flying ? thrown_position(field, 0.49f) : field.position + glm::vec3(0.0f, 0.49f, 0.0f);
    // Swelling begins when arming falls below 0.5. The fourth power keeps it small until the end:
    // at 0.25 the scale is about 1.019, at 0 it is 1.3.
    const float swell = std::clamp(1.0f - 2.0f * field.arming, 0.0f, 1.0f);
    const float scale = 1.0f + 0.3f * swell * swell * swell * swell;
    const auto ticks = support::saturating_cast<std::uint32_t>(std::ceil(20.0f * field.arming));
    // The blink changes every 5 ticks of the countdown. Arming 0.58 gives 12 ticks and 12 / 5 = 2,
    // so it flashes; 0.42 gives 9 ticks and 1, so the textures show.
    const bool flash = !flying && (ticks / 5u) % 2u == 0u;
    for (std::uint32_t j = 0; j < f.assets.tnt_faces.size(); ++j) {
        const TntFace& face = f.assets.tnt_faces[j];
        f.push(face.mesh, flash ? f.assets.flash_material : face.material, KIND_TNT_FACE, field.id * 6u + j,
               placed(at, glm::quat(1.0f, 0.0f, 0.0f, 0.0f), glm::vec3(scale)));
    }
}

void wind_burst(Frame& f, const forest_run::Field& field) {
    // Age again comes from the remaining life, here counted from 0.65.
    const auto age = static_cast<float>(std::max(0.65 - field.life, 0.0));
    auto gust = [&](std::uint32_t n, float own_age, glm::vec3 at, float scale) {
        // Each gust lasts 0.5 from its own start. The fourth outer one starts at 0.1 and so ends
        // at 0.6, before the life of 0.65 runs out.
        if (own_age < 0.0f || own_age >= 0.5f) return;
        const auto frame = std::min(static_cast<std::uint32_t>(24.0f * own_age), 11u);
        f.push(f.assets.quad, f.assets.gust_frames[frame], KIND_GUST, field.id * 5u + n,
               placed(at, f.camera, glm::vec3(scale)));
    };
    gust(0, age, field.position + glm::vec3(0.0f, 0.65f, 0.0f), 2.0f);
    // The four outer gusts follow the field's radius only up to 2, so they stay within 0.9 of the
    // centre.
    const float reach = 0.45f * std::min(field.radius, 2.0f);
    for (std::uint32_t n = 1; n <= 4; ++n) {
        const float theta = GOLDEN_ANGLE * static_cast<float>(n);
        const float h = n % 2 == 1 ? 0.9f : 0.65f;
        gust(n, age - 0.025f * static_cast<float>(n),
             field.position + glm::vec3(std::cos(theta) * reach, h, std::sin(theta) * reach), 1.3f);
    }
}

void ground_fire(Frame& f, std::uint32_t id, glm::vec3 centre, float radius) {
    const auto cells = ground_fire_cells(centre, radius, f.blocks);
    for (std::uint32_t j = 0; j < cells.size(); ++j)
        for (std::uint32_t p = 0; p < 4; ++p) {
            const FirePart& part = f.assets.fire_parts[p];
            // At most 64 cells with 4 quads each fill the 256 ids reserved per source. Adding j to
            // the sheet number keeps neighbouring cells from flickering in step.
            f.push(part.mesh, f.fire_material(false, j + p), KIND_GROUND_FIRE, id * 256u + 4u * j + p,
                   placed(cells[j] + part.local.translation, part.local.rotation, part.local.scale));
        }
}

void explosion(Frame& f, const forest_run::Explosion& e) {
    const float size = e.radius;
    const float spread = std::min(0.5f * size, 2.0f);
    // A small explosion is a single quad; a larger one is 16 quads in a spiral.
    const std::uint32_t count = size < 2.0f ? 1 : 16;
    for (std::uint32_t n = 0; n < count; ++n) {
        // The integer division makes four waves of four, each starting 0.05 after the one before,
        // so the last wave runs from age 0.15 to 0.55.
        const float own_age = e.age - 0.05f * static_cast<float>(n / 4);
        if (own_age < 0.0f || own_age >= 0.4f) continue;
        glm::vec3 at = e.position;
        float scale = 0.0f;
        if (count == 1) {
            // The size is scrambled from the id, so it varies between explosions but holds still
            // from frame to frame. Id 1 gives 405 and a scale of 1.405.
            scale = static_cast<float>(e.id * 747796405u % 1000u) / 1000.0f + 1.0f;
        } else {
            const float theta = GOLDEN_ANGLE * static_cast<float>(n);
            // Quad 0 sits at the centre and quad 15 at about 0.97 of the spread; the square root
            // again keeps the density even.
            const float reach = std::sqrt(0.0625f * static_cast<float>(n)) * spread;
            at += glm::vec3(std::cos(theta) * reach, std::abs(std::sin(1.7f * theta)) + 0.5f, std::sin(theta) * reach);
            scale = 1.8f + 0.3f * static_cast<float>(n % 3);
        }
        const auto frame = std::min(static_cast<std::uint32_t>(own_age / 0.4f * 16.0f), 15u);
        f.push(f.assets.quad, f.assets.explosion_frames[frame], KIND_EXPLOSION, e.id * 16u + n,
               placed(at, f.camera, glm::vec3(scale)));
    }
}

}  // namespace

float hash_unit(std::uint32_t id, std::uint32_t n) {
    // Unsigned arithmetic wraps by definition, which the mixing relies on. The low 16 bits are
    // divided by 65535, so both 0 and 1 can occur.
    const std::uint32_t h = id * 747796405u - n * 1403630843u;
    const std::uint32_t v = ((h ^ (h >> 16)) * 51831u) & 0xFFFFu;
    return static_cast<float>(v) / 65535.0f;
}

bool footprint_blocked(const physics::BlockWorld& blocks, float x, float z) {
    for (std::uint64_t i : blocks.obstacles) {
        const auto& box = blocks.boxes[i];
        // The small margin means that a footprint which merely touches a box is not blocked by it.
        // Height is not considered.
        if (x + 0.3f > box.min.x + 0.0001f && x - 0.3f < box.max.x - 0.0001f && z + 0.3f > box.min.z + 0.0001f &&
            z - 0.3f < box.max.z - 0.0001f)
            return true;
    }
    return false;
}

bool in_playfield(float x, float z) { return std::abs(x) < PLAYFIELD_BOUND && std::abs(z) < PLAYFIELD_BOUND; }

glm::quat yaw_rotation(const glm::quat& camera) {
    const glm::mat3 m = glm::mat3_cast(camera);
    // Column 2 is where the camera's rotation sends +Z. For a camera turned a quarter about +Y it
    // is (1, 0, 0), and atan2(1, 0) gives the same quarter turn.
    return glm::angleAxis(std::atan2(m[2].x, m[2].z), UP);
}

std::vector<engine::Transform> fire_planes(float unit, float ratio, std::uint32_t count) {
    std::vector<engine::Transform> planes;
    for (std::uint32_t g = 0; g < count; ++g) {
        const float gf = static_cast<float>(g);
        const float width = unit * std::pow(0.9f, gf);
        // Each higher sheet is narrower by a tenth, 0.45 units further up and slightly further
        // back. The first one spans 0 to 1.4 units, so it starts at the feet. A negative width
        // mirrors two of every four sheets to hide the repetition.
        planes.push_back(
            placed(glm::vec3(0.0f, unit * (0.7f + 0.45f * gf), unit * (0.3f - 0.02f * std::floor(ratio) - 0.03f * gf)),
                   glm::quat(1.0f, 0.0f, 0.0f, 0.0f), glm::vec3(g % 4 < 2 ? -width : width, 1.4f * unit, 1.0f)));
    }
    return planes;
}

std::vector<glm::vec3> ground_fire_cells(glm::vec3 centre, float radius, const physics::BlockWorld& blocks) {
    // The clamp bounds the scan for huge radii, and NaN is replaced because converting it to an
    // integer is undefined.
    const auto reach =
        static_cast<std::int64_t>(std::isnan(radius) ? 0.0f : std::clamp(std::ceil(radius), 0.0f, 64.0f));
    const auto cx = static_cast<std::int64_t>(std::round(centre.x));
    const auto cz = static_cast<std::int64_t>(std::round(centre.z));
    struct Cell {
        glm::vec3 point;
        float distance_squared;
    };
    std::vector<Cell> cells;
    for (std::int64_t dz = -reach; dz <= reach; ++dz)
        for (std::int64_t dx = -reach; dx <= reach; ++dx) {
            const auto x = static_cast<float>(cx + dx);
            const auto z = static_cast<float>(cz + dz);
            // Cells lie at height 0, so a source above the ground covers fewer of them: radius 2
            // at height 1 reaches about 1.9 sideways.
            const float squared =
                (x - centre.x) * (x - centre.x) + centre.y * centre.y + (z - centre.z) * (z - centre.z);
            if (!(std::sqrt(squared) <= radius + 0.15f) || !in_playfield(x, z) || footprint_blocked(blocks, x, z))
                continue;
            cells.push_back({glm::vec3(x, 0.0f, z), squared});
        }
    // Equal distances are common on a grid. The stable sort leaves them in scan order, so for an
    // unchanged source each cell keeps its index, and with it its object key, from frame to frame.
    std::ranges::stable_sort(cells, [](const Cell& a, const Cell& b) {
        return support::total_less(a.distance_squared, b.distance_squared);
    });
    std::vector<glm::vec3> out;
    for (std::size_t j = 0; j < cells.size() && j < 64; ++j) out.push_back(cells[j].point);
    return out;
}

std::pair<std::uint32_t, std::uint32_t> fire_frame(float elapsed, std::uint32_t sheet) {
    const auto clock = support::saturating_cast<std::uint32_t>(20.0f * elapsed);
    // The subtraction may wrap below zero, which is harmless because 32 divides 2^32. At elapsed 1
    // the clock is 20: sheet 0 shows frame 4, and sheet 1 gets -12, which is frame 20.
    return {sheet % 2u, (clock - 16u * (sheet + 1u)) % 32u};
}

// The wind texture repeats, so dropping whole turns is invisible: elapsed 2 gives 1.2 and an
// offset of 0.2.
float wind_scroll(float elapsed) { return frac(0.6f * elapsed); }

std::vector<EffectRequest> effect_requests(const EffectAssets& assets, const combat::RunState& state,
                                           const physics::BlockWorld& blocks, const glm::quat& camera) {
    std::vector<EffectRequest> out;
    Frame f{assets, state, blocks, camera, yaw_rotation(camera), out};
    body_fire(f);
    wind_charges(f);
    for (const forest_run::Field& field : state.fields) {
        if (field.kind == FIELD_POTION) thrown_potion(f, field);
        else if (field.kind == FIELD_TNT) tnt(f, field);
        else if (field.kind == FIELD_WIND) wind_burst(f, field);
    }
    // A fire field gets ground flames only after it has landed and finished arming.
    for (const forest_run::Field& field : state.fields)
        if (fire_field_landed(field) && field.arming <= 0.0f) ground_fire(f, field.id, field.position, field.radius);
    for (const combat::Zone& zone : state.arsenal.zones)
        if (live_fire_zone(zone)) ground_fire(f, zone.id, zone.position, zone.radius);
    for (const forest_run::Explosion& e : state.explosions) explosion(f, e);
    return out;
}

}  // namespace vanilla_effects

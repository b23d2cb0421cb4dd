// The families of ability visuals: what each kind of run record asks to be shown this frame.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>

#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>

#include "catalogues/classes/ability_presentation.hpp"
#include "catalogues/items/arsenal.hpp"
#include "effects/ability_visuals.hpp"

namespace ability_visuals {

namespace {

// Turns the run's records into this frame's visual requests, pushed into a shared Batch under keys
// of owner, kind and part. No state is kept here between frames: positions, angles and animation
// phases are recomputed from the run clock, event ages and noise seeded by ids, so a record looks
// the same whenever it is drawn at the same moment. Presentation events take a longer path: one is
// first condensed into an EventShape, which a chain of smaller emitters then reads. Keys have to
// be distinct within a frame and steady across frames, because they tie a request to the entity
// already on screen. Order matters too, since what is pushed early uses up budget that later
// emitters test for.
constexpr float PI = std::numbers::pi_v<float>;
constexpr float TAU = 2.0f * PI;
constexpr glm::vec3 UP{0.0f, 1.0f, 0.0f};
constexpr glm::vec3 X_AXIS{1.0f, 0.0f, 0.0f};
constexpr glm::vec3 Z_AXIS{0.0f, 0.0f, 1.0f};

using ability_presentation::Profile;

// The slots whose visuals go their own way, by their abilities' names.
constexpr arsenal::WeaponSlot FIREBALL_SLOT = 19;
constexpr arsenal::WeaponSlot GREATER_FIREBALL_SLOT = 29;
constexpr arsenal::WeaponSlot POLYMORPH_SLOT = 31;
constexpr arsenal::WeaponSlot CONSECRATION_SLOT = 32;
constexpr arsenal::WeaponSlot REDEMPTION_SLOT = 42;
constexpr arsenal::WeaponSlot HUNTERS_MARK_SLOT = 53;
constexpr arsenal::WeaponSlot PSYCHIC_SCREAM_SLOT = 73;
constexpr arsenal::WeaponSlot LIGHTWELL_SLOT = 75;
constexpr arsenal::WeaponSlot MAGMA_DISPENSER_SLOT = 82;
constexpr arsenal::WeaponSlot BLAZE_DISPENSER_SLOT = 83;
constexpr arsenal::WeaponSlot GHAST_WAIL_SLOT = 96;
constexpr arsenal::WeaponSlot SOUL_FIRE_SLOT = 97;
constexpr arsenal::WeaponSlot FAERIE_FIRE_SLOT = 109;
constexpr arsenal::WeaponSlot SLIME_ESCAPE_SLOT = 116;

// Compares whole strings, so "gold_harvest" does not match an option "harvest".
bool one_of(std::string_view text, std::initializer_list<std::string_view> options) {
    return std::find(options.begin(), options.end(), text) != options.end();
}

// The turn is multiplied on the right, so it happens about the rotated Z axis. For the billboard
// that is the axis out of the sprite's face: the sprite spins in its own plane and keeps facing
// the camera.
glm::quat roll(glm::quat rotation, float angle) { return rotation * glm::angleAxis(angle, Z_AXIS); }

// A repeatable random number: the same id, index and offset give the same value in every frame,
// which keeps a particle in its place without storing anything. The offset shifts the seed to get
// an independent-looking number for the same particle.
float stream(std::uint32_t id, std::uint32_t i, std::uint32_t offset = 0) {
    return noise_unit(noise_seed(id, i) + offset);
}

// Keeps the low 32 bits, the width of a key's owner and part fields.
std::uint32_t owner_of(std::uint64_t value) { return static_cast<std::uint32_t>(value); }

// Turned so that -Z points along the flat offset; none without living enemies is the identity.
glm::quat facing_offset(float dx, float dz) {
    const float length = std::sqrt(dx * dx + dz * dz);
    float nx = 0.0f;
    float nz = 0.0f;
    // Guards the division, which would give NaN for two points at the same spot.
    if (length > 0.0f) {
        nx = dx / length;
        nz = dz / length;
    }
    // The height difference plays no part. An offset of (0, -2) normalises to (0, -1) and gives
    // angle zero; (3, 0) gives minus a quarter turn, which carries -Z onto +X.
    return yaw_rotation(std::atan2(-nx, -nz));
}

engine::Transform place(glm::vec3 translation, glm::quat rotation, glm::vec3 scale) {
    engine::Transform t;
    t.translation = translation;
    t.rotation = rotation;
    t.scale = scale;
    return t;
}

}  // namespace

// --- ground zones --------------------------------------------------------------------------------

void emit_zones(Batch& batch, const combat::RunState& run) {
    // The motion below is a function of this clock, so a clock that stands still freezes the
    // zone's particles in place.
    const float t = run.elapsed;
    for (const combat::Zone& zone : run.arsenal.zones) {
        const Profile* profile = ability_presentation::profile(zone.slot);
        if (!profile) continue;
        const glm::vec3 c = zone.position;
        const std::uint32_t id = zone.id;

        // A linear search per zone for the closest living enemy. Distance is measured in three
        // dimensions, although the facing made from it is flat, and on a tie the earlier enemy
        // stays because the comparison is strict.
        const combat::Enemy* nearest = nullptr;
        float best = 0.0f;
        for (const combat::Enemy& e : run.enemies) {
            if (!(e.hp > 0.0f)) continue;
            const float d = glm::length(e.position - c);
            if (!nearest || d < best) {
                nearest = &e;
                best = d;
            }
        }
        const glm::quat facing = nearest ? facing_offset(nearest->position.x - c.x, nearest->position.z - c.z)
                                         : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);

        // An empty model name means the zone has no body; its particles are still emitted further
        // down.
        if (!profile->model.empty()) {
            // Used both as the scale and, halved, as the lift, so a model one unit high and
            // centred on its origin stands on the ground at whatever size is chosen here.
            float s = 0.65f;
            if (zone.slot == MAGMA_DISPENSER_SLOT || zone.slot == BLAZE_DISPENSER_SLOT) {
                s = 0.72f;
                // Pulses are matched by slot and not by zone, so two machines of one slot press
                // together. The break makes the press a single step, from 0.72 to 0.695, however
                // many recent pulses there are.
                for (const auto& event : run.presentation.events)
                    if (event.slot == zone.slot && event.phase == ability_presentation::Phase::Pulse &&
                        event.age < 0.15f) {
                        s -= 0.025f;  // the machine presses as it fires
                        break;
                    }
            } else if (zone.slot == CONSECRATION_SLOT) {
                s = 0.35f;
            }
            // Part 0 is the body. The extra models of a zone use parts 1, 2 to 4 and 10 to 17 of
            // the same kind; a new one needs a number outside these, or two models would claim one
            // entity.
            batch.push_model({id, ZONE_MODEL, 0}, {c.x, c.y + s / 2.0f, c.z}, profile->model, facing, s);
        }
        if (zone.slot == CONSECRATION_SLOT) {
            // Eight flat tiles, 45 degrees apart, at 70% of the zone's radius: with radius 3 they
            // lie 2.1 from the centre. They do not turn, as the angle leaves out the clock.
            for (std::uint32_t i = 0; i < 8; ++i) {
                const float angle = static_cast<float>(i) * TAU / 8.0f;
                batch.push_model({id, ZONE_MODEL, 10 + i},
                                 {c.x + std::cos(angle) * zone.radius * 0.7f, c.y + 0.025f,
                                  c.z + std::sin(angle) * zone.radius * 0.7f},
                                 "fx_glowstone", glm::quat(1.0f, 0.0f, 0.0f, 0.0f), {0.22f, 0.045f, 0.22f});
            }
        }
        // The lift of 0.08 is half the slab's height of 0.16, which puts the underside of a
        // centred unit cube on the ground.
        if (zone.slot == MAGMA_DISPENSER_SLOT)
            batch.push_model({id, ZONE_MODEL, 1}, {c.x, c.y + 0.08f, c.z}, "fx_magma", facing, {0.82f, 0.16f, 0.82f});
        if (zone.slot == LIGHTWELL_SLOT) {
            for (std::uint32_t i = 0; i < 3; ++i) {
                // Three potions a third of a turn apart, circling at one radian per second, so a
                // round takes about 6.3 seconds.
                const float angle = static_cast<float>(i) * TAU / 3.0f + t;
                batch.push_model({id, ZONE_MODEL, 2 + i},
                                 {c.x + std::cos(angle) * 0.3f, c.y + 0.4f, c.z + std::sin(angle) * 0.3f},
                                 "class_potion", yaw_rotation(angle), 0.25f);
            }
        }

        // Machines get a few small particles close to the body, while other zones fill their whole
        // radius. The count weighs on the frame budget: 32 zones with 24 plain particles would
        // already ask for 768.
        const bool machine = zone.slot == MAGMA_DISPENSER_SLOT || zone.slot == BLAZE_DISPENSER_SLOT;
        const std::uint32_t n = machine ? 8 : 24;
        const float size = machine ? 0.12f : 0.17f;
        const float spread = machine ? 0.45f : zone.radius;
        const std::string& persistent = profile->persistent;
        for (std::uint32_t i = 0; i < n; ++i) {
            float angle = stream(id, i) * TAU;
            if (persistent == "leaves") angle += 2.0f * t;
            // The square root spreads the particles evenly over the disc; without it they would
            // crowd the centre. A noise value of 0.25 lands at half the spread. The offset equals
            // 40 index steps of 1664525, and the one used for the phase equals 80, so with at most
            // 24 particles the three number streams of a zone never share an index.
            const float distance = std::sqrt(stream(id, i, 66581000u)) * spread;
            // Loops every 1.43 seconds or so (1 / 0.7). The noise gives particles different
            // starting points, so they do not rise in step.
            const float phase = frac(stream(id, i, 133162000u) + 0.7f * t);
            // By default a particle climbs from 0.15 to 0.95 and starts over. The falling styles
            // run the phase backwards, from 3 down to the ground, and leaves climb from 0.2 to
            // 2.2.
            float height = 0.8f * phase + 0.15f;
            if (one_of(persistent, {"ghast_rain", "arrows", "snow"})) height = 3.0f * (1.0f - phase);
            else if (persistent == "leaves") height = 2.0f * phase + 0.2f;
            const glm::vec3 at{c.x + std::cos(angle) * distance, c.y + height, c.z + std::sin(angle) * distance};
            // Models and particles share this key. That works because a particle index takes
            // exactly one branch below, and the choice rests on the style and the index alone, so
            // it does not flip from frame to frame.
            const VisualKey key{id, ZONE_PARTICLE, i};
            // These branches draw on the smaller model budget. With 24 particles, an arrow zone
            // asks for 24 models, leaves for 8 and ghast rain for 6. The arrow's fixed quaternion
            // is minus a quarter turn about X, which points its -Z end straight down.
            if (persistent == "arrows")
                batch.push_model(key, at, "arrow", glm::quat(0.70711f, -0.70711f, 0.0f, 0.0f), 0.7f);
            else if (persistent == "leaves" && i % 3 == 0)
                batch.push_model(key, at, "fx_oak_leaves", yaw_rotation(angle + t), 0.13f);
            else if (persistent == "ghast_rain" && i % 4 == 0)
                batch.push_model(key, at, "fire_charge", batch.billboard, 0.24f);
            else batch.push_particle(key, at, zone.slot, phase, size);
        }
    }
}

// --- enemy marks and statuses ------------------------------------------------------------------------

void emit_marks(Batch& batch, const combat::RunState& run, const Frame& frame) {
    const float t = run.elapsed;
    // Counts bees over all marks of the frame, not per enemy. A mark draws at most two, so the
    // limit of six is reached after three fully drawn marks.
    std::size_t bee_groups = 0;
    // A mark is a weapon's lasting effect on one enemy.
    for (const combat::WeaponDot& mark : run.arsenal.dots) {
        if (!(mark.remaining > 0.0)) continue;
        const Profile* profile = ability_presentation::profile(mark.slot);
        if (!profile) continue;
        // A mark refers to its enemy by id and can still be listed when that enemy is dead or
        // gone; such a mark shows nothing.
        const combat::Enemy* enemy = nullptr;
        for (const combat::Enemy& e : run.enemies)
            if (e.id == mark.enemy && e.hp > 0.0f) {
                enemy = &e;
                break;
            }
        if (!enemy) continue;
        const glm::vec3 e = enemy->position;
        const float size = enemy->size;
        // Eight part numbers are set aside per slot and the orbit uses six, so several weapons can
        // mark one enemy: slot 3 takes 24 to 29, slot 4 starts at 32. The draining particles add
        // 10000, which stays clear of these ranges while slots are below 1250.
        const std::uint32_t base = owner_of(mark.slot * 8);
        // The range check stands before definition() so that the table is not asked about a slot
        // beyond its end.
        const bool drains = profile->persistent == "siphon" ||
                            (mark.slot < arsenal::SLOT_COUNT && arsenal::definition(mark.slot).effect == 5);
        for (std::uint32_t i = 0; i < 6; ++i) {
            // Six particles circle while climbing, evenly staggered in both angle and phase.
            // Radius and height grow with the enemy: at size 2 and phase 0.5 a particle is 0.72
            // out and 1.7 up.
            const float angle = 1.3f * t + static_cast<float>(i) * TAU / 6.0f;
            const float phase = frac(static_cast<float>(i) / 6.0f + 0.7f * t);
            const glm::vec3 orbit =
                e + size * glm::vec3(0.36f * std::cos(angle), 1.3f * phase + 0.2f, 0.36f * std::sin(angle));
            batch.push_particle({enemy->id, MARK_PARTICLE, base + i}, orbit, mark.slot, phase, 0.14f);

            // Room is asked for all parts of a bee at once, so that it is drawn whole or not at
            // all. The bees ride on the first two orbit points.
            if (profile->persistent == "bees" && i < 2 && bee_groups < 6 &&
                batch.room_for_models(batch.cache->bee_parts.size())) {
                ++bee_groups;
                // Minus the orbit angle keeps the group's +X axis pointing away from the enemy all
                // the way round.
                const glm::quat group = yaw_rotation(-angle);
                const float scale = 0.55f;
                // Parts 20 and 21 are rolled by this angle in opposite directions: up to 27
                // degrees either way, nearly seven times a second.
                const float w = 0.15f * PI * std::cos(42.0f * t);
                for (const BeePart& part : batch.cache->bee_parts) {
                    glm::quat local = part.local.rotation;
                    if (part.part == 20) local = roll(local, w);
                    if (part.part == 21) local = roll(local, -w);
                    // The step of 100 keeps the second bee's keys apart from the first's, which
                    // needs part numbers below 100. A part's offset is scaled first, then turned
                    // with the group, then added to the orbit point, so the bee moves as one body.
                    batch.push_model({enemy->id, MARK_BEE, owner_of(part.part + 100 * i)},
                                     orbit + group * (scale * part.local.translation), part.key, group * local,
                                     scale * part.local.scale);
                }
            }
            if (drains) {
                // Flows from the enemy at phase 0 to the player at phase 1, one unit above both.
                // The target is the player's shown position, so the stream ends at the figure on
                // screen.
                const glm::vec3 at = (1.0f - phase) * e + phase * frame.player + UP;
                batch.push_particle({enemy->id, MARK_PARTICLE, base + i + 10000}, at, mark.slot, phase, 0.11f);
            }
        }
    }
}

namespace {

constexpr std::uint8_t NATURE_SCHOOL = 3;

}  // namespace

// Three independent looks are decided per living enemy: what roots it, what controls it and what
// marks it. They use different key kinds, so one enemy can show all three together. Sheep time and
// marks come from other records than the status map, so an enemy without a status entry can still
// show them.
void emit_statuses(Batch& batch, const combat::RunState& run) {
    const float t = run.elapsed;
    for (const combat::Enemy& enemy : run.enemies) {
        if (!(enemy.hp > 0.0f)) continue;
        const glm::vec3 e = enemy.position;
        const auto found = run.arsenal.statuses.find(enemy.id);
        const combat::Status* status = found == run.arsenal.statuses.end() ? nullptr : &found->second;
        // Slime holds what the slime slot rooted; roots hold what a nature slot rooted.
        if (status && status->root > 0.0f) {
            // The slime source is tested before the school and wins when both fit. The two looks
            // can reuse parts 0 to 2 because they exclude each other.
            if (status->root_source == SLIME_ESCAPE_SLOT) {
                for (std::uint32_t i = 0; i < 3; ++i) {
                    const float a = static_cast<float>(i) * TAU / 3.0f;
                    batch.push_model({enemy.id, STATUS_MODEL, i},
                                     e + glm::vec3(0.35f * std::cos(a), 0.22f, 0.35f * std::sin(a)), "fx_slimeball",
                                     yaw_rotation(a + t), 0.25f);
                }
            } else if (status->root_school == NATURE_SCHOOL) {
                for (std::uint32_t i = 0; i < 3; ++i) {
                    const float a = static_cast<float>(i) * TAU / 3.0f;
                    batch.push_model({enemy.id, STATUS_MODEL, i},
                                     e + glm::vec3(0.28f * std::cos(a), 0.3f, 0.28f * std::sin(a)), "fx_roots",
                                     yaw_rotation(a), {0.22f, 0.6f, 0.22f});
                }
            }
        }
        // A hexed enemy is a sheep; a held or fleeing one is afraid.
        std::optional<std::uint64_t> slot;
        // The slot chosen here only selects whose animation the four particles play. Being a sheep
        // takes precedence over being held or fleeing.
        if (combat::sheep_time(run, enemy.id) > 0.0f) slot = POLYMORPH_SLOT;
        else if (status && (status->hold > 0.0f || status->flee > 0.0f))
            slot = run.progress.class_of == 6 ? PSYCHIC_SCREAM_SLOT : GHAST_WAIL_SLOT;
        if (slot) {
            // Four particles a quarter turn apart circle above the enemy. They share one phase, so
            // they show the same animation frame, and that animation repeats every two seconds.
            for (std::uint32_t k = 0; k < 4; ++k) {
                const float a = 2.0f * t + static_cast<float>(k) * PI / 2.0f;
                batch.push_particle({enemy.id, STATUS_PARTICLE, k},
                                    e + glm::vec3(0.4f * std::cos(a), 1.7f, 0.4f * std::sin(a)), *slot, frac(0.5f * t),
                                    0.14f);
            }
        }
        // An enemy carries one head marker at most, hence the single part 0. Faerie fire hides the
        // hunter's mark when both are present.
        std::optional<std::uint64_t> marker;
        const auto& spores = run.extras.faerie_marks;
        if (std::any_of(spores.begin(), spores.end(), [&](const combat::FaerieMark& m) { return m.enemy == enemy.id; }))
            marker = FAERIE_FIRE_SLOT;
        else if (run.arsenal.mark.active && run.arsenal.mark.enemy == enemy.id) marker = HUNTERS_MARK_SLOT;
        if (marker) {
            if (const Profile* profile = ability_presentation::profile(*marker))
                batch.push_model({enemy.id, HEAD_MARKER, 0}, e + glm::vec3(0.0f, enemy.size * 2.25f, 0.0f),
                                 profile->model, yaw_rotation(0.6f * t), 0.28f);
        }
    }
}

// --- player orbits ---------------------------------------------------------------------------------

namespace {

// An empty result means the style has no circling pair. The returned views point at string
// literals, so they stay valid after the call.
std::string_view twin_model(std::string_view persistent) {
    if (persistent == "haste") return "class_sugar";
    if (persistent == "hands") return "class_iron_sword";
    if (persistent == "ender_shell") return "class_ender_pearl";
    if (persistent == "harvest") return "wheat";
    if (persistent == "gold_harvest") return "class_golden_apple";
    return {};
}

// Shares no style with twin_model, so a slot gets a pair, a shell or neither, but not both.
std::string_view shell_model(std::string_view persistent) {
    if (persistent == "coil") return "class_lightning_rod";
    if (persistent == "bramble") return "fx_berry_bush";
    if (persistent == "bedrock_shell") return "fx_bedrock";
    if (persistent == "ice_shell") return "fx_ice";
    if (persistent == "iron_skin") return "iron_chestplate";
    if (persistent == "iron_shell") return "shield";
    return {};
}

}  // namespace

void emit_orbits(Batch& batch, const combat::RunState& run, const Frame& frame) {
    const float t = run.elapsed;
    const glm::vec3 p = frame.player;
    // The list has no repeats, which matters because the slot is the key's owner: a slot listed
    // twice would emit the same keys twice. Its sorted order keeps the emission order steady while
    // the active set is unchanged.
    for (std::uint64_t slot : active_slots(run)) {
        const Profile* profile = ability_presentation::profile(slot);
        if (!profile) continue;
        const std::uint32_t owner = owner_of(slot);
        for (std::uint32_t i = 0; i < 8; ++i) {
            const float angle = static_cast<float>(i) * TAU / 8.0f + t;
            // Particles climb from 0.2 to 1.5 above the feet, each an eighth of the cycle ahead of
            // the one before.
            const float phase = frac(static_cast<float>(i) / 8.0f + 0.7f * t);
            batch.push_particle(
                {owner, AURA_PARTICLE, i},
                {p.x + 0.58f * std::cos(angle), p.y + 0.2f + 1.3f * phase, p.z + 0.58f * std::sin(angle)}, slot, phase,
                0.12f);
        }
        if (const std::string_view twin = twin_model(profile->persistent); !twin.empty()) {
            const float rate = profile->persistent == "hands" ? 4.0f : 1.3f;
            for (std::uint32_t k = 0; k < 2; ++k) {
                // The half turn between the two keeps them on opposite sides of the player.
                const float angle = static_cast<float>(k) * PI + rate * t;
                // Yaw by minus the angle keeps the model's +X axis pointing outward as it circles;
                // the shell models below do the same.
                batch.push_model({owner, TWIN_MODEL, k},
                                 {p.x + 0.6f * std::cos(angle), p.y + 0.6f, p.z + 0.6f * std::sin(angle)}, twin,
                                 yaw_rotation(-angle), 0.2f);
            }
        }
        if (const std::string_view shell = shell_model(profile->persistent); !shell.empty()) {
            for (std::uint32_t k = 0; k < 4; ++k) {
                const float angle = static_cast<float>(k) * PI / 2.0f + 0.7f * t;
                batch.push_model({owner, SHELL_MODEL, k},
                                 {p.x + 0.63f * std::cos(angle), p.y + 0.75f, p.z + 0.63f * std::sin(angle)}, shell,
                                 yaw_rotation(-angle), 0.27f);
            }
        }
    }
}

// --- projectiles ---------------------------------------------------------------------------------------

void emit_projectiles(Batch& batch, const combat::RunState& run) {
    const float t = run.elapsed;
    for (const combat::Missile& shot : run.extras.missiles) {
        // A shot still waiting out its delay gets neither model nor trail.
        if (shot.delay > 0.0f) continue;
        const Profile* profile = ability_presentation::profile(shot.slot);
        if (!profile) continue;
        const float speed = glm::length(shot.velocity);
        // Divides before testing: a shot at rest gives NaN here, and the next line sorts that out
        // as not flying. Use d only where flying has been checked.
        const glm::vec3 d = shot.velocity / speed;
        const bool flying = std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z) && speed > 0.0f;
        const glm::vec3 heading = flying ? d : glm::vec3(0.0f, 0.0f, -1.0f);
        // glm::rotation expects unit vectors, which both the normalised direction and the fallback
        // are. It gives the shortest turn from -Z to the heading.
        const glm::quat along = glm::rotation(glm::vec3(0.0f, 0.0f, -1.0f), heading);
        glm::quat rotation;
        // Arrows point along their flight, anvils tumble about their own X axis on top of it, and
        // other projectiles face the camera and spin in the picture plane.
        if (profile->projectile == "arrow") rotation = along;
        else if (profile->projectile.find("anvil") != std::string::npos)
            rotation = along * glm::angleAxis(5.0f * t, X_AXIS);
        else rotation = roll(batch.billboard, 2.0f * t);
        const float scale = shot.slot == GREATER_FIREBALL_SLOT ? 0.95f : profile->projectile == "arrow" ? 0.9f : 0.5f;
        // The name is built from the slot, so slot 19 asks for "projectile_19". The string is a
        // temporary that ends with this statement, so the view passed on must not be kept.
        batch.push_model({shot.id, PROJECTILE_MODEL, 0}, shot.position, "projectile_" + std::to_string(shot.slot),
                         rotation, scale);
        // Zero when the shot is not flying, so its trail gathers on the shot and does not stretch
        // along the made-up heading.
        const glm::vec3 back = flying ? d : glm::vec3(0.0f);
        // Trail particles sit 0, 0.14, 0.28 and 0.42 behind the shot, with the animation a little
        // further on in each.
        for (std::uint32_t k = 0; k < 4; ++k) {
            const float phase = frac(0.8f * t + 0.12f * static_cast<float>(k));
            batch.push_particle({shot.id, TRAIL_PARTICLE, k}, shot.position - back * (0.14f * static_cast<float>(k)),
                                profile->slot, phase, profile->scale * 0.12f);
        }
    }
}

// --- presentation events ---------------------------------------------------------------------------------

namespace {

// Worked out once per event by shape_of and then only read. It borrows the event and the profile,
// and the style may view a string inside the profile, so it must not outlive the emit_event call
// that made it.
struct EventShape {
    const ability_presentation::Event* event = nullptr;
    const Profile* profile = nullptr;
    std::string_view style;
    bool hit = false;
    std::uint64_t count = 0;  // particles of the burst
    // Progress held within 0 to 1, used for positions and sizes.
    float p = 0.0f;
    // Progress as it comes, without limits; it goes to push_particle, which clamps the fraction
    // itself.
    float q = 0.0f;
    float radius = 0.0f;
    // Flat unit direction from origin to target. This default stays when the two have no usable
    // horizontal distance.
    glm::vec3 f{0.0f, 0.0f, -1.0f};
    // Horizontal and at right angles to f; for f along -Z it is +X.
    glm::vec3 s{1.0f, 0.0f, 0.0f};
    glm::vec3 x{1.0f, 0.0f, 0.0f};
    // Points out of the billboard's face toward the viewer; adding some of it brings a sprite in
    // front of the body it belongs to.
    glm::vec3 b{0.0f, 0.0f, 1.0f};
    glm::quat facing{1.0f, 0.0f, 0.0f, 0.0f};
};

// Styles not named here have no blades, and emit_sweeps leaves at once for them.
std::size_t sweep_count(std::string_view style) {
    if (style == "claw") return 3;
    if (style == "bear") return 4;
    if (style == "twins") return 2;
    if (one_of(style, {"spin", "slash", "cross"})) return 1;
    return 0;
}

// Where burst particle i of n sits, from the burst centre (siphon: in the world).
glm::vec3 burst_offset(const EventShape& shape, std::uint32_t i, std::uint32_t n, float radius) {
    const std::string_view style = shape.style;
    // Runs from 0 up to but not including 1, so on a ring the last particle does not land on the
    // first: with n = 4 the angles are 0, 90, 180 and 270 degrees. n must be above zero.
    const float u = static_cast<float>(i) / static_cast<float>(n);
    const float a = TAU * u;
    const float c = std::cos(a);
    const float s = std::sin(a);
    const float p = shape.p;
    // Seeded by the event's serial, so a particle keeps its random share for the event's whole
    // life while p moves it.
    const float r = stream(shape.event->serial, i);
    // Makes rings open fast and then slow down: a quarter of the way through they already have
    // half their radius.
    const float sp = std::sqrt(p);
    const glm::vec3 F = shape.f;
    const glm::vec3 S = shape.s;
    const float twist = shape.profile->twist;
    if (one_of(style, {"aim", "thrust", "volley", "charge"}))
        return F * (0.4f + 0.8f * u) + S * (0.3f * (u - 0.5f)) + glm::vec3(0.0f, 0.7f, 0.0f);
    if (one_of(style, {"claw", "bear", "cross"})) {
        // Particles are dealt in turn to 3, 4 or 2 slanted lines set 0.13 apart, which run from
        // one side at height 1.1 down to the other near the ground. A cast is drawn one unit ahead
        // of the caster, a hit on its target.
        const std::uint32_t m = style == "claw" ? 3 : style == "bear" ? 4 : 2;
        const float k = static_cast<float>(i % m);
        glm::vec3 out = S * (0.13f * k + 0.7f * (2.0f * u - 1.0f)) + glm::vec3(0.0f, 1.1f - 1.2f * u, 0.0f);
        if (!shape.hit) out += F;
        return out;
    }
    // An arc before the caster: the ends are 1.1 to either side and 0.8 ahead, the middle reaches
    // 1.3 ahead. The profile's twist tilts it by raising one end and lowering the other.
    if (style == "slash")
        return F * (0.8f + 0.5f * std::sin(PI * u)) + S * (1.1f * (2.0f * u - 1.0f)) +
               glm::vec3(0.0f, 0.7f + twist * (u - 0.5f), 0.0f);
    if (one_of(style, {"spin", "twins"}))
        return glm::vec3(c, 0.0f, s) * (radius * (0.45f + 0.55f * p)) +
               glm::vec3(0.0f, 0.4f + 0.12f * std::sin(2.0f * a + 8.0f * p), 0.0f);
    // Height starts at 0.2 of the particle's random share, peaks at 0.7 halfway and returns to
    // 0.2, so debris hops up while the ring spreads.
    if (one_of(style, {"slam", "trap", "chips", "ground"}))
        return {c * radius * sp, r * std::max(0.0f, 0.7f - std::abs(p - 0.5f)), s * radius * sp};
    if (style == "cone") {
        // Fans the particles over 120 degrees: u = 0 is turned 60 degrees to one side, u = 0.5
        // goes straight along f.
        const float bend = 2.0f * (u - 0.5f) * PI / 3.0f;
        return radius * sp *
                   glm::vec3(F.x * std::cos(bend) - F.z * std::sin(bend), 0.0f,
                             F.x * std::sin(bend) + F.z * std::cos(bend)) +
               glm::vec3(0.0f, 0.2f + 0.9f * r, 0.0f);
    }
    if (one_of(style, {"nova", "ripple"})) return {c * radius * sp, 0.1f + 0.25f * r, s * radius * sp};
    if (style == "rage") return {c * radius * sp, 1.8f * r * p, s * radius * sp};
    if (style == "horn")
        return F * (radius * u + 0.6f) + S * ((u + 0.2f) * c * p) + glm::vec3(0.0f, 1.0f + s * p, 0.0f);
    // The root of r fills the disc evenly. The particles come down together from 3.15 to 0.15 as p
    // goes from 0 to 1.
    if (style == "rain") return {c * radius * std::sqrt(r), 0.15f + 3.0f * (1.0f - p), s * radius * std::sqrt(r)};
    if (one_of(style, {"coil", "guard", "helix", "harvest"})) {
        const float rho = 0.5f + 0.12f * std::sin(a + 5.0f * p);
        return {c * rho, 1.5f * u + 0.3f * p, s * rho};
    }
    if (one_of(style, {"star", "prism"})) {
        const float rho = 0.2f + 0.7f * p;
        return {c * rho, 0.5f * s * c, s * rho};
    }
    if (one_of(style, {"soul", "sigil", "brand", "portal"})) {
        const float rho = 0.35f + 0.15f * std::sin(3.0f * a + 6.0f * p);
        return {c * rho, 0.4f + 0.8f * u, s * rho};
    }
    // Progress is not used here: the particles hold their places and merely shrink through the
    // size set in emit_burst.
    if (one_of(style, {"mark", "well", "cloud", "swarm", "piston", "machine"})) {
        const float rho = 0.25f + 0.6f * u;
        return {c * rho, 0.2f + 0.8f * r, s * rho};
    }
    if (one_of(style, {"burst", "splash", "shatter"})) {
        const float rho = 0.15f + (style == "burst" ? 1.2f : 0.8f) * p;
        return {c * rho, 0.7f * rho * std::sin(8.0f * u), s * rho};
    }
    // Height is u times p, so the column grows out of the ground to its full 3.5.
    if (one_of(style, {"pillar", "beacon"})) {
        const float rho = 0.15f + 0.3f * u;
        return {c * rho, 3.5f * u * p, s * rho};
    }
    if (style == "roots") return {0.35f * c, 1.4f * u * p, 0.35f * s};
    // Does not depend on i, so the whole burst moves as one clump, falling from 1.8 to 0.4; the
    // bottle style does the same while rising.
    if (style == "anvil") return F * 0.5f + glm::vec3(0.0f, 1.8f - 1.4f * p, 0.0f);
    if (style == "bottle") return F * 0.6f + glm::vec3(0.0f, 0.8f + 0.4f * p, 0.0f);
    // Travels from the target back to the origin. It is already a world position, so emit_burst
    // must not add its centre to it.
    if (style == "siphon")
        return (1.0f - p) * shape.event->target + p * shape.event->origin +
               glm::vec3(0.0f, 0.9f + 0.12f * std::sin(6.0f * u + 8.0f * p), 0.0f);
    if (style == "chain") return F * 0.5f + S * (0.12f * std::sin(6.0f * u)) + glm::vec3(0.0f, 0.8f, 0.0f);
    // A style not handled above puts the whole burst on its centre.
    return glm::vec3(0.0f);
}

// What an event shows this frame: its style after its phase's rules, how far it has gone and
// which way it points.
EventShape shape_of(const Batch& batch, const combat::RunState& run, const ability_presentation::Event& event,
                    const Profile& profile) {
    using ability_presentation::Phase;
    const std::uint64_t slot = event.slot;
    EventShape shape;
    shape.event = &event;
    shape.profile = &profile;
    // Decides more than the style: later emitters place hits and pulses at the target and
    // everything else at the origin.
    shape.hit = event.phase == Phase::Hit || event.phase == Phase::Pulse;
    shape.style = shape.hit ? std::string_view(profile.hit) : std::string_view(profile.cast);
    shape.count = profile.count;
    const bool lasting = slot < arsenal::SLOT_COUNT && arsenal::definition(slot).kind == arsenal::KIND_DOT;
    // A pulse of a lasting effect is cut to four particles whatever the profile's count, so
    // frequent ticks take little of the budget. Draining hits keep their own style.
    if (event.phase == Phase::Pulse && lasting) {
        shape.count = 4;
        if (profile.hit != "siphon") shape.style = "star";
    }
    // Borrows the hit style but leaves the hit flag false, so the burst is still drawn around the
    // origin with the cast's radius.
    if (event.phase == Phase::Trigger && (slot == HUNTERS_MARK_SLOT || slot == REDEMPTION_SLOT))
        shape.style = profile.hit;
    if (event.phase == Phase::Expire) shape.style = "chips";

    const float duration = event.life;
    // Relies on a life above zero; the sweep and explosion frames divide by it as well.
    shape.q = event.age / duration;
    shape.p = std::clamp(shape.q, 0.0f, 1.0f);
    // Events carry no radius of their own: it is the slot's ability radius they were placed with.
    shape.radius = slot < run.forest.abilities.size() ? run.forest.abilities[slot].radius : 0.0f;
    const float dx = event.target.x - event.origin.x;
    const float dz = event.target.z - event.origin.z;
    const float flat = std::sqrt(dx * dx + dz * dz);
    // isnormal turns away zero, denormal, infinite and NaN lengths, any of which would spoil the
    // direction. For an offset of (3, 4) the length is 5, f becomes (0.6, 0, 0.8) and s becomes
    // (-0.8, 0, 0.6).
    if (std::isnormal(flat)) shape.f = {dx / flat, 0.0f, dz / flat};
    shape.s = {-shape.f.z, 0.0f, shape.f.x};
    shape.facing = facing_offset(dx, dz);
    shape.x = shape.facing * X_AXIS;
    shape.b = batch.billboard * Z_AXIS;
    return shape;
}

// The sweep sprites of the blade and claw styles, one per blade.
void emit_sweeps(Batch& batch, const EventShape& shape) {
    const std::string_view style = shape.style;
    const std::size_t n = sweep_count(style);
    if (n == 0 || batch.cache->sweep_frames.empty()) return;
    const ability_presentation::Event& event = *shape.event;
    const glm::vec3 base = shape.hit ? event.target : event.origin;
    // Splits the life into eight frames: age 0.3 of a life of 0.5 gives 4.8, so frame 4. The lower
    // bound comes before the cast because converting a negative float to an unsigned type is
    // undefined; the upper bound holds the last frame at the end of life.
    const auto frame_index =
        std::min<std::size_t>(7, static_cast<std::size_t>(std::max(0.0f, std::floor(8.0f * event.age / event.life))));
    const bool clawed = style == "claw" || style == "bear";
    const glm::vec3 scale = style == "claw"   ? glm::vec3(1.1f, 0.25f, 1.0f)
                            : style == "bear" ? glm::vec3(1.4f, 0.25f, 1.0f)
                                              : glm::vec3(1.9f, 0.8f, 1.0f);
    // Sweep sprites count as particles, so the loop stops when that budget is full and may leave
    // later blades out.
    for (std::size_t k = 0; k < n && batch.room_for_particles(); ++k) {
        // Centres the row of blades: three give -1, 0 and 1, four give -1.5 to 1.5, and a single
        // one gives 0.
        const float m = static_cast<float>(k) - static_cast<float>(n - 1) / 2.0f;
        glm::vec3 at = base + UP + 0.55f * shape.b + 0.19f * m * shape.s;
        if (!shape.hit) at += 0.8f * shape.f;
        batch.push_sprite({event.serial, EVENT_SWEEP, static_cast<std::uint32_t>(k)},
                          place(at, roll(batch.billboard, clawed ? 1.05f : shape.profile->twist), scale),
                          batch.cache->sweep_frames[std::min(frame_index, batch.cache->sweep_frames.size() - 1)]);
    }
}

// Chained and arched hits draw only the arc between their points: true when the event is one.
bool emit_arc(Batch& batch, const EventShape& shape) {
    const ability_presentation::Event& event = *shape.event;
    const std::uint64_t slot = event.slot;
    const bool arched = slot == FAERIE_FIRE_SLOT;
    // Tests the profile's cast style, because for a hit shape.style has been taken from the
    // profile's hit style.
    if (!(shape.hit && (arched || shape.profile->cast == "chain"))) return false;
    // Dividing by 23 puts the first and last of the 24 points exactly on origin and target. Both
    // ends stay one unit up; between them an arch rises by up to 0.4, while a chain jitters, for
    // example by 0.07 at j = 1 and -0.11 at j = 2.
    for (std::uint32_t j = 0; j < 24; ++j) {
        const float v = static_cast<float>(j) / 23.0f;
        float w = 0.0f;
        if (j != 0 && j != 23) w = arched ? 0.4f * std::sin(PI * v) : 0.11f * std::sin(2.4f * static_cast<float>(j));
        batch.push_particle({event.serial, EVENT_PARTICLE, j},
                            event.origin + v * (event.target - event.origin) + glm::vec3(0.0f, 1.0f + w, 0.0f), slot,
                            shape.q, 0.12f);
    }
    return true;
}

// The style's burst of particles, around the caster or the struck point.
void emit_burst(Batch& batch, const EventShape& shape) {
    if (shape.count == 0) return;
    const ability_presentation::Event& event = *shape.event;
    const std::string_view style = shape.style;
    const auto n = static_cast<std::uint32_t>(shape.count);
    // Hits stay small whatever the ability's reach. Casts use the slot's radius but at least 0.65,
    // so a slot with radius 0 still shows an open burst.
    const float radius = shape.hit ? 0.48f : std::max(shape.radius, 0.65f);
    const glm::vec3 centre =
        shape.hit ? event.target + glm::vec3(0.0f, 0.85f, 0.0f) : event.origin + glm::vec3(0.0f, 0.25f, 0.0f);
    const bool big = style == "cloud" || style == "splash";
    // Particles shrink to half their size over the event; at scale 1 an ordinary one goes from
    // 0.13 to 0.065.
    const float size = shape.profile->scale * (big ? 0.22f : 0.13f) * (1.0f - 0.5f * shape.p);
    for (std::uint32_t i = 0; i < n; ++i) {
        glm::vec3 at =
            style == "siphon" ? burst_offset(shape, i, n, radius) : centre + burst_offset(shape, i, n, radius);
        if (shape.hit && style != "siphon") at += 0.5f * shape.b;
        batch.push_particle({event.serial, EVENT_PARTICLE, i}, at, event.slot, shape.q, size);
    }
}

// The explosion sprite of the burst style, which the fireballs go without; soul fire's is tinted.
void emit_explosion(Batch& batch, const EventShape& shape) {
    const ability_presentation::Event& event = *shape.event;
    const std::uint64_t slot = event.slot;
    if (shape.style != "burst" || slot == FIREBALL_SLOT || slot == GREATER_FIREBALL_SLOT || !batch.room_for_particles())
        return;
    const bool soul_fire = slot == SOUL_FIRE_SLOT;
    const std::uint8_t flag = soul_fire ? 1 : 0;
    // Flag 1 holds soul fire's frames and flag 0 the others. A set that is absent or empty means
    // no explosion is drawn.
    const auto found = batch.cache->explosion_frames.find(flag);
    if (found == batch.cache->explosion_frames.end() || found->second.empty()) return;
    const auto index =
        std::min<std::size_t>(15, static_cast<std::size_t>(std::max(0.0f, std::floor(16.0f * event.age / event.life))));
    // Half the sprite's width, since the quad is one unit wide and the scale below is doubled. A
    // cast follows the ability's radius between 0.7 and 3: radius 2 gives a sprite 4 across.
    const float s = shape.hit ? (soul_fire ? 1.2f : 0.7f) : (soul_fire ? 1.2f : std::clamp(shape.radius, 0.7f, 3.0f));
    const glm::vec3 at = (shape.hit ? event.target : event.origin) + glm::vec3(0.0f, 1.1f, 0.0f) + 0.6f * shape.b;
    batch.push_sprite({event.serial, EVENT_EXPLOSION, 0}, place(at, batch.billboard, glm::vec3(2.0f * s)),
                      found->second[std::min(index, found->second.size() - 1)]);
}

// The piston's stroke, or the slot's item swung at the cast (two for the twins).
void emit_held_model(Batch& batch, const EventShape& shape) {
    using ability_presentation::Phase;
    const ability_presentation::Event& event = *shape.event;
    const Profile& profile = *shape.profile;
    const std::uint32_t id = event.serial;
    const float p = shape.p;
    if (profile.cast == "piston" && event.phase == Phase::Cast) {
        const glm::vec3 base = event.origin + glm::vec3(0.0f, 0.45f, 0.0f);
        const float age = event.age;
        // Timed in the event's own age and not as a share of its life: the head moves out until
        // 0.1, stays until 0.18 and is back at 0.34. At age 0.26 it is halfway home, 0.36 from the
        // base.
        const float e = age < 0.1f    ? age / 0.1f
                        : age < 0.18f ? 1.0f
                                      : std::clamp(1.0f - (age - 0.18f) / 0.16f, 0.0f, 1.0f);
        batch.push_model({id, EVENT_MODEL, 0}, base, "fx_piston_base", shape.facing, 0.8f);
        batch.push_model({id, EVENT_MODEL, 1}, base + 0.72f * e * (shape.facing * glm::vec3(0.0f, 0.0f, -1.0f)),
                         "fx_piston_head", shape.facing, 0.8f);
        return;
    }
    // Styles listed here have no swung item. Piston is among them for its phases other than the
    // cast, which has already returned above.
    if (profile.model.empty() || shape.hit || one_of(profile.cast, {"well", "ground", "piston", "machine"}) ||
        (event.phase == Phase::Trigger && event.slot == HUNTERS_MARK_SLOT))
        return;
    const glm::vec3 base = one_of(profile.cast, {"roots", "sigil", "brand", "mark"}) ? event.target : event.origin;
    // Moves the item sideways from 0.2 to 0.7 over the event while the roll below turns it through
    // 2.5 radians, which together read as a swing.
    const float swing = 0.45f + 0.5f * (p - 0.5f);
    const glm::vec3 lifted = base + 0.5f * shape.f + glm::vec3(0.0f, 0.9f + 0.15f * std::sin(PI * p), 0.0f);
    const float scale = profile.cast == "anvil" ? 0.65f : 0.6f;
    batch.push_model({id, EVENT_MODEL, 0}, lifted + swing * shape.x, profile.model,
                     roll(shape.facing, profile.twist + 2.5f * (p - 0.5f)), scale);
    // The second item mirrors the first: opposite side, opposite roll, and part 1 so that both can
    // be shown.
    if (profile.cast == "twins")
        batch.push_model({id, EVENT_MODEL, 1}, lifted - swing * shape.x, profile.model,
                         roll(shape.facing, profile.twist - 2.5f * (p - 0.5f)), scale);
}

// The beacon's beam, turned to the camera.
void emit_beacon_beam(Batch& batch, const EventShape& shape, const Frame& frame) {
    const ability_presentation::Event& event = *shape.event;
    if (shape.profile->cast != "beacon" || shape.hit || !batch.room_for_particles()) return;
    // A slot without a beam material draws nothing. The sprite turns by camera yaw alone, so it
    // stays upright when the view tilts, and being 3 high around 2.6 it spans 1.1 to 4.1 above the
    // origin.
    if (const auto beam = batch.cache->beam_materials.find(event.slot); beam != batch.cache->beam_materials.end())
        batch.push_sprite({event.serial, EVENT_BEAM, 0},
                          place(event.origin + 0.5f * shape.f + 0.45f * shape.x + glm::vec3(0.0f, 2.6f, 0.0f),
                                yaw_rotation(frame.camera_yaw), {0.24f, 3.0f, 1.0f}),
                          beam->second);
}

// Soul fire's cast draws five amethyst shards together above the caster, shrinking as they meet.
void emit_soul_fire_shards(Batch& batch, const EventShape& shape) {
    const ability_presentation::Event& event = *shape.event;
    if (event.slot != SOUL_FIRE_SLOT || shape.hit) return;
    // The shards meet within 0.18 of age and then stay at the meeting point for the rest of the
    // event, at 40% of their starting size.
    const float f = std::clamp(event.age / 0.18f, 0.0f, 1.0f);
    const float g = 1.0f - f;
    for (std::uint32_t k = 0; k < 5; ++k) {
        const float a = static_cast<float>(k) * TAU / 5.0f;
        // Parts from 10 up leave 0 and 1 to the held model, which the same event can emit under
        // the same kind.
        batch.push_model(
            {event.serial, EVENT_MODEL, 10 + k},
            event.origin + glm::vec3(0.0f, 1.8f, 0.0f) + g * glm::vec3(std::cos(a), 0.6f * std::sin(a), -0.4f),
            "amethyst", batch.billboard, 0.22f * (1.0f - 0.6f * f));
    }
}

// A dispenser's pulse: the magma dispenser's spreading ring, the blaze dispenser's arc to its target.
void emit_dispenser_pulse(Batch& batch, const EventShape& shape) {
    const ability_presentation::Event& event = *shape.event;
    if (event.phase != ability_presentation::Phase::Pulse) return;
    const std::uint32_t id = event.serial;
    if (event.slot == MAGMA_DISPENSER_SLOT) {
        // The root makes the ring open fast and then slow: at a quarter of its life it has half
        // the radius.
        const float rho = std::sqrt(event.age / event.life) * shape.radius;
        for (std::uint32_t i = 0; i < 24; ++i) {
            const float a = TAU * static_cast<float>(i) / 24.0f;
            // Ring points have a kind of their own because emit_burst has already used the
            // particle kind with the same serial and part numbers.
            batch.push_particle(
                {id, EVENT_RING, i},
                {event.origin.x + std::cos(a) * rho, event.origin.y + 0.2f, event.origin.z + std::sin(a) * rho},
                MAGMA_DISPENSER_SLOT, shape.q, 0.2f);
        }
    }
    if (event.slot == BLAZE_DISPENSER_SLOT) {
        for (std::uint32_t j = 0; j < 16; ++j) {
            // Dividing by 15 puts the 16 points on both ends of the line, with a hump of 0.15 in
            // the middle.
            const float v = static_cast<float>(j) / 15.0f;
            batch.push_particle({id, EVENT_RING, j},
                                event.origin + v * (event.target - event.origin) +
                                    glm::vec3(0.0f, 0.45f + 0.15f * std::sin(PI * v), 0.0f),
                                BLAZE_DISPENSER_SLOT, shape.q, 0.16f);
        }
    }
}

void emit_event(Batch& batch, const combat::RunState& run, const Frame& frame,
                const ability_presentation::Event& event) {
    if (event.phase == ability_presentation::Phase::Retract) return;
    const Profile* profile = ability_presentation::profile(event.slot);
    if (!profile) return;
    const EventShape shape = shape_of(batch, run, event, *profile);
    emit_sweeps(batch, shape);
    // An arc replaces the rest of the event's visuals, but sweeps come before this test and are
    // kept. The burst also precedes the explosion and the beam, which check for room, so in a
    // crowded frame those sprites are the ones dropped.
    if (emit_arc(batch, shape)) return;
    emit_burst(batch, shape);
    emit_explosion(batch, shape);
    emit_held_model(batch, shape);
    emit_beacon_beam(batch, shape, frame);
    emit_soul_fire_shards(batch, shape);
    emit_dispenser_pulse(batch, shape);
}

}  // namespace

void emit_events(Batch& batch, const combat::RunState& run, const Frame& frame) {
    // Taken in stored order, so when particles run short it is the later events that lose their
    // sweeps, explosions and beams.
    for (const ability_presentation::Event& event : run.presentation.events) emit_event(batch, run, frame, event);
}

}  // namespace ability_visuals

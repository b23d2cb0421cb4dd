#pragma once
// The combat state the effects of weapons, talents, bosses and companions keep beside the run
// state, and the small rules every combat module shares (rolls, hit damage, target counts,
// maximum health, the owned amulet's scale).
//
// The run state record has no place yet for these fields; until it has, they live in one
// record per run state, found by the state's address and started afresh whenever the state's
// run id changes (a reset). Everything in it is plain data and starts empty or 0.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "catalogues/classes/ability_presentation.hpp"
#include "run/combat.hpp"
#include "run/navigation.hpp"

namespace amulets { struct Definition; }

namespace class_combat {

inline constexpr std::size_t MAX_MISSILES = 160;
inline constexpr std::size_t MAX_GROUND_EFFECTS = 24;
inline constexpr std::size_t MAX_PISTON_PUSHES = 128;
inline constexpr std::size_t MAX_BLAST_RINGS = 128;
inline constexpr std::uint32_t PLAYER_TARGET = 4294967295u;

// A flying missile of a weapon slot or a companion.
struct Missile {
    std::optional<std::uint64_t> companion;  // companion kind, for a companion's shot
    std::vector<std::uint32_t> hit;          // enemies already hit
    std::uint64_t slot = 0;
    std::uint32_t hits_left = 1;
    float delay = 0.0f;  // seconds before it starts to fly
    std::uint32_t id = 0;
    glm::vec3 position{0.0f};
    glm::vec3 velocity{0.0f};  // world units per second
    float damage = 0.0f;
    float life = 0.0f;  // seconds of flight left
};

// A ground field or totem that ticks damage around its position.
struct GroundEffect {
    std::uint64_t slot = 0;
    double life = 0.0;
    double tick_timer = 0.25;
    double tick_interval = 0.0;
    std::uint32_t id = 0;
    glm::vec3 position{0.0f};
    float radius = 0.0f;
    float tick_damage = 0.0f;
    std::uint32_t ticks = 0;
};

// Weapon damage over time on one enemy; at most one per (target, slot).
struct WeaponDot {
    std::uint64_t slot = 0;
    double remaining = 0.0;
    double tick_timer = 0.0;
    double tick_interval = 0.0;
    std::uint32_t target = 0;
    float tick_damage = 0.0f;
    std::uint32_t ticks = 0;
};

// A pending piston strike of slot 78.
struct PistonPush {
    std::uint32_t enemy = 0;
    std::uint64_t struck = 0;
    std::uint32_t id = 0;
    glm::vec3 spot{0.0f};
    glm::vec3 target{0.0f};
    float timer = 0.0f;
    float damage = 0.0f;
};

// An announced area impact of a boss or guardian.
struct PendingImpact {
    std::uint64_t caster_row = 0;
    std::uint32_t id = 0;
    std::uint32_t caster = 0;
    glm::vec3 position{0.0f};
    float radius = 0.0f;
    float time_left = 0.0f;
    float total = 0.0f;
    float damage = 0.0f;
    bool wind_up = false;
};

// A short-lived expanding ring of a landed impact or a call for reinforcements.
struct BlastRing {
    std::uint64_t caster_row = 0;
    std::uint32_t id = 0;
    glm::vec3 position{0.0f};
    float radius = 0.0f;
    float time_left = 0.0f;
    float total = 0.0f;
    std::uint8_t style = 0;  // 0 wind-up impact, 2 reinforcements, 3 burst or charge impact
};

// The parts of a charge the boss state of the run record does not carry.
struct Charge {
    glm::vec3 from{0.0f};
    float left = 0.0f;
    float damage = 0.0f;
};

// A follow-up strike of call of flame, dealt when its delay has run out.
struct FlameStrike {
    glm::vec3 position{0.0f};
    float damage = 0.0f;
    float delay = 0.0f;
};

// A spore mark of the reactive abilities.
struct FaerieMark {
    std::uint32_t enemy = 0;
    float charges = 0.0f;
};

// One companion of the run.
struct Companion {
    std::uint32_t summoned = 0;  // 1 for a summoned one with a limited life
    float life = 0.0f;
    std::uint64_t kind = 0;
    std::uint32_t id = 0;
    glm::vec3 position{0.0f};
    float facing = 0.0f;
    float walk_phase = 0.0f;
    float walk_blend = 0.0f;
    float attack_swing = 0.0f;
    float cooldown = 0.0f;
};

// Extra damage an enemy takes for a while from the player's side.
struct Vulnerability {
    float time = 0.0f;
    float fraction = 0.0f;
};

struct Extras {
    glm::vec3 player_position{0.0f};
    float last_cast_time = 0.0f;
    // absorb shield bookkeeping
    float shield_absorbed = 0.0f;
    std::optional<std::uint64_t> shield_source;
    float shield_burst_pool = 0.0f;
    bool ice_barrier_active = false;
    // rage and secondary hits
    float rage_meter = 0.0f;
    float rage_reserve = 0.0f;
    bool rage_releasing = false;
    float amulet_hit_tally = 0.0f;
    float marking_cooldown = 0.0f;
    std::map<std::uint32_t, float> mark_times;  // the slot-31 mark per enemy
    // named procs
    std::uint32_t kill_chain_count = 0;
    std::uint32_t fire_crit_count = 0;
    std::map<std::uint32_t, Vulnerability> vulnerabilities;
    // reactive abilities
    std::optional<std::uint32_t> companion_focus;
    float combo_meter = 0.0f;
    std::uint8_t combo_points = 0;
    std::vector<FaerieMark> faerie_marks;
    float sentry_ready_at = 0.0f;
    bool reactive_cast = false;
    // weapon objects
    std::vector<Missile> missiles;
    std::vector<GroundEffect> ground_effects;
    std::vector<WeaponDot> weapon_dots;
    std::vector<PistonPush> piston_pushes;
    std::vector<FlameStrike> flame_strikes;
    std::vector<std::uint32_t> flame_sources;  // the last 256 ids that started a strike
    // bosses and guardians
    std::vector<PendingImpact> pending_impacts;
    std::vector<BlastRing> blast_rings;
    std::map<std::uint32_t, Charge> charges;  // by enemy id
    std::vector<navigation::FlowField> camp_fields;  // one per camp, toward its home
    // companions
    std::vector<Companion> companions;
};

// The extras of a run state, created empty on first use and anew after a reset.
Extras& extras(combat::RunState& state);
const Extras& extras(const combat::RunState& state);

// Lowers the extras' timers by the step (not below 0) and drops expired vulnerabilities.
void run_down(Extras& extras, float dt);

// --- shared rules ----------------------------------------------------------------------------

// One roll of the run's generator in [0, 1].
float roll(combat::RunState& state);
// Takes the next run object id.
std::uint32_t next_object_id(combat::RunState& state);

bool owns(const combat::RunState& state, std::uint64_t slot);
// The forest data's ability row of a slot; a slot beyond the rows stops the program.
const combat::AbilityDefinition& ability_row(const combat::RunState& state, std::uint64_t slot);
// A talent modifier of a slot: 0 damage, 1 cooldown, 2 count, 3 area, 4 duration, 5 health, 6 effect.
float slot_mod(const combat::RunState& state, std::uint64_t slot, std::size_t modifier);

// The owned amulet's row, or nullptr; and its growth scale (1 at one pick).
const amulets::Definition* owned_amulet(const combat::RunState& state);
float amulet_scale(const combat::RunState& state);
float amulet_damage_bonus(const combat::RunState& state, std::uint64_t slot);
float amulet_area_bonus(const combat::RunState& state, std::uint64_t slot);
std::uint64_t amulet_extra_targets(const combat::RunState& state, std::uint64_t slot);
float amulet_modifier(const combat::RunState& state, std::uint64_t slot, std::uint64_t kind);

// The damage of one hit of a slot with the run's buffs, amulet and berserker rune.
float hit_damage(const combat::RunState& state, std::uint64_t slot);
// The number of targets of a slot (at least 1).
std::uint64_t target_count(const combat::RunState& state, std::uint64_t slot);
// The player's maximum health now.
float max_health(const combat::RunState& state, const combat::CombatConfig& config);
// Whether the run's class learned the talent.
bool learned(const combat::RunState& state, std::string_view talent);
std::uint8_t talent_rank(const combat::RunState& state, std::string_view talent);

// Records a presentation event of the slot.
void emit(combat::RunState& state, std::uint64_t slot, ability_presentation::Phase phase, glm::vec3 from,
          glm::vec3 to);

// The first enemy with the id, or nullptr.
combat::Enemy* find_enemy(combat::RunState& state, std::uint32_t id);
const combat::Enemy* find_enemy(const combat::RunState& state, std::uint32_t id);
// The first enemy with the id that is alive and not walking home, or nullptr.
combat::Enemy* live_enemy(combat::RunState& state, std::uint32_t id);

// Whether the line between two points, both raised by 1, is clear of blocking boxes.
bool clear_line(glm::vec3 from, glm::vec3 to, const physics::BlockWorld& world);

float length(glm::vec3 v);
float length_squared(glm::vec3 v);
float horizontal_distance(glm::vec3 a, glm::vec3 b);
// The unit vector of v, or the zero vector when it has no finite inverse length.
glm::vec3 unit_or_zero(glm::vec3 v);

// A stable sort of (id, key) pairs by key in the total order of floats.
void sort_by_key(std::vector<std::pair<std::uint32_t, float>>& pairs);

}  // namespace class_combat

#pragma once
// The combat part of the run state: the objects and bookkeeping of weapons, talents, reactive
// abilities, bosses and guardians that the weapon-effect runtime does not list. Plain data
// owned by the run state, so a copied or moved state carries all of it.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <glm/vec3.hpp>

#include "run/navigation.hpp"

namespace combat {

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

// The parts of a charge the boss state does not carry.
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
    float out_of_combat = 0.0f;  // seconds since the player last landed a hit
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
    std::vector<PistonPush> piston_pushes;
    std::vector<FlameStrike> flame_strikes;
    std::vector<std::uint32_t> flame_sources;  // the last 256 ids that started a strike
    // bosses and guardians
    std::vector<PendingImpact> pending_impacts;
    std::vector<BlastRing> blast_rings;
    std::map<std::uint32_t, Charge> charges;         // by enemy id
    std::vector<navigation::FlowField> camp_fields;  // one per camp, toward its home
};

}  // namespace combat

#pragma once
// The run state: the complete record of one run, and the glossary of the whole game. Every
// module uses the field names below. Where other parts of the game name a field differently,
// the name here holds:
//   epoch (area), enemy_attacks (player_damage_enabled, vulnerable), voices (voice_events),
//   sounds (positional_cues, world_cues), swing_timers / last_slot / attacks (cast_flash /
//   last_cast / cast_count), cast_queue / exclusive_slot / forcing (queued_casts / forced_slot /
//   forced_cast), separation_timer (mob_step_clock), arrows (mob_arrows), wolves (pack_wolves),
//   arsenal.links (hit_streaks), flow (flow_field), berserk (berserker_timer),
//   Enemy::previous (previous_position), Enemy::summoner (leader), Enemy::last_source
//   (last_hit_row), Enemy::hit_recoil / hit_dir (knockback time and direction),
//   Progress::class_of (class, class_id), Progress::slots (weapon_mods, slot_bonuses),
//   Progress::gear_targets (extra_targets), arsenal.zones (ground_effects), arsenal.dots
//   (weapon_dots), arsenal.statuses (status_map), arsenal.companions (companions),
//   arsenal.summons / companion_counts (companion_summons / summoned_counts); the missiles,
//   piston pushes, boss impacts and rings, rage, combo, marks and vulnerabilities of the
//   combat effects sit under `extras` with their own names.
// Mind the crowd-control pair: `stun` is a SLOW (0.55 speed, the enemy still attacks) and
// `freeze` is "does nothing at all". What elsewhere is called a stun ("takes no action",
// "holds its attack") is `freeze` here.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <glm/vec3.hpp>

#include "catalogues/classes/ability_presentation.hpp"
#include "run/combat_extras.hpp"
#include "run/forest_run_objects.hpp"
#include "run/navigation.hpp"
#include "run/progression.hpp"
#include "run/run_rules.hpp"

namespace combat_calls {
struct CombatCalls;
}  // namespace combat_calls

namespace combat {

// ---------------------------------------------------------------------------------------------
// Forest reference data: the balance table of the glade.

struct MobDefinition {
    float melee_range = 0.0f;
    float cast_range = 0.0f;
    float cast_time = 0.0f;
    std::string display_name;
    float base_hp = 0.0f;
    float base_damage = 0.0f;
    float base_speed = 0.0f;  // yards per second
    float attack_interval = 0.0f;
    std::uint32_t xp = 0;
    float spawn_cost = 0.0f;
    float unlock_minute = 0.0f;
    bool elite = false;
    std::uint64_t visual = 0;
    bool ranged = false;
};

struct BossDefinition {
    float melee_range = 0.0f;
    std::string display_name;
    float minute = 0.0f;
    float base_hp = 0.0f;
    float base_damage = 0.0f;
    float base_speed = 0.0f;
    std::uint64_t visual = 0;
    bool final = false;
};

// Attack numbers of one weapon slot; `range` and `radius` in yards.
struct AbilityDefinition {
    float raw_damage = 0.0f;
    float cooldown = 0.0f;
    float range = 0.0f;
    float radius = 0.0f;
    std::uint64_t targets = 0;
};

struct RankCurve {
    float enemy_damage_factor = 1.0f;
    float boss_damage_factor = 1.0f;
};

struct ForestData {
    float strength = 0.0f;
    std::vector<MobDefinition> enemies;
    std::vector<BossDefinition> bosses;
    std::vector<AbilityDefinition> abilities;
    RankCurve adaptations;
};

// The built-in forest document (data/forest.json, compiled in).
std::string_view forest_reference();

// Reads forest data from JSON text by the record rules (no count checks).
std::expected<ForestData, std::string> read_forest_data(std::string_view text);
// Reads and checks a forest document given as the bytes of config/forest.json.
std::expected<ForestData, std::string> parse_forest_data(std::string_view bytes);
// The process-wide built-in forest data, never replaced (the weapon-upgrade tests use it); stops
// the program with "Embedded forest" when the built-in document does not read.
const ForestData& embedded_forest();
// The built-in forest data; stops the program with "Forest reference data" when it does not read.
ForestData builtin_forest_data();

// Field numbers of the mob and boss rows by key, or none.
std::optional<std::size_t> match_mob_definition_field(std::string_view key);
std::optional<std::size_t> match_boss_definition_field(std::string_view key);

// ---------------------------------------------------------------------------------------------
// Combat configuration (config/combat.json).

struct EnemyConfig {
    float base_hp = 0.0f;
    float base_damage = 0.0f;
    float base_speed = 0.0f;
    float attack_interval = 0.0f;
    float spawn_cost = 0.0f;
};

struct PlayerConfig {
    float hp = 0.0f;
    float damage_reduction = 0.0f;
    float regeneration = 0.0f;
    float crit_chance = 0.0f;
    float crit_multiplier = 1.0f;
};

struct WeaponConfig {
    float damage = 0.0f;
    float cooldown = 0.0f;
    float range_yards = 0.0f;
    std::uint64_t targets = 1;
    float forward_dot = 0.0f;
};

struct SpawnConfig {
    std::uint64_t initial_count = 0;
    float start_budget = 0.0f;
    std::uint64_t hard_cap = 1;
    float min_radius_yards = 0.0f;
    float max_radius_yards = 0.0f;
};

struct CombatConfig {
    float zone_strength = 1.0f;
    EnemyConfig enemy;
    PlayerConfig player;
    WeaponConfig weapon;
    float attack_telegraph = 0.0f;
    SpawnConfig spawn;
};

inline constexpr std::string_view COMBAT_BOUNDS_MESSAGE =
    "Invalid positive values, limits or multipliers in config/combat.json";

// Reads and checks the bytes of config/combat.json; the error is the text start-up reports after
// "Invalid combat configuration: ".
std::expected<CombatConfig, std::string> parse_combat_config(std::string_view bytes);

// ---------------------------------------------------------------------------------------------
// Run records.

enum class RunMode : std::uint8_t { Arena = 0, Forest = 1 };

enum EnemyKind : std::uint8_t {
    KIND_NORMAL = 0,
    KIND_ELITE = 1,
    KIND_BOSS = 2,
    KIND_GUARDIAN = 3,
};

// A boss is enraged below this share of its health, and then strikes this much harder.
inline constexpr float ENRAGE_THRESHOLD = 0.3f;
inline constexpr float ENRAGE_DAMAGE = 1.4f;

// Behaviour state of a boss or guardian.
struct BossState {
    std::uint8_t phase = 0;              // 0 recovering, 1 charging
    std::array<double, 4> countdowns{};  // +infinity for a missing ability
    float recovery = 0.0f;               // pause before the boss acts again
    float swing = 0.0f;                  // short melee-hit timer, 0.45 on a melee hit
    bool enraged = false;
    glm::vec3 charge_target{0.0f};
    float charge_time = 0.0f;
};

// Horde member charging through the glade.
struct Stampede {
    glm::vec3 target{0.0f};
    float deadline = 0.0f;
};

// The fields are ordered for the crowd's loops, and a record starts a cache line of 64 bytes. A
// sub-step reads the second to fourth line of each enemy: the flags of a boss, a guardian and a
// stampeder, the position, the timers and the walk. The first line holds a boss's own state, the
// last what only hits, drops and the presentation read.
struct alignas(64) Enemy {
    std::optional<BossState> boss;  // its flag lies in the second line
    std::optional<std::uint64_t> camp;
    std::optional<std::uint64_t> boss_row;
    std::uint64_t row = 0;
    std::uint32_t id = 0;
    std::uint8_t kind = KIND_NORMAL;
    bool ranged = false;
    bool engaged = true;
    bool returning = false;
    glm::vec3 position{0.0f};
    glm::vec3 previous{0.0f};
    float hp = 0.0f;
    float cooldown = 0.0f;
    float windup = 0.0f;
    float stun = 0.0f;    // slow: 0.55 speed, still attacks
    float freeze = 0.0f;  // does nothing, telegraph held at 0
    float freeze_guard = 0.0f;
    float hit_flash = 0.0f;
    float hit_recoil = 0.0f;
    float speed = 0.0f;
    float walked = 0.0f;
    std::optional<Stampede> stampede;
    float yaw = 0.0f;
    float size = 1.0f;
    float max_hp = 0.0f;
    float damage = 0.0f;
    float attack_interval = 0.0f;
    std::uint32_t xp = 0;
    float spawn_cost = 0.0f;
    std::optional<std::uint64_t> last_source;
    std::optional<std::uint32_t> summoner;
    std::uint64_t family = 0;
    std::string name;
    glm::vec3 hit_dir{0.0f};
};

struct HitPopup {
    std::uint32_t enemy = 0;
    glm::vec3 position{0.0f};
    float amount = 0.0f;
    std::uint8_t style = 0;  // 1 critical
};

enum VoiceKind : std::uint8_t { VOICE_HURT = 0, VOICE_DEATH = 1, VOICE_AMBIENT = 2 };

struct VoiceEvent {
    std::optional<std::uint32_t> enemy;
    std::string_view cue;  // static text such as "spider_hurt"
    glm::vec3 position{0.0f};
    std::uint8_t kind = VOICE_HURT;
};

struct PositionalSound {
    std::string_view cue;
    glm::vec3 position{0.0f};
};

struct HitMark {
    bool critical = false;
    bool killed = false;
};

// One landed player hit, handed to the on-hit effects.
struct PlayerHit {
    std::uint64_t slot = 0;
    float max_hp = 0.0f;
    std::uint32_t enemy = 0;
    glm::vec3 position{0.0f};
    float damage = 0.0f;
    bool critical = false;
    bool killed = false;
};

// Damage over time on an enemy (the run's own list).
struct Dot {
    double remaining = 0.0;
    double countdown = 0.0;
    double next_tick = 0.0;
    std::uint32_t target = 0;
    float amount = 0.0f;
};

// The run's finds, credited to the profile.
struct CodexOffered {
    std::string key;
};
struct CodexTaken {
    std::string key;
    std::string name;
    std::string icon;
};
struct BossKill {
    std::string key;
    std::uint64_t class_of = 0;
    std::uint64_t boss_row = 0;
    bool bonus = false;
};
struct GearDrop {
    std::string key;
    std::vector<std::uint32_t> items;
    std::uint64_t class_of = 0;
};
// The end of a run, logged by the run save.
struct RunEnd {
    std::string run_id;
    std::uint32_t kills = 0;
    std::uint32_t chests = 0;
    std::uint32_t seconds = 0;
};
using Discovery = std::variant<CodexOffered, CodexTaken, BossKill, GearDrop, RunEnd>;

// --- class effect runtime ---------------------------------------------------------------------

struct SpellDot {
    double remaining = 0.0;
    double next_tick = 0.0;
    std::uint64_t slot = 0;
    std::uint32_t spell = 0;
    std::uint32_t target = 0;
    float amount = 0.0f;
};

struct ClassEffects {
    std::optional<std::uint64_t> exclusive_slot;
    std::vector<std::uint64_t> cast_queue;
    std::array<std::uint32_t, progression::WEAPON_COUNT> attack_marks{};
    std::vector<SpellDot> spell_dots;
    std::optional<glm::vec3> elemental;
    std::map<std::uint32_t, float> marks;
    std::map<std::string, float> talent_cooldowns;
    std::map<std::string, float> periodic_timers;
    std::map<std::string, std::uint32_t> trigger_counts;
    std::array<float, 2> class_timers{};
    std::array<float, 4> timers{};
    bool exploding = false;
    bool forcing = false;
};

// --- weapon effect runtime --------------------------------------------------------------------

// One companion of the run.
struct Companion {
    std::uint32_t summoned = 0;  // 1 for a summoned one with a limited life
    float life = 0.0f;
    std::uint64_t kind = 0;  // 0 the water elemental
    std::uint32_t id = 0;
    glm::vec3 position{0.0f};
    float facing = 0.0f;
    float walk_phase = 0.0f;
    float walk_blend = 0.0f;
    float attack_swing = 0.0f;
    float cooldown = 0.0f;
};

struct Summon {
    std::uint64_t kind = 0;
    float life = 0.0f;  // seconds
};

struct PointCast {
    std::uint64_t slot = 0;
    glm::vec3 point{0.0f};
};

struct Mark {
    bool active = false;
    std::uint32_t enemy = 0;
    float bonus = 0.0f;
};

enum BuffKind : std::int32_t {
    BUFF_DAMAGE = 8,
    BUFF_COOLDOWN_HASTE = 9,
    BUFF_SUSPEND = 11,  // suspends haste for its slot and blocks retaliation
    BUFF_RETALIATION = 12,
};

struct Buff {
    std::uint64_t slot = 0;
    std::int32_t kind = 0;
    float value = 0.0f;
    float seconds_left = 0.0f;
    float total = 0.0f;
};

struct Burst {
    glm::vec3 point{0.0f};
    float time = 0.0f;
    std::uint8_t depth = 0;
};

// A ground field or totem of a weapon slot that ticks damage around its position.
struct Zone {
    std::uint64_t slot = 0;
    double remaining = 0.0;
    glm::vec3 position{0.0f};
    float radius = 0.0f;
    float damage = 0.0f;  // per tick
    double next_tick = 0.25;
    double interval = 0.0;
    std::uint32_t id = 0;
    std::uint32_t ticks_left = 0;
};

// Weapon damage over time on one enemy; at most one per (enemy, slot).
struct WeaponDot {
    std::uint64_t slot = 0;
    double remaining = 0.0;
    std::uint32_t enemy = 0;
    float damage = 0.0f;  // per tick
    double next_tick = 0.0;
    std::uint32_t ticks_left = 0;
    double interval = 0.0;
};

// Status timers of one enemy; the sum of the four timers marks a controlled enemy.
struct Status {
    std::optional<std::uint64_t> root_source = std::nullopt;  // the slot of the strongest root so far
    std::uint8_t root_school = 0;                             // its school, which the presentation shows
    float flee = 0.0f;
    float slow = 0.0f;
    float slow_amount = 0.0f;
    float root = 0.0f;
    float weaken = 0.0f;
    float weaken_amount = 0.0f;
    float hold = 0.0f;
};

struct Arsenal {
    std::vector<forest_run::Link> links;
    std::vector<Companion> companions;
    std::vector<Summon> summons;
    std::array<std::uint64_t, 7> companion_counts{};
    std::vector<PointCast> point_casts;
    Mark mark;
    float soul_charge_at = 0.0f;
    float mark_ready_at = 0.0f;
    float mark_cast_at = 0.0f;
    std::uint8_t soul_charges = 0;
    std::vector<Buff> buffs;
    std::vector<Burst> bursts;
    float next_burst = 0.0f;
    std::optional<std::uint8_t> burst_depth;
    bool buff_exploding = false;
    std::vector<Zone> zones;
    std::vector<WeaponDot> dots;
    std::map<std::uint32_t, Status> statuses;
    std::map<std::pair<std::uint32_t, std::uint64_t>, Status> afflictions;
    float damage_buff_timer = 0.0f;
    float damage_buff = 0.0f;
    float shield = 0.0f;
    float shield_timer = 0.0f;
    float shield_peak = 0.0f;
};

// A channelled effect of a weapon slot. No ability starts one yet, so it stays idle; the player
// auras read it.
struct Channel {
    float remaining = 0.0f;
    bool slot_set = false;
    std::uint64_t slot = 0;
};

// Boss ability state: projectiles and ground hazards of the boss behaviour.
struct BossProjectile {
    std::uint32_t boss = 0;
    glm::vec3 position{0.0f};
    glm::vec3 velocity{0.0f};
    float life = 0.0f;
    float damage = 0.0f;
};
struct BossHazard {
    std::uint32_t boss = 0;
    glm::vec3 position{0.0f};
    float radius = 0.0f;
    float delay = 0.0f;
    float life = 0.0f;
    float damage = 0.0f;
    std::uint32_t id = 0;
    float duration = 0.0f;  // the countdown `delay` started from
};
struct BossRuntime {
    std::vector<BossProjectile> projectiles;
    std::vector<BossHazard> hazards;
};

inline constexpr std::size_t MAX_HIT_POPUPS = 512;
inline constexpr std::size_t MAX_PROJECTILES = 64;
inline constexpr std::size_t MAX_FIELDS = 32;
inline constexpr std::size_t MAX_LINKS = 64;
inline constexpr std::size_t MAX_WOLVES = 8;
inline constexpr std::size_t MAX_CHESTS = 5;
inline constexpr std::size_t MAX_EXPLOSIONS = 16;
inline constexpr std::size_t MOB_ROWS = 12;
inline constexpr std::size_t DAMAGE_SOURCES = 129;
inline constexpr std::uint32_t DEFAULT_SEED = 2732598787u;

struct RunState {
    // identity, mode and outcome
    std::string run_id;
    std::uint64_t epoch = 0;
    RunMode mode = RunMode::Arena;
    std::uint32_t seed = DEFAULT_SEED;
    std::uint32_t rng = DEFAULT_SEED;
    bool won = false;
    bool dead = false;
    bool spawning = true;
    bool auto_attack = true;
    bool enemy_attacks = true;
    bool opening_spawned = false;

    // clock, player and counters
    float elapsed = 0.0f;
    float hp = 0.0f;
    float player_height = 1.8f;
    float hurt_flash = 0.0f;
    float swing = 0.0f;
    float attack_cooldown = 0.0f;
    float damage_taken = 0.0f;
    std::uint32_t kills = 0;
    std::uint32_t attacks = 0;
    std::uint32_t crits = 0;
    std::uint32_t spawned = 0;
    std::array<std::uint32_t, MOB_ROWS> kills_by_row{};
    std::array<double, DAMAGE_SOURCES> damage_by_source{};

    // spawn director, schedules and run timers
    float spawn_budget = 0.0f;
    float kill_pressure = 0.0f;
    float separation_timer = 0.0f;
    float next_elite = 240.0f;
    float next_chest = 60.0f;
    float next_rune = 40.0f;
    float next_horde = 60.0f;
    std::uint64_t last_horde = 3;
    std::uint64_t bosses_spawned = 0;
    std::vector<std::pair<float, float>> magnet_schedule;  // (window start, drop time)
    float haste = 0.0f;
    float berserk = 0.0f;
    float magnet = 0.0f;
    float fire_ambient_timer = 0.0f;
    std::string notice;
    float notice_timer = 0.0f;
    std::uint32_t next_enemy_id = 0;
    std::uint32_t next_object_id = 0;

    // per weapon slot
    std::array<float, progression::WEAPON_COUNT> cooldowns{};
    std::array<float, progression::WEAPON_COUNT> slot_timers{};
    std::array<float, progression::WEAPON_COUNT> swing_timers{};
    std::uint64_t last_slot = 0;

    // world contents
    std::vector<Enemy> enemies;
    std::vector<Enemy> killed;
    std::vector<forest_run::Pickup> pickups;
    std::vector<forest_run::Chest> chests;
    std::vector<forest_run::DeferredChest> deferred_chests;
    std::vector<forest_run::GuardianCamp> camps;
    std::vector<forest_run::Projectile> projectiles;
    std::vector<forest_run::Arrow> arrows;
    std::vector<forest_run::Field> fields;
    std::vector<forest_run::Explosion> explosions;
    std::vector<Dot> dots;
    std::vector<forest_run::Wolf> wolves;
    navigation::FlowField flow;

    // queues drained by the presentation
    std::vector<HitPopup> hit_popups;
    std::vector<HitMark> hit_marks;  // hits of the current step; emptied at its start
    std::vector<std::string_view> cues;
    std::vector<VoiceEvent> voices;
    std::vector<PositionalSound> sounds;
    ability_presentation::Presentation presentation;

    // carried data, kept across a reset
    ForestData forest;
    run_rules::RunOptions options;
    std::vector<Discovery> discoveries;

    // effect runtimes
    progression::Progress progress;
    ClassEffects class_effects;
    Arsenal arsenal;
    BossRuntime boss_runtime;
    std::array<float, 6> effect_timers{};
    std::uint8_t effect_counter = 0;
    bool rescue_used = false;
    Channel channel;
    float orbit_timer = 0.0f;                          // while above 0, slot 14 shows its aura
    Extras extras;                                     // the rest of the combat effects' state
    const combat_calls::CombatCalls* calls = nullptr;  // the combat layer's side of the rules
};

// ---------------------------------------------------------------------------------------------
// Lifecycle and the fixed step.

// The run carries the combat layer's table of calls into every step.
RunState new_run_state(const CombatConfig& config, const combat_calls::CombatCalls& calls);
// Rebuilds the state in place for a new scene generation; returns the new seed.
std::uint32_t reset_run(RunState& state, const CombatConfig& config, std::uint64_t generation);
void tick(RunState& state, const CombatConfig& config, glm::vec3 position, float yaw, const physics::BlockWorld& world,
          float dt);
progression::Progress new_progress();
ClassEffects new_class_effects();
Enemy clone_enemy(const Enemy& enemy);

// Body test of a segment against an enemy; reports (id, fraction) only when it beats `best`.
std::optional<std::pair<std::uint32_t, float>> segment_hits_enemy(glm::vec3 start, glm::vec3 end,
                                                                  std::optional<float> best, const Enemy& enemy);

bool try_spawn_arena(RunState& state, const CombatConfig& config, float player_x, float player_z,
                     const physics::BlockWorld& world);
std::uint32_t spawn_arena_zombie(RunState& state, const CombatConfig& config, glm::vec3 position);
std::vector<std::pair<std::size_t, float>> arena_targets(const std::vector<Enemy>& enemies, glm::vec3 position,
                                                         const CombatConfig& config, glm::vec3 facing,
                                                         const physics::BlockWorld& world);

// The run's random generator: the next 32-bit draw, and a draw as a fraction in [0, 1].
std::uint32_t next_draw(RunState& state);
float fraction(RunState& state);
// Adds a capped gain to the absorb shield, lasting until used up. A larger shield from elsewhere
// is kept, never lowered to the cap; a cap that is not a number caps nothing.
void add_shield(RunState& state, float gain, float cap);

// The facing direction of a yaw: (-sin yaw, 0, -cos yaw).
glm::vec3 facing(float yaw);

// How far an offset lies in front: the dot of its flat unit direction (zero when it has none)
// with the forward direction. The melee swings keep targets by it.
float forward_dot(glm::vec3 offset, glm::vec3 forward);

// A forest run with a choice open, or a finished run.
bool choice_open(const RunState& state);

// Seconds an enemy has left as a sheep (the slot-31 mark); 0 when it is none.
float sheep_time(const RunState& state, std::uint32_t enemy);

// Enrage, which the enemy step and the boss step both apply: below the threshold share of its
// health an enemy with a boss state is enraged; a boss stays so, a guardian only while below.
void update_enrage(Enemy& enemy);

// The enemy with this id, or null when none has it (any more).
Enemy* find_enemy(RunState& state, std::uint32_t id);
const Enemy* find_enemy(const RunState& state, std::uint32_t id);

}  // namespace combat

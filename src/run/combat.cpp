/*
 * Reads the combat records from JSON, builds and resets run states, and advances the arena fight.
 * A RunState comes from new_run_state, is renewed between runs by reset_run, and is then moved on
 * by tick, which hands Forest mode to forest_run::update and otherwise runs arena_step. An arena
 * step refreshes the flow field first, then spawns, attacks and, once enough time has gathered,
 * moves the crowd. These stages share the enemy list and the random state in RunState, so the
 * order of draws and of list changes decides how a run plays out.
 */
#include "run/combat.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "run/combat_calls.hpp"
#include "run/forest_run.hpp"
#include "run/physics.hpp"
#include "support/embedded_documents.hpp"
#include "support/float_order.hpp"
#include "support/json_reader.hpp"
#include "support/stop.hpp"
#include "support/utf8.hpp"
#include "support/xorshift.hpp"

namespace combat {

// --- record reading --------------------------------------------------------------------------

constexpr auto json_fields(support::json::As<MobDefinition>) {
    using namespace support::json;
    // The three defaulted fields may be absent from a record. MOB_FIELDS below repeats these names
    // in this order, so a field added or moved here needs the same change there.
    return fields(
               defaulted("melee_range", &MobDefinition::melee_range),
               defaulted("cast_range", &MobDefinition::cast_range), defaulted("cast_time", &MobDefinition::cast_time),
               required("display_name", &MobDefinition::display_name), required("base_hp", &MobDefinition::base_hp),
               required("base_damage", &MobDefinition::base_damage), required("base_speed", &MobDefinition::base_speed),
               required("attack_interval", &MobDefinition::attack_interval), required("xp", &MobDefinition::xp),
               required("spawn_cost", &MobDefinition::spawn_cost),
               required("unlock_minute", &MobDefinition::unlock_minute), required("elite", &MobDefinition::elite),
               required("visual", &MobDefinition::visual), required("ranged", &MobDefinition::ranged))
        .also_as_array("MobDefinition");
}

constexpr auto json_fields(support::json::As<BossDefinition>) {
    using namespace support::json;
    // Only melee_range may be left out. BOSS_FIELDS repeats this list in the same order and has to
    // change with it.
    return fields(defaulted("melee_range", &BossDefinition::melee_range),
                  required("display_name", &BossDefinition::display_name), required("minute", &BossDefinition::minute),
                  required("base_hp", &BossDefinition::base_hp), required("base_damage", &BossDefinition::base_damage),
                  required("base_speed", &BossDefinition::base_speed), required("visual", &BossDefinition::visual),
                  required("final", &BossDefinition::final))
        .also_as_array("BossDefinition");
}

constexpr auto json_fields(support::json::As<AbilityDefinition>) {
    using namespace support::json;
    return fields(required("raw_damage", &AbilityDefinition::raw_damage),
                  required("cooldown", &AbilityDefinition::cooldown), required("range", &AbilityDefinition::range),
                  required("radius", &AbilityDefinition::radius), required("targets", &AbilityDefinition::targets))
        .also_as_array("AbilityDefinition");
}

constexpr auto json_fields(support::json::As<RankCurve>) {
    using namespace support::json;
    return fields(required("enemy_damage_factor", &RankCurve::enemy_damage_factor),
                  required("boss_damage_factor", &RankCurve::boss_damage_factor))
        .also_as_array("RankCurve");
}

constexpr auto json_fields(support::json::As<ForestData>) {
    using namespace support::json;
    return fields(required("strength", &ForestData::strength), required("enemies", &ForestData::enemies),
                  required("bosses", &ForestData::bosses), required("abilities", &ForestData::abilities),
                  required("adaptations", &ForestData::adaptations))
        .also_as_array("ForestData");
}

constexpr auto json_fields(support::json::As<EnemyConfig>) {
    using namespace support::json;
    return fields(required("base_hp", &EnemyConfig::base_hp), required("base_damage", &EnemyConfig::base_damage),
                  required("base_speed", &EnemyConfig::base_speed),
                  required("attack_interval", &EnemyConfig::attack_interval),
                  required("spawn_cost", &EnemyConfig::spawn_cost))
        .also_as_array("EnemyConfig");
}

constexpr auto json_fields(support::json::As<PlayerConfig>) {
    using namespace support::json;
    return fields(required("hp", &PlayerConfig::hp), required("damage_reduction", &PlayerConfig::damage_reduction),
                  required("regeneration", &PlayerConfig::regeneration),
                  required("crit_chance", &PlayerConfig::crit_chance),
                  required("crit_multiplier", &PlayerConfig::crit_multiplier))
        .also_as_array("PlayerConfig");
}

constexpr auto json_fields(support::json::As<WeaponConfig>) {
    using namespace support::json;
    return fields(required("damage", &WeaponConfig::damage), required("cooldown", &WeaponConfig::cooldown),
                  required("range_yards", &WeaponConfig::range_yards), required("targets", &WeaponConfig::targets),
                  required("forward_dot", &WeaponConfig::forward_dot))
        .also_as_array("WeaponConfig");
}

constexpr auto json_fields(support::json::As<SpawnConfig>) {
    using namespace support::json;
    return fields(required("initial_count", &SpawnConfig::initial_count),
                  required("start_budget", &SpawnConfig::start_budget), required("hard_cap", &SpawnConfig::hard_cap),
                  required("min_radius_yards", &SpawnConfig::min_radius_yards),
                  required("max_radius_yards", &SpawnConfig::max_radius_yards))
        .also_as_array("SpawnConfig");
}

constexpr auto json_fields(support::json::As<CombatConfig>) {
    using namespace support::json;
    return fields(required("zone_strength", &CombatConfig::zone_strength), required("enemy", &CombatConfig::enemy),
                  required("player", &CombatConfig::player), required("weapon", &CombatConfig::weapon),
                  required("attack_telegraph", &CombatConfig::attack_telegraph),
                  required("spawn", &CombatConfig::spawn))
        .also_as_array("CombatConfig");
}

namespace {

constexpr std::array<std::string_view, 14> MOB_FIELDS{
    "melee_range",     "cast_range", "cast_time",  "display_name",  "base_hp", "base_damage", "base_speed",
    "attack_interval", "xp",         "spawn_cost", "unlock_minute", "elite",   "visual",      "ranged"};
constexpr std::array<std::string_view, 8> BOSS_FIELDS{"melee_range", "display_name", "minute", "base_hp",
                                                      "base_damage", "base_speed",   "visual", "final"};

// A linear search that gives the position of the name in the table, or nothing for an unknown key.
// The comparison is exact, so case matters.
template <std::size_t N>
std::optional<std::size_t> match_field(const std::array<std::string_view, N>& names, std::string_view key) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == key) return i;
    return std::nullopt;
}

// An empty result means the bytes are valid; otherwise it holds the error text that the parsers
// hand back to their caller.
std::optional<std::string> invalid_utf8(std::string_view bytes) { return support::utf8_error(bytes); }

// Refuses zero, negatives, infinities and NaN alike.
bool positive_finite(float v) { return std::isfinite(v) && v > 0.0f; }

// The range check behind parse_combat_config. Its comparisons are phrased as what must hold, so a
// NaN in a compared field makes them false and the config is refused.
bool config_in_bounds(const CombatConfig& c) {
    const bool positives = positive_finite(c.zone_strength) && positive_finite(c.enemy.base_hp) &&
                           positive_finite(c.enemy.base_damage) && positive_finite(c.enemy.base_speed) &&
                           positive_finite(c.enemy.attack_interval) && positive_finite(c.enemy.spawn_cost) &&
                           positive_finite(c.player.hp) && positive_finite(c.weapon.damage) &&
                           positive_finite(c.weapon.cooldown) && positive_finite(c.weapon.range_yards) &&
                           positive_finite(c.attack_telegraph) && positive_finite(c.spawn.min_radius_yards);
    // The limits also depend on each other: 30 initial enemies under a hard cap of 20 fail. Damage
    // reduction stops at 0.95, so a landed strike still costs a twentieth of its damage, and
    // forward_dot keeps to the range of a cosine.
    return positives && c.spawn.hard_cap >= 1 && c.spawn.hard_cap <= 120 && c.weapon.targets >= 1 &&
           c.weapon.targets <= 50 && c.spawn.initial_count <= c.spawn.hard_cap &&
           c.spawn.min_radius_yards <= c.spawn.max_radius_yards && c.player.damage_reduction >= 0.0f &&
           c.player.damage_reduction <= 0.95f && c.player.crit_chance >= 0.0f && c.player.crit_chance <= 1.0f &&
           c.weapon.forward_dot >= -1.0f && c.weapon.forward_dot <= 1.0f && c.player.regeneration >= 0.0f &&
           c.player.crit_multiplier >= 1.0f && c.spawn.start_budget >= 0.0f;
}

// Shared by the whole process and atomic, so two runs started in the same millisecond, even on
// different threads, still get different ids.
std::atomic<std::uint64_t> run_counter{0};

// Joins the wall clock in milliseconds to the counter: 1,234,567,890 ns on the first call gives
// "1234-0". A clock set before the epoch counts as 0 instead of wrapping to a huge unsigned
// number.
std::string make_run_id() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    const std::uint64_t millis = nanos < 0 ? 0 : static_cast<std::uint64_t>(nanos) / 1'000'000u;
    const std::uint64_t counter = run_counter.fetch_add(1);
    return fmt::format("{}-{}", millis, counter);
}

float horizontal_length(glm::vec3 v) { return std::sqrt(v.x * v.x + v.z * v.z); }

// Level unit vector from one point to the other, height ignored: from (0, 5, 0) to (3, 9, 4) gives
// (0.6, 0, 0.8). Points directly above each other, or not finite, have no usable direction and get
// -z, the way facing(0) points.
glm::vec3 hit_direction(glm::vec3 from, glm::vec3 to) {
    const glm::vec3 d{to.x - from.x, 0.0f, to.z - from.z};
    const float len = horizontal_length(d);
    if (!(len > 0.0f) || !std::isfinite(len)) return {0.0f, 0.0f, -1.0f};
    return {d.x / len, 0.0f, d.z / len};
}

// Nearest first. Stability matters because equal distances then keep their enemy-list order, which
// settles who is hit when the weapon's target count cuts the list short.
void stable_sort_by_total(std::vector<std::pair<std::size_t, float>>& items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return support::total_less(a.second, b.second); });
}

}  // namespace

std::optional<std::size_t> match_mob_definition_field(std::string_view key) { return match_field(MOB_FIELDS, key); }
std::optional<std::size_t> match_boss_definition_field(std::string_view key) { return match_field(BOSS_FIELDS, key); }

// The view refers to the embedded document itself. A missing document stops the program, as there
// is no table to fall back on.
std::string_view forest_reference() {
    const auto document = support::embedded_document("forest.json");
    if (!document) support::stop("Forest reference data: the built-in document is missing");
    return *document;
}

// Checks only that the text reads as ForestData. The table sizes are checked by parse_forest_data,
// so the built-in document, which is read through here, does not pass that check.
std::expected<ForestData, std::string> read_forest_data(std::string_view text) {
    auto data = support::json::read<ForestData>(text);
    if (!data) return std::unexpected(data.error().describe());
    return std::move(*data);
}

// Checks encoding first, then structure, then completeness: 12 enemies, 5 bosses, 120 abilities
// and a strength above zero. The negated comparison also refuses a NaN strength.
std::expected<ForestData, std::string> parse_forest_data(std::string_view bytes) {
    if (auto bad = invalid_utf8(bytes)) return std::unexpected(*bad);
    auto data = read_forest_data(bytes);
    if (!data) return data;
    if (data->enemies.size() != 12 || data->bosses.size() != 5 || data->abilities.size() != 120 ||
        !(data->strength > 0.0f))
        return std::unexpected(std::string("Incomplete forest data table"));
    return data;
}

namespace {

// The built-in document read into forest data; a document that does not read stops under `stop_name`.
ForestData read_builtin_forest(std::string_view stop_name) {
    auto data = read_forest_data(forest_reference());
    if (!data) support::stop(fmt::format("{}: {}", stop_name, data.error()));
    return std::move(*data);
}

}  // namespace

// Parses the document again on each call and returns a table the caller owns and may change. Use
// embedded_forest for shared read-only access.
ForestData builtin_forest_data() { return read_builtin_forest("Forest reference data"); }

// Parsed once, on the first call; the language makes that initialisation safe across threads.
// Callers share this one object, so changes to a run's own state.forest do not show here.
const ForestData& embedded_forest() {
    static const ForestData forest = read_builtin_forest("Embedded forest");
    return forest;
}

// Encoding, structure and bounds are checked in that order and the first failure is returned as
// text. The arena code relies on the bounds, for instance when it divides by nothing but still
// needs a positive spawn cost to drain its budget.
std::expected<CombatConfig, std::string> parse_combat_config(std::string_view bytes) {
    if (auto bad = invalid_utf8(bytes)) return std::unexpected(*bad);
    auto config = support::json::read<CombatConfig>(bytes);
    if (!config) return std::unexpected(config.error().describe());
    if (!config_in_bounds(*config)) return std::unexpected(std::string(COMBAT_BOUNDS_MESSAGE));
    return std::move(*config);
}

// --- small operations ------------------------------------------------------------------------

std::uint32_t next_draw(RunState& state) { return support::xorshift32(state.rng); }
// Draws from the run's own random state, so adding, removing or reordering calls changes the later
// results of a run with the same seed.
float fraction(RunState& state) { return support::draw_fraction(state.rng); }

// Raises the shield up to the cap but never lowers one already above it: 30 plus 20 under a cap of
// 40 gives 40, while a shield of 50 stays at 50. A NaN cap means no cap at all.
void add_shield(RunState& state, float gain, float cap) {
    auto& a = state.arsenal;
    const float raised = a.shield + gain;
    a.shield = std::isnan(cap) ? raised : std::max(a.shield, std::min(raised, cap));
    // Taking a finite time from infinity leaves infinity, so counting this timer down cannot bring
    // it to zero.
    a.shield_timer = std::numeric_limits<float>::infinity();
}

// Level unit vector for a yaw in radians: 0 looks along -z and a quarter turn along -x. The enemy
// yaw set in arena_crowd follows the same convention.
glm::vec3 facing(float yaw) { return {-std::sin(yaw), 0.0f, -std::cos(yaw)}; }

// Cosine of the angle between the level part of the offset and a level unit forward vector: offset
// (3, 0, -4) against (0, 0, -1) gives 0.8. An offset with no usable length gives 0, so a target on
// the same spot counts as being at the side.
float forward_dot(glm::vec3 offset, glm::vec3 forward) {
    float dx = offset.x, dz = offset.z;
    const float len = std::sqrt(dx * dx + dz * dz);
    if (len > 0.0f && std::isfinite(len)) {
        dx /= len;
        dz /= len;
    } else {
        dx = dz = 0.0f;
    }
    return dx * forward.x + dz * forward.z;
}

bool choice_open(const RunState& state) {
    const auto& p = state.progress;
    return p.pending > 0 || p.loot.has_value() || !p.loot_queue.empty();
}

// Looks up without inserting, so asking about an enemy that has no mark leaves the map unchanged
// and gives 0.
float sheep_time(const RunState& state, std::uint32_t enemy) {
    const auto found = state.extras.mark_times.find(enemy);
    return found == state.extras.mark_times.end() ? 0.0f : found->second;
}

// With boss_row set, enrage latches and healing above the threshold does not end it. Without it,
// the flag follows current health both ways. Health exactly at the threshold does not count as
// below.
void update_enrage(Enemy& enemy) {
    if (!enemy.boss) return;
    const bool below = enemy.hp < ENRAGE_THRESHOLD * enemy.max_hp;
    enemy.boss->enraged = (enemy.boss_row && enemy.boss->enraged) || below;
}

// Shares the search of the const overload. Casting const away is sound here because the caller's
// state is not const.
Enemy* find_enemy(RunState& state, std::uint32_t id) {
    return const_cast<Enemy*>(find_enemy(std::as_const(state), id));
}

// Gives null when the id is no longer in the list. The pointer goes into the enemies vector, so do
// not keep it across a spawn or a removal.
const Enemy* find_enemy(const RunState& state, std::uint32_t id) {
    for (const Enemy& e : state.enemies)
        if (e.id == id) return &e;
    return nullptr;
}

// The rank list is filled to its full length with zeros, so talents can be indexed before one has
// been learned.
progression::Progress new_progress() {
    progression::Progress progress;
    progress.talents.talent_ranks.assign(progression::TALENT_RANKS, 0);
    return progress;
}

ClassEffects new_class_effects() { return ClassEffects{}; }

Enemy clone_enemy(const Enemy& enemy) { return enemy; }

// Tests a segment against a sphere around the enemy's body and returns its id with the fraction of
// the segment travelled at entry. Passing the best fraction so far lets a caller loop over enemies
// and keep the nearest hit.
std::optional<std::pair<std::uint32_t, float>> segment_hits_enemy(glm::vec3 start, glm::vec3 end,
                                                                  std::optional<float> best, const Enemy& enemy) {
    const glm::vec3 centre = enemy.position + glm::vec3(0.0f, 0.85f, 0.0f);
    // Enemies smaller than size 1 still get the 0.55 radius; size 2 gets 1.1.
    const float radius = 0.55f * std::max(enemy.size, 1.0f);
    const glm::vec3 o = start - centre;
    const float c = (o.x * o.x + o.y * o.y + o.z * o.z) - radius * radius;
    // Only a start strictly inside the sphere hits at once; one on its surface or not a number
    // takes the quadratic, which leaves a NaN segment without a hit.
    float fraction_hit = 0.0f;
    if (!(c < 0.0f)) {
        const glm::vec3 d = end - start;
        const float dd = d.x * d.x + d.y * d.y + d.z * d.z;
        // A segment of almost no length that starts outside cannot reach the sphere, and dividing
        // by its squared length below would blow up.
        if (dd <= 1.1920929e-7f) return std::nullopt;
        const float k = o.x * d.x + o.y * d.y + o.z * d.z;
        // Example: a start 2 units from the centre of a size 1 enemy, aimed straight through with
        // a 4 unit segment, has c = 3.6975, k = -8 and dd = 16. That makes disc 4.84 and the
        // fraction (8 - 2.2) / 16 = 0.3625, which is 1.45 units, just where the sphere begins.
        const float disc = k * k - c * dd;
        if (!(disc >= 0.0f)) return std::nullopt;
        // The smaller root is the entry point. It is negative when the sphere lies behind the
        // start and above 1 when the segment ends short of it.
        fraction_hit = (-k - std::sqrt(disc)) / dd;
        if (!(fraction_hit >= 0.0f && fraction_hit <= 1.0f)) return std::nullopt;
    }
    // Only a strictly nearer hit replaces the best one, so on a tie the enemy tested first keeps
    // it.
    if (best && !(fraction_hit < *best)) return std::nullopt;
    return std::pair{enemy.id, fraction_hit};
}

// --- lifecycle -------------------------------------------------------------------------------

RunState new_run_state(const CombatConfig& config, const combat_calls::CombatCalls& calls) {
    RunState state;
    // Only the address is stored, so the calls object must outlive the state and any state later
    // reset from it.
    state.calls = &calls;
    state.forest = builtin_forest_data();
    state.progress = new_progress();
    state.camps = forest_run::new_guardian_camps(calls);
    state.class_effects = new_class_effects();
    state.run_id = make_run_id();
    state.hp = config.player.hp;
    state.spawn_budget = config.spawn.start_budget;
    return state;
}

// Starts a new run in place and returns its seed. Discoveries, forest table, mode and options
// carry over; the rest, from enemies to progress, goes back to its starting value.
std::uint32_t reset_run(RunState& state, const CombatConfig& config, std::uint64_t generation) {
    // What survives is taken out first, because the assignment below replaces the whole state.
    auto discoveries = std::move(state.discoveries);
    const RunMode mode = state.mode;
    const run_rules::RunOptions options = state.options;
    ForestData forest = state.forest;
    const std::uint32_t old_rng = state.rng;

    // The right-hand side is evaluated before the assignment, so the calls are still read from the
    // old state.
    state = new_run_state(config, combat_calls::calls_of(state));
    state.discoveries = std::move(discoveries);
    state.forest = std::move(forest);
    state.mode = mode;
    state.options = options;

    // Mixes the last random state with the low 32 bits of the generation, wrapping modulo 2^32.
    // Old state 1 and generation 1 give 2 * 747796405 = 1495592810.
    std::uint32_t seed = (old_rng + static_cast<std::uint32_t>(generation)) * 747796405u;
    // Xorshift turns zero into zero, so a zero seed would repeat the same draw for the whole run.
    // The multiplier is odd, so this happens only when the sum itself wraps to zero.
    if (seed == 0) seed = 1;
    state.seed = seed;
    state.rng = seed;
    state.epoch = generation;
    return seed;
}

// --- arena -----------------------------------------------------------------------------------

std::uint32_t spawn_arena_zombie(RunState& state, const CombatConfig& config, glm::vec3 position) {
    const float m = state.elapsed / 60.0f;
    Enemy enemy;
    // Ids count upward and are not handed out again within a run, so an id kept after a death
    // cannot match a later enemy.
    enemy.id = state.next_enemy_id++;
    state.spawned += 1;
    enemy.name = "Zombie";
    enemy.kind = KIND_NORMAL;
    enemy.size = 1.0f;
    enemy.xp = 1;
    enemy.attack_interval = config.enemy.attack_interval;
    enemy.spawn_cost = config.enemy.spawn_cost;
    enemy.position = position;
    enemy.previous = position;
    enemy.engaged = true;
    enemy.hit_dir = glm::vec3(0.0f);
    const float z = config.zone_strength;
    // Health grows with the cube of the minutes: at minute 10 the bracket is 7.04 + 3.6 + 1 + 1 =
    // 12.64 times the opening value. Zone strength scales it directly.
    enemy.hp = config.enemy.base_hp * 4.95f * z * (0.00704f * m * m * m + 0.036f * m * m + 0.1f * m + 1.0f);
    enemy.max_hp = enemy.hp;
    // Damage grows more slowly than health: the bracket is 3.4 at minute 10, and a zone strength
    // of 4 only doubles it while it quadruples health.
    enemy.damage =
        config.enemy.base_damage * 1.25f * std::sqrt(z) * (0.0002f * m * m * m + 0.015f * m * m + 0.07f * m + 1.0f);
    enemy.speed = config.enemy.base_speed * 0.5f * 1.05f;
    state.enemies.push_back(std::move(enemy));
    return state.enemies.back().id;
}

// Tries up to 64 random spots in a ring around the player and spawns on the first that fits. False
// means the hard cap is reached, in which case nothing is drawn, or that no spot was found.
bool try_spawn_arena(RunState& state, const CombatConfig& config, float player_x, float player_z,
                     const physics::BlockWorld& world) {
    if (state.enemies.size() >= config.spawn.hard_cap) return false;
    for (int attempt = 0; attempt < 64; ++attempt) {
        // Two separate statements fix which draw becomes the angle and which the radius; as
        // arguments of one call their order would be unspecified.
        const float a = fraction(state);
        const float b = fraction(state);
        const float angle = a * 6.2831855f;
        // The configured yards are halved into world units: a ring of 20 to 40 with b = 0.5 gives
        // a radius of 15.
        const float radius =
            (b * (config.spawn.max_radius_yards - config.spawn.min_radius_yards) + config.spawn.min_radius_yards) *
            0.5f;
        const float x = player_x + std::sin(angle) * radius;
        const float z = player_z + std::cos(angle) * radius;
        const glm::vec3 spot{x, 0.0f, z};
        if (!physics::footprint_is_free(spot, world)) continue;
        // Skips cells the flow field does not reach, so the field must have been updated for the
        // player's position before spawning.
        if (!state.flow.reaches(physics::cell_of(spot))) continue;
        const bool crowded = std::any_of(state.enemies.begin(), state.enemies.end(), [&](const Enemy& e) {
            const glm::vec3 d = e.position - spot;
            // 0.49 is 0.7 squared, the same distance at which arena_crowd starts pushing enemies
            // apart.
            return d.x * d.x + d.y * d.y + d.z * d.z <= 0.49f;
        });
        if (crowded) continue;
        spawn_arena_zombie(state, config, spot);
        return true;
    }
    return false;
}

// Collects living enemies within reach, inside the forward cone and in plain line of sight, as
// list index and squared distance. The result is unsorted, and its indices hold only until the
// enemy list changes.
std::vector<std::pair<std::size_t, float>> arena_targets(const std::vector<Enemy>& enemies, glm::vec3 position,
                                                         const CombatConfig& config, glm::vec3 facing_dir,
                                                         const physics::BlockWorld& world) {
    std::vector<std::pair<std::size_t, float>> targets;
    const float reach = config.weapon.range_yards * 0.5f;
    for (std::size_t i = 0; i < enemies.size(); ++i) {
        const Enemy& e = enemies[i];
        if (!(e.hp > 0.0f)) continue;
        const glm::vec3 d = e.position - position;
        const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
        // Written as a negation so that a NaN distance is dropped too.
        if (!(std::sqrt(d2) <= reach)) continue;
        if (!(forward_dot(d, facing_dir) >= config.weapon.forward_dot)) continue;
        if (physics::segment_blocked(position, e.position, world, 0.0f)) continue;
        targets.emplace_back(i, d2);
    }
    return targets;
}

namespace {

// Three sources of enemies run in turn: the one-time opening group, the budget that grows with
// time and recent kills, and a top-up toward a minimum population.
void arena_spawning(RunState& state, const CombatConfig& config, glm::vec3 position, const physics::BlockWorld& world,
                    float dt, float m) {
    // The opening happens once. Spots that could not be found are not tried again, because the
    // flag is set whatever the outcome.
    if (!state.opening_spawned) {
        for (std::uint64_t i = 0; i < config.spawn.initial_count; ++i)
            try_spawn_arena(state, config, position.x, position.z, world);
        state.opening_spawned = true;
    }
    // Budget gained per second: 0.54 at the start, 3.96 at minute 10.
    const float rate = 0.6f * (0.025f * m * m + 0.32f * m + 0.9f);
    // Kill pressure fades by a factor of e every 12 seconds; the exponential makes the fade
    // independent of the step length.
    state.kill_pressure *= std::exp(-dt / 12.0f);
    // Killing faster than the base rate speeds up spawning, held between 1 and 3 times. At minute
    // 0 a pressure of 12.96 gives 1.25 * 12.96 / 6.48 = 2.5.
    const float multiplier =
        std::min(std::max(1.25f * state.kill_pressure / (12.0f * std::max(rate, 0.001f)), 1.0f), 3.0f);
    state.spawn_budget += multiplier * rate * dt;
    // At most eight paid spawns a step spread a large budget over several steps.
    for (int i = 0; i < 8 && state.spawn_budget >= config.enemy.spawn_cost; ++i) {
        if (!try_spawn_arena(state, config, position.x, position.z, world)) {
            // With no room to spawn, savings are cut to 12, so a long full arena does not release
            // a flood once space opens.
            state.spawn_budget = std::min(state.spawn_budget, 12.0f);
            break;
        }
        state.spawn_budget -= config.enemy.spawn_cost;
    }
    // The minimum population starts at 4, gains 1.6 a minute and stays at 36 from minute 20. These
    // spawns cost no budget, and the hard cap still holds inside try_spawn_arena.
    const auto target = static_cast<std::size_t>(std::floor(std::min(1.6f * m + 4.0f, 36.0f)));
    if (state.enemies.size() < target) {
        const std::size_t attempts = std::min<std::size_t>(target - state.enemies.size(), 3);
        for (std::size_t i = 0; i < attempts; ++i)
            if (!try_spawn_arena(state, config, position.x, position.z, world)) break;
    }
}

// Hits the nearest targets up to the weapon's count, one critical roll for each, and moves the
// dead from the enemy list to state.killed.
void arena_attack(RunState& state, const CombatConfig& config, glm::vec3 position, float yaw,
                  const physics::BlockWorld& world) {
    auto targets = arena_targets(state.enemies, position, config, facing(yaw), world);
    stable_sort_by_total(targets);
    const std::size_t n = std::min<std::size_t>(config.weapon.targets, targets.size());
    // A swing with nobody to hit spends no cooldown, so the attack is tried again on the next
    // step.
    if (n == 0) return;
    state.attacks += 1;
    state.attack_cooldown = config.weapon.cooldown;
    state.swing = 1.0f;
    for (std::size_t t = 0; t < n; ++t) {
        Enemy& enemy = state.enemies[targets[t].first];
        const bool critical = fraction(state) < config.player.crit_chance;
        const float damage = critical ? config.weapon.damage * config.player.crit_multiplier : config.weapon.damage;
        // Only damage that health could absorb is reported: 25 against 10 health left shows and
        // counts 10.
        const float shown = std::max(std::min(enemy.hp, damage), 0.0f);
        // A full popup list drops just the popup; the damage is still dealt and counted.
        if (std::isfinite(shown) && shown > 0.0f && state.hit_popups.size() < MAX_HIT_POPUPS)
            state.hit_popups.push_back(
                {enemy.id, enemy.position + glm::vec3(0.0f, 1.55f, 0.0f), shown, std::uint8_t(critical ? 1 : 0)});
        state.damage_by_source[0] += shown;
        enemy.hp -= damage;
        enemy.hit_flash = 0.5f;
        enemy.hit_recoil = 0.5f;
        enemy.hit_dir = hit_direction(position, enemy.position);
        if (critical) state.crits += 1;
        state.hit_marks.push_back({critical, enemy.hp <= 0.0f});
        if (enemy.hp <= 0.0f) {
            // The copy is taken before the enemy leaves the list, so the death can be handled
            // afterwards.
            state.killed.push_back(clone_enemy(enemy));
            state.kills += 1;
            state.kill_pressure += config.enemy.spawn_cost;
        }
    }
    // Removal waits until the loop is done, because the target list holds indices that erasing
    // would shift.
    std::erase_if(state.enemies, [](const Enemy& e) { return e.hp <= 0.0f; });
}

// Grid of unit cells mapping to enemy indices; rebuilt per crowd step.
struct CellKey {
    std::int64_t key;
    bool operator==(const CellKey&) const = default;
};
struct CellKeyHash {
    std::size_t operator()(CellKey k) const noexcept { return std::hash<std::int64_t>{}(k.key); }
};
// Packs the x cell into the high 32 bits and the z cell into the low 32. The mask matters for
// negative z: at (1.5, -0.5) the cells are 1 and -1, and without it the sign bits of -1 would flip
// the x half.
CellKey cell_key(float x, float z) {
    const auto cx = static_cast<std::int64_t>(std::floor(x));
    const auto cz = static_cast<std::int64_t>(std::floor(z));
    return {(cx << 32) ^ (cz & 0xffffffff)};
}

// Moves each enemy by h seconds and runs its strike: wind up in reach, land when the wind-up ends,
// then wait for the cooldown.
void arena_crowd(RunState& state, const CombatConfig& config, glm::vec3 position, const physics::BlockWorld& world,
                 float h) {
    const std::size_t count = state.enemies.size();
    // Neighbours are read from positions frozen here, so the separation push does not depend on
    // which enemies have already moved in this step.
    std::vector<glm::vec3> snapshot(count);
    std::unordered_map<CellKey, std::vector<std::size_t>, CellKeyHash> grid;
    grid.reserve(count * 2 + 1);
    for (std::size_t i = 0; i < count; ++i) {
        snapshot[i] = state.enemies[i].position;
        grid[cell_key(snapshot[i].x, snapshot[i].z)].push_back(i);
    }
    for (std::size_t i = 0; i < count; ++i) {
        Enemy& e = state.enemies[i];
        const float d = horizontal_length(position - e.position);
        e.previous = e.position;
        e.cooldown = std::max(e.cooldown - h, 0.0f);
        // Reach is 1.05 on the level and less than 1.2 in height, so an enemy on a ledge far above
        // or below cannot strike.
        const bool in_reach = std::abs(position.y - e.position.y) < 1.2f && d < 1.05f;
        const auto clear = [&] {
            return !physics::segment_blocked(e.position + glm::vec3(0, 1, 0), position + glm::vec3(0, 1, 0), world,
                                             0.0f);
        };
        // A strike that lands, starts or runs down holds the enemy where it stands; it still
        // turns toward the player below.
        bool holds = true;
        if (in_reach && e.windup > 0.0f) {
            e.windup = std::max(e.windup - h, 0.0f);
            // The strike lands only in the step where the wind-up hits exactly zero, which the
            // clamp above guarantees it can. A wall in between at that moment wastes it.
            if (e.windup == 0.0f && clear() && state.enemy_attacks && !state.dead && !state.won) {
                const float loss = e.damage * (1.0f - config.player.damage_reduction);
                state.hp = std::max(state.hp - loss, 0.0f);
                // Counts the whole loss after reduction, even the part beyond the health that was
                // left.
                state.damage_taken += loss;
                state.hurt_flash = 0.18f;
                if (state.hp <= 0.0f) state.dead = true;
            }
        } else if (in_reach && e.windup == 0.0f && e.cooldown <= 0.0f && clear()) {
            e.windup = config.attack_telegraph;
            // The cooldown starts with the wind-up, not the hit, so attack_interval already
            // includes the telegraph: at 1.5 and 0.5 seconds, a second of waiting follows the
            // strike.
            e.cooldown = e.attack_interval;
        } else if (!in_reach && e.windup > 0.0f) {
            // Leaving reach does not cancel the wind-up. It keeps running and holds the enemy
            // still, and if it ends out of reach nothing lands.
            e.windup = std::max(e.windup - h, 0.0f);
        } else {
            holds = false;
        }
        if (!holds) {
            glm::vec3 separation{0.0f};
            const auto cx = static_cast<std::int64_t>(std::floor(e.position.x));
            const auto cz = static_cast<std::int64_t>(std::floor(e.position.z));
            // The push acts below 0.7 and cells are 1 wide, so the nine cells around the enemy
            // hold every neighbour that matters.
            for (std::int64_t ox = -1; ox <= 1; ++ox)
                for (std::int64_t oz = -1; oz <= 1; ++oz) {
                    // The key must be packed exactly as in cell_key, or neighbours would go
                    // unfound.
                    const auto it = grid.find(CellKey{((cx + ox) << 32) ^ ((cz + oz) & 0xffffffff)});
                    if (it == grid.end()) continue;
                    for (std::size_t j : it->second) {
                        if (j == i) continue;
                        const glm::vec3 diff = e.position - snapshot[j];
                        const float dist = std::sqrt(diff.x * diff.x + diff.y * diff.y + diff.z * diff.z);
                        // The push grows as the gap closes: half strength at 0.35 apart. Enemies
                        // on the same spot are skipped, as there is no direction to divide out.
                        if (dist > 0.001f && dist < 0.7f) separation += diff / dist * ((0.7f - dist) / 0.7f);
                    }
                }
            glm::vec3 steering{0.0f};
            // Enemies stop closing in at 0.82, inside the 1.05 reach, and from there only the push
            // of neighbours moves them.
            if (d > 0.82f) steering = navigation::steer_toward(state.flow, e.position, position, world);
            glm::vec3 v = separation * 1.5f + steering;
            const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            // Caps the combined motion at the enemy's own speed; a weaker one is kept as it is.
            if (len > 1.0f) v /= len;
            physics::slide_footprint(e.position, v * e.speed * h, world);
        }
        // Measured after the slide, so walked counts the ground really covered and does not grow
        // while a wall or a strike holds the enemy.
        const glm::vec3 moved = e.position - e.previous;
        e.walked += std::sqrt(moved.x * moved.x + moved.y * moved.y + moved.z * moved.z);
        // Turns the enemy to the player under the convention of facing. Almost on top of the
        // player there is no clear direction, so the old yaw stays.
        if (d > 0.01f) e.yaw = std::atan2(e.position.x - position.x, e.position.z - position.z);
    }
}

void arena_step(RunState& state, const CombatConfig& config, glm::vec3 position, float yaw,
                const physics::BlockWorld& world, float dt) {
    state.elapsed += dt;
    // Hit marks last for one step and must be read before the next one.
    state.hit_marks.clear();
    // Presentation events age here as in the forest step, so the visuals never show stale ones.
    ability_presentation::age_events(state.presentation, dt);
    // Comes before spawning and crowd movement, since both read this field.
    navigation::update_flow_field(state.flow, position, world);
    const float m = state.elapsed / 60.0f;
    state.swing = std::max(state.swing - 5.0f * dt, 0.0f);
    state.hurt_flash = std::max(state.hurt_flash - dt, 0.0f);
    state.attack_cooldown = std::max(state.attack_cooldown - dt, 0.0f);
    // Regeneration stops at the configured full health.
    state.hp = std::min(state.hp + config.player.regeneration * dt, config.player.hp);
    if (state.spawning) arena_spawning(state, config, position, world, dt, m);
    if (state.auto_attack && state.attack_cooldown <= 0.0f) arena_attack(state, config, position, yaw, world);
    for (Enemy& e : state.enemies) {
        e.hit_flash = std::max(e.hit_flash - dt, 0.0f);
        e.hit_recoil = std::max(e.hit_recoil - dt, 0.0f);
    }
    // Crowd movement runs on gathered time, not on every step: with steps of 0.02 it runs on every
    // second one with h = 0.04. The full amount is passed on and the timer restarts from zero, so
    // no time is lost.
    state.separation_timer += dt;
    if (state.separation_timer >= 0.033333335f) {
        const float h = state.separation_timer;
        state.separation_timer = 0.0f;
        arena_crowd(state, config, position, world, h);
    }
}

}  // namespace

// Forest mode is passed on even when the player is dead, while the arena stands still from that
// moment, its clock included.
void tick(RunState& state, const CombatConfig& config, glm::vec3 position, float yaw, const physics::BlockWorld& world,
          float dt) {
    if (state.mode == RunMode::Forest) {
        forest_run::update(state, config, position, yaw, world, dt);
        return;
    }
    if (state.dead) return;
    arena_step(state, config, position, yaw, world, dt);
}

}  // namespace combat

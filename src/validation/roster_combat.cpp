/*
 * Drives scripted fights inside the running game and checks what they did, either one fight per
 * class with several abilities at once or one fight per ability. A single system, called each
 * frame, waits for the scene to be ready, then turns one running frame counter into a case number
 * and a step within that case. Step 0 resets the run and places the mobs, step 1 provokes
 * abilities that need a trigger, and the fight then advances in fixed time steps until the check
 * step. Later steps take captures and test expiry. Once the chosen range of cases is done, a JSON
 * report is written and the app is asked to exit.
 */
#include "validation/roster_combat.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "app/phases.hpp"
#include "app/probe_status.hpp"
#include "catalogues/classes/ability_presentation.hpp"
#include "catalogues/classes/class_registry.hpp"
#include "catalogues/items/arsenal.hpp"
#include "catalogues/items/progression_upgrades.hpp"
#include "combat/amulet_combat.hpp"
#include "combat/arsenal_combat.hpp"
#include "combat/catalogue_reactive.hpp"
#include "combat/class_combat.hpp"
#include "effects/ability_visuals.hpp"
#include "effects/combat_particles.hpp"
#include "engine/app.hpp"
#include "engine/input/input_plugin.hpp"
#include "engine/query.hpp"
#include "engine/schedule.hpp"
#include "engine/world.hpp"
#include "hud/hud.hpp"
#include "meta/profile.hpp"
#include "run/combat.hpp"
#include "run/combat_calls.hpp"
#include "run/forest_run.hpp"
#include "run/physics.hpp"
#include "run/progression.hpp"
#include "scene/gameplay.hpp"
#include "test_protocol/launch_options.hpp"
#include "test_protocol/test_protocol.hpp"
#include "validation/combat_tests.hpp"

namespace roster_combat {

namespace {

// Fight time added per driven frame, whatever the real frame time, so a case plays the same number
// of equal steps on a fast or a slow machine.
constexpr float STEP = 0.05f;
// High enough for the mobs to take many hits, so later steps of a case still find targets; a case
// that needs a death deals the full remaining health itself.
constexpr float MOB_HEALTH = 100000.0f;
// From this slot on, the unique mode grants an ability without looking for it in the class pool.
constexpr std::uint64_t UNIQUE_FIRST_SLOT = 110;
constexpr std::uint64_t MARKING_SLOT = 31;
// The expiry test raises EXPIRY_UPGRADE and then looks for a trigger event carrying EXPIRY_SLOT,
// although the case itself runs slot 82 or 83.
constexpr std::uint64_t EXPIRY_SLOT = 86;
constexpr std::uint64_t EXPIRY_UPGRADE = 101;
// Slots captured at step 2 in the plain ability mode; the unique mode captures every slot at that
// step and does not need this list.
constexpr std::array<std::uint64_t, 10> EFFECT_CAPTURES = {1, 22, 36, 48, 56, 68, 77, 92, 101, 103};
constexpr std::array<std::uint64_t, 10> DETAIL_CAPTURES = {34, 65, 75, 82, 83, 97, 102, 103, 107, 108};
// Slots for which the unique mode moves the player back and to the side at step 1, after the mobs
// have been placed.
constexpr std::array<std::uint64_t, 6> FAR_START_SLOTS = {32, 51, 52, 75, 82, 83};

constexpr const char* ROSTER_SCOPE =
    "Six learned pool abilities per class, casts, damage, effects and rendering; "
    "not full source execution parity";
constexpr const char* ABILITY_SCOPE =
    "Individual class abilities through native combat/render path; reactive "
    "charge/death/expiry fixtures, not full talent combination parity";

template <std::size_t N>
bool listed(const std::array<std::uint64_t, N>& list, std::uint64_t slot) {
    return std::ranges::find(list, slot) != list.end();
}

// Kept as a world resource because the driver returns after each frame and must pick up where it
// stopped. The frame counter starts only when the warmup has run out, so case arithmetic begins at
// 0.
struct Progress {
    std::uint32_t warmup = 0;
    std::uint32_t frame = 0;
    std::vector<support::json::Node> records;
};

// No slot means a roster case, where the class fights with several abilities together; a slot
// means that ability is tested alone.
struct Case {
    std::uint64_t class_id = 0;
    std::optional<std::uint64_t> slot;
};

// Built anew for each driven frame around references into the world, so nothing may keep it past
// that call.
struct Frame {
    engine::World& world;
    Fight fight;
    physics::PlayerMotion& motion;
};

// The session frozen for captures with the heads-up display up, the camera behind the player.
void frame_scene(Frame& f) {
    // Both positions are set together, so the jump to the case's start leaves no distance between
    // the previous and the current place.
    f.motion.position = f.motion.previous_position = f.fight.player;
    auto& rig = f.world.resource<gameplay::ViewRig>();
    rig.yaw = 0.0f;
    rig.pitch = 0.4f;
    rig.distance = rig.shown_distance = 8.0f;
    auto& ui = f.world.resource<hud::UiState>();
    ui.started = ui.muted = true;
    auto& session = f.world.resource<gameplay::Session>();
    session.paused = session.auto_paused = true;
}

bool any_particle(engine::World& world) {
    for ([[maybe_unused]] engine::Entity e :
         world.query<engine::Entity, engine::With<combat_particles::CombatParticle>>())
        return true;
    return false;
}

// Called once per case, at the check step. A roster case needs some damage from any source and
// ends with a capture; an ability case needs proof that its own slot fired and adds one record to
// the report.
void checks(Frame& f, const Case& c, std::vector<support::json::Node>& records) {
    const auto& s = f.fight.state;
    TEST_CHECK(std::isfinite(s.hp));
    TEST_CHECK(std::ranges::all_of(s.damage_by_source, [](double d) { return std::isfinite(d); }));
    if (!c.slot) {
        double total = 0.0;
        for (double d : s.damage_by_source) total += d;
        TEST_CHECK_MSG(total > 0.0, fmt::format("No combat damage for class {}", c.class_id));
        test_protocol::capture(f.world, fmt::format("roster-combat-{}.png", c.class_id));
        return;
    }
    const std::uint64_t slot = *c.slot;
    TEST_CHECK_MSG(activated(s, slot), fmt::format("Class {}, slot {} never activated", c.class_id, slot));
    const auto& def = arsenal::definition(slot);
    const auto* stats = f.world.get_resource<ability_visuals::RenderStats>();
    // Not every slot needs a profile: without one the record holds an empty presentation node, and
    // without render statistics the peaks are written as 0.
    const auto* profile = profile_for_slot(slot);
    support::json::Node record = support::json::Node::object();
    record.set("class", c.class_id)
        .set("cooldown", test_protocol::widen(s.cooldowns[slot]))
        .set("damage", s.damage_by_source[amulet_combat::damage_source(slot)])
        .set("hp", test_protocol::widen(s.hp))
        .set("passed", true)
        .set("presentation", profile ? presentation_record(*profile, s, stats ? stats->peak_particles : 0,
                                                           stats ? stats->peak_models : 0)
                                     : support::json::Node())
        .set("reference", def.reference ? support::json::Node(*def.reference) : support::json::Node())
        .set("slot", slot);
    records.push_back(std::move(record));
}

// Jumps past the end of the ability in one go: with a duration of 8 the run's clock and the
// effects both move by 8.1, so the 0.1 puts the time clearly beyond the end. The upgrade rank is
// set first, so that it is in place when the duration is read and the effects run.
void expiry(Frame& f, std::uint64_t slot) {
    auto& s = f.fight.state;
    s.progress.ranks[EXPIRY_UPGRADE] = 1;
    const float d = progression::ability_duration(s.progress, slot) + 0.1f;
    s.elapsed += d;
    combat_calls::apply_amulet_effects(s, d, f.fight.config, f.fight.player, f.fight.blocks);
    const bool triggered = std::ranges::any_of(s.presentation.events, [](const ability_presentation::Event& e) {
        return e.slot == EXPIRY_SLOT && e.phase == ability_presentation::Phase::Trigger;
    });
    TEST_CHECK(triggered);
}

// Runs on every frame of a case, after the fight step and the checks, and does nothing for roster
// cases. File names carry class and slot, so the cases do not overwrite each other's captures.
void late_steps(Frame& f, const Case& c, std::uint32_t step) {
    if (!f.fight.ability || !c.slot) return;
    const std::uint64_t s = *c.slot;
    const auto shot = [&](const char* kind) {
        test_protocol::capture(f.world, fmt::format("ability-{}-{}-{}.png", kind, c.class_id, s));
    };
    const std::uint8_t kind = arsenal::definition(s).kind;
    if (step == 2 && (f.fight.unique || listed(EFFECT_CAPTURES, s))) shot("effects");
    // Looks two steps after the effects capture, and only at slots from 32 up whose kind is in
    // this list; other abilities may pass without particles.
    if (step == 4 && s >= 32 && (kind == 2 || kind == 5 || kind == 7 || kind == 8 || kind == 9))
        TEST_CHECK_MSG(any_particle(f.world), fmt::format("Class {}, slot {}: missing cast particles", c.class_id, s));
    // The steps below belong to the unique mode alone. Slot 82, for example, is captured at step 2
    // as effects and at step 10 as detail, is expired at step 24 and captured again at step 25.
    if (!f.fight.unique) return;
    if (step == 5 && s == 78) shot("detail");
    if (step == 10 && listed(DETAIL_CAPTURES, s)) shot("detail");
    if (step == 24 && (s == 82 || s == 83)) expiry(f, s);
    // Taken one frame after the expiry, not in the same step that changes the state.
    if (step == 25 && (s == 82 || s == 83)) shot("expiry");
}

void finish(Frame& f, Progress& progress, CaseRange range, std::size_t cases) {
    if (f.fight.ability) {
        test_protocol::write_report("ability-effects-test.json",
                                    ability_report(std::move(progress.records), range, cases),
                                    "Ability effects report");
        // The vector was moved from above, which leaves its contents unspecified; clearing it
        // makes it empty for certain.
        progress.records.clear();
    } else {
        test_protocol::write_report("roster-combat-test.json", roster_report(range), "Roster combat report");
    }
    f.world.write_message(engine::AppExit::success());
}

// Returns without counting a frame until the test is selected, the scene is presented, the icons
// are loaded and the needed resources exist. No case therefore loses steps to loading.
void run_roster_combat_test(engine::World& world) {
    const bool ability = test_protocol::selected(test_protocol::Driver::AbilityEffects);
    const auto* options = world.get_resource<launch::LaunchOptions>();
    if (!options || !options->scene_test) return;
    if (!ability && !test_protocol::selected(test_protocol::Driver::RosterCombat)) return;
    const auto* status = world.get_resource<launch::ProbeStatus>();
    const auto* icons = world.get_resource<hud::IconCache>();
    if (!status || !status->ready || !status->presented || !icons || !icons->ready) return;
    auto* state = world.get_resource<combat::RunState>();
    const auto* config = world.get_resource<combat::CombatConfig>();
    const auto* blocks = world.get_resource<physics::BlockWorld>();
    auto* motion = world.get_resource<physics::PlayerMotion>();
    if (!state || !config || !blocks || !motion || !world.get_resource<gameplay::ViewRig>() ||
        !world.get_resource<gameplay::Session>() || !world.get_resource<hud::UiState>() ||
        !world.get_resource<gameplay::SceneEpoch>())
        return;
    auto& progress = world.init_resource<Progress>();
    // These frames pass before any case state is touched, and they are not part of the case count.
    if (progress.warmup < WARMUP_FRAMES) {
        ++progress.warmup;
        return;
    }
    const bool unique = launch::has_option(launch::process_arguments(), "--unique-abilities-test");
    // The fight takes the player's place from the motion resource on each frame, so code that
    // moves the player has to write the new place back there.
    Frame f{world, Fight{*state, *config, *blocks, motion->position, ability, unique}, *motion};

    const std::uint32_t n = ability ? ABILITY_CASE_FRAMES : ROSTER_CASE_FRAMES;
    const std::uint32_t check_step = ability ? ABILITY_CHECK_STEP : ROSTER_CHECK_STEP;
    // Every case takes the same number of frames. If n were 30, frame 65 would give i = 2 and step
    // = 5, the sixth frame of the third case.
    const std::uint32_t i = progress.frame / n;
    const std::uint32_t step = progress.frame % n;
    // Both lists and the range are built on the first frame that gets here and then kept, so the
    // case numbers cannot shift during a run.
    static const auto effect_cases = ability_cases(false);
    static const auto unique_cases = ability_cases(true);
    const auto& cases = unique ? unique_cases : effect_cases;
    const std::size_t total = ability ? cases.size() : ROSTER_CLASSES;
    static const CaseRange range = case_range(launch::process_arguments(), total);
    const std::size_t index = range.first + i;
    if (index > range.last) return finish(f, progress, range, total);
    // Roster class ids start at 1 while case numbers start at 0: with --test-cases=2-4 the roster
    // run covers classes 3, 4 and 5.
    const Case c = ability ? Case{cases[index].first, cases[index].second} : Case{index + 1, std::nullopt};

    if (step == 0) {
        // The epoch is raised for each case and handed over as the run's generation, so no two
        // cases of a run share one. The scene is framed afterwards because it copies the player
        // position set here.
        prepare_case(f.fight, c.class_id, c.slot, ++world.resource<gameplay::SceneEpoch>().value);
        // A run starts from the class chosen in the lobby: the player wears that class's skin.
        if (auto* store = world.get_resource<profile::ProfileStore>(); store && !ability)
            store->data.meta.archetype = c.class_id;
        frame_scene(f);
    }
    if (step == 1) {
        // A roster case passes 0, which is harmless: 0 is not a far start slot, and the function
        // returns before its ability part.
        set_off_reactions(f.fight, c.slot.value_or(0));
        f.motion.position = f.motion.previous_position = f.fight.player;
    }
    // Steps 0 up to check_step - 1 advance the fight, so the checks see exactly check_step
    // advances of 0.05. After that only the expiry test moves the fight's clock from here.
    if (step < check_step) advance_fight(f.fight);
    if (step == check_step) checks(f, c, progress.records);
    // Tested on every frame of every case, not just at the check step, so a short peak above the
    // limits is caught as well.
    if (const auto* stats = world.get_resource<ability_visuals::RenderStats>()) {
        TEST_CHECK(stats->particles <= ability_presentation::PARTICLE_LIMIT);
        TEST_CHECK(stats->models <= ability_presentation::MODEL_LIMIT);
    }
    late_steps(f, c, step);
    ++progress.frame;
}

}  // namespace

namespace {

// Mobs closer in for the short-reach projectiles and the abilities that need a mob at hand.
bool near_fixture(std::uint64_t slot) {
    if (slot == 77 || slot == 78 || slot == 97) return true;
    const auto& def = arsenal::definition(slot);
    return def.projectile_speed > 0.0f && def.kind < 2;
}

}  // namespace

// Rebuilds the run for one case. The reset comes first, since all that follows adjusts the fresh
// state; spawning and enemy attacks are switched off, so that the fight consists of the three mobs
// placed below.
void prepare_case(Fight& f, std::uint64_t class_id, std::optional<std::uint64_t> slot, std::uint64_t generation) {
    auto& s = f.state;
    combat::reset_run(s, f.config, generation);
    s.mode = combat::RunMode::Forest;
    s.opening_spawned = true;
    s.spawning = false;
    s.enemy_attacks = false;
    s.progress.class_of = class_id;
    s.progress.ranks.fill(0);
    if (!slot) {
        for (std::uint64_t owned : roster_slots(class_id)) s.progress.ranks[progression::WEAPON_UPGRADES[owned]] = 1;
    } else {
        const auto pool = arsenal::pool(class_id);
        // An ability case ranks its slot only if the class pool holds it or the unique mode allows
        // it from 110 up. Otherwise all ranks stay 0 and the case starts with nothing learned.
        const bool owned = std::ranges::find(pool, *slot) != pool.end() || (f.unique && *slot >= UNIQUE_FIRST_SLOT);
        if (owned) s.progress.ranks[progression::WEAPON_UPGRADES[*slot]] = 1;
    }
    // Class and ranks must be set by now, as the maximum is worked out from the run. Ability cases
    // start at a tenth of it and roster cases at half, leaving room for healing.
    s.hp = forest_run::max_health(s, f.config) * (f.ability ? 0.1f : 0.5f);
    f.player = {0.0f, 0.0f, 5.0f};
    const bool near = f.ability && slot && near_fixture(*slot);
    for (float x : {-0.7f, 0.0f, 0.7f}) {
        const glm::vec3 at = near ? glm::vec3(2.0f * x, 0.0f, 1.0f) : glm::vec3(x, 0.0f, 4.0f);
        forest_run::spawn_enemy(s, 0, combat::KIND_NORMAL, at);
        s.enemies.back().hp = s.enemies.back().max_hp = MOB_HEALTH;
    }
}

// Brings about the conditions that abilities wait for and that a quiet fight would not produce.
// The player's place is copied before a far start moves it, so the marking hits below still come
// from the old place.
void set_off_reactions(Fight& f, std::uint64_t slot) {
    auto& s = f.state;
    const glm::vec3 player = f.player;
    if (f.unique && listed(FAR_START_SLOTS, slot)) f.player = {2.0f, 0.0f, 7.0f};
    if (!f.ability) return;
    s.extras.rage_meter = 100.0f;
    // Both reactive charge counters fire their abilities above 4.
    s.extras.combo_points = 5;
    s.arsenal.soul_charges = 5;
    // Must follow the meter and the two counters set above, as this call is what reads them.
    catalogue_reactive::update_reactive_abilities(s, 0.01f, f.config, f.player, f.blocks);
    if (slot == MARKING_SLOT) {
        TEST_CHECK(!s.enemies.empty());
        const std::uint32_t first = s.enemies.front().id;
        // Hits for 1 damage until the marking cooldown starts, then once more while it runs. The
        // limit of 200 keeps the test from hanging if it never starts; the mob loses at most 201
        // of its 100000 health.
        for (int i = 0; i < 200 && !(s.extras.marking_cooldown > 0.0f); ++i)
            forest_run::damage_enemy(s, first, 1.0f, 19, player, f.config, f.blocks);
        forest_run::damage_enemy(s, first, 1.0f, 19, player, f.config, f.blocks);
    }
    const auto redemption = arsenal::slot_of("redemption");
    TEST_CHECK_MSG(redemption.has_value(), "assertion failed: redemption has a weapon slot");
    if (slot == *redemption)
        for (int i = 0; i < 200 && s.arsenal.bursts.empty(); ++i) progression::try_redemption(s, {0.0f, 0.0f, 3.0f});
    const auto flame = arsenal::slot_of("call_of_flame");
    TEST_CHECK_MSG(flame.has_value(), "assertion failed: call_of_flame has a weapon slot");
    if (slot == *flame)
        arsenal_combat::call_of_flame_trigger(s, class_combat::next_object_id(s), 82, {0.0f, 0.0f, 3.0f}, std::nullopt);
    if (slot == 53 || slot == 109) {
        // An active mark decides the target, else the first mob. With no mobs left the id 0
        // matches nothing and the check below fails.
        const std::uint32_t target = s.arsenal.mark.active ? s.arsenal.mark.enemy
                                     : s.enemies.empty()   ? 0
                                                           : s.enemies.front().id;
        const auto enemy = std::ranges::find(s.enemies, target, &combat::Enemy::id);
        TEST_CHECK_MSG(enemy != s.enemies.end(), "assertion failed: the focus target is alive");
        // Slot 53 needs a death, so the hit equals the health the target has left at this moment;
        // slot 109 only needs a hit, and 100 leaves the mob alive.
        const float amount = slot == 53 ? enemy->hp : 100.0f;
        forest_run::damage_enemy(s, target, amount, 0, enemy->position, f.config, f.blocks);
    }
}

// One fixed step of the fight. Ability cases also advance the run's clock, the swing timers, the
// player's attacks and the projectiles; roster cases run only the weapons and the amulet effects.
void advance_fight(Fight& f) {
    auto& s = f.state;
    constexpr float YAW = 0.0f;
    if (f.ability) {
        s.elapsed += STEP;
        // Clamped at 0, so a timer at 0.03 ends at 0 and not at -0.02.
        for (float& t : s.swing_timers) t = std::max(t - STEP, 0.0f);
        forest_run::player_attacks(s, f.config, f.player, YAW, f.blocks);
        forest_run::update_projectiles(s, STEP, f.config, f.player, f.blocks);
    }
    combat_calls::update_weapons(s, f.config, f.player, YAW, f.blocks);
    combat_calls::apply_amulet_effects(s, STEP, f.config, f.player, f.blocks);
}

// The order of this list is what --test-cases counts in. The unique slots come after the class
// abilities, so a number that names a class ability means the same case in both modes. Ids without
// a registered class are skipped.
std::vector<std::pair<std::uint64_t, std::uint64_t>> ability_cases(bool unique) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> cases;
    for (std::uint64_t id = 1; id <= ROSTER_CLASSES; ++id)
        if (const auto* entry = class_registry::class_of(id))
            for (std::uint64_t slot : entry->ability_slots) cases.emplace_back(id, slot);
    if (unique) {
        // Slots 110 to 117 run with class id 0, while 118 and 119 are tied to classes 6 and 2: ten
        // extra cases in all.
        for (std::uint64_t slot = 110; slot <= 117; ++slot) cases.emplace_back(0, slot);
        cases.emplace_back(6, 118);
        cases.emplace_back(2, 119);
    }
    return cases;
}

// The first six of the pool in its own order, or the whole pool if it is shorter.
std::vector<std::uint64_t> roster_slots(std::uint64_t class_id) {
    auto pool = arsenal::pool(class_id);
    if (pool.size() > 6) pool.resize(6);
    return pool;
}

// Returns a pointer into the shared profile table, not a copy, or null when no profile names the
// slot.
const ability_presentation::Profile* profile_for_slot(std::uint64_t slot) {
    for (const auto& p : *ability_presentation::PROFILES)
        if (p.slot == slot) return &p;
    return nullptr;
}

support::json::Node presentation_record(const ability_presentation::Profile& profile, const combat::RunState& state,
                                        std::uint64_t peak_particles, std::uint64_t peak_models) {
    support::json::Node events = support::json::Node::array();
    // The counts go out as a bare array in index order, so a reader of the report must know the
    // meaning by position.
    for (std::uint64_t count : state.presentation.counts) events.push(count);
    support::json::Node r = support::json::Node::object();
    r.set("cast", profile.cast)
        .set("class_id", profile.class_id)
        .set("events", std::move(events))
        .set("identity", profile.identity)
        .set("impact", profile.hit)
        .set("model", profile.model)
        .set("particle", profile.particle)
        .set("projectile", profile.projectile)
        .set("reference", profile.reference)
        .set("render_peak_models", peak_models)
        .set("render_peak_particles", peak_particles)
        .set("sound", profile.cast_sound);
    return r;
}

// Reads the zero-based, inclusive range from --test-cases=first-last; without the option every
// case runs. The first matching argument counts.
CaseRange case_range(std::span<const std::string> args, std::size_t cases) {
    constexpr std::string_view PREFIX = "--test-cases=";
    const auto arg = std::ranges::find_if(args, [&](const std::string& a) { return a.starts_with(PREFIX); });
    if (arg == args.end()) {
        // An empty list must be caught here, since cases - 1 would wrap around to a huge number.
        TEST_CHECK(cases > 0);
        return {0, cases - 1};
    }
    const std::string_view text = std::string_view(*arg).substr(PREFIX.size());
    const auto invalid = [&] { test_protocol::check_failed(fmt::format("Invalid --test-cases: {}", text)); };
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos) invalid();
    CaseRange range;
    const auto read = [&](std::string_view part, std::size_t& value) {
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        // The whole part has to be one number. "3-7-9" splits at the first dash, the second part
        // "7-9" stops after the 7, and the option is rejected; so are "-5", with its empty first
        // part, and a number too large for the type.
        if (part.empty() || error != std::errc() || end != part.data() + part.size()) invalid();
    };
    read(text.substr(0, dash), range.first);
    read(text.substr(dash + 1), range.last);
    // The last case is included in the run, so it must be below the count: of 40 cases, 0-39 is
    // the widest range.
    if (range.first > range.last || range.last >= cases) invalid();
    return range;
}

namespace {

// A run over only some of the cases says which, and counts only those.
void name_part(support::json::Node& report, CaseRange range, std::size_t total) {
    // A full run gets no part entry. For 0-9 of 40 the report carries first_case 0, last_case 9
    // and of 40.
    if (range.first == 0 && range.last + 1 == total) return;
    support::json::Node part = support::json::Node::object();
    part.set("first_case", static_cast<std::uint64_t>(range.first))
        .set("last_case", static_cast<std::uint64_t>(range.last))
        .set("of", static_cast<std::uint64_t>(total));
    report.set("part", std::move(part));
}

// Both ends count, so 2-4 covers 3 cases. The unsigned subtraction relies on first not exceeding
// last, which the range reading checks.
std::uint64_t covered(CaseRange range) { return static_cast<std::uint64_t>(range.last - range.first + 1); }

}  // namespace

support::json::Node ability_report(std::vector<support::json::Node> records, CaseRange range, std::size_t total) {
    support::json::Node list = support::json::Node::array();
    for (auto& r : records) list.push(std::move(r));
    support::json::Node report = support::json::Node::object();
    // This number follows the range that was run, while the class count next to it is the full
    // roster even for a partial run.
    report.set("abilities", covered(range))
        .set("classes", ROSTER_CLASSES)
        .set("muted", true)
        .set("passed", true)
        .set("records", std::move(list))
        .set("scope", ABILITY_SCOPE);
    name_part(report, range, total);
    return report;
}

support::json::Node roster_report(CaseRange range) {
    support::json::Node report = support::json::Node::object();
    report.set("classes", covered(range)).set("muted", true).set("passed", true).set("scope", ROSTER_SCOPE);
    name_part(report, range, ROSTER_CLASSES);
    return report;
}

// A running cooldown proves a cast for every kind. Triggered abilities may fire without one, so
// for them damage from their source, an active mark or a faerie mark counts too; any other kind
// without a cooldown has not fired.
bool activated(const combat::RunState& state, std::uint64_t slot) {
    if (state.cooldowns[slot] > 0.0f) return true;
    if (arsenal::definition(slot).kind != arsenal::KIND_TRIGGERED) return false;
    return state.damage_by_source[amulet_combat::damage_source(slot)] > 0.0 || state.arsenal.mark.active ||
           !state.extras.faerie_marks.empty();
}

void add_roster_combat_test(engine::App& app) {
    // Can be registered in every launch, because the system returns at once unless a scene test
    // with one of its two drivers is selected.
    app.add_systems(engine::PreUpdate, run_roster_combat_test | engine::in_set<phases::TestDrive>());
}

}  // namespace roster_combat

/*
 * Walks the armory's pages and a few staged fights by frame number: a frame sets state directly,
 * and some frames later another checks the outcome or captures a picture. arsenal_stages hands
 * frames up to 672 to the arsenal group and those from 672 on to the class depth group, while
 * menu_parity_stages splits its frames at 1150 and 1216 between the parity, rebuild and warm
 * groups. The groups share the profile, the run state and the armory state, so the frames must
 * come in order. prepare_walk_from recreates the profile state for a walk that starts part way. A
 * failed check does not return, and a group that gets to its end logs a pass line.
 */
#include "armory/native_ui_arsenal_test.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "armory/ability_tooltip.hpp"
#include "armory/armory_state.hpp"
#include "armory/test_input.hpp"
#include "catalogues/classes/class_progression.hpp"
#include "catalogues/items/progression_upgrades.hpp"
#include "combat/class_combat.hpp"
#include "engine/audio/audio_plugin.hpp"
#include "engine/prelude.hpp"
#include "engine/ui/style.hpp"
#include "engine/ui/ui_layout.hpp"
#include "engine/window/window.hpp"
#include "hud/hud.hpp"
#include "hud/toasts.hpp"
#include "meta/meta_progress.hpp"
#include "meta/profile.hpp"
#include "meta/run_results.hpp"
#include "run/combat.hpp"
#include "run/forest_run.hpp"
#include "run/physics.hpp"
#include "scene/gameplay_state.hpp"
#include "test_protocol/launch_options.hpp"
#include "test_protocol/test_protocol.hpp"
#include "validation/icon_audit.hpp"

namespace armory {

namespace {

using Kind = ArmoryAction::Kind;
namespace cp = class_progression;

// The run clock when the live fight began; the fight is judged half a second later.
struct FightClock {
    // Empty until frame 616 stores the run's elapsed time. Frame 628 stops the test if it is still
    // empty, since there would be no span to measure.
    std::optional<float> started;
};

using ArsenalStage = test_input::Frame;

ArsenalStage arsenal_stage_of(engine::World& world, std::uint32_t n) { return test_input::frame_of(world, n); }

using test_protocol::capture;
using test_protocol::resize_window;

// The driver's check context already logs the frame a failure stops at.
[[noreturn]] void fail(const ArsenalStage&, const std::string& message) { test_protocol::check_failed(message); }
// Does not return when the condition is false, so the code after it may rely on the condition.
// Frame 1022, for example, checks that active_specs has at least 3 entries and then reads entry 2.
void check(const ArsenalStage& s, bool holds, std::string_view what) {
    if (!holds) fail(s, "assertion failed: " + std::string(what));
}
template <class A, class B>
void check_eq(const ArsenalStage& s, const A& found, const B& expected, std::string_view what) {
    // The two types may differ as long as values_equal accepts the pair and show_value can print
    // both. The expected values are mostly written with an exact type, such as std::uint8_t{1}, to
    // match the field they are compared with.
    if (!support::detail::values_equal(found, expected))
        fail(s, "assertion failed: " + std::string(what) + " (found " + support::detail::show_value(found) +
                    ", expected " + support::detail::show_value(expected) + ")");
}

// Compares the whole action, not just its kind. check_starters depends on this to tell the
// starting ability 35 from 34.
bool control_shown(engine::World& world, const ArmoryAction& wanted) {
    for (const ArmoryAction& action : world.query<const ArmoryAction&>())
        if (action == wanted) return true;
    return false;
}

using test_input::some_text_contains;

void check_muted(const ArsenalStage& s) {
    // The linear volume must be exactly 0, so a merely quiet one fails as well.
    check_eq(s, s.world.resource<engine::GlobalVolume>().volume.to_linear(), 0.0f, "global volume is silent");
}

// Without launch options in the world, default ones give the path. commit and reload both come
// through here, so a save is read back from the file it was written to.
std::filesystem::path profile_file(engine::World& world) {
    const auto* options = world.get_resource<launch::LaunchOptions>();
    return profile::profile_path(options ? *options : launch::LaunchOptions{});
}

// Reads from disk instead of the live s.profile, so the checks at frames 996 and 1150 judge what
// was really saved.
profile::ProfileStore reload(engine::World& world) { return profile::load_profile(profile_file(world)); }

// The loaded talents are validated against the talent_xp loaded with them, not against the live
// profile's amount.
void check_reloaded(const ArsenalStage& s, const profile::ProfileStore& loaded) {
    check(s, loaded.writable && loaded.data.meta.valid(loaded.data.talent_xp),
          "loaded.writable && loaded.data.meta.valid(loaded.data.talent_xp)");
}

// Takes the profile by value: the caller edits a copy and hands it over, or passes a copy of the
// live data just to save it. A failed save stops the test with the reason the store gives.
void commit(const ArsenalStage& s, profile::Profile candidate) {
    const auto saved = profile::commit_profile(s.profile, std::move(candidate), profile_file(s.world));
    if (!saved) fail(s, "profile commit: " + saved.error());
}

// Back to the armory's first page over a run that stands still.
void back_to_armory(ArsenalStage& s) {
    s.ui.started = false;
    s.session.paused = true;
    s.a.open = false;
    s.a.page = 0;
    s.a.dirty = true;
}

// Drops the focus and, unless a selection is passed, goes back to selection 0, so nothing chosen
// on the previous page carries over. The codex frames pass FIRST_CODEX_ENTRY instead.
void show_page(ArsenalStage& s, std::uint64_t page, std::uint64_t selected = 0) {
    s.a.page = page;
    s.a.selection = selected;
    s.a.focus.reset();
    s.a.dirty = true;
}

glm::vec3 player_position(engine::World& world) { return world.resource<physics::PlayerMotion>().position; }

void remove_enemies(combat::RunState& state) { state.enemies.clear(); }

// Finds the new enemy by the id that spawn_enemy returned, not by its place in the list. Both hp
// and max_hp become 100000, so it starts at full health and outlasts the fight.
std::uint32_t spawn_sturdy(combat::RunState& state, glm::vec3 at) {
    const std::uint32_t id = forest_run::spawn_enemy(state, 0, combat::KIND_NORMAL, at);
    for (combat::Enemy& enemy : state.enemies)
        if (enemy.id == id) enemy.hp = enemy.max_hp = 100000.0f;
    return id;
}

// Both prepared fights call this so that no cooldown, slot timer, swing timer or attack mark from
// earlier frames delays or alters the first attacks.
void clear_slot_values(combat::RunState& state) {
    state.cooldowns.fill(0.0f);
    state.slot_timers.fill(0.0f);
    state.swing_timers.fill(0.0f);
    state.class_effects.attack_marks.fill(0);
}

// Weapon slot s books its damage under entry s below 12 and under s + 2 from there on.
constexpr std::size_t damage_source(std::size_t slot) { return slot < 12 ? slot : slot + 2; }

// A fight with six weapons against three enemies that do not die.
void prepare_live_fight(ArsenalStage& s) {
    combat::RunState& state = s.state;
    remove_enemies(state);
    // With spawning and enemy attacks off, the fight consists of the three enemies placed below,
    // and they do not strike back.
    state.spawning = false;
    state.enemy_attacks = false;
    state.progress.pending = 0;
    state.progress.loot.reset();
    state.progress.loot_queue.clear();
    // The ranks must be zeroed before the six are set, or weapons from the earlier run would be
    // counted too. The count then proves that the six numbers are weapon upgrades: if one of them
    // were missing from WEAPON_UPGRADES, it would come to 5 and the check would fail.
    state.progress.ranks.fill(0);
    for (std::size_t upgrade : {34, 35, 36, 39, 40, 45}) state.progress.ranks.at(upgrade) = 1;
    clear_slot_values(state);
    std::size_t owned = 0;
    for (std::uint64_t upgrade : progression::WEAPON_UPGRADES) owned += state.progress.ranks.at(upgrade) > 0 ? 1 : 0;
    check_eq(s, owned, std::size_t{6}, "owned weapon slots");
    state.arsenal = combat::Arsenal{};
    auto& rig = s.world.resource<gameplay::ViewRig>();
    rig.yaw = 0.0f;
    rig.pitch = 0.45f;
    const glm::vec3 player = player_position(s.world);
    // The offsets are added to the player's current position, so the setup holds wherever the run
    // has left the player: two enemies 3 units away along negative z and 1 unit to either side,
    // one straight ahead at 5.
    for (glm::vec3 offset : {glm::vec3(-1, 0, -3), glm::vec3(1, 0, -3), glm::vec3(0, 0, -5)})
        spawn_sturdy(state, player + offset);
    s.session.paused = false;
    // Taken from the run's own clock and not from the frame count, so slow or fast rendering does
    // not change how much fighting is judged at frame 628.
    s.world.resource<FightClock>().started = state.elapsed;
    resize_window(s.world, 1920, 1080);
}

// Class 1 must have 40 nodes and the other class 39, which add up to the 79 in the pass line. A
// class without a tree counts as 0 nodes and fails the comparison, before its branches are read.
void check_tree(const ArsenalStage& s) {
    const std::uint64_t c = s.profile.data.meta.archetype;
    const cp::Tree* tree = cp::tree_of(c);
    const std::size_t nodes = tree ? tree->nodes.size() : 0;
    check_eq(s, nodes, std::size_t{c == 1 ? 40u : 39u}, "talent tree nodes of class " + std::to_string(c));
    const std::string branch = cp::branches(c)[0];
    check(s, some_text_contains(s.world, branch), "talent page shows its first branch \"" + branch + "\"");
}

// The Exploration branch of the frost class bought up to its capstone, and two drops of its gear.
void buy_frost_exploration(ArsenalStage& s) {
    // The purchases go into a copy that is committed once at the end, so a refused purchase stops
    // the test with the live profile unchanged.
    profile::Profile candidate = s.profile.data;
    const cp::Tree* tree = cp::tree_of(2);
    if (!tree) fail(s, "class 2 has no talent tree");
    // The index i is used for both the tree's nodes and the profile's talents, so the two must
    // keep the same order.
    for (std::size_t i = 0; i < tree->nodes.size(); ++i) {
        const cp::Talent& node = tree->nodes[i];
        // Skips the other branches and the rows from 6 on. The capstone is bought by name after
        // the loop.
        if (node.branch != 2 || node.row >= 6) continue;
        // Both limits are tested again before each rank. At 29 points one more rank is bought; at
        // 30 the loop ends even if the node has ranks left, and the remaining nodes pass without a
        // purchase.
        while (cp::branch_points(candidate.meta, 2) < 30 && candidate.meta.talents.at(i) < node.max_rank)
            check(s, candidate.meta.change_talent(i, true, candidate.talent_xp),
                  "candidate.meta.change_talent(i, true, candidate.talent_xp)");
    }
    const auto elemental = cp::node(2, "water_elemental");
    if (!elemental) fail(s, "class 2 has no talent \"water_elemental\"");
    // Bought last, when the branch already holds its points; change_talent has to accept it in
    // that state. This is the talent that check_starters and prepare_frost_fight depend on.
    check(s, candidate.meta.change_talent(*elemental, true, candidate.talent_xp),
          "candidate.meta.change_talent(water_elemental, true, candidate.talent_xp)");
    commit(s, std::move(candidate));
}

// Queues two discoveries, "class-depth-mage-0" and "class-depth-mage-4". Queued at frame 748, they
// must show up as collected[0] and collected[4] by frame 752.
void drop_frost_gear(ArsenalStage& s) {
    for (std::uint64_t piece : {0, 4})
        s.state.discoveries.push_back(combat::BossKill{"class-depth-mage-" + std::to_string(piece), 2, piece, true});
}

// Frame 592 found 34 as the starter of class 2. Once the capstone is learned the granted ability
// must be 35, and the page must offer the new one in place of the old, not beside it.
void check_starters(const ArsenalStage& s) {
    check_eq(s, cp::granted_upgrade(s.profile.data.meta), std::uint64_t{35}, "granted starting ability");
    const auto replacement = ArmoryAction::of(Kind::StartingAbility, progression::WEAPON_UPGRADES[20]);
    const auto default_starter = ArmoryAction::of(Kind::StartingAbility, progression::WEAPON_UPGRADES[19]);
    check(s, control_shown(s.world, replacement), "control StartingAbility(35) is shown");
    check(s, !control_shown(s.world, default_starter), "control StartingAbility(34) is gone");
}

void prepare_frost_fight(ArsenalStage& s) {
    combat::RunState& state = s.state;
    // These checks come before the reset below, while the run still has what it started with: the
    // learned talent, rank 1 in the replacement 35 and rank 0 in the default 34.
    check(s, s.ui.started, "ui.started");
    check(s, class_combat::learned(state, "water_elemental"), "state.class_has(\"water_elemental\")");
    check_eq(s, state.progress.ranks.at(34), std::uint8_t{0}, "state.progress.ranks[34]");
    check_eq(s, state.progress.ranks.at(35), std::uint8_t{1}, "state.progress.ranks[35]");
    check(s, !state.progress.permanent_blade, "!state.progress.permanent_blade");
    remove_enemies(state);
    state.spawning = false;
    state.auto_attack = true;
    state.enemy_attacks = false;
    state.class_effects = combat::new_class_effects();
    state.arsenal = combat::Arsenal{};
    clear_slot_values(state);
    spawn_sturdy(state, player_position(s.world) + glm::vec3(0, 0, -4));
    s.session.paused = false;
}

// Returns false in one case: at frame 628, while the fight is younger than half a second. That
// tells the caller the frame's work is not done yet; the other frames return true.
bool arsenal_group(ArsenalStage& s) {
    auto& meta = s.profile.data.meta;
    auto& state = s.state;
    switch (s.n) {
        case 584:
            back_to_armory(s);
            state.dead = false;
            state.won = false;
            state.progress.pending = 0;
            state.progress.loot.reset();
            resize_window(s.world, 1920, 1080);
            break;
        case 592:
            check_eq(s, meta.archetype, std::uint64_t{2}, "meta.archetype after the class button");
            check_eq(s, meta.starter, std::uint64_t{34}, "meta.starter of class 2");
            capture(s.world, "arsenal-arcanist-desktop.png");
            break;
        case 596: resize_window(s.world, 1024, 720); break;
        case 602: capture(s.world, "arsenal-arcanist-compact.png"); break;
        case 616:
            check(s, s.ui.started, "ui.started");
            check_eq(s, state.progress.class_of, std::uint64_t{2}, "the run's class");
            prepare_live_fight(s);
            break;
        case 628: {
            const auto started = s.world.resource<FightClock>().started;
            if (!started) fail(s, "combat start clock");
            // A fight that began at 12.0 on the run clock is judged from 12.5 on. Until then the
            // function leaves before any check or capture of this frame.
            if (state.elapsed - *started < 0.5f) return false;
            check(s, state.arsenal.shield > 0.0f, "state.arsenal.shield > 0.");
            // Entry 14 belongs to weapon slot 12, as damage_source maps it, so the sum leaves out
            // slots 0 to 11. It is above 0 only if a weapon from slot 12 on has done damage.
            const double later =
                std::accumulate(state.damage_by_source.begin() + 14, state.damage_by_source.end(), 0.0);
            check(s, later > 0.0, "damage from sources 14 on > 0");
            capture(s.world, "arsenal-combat-desktop.png");
            break;
        }
        case 634:
            // The list is emptied first so that front() below is the boss. The check for an empty
            // list must stay ahead of front(), which is undefined on an empty vector.
            remove_enemies(state);
            state.arsenal = combat::Arsenal{};
            state.auto_attack = false;
            forest_run::spawn_boss(state, 0, player_position(s.world) + glm::vec3(0, 0, -4));
            check(s, !state.enemies.empty(), "the boss is spawned");
            check_eq(s, state.enemies.front().family, std::uint64_t{4}, "mob family of boss row 0");
            break;
        case 640: capture(s.world, "arsenal-lumberjack.png"); break;
        case 654: back_to_armory(s); break;
        case 664:
            check_eq(s, meta.archetype, std::uint64_t{1}, "meta.archetype after the class button");
            capture(s.world, "arsenal-vanguard-leather.png");
            break;
        case 672:
            check_muted(s);
            test_protocol::log_pass("ARSENAL_NATIVE",
                                    "class_buttons_starters_six_slots_real_combat_leather_humanoid_boss_muted");
            // The budget for the talent purchases in the class depth frames that follow.
            // prepare_walk_from gives the same amount to a walk that starts after this frame.
            s.profile.data.talent_xp = 50000;
            break;
        default: break;
    }
    return true;
}

void class_depth_group(ArsenalStage& s) {
    auto& meta = s.profile.data.meta;
    auto& state = s.state;
    const auto rank = [&](std::size_t node) { return meta.talents.at(node); };
    switch (s.n) {
        // The same steps serve two visits, at 684 and 724. The class number goes into the file
        // name, so the pictures of two classes do not overwrite each other.
        case 684:
        case 724:
            check_tree(s);
            capture(s.world, "class-depth-tree-" + std::to_string(meta.archetype) + "-desktop.png");
            break;
        case 694:
        case 714:
            check_tree(s);
            capture(s.world, "class-depth-tree-" + std::to_string(meta.archetype) + "-compact.png");
            break;
        case 688: resize_window(s.world, 1024, 720); break;
        case 718: resize_window(s.world, 1920, 1080); break;
        // The two classes hold different talents: class 1 has node 0 and not node 1, class 2 the
        // reverse. If switching mixed up or lost a build, one of these two frames would see the
        // wrong ranks.
        case 736:
            check_eq(s, meta.archetype, std::uint64_t{1}, "meta.archetype");
            check_eq(s, rank(0), std::uint8_t{1}, "class 1 talent 0 after switching back");
            check_eq(s, rank(1), std::uint8_t{0}, "class 1 talent 1 after switching back");
            break;
        case 744:
            check_eq(s, meta.archetype, std::uint64_t{2}, "meta.archetype");
            check_eq(s, rank(1), std::uint8_t{1}, "class 2 talent 1 after switching back");
            check_eq(s, rank(0), std::uint8_t{0}, "class 2 talent 0 after switching back");
            break;
        case 748:
            buy_frost_exploration(s);
            drop_frost_gear(s);
            break;
        case 752:
            check(s, meta.collected[0] && meta.collected[4],
                  "profile.data.meta.collected[0] && profile.data.meta.collected[4]");
            // Passes a copy of the live data, which now includes the collected gear, so that the
            // reload at frame 996 reads a current file.
            commit(s, s.profile.data);
            s.a.dirty = true;
            break;
        case 754:
            check_starters(s);
            capture(s.world, "fixed-class-talent-starter.png");
            break;
        case 760: prepare_frost_fight(s); break;
        case 982:
            check(s, state.class_effects.elemental.has_value(), "the frost run has summoned its elemental");
            // Slot 20 books under entry 22, because slots from 12 on are shifted by 2.
            check(s, state.damage_by_source.at(damage_source(20)) > 0.0, "damage of weapon slot 20 > 0");
            capture(s.world, "class-depth-snow-golem.png");
            break;
        case 996: {
            const profile::ProfileStore loaded = reload(s.world);
            check_reloaded(s, loaded);
            const auto& builds = loaded.data.meta.class_builds;
            // Class 2 is the active one by now, so the talents of class 1 have to come from its
            // stored build. The size and the presence of the build are tested before it is
            // dereferenced.
            if (builds.size() < 2 || !builds[1]) fail(s, "the saved profile has no build of class 1");
            check(s, !builds[1]->talents.empty() && builds[1]->talents[0] > 0, "class 1 build keeps talent 0");
            check_muted(s);
            test_protocol::log_pass("CLASS_DEPTH_NATIVE",
                                    "79_nodes_class_switch_purchase_gear_drops_save_reload_frost_starter_live_snow_"
                                    "golem_muted");
            break;
        }
        default: break;
    }
}

// --- pages side by side, rebuilt menus, warm look ----------------------------------------------

void parity_capture(ArsenalStage& s, std::string_view name) {
    capture(s.world, "menu-parity-" + std::string(name) + ".png");
}

void parity_group(ArsenalStage& s) {
    auto& meta = s.profile.data.meta;
    switch (s.n) {
        case 1000: {
            // Both the queue and the toast on screen are cleared, so that no earlier message shows
            // up in the page pictures.
            auto& toasts = s.world.resource<toasts::Toasts>();
            toasts.queue.clear();
            toasts.current.reset();
            s.ui.started = false;
            s.state.auto_attack = false;
            s.state.spawning = false;
            s.a.open = false;
            s.a.page = 0;
            s.a.dirty = true;
            resize_window(s.world, 1920, 1080);
            break;
        }
        case 1008: parity_capture(s, "character-wide"); break;
        case 1012: show_page(s, 4); break;
        case 1022: {
            check(s, meta.active_specs.size() >= 3, "meta.active_specs covers class 2");
            check_eq(s, meta.active_specs[2], std::uint64_t{1}, "active specialisation of class 2");
            // Starting from 0u makes the sum an unsigned, so it is not confined to the byte range
            // of the single ranks.
            const unsigned spent = std::accumulate(meta.talents.begin(), meta.talents.end(), 0u);
            check_eq(s, spent, 1u, "ranks learned in specialisation 1");
            break;
        }
        // Specialisation 0 is active again here. The rank learned in specialisation 1 is looked up
        // at frame 1150 in the reloaded profile, which shows that switching away did not lose it.
        case 1030: check_eq(s, meta.active_specs.at(2), std::uint64_t{0}, "active specialisation of class 2"); break;
        case 1036: parity_capture(s, "talents-wide"); break;
        case 1040: show_page(s, 7); break;
        case 1050: check_eq(s, s.a.page, std::uint64_t{0}, "page after Done"); break;
        case 1052: show_page(s, 0); break;
        case 1060: parity_capture(s, "preparation-wide"); break;
        case 1064: show_page(s, 3, FIRST_CODEX_ENTRY); break;
        case 1072: parity_capture(s, "codex-wide"); break;
        case 1076: show_page(s, 1); break;
        case 1084: parity_capture(s, "collection-wide"); break;
        case 1088: show_page(s, 2); break;
        case 1096: parity_capture(s, "loot-wide"); break;
        case 1100:
            show_page(s, 7);
            resize_window(s.world, 1024, 720);
            break;
        case 1108: parity_capture(s, "character-compact"); break;
        case 1112: show_page(s, 0); break;
        case 1120: parity_capture(s, "preparation-compact"); break;
        case 1124: show_page(s, 3, FIRST_CODEX_ENTRY); break;
        case 1132: parity_capture(s, "codex-compact"); break;
        case 1144:
            check_eq(s, s.a.page, std::uint64_t{5}, "page after Tab(5)");
            capture(s.world, "menu-parity-achievements-compact.png");
            break;
        case 1150: {
            const profile::ProfileStore loaded = reload(s.world);
            check_reloaded(s, loaded);
            const auto& specs = loaded.data.meta.talent_specs;
            // The outer size and the stored specialisation are tested before the dereference, and
            // the emptiness check below has to come before front().
            if (specs.size() < 3 || !specs[2][1]) fail(s, "the saved profile has no specialisation 1 of class 2");
            check(s, !specs[2][1]->empty(), "specialisation 1 of class 2 holds ranks");
            check_eq(s, specs[2][1]->front(), std::uint8_t{1}, "saved rank of node 0 in specialisation 1");
            test_protocol::log_pass("MENU_PARITY_NATIVE",
                                    "character_preparation_codex_collection_specs_save_reload_wide_compact");
            break;
        }
        default: break;
    }
}

void rebuild_group(ArsenalStage& s) {
    auto& meta = s.profile.data.meta;
    using Perks = std::array<std::uint8_t, 2>;
    // Paired so that one check covers both values and a failure prints them together.
    const auto page_and_selection = [&] { return std::pair{s.a.page, s.a.selection}; };
    switch (s.n) {
        case 1152:
            s.a.page = 0;
            s.a.focus = ArmoryAction::of(Kind::Select, 34);
            s.a.dirty = true;
            resize_window(s.world, 1920, 1080);
            break;
        case 1158: capture(s.world, "menu-rebuild-tooltip-wide.png"); break;
        case 1164:
            s.a.page = 1;
            s.a.selection = 4;
            s.a.gear_position = 4;
            s.a.focus.reset();
            s.a.dirty = true;
            break;
        case 1170:
            check_eq(s, page_and_selection(), std::pair<std::uint64_t, std::uint64_t>{1, 4}, "(page, selected)");
            break;
        case 1176:
            check_eq(s, page_and_selection(), std::pair<std::uint64_t, std::uint64_t>{7, 4},
                     "(page, selected) on the character page");
            break;
        // A pending purchase lives apart from the profile: meta.perks stays at {1, 0} while
        // pending_perks already holds {2, 0}. Undo at frame 1190 drops the pending pair and leaves
        // the profile as it was.
        case 1184: {
            check_eq(s, meta.perks, Perks{1, 0}, "meta.perks while a purchase is pending");
            if (!s.a.pending_perks) fail(s, "assertion failed: a.perk_draft is present");
            check_eq(s, *s.a.pending_perks, std::pair<std::uint8_t, std::uint8_t>{2, 0}, "a.perk_draft");
            break;
        }
        case 1190:
            check_eq(s, meta.perks, Perks{1, 0}, "meta.perks after undo");
            check(s, !s.a.pending_perks.has_value(), "no pending perk selection after undo");
            break;
        // The refund goes from {1, 0} to {0, 0}, so this group needs the first perk to be owned
        // when it starts.
        case 1202: check_eq(s, meta.perks, Perks{0, 0}, "meta.perks after the refund"); break;
        case 1216:
            test_protocol::log_pass("MENU_REBUILD_NATIVE",
                                    "home_tooltip_gear_context_reward_draft_confirm_undo_refund");
            break;
        default: break;
    }
}

// Checks that the tooltip sits beside the first tile found for this ability, since the same
// ability can appear in more than one place on the page.
void check_tooltip_anchor(const ArsenalStage& s, const ArmoryAction& starter) {
    std::optional<float> right_edge;
    for (auto [hover, action, node, transform] :
         s.world.query<const armory_view::AbilityHover&, const ArmoryAction&, const engine::ComputedNode&,
                       const engine::UiGlobalTransform&>()) {
        (void)hover;
        // The translation is the tile's centre, so half the scaled width gives its right edge, and
        // 12 is the gap to the tooltip. A tile centred at 200 with width 100 and scale 1 gives
        // 262, and a tooltip left of 261 to 263 passes.
        if (!right_edge && action == starter)
            right_edge = transform.translation.x + node.size.x * transform.scale.x / 2.0f + 12.0f;
    }
    if (!right_edge) fail(s, "no ability tile " + starter.debug_text());
    std::optional<engine::Val> left;
    std::size_t tooltips = 0;
    for (const engine::Node& node : s.world.query<const engine::Node&, engine::With<armory_view::AbilityTooltip>>()) {
        ++tooltips;
        left = node.left;
    }
    if (tooltips != 1) fail(s, tooltips == 0 ? "ability tooltip: no entity" : "ability tooltip: several entities");
    // left holds a value here, because exactly one tooltip was counted and the same loop set it.
    // The number can be compared with the edge only if it is in pixels and not, say, a percentage.
    if (left->unit != engine::Val::Unit::Px) fail(s, "Tooltip has no pixel anchor");
    if (std::abs(left->value - *right_edge) > 1.0f)
        fail(s, "Tooltip anchored to another copy of this ability (left " + std::to_string(left->value) +
                    ", expected " + std::to_string(*right_edge) + ")");
}

void check_composed_icons(const ArsenalStage& s) {
    const auto& icons = s.world.resource<hud::IconCache>();
    for (std::string_view key :
         {"leather_helmet", "leather_chestplate", "leather_leggings", "leather_boots", "swift", "shield"}) {
        // The cache keeps the plain texture under the item's key and its composed icon under a
        // key of its own; the item must resolve to the latter.
        const engine::Handle<engine::Image> shown = hud::icon_handle(icons, key);
        // The handle found for the item must also be stored under some other key. If it appears
        // under the item's own key alone, the item still shows its plain texture and the check
        // fails.
        const bool composed = std::any_of(icons.images.begin(), icons.images.end(), [&](const auto& entry) {
            return entry.first != key && entry.second == shown;
        });
        if (!composed) fail(s, "Icon composition missing: " + std::string(key));
    }
}

void warm_group(ArsenalStage& s) {
    auto& meta = s.profile.data.meta;
    switch (s.n) {
        case 1220:
            s.a.page = 7;
            s.a.focus.reset();
            s.a.dirty = true;
            // The gear flags are changed in the live profile for the pictures, without a commit in
            // this group.
            meta.collected.fill(true);
            meta.equipped.fill(true);
            meta.visible.fill(true);
            break;
        case 1226: capture(s.world, "warm-menu-leather-character-wide.png"); break;
        case 1230:
            s.a.page = 1;
            s.a.selection = 0;
            s.a.gear_position = 0;
            s.a.dirty = true;
            meta.collected.fill(false);
            meta.equipped.fill(false);
            break;
        case 1236: capture(s.world, "warm-menu-collection-empty-wide.png"); break;
        case 1240: {
            s.a.page = 0;
            s.a.focus = ArmoryAction::of(Kind::Select, 45);
            s.a.dirty = true;
            // Far from the focused item, near the window's corner: 4 logical pixels in at any scale.
            s.input.move_cursor(glm::vec2(4.0f));
            break;
        }
        case 1246: capture(s.world, "warm-menu-tooltip-wide.png"); break;
        case 1250:
            s.a.focus.reset();
            resize_window(s.world, 2560, 1440);
            break;
        case 1256: capture(s.world, "warm-menu-preparation-large.png"); break;
        case 1260:
            resize_window(s.world, 1024, 720);
            s.a.page = 1;
            s.a.dirty = true;
            break;
        case 1266: capture(s.world, "warm-menu-collection-empty-compact.png"); break;
        // The focus is set here, the column scrolled at 1272 and the tooltip measured at 1276,
        // which leaves frames in between for layout and tooltip to follow.
        case 1270:
            s.a.page = 0;
            s.a.focus = ArmoryAction::of(Kind::StartingAbility, cp::granted_upgrade(meta));
            s.a.dirty = true;
            break;
        // Moves the scroll areas whose centre lies left of x = 300 and leaves out those marked
        // with ResultScroll.
        case 1272:
            // Scroll the left column so that another copy of the ability lands elsewhere.
            for (auto [scroll, transform, entity] :
                 s.world.query<engine::ScrollPosition&, const engine::UiGlobalTransform&, engine::Entity>())
                if (!s.world.get<run_results::ResultScroll>(entity) && transform.translation.x < 300.0f)
                    scroll.offset.y = 180.0f;
            break;
        case 1276:
            check_tooltip_anchor(s, ArmoryAction::of(Kind::StartingAbility, cp::granted_upgrade(meta)));
            capture(s.world, "warm-menu-tooltip-compact.png");
            break;
        case 1280:
            resize_window(s.world, 1920, 1080);
            // The class is selected before the ranks are zeroed, because selecting it brings in
            // that class's own talents. In the other order the old class would be cleared and
            // class 1 would keep its ranks.
            cp::select_class(meta, 1);
            std::fill(meta.talents.begin(), meta.talents.end(), 0);
            show_page(s, 4);
            s.a.canvas_offset = {0.0f, 0.0f};
            break;
        case 1296: capture(s.world, "warm-menu-locked-shield-talents.png"); break;
        case 1310: {
            resize_window(s.world, 1920, 1080);
            check_composed_icons(s);
            // The header is only recorded through commands and comes into being at queue.apply
            // below. That has to happen in this frame so that the page is laid out by the capture
            // at 1316.
            engine::CommandQueue queue;
            engine::Commands commands(s.world, queue);
            // The page in interface pixels, whatever the scale.
            const engine::WindowResolution& window = test_protocol::primary_window(s.world).resolution;
            // Dividing by the pixel scale gives interface pixels: 1920 by 1080 physical pixels at
            // a scale of 1.5 make a page of 1280 by 720.
            const glm::vec2 physical(static_cast<float>(window.physical_width()),
                                     static_cast<float>(window.physical_height()));
            icon_audit::build_audit_header(commands, s.world.resource<hud::IconCache>(),
                                           physical / engine::ui_pixel_scale(s.world));
            queue.apply(s.world);
            break;
        }
        case 1316: capture(s.world, "warm-menu-icon-audit.png"); break;
        case 1330:
            test_protocol::log_pass("FIXED_CLASSES_NATIVE",
                                    "two_regular_classes_inspect_only_start_default_and_talent_replacement_legacy_"
                                    "archive");
            test_protocol::log_pass("WARM_MENU_NATIVE",
                                    "leather_layers_shield_icon_shared_slot_selection_tooltip_anchor_compact_large");
            break;
        default: break;
    }
}

}  // namespace

bool arsenal_stages(engine::World& world, std::uint32_t n) {
    // Runs on each call, so the code counts on it leaving an existing clock alone: the start
    // stored at frame 616 is read at 628.
    world.init_resource<FightClock>();
    ArsenalStage s = arsenal_stage_of(world, n);
    if (n < 672) return arsenal_group(s);
    // Frame 672 closes the arsenal group and then goes on to the class depth group, which has no
    // step of its own there. The group's result can be dropped because it is true for this frame.
    if (n == 672) arsenal_group(s);
    class_depth_group(s);
    return true;
}

// The bounds match the last step of each group: 1150 ends the parity pages and 1216 the rebuilt
// menus, and what follows is the warm group.
void menu_parity_stages(engine::World& world, std::uint32_t n) {
    ArsenalStage s = arsenal_stage_of(world, n);
    if (n <= 1150) parity_group(s);
    else if (n <= 1216) rebuild_group(s);
    else warm_group(s);
}

void prepare_walk_from(engine::World& world, std::uint32_t first) {
    ArsenalStage s = arsenal_stage_of(world, first);
    auto& data = s.profile.data;
    // The rewards page, early in the walk, bought the first perk; the rebuilt menus undo and
    // refund it, so every later start owns it.
    if (first > 1) data.meta.perks = {1, 0};
    // The walk before the armory's class buttons leaves class 1 active with nothing learned
    // (its first run archived the legacy class); the class trees are walked with a budget for
    // every purchase.
    if (first < CLASS_DEPTH_FIRST_FRAME) return;
    // Class and budget are set before the early return below, because the purchases further down
    // are paid from this talent_xp.
    cp::select_class(data.meta, 1);
    data.talent_xp = 50000;
    if (first < PARITY_FIRST_FRAME) return;
    // Before the page walk (and the rebuilt menus after it): the frost class active with its
    // Exploration branch and its gear.
    cp::select_class(data.meta, 2);
    // Needs class 2 selected and the budget in place, since it buys in the frost tree from the
    // active profile. It also commits, so preparing such a start writes the profile file.
    buy_frost_exploration(s);
    drop_frost_gear(s);
}

}  // namespace armory

// The script's last scenes: grouped numbers in the HUD, weapon-upgrade cards and the compact
// loot comparison, the sneak pose under a held Shift with the HUD clock and counters, guardians
// facing the camera, the treasure choice's reroll and banish controls, and the rage display.

#include <fmt/format.h>

#include <cmath>
#include <numbers>

#include <glm/gtc/quaternion.hpp>

#include "combat/class_combat.hpp"
#include "effects/damage_numbers.hpp"
#include "engine/query.hpp"
#include "engine/render/camera.hpp"
#include "engine/transform.hpp"
#include "engine/ui/text.hpp"
#include "engine/world.hpp"
#include "run/forest_run.hpp"
#include "run/loot.hpp"
#include "run/physics.hpp"
#include "scene/gameplay.hpp"
#include "test_protocol/test_protocol.hpp"
#include "validation/ui_scenarios.hpp"
#include "validation/ui_scenarios_detail.hpp"
#include "validation/validation.hpp"

namespace validation::scenario {

namespace {

// The rage weapon: its slot and its upgrade index.
constexpr std::size_t RAGE_SLOT = 18;
// Taken from the table so that slot and upgrade cannot drift apart. Ranks are indexed by the
// upgrade, cooldowns by the slot; mixing them up would touch another weapon.
constexpr std::size_t RAGE_UPGRADE = progression::WEAPON_UPGRADES[RAGE_SLOT];

// Gives the first 3D camera that is not the player's root. The reference points into the world's
// storage, so use it before entities or components change. Nothing is returned after
// `check_failed`, which therefore must not come back.
const engine::Transform& world_camera(engine::World& world) {
    for (const engine::Transform& t :
         world.query<const engine::Transform&, engine::With<engine::Camera3d>, engine::Without<gameplay::PlayerRoot>>())
        return t;
    test_protocol::check_failed("world camera");
}

// The angle of the player's torso to the upright pose, in radians.
float torso_bend(engine::World& world) {
    for (auto [limb, transform] : world.query<const gameplay::Limb&, const engine::Transform&>()) {
        if (limb.index != 1) continue;
        // For a unit quaternion w is the cosine of half the angle, so w = 0.98 means a bend of
        // about 0.4 rad. The absolute value is needed because q and -q are the same turn, and the
        // clamp because rounding slightly above 1 would make `acos` return NaN.
        const float w = std::clamp(std::abs(transform.rotation.w), 0.0f, 1.0f);
        return 2.0f * std::acos(w);
    }
    test_protocol::check_failed("the player's torso limb is missing");
}

// Wants the whole text to match and does not ask whether the number is visible.
bool popup_reads(engine::World& world, std::string_view wanted) {
    for (auto [popup, text] : world.query<const damage_numbers::Popup&, const engine::Text&>())
        if (text.full_text() == wanted) return true;
    return false;
}

// Runs at both window sizes, on the values set in step 448: 150 s elapsed reads 02:30, and the
// boss countdown of 30 s puts the boss at 180 s. The clock must not gain a whole second between
// the two calls.
void sneak_checks(Scene& s) {
    TEST_CHECK(s.motion.crouched);
    const float bend = torso_bend(s.world);
    TEST_CHECK_MSG(bend > 0.4f, fmt::format("assertion failed: the torso bends over 0.4 rad ({})", bend));
    TEST_CHECK_MSG(text_equals(s.world, "02:30"), "assertion failed: the clock reads \"02:30\"");
    TEST_CHECK_MSG(text_equals(s.world, "Next boss in 00:30"), "assertion failed: \"Next boss in 00:30\"");
    TEST_CHECK_MSG(text_equals(s.world, "1,234"), "assertion failed: the gold reads \"1,234\"");
    TEST_CHECK_MSG(text_equals(s.world, "616"), "assertion failed: the chest price reads \"616\"");
}

// Moves the camp in front of the player, wakes its guardian and turns it to the camera.
void show_guardian(Scene& s, std::size_t camp) {
    auto& state = s.state;
    TEST_CHECK_MSG(camp < state.camps.size(), fmt::format("assertion failed: guardian camp {} exists", camp));
    // Removes the guardian shown before, so one stands in the picture at a time.
    state.enemies.clear();
    // The camp has to move before the spawn, which is told nothing but the camp's index.
    state.camps[camp].position = s.motion.position + glm::vec3(0.0f, 0.0f, -5.0f);
    const std::uint32_t id = forest_run::spawn_guardian(state, camp);
    // Looks the guardian up by the returned id instead of trusting its place in the list.
    // `previous` is set along with the pose so that no movement remains between the two positions.
    for (auto& enemy : state.enemies)
        if (enemy.id == id) {
            enemy.yaw = std::numbers::pi_v<float>;
            enemy.previous = enemy.position;
            return;
        }
    test_protocol::check_failed(fmt::format("assertion failed: guardian {} exists", id));
}

// Adds up both lists, because the treasure banished in the script may be jewelry or an amulet
// depending on the roll. Step 574 expects a total of two whichever list holds the marks.
std::size_t ban_marks(const selection::Selection& selection) {
    std::size_t marks = 0;
    for (const bool b : selection.banished) marks += b;
    for (const bool b : selection.amulet_banned) marks += b;
    return marks;
}

// Exact float comparison is intended: step 528 stores these very values, and one tick that drained
// the meter or the cooldown would make the check fail.
void rage_checks(Scene& s) {
    TEST_CHECK(s.state.extras.rage_meter == 67.0f);
    TEST_CHECK(s.state.cooldowns[RAGE_SLOT] == 4.2f);
    check_equals(s.world, "67 / 100", "The compact Rage HUD must show the actual current resource");
}

}  // namespace

// `p` refers to the run's own progress, so assigning a new progress to it resets ranks, gold and
// offers in place. Health, timers, chests and enemies live outside it and keep their values until
// a step changes them.
void numbers_steps(Scene& s, Notes& notes) {
    auto& state = s.state;
    auto& p = state.progress;
    switch (notes.step) {
        case 416: {
            const engine::Transform& camera = world_camera(s.world);
            state.enemies.clear();
            state.projectiles.clear();
            state.arrows.clear();
            glm::vec3 ahead = camera.rotation * glm::vec3(0.0f, 0.0f, -1.0f);
            ahead.y = 0.0f;
            // A camera looking straight down or up has no horizontal part to normalize, and
            // dividing by a length of 0 would give NaN; -z stands in for it.
            ahead = glm::length(ahead) > 0.0f ? glm::normalize(ahead) : glm::vec3(0.0f, 0.0f, -1.0f);
            // Measured from the camera and not from the player, so the chest lies in view; its
            // height then comes from the player's feet.
            glm::vec3 at = camera.translation + 2.8f * ahead;
            at.y = s.motion.position.y;
            forest_run::place_chest(state, at, forest_run::CHEST_BOUGHT);
            p.gold = 1234567;
            state.hp = 12345.0f;
            state.kills = 12345;
            p.pending = 0;
            // The final `true` makes the hit critical, hence the "!" in the text that step 420
            // looks for.
            damage_numbers::push_hit_popup(state.hit_popups, 999999, s.motion.position + glm::vec3(1.0f, 0.0f, -1.0f),
                                           12345.0f, true);
            break;
        }
        case 420:
            check_equals(s.world, "1,234,567", "HUD gold must use English grouping");
            TEST_CHECK_MSG(text_contains(s.world, "12,345 defeated"), "Kill counters must use English grouping");
            // Stops after the slash, so the check does not depend on the run's maximum health.
            TEST_CHECK_MSG(text_contains(s.world, "12,345 / "), "HP must use English grouping");
            TEST_CHECK_MSG(popup_reads(s.world, "12,345!"), "Critical damage must use English grouping");
            test_protocol::capture(s.world, "vanilla-chest-numbers.png");
            test_protocol::log_pass("CHEST_NUMBERS_NATIVE", "gold_kills_hp_damage_grouping");
            break;
        case 424: {
            p = combat::new_progress();
            p.ranks[9] = 2;
            p.ranks[12] = 5;
            p.ranks[14] = 5;
            // A TNT at rank 5 has had its picks: one of them already made it throw two.
            p.slots[9].extra_targets = 1;
            p.offers = {9, 12, 14};
            using weapon_upgrades::Modifier;
            // Details and `offers` go by the same position, so entry 0 describes upgrade 9. They
            // are built after the ranks and the extra target because `make_offer` reads the
            // progress: the TNT card's "2 -> 4" starts from one throw plus that extra one.
            p.offer_details[0] = progression::make_offer(p, 4, 0, {Modifier::COUNT});
            p.offer_details[1] = progression::make_offer(p, 7, 3, {Modifier::DURATION});
            p.offer_details[2] = progression::make_offer(p, 9, 4, {Modifier::COUNT, Modifier::AREA});
            p.pending = 1;
            // Resizes without noting the old size, so `give_window_back` in step 440 still returns
            // to the size kept by an earlier scenario.
            test_protocol::resize_window(s.world, 1024, 720);
            break;
        }
        case 428:
            check_contains(s.world, "Arrows per shot: 1 -> 2 (+1)");
            check_contains(s.world, "TNT per throw: 2 -> 4 (+2)");
            test_protocol::capture(s.world, "weapon-upgrades-compact.png");
            break;
        case 429: test_protocol::resize_window(s.world, 1600, 900); break;
        case 431: test_protocol::capture(s.world, "weapon-upgrades-desktop.png"); break;
        case 432:
            p.pending = 0;
            // Gives the run an amulet first, so that the different amulet offered below has
            // something to replace and the comparison can be shown.
            apply_loot_offer(state, amulet(18), ALL_AMULET_SLOTS);
            // A treasure chest: the fresh progression has no gold for a bought one. The chest of
            // the numbers scene stands close enough to hold a new one back, so it goes first.
            state.chests.clear();
            forest_run::place_chest(state, s.motion.position, forest_run::CHEST_FREE);
            TEST_CHECK(forest_run::touch_chest(state, s.motion.position));
            // The choice is opened by touching a real chest; its offers are then swapped for two
            // fixed ones, so the picture does not depend on the roll.
            replace_loot(s, {amulet(13), gold(60)});
            break;
        case 434:
        case 435:
        case 436:
            // The cursor is placed anew on three steps in a row, so it follows the target if the
            // layout shifts under it. The picture waits for the third.
            point_at_replacement(s);
            if (notes.step == 436) test_protocol::capture(s.world, "balance-v2-compare-compact.png");
            break;
        case 440:
            give_window_back(s, notes);
            p.loot.reset();
            p.pending = 0;
            p.ranks[1] = 8;
            p.ranks[17] = 8;
            // The timer and the counter are not part of the progress, so step 448 has to clear
            // them by hand after creating a new one.
            state.slot_timers[1] = 1.0f;
            state.effect_counter = 1;
            break;
        case 444:
            test_protocol::capture(s.world, "balance-v2-boosted-radius.png");
            test_protocol::log_pass("KBALANCE_V2_NATIVE",
                                    fmt::format("rolled_projectiles_compact_compare_boosted_radius={}",
                                                class_combat::hit_damage(state, 1)));
            break;
        case 448:
            p = combat::new_progress();
            p.gold = 1234;
            p.chest_price = 616;
            // 150 s gives the "02:30" that `sneak_checks` expects; the gold and chest price above
            // are its "1,234" and "616".
            state.elapsed = 150.0f;
            state.kills = 1234;
            state.auto_attack = false;
            state.slot_timers.fill(0.0f);
            state.effect_counter = 0;
            state.notice = "A pack has picked up your trail!";
            state.notice_timer = 10.0f;
            s.session.paused = false;
            s.session.auto_paused = false;
            break;
        case 464:
            sneak_checks(s);
            test_protocol::capture(s.world, "sneak-hud-desktop.png");
            break;
        case 468:
            // Replaces the text alone; the notice lives on what is left of the 10 s set in step
            // 448.
            state.notice = "Spider Queen has appeared!";
            test_protocol::resize_window(s.world, 1024, 720);
            break;
        case 476:
            sneak_checks(s);
            test_protocol::capture(s.world, "sneak-hud-compact.png");
            break;
        case 480: notes.shift_released = s.clock; break;
        case 496: {
            // Sixteen steps after the release the player must stand again. The bend may still be
            // up to 0.05 rad, so a pose that eases back need not reach exactly 0.
            TEST_CHECK(!s.motion.crouched);
            const float bend = torso_bend(s.world);
            TEST_CHECK_MSG(bend <= 0.05f, fmt::format("assertion failed: the torso is upright again ({})", bend));
            test_protocol::log_pass("SNEAK_HUD_NATIVE",
                                    "held_shift_pose_release_clock_next_boss_gold_chest_price_desktop_compact");
            break;
        }
        default: break;
    }
}

// Follows one set of counters through two treasure choices with level-up choices between them:
// free rerolls 2, 1, 0, then a paid one, and banishes 2, then 1. `sel` stays valid when step 528
// assigns a new progress, because the assignment overwrites the same object.
void treasure_steps(Scene& s, Notes& notes) {
    auto& state = s.state;
    auto& p = state.progress;
    const auto& sel = p.selection;
    switch (notes.step) {
        case 500: give_window_back(s, notes); break;
        case 504: {
            TEST_CHECK_MSG(!state.camps.empty(), "assertion failed: the run has a guardian camp");
            show_guardian(s, 0);
            // `show_guardian` emptied the list before spawning, so the last enemy is the guardian.
            // The damage over time finds its target by this id.
            const std::uint32_t guardian = state.enemies.back().id;
            state.dots.push_back(combat::Dot{6.0, 6.0, 1.0, guardian, 10.0f});
            break;
        }
        case 508: test_protocol::capture(s.world, "guardian-0.png"); break;
        case 512: show_guardian(s, 1); break;
        case 516: test_protocol::capture(s.world, "guardian-1.png"); break;
        case 520: {
            forest_run::Arrow arrow;
            arrow.id = 90001;
            arrow.position = s.motion.position + glm::vec3(1.0f, 1.2f, -2.0f);
            arrow.velocity = glm::vec3(-1.0f, 0.1f, 3.0f);
            arrow.life = 3.0f;
            arrow.damage = 1.0f;
            // The arrow survives the call below, which clears enemies but not arrows.
            state.arrows.push_back(arrow);
            show_guardian(s, 2);
            break;
        }
        case 524: test_protocol::capture(s.world, "guardian-2.png"); break;
        case 528:
            state.enemies.clear();
            p = combat::new_progress();
            // Must follow the new progress, which would otherwise wipe the rank.
            p.ranks[RAGE_UPGRADE] = 1;  // the rage weapon, so its meter shows
            p.gold = 1400;
            // Two level-up choices wait behind the treasure. The count must stay 2 up to step 584,
            // which shows that treasure clicks do not use them up.
            p.pending = 2;
            p.loot_queue.push_back(forest_run::CHEST_BOUGHT);
            forest_run::open_loot_choice(state, 0, {});
            state.extras.rage_meter = 67.0f;
            state.cooldowns[RAGE_SLOT] = 4.2f;
            // The reference for `check_run_frozen` in steps 540 and 584: the run's clock must not
            // move while a choice is open.
            notes.run_time = state.elapsed;
            s.session.paused = false;
            s.session.auto_paused = false;
            test_protocol::resize_window(s.world, 1920, 1080);
            break;
        case 540: {
            TEST_CHECK_MSG(sel.free_rerolls == 2, "One held chest reroll click spends once");
            TEST_CHECK_EQ(p.pending, std::uint32_t{2});
            check_run_frozen(s, notes);
            TEST_CHECK_MSG(p.loot && !p.loot->offers.empty(), "assertion failed: a loot choice is open");
            const auto& first = p.loot->offers.front();
            TEST_CHECK_MSG(first.kind == progression::LOOT_JEWELRY || first.kind == progression::LOOT_AMULET,
                           "First treasure must be an item");
            // Copied into the notes, because the banish changes the offers and step 550 still
            // needs to know which item went.
            notes.banished_loot = first;
            test_protocol::capture(s.world, "v220-treasure-wide.png");
            break;
        }
        case 544:
            TEST_CHECK(s.ui.banish_mode);
            test_protocol::capture(s.world, "v220-treasure-banish-wide.png");
            break;
        case 550: {
            TEST_CHECK(!s.ui.banish_mode);
            TEST_CHECK_EQ(sel.banishes, std::uint32_t{2});
            // Still 2 as in step 540: a banish must not cost a reroll.
            TEST_CHECK_EQ(sel.free_rerolls, std::uint32_t{2});
            const auto& offer = notes.banished_loot;
            TEST_CHECK(selection::loot_banned(state.progress.selection, offer));
            TEST_CHECK_MSG(p.loot.has_value(), "assertion failed: the loot choice stays open");
            for (const auto& shown : p.loot->offers)
                TEST_CHECK_MSG(!equipment::same_item(shown, offer),
                               "assertion failed: the banished treasure is not offered again");
            TEST_CHECK_EQ(p.pending, std::uint32_t{2});
            break;
        }
        case 554: TEST_CHECK_EQ(sel.free_rerolls, std::uint32_t{1}); break;
        case 560:
            TEST_CHECK_MSG(!p.loot.has_value(), "assertion failed: no loot choice is open");
            TEST_CHECK_EQ(p.pending, std::uint32_t{2});
            TEST_CHECK_EQ(sel.banishes, std::uint32_t{2});
            break;
        // The treasure choice has been closed since step 560, so this last free reroll is spent on
        // the level-up cards. Both kinds of choice draw on the same count.
        case 566: TEST_CHECK_EQ(sel.free_rerolls, std::uint32_t{0}); break;
        case 570: TEST_CHECK(s.ui.banish_mode); break;
        case 574:
            TEST_CHECK_EQ(sel.banishes, std::uint32_t{1});
            TEST_CHECK_EQ(ban_marks(sel), std::size_t{2});
            TEST_CHECK_EQ(p.pending, std::uint32_t{2});
            break;
        case 576:
            // The source 1 tells this choice from the first one, opened with 0; step 584 checks
            // for it.
            forest_run::open_loot_choice(state, 1, {});
            test_protocol::resize_window(s.world, 1024, 720);
            break;
        case 584:
            // With no free reroll left, the next one is paid: 1400 - 100 = 1300 gold. The chest
            // queued in step 528 must still be waiting.
            TEST_CHECK_EQ(p.gold, std::uint32_t{1300});
            TEST_CHECK_EQ(sel.paid_rerolls, std::uint32_t{1});
            TEST_CHECK_EQ(sel.free_rerolls, std::uint32_t{0});
            TEST_CHECK_EQ(sel.banishes, std::uint32_t{1});
            TEST_CHECK(p.loot.has_value() && p.loot->source != 0);
            TEST_CHECK_EQ(p.pending, std::uint32_t{2});
            TEST_CHECK_EQ(p.loot_queue.size(), std::size_t{1});
            check_run_frozen(s, notes);
            test_protocol::capture(s.world, "v220-treasure-compact.png");
            break;
        case 588:
            TEST_CHECK(s.ui.banish_mode);
            test_protocol::capture(s.world, "v220-treasure-banish-compact.png");
            break;
        case 592:
            TEST_CHECK(!s.ui.banish_mode);
            // Choices, loot and queue all have to go, or cards could cover the rage display. The
            // pause then keeps meter and cooldown at their exact values for `rage_checks`.
            p.pending = 0;
            p.loot.reset();
            p.loot_queue.clear();
            s.session.paused = true;
            s.session.auto_paused = true;
            // Health was last set to 12345 in step 416 and a new progress does not touch it, so it
            // is brought to this run's maximum.
            state.hp = forest_run::max_health(state, s.config);
            break;
        case 596:
            rage_checks(s);
            test_protocol::capture(s.world, "v220-rage-compact.png");
            break;
        case 598: test_protocol::resize_window(s.world, 1920, 1080); break;
        case 602:
            rage_checks(s);
            test_protocol::capture(s.world, "v220-rage-wide.png");
            break;
        case 606:
            // The window stays at 1920 x 1080: the forest playtest and the HUD checks follow in it.
            test_protocol::log_pass("GLOBAL_SELECTION_RAGE_NATIVE",
                                    "chest_mouse_held_reroll_banish_keyboard_guardian_paid_global_counts_queue_"
                                    "pause_rage67_cooldown_desktop_compact");
            break;
        default: break;
    }
}

}  // namespace validation::scenario

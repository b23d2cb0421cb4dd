/*
 * Plays a scripted session of mouse clicks and key presses against the live interface, one
 * numbered step per frame, and checks what the run and the screen show for it. The driver gathers
 * the game's resources into a Scene, raises the step counter kept in Notes, sets pointer and keys
 * from two tables, and then passes the step to the scenario functions, which act on the numbers
 * they know. Notes also carries values from one step to a later one, such as the frozen run time
 * or the banished upgrade. Tables and checks are tied by step number alone, so moving a click
 * means moving the checks that follow it. The helpers read texts and node positions from the
 * world, or plant gold, chests and offers to make the outcome predictable.
 */
#include "validation/ui_scenarios.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <optional>

#include <string>
#include <vector>

#include "app/phases.hpp"
#include "app/probe_status.hpp"
#include "catalogues/items/amulets.hpp"
#include "catalogues/items/equipment.hpp"
#include "engine/app.hpp"
#include "engine/input/input_plugin.hpp"
#include "engine/query.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/schedule.hpp"
#include "engine/time.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/style.hpp"
#include "engine/ui/text.hpp"
#include "engine/ui/ui_plugin.hpp"
#include "engine/window/window.hpp"
#include "engine/window/window_plugin.hpp"
#include "engine/world.hpp"
#include "hud/inventory.hpp"
#include "hud/loot_compare.hpp"
#include "run/forest_run.hpp"
#include "run/physics.hpp"
#include "run/run_rules.hpp"
#include "run/selection.hpp"
#include "scene/gameplay.hpp"
#include "test_protocol/launch_options.hpp"
#include "test_protocol/test_protocol.hpp"
#include "validation/forest_playtest.hpp"
#include "validation/ui_scenarios_detail.hpp"
#include "validation/validation.hpp"

namespace validation {

using engine::KeyCode;

namespace {

// One step on which the left button is down over the button carrying this action. The button is up
// on steps without an entry.
struct Click {
    std::uint32_t step;
    hud::Action action;
};

// Buttons are found by comparing the whole action, so all three fields must equal those of the
// button on screen. The index counts from zero: card(2) is the third card.
constexpr hud::Action card(std::uint64_t index) { return hud::Action{hud::Action::Choose, 0, index}; }
constexpr hud::Action raise(std::uint64_t option) { return hud::Action{hud::Action::StepRunOption, 1, option}; }
constexpr hud::Action plain(hud::Action::Kind kind) { return hud::Action{kind, 0, 0}; }

// Entries on consecutive steps form one held press: 348, 349 and 350 keep the button down, and
// step 352 checks that this spent a single reroll. Separate clicks need at least one free step
// between them, on which the button is released. The button must be on screen at every listed
// step, or the run stops.
const std::vector<Click>& clicks() {
    static const std::vector<Click> table = {
        {4, plain(hud::Action::OpenRunOptions)},
        {8, raise(0)},
        {12, raise(1)},
        {16, raise(2)},
        {20, raise(3)},
        {27, plain(hud::Action::ResetRunOptions)},
        {32, raise(1)},
        {36, plain(hud::Action::CloseRunOptions)},
        {40, plain(hud::Action::Resume)},
        {58, card(2)},
        {88, card(1)},
        {98, card(0)},
        {126, card(0)},
        {138, card(0)},
        {153, card(1)},
        {168, card(0)},
        {348, plain(hud::Action::Reroll)},
        {349, plain(hud::Action::Reroll)},
        {350, plain(hud::Action::Reroll)},
        {354, plain(hud::Action::Banish)},
        {358, card(1)},
        {376, plain(hud::Action::Reroll)},
        {534, plain(hud::Action::Reroll)},
        {535, plain(hud::Action::Reroll)},
        {536, plain(hud::Action::Reroll)},
        {542, plain(hud::Action::Banish)},
        {546, card(0)},
    };
    return table;
}

// The steps on which a key is down; it is released on the others.
struct KeySteps {
    KeyCode key;
    std::vector<std::uint32_t> steps;
};

// Each key has a single entry, because the lookup stops at the first match. Consecutive steps are
// one held press: KeyR at 384 and 385 must pay for one reroll, not two.
const std::vector<KeySteps>& key_steps() {
    static const std::vector<KeySteps> table = {
        {KeyCode::KeyE, {62, 102, 256, 262, 394, 398}},
        {KeyCode::Escape, {74, 114, 368, 590}},
        {KeyCode::KeyI, {254, 260}},
        {KeyCode::KeyB, {364, 390, 568, 586}},
        {KeyCode::KeyR, {384, 385, 552, 553, 562, 563, 580, 581}},
        {KeyCode::Digit1, {402, 406, 556, 572}},
    };
    return table;
}

}  // namespace

namespace scenario {

// Collects full texts, so a sentence split over several spans can still be found as a whole.
// Hidden texts are not filtered out.
std::vector<std::string> texts(engine::World& world) {
    std::vector<std::string> found;
    for (const engine::Text& text : world.query<const engine::Text&>()) found.push_back(text.full_text());
    return found;
}

bool text_contains(engine::World& world, std::string_view wanted) {
    for (const auto& text : texts(world))
        if (text.find(wanted) != std::string::npos) return true;
    return false;
}

bool text_equals(engine::World& world, std::string_view wanted) {
    for (const auto& text : texts(world))
        if (text == wanted) return true;
    return false;
}

void check_contains(engine::World& world, std::string_view wanted) {
    // The list of near texts is built only on failure. For "Revives: 0 -> 2" the label is
    // "Revives", so the message shows the value that was really there. A wanted text without a
    // colon is its own label, and the list stays empty.
    if (text_contains(world, wanted)) return;
    // Name the texts that come closest: those sharing the wanted text's label.
    const std::string_view label = wanted.substr(0, wanted.find(':'));
    std::vector<std::string> near;
    for (const auto& text : texts(world))
        if (text.find(label) != std::string::npos) near.push_back(text);
    test_protocol::check_failed(
        fmt::format("assertion failed: a text contains \"{}\" (near: {})", wanted, fmt::join(near, " | ")));
}

void check_equals(engine::World& world, std::string_view wanted) {
    TEST_CHECK_MSG(text_equals(world, wanted), fmt::format("assertion failed: a text equals \"{}\"", wanted));
}

void check_equals(engine::World& world, std::string_view wanted, std::string_view message) {
    TEST_CHECK_MSG(text_equals(world, wanted), message);
}

// Node positions are in physical pixels while the cursor is stored in logical ones. At a scale
// factor of 2, a centre at (800, 600) becomes a cursor at (400, 300).
void point_at(Scene& s, glm::vec2 physical) {
    s.window.cursor_position = physical / s.window.resolution.scale_factor();
}

// The centre of the displayed node that carries `action`; a missing button stops the run.
glm::vec2 button_centre(engine::World& world, const hud::Action& action) {
    for (auto [found, node] : world.query<const hud::Action&, const engine::ComputedNode&>()) {
        // A node can be displayed before layout has given it a size; its centre would then be no
        // place to click, so zero width counts as not found.
        if (found == action && node.displayed && node.size.x > 0.0f) return node.center();
    }
    test_protocol::check_failed(fmt::format("button not on screen: kind={} step={} index={}",
                                            static_cast<int>(action.kind), action.step, action.index));
}

// Returns nothing for a slot that is absent or hidden and leaves the failure to the caller, which
// can name the slot.
std::optional<glm::vec2> inventory_slot_centre(engine::World& world, std::uint64_t slot) {
    for (auto [found, node] : world.query<const inventory::InventorySlot&, const engine::ComputedNode&>())
        if (found.slot == slot && node.displayed) return node.center();
    return std::nullopt;
}

void point_at_inventory_slot(Scene& s, std::uint64_t slot) {
    const auto centre = inventory_slot_centre(s.world, slot);
    TEST_CHECK_MSG(centre.has_value(), fmt::format("inventory slot {} not on screen", slot));
    point_at(s, *centre);
}

// Points at the first visible replacement node that has a size, and stops the run when there is
// none.
void point_at_replacement(Scene& s) {
    for (auto [found, node] : s.world.query<const loot_compare::Replacement&, const engine::ComputedNode&>()) {
        if (!node.displayed || node.size.x <= 0.0f) continue;
        point_at(s, node.center());
        return;
    }
    test_protocol::check_failed("the replaced piece is not on screen");
}

// True only when all four options hold the same value, so one option left behind fails the check.
bool all_options(const run_rules::RunOptions& options, std::uint16_t value) {
    return options == run_rules::RunOptions{value, value, value, value};
}

// A chest bought at the current price at the player's feet, opened at once.
void open_bought_chest(Scene& s) {
    // Gold is overwritten with the exact price, so the purchase succeeds whatever the run held
    // before. The chest is placed at the player's position so that the touch reaches it.
    s.state.progress.gold = s.state.progress.chest_price;
    forest_run::place_chest(s.state, s.motion.position, 0);
    TEST_CHECK(forest_run::touch_chest(s.state, s.motion.position));
}

// Needs a loot choice that is already open, and swaps only its offers. The rolled offers are
// random, so the cards clicked later must be planted here first.
void replace_loot(Scene& s, std::vector<progression::LootOffer> offers) {
    TEST_CHECK(s.state.progress.loot.has_value());
    s.state.progress.loot->offers = std::move(offers);
}

// The fields are kind, gold amount, row and rarity; a kind leaves those it does not use at zero.
progression::LootOffer jewelry(std::uint64_t row, std::uint64_t rarity) {
    return progression::LootOffer{progression::LOOT_JEWELRY, 0, row, rarity};
}
progression::LootOffer amulet(std::uint64_t row) { return progression::LootOffer{progression::LOOT_AMULET, 0, row, 0}; }
progression::LootOffer gold(std::uint32_t amount) {
    return progression::LootOffer{progression::LOOT_GOLD, amount, 0, 0};
}

// The held amulet by row and tier, and, when given, what that tier adds to the amulet's own
// weapon slot (the first slot for an amulet without one).
void check_amulet(const combat::RunState& state, std::uint64_t row, std::uint32_t picks,
                  std::optional<amulets::WeaponBonus> expected = std::nullopt) {
    const auto& held = state.progress.equipment.amulet;
    TEST_CHECK_MSG(held && held->index == row && held->picks == picks,
                   fmt::format("assertion failed: the run holds amulet {} at growth tier {}", row, picks));
    // Without an expected bonus only the row and tier are checked. With one, the three values are
    // compared exactly, with no tolerance for rounding.
    if (!expected) return;
    const std::uint64_t slot = amulets::DEFINITIONS->at(row).spell.value_or(0);
    const amulets::WeaponBonus bonus = amulets::weapon_bonus(row, picks, slot);
    TEST_CHECK_MSG(
        bonus.damage == expected->damage && bonus.area == expected->area && bonus.targets == expected->targets,
        fmt::format("assertion failed: amulet {} at tier {} adds ({}, {}, {}), expected ({}, {}, {})", row, picks,
                    bonus.damage, bonus.area, bonus.targets, expected->damage, expected->area, expected->targets));
}

// Compares with the ranks of a new run, so it holds only while no weapon upgrade has been taken
// since the progress was last reset.
void check_fresh_ranks(const combat::RunState& state) {
    TEST_CHECK_MSG(state.progress.ranks == combat::new_progress().ranks, "assertion failed: weapon ranks unchanged");
}

// The caller must have stored the elapsed time in the notes after the pause began. The comparison
// is exact, as even one small update in between would change it.
void check_run_frozen(const Scene& s, const Notes& notes) {
    TEST_CHECK_MSG(s.state.elapsed == notes.run_time, "Treasure selection freezes the run");
}

// The first chest is bought at step 48 with 20 gold, which raises the price to 31. A span must be
// exactly that number, so a longer text containing it does not count.
void check_chest_price_label(engine::World& world) {
    for (auto [label, text] : world.query<const hud::Label&, const engine::Text&>())
        for (const auto& span : text.spans)
            if (span.text == "31") return;
    test_protocol::check_failed("HUD must reflect the next chest price immediately after buying");
}

// Stores the physical size before resizing, so that give_window_back can restore it. A second call
// before then would store the already changed size.
void keep_window(Scene& s, Notes& notes, std::uint32_t width, std::uint32_t height) {
    notes.window_size = glm::vec2(static_cast<float>(s.window.resolution.physical_width()),
                                  static_cast<float>(s.window.resolution.physical_height()));
    test_protocol::resize_window(s.world, width, height);
}

void give_window_back(Scene& s, const Notes& notes) {
    if (!notes.window_size) return;
    test_protocol::resize_window(s.world, static_cast<std::uint32_t>(notes.window_size->x),
                                 static_cast<std::uint32_t>(notes.window_size->y));
}

// Moves the run forward by a chosen time at the player's present position, independent of the
// frame's own length.
void advance(Scene& s, float dt) { forest_run::update(s.state, s.config, s.motion.position, 0.0f, s.blocks, dt); }

}  // namespace scenario

namespace {

using namespace scenario;

// Run options, loot choices of jewelry and amulets, the inventory and the replacement hover.
void equipment_steps(Scene& s, Notes& notes) {
    auto& state = s.state;
    auto& p = state.progress;
    // Input set on a step is handled by the interface later in that same frame, so its effect is
    // checked some steps afterwards. The four raises at steps 8 to 20 are judged at 24, for
    // example.
    switch (notes.step) {
        case 24:
            TEST_CHECK(s.ui.run_options_open && !s.ui.started && s.session.paused);
            // Each option was raised once, from 100 to 125. The running state must still say 100,
            // because the edits belong to the next run until it is started.
            TEST_CHECK_MSG(all_options(s.pending, 125), "assertion failed: the next run's options are 125 %");
            TEST_CHECK_MSG(all_options(state.options, 100), "Editing the next run must not mutate a running state");
            TEST_CHECK(state.elapsed == 0.0f);
            test_protocol::capture(s.world, "run-options.png");
            break;
        case 30: TEST_CHECK_MSG(all_options(s.pending, 100), "assertion failed: Reset to 100% resets all four"); break;
        // After the reset only option 1 was raised, at step 32, so health alone is 125 once Resume
        // has copied the pending options into the run.
        case 44:
            TEST_CHECK(s.ui.started && !s.session.paused && !s.ui.run_options_open);
            TEST_CHECK_EQ(state.options, s.pending);
            TEST_CHECK_EQ(state.options.health, std::uint16_t{125});
            // Stops everything that could hurt the player, give experience or open a level-up in
            // the middle of the scripted loot choices. Three pieces are equipped so that later
            // offers have something to be compared with.
            state.spawning = false;
            state.auto_attack = false;
            state.enemy_attacks = false;
            state.enemies.clear();
            state.projectiles.clear();
            TEST_CHECK(equipment::equip(p.equipment, 0, 2));
            TEST_CHECK(equipment::equip(p.equipment, 4, 0));
            TEST_CHECK(equipment::equip(p.equipment, 12, 2));
            break;
        // The 20 gold is exactly the first price: step 62 expects 0 gold left and a next price of
        // 31.
        case 48:
            p.gold = 20;
            forest_run::place_chest(state, s.motion.position, 0);
            TEST_CHECK(forest_run::touch_chest(state, s.motion.position));
            replace_loot(s, {jewelry(0, 2), jewelry(4, 3), jewelry(21, 3)});
            notes.run_time = state.elapsed;
            break;
        case 54:
            check_run_frozen(s, notes);
            check_contains(s.world, "Soul Anchor");
            check_contains(s.world, "Revives: 0 -> 2");
            test_protocol::capture(s.world, "equipment-choice.png");
            break;
        // The click at 58 took the third offer, row 21, which gives the two revives. The loot
        // choice must be closed and the weapon ranks untouched. KeyE goes down on this same step
        // to open the inventory.
        case 62:
            TEST_CHECK_MSG(!p.loot.has_value(), "assertion failed: no loot choice is open");
            TEST_CHECK_EQ(p.equipment.revives, std::uint32_t{2});
            check_fresh_ranks(state);
            TEST_CHECK_EQ(p.gold, std::uint32_t{0});
            TEST_CHECK_EQ(p.chest_price, std::uint32_t{31});
            break;
        // The run went on between the pick and E; the open inventory holds it from here.
        case 63: notes.run_time = state.elapsed; break;
        // The pointer is placed again on each step, since the slot may move while the inventory is
        // laid out, and the hover text needs earlier frames with the cursor in place before step
        // 68 reads it.
        case 65:
        case 66:
        case 67: point_at_inventory_slot(s, 0); break;
        case 68:
            point_at_inventory_slot(s, 0);
            TEST_CHECK(s.ui.equipment_open && s.session.paused);
            check_run_frozen(s, notes);
            check_equals(s.world, "Diamond Band");
            check_contains(s.world, "Damage:");
            test_protocol::capture(s.world, "equipment-inventory.png");
            break;
        // Escape at step 74 closed the inventory and let the run go on; only then is the next
        // chest opened.
        case 78:
            TEST_CHECK(!s.ui.equipment_open && !s.session.paused);
            open_bought_chest(s);
            replace_loot(s, {amulet(11), amulet(17), amulet(13)});
            break;
        case 84:
            check_contains(s.world, "Bladestorm Medallion");
            test_protocol::capture(s.world, "amulet-choice.png");
            break;
        // The second card, amulet 17, was taken at step 88 and starts at tier 1. It is offered
        // again so that the next pick grows it instead of replacing it.
        case 92:
            check_amulet(state, 17, 1, amulets::WeaponBonus{0.5f, 0.0f, 4});
            open_bought_chest(s);
            replace_loot(s, {amulet(17), amulet(13), gold(60)});
            break;
        // The click at 98 took amulet 17 a second time, so the tier goes from 1 to 2 while the
        // weapon ranks stay as they were.
        case 102:
            check_amulet(state, 17, 2);
            check_fresh_ranks(state);
            break;
        case 104: notes.run_time = state.elapsed; break;
        case 105:
        case 106:
        case 107: point_at_inventory_slot(s, 4); break;
        case 108: {
            point_at_inventory_slot(s, 4);
            TEST_CHECK(s.ui.equipment_open && s.session.paused);
            check_run_frozen(s, notes);
            // The screen text depends on the cursor hitting the right slot, so a failure reports
            // the cursor, every slot's rectangle and all texts, enough to tell a missed hover from
            // a wrong value.
            if (!text_contains(s.world, "Power: 120.0%")) {
                std::string slots;
                for (auto [slot, node] : s.world.query<const inventory::InventorySlot&, const engine::ComputedNode&>())
                    slots += fmt::format("{}@({},{} {}x{}) ", slot.slot, node.position.x, node.position.y, node.size.x,
                                         node.size.y);
                const glm::vec2 cursor = s.window.cursor_position.value_or(glm::vec2(-1.0f));
                test_protocol::check_failed(fmt::format("Inventory hover missing: cursor=({}, {}), slots={}, texts={}",
                                                        cursor.x, cursor.y, slots, fmt::join(texts(s.world), " | ")));
            }
            test_protocol::capture(s.world, "amulet-inventory.png");
            break;
        }
        case 118:
            TEST_CHECK(!s.ui.equipment_open && !s.session.paused);
            open_bought_chest(s);
            replace_loot(s, {amulet(13), gold(60)});
            break;
        case 122:
            check_contains(s.world, "Replaces Bladestorm Medallion");
            test_protocol::capture(s.world, "amulet-replace.png");
            break;
        case 123:
        case 124: point_at_replacement(s); break;
        case 125:
            point_at_replacement(s);
            check_contains(s.world, "These effects will be lost.");
            check_contains(s.world, "Currently equipped");
            test_protocol::capture(s.world, "balance-v2-replacement-hover.png");
            test_protocol::log_pass("REPLACEMENT_COMPARE_NATIVE", "real_hover_current_item_effects");
            break;
        // Taking amulet 13 at step 126 replaced amulet 17, and its growth starts again at tier 1
        // instead of keeping the 2. One forced level-up is then opened for the card click at 138.
        case 130:
            check_amulet(state, 13, 1, amulets::WeaponBonus{0.0f, 0.0f, 0});
            force_offers(state, {9, 14, 21}, 1);
            test_protocol::log_pass("RUN_OPTIONS_AND_EQUIPMENT_UI",
                                    "pending_active_reset_start loot_click_no_spell_rank inventory_pause_restore");
            test_protocol::log_pass("AMULET_UI", "new_legendary_empower_replace_dynamic_choice_count_inventory_pause");
            break;
        default: break;
    }
}

// The reroll and banish buttons must sit below the level-up cards.
void check_selection_layout(Scene& s, std::uint32_t step) {
    // Screen y grows downwards, so a card's bottom is its top plus its height: 300 plus 200 gives
    // 500. The largest value among the visible cards is kept, as cards may differ in height.
    std::optional<float> card_bottom;
    for (auto [element, node] : s.world.query<const hud::Element&, const engine::ComputedNode&>())
        if (element.kind == hud::Element::Card && node.displayed && node.size.y > 0.0f)
            card_bottom = std::max(card_bottom.value_or(0.0f), node.position.y + node.size.y);
    std::optional<float> button_y;
    bool reroll = false;
    for (auto [action, node] : s.world.query<const hud::Action&, const engine::ComputedNode&>()) {
        if (action.kind != hud::Action::Reroll && action.kind != hud::Action::Banish) continue;
        if (!node.displayed || node.size.y <= 0.0f) continue;
        if (!button_y || node.position.y > *button_y) {
            button_y = node.position.y;
            reroll = action.kind == hud::Action::Reroll;
        }
    }
    TEST_CHECK_MSG(card_bottom && button_y, "assertion failed: the level-up cards and their buttons are on screen");
    TEST_CHECK_MSG(*button_y >= *card_bottom,
                   fmt::format("Selection buttons must sit below the cards: frame={} reroll={} button_y={} "
                               "card_bottom={} active={} dead={} won={}",
                               step, reroll, *button_y, *card_bottom, s.state.mode == combat::RunMode::Forest,
                               s.state.dead, s.state.won));
}

bool offered(const combat::RunState& state, std::uint64_t index) {
    return std::ranges::find(state.progress.offers, index) != state.progress.offers.end();
}

bool marked_banished(const combat::RunState& state, std::uint64_t index) {
    return state.progress.selection.banished[selection::upgrade_flag(index)];
}

void check_selection(const combat::RunState& state, std::uint32_t free_rerolls, std::uint32_t banishes,
                     std::uint32_t pending) {
    const auto& sel = state.progress.selection;
    TEST_CHECK_EQ(sel.free_rerolls, free_rerolls);
    TEST_CHECK_EQ(sel.banishes, banishes);
    TEST_CHECK_EQ(state.progress.pending, pending);
}

// Reroll and banish under the level-up cards, by mouse and keyboard, wide and compact.
void selection_steps(Scene& s, Notes& notes) {
    auto& state = s.state;
    auto& p = state.progress;
    switch (notes.step) {
        // Starts from new progress and removes what earlier steps left in the run, so the reroll
        // and banish counts are known. Two level-ups are pending, because the later steps take two
        // cards, and the 250 gold shows whether a free reroll wrongly costs anything.
        case 344:
            p = combat::new_progress();
            state.fields.clear();
            state.arsenal.companions.clear();
            state.enemies.clear();
            p.level = 5;
            p.gold = 250;
            force_offers(state, {9, 12, 16}, 2);
            notes.run_time = state.elapsed;
            break;
        case 352:
            TEST_CHECK_MSG(p.selection.free_rerolls == 2, "held click spends only one reroll");
            TEST_CHECK_EQ(p.pending, std::uint32_t{2});
            TEST_CHECK_EQ(p.gold, std::uint32_t{250});
            check_fresh_ranks(state);
            check_run_frozen(s, notes);
            check_selection_layout(s, notes.step);
            test_protocol::capture(s.world, "selection-reroll.png");
            break;
        // The second offer is noted before the click at 358 banishes it, since that place holds
        // another upgrade afterwards.
        case 356:
            notes.banished = p.offers[1];
            TEST_CHECK(s.ui.banish_mode);
            test_protocol::capture(s.world, "selection-banish.png");
            break;
        case 360:
            TEST_CHECK(!s.ui.banish_mode);
            TEST_CHECK_MSG(
                marked_banished(state, notes.banished) && !offered(state, notes.banished),
                fmt::format("assertion failed: upgrade {} is banished and no longer offered", notes.banished));
            // Banishing uses up one banish but neither a reroll nor a pending level-up: both of
            // those remain at 2.
            check_selection(state, 2, 2, 2);
            break;
        // KeyB at 364 turned banish mode on and Escape at 368 leaves it. Step 372 then expects the
        // banish count still at 2, so cancelling is free.
        case 366: TEST_CHECK(s.ui.banish_mode); break;
        case 372:
            TEST_CHECK(!s.ui.banish_mode);
            TEST_CHECK_EQ(p.selection.banishes, std::uint32_t{2});
            break;
        // With no free rerolls left, 99 gold is one short of the price of 100. The click at 376
        // must change nothing; step 382 supplies the missing coin and KeyR at 384 spends all 100.
        case 374:
            p.selection.free_rerolls = 0;
            p.gold = 99;
            break;
        case 378:
            TEST_CHECK_EQ(p.gold, std::uint32_t{99});
            TEST_CHECK_EQ(p.selection.paid_rerolls, std::uint32_t{0});
            test_protocol::capture(s.world, "selection-unaffordable.png");
            break;
        case 382: p.gold = 100; break;
        case 386:
            TEST_CHECK_EQ(p.gold, std::uint32_t{0});
            TEST_CHECK_EQ(p.selection.paid_rerolls, std::uint32_t{1});
            TEST_CHECK_EQ(p.selection.free_rerolls, std::uint32_t{0});
            TEST_CHECK_EQ(p.pending, std::uint32_t{2});
            check_run_frozen(s, notes);
            break;
        case 388: keep_window(s, notes, 1024, 720); break;
        // KeyB at 390 turned banish mode on in the small window. KeyE at 394 then opens the
        // inventory, which must also end banish mode, as step 396 checks.
        case 392:
            check_selection_layout(s, notes.step);
            TEST_CHECK(s.ui.banish_mode);
            test_protocol::capture(s.world, "selection-compact.png");
            break;
        case 396:
            TEST_CHECK(s.ui.equipment_open && s.session.paused);
            TEST_CHECK(!s.ui.banish_mode);
            break;
        case 400: TEST_CHECK(!s.ui.equipment_open); break;
        // Digit1 at 402 takes the first card and leaves one level-up pending; at 406 it takes the
        // last. The banished upgrade must not return in the offers rolled in between.
        case 404:
            TEST_CHECK_EQ(p.pending, std::uint32_t{1});
            TEST_CHECK_MSG(!offered(state, notes.banished), "assertion failed: the banished upgrade is not offered");
            break;
        case 408:
            TEST_CHECK_EQ(p.pending, std::uint32_t{0});
            TEST_CHECK_MSG(marked_banished(state, notes.banished), "assertion failed: the upgrade stays banished");
            break;
        case 410: give_window_back(s, notes); break;
        case 416:
            test_protocol::log_pass(
                "SELECTION_CONTROLS_UI",
                "free_paid_hold_click_disabled_banish_cancel_inventory_keyboard_pending_pause_compact");
            break;
        default: break;
    }
}

// The button's position is looked up anew on every pressed step, so the click follows a layout
// change such as a resized window. After a release the cursor stays where it was.
void drive_pointer(Scene& s, std::uint32_t step) {
    if (const auto action = click_at(step)) {
        point_at(s, button_centre(s.world, *action));
        s.mouse.press(engine::MouseButton::Left);
    } else {
        s.mouse.release(engine::MouseButton::Left);
    }
}

// Sets every key of the table on every step, up as well as down, so a press lasts exactly the
// listed steps. Shift is not in the table and is left to hold_shift.
void drive_keys(Scene& s, std::uint32_t step) {
    for (const auto& entry : key_steps()) {
        if (key_down_at(entry.key, step)) s.keys.press(entry.key);
        else s.keys.release(entry.key);
    }
}

// Left Shift is held from step 448 and let go at 480; the sneak input follows it until 503.
void hold_shift(Scene& s, std::uint32_t step) {
    if (step < 448 || step > 503) return;
    if (step < 480) s.keys.press(KeyCode::ShiftLeft);
    else s.keys.release(KeyCode::ShiftLeft);
    // Read after the key has been set, so the sneak input belongs to this step. Movement is held
    // at zero to keep the player standing still.
    s.controls.crouch = gameplay::crouch_held(s.keys);
    s.controls.move_x = 0.0f;
    s.controls.move_y = 0.0f;
}

}  // namespace

// Returns nothing on a step without a click; with two entries for one step the first would win.
std::optional<hud::Action> click_at(std::uint32_t step) {
    for (const auto& click : clicks())
        if (click.step == step) return click.action;
    return std::nullopt;
}

// A key without an entry is never down.
bool key_down_at(KeyCode key, std::uint32_t step) {
    for (const auto& entry : key_steps())
        if (entry.key == key) return std::ranges::find(entry.steps, step) != entry.steps.end();
    return false;
}

// Replaces the three rolled offers and the number of pending level-ups, so a script knows which
// upgrade each card holds. Details must be rebuilt along with the indices, since they describe the
// upgrade that stood there before.
void force_offers(combat::RunState& state, const std::array<std::uint64_t, 3>& indices, std::uint32_t pending) {
    auto& p = state.progress;
    for (std::size_t place = 0; place < 3; ++place) {
        p.offers[place] = indices[place];
        auto& detail = p.offer_details[place];
        const auto slot = progression::weapon_slot(indices[place]);
        if (!slot) {
            // Cleared first so that no modifiers of the previous offer survive; the first modifier
            // then carries the mark for an offer that is not a weapon.
            detail = {};
            detail.modifiers[0] = static_cast<weapon_upgrades::Modifier>(progression::NOT_A_WEAPON_OFFER);
            continue;
        }
        // One modifier: the count when the weapon can still grow it (more arrows, flasks or
        // wolves show on screen), else the weapon's first eligible kind.
        auto kinds = progression::eligible_weapon_mods(p, *slot);
        const auto count = std::ranges::find(kinds, weapon_upgrades::COUNT);
        // Moves the count to the front, and the resize keeps only that place: three kinds with the
        // count last become the count alone. An empty list stays empty, because the new size is
        // never more than the present one.
        if (count != kinds.end()) std::iter_swap(kinds.begin(), count);
        kinds.resize(std::min<std::size_t>(kinds.size(), 1));
        detail = progression::make_offer(p, *slot, 0, kinds);
    }
    p.pending = pending;
}

// Applies an offer directly to the equipment, without a chest or a click. Gold and unknown kinds
// change nothing.
void apply_loot_offer(combat::RunState& state, const progression::LootOffer& offer, const AmuletSlotMask& allowed) {
    auto& equipment = state.progress.equipment;
    switch (offer.kind) {
        case progression::LOOT_JEWELRY: equipment::equip(equipment, offer.row, offer.rarity); break;
        case progression::LOOT_AMULET: {
            if (offer.row >= amulets::DEFINITIONS->size()) return;
            const auto& spell = (*amulets::DEFINITIONS)[offer.row].spell;
            // An amulet tied to a weapon slot is skipped when the mask excludes that slot. Amulets
            // without a slot, and slots beyond the end of the mask, are not filtered.
            if (spell && *spell < allowed.size() && !allowed[*spell]) return;
            auto& held = equipment.amulet;
            // The same amulet grows by one tier, while a different one replaces it at tier 1: rows
            // 17, 17 and 13 in turn give tiers 1, 2 and 1.
            if (held && held->index == offer.row) ++held->picks;
            else held = amulets::Owned{offer.row, 1};
            break;
        }
        default: break;
    }
}

// Does nothing outside the forest test, before the first presented frame or after the script has
// finished, so step 1 falls on a frame where the interface can be seen.
void run_ui_scenarios(engine::World& world) {
    const auto* options = world.get_resource<launch::LaunchOptions>();
    const auto* status = world.get_resource<launch::ProbeStatus>();
    auto* test = world.get_resource<ForestTest>();
    if (!options || !options->forest_test || !status || !status->presented || !test || test->scenarios_done) return;
    auto* state = world.get_resource<combat::RunState>();
    const auto* config = world.get_resource<combat::CombatConfig>();
    auto* motion = world.get_resource<physics::PlayerMotion>();
    const auto* blocks = world.get_resource<physics::BlockWorld>();
    auto* ui = world.get_resource<hud::UiState>();
    auto* session = world.get_resource<gameplay::Session>();
    auto* controls = world.get_resource<gameplay::Controls>();
    auto* pending = world.get_resource<run_rules::RunOptions>();
    auto* keys = world.get_resource<engine::ButtonInput<KeyCode>>();
    auto* mouse = world.get_resource<engine::ButtonInput<engine::MouseButton>>();
    const auto* clock = world.get_resource<engine::Time<engine::Real>>();
    auto* window = engine::primary_window(world);
    // Until the game's pieces exist the frame is not a step.
    if (!state || !config || !motion || !blocks || !ui || !session || !controls || !pending || !keys || !mouse ||
        !clock || !window)
        return;

    // The notes are created on the first step and kept in the world, which is how the counter and
    // stored values survive from frame to frame.
    auto& notes = world.init_resource<scenario::Notes>();
    ++notes.step;
    ui->muted = true;
    Scene s{world,    *test,     *state,   *config, *motion, *blocks, *ui,
            *session, *controls, *pending, *keys,   *mouse,  *window, clock->elapsed_secs_f64()};
    // The one step that waits on the clock: the sneak pose must have had time to settle.
    if (notes.step == 496 && s.clock - notes.shift_released < 0.3) {
        // Sets the counter back so that the next frame arrives at 496 again, until 0.3 s have
        // passed since Shift was released. The input of step 495 is repeated to keep keys and
        // pointer steady, and the scenario functions are skipped so that no check or setup runs
        // twice.
        notes.step = 495;
        hold_shift(s, 495);
        drive_pointer(s, 495);
        drive_keys(s, 495);
        return;
    }
    // Puts the step number into failure messages, so that a failed check can be matched to its
    // case.
    test_protocol::set_check_context(fmt::format("FOREST_TEST ui_step={}", notes.step));
    // From here the hold is renewed on every step and lasts until the script ends.
    if (notes.step >= 270) {
        test->hold = true;
        hold_for_forest_test(world);
    }
    if (notes.step == 56) check_chest_price_label(world);
    // Input comes before the scenario functions, so a button is located in the layout of the
    // previous frame, before this step changes the run's state.
    hold_shift(s, notes.step);
    drive_pointer(s, notes.step);
    drive_keys(s, notes.step);
    equipment_steps(s, notes);
    content_steps(s, notes);
    effect_steps(s, notes);
    selection_steps(s, notes);
    numbers_steps(s, notes);
    treasure_steps(s, notes);
    if (notes.step >= LAST_SCENARIO_STEP) {
        test->hold = false;
        // Set once and read at the top of the function, so the script runs a single time. The left
        // button is released as well, since no later step would do it.
        test->scenarios_done = true;
        hold_for_forest_test(world);
        mouse->release(engine::MouseButton::Left);
        test_protocol::set_check_context({});
    }
}

void add_ui_scenarios(engine::App& app) {
    // Must run before the interface reads the pointer, so that a press and cursor position written
    // here take effect in the same frame. Running later would shift every effect by a frame
    // against the step numbers.
    app.add_systems(engine::PreUpdate, run_ui_scenarios | engine::before<engine::UiPointerSystems>() |
                                           engine::in_set<phases::TestDrive>());
}

}  // namespace validation

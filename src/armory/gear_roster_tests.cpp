/*
 * Drives two frame-counted walks through the armory with scripted mouse input and tells the app to
 * exit once a walk has passed. A driver returns at once unless its walk was asked for; otherwise
 * it splits its counter into a stage and a frame within that stage. Frame 0 prepares the page and
 * window, a later frame clicks, a later one checks the profile, and another takes a picture. The
 * clicks go through the armory's own controls, so the equipment and class changes under test are
 * made by the armory and read back here. After the last stage a report is written.
 */
#include "armory/gear_roster_tests.hpp"

#include <algorithm>
#include <string>

#include "app/phases.hpp"
#include "app/probe_status.hpp"
#include "armory/armory_state.hpp"
#include "armory/test_input.hpp"
#include "catalogues/classes/class_progression.hpp"
#include "catalogues/classes/class_registry.hpp"
#include "catalogues/items/arsenal.hpp"
#include "catalogues/items/class_gear.hpp"
#include "engine/app.hpp"
#include "engine/prelude.hpp"
#include "engine/window/window.hpp"
#include "hud/hud.hpp"
#include "meta/profile.hpp"
#include "run/combat.hpp"
#include "run/progression.hpp"
#include "test_protocol/launch_options.hpp"
#include "test_protocol/test_protocol.hpp"

namespace armory {

namespace {

// Every check comes ten or more frames after its action: the drop and the press are taken
// by other systems in the same or the next frame.
constexpr std::uint32_t GEAR_STAGE_FRAMES = 90;
// Stage 0 pushes the same drop on frame 0 and again here, so the second one arrives after the
// first has been taken.
constexpr std::uint32_t GEAR_SECOND_DROP = 10;
constexpr std::uint32_t GEAR_CLICK = 20;
constexpr std::uint32_t GEAR_CHECK = 30;
constexpr std::uint32_t GEAR_CAPTURE = 45;
// Has to agree with gear_stage: stages 0 to 6 have a case of their own there and stage 7 takes the
// default.
constexpr std::uint32_t GEAR_STAGES = 8;
// The click waits 20 frames for the resized lobby to settle; the checks come 15 frames after
// it and the capture 25 after them.
constexpr std::uint32_t ROSTER_STAGE_FRAMES = 90;
constexpr std::uint32_t ROSTER_CLICK = 20;
constexpr std::uint32_t ROSTER_CHECK = 35;
constexpr std::uint32_t ROSTER_CAPTURE = 60;
// Nine classes with two stages each, one at the large window and one at the small.
constexpr std::uint32_t ROSTER_STAGES = 18;
constexpr const char* DROP_KEY = "native:boss1";
// Left out of the owned list written in stage 0, so a copy found there later must have come from
// the drop.
constexpr std::uint32_t DROPPED_ITEM = 101100;

struct GearTest {
    std::uint32_t counter = 0;
};
struct RosterTest {
    std::uint32_t counter = 0;
};

launch::LaunchOptions options_of(engine::World& world) { return world.resource_or_default<launch::LaunchOptions>(); }

using test_input::running;

void show_page(engine::World& world, std::uint64_t page) {
    auto& armory = world.resource<Armory>();
    // No open request: the screen is already up between runs, and a request would turn it
    // back to its first page.
    armory.dirty = true;
    armory.page = page;
    auto& ui = world.resource<hud::UiState>();
    ui.started = false;
    ui.muted = true;
}

// A missing message and an empty one both pass; any other text fails the test and is quoted.
void check_no_message(const profile::ProfileStore& store) {
    if (store.message && !store.message->empty())
        test_protocol::check_failed("Profile message: \"" + *store.message + "\"");
}

// Both pushes take their drop from here so that they carry the same key and item, which is what
// the check for a single receipt relies on.
combat::GearDrop fixture_drop() { return combat::GearDrop{DROP_KEY, {DROPPED_ITEM}, 1}; }

// Counter 200, for example, is stage 2, frame 20: the click that equips item 101840. The counter
// grows at the end of a call, so every step below sees one consistent stage and frame.
void run_class_gear_test(engine::World& world) {
    if (!running(world, test_protocol::Driver::Gear)) return;
    auto& test = world.init_resource<GearTest>();
    auto& store = world.resource<profile::ProfileStore>();
    auto& gear = store.data.meta.class_gear;
    if (test.counter >= GEAR_STAGES * GEAR_STAGE_FRAMES) {
        // This driver does not save the profile itself, so the comparison shows whether the gear
        // changes reached the disk by the armory's own saving.
        const profile::ProfileStore loaded = profile::load_profile(profile::profile_path(options_of(world)));
        TEST_CHECK_EQ(loaded.data.meta.class_gear.equipped, gear.equipped);
        TEST_CHECK_EQ(loaded.data.meta.class_gear.owned, gear.owned);
        auto report = support::json::Node::object();
        report.set("catalog_items", static_cast<std::uint64_t>(class_gear::ITEMS->size()))
            .set("passed", true)
            .set("scenes", static_cast<std::uint64_t>(GEAR_STAGES))
            .set("scope",
                 "Equipment stats, equip/replace/unequip, locked item and isolated save reload; source drops "
                 "and sets not covered")
            .sort_keys();
        test_protocol::write_report("class-gear-test.json", report, "Write class-gear report");
        world.write_message(engine::AppExit::success());
        return;
    }
    const bool migration = launch::has_option(launch::process_arguments(), "--migration-test");
    // A click leaves the button down. Letting go at the start of the next frame, before a new
    // click can be made, turns each click into a separate press.
    test_input::Hand{world}.release_mouse(engine::MouseButton::Left);
    const std::uint32_t stage = test.counter / GEAR_STAGE_FRAMES;
    const std::uint32_t frame = test.counter % GEAR_STAGE_FRAMES;
    const GearStage row = gear_stage(stage);
    auto& state = world.resource<combat::RunState>();
    if (frame == 0) {
        if (stage == 0) {
            // The repair comes before the owned list is written, so that the list below stands
            // exactly as given.
            if (migration) class_progression::repair(store.data.meta);
            gear.owned = {101000, 101010, 101020, 101030, 101050, 101040, 101840};
            state.discoveries.push_back(fixture_drop());
        }
        // The class changes after the last equip check, in stage 3; those checks still need class
        // 1 among the active classes.
        if (stage == 7) class_progression::select_class(store.data.meta, 2);
        show_page(world, migration ? 1 : 8);
        auto& armory = world.resource<Armory>();
        // The equip click looks for a control carrying this item's id, so the page has to show the
        // item well before the click frame.
        armory.gear_slot = row.slot;
        armory.gear_item = row.item;
        test_protocol::resize_window(world, row.width, row.height);
    }
    if (stage == 0 && frame == GEAR_SECOND_DROP) state.discoveries.push_back(fixture_drop());
    // Stages without an expected list are neither clicked nor checked; they set up the page and
    // take a picture.
    if (row.equipped_after && frame == GEAR_CLICK)
        TEST_CHECK_MSG(test_input::click_control(world, ArmoryAction::of(ArmoryAction::EquipClassGear, row.item)),
                       "Equipment action");
    if (row.equipped_after && frame == GEAR_CHECK) {
        auto& profile = store;
        TEST_CHECK(profile.data.meta.class_gear.valid());
        // The drop came in twice, so one copy and one receipt show that the repeat changed
        // nothing.
        TEST_CHECK_EQ(std::count(gear.owned.begin(), gear.owned.end(), DROPPED_ITEM), 1);
        TEST_CHECK_EQ(gear.receipts, std::vector<std::string>{DROP_KEY});
        TEST_CHECK(std::find(gear.active_classes.begin(), gear.active_classes.end(), 1u) != gear.active_classes.end());
        // The lists are compared in order: stage 2 expects 101010 before 101840.
        TEST_CHECK_EQ(gear.equipped, *row.equipped_after);
        check_no_message(store);
    }
    if (frame == GEAR_CAPTURE) test_protocol::capture(world, "class-gear-" + std::to_string(stage) + ".png");
    ++test.counter;
}

// An unknown class id gives 0 instead of failing.
std::uint64_t starter_of(std::uint64_t class_id) {
    const class_registry::Class* c = class_registry::class_of(class_id);
    return c ? c->starter_upgrade : 0;
}

// Gives each class two stages in a row. Counter 450, for example, is stage 5, frame 0 and class
// 450 / 180 + 1 = 3, shown in the small window because the stage is odd.
void run_roster_test(engine::World& world) {
    if (!running(world, test_protocol::Driver::Roster)) return;
    auto& test = world.init_resource<RosterTest>();
    if (test.counter >= ROSTER_STAGES * ROSTER_STAGE_FRAMES) {
        auto sizes = support::json::Node::array();
        for (auto [w, h] : {std::pair{1920, 1080}, std::pair{1024, 720}}) {
            auto pair = support::json::Node::array();
            pair.push(w).push(h);
            sizes.push(std::move(pair));
        }
        auto report = support::json::Node::object();
        report.set("classes", 9)
            .set("passed", true)
            .set("scenes", static_cast<std::uint64_t>(ROSTER_STAGES))
            .set("scope", "Real class selection, starter, pool, isolated save/reload; not full source execution parity")
            .set("sizes", std::move(sizes))
            .sort_keys();
        test_protocol::write_report("roster-test.json", report, "Write roster report");
        world.write_message(engine::AppExit::success());
        return;
    }
    test_input::Hand{world}.release_mouse(engine::MouseButton::Left);
    const std::uint32_t stage = test.counter / ROSTER_STAGE_FRAMES;
    const std::uint32_t frame = test.counter % ROSTER_STAGE_FRAMES;
    const std::uint64_t class_id = test.counter / (2 * ROSTER_STAGE_FRAMES) + 1;
    auto& profile = world.resource<profile::ProfileStore>();
    if (frame == 0) {
        if (stage == 0) class_progression::repair(profile.data.meta);
        show_page(world, 0);
        if (stage % 2 == 0) test_protocol::resize_window(world, 1920, 1080);
        else test_protocol::resize_window(world, 1024, 720);
    }
    if (frame == ROSTER_CLICK)
        TEST_CHECK_MSG(test_input::click_control(world, ArmoryAction::of(ArmoryAction::Archetype, class_id)),
                       "Class selector");
    if (frame == ROSTER_CHECK) {
        const std::vector<std::uint64_t> starter{starter_of(class_id)};
        TEST_CHECK_EQ(profile.data.meta.archetype, class_id);
        check_no_message(profile);
        TEST_CHECK(profile.data.meta.valid(profile.data.talent_xp));
        TEST_CHECK_EQ(class_progression::starting_abilities(profile.data.meta), starter);
        // The starter list holds exactly one id, so front() exists. That ability must have a
        // weapon slot, and the slot must belong to the pool of the class.
        const auto slot = progression::weapon_slot(starter.front());
        const auto pool = arsenal::pool(class_id);
        TEST_CHECK(slot.has_value() && std::find(pool.begin(), pool.end(), *slot) != pool.end());
        const auto path = profile::profile_path(options_of(world));
        // The profile is saved and then loaded from the same path, so the class and its starting
        // ability are checked in the file as well as in memory.
        if (auto saved = profile::commit_profile(profile, profile.data, path); !saved)
            test_protocol::check_failed("Save roster profile: " + saved.error());
        const profile::ProfileStore loaded = profile::load_profile(path);
        TEST_CHECK(loaded.writable);
        TEST_CHECK_EQ(loaded.data.meta.archetype, class_id);
        TEST_CHECK_EQ(class_progression::starting_abilities(loaded.data.meta), starter);
    }
    if (frame == ROSTER_CAPTURE) test_protocol::capture(world, "roster-" + std::to_string(stage) + ".png");
    ++test.counter;
}

}  // namespace

// Stages 0 to 3 build on each other: 101000 is put on, 101010 replaces it in slot 0, 101840 joins
// it in slot 8, and the same press on 101840 takes it off again. Reordering them breaks the
// expected lists.
GearStage gear_stage(std::uint32_t stage) {
    using List = std::vector<std::uint32_t>;
    switch (stage) {
        case 0: return {1920, 1080, 0, 101000, List{101000}};
        case 1: return {1024, 720, 0, 101010, List{101010}};
        case 2: return {1920, 1080, 8, 101840, List{101010, 101840}};
        case 3: return {1024, 720, 8, 101840, List{101010}};
        case 4: return {1920, 1080, 3, 101300, std::nullopt};
        case 5: return {1024, 720, 3, 101300, std::nullopt};
        case 6: return {1920, 1080, 6, 101600, std::nullopt};
        default: return {1024, 720, 8, 108800, std::nullopt};
    }
}

void add_gear_roster_tests(engine::App& app) {
    // Right after the input step, so the cursor and press made here reach the interface this frame.
    app.add_systems(engine::PreUpdate, run_class_gear_test | engine::in_set<phases::MenuTestDrive>());
    app.add_systems(engine::PreUpdate, run_roster_test | engine::in_set<phases::MenuTestDrive>());
}

}  // namespace armory

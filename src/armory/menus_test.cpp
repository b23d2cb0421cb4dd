/*
 * Walks the game's menus and in-run screens through a table of stages, each a scene at a window
 * size and scale, and checks and photographs them. Once per frame the driver turns its counter
 * into a stage and a frame within it, gathers the resources the steps touch, and releases the
 * inputs of the frame before. Frame 0 resets the shared state and builds the scene; later frames
 * press, hover and check at fixed numbers, and the picture is taken on the capture frame. A failed
 * check does not return, so the report written after the last stage means that all checks made
 * have passed.
 */
#include "armory/menus_test.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>

#include "app/config_files.hpp"
#include "app/phases.hpp"
#include "app/probe_status.hpp"
#include "app/settings_state.hpp"
#include "armory/armory_state.hpp"
#include "armory/armory_view.hpp"
#include "armory/test_input.hpp"
#include "catalogues/classes/class_progression.hpp"
#include "catalogues/classes/class_registry.hpp"
#include "catalogues/items/arsenal.hpp"
#include "catalogues/items/equipment.hpp"
#include "engine/app.hpp"
#include "engine/prelude.hpp"
#include "engine/ui/style.hpp"
#include "engine/ui/text.hpp"
#include "engine/ui/ui_layout.hpp"
#include "engine/window/window.hpp"
#include "hud/buff_hud.hpp"
#include "hud/build_tooltip.hpp"
#include "hud/hud.hpp"
#include "hud/inventory.hpp"
#include "meta/meta_runtime.hpp"
#include "meta/profile.hpp"
#include "run/combat.hpp"
#include "run/forest_run.hpp"
#include "run/progression.hpp"
#include "scene/gameplay_state.hpp"
#include "support/stop.hpp"
#include "test_protocol/launch_options.hpp"
#include "test_protocol/test_protocol.hpp"

namespace armory {

namespace {

using Kind = ArmoryAction::Kind;
using engine::KeyCode;

// Hovers that start on frame 40 last up to and including this frame, so a tooltip has had 20
// frames to appear when it is checked.
constexpr std::uint32_t CAPTURE_FRAME = 60;
// This size goes into the report alone; the windows themselves are sized by the stage table.
constexpr std::uint32_t REFERENCE_WIDTH = 2560;
constexpr std::uint32_t REFERENCE_HEIGHT = 1440;
// The widest window on which the inventory scene hovers a slot; a larger one only counts them.
constexpr std::uint32_t HOVER_WIDTH_LIMIT = 2560;
constexpr std::uint64_t RAGE_UPGRADE = 33;
// The buffs of scene 30 beside two boss bars, one of them hurt: the bars narrow beside the
// strip, which the last stage shows at a mid-size window and the largest scale.
constexpr std::uint64_t BUFFS_BESIDE_BOSSES = 29;
// Four armor, six skill and five accessory slots.
constexpr std::size_t INVENTORY_SLOTS = 15;

// The counter starts at the first requested stage, not at 0, so stage numbers mean the same in a
// partial run as in a full one.
struct MenusTest {
    std::uint32_t counter = 0;
    bool started = false;
    MenusStages stages;
};

// Everything a stage touches, found once per frame.
struct StageFrame {
    // The references are fetched anew for each frame and must not be kept beyond it.
    engine::World& world;
    std::uint32_t stage;
    std::uint32_t n;  // frame within the stage
    MenusStage row;
    Armory& armory;
    hud::UiState& ui;
    combat::RunState& state;
    profile::ProfileStore& profile;
    gameplay::Session& session;
    settings::SettingsMenu& menu;
    test_input::Hand input;
};

// The stages in which each report check is made; the reload at the end is made by every run.
struct CheckStages {
    const char* name;
    std::initializer_list<std::uint32_t> stages;
};
// The numbers are stages, not scenes: 0, 8, 11 and 16 are the four stages that show scene 4.
// Inserting a stage in the table of menus_stage shifts the later ones, and this list must follow.
// An empty list marks a check that every run makes.
const std::array<CheckStages, 15> CHECKS = {{
    {"selection does not spend", {0}},
    {"learn/refund transactions", {0}},
    {"independent builds", {0}},
    {"codex nine classes", {3}},
    {"sticky actions", {0, 8, 11, 16}},
    {"DPI bounds", {0, 8, 11, 16}},
    {"isolated save reload", {}},
    {"Escape toggles pause and resume", {19, 21}},
    {"capture Escape opens pause", {19, 21}},
    {"Your build ability and chest hover", {18, 22, 23}},
    {"centered HP and armor values", {17, 29, 30}},
    {"six skill HUD", {17, 29, 30}},
    {"three gated class resources", {24, 25, 26, 27, 28}},
    {"compact inventory DPI", {17, 29, 30}},
    {"eight simultaneous timed buffs top left", {31, 32, 46}},
}};

std::string stage_text(const StageFrame& f) {
    return fmt::format("stage {} (scene {}, {}x{} at {})", f.stage, f.row.scene, f.row.width, f.row.height,
                       f.row.scale);
}

// Being noreturn, this lets callers use an optional or a pointer after a failed branch without a
// further test.
[[noreturn]] void fail(const StageFrame& f, std::string_view message) {
    test_protocol::check_failed(fmt::format("{} in {}", message, stage_text(f)));
}

void require(const StageFrame& f, bool condition, std::string_view message) {
    if (!condition) fail(f, message);
}

// Both values must have the same type, which is why callers pass std::size_t{8} and not a plain 8.
// The type must also be printable by fmt.
template <class T>
void require_equal(const StageFrame& f, const T& found, const T& expected, std::string_view what) {
    if (!(found == expected))
        fail(f, fmt::format("assertion failed: {} (found {}, expected {})", what, found, expected));
}

// --- the player's hand on the window ---------------------------------------------------------

// The centre of the first armory control with this action, in physical pixels.
std::optional<engine::UiScreenRect> control_rect(engine::World& world, const ArmoryAction& wanted) {
    // Gives the whole rectangle, since callers compare its edges with the window; the first match
    // wins and no match gives nullopt.
    for (auto [action, node, transform] :
         world.query<const ArmoryAction&, const engine::ComputedNode&, const engine::UiGlobalTransform*>())
        if (action == wanted) return engine::screen_rect(node, transform);
    return std::nullopt;
}

void hover(StageFrame& f, glm::vec2 physical) {
    // Layout rectangles are in physical pixels while the cursor takes logical ones. At scale 1.25,
    // a physical x of 500 becomes 400.
    f.input.move_cursor(physical / test_protocol::primary_window(f.world).resolution.scale_factor());
}

glm::vec2 centre(const engine::UiScreenRect& rect) { return (rect.min + rect.max) * 0.5f; }

// A control that cannot be found ends the test here, so a later check cannot pass or fail merely
// because the press was never made.
void click(StageFrame& f, const ArmoryAction& action, std::string_view missing) {
    require(f, test_input::click_control(f.world, action),
            fmt::format("{}: no control {}", missing, action.debug_text()));
}

// --- the armory scenes ---------------------------------------------------------------------

std::uint8_t first_rank(const StageFrame& f) {
    // Reads the ranks currently in the profile's meta, so after a build switch it answers for the
    // build now active.
    const auto& talents = f.profile.data.meta.talents;
    require(f, !talents.empty(), "assertion failed: the profile holds talent ranks");
    return talents.front();
}

// Plays clicks on talent 0 and looks at its rank some frames later. Inspecting leaves 0, learning
// gives 1, switching to build 1 shows 0, going back to build 0 shows 1 again, and the refund
// returns it to 0. The capture on frame 60 falls between the last switch and the refund, so the
// picture shows the learned talent.
void talent_transactions(StageFrame& f) {
    struct Step {
        std::uint32_t click;
        Kind kind;
        std::uint64_t value;
        std::uint32_t check;
        std::uint8_t rank;
    };
    static constexpr Step STEPS[] = {
        {20, Kind::Talent, 0, 25, 0}, {30, Kind::LearnTalent, 0, 35, 1},  {40, Kind::Spec, 1, 45, 0},
        {50, Kind::Spec, 0, 55, 1},   {70, Kind::RefundTalent, 0, 80, 0},
    };
    for (const Step& step : STEPS) {
        if (f.n == step.click) click(f, ArmoryAction::of(step.kind, step.value), "Talent action");
        // A click and its check are on different frames, because the armory needs time to act on
        // the press.
        if (f.n != step.check) continue;
        const std::uint8_t rank = first_rank(f);
        if (step.kind == Kind::Talent) require(f, rank == 0, "Inspecting must not spend points");
        else
            require_equal(
                f, static_cast<int>(rank), static_cast<int>(step.rank),
                fmt::format("first talent rank after {}", ArmoryAction::of(step.kind, step.value).debug_text()));
    }
}

// Collects the text of every text entity in the world and looks for one that begins with the class
// name. The name may be followed by more text, but nothing may stand before it.
void codex_names_every_class(StageFrame& f) {
    std::vector<std::string> texts;
    for (const engine::Text& text : f.world.query<const engine::Text&>()) texts.push_back(text.full_text());
    for (std::uint64_t id = 1; id <= 9; ++id) {
        const class_registry::Class* c = class_registry::class_of(id);
        require(f, c != nullptr, fmt::format("Missing codex class {}", id));
        const bool named = std::ranges::any_of(texts, [&](const std::string& t) { return t.starts_with(c->name); });
        require(f, named, fmt::format("Missing codex class {}", id));
    }
}

// Requires the learn and refund buttons to lie inside the window and to be wide enough to read.
void talent_actions_stay_whole(StageFrame& f) {
    for (const Kind kind : {Kind::LearnTalent, Kind::RefundTalent}) {
        const ArmoryAction action = ArmoryAction::of(kind, 0);
        const auto rect = control_rect(f.world, action);
        require(f, rect.has_value(), fmt::format("Persistent talent actions: no control {}", action.debug_text()));
        const glm::vec2 middle = centre(*rect);
        const glm::vec2 half = (rect->max - rect->min) * 0.5f;
        const float width = static_cast<float>(f.row.width);
        const float height = static_cast<float>(f.row.height);
        // The right and bottom edges may overrun by 2 pixels, while the left and top edges have no
        // such allowance.
        if (rect->min.x < 0.0f || rect->min.y < 0.0f || rect->max.x > width + 2.0f || rect->max.y > height + 2.0f)
            fail(f, fmt::format("Sticky action clipped in scene {}: {} centre ({}, {}) half size ({}, {})", f.stage,
                                action.debug_text(), middle.x, middle.y, half.x, half.y));
        // Half the width is compared, so a limit of 60 means more than 120 physical pixels for the
        // whole button.
        if (half.x <= 60.0f)
            fail(f, fmt::format("Readable physical action width: {} is {} physical pixels wide, more than 120 expected",
                                action.debug_text(), 2.0f * half.x));
    }
}

// Opens the talent page on a named talent of a class. It must run after set_up_stage has reset the
// selection and branch, or its choice would be overwritten. A name that is not in the tree fails
// the stage.
void select_talent(StageFrame& f, std::uint64_t class_id, std::string_view talent) {
    auto& meta = f.profile.data.meta;
    class_progression::select_class(meta, class_id);
    f.armory.page = 4;
    const auto index = class_progression::node(class_id, talent);
    require(f, index.has_value(), fmt::format("Talent {} of class {} is not in its tree", talent, class_id));
    const class_progression::Tree* tree = class_progression::tree_of(class_id);
    require(f, tree && *index < tree->nodes.size(), fmt::format("Talent tree of class {}", class_id));
    // Both selections get the same index, and the branch is taken from the node itself so that the
    // tab shown is the one holding the talent.
    f.armory.selection = *index;
    f.armory.talent_selection = *index;
    f.armory.branch = tree->nodes[*index].branch;
}

// --- the in-run scenes ---------------------------------------------------------------------

std::uint64_t upgrade_of(const StageFrame& f, std::string_view ability) {
    // Goes from ability name to weapon slot to upgrade id. The id is the index into the rank list,
    // which own() sets to 1.
    const auto slot = arsenal::slot_of(ability);
    require(f, slot.has_value(), fmt::format("No ability {}", ability));
    return progression::WEAPON_UPGRADES.at(static_cast<std::size_t>(*slot));
}

void own(StageFrame& f, std::string_view ability) { f.state.progress.ranks.at(upgrade_of(f, ability)) = 1; }

progression::LootOffer jewelry(std::uint64_t row, std::uint64_t rarity) {
    return progression::LootOffer{progression::LOOT_JEWELRY, 0, row, rarity};
}

// Turns the state that set_up_stage has reset into a run in progress, then adds what the scene
// needs. The order matters: class first, then apply_to_run, then ranks and equipment, and last the
// health, which is computed from all of them.
void run_scene_fixture(StageFrame& f) {
    auto& meta = f.profile.data.meta;
    auto& state = f.state;
    auto& p = state.progress;
    const std::uint64_t scene = f.row.scene;
    f.menu.open = false;
    f.armory.open = false;
    f.ui.started = true;
    // The class has to be chosen before apply_to_run reads the meta. Other scenes keep the class
    // already in the profile.
    if (scene == 26) class_progression::select_class(meta, 1);
    if (scene == 27) class_progression::select_class(meta, 5);
    if (scene == 28) class_progression::select_class(meta, 8);
    class_progression::apply_to_run(meta, p);
    state.arsenal.shield = 96.0f;
    state.arsenal.shield_peak = 120.0f;
    p.gold = 142;
    p.chest_price = 35;
    p.level = 12;
    if (scene == 20) {
        for (std::string_view ability : {"consecration", "holy_light", "divine_shield"}) own(f, ability);
        require(f, equipment::equip(p.equipment, 0, 1), "Equip jewelry row 0");
        require(f, equipment::equip(p.equipment, 1, 2), "Equip jewelry row 1");
        require(f, equipment::equip(p.equipment, 12, 1), "Equip jewelry row 12");
        p.equipment.amulet = amulets::Owned{0, 1};
    }
    // These scenes compare what the HUD displays, so enemy spawning and automatic attacks are
    // switched off and the session is marked as auto-paused.
    if (scene >= 25) {
        state.spawning = false;
        state.auto_attack = false;
        f.session.auto_paused = true;
    }
    // Scenes 25 and 26 are a pair: the same upgrade at rank 0 and at rank 1. The rank is written
    // after apply_to_run so that nothing that call sets can replace it.
    if (scene == 25) p.ranks.at(RAGE_UPGRADE) = 0;
    if (scene == 26) {
        p.ranks.at(RAGE_UPGRADE) = 1;
        state.extras.rage_meter = 37.0f;
    }
    // Both counters are filled in both scenes, so what differs is the class and the ability owned,
    // and these must decide which resource appears.
    if (scene == 27 || scene == 28) {
        own(f, scene == 27 ? "seal_fate" : "soul_fire");
        state.extras.combo_points = 3;
        state.arsenal.soul_charges = 4;
    }
    // buff_scene expects exactly eight tiles from these values and sets the same fields back to
    // zero on frame 70. A timer added here must be cleared there too, or its tile would outlast
    // the check.
    if (scene == 30 || scene == BUFFS_BESIDE_BOSSES) {
        state.berserk = 8.0f;
        state.arsenal.damage_buff_timer = 6.0f;
        state.haste = 12.0f;
        state.magnet = 5.0f;
        state.arsenal.shield_timer = 7.0f;
        state.arsenal.buffs = {
            {0, 9, 0.2f, 4.2f, 6.0f},
            {1, 6, 0.1f, 9.0f, 10.0f},
            {2, 11, 0.0f, 3.0f, 6.0f},
            {3, 12, 0.1f, 8.0f, 10.0f},
        };
    }
    if (scene == BUFFS_BESIDE_BOSSES) {
        // Bosses left by an earlier stage are removed first, so exactly the two spawned here
        // remain.
        std::erase_if(state.enemies, [](const combat::Enemy& e) { return e.kind == combat::KIND_BOSS; });
        forest_run::spawn_boss(state, 0, {6.0f, 0.0f, 6.0f});
        forest_run::spawn_boss(state, 1, {-6.0f, 0.0f, 6.0f});
        // The hurt boss is taken to be the last enemy in the list, so no enemy may be added
        // between its spawn and this line.
        state.enemies.back().hp *= 0.4f;
    }
    // Read after the ranks above are set, since an ability granted for the scene may be the first
    // one owned.
    const auto owned = progression::owned_weapons(p);
    require(f, owned[0].has_value(), "assertion failed: the run owns an ability");
    const auto swing = progression::weapon_slot(*owned[0]);
    require(f, swing.has_value(), "assertion failed: the first owned ability has a weapon slot");
    state.last_slot = *swing;
    const auto config = config_files::load_combat_config();
    if (!config) fail(f, "Combat configuration: " + config.error());
    // Starts the run at full health. It comes after the class, ranks and equipment because
    // max_health takes the whole run state.
    state.hp = forest_run::max_health(state, *config);
    if (scene == 20) f.ui.equipment_open = true;
    if (scene == 21) {
        f.session.auto_paused = true;
        p.pending = 1;
        const std::array<std::string_view, 3> offers{"consecration", "holy_light", "divine_shield"};
        for (std::size_t i = 0; i < offers.size(); ++i) {
            p.offers[i] = upgrade_of(f, offers[i]);
            // The slot can be read without a test because upgrade_of, one line earlier, has
            // already failed the stage for an unknown ability.
            const auto slot = arsenal::slot_of(offers[i]);
            p.offer_details[i] = progression::make_offer(p, static_cast<std::uint64_t>(*slot), 1, {});
        }
    }
    // The reset in set_up_stage clears this again for the next stage.
    if (scene == 23) state.dead = true;
    if (scene == 24)
        p.loot = progression::LootChoice{
            {jewelry(0, 1), jewelry(1, 2), progression::LootOffer{progression::LOOT_GOLD, 35, 0, 0}}, 0};
}

// The first displayed inventory slot that holds an ability (slots 5 to 10).
std::optional<glm::vec2> ability_slot(engine::World& world) {
    // Query order says nothing about the order on screen, so the lowest slot number is searched
    // for instead of taking the first hit.
    std::optional<std::pair<std::uint64_t, glm::vec2>> best;
    for (auto [slot, node, transform] :
         world
             .query<const inventory::InventorySlot&, const engine::ComputedNode&, const engine::UiGlobalTransform*>()) {
        if (slot.slot < 5 || slot.slot > 10 || !node.displayed) continue;
        if (!best || slot.slot < best->first) best = std::pair{slot.slot, centre(engine::screen_rect(node, transform))};
    }
    if (!best) return std::nullopt;
    return best->second;
}

// Follows one visit to the inventory: hover an ability, check the slots and tooltip on the capture
// frame, turn on details with H, and close with E. In the 3840 wide window the hover and tooltip
// check are left out, but the slot count and both keys still run.
void inventory_scene(StageFrame& f) {
    const bool hovers = f.row.width <= HOVER_WIDTH_LIMIT;
    // The slot is looked up and hovered anew on each of these frames, so the cursor follows it if
    // the layout still moves after the resize.
    if (hovers && f.n >= 40 && f.n <= 60) {
        const auto slot = ability_slot(f.world);
        require(f, slot.has_value(), "Inventory ability slot");
        hover(f, *slot);
    }
    if (f.n == CAPTURE_FRAME) {
        std::size_t slots = 0;
        for (const inventory::InventorySlot& slot : f.world.query<const inventory::InventorySlot&>()) {
            (void)slot;
            ++slots;
        }
        if (slots != INVENTORY_SLOTS)
            fail(f, fmt::format("Only four armor, six skills and five accessory slots (found {}, expected {})", slots,
                                INVENTORY_SLOTS));
        if (hovers) {
            std::size_t tooltips = 0;
            bool shown = false;
            for (auto [tooltip, node] : f.world.query<const inventory::Tooltip&, const engine::Node&>()) {
                (void)tooltip;
                ++tooltips;
                // This keeps the state of the last tooltip met; the requirement below that there
                // is exactly one makes the answer clear.
                shown = node.display == engine::Display::Flex;
            }
            require_equal(f, tooltips, std::size_t{1}, "one inventory tooltip node");
            require(f, shown, "Inventory hover shows live details: the tooltip of the hovered ability slot is hidden");
        }
    }
    // H is released here by hand because the driver's release at the start of a frame covers
    // Escape and E but not H. The details flag was reset to false in set_up_stage, so one press
    // must turn it on.
    if (f.n == 62) f.input.press_key(KeyCode::KeyH);
    if (f.n == 64) f.input.release_key(KeyCode::KeyH);
    if (f.n == 65) {
        require(f, f.ui.detailed_tooltips, "assertion failed: ui.detailed_tooltips");
        test_protocol::capture(f.world, fmt::format("inventory-details-{}.png", f.row.width));
    }
    // The driver lets go of E on the next frame, which makes this a single press; the check
    // follows ten frames later.
    if (f.n == 70) f.input.press_key(KeyCode::KeyE);
    if (f.n == 80) require(f, !f.ui.equipment_open, "E closes the inventory");
}

// Hovers the build icon with the lowest position and, on the capture frame, requires the tooltip
// to name the first owned ability, to be the only panel and to fit the window's height. The offer
// set up for the scene must still be open afterwards.
void build_bar_scene(StageFrame& f) {
    if (f.n >= 40 && f.n <= 60) {
        std::optional<std::pair<std::uint64_t, glm::vec2>> best;
        for (auto [slot, node, transform] : f.world.query<const build_tooltip::BuildSlot&, const engine::ComputedNode&,
                                                          const engine::UiGlobalTransform*>()) {
            if (!node.displayed) continue;
            if (!best || slot.position < best->first)
                best = std::pair{slot.position, centre(engine::screen_rect(node, transform))};
        }
        require(f, best.has_value(), "Build icon");
        hover(f, best->second);
    }
    if (f.n != CAPTURE_FRAME) return;
    const auto owned = progression::owned_weapons(f.state.progress);
    require(f, owned[0].has_value(), "assertion failed: the run owns an ability");
    const std::string_view name = class_progression::upgrade_name_text(*owned[0]);
    bool titled = false;
    for (auto [text, mark] : f.world.query<const engine::Text&, const build_tooltip::Name&>()) {
        (void)mark;
        // Any tooltip name equal to the ability's full name will do, as several text nodes may
        // carry the mark.
        titled = titled || text.full_text() == name;
    }
    require(f, titled, fmt::format("Hover must identify the current ability: no build tooltip titled \"{}\"", name));
    std::optional<engine::UiScreenRect> panel;
    std::size_t panels = 0;
    for (auto [mark, node, transform] :
         f.world.query<const build_tooltip::Panel&, const engine::ComputedNode&, const engine::UiGlobalTransform*>()) {
        (void)mark;
        ++panels;
        panel = engine::screen_rect(node, transform);
    }
    require(f, panels == 1, fmt::format("Build tooltip panel: {} panels, one expected", panels));
    const float height = static_cast<float>(f.row.height);
    // The panel count was required to be one, so the rectangle is set. Its top and bottom may each
    // overrun the window by 2 pixels.
    if (panel->min.y < -2.0f || panel->max.y > height + 2.0f)
        fail(f, fmt::format("Build tooltip must fit above the icons: panel from y {} to {} in a window {} high",
                            panel->min.y, panel->max.y, f.row.height));
    const auto& p = f.state.progress;
    // Scene 21 is held open by its pending choice and scene 24 by its loot; either would be gone
    // if the hover had counted as a pick.
    const bool open = f.state.mode == combat::RunMode::Forest && (p.pending > 0 || p.loot || !p.loot_queue.empty());
    require(f, open, "Hover must not pick an offer");
}

// The stage starts paused, so the presses on frames 15, 30, 40 and 50 must give resumed, paused,
// resumed and paused, each checked five or ten frames later. The driver releases Escape on the
// frame after a press; without that, a later press would not be a new one.
void escape_scene(StageFrame& f) {
    switch (f.n) {
        case 15:
        case 30:
        case 40:
        case 50:
        case 75: f.input.press_key(KeyCode::Escape); break;
        case 25:
        case 45: require(f, !f.session.paused, "Escape must resume the run"); break;
        case 35:
        case 55:
        case 80: require(f, f.session.paused, "Escape pauses or opens a capture menu"); break;
        // Sets the auto-pause that stands for a released cursor or a lost focus before the last
        // press, after which the session must be paused and not resumed.
        case 70: f.session.auto_paused = true; break;
        default: break;
    }
}

void buff_scene(StageFrame& f) {
    if (f.n == CAPTURE_FRAME) {
        std::size_t shown = 0;
        // The strip may use the left 45 percent of the window: in one 2560 wide its tiles must end
        // before x = 1152.
        const float right_limit = 0.45f * static_cast<float>(f.row.width);
        for (auto [tile, node, computed, transform] :
             f.world.query<const buff_hud::Tile&, const engine::Node&, const engine::ComputedNode&,
                           const engine::UiGlobalTransform*>()) {
            // Hidden tiles keep their entities, so the display style tells whether a buff is
            // shown, both here and in the check on frame 80.
            if (node.display != engine::Display::Flex) continue;
            ++shown;
            const auto rect = engine::screen_rect(computed, transform);
            if (rect.min.x < 0.0f || rect.min.y < 0.0f || !(rect.max.x < right_limit))
                fail(f, fmt::format("Buffs stay in the upper-left safe area: tile {} spans x {} to {}, y from {}, "
                                    "expected inside x 0 to {}",
                                    tile.index, rect.min.x, rect.max.x, rect.min.y, right_limit));
        }
        require_equal(f, shown, std::size_t{8}, "displayed buff tiles");
    }
    // Ends all buffs at once, ten frames before the check that no tile is left.
    if (f.n == 70) {
        f.state.berserk = 0.0f;
        f.state.arsenal.damage_buff_timer = 0.0f;
        f.state.haste = 0.0f;
        f.state.magnet = 0.0f;
        f.state.arsenal.shield_timer = 0.0f;
        f.state.arsenal.buffs.clear();
    }
    if (f.n == 80)
        for (auto [tile, node] : f.world.query<const buff_hud::Tile&, const engine::Node&>())
            require(f, node.display == engine::Display::None,
                    fmt::format("Expired buffs disappear: tile {} is still shown", tile.index));
}

// --- the stage clock -----------------------------------------------------------------------

void write_stage_zero_fixture(StageFrame& f) {
    // Runs on the first frame of any requested range, not just at stage 0, so that a partial run
    // starts from the same class, experience and gear. The repair comes first because the later
    // lines edit the repaired meta.
    auto& data = f.profile.data;
    class_progression::repair(data.meta);
    class_progression::select_class(data.meta, 3);
    data.talent_xp = 5000;
    data.completed_runs = 10;
    data.wins = 1;
    (void)meta_progress::update_achievements(data.meta, 10, 1);
    data.meta.class_gear.owned = {102000, 102200};
    data.meta.class_gear.equipped = {102000, 102200};
}

// Puts back everything an earlier stage may have changed, then lets the scene override it. The
// scene blocks at the end must stay behind the resets: run_scene_fixture, for one, closes the
// armory that is opened here.
void set_up_stage(StageFrame& f, bool first_frame) {
    const std::uint64_t scene = f.row.scene;
    if (first_frame) write_stage_zero_fixture(f);
    test_protocol::primary_window(f.world).resolution.scale_factor_override = f.row.scale;
    test_protocol::resize_window(f.world, f.row.width, f.row.height);
    f.armory.page = scene < 10 ? scene : 0;
    f.armory.open = true;
    f.armory.dirty = true;
    f.armory.selection = 0;
    f.armory.canvas_offset = {0.0f, 0.0f};
    f.armory.branch = 0;
    f.ui.started = false;
    f.ui.muted = true;
    f.ui.equipment_open = false;
    f.ui.detailed_tooltips = false;
    f.menu.open = scene >= 10 && scene < 20;
    // The subtraction is done on signed numbers because scene 4 minus 10 would wrap to a huge
    // unsigned value. Scene 13 gives tab 3, and scenes below 10 are clamped to tab 0.
    f.menu.tab = static_cast<std::size_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(scene) - 10, 0, 4));
    f.state.won = false;
    f.state.dead = false;
    f.state.progress.pending = 0;
    f.state.progress.loot.reset();
    f.session.paused = true;
    f.session.auto_paused = false;
    if (scene >= 20 && scene <= 30) run_scene_fixture(f);
    if (scene == 31) select_talent(f, 2, "arcane_power");
    if (scene == 32) select_talent(f, 9, "leader_of_pack");
    if (scene == 33) select_talent(f, 7, "twin_totems");
    if (scene >= 40 && scene <= 48) {
        // Scenes 40 to 48 map to classes 1 to 9.
        class_progression::select_class(f.profile.data.meta, scene - 39);
        f.profile.data.meta.skin = 2;
        f.armory.page = 7;
    }
}

// The armory takes an open request on its own frame and shows its first page for it;
// the page a stage asks for is put back on the next frame.
void keep_page(StageFrame& f) {
    const std::uint64_t scene = f.row.scene;
    if (scene >= 20 && scene <= 30) return;
    // Must agree with the pages chosen in set_up_stage: the scene number itself below 10, page 4
    // for scenes 31 to 33, page 7 from 40 on, and page 0 for the rest.
    const std::uint64_t page = scene < 10 ? scene : scene <= 33 && scene >= 31 ? 4 : scene >= 40 ? 7 : 0;
    if (f.armory.page != page) {
        f.armory.page = page;
        f.armory.dirty = true;
    }
}

void run_scene_steps(StageFrame& f) {
    switch (f.row.scene) {
        case 20: inventory_scene(f); break;
        case 21:
        case 24: build_bar_scene(f); break;
        case 22: escape_scene(f); break;
        case BUFFS_BESIDE_BOSSES:
        case 30: buff_scene(f); break;
        default: break;
    }
}

void checks_at_capture(StageFrame& f) {
    if (f.row.scene == 3) codex_names_every_class(f);
    if (f.row.scene == 4) talent_actions_stay_whole(f);
}

// Describes the requested range. A passed value of true is written without a test because a failed
// check ends the run before this point.
support::json::Node report(MenusStages stages) {
    auto checks = support::json::Node::array();
    for (const std::string& check : menus_checks(stages)) checks.push(check);
    auto size = support::json::Node::array();
    size.push(REFERENCE_WIDTH).push(REFERENCE_HEIGHT);
    auto dpi = support::json::Node::array();
    for (const double scale : {1.0, 1.25, 1.5}) dpi.push(scale);
    auto node = support::json::Node::object();
    node.set("checks", std::move(checks))
        .set("passed", true)
        .set("reference_size", std::move(size))
        .set("scenes", static_cast<std::uint64_t>(stages.last - stages.first + 1))
        .set("windows_dpi", std::move(dpi))
        .sort_keys();
    return node;
}

// Loads the profile from disk once more and requires it to be writable before the report is
// written, so a report exists only after that check.
void finish(engine::World& world, MenusStages stages) {
    const auto* options = world.get_resource<launch::LaunchOptions>();
    const profile::ProfileStore loaded =
        profile::load_profile(profile::profile_path(options ? *options : launch::LaunchOptions{}));
    TEST_CHECK(loaded.writable);
    test_protocol::write_report(menus_report_name(stages), report(stages), "Write menus report");
    world.write_message(engine::AppExit::success());
}

// One call is one frame. The counter divided by the stage length gives the stage and the remainder
// gives the frame within it; both stay fixed until the counter grows on the last line.
void run_menus_test(engine::World& world) {
    if (!test_input::running(world, test_protocol::Driver::Menus)) return;
    auto& test = world.init_resource<MenusTest>();
    const bool first_frame = !test.started;
    if (first_frame) {
        test.started = true;
        test.stages = menus_stages_of(launch::process_arguments());
        test.counter = test.stages.first * MENUS_STAGE_FRAMES;
    }
    const MenusStages stages = test.stages;
    // The last stage is included, so the walk ends when the counter reaches the start of the stage
    // after it.
    if (test.counter >= (stages.last + 1) * MENUS_STAGE_FRAMES) return finish(world, stages);
    const std::uint32_t stage = test.counter / MENUS_STAGE_FRAMES;
    StageFrame f{world,
                 stage,
                 test.counter % MENUS_STAGE_FRAMES,
                 menus_stage(stage),
                 world.resource<Armory>(),
                 world.resource<hud::UiState>(),
                 world.resource<combat::RunState>(),
                 world.resource<profile::ProfileStore>(),
                 world.resource<gameplay::Session>(),
                 world.resource<settings::SettingsMenu>(),
                 test_input::Hand{world}};
    // The releases come before the steps of this frame; placed after them, they would undo a press
    // before the interface could see it.
    f.input.release_mouse(engine::MouseButton::Left);
    f.input.release_key(KeyCode::Escape);
    f.input.release_key(KeyCode::KeyE);
    if (f.n == 0) set_up_stage(f, first_frame);
    if (f.n == 1) keep_page(f);
    if (stage == 0 && f.n >= 20 && f.n <= 80) talent_transactions(f);
    run_scene_steps(f);
    // The checks come before the capture, so a stage that fails them leaves no new picture of this
    // name.
    if (f.n == CAPTURE_FRAME) {
        checks_at_capture(f);
        test_protocol::capture(world, fmt::format("menu-{:02}.png", stage));
    }
    ++test.counter;
}

}  // namespace

// Finds the last block that starts at or before the stage, then the scene at that distance into
// it. Stage 25 falls in the block starting at 24, so it shows that block's second scene, 26, at
// 2560x1440. The blocks must stay sorted by their first stage.
MenusStage menus_stage(std::uint32_t stage) {
    struct Block {
        std::uint32_t first;
        std::uint32_t width;
        std::uint32_t height;
        float scale;
        std::initializer_list<std::uint64_t> scenes;
    };
    static const Block BLOCKS[] = {
        {0, 2560, 1440, 1.25f, {4, 0, 1, 3, 5, 7, 10, 13}},
        {8, 1920, 1080, 1.0f, {4, 14}},
        {10, 1024, 720, 1.0f, {14}},
        {11, 1366, 768, 1.25f, {4, 0, 1, 5, 10}},
        {16, 3840, 2160, 1.5f, {4}},
        {17, 2560, 1440, 1.25f, {20}},
        {18, 1366, 768, 1.25f, {21}},
        {19, 2560, 1440, 1.25f, {22, 23}},
        {21, 1366, 768, 1.25f, {22}},
        {22, 2560, 1440, 1.25f, {24}},
        {23, 1366, 768, 1.25f, {24}},
        {24, 2560, 1440, 1.25f, {25, 26, 27, 28}},
        {28, 1366, 768, 1.25f, {25, 20}},
        {30, 3840, 2160, 1.5f, {20}},
        {31, 2560, 1440, 1.25f, {30}},
        {32, 1366, 768, 1.25f, {30}},
        {33, 1024, 720, 1.0f, {31}},
        {34, 1920, 1080, 1.0f, {32}},
        {35, 1024, 720, 1.0f, {32, 33}},
        {37, 1366, 768, 1.0f, {40, 41, 42, 43, 44, 45, 46, 47, 48}},
        {46, 1920, 1080, 1.5f, {BUFFS_BESIDE_BOSSES}},
    };
    const Block* found = &BLOCKS[0];
    for (const Block& block : BLOCKS)
        if (block.first <= stage) found = &block;
    // A stage beyond the end of a block's list repeats its last scene instead of reading past the
    // list.
    const std::size_t at = std::min<std::size_t>(stage - found->first, found->scenes.size() - 1);
    return {found->width, found->height, found->scale, *(found->scenes.begin() + at)};
}

// Accepts a single stage or a range: "5" means 5 to 5 and "17-23" means both ends and all between.
// "8-5", "3-" and a last stage outside the table give nullopt.
std::optional<MenusStages> parse_menus_stages(std::string_view value) {
    const auto number = [](std::string_view text) -> std::optional<std::uint32_t> {
        std::uint32_t n = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
        // The whole text must be digits: empty text, a sign, trailing characters and a number too
        // large for 32 bits are all refused.
        if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
        return n;
    };
    const std::size_t dash = value.find('-');
    const auto first = number(value.substr(0, dash));
    const auto last = dash == std::string_view::npos ? first : number(value.substr(dash + 1));
    if (!first || !last || *first > *last || *last >= MENUS_STAGES) return std::nullopt;
    return MenusStages{*first, *last};
}

// The first argument with the prefix decides and later ones are not read. A bad value fails the
// run instead of falling back to the default range, which is used when the option is absent.
MenusStages menus_stages_of(std::span<const std::string> args) {
    for (const std::string& arg : args) {
        if (!arg.starts_with(MENUS_STAGES_OPTION)) continue;
        const auto range = parse_menus_stages(std::string_view(arg).substr(MENUS_STAGES_OPTION.size()));
        if (!range)
            test_protocol::check_failed("Invalid " + arg + ": expected FIRST-LAST with 0 <= FIRST <= LAST <= " +
                                        std::to_string(MENUS_STAGES - 1));
        return *range;
    }
    return MenusStages{};
}

// Names the checks whose stages overlap the range; one stage in common is enough. For stages 17 to
// 18 these are the save reload, the build hover, the health and armor values, the six skills and
// the compact inventory.
std::vector<std::string> menus_checks(MenusStages stages) {
    std::vector<std::string> names;
    for (const CheckStages& check : CHECKS) {
        const bool made =
            check.stages.size() == 0 || stages.whole() ||
            std::ranges::any_of(check.stages, [&](std::uint32_t s) { return s >= stages.first && s <= stages.last; });
        if (made) names.emplace_back(check.name);
    }
    return names;
}

// A partial run carries its range in the file name, so it does not overwrite the report of a full
// run.
std::string menus_report_name(MenusStages stages) {
    if (stages.whole()) return "menus-test.json";
    return fmt::format("menus-test-stages-{}-{}.json", stages.first, stages.last);
}

// Runs independently of the stage counter while the menu test is on. Each span of a marked menu
// text must use the font held by the icon cache; one that differs stops the program. Without the
// options or the cache it does nothing.
void check_menu_fonts(engine::World& world) {
    const auto* options = world.get_resource<launch::LaunchOptions>();
    const auto* icons = world.get_resource<hud::IconCache>();
    if (!options || !options->menu_test || !icons) return;
    for (const engine::Text& text : world.query<const engine::Text&, engine::With<armory_view::MenuText>>())
        for (const auto& span : text.spans)
            if (span.font.font.id != icons->font.id) support::stop("Menu font changed after construction", 101);
}

void add_menus_test(engine::App& app) {
    // Right after the input step, so a press or cursor move made here is seen by the interface,
    // the armory and the run's keys in this same frame.
    app.add_systems(engine::PreUpdate, run_menus_test | engine::in_set<phases::MenuTestDrive>());
    // Placed in PostUpdate, so it looks at the texts after the menus have done their work for the
    // frame.
    app.add_systems(engine::PostUpdate, check_menu_fonts | engine::in_set<phases::InterfaceLayout>());
}

}  // namespace armory

/*
 * Drives the running game through ten outfit stages and reports whether the player showed the
 * right armour in each. One system runs every frame and derives everything from a single counter:
 * the quotient by STAGE_FRAMES is the stage, the remainder the step within it. A stage sets up
 * profile and run, turns the view, checks weapon and armour, captures, then opens the preview
 * panel, captures again and closes it. The checks read texture handles back from the scene's
 * materials and compare them with the icon cache, so they test what the entities carry and not
 * what the profile says.
 */
#include "preview/outfits_test.hpp"

#include <string>

#include "app/phases.hpp"
#include "app/probe_status.hpp"
#include "armory/armory_record.hpp"
#include "catalogues/classes/class_progression.hpp"
#include "catalogues/items/class_gear.hpp"
#include "engine/prelude.hpp"
#include "engine/render/components.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/render/visibility.hpp"
#include "engine/ui/style.hpp"
#include "engine/ui/ui_draw.hpp"
#include "engine/window/window.hpp"
#include "hud/icon_cache.hpp"
#include "hud/inventory_preview.hpp"
#include "hud/ui_state.hpp"
#include "meta/profile.hpp"
#include "preview/held_items.hpp"
#include "preview/preview.hpp"
#include "run/combat.hpp"
#include "run/forest_run.hpp"
#include "run/physics.hpp"
#include "scene/gameplay.hpp"
#include "test_protocol/launch_options.hpp"
#include "test_protocol/test_protocol.hpp"
#include "world/texture_lookup.hpp"

namespace outfits_test {

namespace {

// Steps are offsets into a stage and are compared with frame % STAGE_FRAMES, so they must stay
// below 90 and in ascending order. The 45 frames before the check leave time for dress_armour,
// which retries each frame until a tier's texture is loaded.
constexpr std::uint32_t YAW_FRAME = 15;
constexpr std::uint32_t CHECK_FRAME = 45;
// After the scene's capture the inventory view shows the preview for a while.
constexpr std::uint32_t PREVIEW_OPEN_FRAME = 55;
// The render target takes the panel's size only after the node has been laid out, hence 20 frames
// between opening and capture.
constexpr std::uint32_t PREVIEW_CAPTURE_FRAME = 75;
constexpr std::uint32_t PREVIEW_CLOSE_FRAME = 85;
constexpr const char* WRONG_WEAPON = "Carried weapon cache must follow the actual equipped item";

// Created on the first frame that passes the readiness checks, so frame 0 is that frame and not
// the first one of the program.
struct OutfitsTest {
    std::uint32_t frame = 0;
    std::vector<std::string> tiers_shown;  // one per checked stage
};

// A preview panel at the top left of the window, shown while the inventory view is open.
struct OutfitPreviewPanel {};

// Nothing is returned after check_failed, so the function relies on that call not coming back.
const class_gear::Item& stage_item(std::uint64_t slot, std::uint64_t tier) {
    for (const class_gear::Item& item : *class_gear::ITEMS)
        if (item.class_id == 1 && item.slot == slot && item.tier == tier) return item;
    test_protocol::check_failed("Class 1 gear of slot " + std::to_string(slot) + " and tier " + std::to_string(tier));
}

// Each stage starts again from the default profile, so gear of the previous stage cannot leak into
// this one. The ids are entered as owned before equip is asked for them, and a refusal fails the
// check.
void set_up_stage(engine::World& world, std::uint32_t stage) {
    auto& store = world.resource<profile::ProfileStore>();
    store.data = profile::default_profile();
    auto& meta = store.data.meta;
    class_progression::repair(meta);
    for (std::uint64_t slot : WORN_SLOTS) {
        const std::uint32_t id = stage_item(slot, stage_tier(stage)).id;
        meta.class_gear.owned.push_back(id);
        TEST_CHECK_MSG(meta.class_gear.equip(id), "assertion failed: profile.data.meta.class_gear.equip(id)");
    }
    TEST_CHECK_MSG(meta.valid(0), "assertion failed: profile.data.meta.valid(0)");

    // The epoch is raised before reset_run because the new value is passed to it.
    auto& epoch = world.resource<gameplay::SceneEpoch>();
    ++epoch.value;
    auto& state = world.resource<combat::RunState>();
    const auto& config = world.resource<combat::CombatConfig>();
    combat::reset_run(state, config, epoch.value);
    class_progression::apply_to_run(meta, state.progress);
    state.mode = combat::RunMode::Forest;
    state.opening_spawned = true;
    state.spawning = false;
    state.enemy_attacks = false;
    // Taken after apply_to_run, because max_health reads the run state that call has just filled
    // from the profile.
    state.hp = forest_run::max_health(state, config);
    state.elapsed = 1.25f;

    auto& motion = world.resource<physics::PlayerMotion>();
    // Current and previous position are set together, so nothing that works from their difference
    // sees a jump. The same holds for the two view distances below.
    motion.position.x = motion.previous_position.x = 0.0f;
    motion.position.z = motion.previous_position.z = 5.0f;
    auto& rig = world.resource<gameplay::ViewRig>();
    rig.yaw = 0.0f;
    rig.pitch = 0.15f;
    rig.distance = rig.shown_distance = 4.5f;

    auto& ui = world.init_resource<hud::UiState>();
    ui.started = true;
    ui.muted = true;
    // Frozen for the capture: paused by the program, so no pause screen covers the player.
    auto& session = world.resource<gameplay::Session>();
    session.paused = session.auto_paused = true;
    if (auto* armory = world.get_resource<armory::Armory>()) armory->open = false;

    // Stages come in pairs of one tier: stages 6 and 7 both wear tier 3, first at 1920 x 1080,
    // then at 1024 x 720.
    const bool wide = stage % 2 == 0;
    test_protocol::resize_window(world, wide ? 1920 : 1024, wide ? 1080 : 720);
}

// Compares handles, not pixels: the material must point at the very image the icon cache holds
// under item_model of the equipped key. The preview's own held item carries PreviewHeldItem and is
// not counted, so exactly one entity is expected.
void check_weapon(engine::World& world) {
    std::vector<engine::Handle<engine::StandardMaterial>> carried;
    for (auto [held, material] : world.query<const gameplay::HeldItem&, const engine::MeshMaterial3d&>())
        carried.push_back(material.handle);
    TEST_CHECK_MSG(carried.size() == 1, "One carried player item");
    const auto key = class_progression::gear_in_slot(world.resource<profile::ProfileStore>().data.meta);
    TEST_CHECK_MSG(key.has_value(), "Equipped class weapon");
    const auto* material = world.resource<engine::Assets<engine::StandardMaterial>>().get(carried.front());
    TEST_CHECK_MSG(material != nullptr, "Carried item material");
    TEST_CHECK_MSG(material->base_color_texture.has_value(), WRONG_WEAPON);
    const auto& icons = world.resource<hud::IconCache>().images;
    const std::string model = held_items::item_model(*key);
    const auto* image = texture_lookup::find(icons, model);
    TEST_CHECK_MSG(image != nullptr, "no entry found for key: " + model);
    TEST_CHECK_MSG(*material->base_color_texture == *image, WRONG_WEAPON);
}

// The armour tier the scene shows on the player, read from the worn pieces' textures.
std::string armour_shown(engine::World& world) {
    const auto& icons = world.resource<hud::IconCache>().images;
    const auto& materials = world.resource<engine::Assets<engine::StandardMaterial>>();
    std::vector<WornPiece> pieces;
    for (auto [worn, material, visibility] :
         world.query<const preview::WornArmour&, const engine::MeshMaterial3d&, const engine::Visibility&>()) {
        // Visibility here is the piece's own setting; Inherited counts as visible without looking
        // at the parent limb.
        WornPiece piece{worn.group, std::nullopt, visibility != engine::Visibility::Hidden};
        const auto* found = materials.get(material.handle);
        const auto shows = [&](const std::string& key) {
            const auto* image = texture_lookup::find(icons, key);
            // A key missing from the cache or a material without a texture counts as no match. The
            // piece then keeps an empty tier, which shown_tier turns into "mixed".
            return found && found->base_color_texture && image != nullptr && *image == *found->base_color_texture;
        };
        for (std::uint64_t tier = 0; tier < 5; ++tier)
            if (shows(preview::armour_texture_key(worn.group, preview::tier_name(tier))))
                piece.tier = std::string(preview::tier_name(tier));
        // Leather is also drawn with the dyed leather textures the pieces start with.
        if (shows(worn.group == 2 ? "leather_pants" : "leather_armor")) piece.tier = "leather";
        pieces.push_back(std::move(piece));
    }
    return shown_tier(pieces);
}

// The preview in an image node, as the inventory panel will show it.
void show_preview(engine::World& world, bool shown) {
    // This flag makes current_view answer Inventory, which switches the preview camera on.
    world.init_resource<hud::UiState>().equipment_open = shown;
    // Panels are gathered first and despawned afterwards, so the query is not changed while it is
    // being walked. Old panels also go when opening, so there is at most one.
    std::vector<engine::Entity> panels;
    for (engine::Entity panel : world.query<engine::Entity, engine::With<OutfitPreviewPanel>>())
        panels.push_back(panel);
    for (engine::Entity panel : panels) world.despawn(panel);
    if (!shown) return;
    engine::Node node;
    node.position_type = engine::PositionType::Absolute;
    node.left = engine::Val::px(24);
    node.top = engine::Val::px(24);
    node.width = engine::Val::px(320);
    node.height = engine::Val::px(440);
    engine::ImageNode image = engine::ImageNode::of(world.resource<preview::Preview>().image);
    image.image_mode = engine::NodeImageMode::stretch();
    world.spawn(node, image, inventory::InventoryPreview{}, OutfitPreviewPanel{},
                engine::BackgroundColor{engine::Color::srgba(0.08f, 0.07f, 0.06f, 0.85f)}, engine::GlobalZIndex{500});
}

void run_outfits_test(engine::World& world) {
    const auto* options = world.get_resource<launch::LaunchOptions>();
    // Returning here or below leaves the counter alone, so stages do not advance until the game
    // and its icons are ready.
    if (!options || !options->menu_test || !test_protocol::selected(test_protocol::Driver::Outfits)) return;
    const auto* status = world.get_resource<launch::ProbeStatus>();
    const auto* icons = world.get_resource<hud::IconCache>();
    if (!status || !status->ready || !icons || !icons->ready) return;
    auto& test = world.init_resource<OutfitsTest>();
    // Reached at frame 10 * 90 = 900. The report is written before the verdict, so a failed run
    // still leaves its findings behind.
    if (test.frame == STAGES * STAGE_FRAMES) {
        test_protocol::write_report("outfits-test.json", report(test.tiers_shown), "Write outfits report");
        if (!every_stage_showed_its_tier(test.tiers_shown))
            test_protocol::check_failed("A stage did not show its armour tier on the player (see outfits-test.json)");
        world.write_message(engine::AppExit::success());
        return;
    }
    const std::uint32_t stage = test.frame / STAGE_FRAMES;
    const std::uint32_t f = test.frame % STAGE_FRAMES;
    if (f == 0) set_up_stage(world, stage);
    if (f == YAW_FRAME) world.resource<gameplay::ViewRig>().yaw = 2.5415926f;
    // Systems in Update have not run yet this frame, so this sees the result of the previous one.
    // A wrong weapon fails inside check_weapon, while a wrong armour tier is only recorded and
    // judged after the last stage.
    if (f == CHECK_FRAME) {
        check_weapon(world);
        test.tiers_shown.push_back(armour_shown(world));
        test_protocol::capture(world, "outfit-" + std::to_string(stage) + ".png");
    }
    if (f == PREVIEW_OPEN_FRAME) show_preview(world, true);
    if (f == PREVIEW_CAPTURE_FRAME) test_protocol::capture(world, "outfit-preview-" + std::to_string(stage) + ".png");
    if (f == PREVIEW_CLOSE_FRAME) show_preview(world, false);
    ++test.frame;
}

}  // namespace

std::string shown_tier(const std::vector<WornPiece>& pieces) {
    if (pieces.empty()) return "none";
    // The loop begins with the front piece itself, so an empty front tier returns "mixed" before
    // any later piece is compared with it.
    for (const WornPiece& piece : pieces)
        if (!piece.visible || !piece.tier || *piece.tier != *pieces.front().tier) return "mixed";
    return *pieces.front().tier;
}

bool every_stage_showed_its_tier(const std::vector<std::string>& tiers_shown) {
    // The length is tested first because the loop indexes all ten entries. "mixed" and "none" fail
    // by simple comparison, as they are not the expected tier name.
    if (tiers_shown.size() != STAGES) return false;
    for (std::uint32_t stage = 0; stage < STAGES; ++stage)
        if (tiers_shown[stage] != preview::tier_name(stage_tier(stage))) return false;
    return true;
}

// Only armour_shown, passed and scenes depend on the run; materials and scope are fixed text.
support::json::Node report(const std::vector<std::string>& tiers_shown) {
    auto materials = support::json::Node::array();
    for (const char* tier : {"leather", "chainmail", "iron", "diamond", "netherite"}) materials.push(tier);
    auto shown = support::json::Node::array();
    for (const std::string& tier : tiers_shown) shown.push(tier);
    auto out = support::json::Node::object();
    out.set("armour_shown", std::move(shown))
        .set("materials", std::move(materials))
        .set("passed", every_stage_showed_its_tier(tiers_shown))
        .set("scenes", static_cast<std::uint64_t>(tiers_shown.size()))
        .set("scope", "Original equipment textures, cached models, original held-item pose and migrated profile")
        .sort_keys();
    return out;
}

void add_outfits_test(engine::App& app) {
    // Registered on every start; without the launch option the system returns at its first check.
    app.add_systems(engine::PreUpdate, run_outfits_test | engine::in_set<phases::TestDrive>());
}

}  // namespace outfits_test

#include "armory/menus_test.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "app/launch_options.hpp"
#include "app/probe_status.hpp"
#include "app/settings.hpp"
#include "armory/armory_state.hpp"
#include "armory/test_input.hpp"
#include "catalogues/classes/class_progression.hpp"
#include "catalogues/classes/class_registry.hpp"
#include "engine/app.hpp"
#include "engine/prelude.hpp"
#include "engine/ui/style.hpp"
#include "engine/ui/text.hpp"
#include "engine/window/window.hpp"
#include "hud/hud.hpp"
#include "meta/meta_runtime.hpp"
#include "meta/profile.hpp"
#include "run/combat.hpp"
#include "scene/gameplay.hpp"
#include "validation/test_protocol.hpp"

namespace armory {

namespace {

constexpr std::uint32_t STAGE_FRAMES = 100;
using Kind = ArmoryAction::Kind;

struct MenusTest {
    std::uint32_t counter = 0;
};

// The scenes of the in-run HUD are left out of the table until they are built.
bool hud_scene(std::uint64_t scene) { return scene >= 20 && scene <= 30; }

std::vector<MenuStage> build_stages() {
    struct Group {
        std::uint32_t w, h;
        float scale;
        std::vector<std::uint64_t> scenes;
    };
    const std::vector<Group> groups{
        {2560, 1440, 1.25f, {4, 0, 1, 3, 5, 7, 10, 13}},
        {1920, 1080, 1.0f, {4, 14}},
        {1024, 720, 1.0f, {14}},
        {1366, 768, 1.25f, {4, 0, 1, 5, 10}},
        {3840, 2160, 1.5f, {4}},
        {2560, 1440, 1.25f, {20}},
        {1366, 768, 1.25f, {21}},
        {2560, 1440, 1.25f, {22, 23}},
        {1366, 768, 1.25f, {22}},
        {2560, 1440, 1.25f, {24}},
        {1366, 768, 1.25f, {24}},
        {2560, 1440, 1.25f, {25, 26, 27, 28}},
        {1366, 768, 1.25f, {25, 20}},
        {3840, 2160, 1.5f, {20}},
        {2560, 1440, 1.25f, {30}},
        {1366, 768, 1.25f, {30}},
        {1024, 720, 1.0f, {31}},
        {1920, 1080, 1.0f, {32}},
        {1024, 720, 1.0f, {32, 33}},
        {1366, 768, 1.0f, {40, 41, 42, 43, 44, 45, 46, 47, 48}},
    };
    std::vector<MenuStage> stages;
    std::uint32_t number = 0;
    for (const Group& g : groups)
        for (std::uint64_t scene : g.scenes) {
            if (!hud_scene(scene)) stages.push_back({number, g.w, g.h, g.scale, scene});
            ++number;
        }
    return stages;
}

const std::array<const char*, 7> CHECKS{"selection does not spend", "learn/refund transactions", "independent builds",
                                        "codex nine classes",       "sticky actions",            "DPI bounds",
                                        "isolated save reload"};

void write_fixture(profile::Profile& profile) {
    class_progression::repair(profile.meta);
    class_progression::select_class(profile.meta, 3);
    profile.talent_xp = 5000;
    profile.completed_runs = 10;
    profile.wins = 1;
    meta_progress::update_achievements(profile.meta, 10, 1);
    profile.meta.class_gear.owned = {102000, 102200};
    profile.meta.class_gear.equipped = {102000, 102200};
}

void set_up(engine::World& world, std::uint32_t index, const MenuStage& stage) {
    auto& store = world.resource<profile::ProfileStore>();
    if (index == 0) write_fixture(store.data);
    auto& window = test_input::primary_window(world);
    window.resolution.scale_factor_override = stage.scale;
    window.resolution.set_physical_resolution(stage.width, stage.height);
    auto& a = world.resource<Armory>();
    a.page = stage.scene < 10 ? stage.scene : 0;
    a.dirty = true;
    a.selection = 0;
    a.canvas_offset = {0.0f, 0.0f};
    a.branch = 0;
    auto& ui = world.resource<hud::UiState>();
    ui.started = false;
    ui.muted = true;
    ui.equipment_open = false;
    ui.detailed_tooltips = false;
    auto& menu = world.resource<settings::SettingsMenu>();
    menu.open = stage.scene >= 10 && stage.scene < 20;
    menu.tab = static_cast<std::size_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(stage.scene) - 10, 0, 4));
    auto& state = world.resource<combat::RunState>();
    state.won = false;
    state.dead = false;
    state.progress.pending = 0;
    state.progress.loot.reset();
    world.resource<gameplay::Session>().paused = true;

    struct Selection {
        std::uint64_t scene;
        class_progression::ClassId class_id;
        const char* talent;
    };
    static constexpr Selection SELECTIONS[]{{31, 2, "arcane_power"}, {32, 9, "leader_of_pack"}, {33, 7, "twin_totems"}};
    for (const Selection& s : SELECTIONS)
        if (s.scene == stage.scene) {
            class_progression::select_class(store.data.meta, s.class_id);
            a.page = 4;
            const auto node = class_progression::node(s.class_id, s.talent);
            TEST_CHECK_MSG(node.has_value(), std::string("Missing talent ") + s.talent);
            a.selection = a.talent_selection = *node;
            a.branch = class_progression::tree_of(s.class_id)->nodes[*node].branch;
        }
    if (stage.scene >= 40 && stage.scene <= 48) {
        class_progression::select_class(store.data.meta, stage.scene - 39);
        store.data.meta.skin = 2;
        a.page = 7;
    }
}

std::uint8_t first_rank(engine::World& world) {
    const auto& talents = world.resource<profile::ProfileStore>().data.meta.talents;
    TEST_CHECK_MSG(!talents.empty(), "Talent ranks: index out of bounds");
    return talents.front();
}

// Learn, inspect, switch specification and refund through the talent page's own buttons.
void talent_transactions(engine::World& world, std::uint32_t frame) {
    const auto click = [&](Kind kind, std::uint64_t value) {
        TEST_CHECK_MSG(test_input::click_control(world, ArmoryAction::of(kind, value)), "Talent action");
    };
    switch (frame) {
        case 20: click(Kind::Talent, 0); break;
        case 25: TEST_CHECK_MSG(first_rank(world) == 0, "Inspecting must not spend points"); break;
        case 30: click(Kind::LearnTalent, 0); break;
        case 35: TEST_CHECK_EQ(first_rank(world), 1); break;
        case 40: click(Kind::Spec, 1); break;
        case 45: TEST_CHECK_EQ(first_rank(world), 0); break;
        case 50: click(Kind::Spec, 0); break;
        case 55: TEST_CHECK_EQ(first_rank(world), 1); break;
        case 70: click(Kind::RefundTalent, 0); break;
        case 80: TEST_CHECK_EQ(first_rank(world), 0); break;
        default: break;
    }
}

void check_codex_classes(engine::World& world) {
    std::vector<std::string> texts;
    for (const engine::Text& text : world.query<const engine::Text&>()) {
        std::string whole;
        for (const engine::TextSpan& span : text.spans) whole += span.text;
        texts.push_back(std::move(whole));
    }
    for (class_progression::ClassId c = 1; c <= 9; ++c) {
        const std::string name = class_registry::class_of(c)->name;
        const bool found = std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.starts_with(name); });
        if (!found) test_protocol::check_failed(fmt::format("Missing codex class {}", c));
    }
}

// The learn and refund buttons stay whole on screen and wide enough to read.
void check_talent_actions(engine::World& world, std::uint32_t index) {
    const auto& resolution = test_input::primary_window(world).resolution;
    const float w = static_cast<float>(resolution.physical_width());
    const float h = static_cast<float>(resolution.physical_height());
    for (Kind kind : {Kind::LearnTalent, Kind::RefundTalent}) {
        std::optional<std::pair<glm::vec2, glm::vec2>> rect;
        for (auto [action, node, transform] :
             world.query<const ArmoryAction&, const engine::ComputedNode&, const engine::UiGlobalTransform&>())
            if (!rect && action == ArmoryAction::of(kind, 0))
                rect = std::pair{transform.translation, node.size * transform.scale * 0.5f};
        TEST_CHECK_MSG(rect.has_value(), "Persistent talent actions");
        const auto [centre, half] = *rect;
        if (centre.x - half.x < 0.0f || centre.y - half.y < 0.0f || centre.x + half.x > w + 2.0f ||
            centre.y + half.y > h + 2.0f)
            test_protocol::check_failed(fmt::format("Sticky action clipped in scene {}: [{}, {}] [{}, {}]", index,
                                                    centre.x, centre.y, half.x, half.y));
        TEST_CHECK_MSG(half.x > 60.0f, "Readable physical action width");
    }
}

void finish(engine::World& world) {
    const launch::LaunchOptions options =
        world.get_resource<launch::LaunchOptions>() ? world.resource<launch::LaunchOptions>() : launch::LaunchOptions{};
    const profile::ProfileStore loaded = profile::load_profile(profile::profile_path(options));
    TEST_CHECK(loaded.writable);
    auto checks = support::json::Node::array();
    for (const char* check : CHECKS) checks.push(check);
    auto reference = support::json::Node::array();
    reference.push(2560).push(1440);
    auto dpi = support::json::Node::array();
    dpi.push(1.0).push(1.25).push(1.5);
    auto report = support::json::Node::object();
    report.set("checks", std::move(checks))
        .set("passed", true)
        .set("reference_size", std::move(reference))
        .set("scenes", static_cast<std::uint64_t>(menu_stages().size()))
        .set("windows_dpi", std::move(dpi))
        .sort_keys();
    test_protocol::write_report("menus-test.json", report, "Write menus report");
    world.write_message(engine::AppExit::success());
}

void run_menus_test(engine::World& world) {
    const auto* options = world.get_resource<launch::LaunchOptions>();
    const auto* status = world.get_resource<launch::ProbeStatus>();
    if (!options || !options->menu_test || !test_protocol::selected(test_protocol::Driver::Menus) || !status ||
        !status->presented)
        return;
    auto& test = world.init_resource<MenusTest>();
    const auto& stages = menu_stages();
    if (test.counter >= stages.size() * STAGE_FRAMES) return finish(world);
    auto& input = world.resource<engine::PendingInput>();
    input.release_mouse(engine::MouseButton::Left);
    input.release_key(engine::KeyCode::Escape);
    input.release_key(engine::KeyCode::KeyE);
    const std::uint32_t index = test.counter / STAGE_FRAMES;
    const std::uint32_t frame = test.counter % STAGE_FRAMES;
    const MenuStage& stage = stages[index];
    if (frame == 0) set_up(world, stage.number, stage);
    if (stage.number == 0 && frame >= 20 && frame <= 80) talent_transactions(world, frame);
    if (frame == 60) {
        if (stage.scene == 3) check_codex_classes(world);
        if (stage.scene == 4) check_talent_actions(world, stage.number);
        test_input::capture(world, fmt::format("menu-{:02}.png", stage.number));
    }
    ++test.counter;
}

}  // namespace

const std::vector<MenuStage>& menu_stages() {
    static const std::vector<MenuStage> stages = build_stages();
    return stages;
}

void add_menus_test(engine::App& app) {
    // Before the input step, so the cursor and press queued here reach the interface this frame.
    app.add_systems(engine::First, run_menus_test);
}

}  // namespace armory

#include "app/loading.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/phases.hpp"
#include "app/probe_status.hpp"
#include "armory/armory.hpp"
#include "armory/armory_interaction.hpp"
#include "engine/prelude.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/style.hpp"
#include "hud/hud.hpp"
#include "preview/preview.hpp"
#include "test_protocol/launch_options.hpp"
#include "test_protocol/test_protocol.hpp"

namespace loading {

namespace {

using engine::Val;

struct LoadingState {
    std::uint32_t ready_frames = 0;
    bool capture_requested = false;
    bool glade_drawn = false;
    std::vector<engine::Entity> hidden_cameras;  // window cameras this screen turned off
};

// Waiting for a menu makes sense only in runs that show it. A build without
// the armory (or the preview) has nothing of it to wait for.
// A run started before the menu came up (a test driver's) has no menu to wait for.
bool menu_required(const launch::LaunchOptions& options, bool run_started) {
    return (options.menu_test || !options.any_test_flag()) && !run_started;
}

bool game_ready(const launch::ProbeStatus& status, const preview::Preview* preview, const armory::Armory* armory,
                bool menu_required) {
    if (!status.ready) return false;
    if (preview && !preview->ready) return false;
    return !(menu_required && armory && !armory->root);
}

// The screen is opaque and covers the whole window, so the glade behind it is
// not drawn: in software rendering that is most of a frame, and the bar then
// moves at the pace of the asset loads. The glade is drawn once, in the first
// frame with every asset loaded, so that the renderer has taken in its
// textures before the screen goes and the armory's first frame comes. Runs
// that start their scenario at once (the benchmark, the playtests) draw it
// again from the first ready frame on, so their frames are whole.
void cover_the_glade(LoadingState& state, bool assets_loaded, bool keep_covered,
                     engine::Query<engine::Entity, engine::Camera&, engine::With<engine::Camera3d>>& cameras) {
    auto& hidden = state.hidden_cameras;
    const auto was_hidden = [&](engine::Entity entity) { return std::ranges::find(hidden, entity) != hidden.end(); };
    const bool draw_once = assets_loaded && !state.glade_drawn;
    if (draw_once) state.glade_drawn = true;
    if (!keep_covered || draw_once) {
        for (auto [entity, camera] : cameras)
            if (was_hidden(entity)) camera.is_active = true;
        hidden.clear();
        return;
    }
    for (auto [entity, camera] : cameras) {
        if (!camera.target.is_window() || !camera.is_active) continue;
        camera.is_active = false;
        if (!was_hidden(entity)) hidden.push_back(entity);
    }
}

void loading_screen_system(engine::Commands commands, engine::ResMut<launch::ProbeStatus> status,
                           engine::Res<launch::LaunchOptions> options, engine::OptionalRes<preview::Preview> preview,
                           engine::OptionalRes<armory::Armory> armory, engine::OptionalRes<hud::UiState> ui,
                           engine::OptionalRes<hud::IconCache> icons, engine::Res<engine::Assets<engine::Font>> fonts,
                           engine::Query<engine::Entity, engine::With<LoadingRoot>> roots,
                           engine::Query<engine::Node&, engine::With<LoadingBar>> bars,
                           engine::Query<engine::Text&, engine::With<LoadingLabel>> labels,
                           engine::Query<engine::Entity, engine::Camera&, engine::With<engine::Camera3d>> cameras,
                           engine::Local<LoadingState> state) {
    if (status->presented) return;
    const bool waits_for_menu = menu_required(*options, ui && ui->started);
    const bool ready = game_ready(*status, preview.get(), armory.get(), waits_for_menu);
    state->ready_frames = ready ? state->ready_frames + 1 : 0;
    const std::uint32_t n = state->ready_frames;

    for (engine::Node& bar : bars) bar.width = Val::percent(bar_percent(ready, n, status->progress));
    if (icons && fonts->contains(icons->font.id))
        for (engine::Text& label : labels) engine::set_text(label, label_text(status->ready, status->progress));

    const bool screen_goes = n >= READY_FRAMES_SHOWN;
    cover_the_glade(*state, status->progress >= 1.0f, !screen_goes && (!status->ready || waits_for_menu), cameras);

    if (n == STARTUP_CAPTURE_FRAME && options->menu_test && !state->capture_requested) {
        state->capture_requested = true;
        test_protocol::capture(commands, STARTUP_CAPTURE);
        return;
    }
    if (screen_goes) {
        status->presented = true;
        for (engine::Entity root : roots) commands.entity(root).despawn();
        spdlog::info("STARTUP_PRESENTED assets_font_preview_menu_ready");
    }
}

}  // namespace

float bar_percent(bool ready, std::uint32_t ready_frames, float progress) {
    if (!ready) return progress * 95.0f;
    return 95.0f + 5.0f * std::min(static_cast<float>(ready_frames) / static_cast<float>(READY_FRAMES_SHOWN), 1.0f);
}

std::string label_text(bool assets_ready, float progress) {
    if (assets_ready) return "Preparing menu...";
    return "Loading resources... " + std::to_string(static_cast<long>(std::lround(progress * 100.0f))) + "%";
}

void spawn_loading_screen(engine::Commands& commands, engine::Handle<engine::Font> font) {
    engine::Node root;
    root.width = Val::percent(100);
    root.height = Val::percent(100);
    root.flex_direction = engine::FlexDirection::Column;
    root.justify_content = engine::JustifyContent::Center;
    root.align_items = engine::AlignItems::Center;
    root.row_gap = Val::px(32);
    const engine::Entity panel =
        commands
            .spawn(engine::Name("Loading screen"), root, LoadingRoot{},
                   engine::BackgroundColor{engine::Color::srgb_u8(20, 18, 15)}, engine::GlobalZIndex{1000},
                   engine::Interaction::None, engine::FocusPolicy::Block)
            .id();

    commands
        .spawn(engine::Node{}, engine::Text::plain("VOVOVO VUZAR", engine::TextFont{font, 36.0f},
                                                   engine::Color::srgb_u8(225, 209, 160)))
        .set_parent(panel);

    engine::Node frame;
    frame.width = Val::percent(50);
    frame.max_width = Val::px(560);
    frame.height = Val::px(16);
    frame.padding = engine::UiRect::all(Val::px(3));
    frame.border = engine::UiRect::all(Val::px(2));
    const engine::Entity bar_frame =
        commands.spawn(frame, engine::BorderColor::all(engine::Color::white())).set_parent(panel).id();

    engine::Node bar;
    bar.width = Val::percent(0);
    bar.height = Val::percent(100);
    commands.spawn(bar, LoadingBar{}, engine::BackgroundColor{engine::Color::white()}).set_parent(bar_frame);

    commands
        .spawn(engine::Node{}, LoadingLabel{},
               engine::Text::plain("", engine::TextFont{font, 16.0f}, engine::Color::white()))
        .set_parent(panel);
}

// After the armory's input, so that it sees the menu of the same frame.
void LoadingPlugin::build(engine::App& app) {
    app.add_systems(engine::Update, loading_screen_system | engine::in_set<phases::AfterInterface>());
}

}  // namespace loading

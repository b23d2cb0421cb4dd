/*
 * Puts the self-updater in front of the player and drives it once a frame. Building the plugin
 * makes the Updater resource from the configuration, which may start a background check right
 * away. While the Updates tab is open, the frame system reduces keys and clicks to one request,
 * has handle_request start a worker, set a message or launch the installer, and then copies the
 * state's texts into the tab. The workers run on their own threads and meet this code in the
 * shared update state, so a frame does not wait for the network.
 */
#include "updater/updater.hpp"

#include <fmt/format.h>

#include "app/phases.hpp"
#include "engine/query.hpp"
#include "engine/ui/style.hpp"
#include "engine/ui/ui_draw.hpp"
#include "support/stop.hpp"
#include "world/texture_lookup.hpp"

namespace updater {

namespace {

// The options screen's look: light labels with a dark shadow on stone buttons.
const engine::Color TEXT_COLOR = engine::Color::srgb_u8(235, 235, 220);
const engine::Color HINT_COLOR = engine::Color::srgb_u8(190, 186, 170);
const engine::TextShadow SHADOW{glm::vec2(2.0f, 2.0f), engine::Color::srgba(0.0f, 0.0f, 0.0f, 0.85f)};

// The request is stored as a component on the button itself, so clicked_button reads it from the
// pressed entity. The label is a child entity, and the Download label alone gets InstallLabel
// because tab_texts changes that wording once a build is staged.
void spawn_button(engine::Commands& commands, engine::Entity parent, Action action, const std::string& label,
                  engine::Handle<engine::Image> image, engine::Handle<engine::Font> font) {
    engine::ImageNode background = engine::ImageNode::of(image);
    background.image_mode = engine::NodeImageMode::sliced(engine::TextureSlicer{glm::vec4(2.0f), 1.0f});
    engine::Node node;
    node.width = engine::Val::px(440.0f);
    node.min_height = engine::Val::px(48.0f);
    node.max_width = engine::Val::percent(100.0f);
    node.justify_content = engine::JustifyContent::Center;
    node.align_items = engine::AlignItems::Center;
    node.padding = engine::UiRect::axes(engine::Val::px(12.0f), engine::Val::px(8.0f));
    auto button = commands.spawn(node, background, action, engine::Interaction::None);
    button.set_parent(parent);
    auto text =
        commands.spawn(engine::Node{}, engine::Text::plain(label, engine::TextFont{font, 20.0f}, TEXT_COLOR), SHADOW);
    text.set_parent(button.id());
    if (action == Action::Download) text.insert(InstallLabel{});
}

}  // namespace

// Without a manifest address the first message stays on show, since frame_request and
// handle_request both refuse every request and no worker starts.
Updater Updater::from_config(const updater_native::Config& config, updater_native::Surroundings around) {
    const std::string first = config.manifest_url
                                  ? fmt::format("Installed version {}.", updater_native::CURRENT_VERSION)
                                  : std::string(NOT_CONFIGURED);
    Updater updater{config.manifest_url, std::make_shared<updater_native::UpdateState>(first, std::move(around))};
    // The check runs while the game starts up.
    if (config.manifest_url && config.check_on_start) updater_native::start_check(updater.state, *config.manifest_url);
    return updater;
}

Updater Updater::from_world(engine::World&) {
    return from_config(updater_native::load_config(), updater_native::Surroundings::of_process());
}

void spawn_update_section(engine::Commands& commands, const hud::IconCache& icons, engine::Entity parent) {
    const auto button = texture_lookup::require(icons.images, "button");
    const engine::Handle<engine::Font> font = icons.font;
    engine::Node line;
    line.max_width = engine::Val::percent(100.0f);
    commands.spawn(line, engine::Text::plain(FIRST_STATUS, engine::TextFont{font, 18.0f}, TEXT_COLOR), SHADOW, Status{})
        .set_parent(parent);
    spawn_button(commands, parent, Action::Check, "Check for updates", button, font);
    spawn_button(commands, parent, Action::Download, DOWNLOAD_LABEL, button, font);
    commands.spawn(line, engine::Text::plain(KEY_HINT, engine::TextFont{font, 16.0f}, HINT_COLOR), SHADOW)
        .set_parent(parent);
}

// At most one request comes out of a frame. With U and C pressed together the result is Download
// and the C press is dropped; with neither key the click decides, which may be empty.
std::optional<Action> frame_request(const FrameInput& input, bool configured) {
    // Unconfigured, even U (which outranks every other request) does nothing.
    if (!configured) return std::nullopt;
    if (input.u_pressed) return Action::Download;
    if (input.c_pressed) return Action::Check;
    return input.clicked;
}

bool run_in_progress(bool started, const combat::RunState& run) { return started && !run.won && !run.dead; }

// Returns true just when the installer process has started, and the caller must then end the game,
// because apply mode waits for the old program to exit before it swaps files. A check is allowed
// during a run; downloading and installing are not.
bool handle_request(Action request, const Updater& updater, bool during_run, const Installer& install) {
    if (!updater.manifest_url) return false;
    if (request == Action::Check) {
        updater_native::start_check(updater.state, *updater.manifest_url);
        return false;
    }
    const updater_native::StateView view = updater_native::snapshot(*updater.state);
    if (during_run) {
        updater_native::set_message(*updater.state, FINISH_RUN_FIRST);
        return false;
    }
    // The same button has two meanings. With nothing staged it asks for a download, which
    // start_download ignores while a worker is busy or no newer release is known; with a staged
    // folder it installs.
    if (!view.staging) {
        updater_native::start_download(updater.state, *updater.manifest_url);
        return false;
    }
    auto started = install(*view.staging);
    if (!started) {
        updater_native::set_message(*updater.state, started.error());
        return false;
    }
    return true;
}

TabTexts tab_texts(updater_native::UpdateState& state) {
    const updater_native::StateView view = updater_native::snapshot(state);
    return TabTexts{view.message, view.staging ? INSTALL_LABEL : DOWNLOAD_LABEL};
}

namespace {

using engine::ButtonInput;
using engine::KeyCode;
using engine::MouseButton;
using engine::Query;
using engine::Res;
using engine::With;

std::optional<Action> clicked_button(const ButtonInput<MouseButton>& mouse,
                                     Query<const Action&, const engine::Interaction&>& buttons) {
    std::optional<Action> clicked;
    // Reacting in the frame of the press alone keeps a held button from sending its request again.
    // If several buttons count as pressed, the last one the query yields wins.
    if (!mouse.just_pressed(MouseButton::Left)) return clicked;
    for (auto [action, interaction] : buttons)
        if (interaction == engine::Interaction::Pressed) clicked = action;
    return clicked;
}

}  // namespace

void update_status_system(Res<settings::SettingsMenu> menu, Res<ButtonInput<KeyCode>> keys,
                          Res<ButtonInput<MouseButton>> mouse, Res<Updater> updater,
                          engine::OptionalRes<hud::UiState> ui, engine::OptionalRes<combat::RunState> run,
                          Query<const Action&, const engine::Interaction&> buttons,
                          Query<engine::Text&, With<Status>> statuses, Query<engine::Text&, With<InstallLabel>> labels,
                          engine::MessageWriter<engine::AppExit> exit) {
    if (!menu->open || menu->tab != UPDATES_TAB) return;
    const FrameInput input{keys->just_pressed(KeyCode::KeyU), keys->just_pressed(KeyCode::KeyC),
                           clicked_button(*mouse, buttons)};
    if (auto request = frame_request(input, updater->manifest_url.has_value())) {
        // Both resources are optional; if either is missing, no run counts as in progress.
        const bool during_run = ui && run && run_in_progress(ui->started, *run);
        if (handle_request(*request, *updater, during_run)) exit.write(engine::AppExit::success());
    }
    // Read after the request, so a message that handle_request has just set is shown in this same
    // frame.
    const TabTexts texts = tab_texts(*updater->state);
    for (engine::Text& text : statuses) engine::set_text(text, texts.status);
    for (engine::Text& text : labels) engine::set_text(text, texts.install_label);
}

void UpdatePlugin::build(engine::App& app) {
    app.insert_resource(Updater::from_world(app.world()));
    app.add_systems(engine::Update, update_status_system | engine::in_set<phases::AfterInterface>());
}

}  // namespace updater

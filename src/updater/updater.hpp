#pragma once
// The self-updater in the running game: the resource that reads the update
// configuration and may check at once, the Updates tab of the options
// screen, and the per-frame system behind its buttons and the keys C and U.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/settings_state.hpp"
#include "engine/app.hpp"
#include "engine/assets/image.hpp"
#include "engine/commands.hpp"
#include "engine/input/input.hpp"
#include "engine/system.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/text.hpp"
#include "hud/hud.hpp"
#include "run/combat.hpp"
#include "updater/updater_native.hpp"

namespace updater {

inline constexpr const char* NOT_CONFIGURED =
    "This build is ready for updates. Its download server has not been configured yet.";
inline constexpr const char* FINISH_RUN_FIRST = "Finish your current run before installing an update.";
inline constexpr const char* FIRST_STATUS = "Checking update status...";
inline constexpr const char* DOWNLOAD_LABEL = "Download update";
inline constexpr const char* INSTALL_LABEL = "Restart to install";
inline constexpr const char* KEY_HINT =
    "C: Check updates   U: Download / restart\nUpdates keep your saves and settings. Finish your current run before "
    "restarting.";

// The options screen's index of the Updates tab.
inline constexpr std::size_t UPDATES_TAB = 4;

struct Updater {
    std::optional<std::string> manifest_url;
    updater_native::SharedState state;

    static Updater from_world(engine::World& world);
    // The resource for a configuration; a check starts when it asks for one.
    static Updater from_config(const updater_native::Config& config, updater_native::Surroundings around);
};

// The request of one of the tab's two buttons (a component).
enum class Action : std::uint8_t { Check, Download };

// Marks the text that shows the shared state's message.
struct Status {};
// Marks the label of the Download button.
struct InstallLabel {};

// Adds the status line, the two buttons and the key hint to `parent`, the
// Updates tab's content node, in the options screen's font; the buttons show
// its interface image "button".
void spawn_update_section(engine::Commands& commands, const hud::IconCache& icons, engine::Entity parent);

// What the player asked for this frame.
struct FrameInput {
    bool u_pressed = false;
    bool c_pressed = false;
    std::optional<Action> clicked;  // the last pressed button
};

// The keys first: U downloads (and, unconfigured, stops the frame's request),
// C checks; then the button. Nothing without a manifest address.
std::optional<Action> frame_request(const FrameInput& input, bool configured);

// A run has started in the interface and has neither been won nor lost.
bool run_in_progress(bool started, const combat::RunState& run);

// Starts apply mode from a staging folder.
using Installer = std::function<std::expected<void, std::string>(const std::filesystem::path&)>;

// Carries out a request; true when apply mode started and the game should end.
bool handle_request(Action request, const Updater& updater, bool during_run,
                    const Installer& install = updater_native::launch_installer);

// The texts the tab shows for the shared state: the message and the label.
struct TabTexts {
    std::string status;
    std::string install_label;
};
TabTexts tab_texts(updater_native::UpdateState& state);

// Each frame while the options screen shows the Updates tab: requests, then
// the texts.
void update_status_system(engine::Res<settings::SettingsMenu> menu,
                          engine::Res<engine::ButtonInput<engine::KeyCode>> keys,
                          engine::Res<engine::ButtonInput<engine::MouseButton>> mouse, engine::Res<Updater> updater,
                          engine::OptionalRes<hud::UiState> ui, engine::OptionalRes<combat::RunState> run,
                          engine::Query<const Action&, const engine::Interaction&> buttons,
                          engine::Query<engine::Text&, engine::With<Status>> statuses,
                          engine::Query<engine::Text&, engine::With<InstallLabel>> labels,
                          engine::MessageWriter<engine::AppExit> exit);

struct UpdatePlugin {
    std::string name() const { return "UpdatePlugin"; }
    void build(engine::App& app);
};

}  // namespace updater

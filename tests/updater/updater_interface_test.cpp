// The Updates tab: its requests, refusals and texts, on a headless app.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/prelude.hpp"
#include "engine/ui/style.hpp"
#include "engine/ui/ui_draw.hpp"
#include "updater/updater.hpp"
#include "updater_fixtures.hpp"

namespace {

using namespace updater;
namespace fs = std::filesystem;
using app_fixtures::read_file;
using app_fixtures::write_file;
using engine::KeyCode;
using engine::MouseButton;
using updater_fixtures::wait_until_idle;

// Gives an address but by default starts no check, so the updater stays idle until a test acts on
// it.
updater_native::Config configured(bool check_on_start = false) {
    // Nothing listens on this port, so a check fails at once.
    return updater_native::Config{"http://127.0.0.1:47699/m.json", check_on_start};
}

TEST(updater_tab, the_first_message_says_whether_updates_are_configured) {
    app_fixtures::ScratchFolder base;
    auto around = [&] { return updater_fixtures::test_surroundings(base.path()); };
    // A check on start is asked for here, but without an address there is nothing to check, so the
    // message stays NOT_CONFIGURED.
    Updater unconfigured = Updater::from_config(updater_native::Config{std::nullopt, true}, around());
    EXPECT_EQ(updater_native::snapshot(*unconfigured.state).message, NOT_CONFIGURED);
    Updater quiet = Updater::from_config(configured(false), around());
    EXPECT_EQ(updater_native::snapshot(*quiet.state).message, "Installed version 2.35.0.");
    EXPECT_FALSE(updater_native::snapshot(*quiet.state).busy);
    // A held answer keeps the check running while the state is read.
    update_server::Server server(update_server::Server::Security::plain);
    server.serve("/m.json", update_server::Response{200, "{}", {}, true});
    Updater eager = Updater::from_config(updater_native::Config{server.url("/m.json"), true}, around());
    const auto started = updater_native::snapshot(*eager.state);
    EXPECT_TRUE(started.busy);
    EXPECT_EQ(started.message, updater_native::CHECKING);
    // The answer must be let go before the wait: the worker cannot finish without it, and
    // wait_until_idle has no time limit.
    server.release();
    wait_until_idle(*eager.state);
}

TEST(updater_tab, keys_come_before_the_buttons_and_need_an_address) {
    struct Case {
        FrameInput input;
        bool configured;
        std::optional<Action> expected;
    };
    // The two flags are the download key and the check key, followed by the clicked button. The
    // third row shows the check key winning over a click on Download, the fourth the download key
    // winning over both the check key and a click on Check. In the last three rows there is no
    // address, and any key or click gives no request.
    const std::vector<Case> cases = {
        {{false, false, std::nullopt}, true, std::nullopt},
        {{false, false, Action::Download}, true, Action::Download},
        {{false, true, Action::Download}, true, Action::Check},
        {{true, true, Action::Check}, true, Action::Download},
        {{true, false, Action::Check}, false, std::nullopt},
        {{false, true, std::nullopt}, false, std::nullopt},
        {{false, false, Action::Check}, false, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(frame_request(cases[i].input, cases[i].configured), cases[i].expected) << "case " << i;
}

TEST(updater_tab, a_run_is_in_progress_until_it_is_won_or_lost) {
    combat::RunState run;
    EXPECT_FALSE(run_in_progress(false, run));
    // The first argument says whether a run was started; a started run with neither flag set is in
    // progress.
    EXPECT_TRUE(run_in_progress(true, run));
    run.dead = true;
    EXPECT_FALSE(run_in_progress(true, run));
    // Death is cleared before the win is set, so each ending is shown to be enough by itself.
    run.dead = false;
    run.won = true;
    EXPECT_FALSE(run_in_progress(true, run));
}

TEST(updater_tab, download_requests_are_refused_during_a_run_and_install_a_staged_build) {
    app_fixtures::ScratchFolder base;
    Updater updater = Updater::from_config(configured(), updater_fixtures::test_surroundings(base.path()));
    // Holds the folder handed to the installer; while it is empty, the installer has not been
    // called.
    std::optional<fs::path> installed;
    const Installer install = [&](const fs::path& stage) -> std::expected<void, std::string> {
        installed = stage;
        return {};
    };

    // Nothing found yet: a download request changes nothing.
    updater_native::set_message(*updater.state, std::string(updater_native::LATEST));
    // The result is true only when the installer ran and succeeded; with no release found and
    // nothing staged, the request returns false and leaves the message alone.
    EXPECT_FALSE(handle_request(Action::Download, updater, false, install));
    EXPECT_EQ(tab_texts(*updater.state).status, updater_native::LATEST);

    {
        // The state is shared with the updater's workers, so the field is set under its lock. The
        // block ends the lock before the calls below use the state again. A set staging folder is
        // what turns the label to INSTALL_LABEL and makes a download request install instead.
        std::lock_guard guard(updater.state->lock);
        updater.state->staging = base.path() / "update-stage-1";
    }
    EXPECT_EQ(tab_texts(*updater.state).install_label, INSTALL_LABEL);
    // With a run in progress the staged build is not installed: the status gives the reason and
    // the installer is not called.
    EXPECT_FALSE(handle_request(Action::Download, updater, true, install));
    EXPECT_EQ(tab_texts(*updater.state).status, FINISH_RUN_FIRST);
    EXPECT_FALSE(installed);

    EXPECT_TRUE(handle_request(Action::Download, updater, false, install));
    // The installer receives the staging folder exactly as the state holds it.
    EXPECT_EQ(installed, base.path() / "update-stage-1");

    const Installer failing = [](const fs::path&) -> std::expected<void, std::string> {
        return std::unexpected(std::string("No such file or directory"));
    };
    // A failed install returns false, so the caller does not end the game, and the installer's
    // error text becomes the status unchanged.
    EXPECT_FALSE(handle_request(Action::Download, updater, false, failing));
    EXPECT_EQ(tab_texts(*updater.state).status, "No such file or directory");
}

// A headless app with the options screen's state, the input, a run and the
// Updates tab built under one parent.
struct TabApp {
    explicit TabApp(Updater made) {
        settings::SettingsMenu menu;
        // The screen is open on the Updates tab from the start, because on another tab the keys do
        // nothing and the texts are not refreshed.
        menu.open = true;
        menu.tab = UPDATES_TAB;
        app.insert_resource(menu);
        app.init_resource<engine::ButtonInput<KeyCode>>();
        app.init_resource<engine::ButtonInput<MouseButton>>();
        app.init_resource<hud::UiState>();
        app.insert_resource(combat::RunState{});
        app.insert_resource(std::move(made));
        // The section is spawned by a Startup system rather than here, so each test runs a frame
        // before it reads a text.
        app.add_systems(engine::Startup, [](engine::Commands commands) {
            hud::IconCache icons;
            // An empty handle under the "button" name takes the place of a loaded image, so no
            // asset files are needed.
            icons.images.emplace("button", engine::Handle<engine::Image>{});
            engine::Entity tab = commands.spawn(engine::Node{}).id();
            spawn_update_section(commands, icons, tab);
        });
        app.add_systems(engine::Update, update_status_system);
    }

    // The Updater was moved into the world as a resource, so tests reach its shared state through
    // here.
    updater_native::UpdateState& state() { return *app.world().resource<Updater>().state; }

    // One frame with these keys and, optionally, a click on a button.
    void frame(std::initializer_list<KeyCode> keys = {}, std::optional<Action> click = std::nullopt) {
        auto& keyboard = app.world().resource_mut<engine::ButtonInput<KeyCode>>();
        auto& mouse = app.world().resource_mut<engine::ButtonInput<MouseButton>>();
        // Each frame starts with nothing pressed, so the keys and clicks of one frame do not carry
        // over into the next.
        keyboard.reset_all();
        mouse.reset_all();
        for (KeyCode key : keys) keyboard.press(key);
        // Without a click the comparison is false for both actions, so a button pressed in the
        // frame before goes back to None.
        for (auto [action, interaction] : app.world().query<const Action&, engine::Interaction&>())
            interaction = click == action ? engine::Interaction::Pressed : engine::Interaction::None;
        // A click is made of two parts, the button's Interaction and the left mouse button, and
        // both are set before the update.
        if (click) mouse.press(MouseButton::Left);
        app.update();
    }

    // The marker's value is not used; its type selects the entities to query. The result is empty
    // when no text carries the marker, and the last match when several do.
    std::string text_with(auto marker) {
        std::string found;
        for (auto [text, tag] : app.world().query<const engine::Text&, const decltype(marker)&>()) {
            (void)tag;
            found = text.full_text();
        }
        return found;
    }
    std::string status() { return text_with(Status{}); }
    std::string label() { return text_with(InstallLabel{}); }

    engine::App app;
};

TEST(updater_tab, the_tab_shows_the_state_and_turns_keys_and_clicks_into_requests) {
    app_fixtures::ScratchFolder base;
    // A held answer keeps the check running through the frame that starts it.
    update_server::Server server(update_server::Server::Security::plain);
    server.serve("/m.json", update_server::Response{200, "{}", {}, true});
    TabApp tab(Updater::from_config(updater_native::Config{server.url("/m.json"), false},
                                    updater_fixtures::test_surroundings(base.path())));
    tab.frame();
    EXPECT_EQ(tab.status(), "Installed version 2.35.0.");
    EXPECT_EQ(tab.label(), DOWNLOAD_LABEL);

    // C and a click on the Download button in one frame: the check is requested.
    tab.frame({KeyCode::KeyC}, Action::Download);
    EXPECT_EQ(tab.status(), updater_native::CHECKING);
    server.release();
    wait_until_idle(tab.state());
    // The worker changes only the shared state; it takes another frame for update_status_system to
    // copy the new message into the tab's text.
    tab.frame();
    // The served body is an empty object, which lacks the keys of a release, so the check ends in
    // an error once the answer is let go.
    EXPECT_TRUE(tab.status().starts_with("Could not check for updates: ")) << tab.status();

    // U while a run goes on is refused; the same key after death is not.
    tab.app.world().resource_mut<hud::UiState>().started = true;
    tab.frame({KeyCode::KeyU});
    EXPECT_EQ(tab.status(), FINISH_RUN_FIRST);
    tab.app.world().resource_mut<combat::RunState>().dead = true;
    // Replaces the refusal left by the previous request; if the key were refused again,
    // FINISH_RUN_FIRST would return and the next expectation would fail.
    updater_native::set_message(tab.state(), std::string(updater_native::LATEST));
    tab.frame({KeyCode::KeyU});
    EXPECT_EQ(tab.status(), updater_native::LATEST) << "no release was found, so nothing downloads";

    // Another tab or a closed screen: neither keys nor texts change.
    tab.app.world().resource_mut<settings::SettingsMenu>().tab = 3;
    // The state now differs from the text on display, so a refresh on this tab would show
    // "changed" instead of the old message.
    updater_native::set_message(tab.state(), "changed");
    tab.frame({KeyCode::KeyC});
    EXPECT_EQ(tab.status(), updater_native::LATEST);
    // The C key started no worker either, although an address is configured.
    EXPECT_FALSE(updater_native::snapshot(tab.state()).busy);
}

TEST(updater_tab, restart_to_install_starts_apply_mode_and_ends_the_game) {
    app_fixtures::ScratchFolder base;
    const fs::path stage = base.path() / "update-stage-7";
    const fs::path marker = base.path() / "apply-arguments";
    // A shell script takes the place of the staged program and writes the arguments it was started
    // with into the marker file.
    write_file(stage / "apply.exe", "#!/bin/sh\necho \"$@\" > '" + marker.string() + "'\n");
    // The file is written as plain text, so it needs the execute permission before it can be
    // started.
    fs::permissions(stage / "apply.exe", fs::perms::owner_all);
    TabApp tab(Updater::from_config(configured(), updater_fixtures::test_surroundings(base.path())));
    {
        std::lock_guard guard(tab.state().lock);
        tab.state().staging = stage;
    }
    tab.frame();
    EXPECT_EQ(tab.label(), INSTALL_LABEL);
    EXPECT_FALSE(tab.app.should_exit());
    tab.frame({}, Action::Download);
    // Stops the test here if no exit was requested, because the next line dereferences the result.
    ASSERT_TRUE(tab.app.should_exit());
    EXPECT_TRUE(tab.app.should_exit()->is_success());
    // The script runs as a process of its own, so its file may appear after the frame has ended.
    // The loop waits at most 500 times 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(read_file(marker), "--apply-update\n");
}

TEST(updater_tab, without_an_address_nothing_changes) {
    app_fixtures::ScratchFolder base;
    TabApp tab(Updater::from_config(updater_native::Config{std::nullopt, false},
                                    updater_fixtures::test_surroundings(base.path())));
    // Both keys and a click on Check come in the first frame and a click on Download in the
    // second; none of them may start a worker, change the message or end the game.
    tab.frame({KeyCode::KeyC, KeyCode::KeyU}, Action::Check);
    tab.frame({}, Action::Download);
    EXPECT_EQ(tab.status(), NOT_CONFIGURED);
    EXPECT_FALSE(updater_native::snapshot(tab.state()).busy);
    EXPECT_FALSE(tab.app.should_exit());
}

}  // namespace

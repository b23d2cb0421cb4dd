#pragma once
// The phases of a frame, in the order they run: the one list that orders the game's
// plugins against each other. Each plugin puts every system it adds into one phase; a
// plugin orders its own systems within a phase, and never names another plugin's
// systems except where the list below says so.
//
// Within a phase, systems run in the order their plugins add them. The two orders between
// plugins inside a phase, each one the game asks for:
//   - Presentation: forest_runtime::finish_object_models after hud::compose_icons_system,
//     so the run's objects take this frame's composed icons;
//   - MenuInput: options_screen::settings_screen_system after armory::handle_armory_input,
//     as both open the options screen.
//
// This header stands on the engine alone, so that every game module may name a phase.

#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "engine/audio/audio_plugin.hpp"
#include "engine/input/input_plugin.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/schedule.hpp"
#include "engine/ui/ui_plugin.hpp"

namespace phases {

// --- start-up, and the start of a frame (Startup, First) ----------------------------------
struct TestDrive {};  // drivers that act as the player: in First, before the frame reads its input;
                      // in the pre-frame, after the player's input
struct Setup {};      // the scene built once, the glade rebuilt when asked

// --- the pre-frame (PreUpdate), after the engine's input ---------------------------------
struct MenuTestDrive {};  // the armory's test drivers, acting as the player on the menus: right after
                          // the engine's input, before the player's controls and the pointer step,
                          // which see their presses and cursor in this same frame
struct Input {};          // the player's controls and pause key, the interface scale
// then TestDrive; the scripted interface scenarios run before the engine's pointer step.

// --- the fixed step (FixedUpdate) ----------------------------------------------------------
struct Movement {};    // gameplay::MovementSystems
struct Simulation {};  // combat_runtime::CombatSystems
struct AfterTick {};   // what follows the tick: the forest playtest, the profile carried into a new run

// --- the per-frame update (Update) ---------------------------------------------------------
struct Presentation {};     // the scene, the run's objects, effects, world audio and music, credits, preview,
                            // an imported skin; before MenuInput, so the armory reads a profile that holds
                            // this frame's credits and skin
struct MenuInput {};        // the armory's input, then the options screen
struct HudButtons {};       // hud::handle_buttons
struct Interface {};        // the HUD and the results screen
struct Inventory {};        // the inventory panel, over this frame's HUD
struct InterfaceChecks {};  // the HUD and boss-bar tests of the forest test, on this frame's HUD
struct AfterInterface {};   // what follows this frame's menus: the ability tooltip, toasts, the loading
                            // screen, particles, the graphics settings applied, the updater

// --- the post-frame (PostUpdate) and the end of the frame (Last) ------------------------------
struct Audio {};            // the global volume, between the engine's sink creation and its output
struct InterfaceLayout {};  // before the engine's layout: the menus adapted to the window
struct AfterLayout {};      // after the layout: the layout checks and the scroll thumbs
struct FrameEnd {};         // after the frame is drawn

// Each phase after every phase before it, so that the order holds across a phase that
// has no system (as in a program that adds only some of the plugins).
template <class... Phases>
void run_in_order(engine::App& app, engine::ScheduleLabel schedule) {
    std::vector<engine::Ordering> earlier;
    (
        [&] {
            engine::SetConfigs phase = engine::set<Phases>();
            for (const engine::Ordering& order : earlier) phase = std::move(phase) | order;
            app.configure_sets(schedule, std::move(phase));
            earlier.push_back(engine::after<Phases>());
        }(),
        ...);
}

inline void configure(engine::App& app) {
    using engine::after;
    using engine::before;
    using engine::set;
    app.configure_sets(engine::Startup, set<Setup>());
    run_in_order<TestDrive, Setup>(app, engine::First);
    app.configure_sets(engine::PreUpdate,
                       set<MenuTestDrive>() | after<engine::InputSystems>() | before<engine::UiPointerSystems>(),
                       set<Input>() | after<engine::InputSystems>());
    run_in_order<MenuTestDrive, Input, TestDrive>(app, engine::PreUpdate);
    run_in_order<Movement, Simulation, AfterTick>(app, engine::FixedUpdate);
    run_in_order<Presentation, MenuInput, HudButtons, Interface, Inventory, InterfaceChecks, AfterInterface>(
        app, engine::Update);
    app.configure_sets(
        engine::PostUpdate, set<Audio>() | after<engine::AudioSinkCreation>() | before<engine::AudioOutputSync>(),
        set<InterfaceLayout>() | before<engine::UiSystems>(), set<AfterLayout>() | after<engine::UiSystems>());
    app.configure_sets(engine::Last, set<FrameEnd>() | after<engine::RenderSystems>());
}

}  // namespace phases

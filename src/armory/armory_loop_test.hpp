#pragma once
// The game's loop played by a script (--armory-test): the armory after the
// loading screen, a class change with the mouse, a run started from the
// keyboard, a short run, its end, and the armory again, with the saved profile
// checked on disk.

namespace engine {
class App;
}

namespace armory {

void add_loop_test(engine::App& app);

}  // namespace armory

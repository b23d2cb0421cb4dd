#include "run_world/music.hpp"

#include "engine/app.hpp"

namespace music {

void MusicPlugin::build(engine::App&) {}

}  // namespace music

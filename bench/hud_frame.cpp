// The HUD's per-frame work with a full play layer: the update that writes the
// run state into every tagged node, and the layout of the whole interface.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include "../tests/hud/hud_fixture.hpp"

#include "engine/query.hpp"
#include "engine/ui/text.hpp"
#include "engine/ui/ui_layout.hpp"
#include "run/forest_run.hpp"

namespace {

// Every text in a real font, so layout shapes and measures as in the game.
void use_font(engine::World& world) {
    std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto font = engine::Font::from_bytes(std::move(bytes));
    if (!font) return;
    world.insert_resource(engine::Assets<engine::Font>{});
    const auto handle = world.resource<engine::Assets<engine::Font>>().add(std::move(*font));
    for (engine::Text& text : world.query<engine::Text&>())
        for (auto& span : text.spans) span.font.font = handle;
}

// A busy frame: two bosses and a guardian barred, six weapons, a level-up open.
void stage(engine::World& world) {
    auto& s = world.resource<combat::RunState>();
    world.resource<hud::UiState>().started = true;
    world.resource<gameplay::Session>().paused = false;
    for (std::size_t i = 0; i < 6; ++i) s.progress.ranks[i < 4 ? i : i + 5] = 2;
    forest_run::spawn_boss(s, 0, {-3, 0, -6});
    forest_run::spawn_boss(s, 1, {4, 0, -7});
    forest_run::spawn_enemy(s, 5, combat::KIND_GUARDIAN, {-10, 0, -5});
    s.elapsed = 185.0f;
    s.notice = "The Vovovo Vuzar awaits.";
    s.notice_timer = 5.0f;
}

void BM_hud_update(benchmark::State& state) {
    engine::World world;
    hud_fixture::build(world);
    use_font(world);
    stage(world);
    for (auto _ : state) {
        hud::play_layer_visibility(world);
        hud::colour_cards(world);
        hud::update_hud(world);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_hud_update)->Unit(benchmark::kMicrosecond);

// Update and layout, frame after frame, of a HUD staged by `setup`.
void measure_frames(benchmark::State& state, void (*setup)(engine::World&)) {
    engine::World world;
    hud_fixture::build(world);
    use_font(world);
    stage(world);
    setup(world);
    for (auto _ : state) {
        hud::play_layer_visibility(world);
        hud::update_hud(world);
        engine::update_ui_layout(world);
        benchmark::ClobberMemory();
    }
    state.counters["nodes"] = static_cast<double>(world.entity_count());
}

void BM_hud_update_and_layout(benchmark::State& state) {
    measure_frames(state, [](engine::World&) {});
}
BENCHMARK(BM_hud_update_and_layout)->Unit(benchmark::kMicrosecond);

void BM_hud_update_and_layout_level_up(benchmark::State& state) {
    measure_frames(state, [](engine::World& world) { forest_run::grant_xp(world.resource<combat::RunState>(), 5); });
}
BENCHMARK(BM_hud_update_and_layout_level_up)->Unit(benchmark::kMicrosecond);

}  // namespace

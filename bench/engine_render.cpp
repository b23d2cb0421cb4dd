// Frame times of the software renderer: 20,000 textured cubes at 1280 x 720,
// drawn offscreen (SDL's offscreen driver on llvmpipe when no GPU is there).

#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <sys/resource.h>

#include <cstdlib>

#include <glm/gtc/matrix_transform.hpp>

#include "bench_frames.hpp"
#include "engine/assets/asset_plugin.hpp"
#include "engine/prelude.hpp"
#include "engine/render/gl_renderer.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/window/window_plugin.hpp"

using namespace engine;

namespace {

constexpr int CUBES = 20'000;
constexpr int ROW = 200;  // 200 x 100 cubes on a grid

// Squares of 4 x 4 pixels: integer division gives each pixel its square, and an odd sum picks the
// second colour. Pixel (4, 0) gives 1 + 0 and turns green, while (4, 4) gives 1 + 1 and keeps the
// base colour.
Image checker_texture() {
    Image image = Image::filled(16, 16, {180, 140, 90, 255});
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 16; ++x)
            if ((x / 4 + y / 4) % 2) image.set_pixel(x, y, {90, 120, 60, 255});
    image.sampler = ImageSampler::with(SamplerDescriptor::nearest());
    return image;
}

// Fills the grid row by row, away from the camera. Cube 0 stands at x = -150, cube 199 at 148.5,
// and cube 200 starts the next row at z = -1.5. The step of 1.5 leaves gaps of half a unit between
// unit cubes, and y = 0.5 puts their undersides at zero.
glm::vec3 cube_position(int i) {
    return {static_cast<float>(i % ROW) * 1.5f - 150.0f, 0.5f, -static_cast<float>(i / ROW) * 1.5f};
}

// lookAt yields the matrix from world to view; the inverse is the camera's own placement in the
// world, which both benches need.
glm::mat4 camera_placement() {
    return glm::inverse(glm::lookAt(glm::vec3(0, 40, 30), glm::vec3(0, 0, -60), glm::vec3(0, 1, 0)));
}

// Waits until the GPU (here: llvmpipe's threads) has finished the frame.
void finish_frame() { glFinish(); }

// Hands a ready-made frame straight to the renderer, without app or world, so the figure is the
// renderer's own cost. The first argument switches shadows, the second sets the samples per pixel.
void render_cubes(benchmark::State& state) {
    const bool shadows = state.range(0) != 0;
    auto window = SdlWindow::open(bench_frames::hidden_window("render bench"));
    if (!window) {
        state.SkipWithError(window.error().c_str());
        return;
    }
    // A borrowed pointer: window keeps ownership. It is declared before the renderer and so
    // destroyed after it, which keeps the pointer in the lambda below valid for the renderer's
    // whole life.
    SdlWindow* w = window->get();
    GlRenderer renderer([w] { return w->drawable_size(); });
    Assets<Mesh> meshes;
    Assets<StandardMaterial> materials;
    Assets<Image> images;
    StandardMaterial material;
    material.base_color_texture = images.add(checker_texture());
    material.perceptual_roughness = 1.0f;
    FrameInput frame;
    // The frame only points at the three local stores, so they have to outlive every render call.
    frame.meshes = &meshes;
    frame.materials = &materials;
    frame.images = &images;
    AssetId mesh = meshes.add(Mesh::cuboid({1, 1, 1})).id;
    AssetId mat = materials.add(material).id;
    for (int i = 0; i < CUBES; ++i) {
        DrawItem item;
        // Counted from 1, so each cube has its own key and none is zero.
        item.key = static_cast<std::uint64_t>(i + 1);
        item.mesh = mesh;
        item.material = mat;
        item.world = glm::translate(glm::mat4(1.0f), cube_position(i));
        frame.items.push_back(item);
    }
    SunSetup sun;
    // The direction in which the light travels, hence the negative y. The app bench below gets the
    // same sun by placing it at the opposite point and looking at the origin.
    sun.direction = glm::normalize(glm::vec3(0.65f, -0.34f, 0.68f));
    sun.light.illuminance = 11000.0f;
    sun.light.shadows_enabled = shadows;
    sun.cascades = CascadeShadowConfigBuilder{2, 0.1f, 80.0f, 16.0f, 0.2f}.build();
    frame.sun = sun;
    frame.ambient.brightness = 400.0f;
    ViewSetup view;
    view.world_from_view = camera_placement();
    view.projection = PerspectiveProjection{1.2217305f, 16.0f / 9.0f, 0.1f, 1000.0f};
    view.clear_color = Color::srgb(0.38f, 0.48f, 0.59f);
    // The number is cast unchecked, so the second value in each Args list must be a value of Msaa.
    view.msaa = static_cast<Msaa>(state.range(1));
    view.tonemapping = Tonemapping::AgX;
    frame.views.push_back(view);
    RenderStats stats;
    double cpu_before = bench_frames::process_cpu_ms();
    for (auto _ : state) {
        // Keeps the last frame's stats only; the scene stands still, so one frame speaks for all.
        stats = renderer.render(frame).stats;
        finish_frame();
        w->swap_buffers();
    }
    // Sums the time of all threads, so with several rasterizer threads it can exceed the wall time
    // of a frame.
    state.counters["process_cpu_ms"] =
        (bench_frames::process_cpu_ms() - cpu_before) / static_cast<double>(state.iterations());
    state.counters["drawn"] = stats.drawn_objects;
    state.counters["draw_calls"] = stats.draw_calls;
    // A rate counter is divided by the measured time: 120 frames in 3 seconds are reported as 40.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The same scene through the whole app: extraction from the world, visibility and present.
void render_cubes_through_the_app(benchmark::State& state) {
    App app;
    app.add_plugins(WindowPlugin{bench_frames::hidden_window("render bench")}, AssetPlugin{},
                    ImagePlugin::default_nearest(), RenderPlugin{});
    World& world = app.world();
    auto& images = world.resource_mut<Assets<Image>>();
    StandardMaterial material;
    material.base_color_texture = images.add(checker_texture());
    auto mat = world.resource_mut<Assets<StandardMaterial>>().add(material);
    auto mesh = world.resource_mut<Assets<Mesh>>().add(Mesh::cuboid({1, 1, 1}));
    // All cubes share one mesh and one material; only their transforms differ.
    for (int i = 0; i < CUBES; ++i)
        world.spawn(Mesh3d{mesh}, MeshMaterial3d{mat}, Transform::from_translation(cube_position(i)));
    world.spawn(DirectionalLight{Color::white(), 11000.0f, false, false, 0.02f, 1.8f},
                Transform::from_xyz(-0.65f, 0.34f, -0.68f).looking_at({0, 0, 0}, {0, 1, 0}));
    // The camera entity takes a Transform, so the shared matrix is taken apart into one here.
    GlobalTransform placement{camera_placement()};
    world.spawn(Camera3d{}, Camera{}, Projection{PerspectiveProjection{1.2217305f, 16.0f / 9.0f, 0.1f, 1000.0f}},
                placement.compute_transform(), Msaa::Off, Tonemapping::AgX);
    // One frame ahead of the timing takes the work that only the first frame has to do.
    app.update();
    double cpu_before = bench_frames::process_cpu_ms();
    for (auto _ : state) {
        app.update();
        finish_frame();
    }
    state.counters["process_cpu_ms"] =
        (bench_frames::process_cpu_ms() - cpu_before) / static_cast<double>(state.iterations());
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["drawn"] = world.resource<RenderStats>().drawn_objects;
}

}  // namespace

// Arguments: shadows on or off, samples per pixel.
BENCHMARK(render_cubes)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({1, 4})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime();
BENCHMARK(render_cubes_through_the_app)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// A main of its own, instead of the library's, so that the video driver is chosen before a bench
// opens its window.
int main(int argc, char** argv) {
    // Software rendering without a display unless the caller chose a driver.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

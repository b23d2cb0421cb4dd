// A real X window (under a private Xvfb) must show exactly what the
// offscreen driver draws for the same scene. The X side runs in a child
// process of this test binary, since SDL picks its video driver once.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include <epoxy/gl.h>

#include "engine/assets/asset_plugin.hpp"
#include "engine/prelude.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/window/window_plugin.hpp"
#include "render_fixture.hpp"
#include "x_window_grab.hpp"
#include "xvfb_server.hpp"

using namespace engine;

namespace {

constexpr const char* OUTPUT_VARIABLE = "RENDER_XVFB_CAPTURE";
constexpr const char* SHOWN_VARIABLE = "RENDER_XVFB_SHOWN";

constexpr const char* SHOWN_SUFFIX = ".shown.png";

// A lit, shadowed, textured scene that exercises most of the pipeline.
Image draw_reference_scene(render_test::Scene& scene) {
    Image texture = Image::filled(2, 2, {220, 180, 60, 255});
    texture.set_pixel(1, 0, {60, 120, 220, 255});
    texture.set_pixel(0, 1, {60, 120, 220, 255});
    texture.sampler = ImageSampler::with(SamplerDescriptor::nearest());
    StandardMaterial textured;
    textured.base_color_texture = scene.images.add(texture);
    StandardMaterial ground;
    ground.base_color = Color::srgb(0.5f, 0.6f, 0.4f);
    scene.add(Mesh::plane(20, 20), ground);
    scene.add(Mesh::cuboid({1.5f, 1.5f, 1.5f}), textured,
              glm::rotate(glm::translate(glm::mat4(1.0f), {0, 1.0f, 0}), 0.6f, glm::vec3(0, 1, 0)));
    SunSetup sun;
    sun.direction = glm::normalize(glm::vec3(0.65f, -0.6f, 0.4f));
    sun.light.illuminance = 8000.0f;
    sun.light.shadows_enabled = true;
    sun.cascades = CascadeShadowConfigBuilder{2, 0.1f, 30.0f, 8.0f, 0.2f}.build();
    scene.frame.sun = sun;
    scene.frame.ambient.brightness = 300.0f;
    scene.frame.shadow_map_size = 512;
    ViewSetup view = render_test::camera_looking({3, 3.5f, 5}, {0, 0.5f, 0}, 1.0f);
    view.tonemapping = Tonemapping::AgX;
    view.clear_color = Color::srgb(0.38f, 0.48f, 0.59f);
    scene.frame.views.push_back(view);
    scene.draw();  // a first frame, as a real window would get
    return scene.draw();
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

// The child's half: draws into a real window on the display it was given,
// and saves both the window's screenshot (read before the frame is shown, as
// the game's screenshots are) and what the window shows once presented.
TEST(window_xvfb_child, draws_the_reference_scene_into_an_x_window) {
    const char* output = std::getenv(OUTPUT_VARIABLE);
    if (output == nullptr) GTEST_SKIP() << "runs only as the child of window_xvfb";
    render_test::Scene scene(64, 64, true);
    Image shot = draw_reference_scene(scene);
    ASSERT_TRUE(save_png(shot, output).has_value());
    scene.window->swap_buffers();
    glFinish();
    auto shown = render_test::grab_x_window(scene.window->native());
    ASSERT_TRUE(shown.has_value()) << "the X server gave no image of the window";
    Image image = Image::filled(shown->width, shown->height, {0, 0, 0, 255});
    image.data = shown->rgba;
    ASSERT_TRUE(save_png(image, std::string(output) + SHOWN_SUFFIX).has_value());
}

// Through the app: each update draws the window in a new clear colour, and
// the red of the window's centre as shown after each update is written down.
TEST(window_xvfb_child, the_app_shows_its_frames_in_an_x_window) {
    const char* output = std::getenv(SHOWN_VARIABLE);
    if (output == nullptr) GTEST_SKIP() << "runs only as the child of window_xvfb";
    App app;
    WindowPlugin window;
    window.primary_window.title = "presented frames";
    window.primary_window.resolution.width = 64;
    window.primary_window.resolution.height = 64;
    window.primary_window.resolution.scale_factor_override = 1.0f;
    app.add_plugins(window, AssetPlugin{}, ImagePlugin::default_nearest(), RenderPlugin{});
    std::ofstream shown(output);
    shown << (app.world().resource<RendererHandle>().renderer->software() ? 1 : 0) << "\n";
    for (int red : {40, 120, 200, 250}) {
        app.world().insert_resource(ClearColor{Color::srgb_u8(static_cast<std::uint8_t>(red), 0, 0)});
        app.update();
        glFinish();
        auto pixels = render_test::grab_x_window(app.world().resource<PrimaryWindowHandle>().window->native());
        ASSERT_TRUE(pixels.has_value());
        shown << static_cast<int>(pixels->rgba[(32 * pixels->width + 32) * 4]) << "\n";
    }
}

TEST(window_xvfb, a_real_window_shows_the_same_pixels_as_the_offscreen_driver) {
    if (std::getenv(OUTPUT_VARIABLE) != nullptr) GTEST_SKIP();
    if (!xvfb_server::available()) {
        // tools/setup installs it, so a CI run must not pass by skipping.
        if (std::getenv("CI") != nullptr) FAIL() << "Xvfb is not installed";
        GTEST_SKIP() << "Xvfb is not installed";
    }
    std::filesystem::path capture =
        std::filesystem::temp_directory_path() / ("window_xvfb_" + std::to_string(getpid()) + ".png");
    const std::filesystem::path shown = capture.string() + SHOWN_SUFFIX;
    {
        xvfb_server::Server server(320, 240);
        ASSERT_TRUE(server.running()) << "Xvfb did not start";
        ASSERT_EQ(xvfb_server::run_self(server, "window_xvfb_child.draws_*",
                                        {std::string(OUTPUT_VARIABLE) + "=" + capture.string()}),
                  0);
    }

    auto windowed = decode_png(read_file(capture));
    auto presented = decode_png(read_file(shown));
    std::filesystem::remove(capture);
    std::filesystem::remove(shown);
    ASSERT_TRUE(windowed.has_value()) << windowed.error();
    ASSERT_TRUE(presented.has_value()) << presented.error();
    render_test::Scene scene(64, 64, false);
    const Image offscreen = draw_reference_scene(scene);
    for (const auto& [what, image] :
         {std::pair{"the screenshot", &*windowed}, std::pair{"the shown window", &*presented}}) {
        ASSERT_EQ(image->width, offscreen.width) << what;
        ASSERT_EQ(image->height, offscreen.height) << what;
        int differing = 0;
        for (std::uint32_t y = 0; y < offscreen.height; ++y)
            for (std::uint32_t x = 0; x < offscreen.width; ++x) {
                auto a = image->pixel(x, y), b = offscreen.pixel(x, y);
                for (int c = 0; c < 3; ++c)
                    if (std::abs(a[c] - b[c]) > 1) ++differing;
            }
        EXPECT_EQ(differing, 0) << what;
    }
}

// On a software rasteriser the app hands a frame to it and presents it when
// it draws the next one: the first frame shows at once, each later one an
// update later, and none is skipped.
TEST(window_xvfb, the_app_presents_every_frame_in_order_the_first_at_once) {
    if (std::getenv(OUTPUT_VARIABLE) != nullptr || std::getenv(SHOWN_VARIABLE) != nullptr) GTEST_SKIP();
    if (!xvfb_server::available()) {
        if (std::getenv("CI") != nullptr) FAIL() << "Xvfb is not installed";
        GTEST_SKIP() << "Xvfb is not installed";
    }
    const std::filesystem::path record =
        std::filesystem::temp_directory_path() / ("window_xvfb_shown_" + std::to_string(getpid()) + ".txt");
    {
        xvfb_server::Server server(320, 240);
        ASSERT_TRUE(server.running()) << "Xvfb did not start";
        ASSERT_EQ(xvfb_server::run_self(server, "window_xvfb_child.the_app_shows_its_frames_in_an_x_window",
                                        {std::string(SHOWN_VARIABLE) + "=" + record.string()}),
                  0);
    }
    std::ifstream in(record);
    int software = -1;
    in >> software;
    std::vector<int> reds{std::istream_iterator<int>(in), std::istream_iterator<int>()};
    std::filesystem::remove(record);
    // After updates 1 to 4 a software rasteriser shows frame 1, then frames
    // 1, 2 and 3; a graphics card each frame after its own update.
    ASSERT_NE(software, -1);
    const std::vector<int> expected =
        software ? std::vector<int>{40, 40, 120, 200} : std::vector<int>{40, 120, 200, 250};
    EXPECT_EQ(reds, expected);
}

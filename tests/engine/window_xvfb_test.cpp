// A real X window (under a private Xvfb) must show exactly what the
// offscreen driver draws for the same scene. The X side runs in a child
// process of this test binary, since SDL picks its video driver once.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include <epoxy/gl.h>

#include "engine/assets/asset_plugin.hpp"
#include "engine/prelude.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/window/window_plugin.hpp"
#include "render_fixture.hpp"
#include "x_window_grab.hpp"

extern char** environ;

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

// Starts a private X server on a display it picks itself (so that parallel
// runs never share one) and returns its pid and display number.
std::optional<std::pair<pid_t, int>> start_xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The read end goes first: when it is descriptor 3 itself, closing it
    // after the copy would take the display's pipe away again.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-screen", "0", "320x240x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (failed) {
        close(fds[0]);
        return std::nullopt;
    }
    // Xvfb writes the display number once it accepts connections.
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return std::nullopt;
    }
    return std::pair{pid, std::stoi(number)};
}

std::optional<pid_t> spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (entry.starts_with("SDL_VIDEODRIVER=") || entry.starts_with("DISPLAY=")) continue;
        env_text.push_back(entry);
    }
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return std::nullopt;
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        if (std::filesystem::exists(std::filesystem::path(dirs.substr(start, end - start)) / program)) return true;
        start = end + 1;
    }
    return false;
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
    if (!on_path("Xvfb")) {
        // tools/setup installs it, so a CI run must not pass by skipping.
        if (std::getenv("CI") != nullptr) FAIL() << "Xvfb is not installed";
        GTEST_SKIP() << "Xvfb is not installed";
    }
    auto server = start_xvfb();
    ASSERT_TRUE(server.has_value()) << "Xvfb did not start";
    const std::string display_name = ":" + std::to_string(server->second);

    std::filesystem::path capture = std::filesystem::temp_directory_path() / ("window_xvfb_" + std::to_string(getpid()) + ".png");
    const std::filesystem::path shown = capture.string() + SHOWN_SUFFIX;
    auto child = spawn({"/proc/self/exe", "--gtest_filter=window_xvfb_child.*"},
                       {"SDL_VIDEODRIVER=x11", "DISPLAY=" + display_name, std::string(OUTPUT_VARIABLE) + "=" + capture.string()});
    ASSERT_TRUE(child.has_value());
    int child_code = wait_for(*child);
    kill(server->first, SIGTERM);
    wait_for(server->first);
    ASSERT_EQ(child_code, 0);

    auto windowed = decode_png(read_file(capture));
    auto presented = decode_png(read_file(shown));
    std::filesystem::remove(capture);
    std::filesystem::remove(shown);
    ASSERT_TRUE(windowed.has_value()) << windowed.error();
    ASSERT_TRUE(presented.has_value()) << presented.error();
    render_test::Scene scene(64, 64, false);
    const Image offscreen = draw_reference_scene(scene);
    for (const auto& [what, image] : {std::pair{"the screenshot", &*windowed}, std::pair{"the shown window", &*presented}}) {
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
    if (!on_path("Xvfb")) {
        if (std::getenv("CI") != nullptr) FAIL() << "Xvfb is not installed";
        GTEST_SKIP() << "Xvfb is not installed";
    }
    auto server = start_xvfb();
    ASSERT_TRUE(server.has_value()) << "Xvfb did not start";
    const std::filesystem::path record =
        std::filesystem::temp_directory_path() / ("window_xvfb_shown_" + std::to_string(getpid()) + ".txt");
    auto child = spawn({"/proc/self/exe", "--gtest_filter=window_xvfb_child.the_app_shows_its_frames_in_an_x_window"},
                       {"SDL_VIDEODRIVER=x11", "DISPLAY=:" + std::to_string(server->second),
                        std::string(SHOWN_VARIABLE) + "=" + record.string()});
    ASSERT_TRUE(child.has_value());
    int child_code = wait_for(*child);
    kill(server->first, SIGTERM);
    wait_for(server->first);
    ASSERT_EQ(child_code, 0);
    std::ifstream in(record);
    int software = -1;
    in >> software;
    std::vector<int> reds{std::istream_iterator<int>(in), std::istream_iterator<int>()};
    std::filesystem::remove(record);
    // After updates 1 to 4 a software rasteriser shows frame 1, then frames
    // 1, 2 and 3; a graphics card each frame after its own update.
    ASSERT_NE(software, -1);
    const std::vector<int> expected = software ? std::vector<int>{40, 40, 120, 200} : std::vector<int>{40, 120, 200, 250};
    EXPECT_EQ(reds, expected);
}

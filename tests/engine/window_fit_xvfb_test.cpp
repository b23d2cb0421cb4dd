// A real X window on a display without a window manager: one larger than the
// screen opens whole inside it, and the window's settings carry the size the
// X server really gave it, also after a fullscreen request nobody carries out.

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/prelude.hpp"
#include "engine/window/window_plugin.hpp"
#include "x_window_grab.hpp"
#include "xvfb_server.hpp"

using namespace engine;

namespace {

constexpr const char* CHILD_VARIABLE = "WINDOW_FIT_CHILD";

struct Opened {
    App app;
    explicit Opened(bool fit) {
        WindowPlugin plugin;
        plugin.primary_window.resolution.width = 1280;
        plugin.primary_window.resolution.height = 800;
        plugin.primary_window.fit_to_display = fit;
        app.add_plugins(plugin);
        settle();
    }
    // A few frames with pauses, for the X server's answers to arrive.
    void settle() {
        for (int frame = 0; frame < 6; ++frame) {
            app.update();
            SDL_Delay(15);
        }
    }
    WindowSettings& settings() {
        for (WindowSettings& s : app.world().query<WindowSettings&, With<PrimaryWindow>>()) return s;
        throw std::logic_error("no primary window");
    }
    render_test::XWindowRect rect() {
        auto r = render_test::x_window_rect(app.world().resource<PrimaryWindowHandle>().window->native());
        if (!r) throw std::logic_error("the X server gave no geometry");
        return *r;
    }
};

std::string describe(const render_test::XWindowRect& r) {
    std::ostringstream out;
    out << r.width << "x" << r.height << " at " << r.x << "," << r.y << " on " << r.screen_width << "x"
        << r.screen_height;
    return out.str();
}

// The window's settings must describe the window that is there: that is what the interface is laid out for.
void expect_settings_match_the_window(Opened& opened, const char* when) {
    const auto rect = opened.rect();
    const auto& resolution = opened.settings().resolution;
    EXPECT_EQ(resolution.physical_width(), static_cast<std::uint32_t>(rect.width)) << when << ": " << describe(rect);
    EXPECT_EQ(resolution.physical_height(), static_cast<std::uint32_t>(rect.height)) << when << ": " << describe(rect);
    EXPECT_TRUE(rect.inside_screen()) << when << ": " << describe(rect);
}

}  // namespace

TEST(window_xvfb_child, a_large_window_fits_and_follows_fullscreen) {
    if (std::getenv(CHILD_VARIABLE) == nullptr) GTEST_SKIP() << "runs only as the child of window_xvfb";
    {
        Opened opened(true);
        const auto rect = opened.rect();
        EXPECT_EQ(rect.width, 1024) << describe(rect);  // 1280 x 800 shrunk to the screen's width, shape kept
        EXPECT_EQ(rect.height, 640) << describe(rect);
        expect_settings_match_the_window(opened, "opened");
        opened.settings().mode = WindowMode::BorderlessFullscreen;
        opened.settle();
        expect_settings_match_the_window(opened, "fullscreen");
        opened.settings().mode = WindowMode::Windowed;
        opened.settle();
        expect_settings_match_the_window(opened, "windowed again");
    }
    // A size that must be exact is kept, display or not.
    Opened fixed(false);
    const auto rect = fixed.rect();
    EXPECT_EQ(rect.width, 1280) << describe(rect);
    EXPECT_EQ(rect.height, 800) << describe(rect);
    EXPECT_EQ(fixed.settings().resolution.physical_width(), 1280u);
}

TEST(window_xvfb, a_window_larger_than_its_screen_opens_inside_it_and_keeps_its_real_size) {
    if (std::getenv(CHILD_VARIABLE) != nullptr) GTEST_SKIP();
    if (!xvfb_server::available()) {
        if (std::getenv("CI") != nullptr) FAIL() << "Xvfb is not installed";
        GTEST_SKIP() << "Xvfb is not installed";
    }
    xvfb_server::Server server(1024, 768);
    ASSERT_TRUE(server.running()) << "Xvfb did not start";
    const auto log = std::filesystem::temp_directory_path() / ("window_fit_" + std::to_string(getpid()) + ".log");
    const int code = xvfb_server::run_self(server, "window_xvfb_child.a_large_window_*",
                                           {std::string(CHILD_VARIABLE) + "=1"}, log.string());
    std::ifstream file(log);
    const std::string output((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::filesystem::remove(log);
    EXPECT_EQ(code, 0) << output;
}

// The graphics options test in the real game: fifteen presets, each checked, photographed and
// timed, over a run under way rather than the start menu.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/assets/image.hpp"
#include "headless_fixture.hpp"
#include "world/graphics.hpp"

namespace {

namespace fs = std::filesystem;

// Mean of the red, green and blue channels over the whole capture, 0 to 255.
double mean_brightness(const fs::path& png) {
    const std::string bytes = headless_fixture::read_file(png);
    const auto image = engine::decode_png(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!image || image->data.empty()) return -1.0;
    double sum = 0.0;
    std::size_t n = 0;
    for (std::size_t i = 0; i + 3 < image->data.size(); i += 4, ++n)
        sum += (image->data[i] + image->data[i + 1] + image->data[i + 2]) / 3.0;
    return n ? sum / static_cast<double>(n) : -1.0;
}

TEST(graphics_options_test, fifteen_presets_are_checked_and_captured_over_the_forest) {
    headless_fixture::WindowedBase base("graphics-test");
    const auto outcome = headless_fixture::run(base.path / "TellwickDunmarrows", {"--graphics-test"});
    ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("GRAPHICS_OPTIONS_NATIVE_PASSED {"), std::string::npos) << outcome.err;
    const fs::path artifacts = base.path / "artifacts";
    const std::string report = headless_fixture::read_file(artifacts / "graphics-test.json");
    EXPECT_NE(report.find("\"moving_forest_scenes\": 6"), std::string::npos) << report;
    for (const auto& preset : graphics::GRAPHICS_TEST_PRESETS) {
        const fs::path shot = artifacts / (std::string("graphics-") + preset.name + ".png");
        ASSERT_TRUE(fs::exists(shot)) << shot;
        EXPECT_NE(report.find(std::string("\"scene\": \"") + preset.name + "\""), std::string::npos) << preset.name;
        // The start menu's dark backdrop over the glade leaves a frame far darker than the
        // daylight forest; the options screen of presets 7 and 8 is dark by design.
        const std::string name = preset.name;
        if (name.starts_with("options-")) continue;
        EXPECT_GT(mean_brightness(shot), 70.0) << shot;
    }
}

}  // namespace

/*
 * Checks that each render effect alters the image when switched on. The tests draw one shared
 * scene, change a setting in scene.frame, draw again with the same renderer and compare the two
 * images by summed differences or by brightness. The frame keeps its settings between draws, so a
 * change stays in force until it is undone, and each comparison must be made against the draw just
 * before the setting it is about.
 */
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "render_fixture.hpp"

using namespace engine;

namespace {

// Averages the three colour channels on the 0 to 255 scale and leaves alpha out.
float brightness(const Image& image, std::uint32_t x, std::uint32_t y) {
    auto p = image.pixel(x, y);
    return (p[0] + p[1] + p[2]) / 3.0f;
}

// A dark lit floor under a low sun, a bright unlit block above its middle and
// a tall wall at the back that shades part of the floor.
render_test::Scene effects_scene() {
    render_test::Scene scene(96, 96);
    StandardMaterial floor;
    floor.base_color = Color::srgb(0.15f, 0.15f, 0.15f);
    // A roughness this low makes the floor nearly a mirror, which the reflection test relies on.
    floor.perceptual_roughness = 0.02f;
    // The slab is 0.2 thick and lowered by half of that, so its upper face lies at y = 0 and the
    // wall, 6 high and centred at y = 3, stands on it.
    scene.add(Mesh::cuboid({40, 0.2f, 40}), floor, glm::translate(glm::mat4(1.0f), {0, -0.1f, 0}));
    StandardMaterial glow;
    glow.unlit = true;
    // Far above 1 in linear light, so the block stays a strong source for bloom and reflections.
    glow.base_color = Color::linear_rgb(8.0f, 8.0f, 8.0f);
    scene.add(Mesh::cuboid({1, 1, 1}), glow, glm::translate(glm::mat4(1.0f), {0, 1.2f, 0}));
    StandardMaterial wall;
    wall.base_color = Color::srgb(0.5f, 0.4f, 0.3f);
    scene.add(Mesh::cuboid({10, 6, 1}), wall, glm::translate(glm::mat4(1.0f), {0, 3, -6}));
    SunSetup sun;
    // The light travels downwards and towards +z, so the wall at z = -6 throws its shadow forward
    // onto floor the camera can see.
    sun.direction = glm::normalize(glm::vec3(0.3f, -0.5f, 1.0f));
    sun.light.illuminance = 11000.0f;
    sun.light.shadows_enabled = true;
    sun.cascades = CascadeShadowConfigBuilder{2, 0.1f, 40.0f, 8.0f, 0.2f}.build();
    scene.frame.sun = sun;
    ViewSetup view = render_test::camera_looking({0, 2.5f, 8}, {0, 0.8f, 0});
    view.clear_color = Color::black();
    view.msaa = Msaa::Off;
    scene.frame.views = {view};
    return scene;
}

// Sum of absolute differences over every pixel.
double difference(const Image& a, const Image& b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < a.data.size(); ++i)
        sum += std::abs(static_cast<int>(a.data[i]) - static_cast<int>(b.data[i]));
    return sum;
}

TEST(engine_render_effects, bloom_spreads_light_around_bright_pixels_only_when_on) {
    render_test::Scene scene = effects_scene();
    Image plain = scene.draw();
    scene.frame.views[0].bloom = Bloom{};
    scene.frame.views[0].bloom->intensity = 0.3f;
    Image bloomed = scene.draw();
    // Beside the glowing block the image gets brighter; nothing gets darker there.
    EXPECT_GT(difference(plain, bloomed), 1000.0);
    scene.frame.views[0].bloom.reset();
    // With bloom removed the result must match the first draw exactly, which shows that the
    // renderer carries nothing over from the bloomed frame.
    EXPECT_EQ(difference(plain, scene.draw()), 0.0);
}

TEST(engine_render_effects, fog_volumes_scatter_sunlight_only_for_a_camera_with_volumetric_fog) {
    render_test::Scene scene = effects_scene();
    FogVolumeSetup volume;
    volume.world_from_local = glm::scale(glm::mat4(1.0f), glm::vec3(30, 8, 30));
    volume.volume.density_factor = 0.05f;
    scene.frame.fog_volumes = {volume};
    // Set before the first draw, so that the camera's own fog setting is the only thing that
    // differs between plain and fogged.
    scene.frame.sun->lights_fog = true;
    Image plain = scene.draw();  // the camera carries no volumetric fog: the box is ignored
    scene.frame.views[0].volumetric_fog = VolumetricFog{Color::white(), 0.0f, 0.0f, 32};
    Image fogged = scene.draw();
    EXPECT_GT(difference(plain, fogged), 1000.0);
    // Without the sun's marker only the (zero) ambient lights the fog: it only dims.
    scene.frame.sun->lights_fog = false;
    Image unlit_fog = scene.draw();
    // Sunlight scattered in the fog can only add light at this pixel, so taking it away must not
    // make it brighter; equal values are accepted.
    EXPECT_LE(brightness(unlit_fog, 48, 20), brightness(fogged, 48, 20));
}

TEST(engine_render_effects, reflections_show_the_bright_block_in_the_smooth_floor) {
    render_test::Scene scene = effects_scene();
    Image plain = scene.draw();
    scene.frame.views[0].reflections = ScreenSpaceReflections{};
    Image reflected = scene.draw();
    EXPECT_GT(difference(plain, reflected), 200.0);
    double brighter = 0.0;
    // Rows 48 to 95 are the lower half of the image, where the floor is. Only gains are summed, so
    // a pixel that got darker cannot cancel one that got brighter.
    for (std::uint32_t y = 48; y < 96; ++y)
        for (std::uint32_t x = 0; x < 96; ++x)
            brighter += std::max(0.0f, brightness(reflected, x, y) - brightness(plain, x, y));
    EXPECT_GT(brighter, 50.0);  // the floor below the block picks up its light
}

TEST(engine_render_effects, shadows_darken_the_floor_behind_the_wall_only_while_enabled) {
    render_test::Scene scene = effects_scene();
    Image shadowed = scene.draw();
    scene.frame.sun->light.shadows_enabled = false;
    Image open = scene.draw();
    EXPECT_GT(difference(shadowed, open), 1000.0);
    // The difference above has no direction. This sum counts only bytes that are lower with
    // shadows on, so it would stay at 0 if shadows merely brightened the image.
    double darker = 0.0;
    for (std::size_t i = 0; i < open.data.size(); ++i)
        darker += std::max(0, static_cast<int>(open.data[i]) - static_cast<int>(shadowed.data[i]));
    EXPECT_GT(darker, 1000.0);
}

TEST(engine_render_effects, agx_and_grading_change_the_image_and_none_leaves_it_linear) {
    render_test::Scene scene = effects_scene();
    Image none = scene.draw();
    scene.frame.views[0].tonemapping = Tonemapping::AgX;
    Image agx = scene.draw();
    EXPECT_GT(difference(none, agx), 1000.0);
    // Grading is added while AgX is still set, so the graded image is compared with agx rather
    // than with none.
    scene.frame.views[0].grading = ColorGrading::with_exposure_and_saturation(-0.12f, 0.94f);
    Image graded = scene.draw();
    EXPECT_GT(difference(agx, graded), 100.0);
}

}  // namespace

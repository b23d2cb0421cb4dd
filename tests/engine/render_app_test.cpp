/*
 * Runs a whole App with its window, input, asset and render plugins and checks what its updates
 * leave in the world and in captured images. Each test builds a RenderApp, spawns entities, calls
 * update and then reads components, resources or pixels. Visibility and statistics can be read
 * after one update. A screenshot needs two: the first draws and reads back the pixels, the second
 * saves them and calls the observer.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "engine/assets/asset_plugin.hpp"
#include "engine/input/input_plugin.hpp"
#include "engine/prelude.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/window/window_plugin.hpp"

using namespace engine;

namespace {

// The engine's platform plugins on a hidden 64 x 64 window.
struct RenderApp {
    App app;
    RenderApp() {
        WindowPlugin window;
        window.primary_window.title = "render app test";
        window.primary_window.resolution.width = 64;
        window.primary_window.resolution.height = 64;
        window.primary_window.visible = false;
        app.add_plugins(window, InputPlugin{}, AssetPlugin{}, ImagePlugin::default_nearest(), RenderPlugin{});
    }
    World& world() { return app.world(); }

    // Adds a mesh and a material of its own for each cube and spawns it with inherited visibility,
    // so a hidden parent can hide it.
    Entity spawn_cube(glm::vec3 at, Color color) {
        auto mesh = world().resource_mut<Assets<Mesh>>().add(Mesh::cuboid({1, 1, 1}));
        StandardMaterial material;
        material.base_color = color;
        // Unlit, the base colour reaches the image without any light in the scene, which lets a
        // test expect an exact pixel value.
        material.unlit = true;
        auto handle = world().resource_mut<Assets<StandardMaterial>>().add(material);
        return world().spawn(Mesh3d{mesh}, MeshMaterial3d{handle}, Transform::from_translation(at),
                             Visibility::Inherited);
    }
    // The camera stands at z = 5 and looks at the origin with a square aspect, matching the 64 x
    // 64 window. Tonemapping and multisampling are off so that colours come through unaltered.
    Entity spawn_camera(Camera camera = {}) {
        return world().spawn(Camera3d{}, camera, Projection{PerspectiveProjection{0.9f, 1.0f, 0.1f, 100.0f}},
                             Transform::from_xyz(0, 0, 5).looking_at({0, 0, 0}, {0, 1, 0}), Tonemapping::None,
                             Msaa::Off);
    }
};

}  // namespace

TEST(render_visibility, cameras_report_what_they_saw_and_hidden_parents_hide_children) {
    RenderApp r;
    Entity camera = r.spawn_camera();
    Entity in_front = r.spawn_cube({0, 0, 0}, Color::srgb(1, 0, 0));
    // At z = 20 this cube is behind the eye, which looks from z = 5 towards smaller z. It is
    // excluded by the camera's view, not by any visibility setting.
    Entity behind = r.spawn_cube({0, 0, 20}, Color::srgb(0, 1, 0));
    // The parent has no mesh, so it adds nothing to the drawn count; it is there to pass its
    // hidden state down to the child.
    Entity parent = r.world().spawn(Transform::identity(), Visibility::Hidden);
    Entity child = r.spawn_cube({1, 0, 0}, Color::srgb(0, 0, 1));
    r.world().add_child(parent, child);
    r.app.update();
    EXPECT_TRUE(r.world().get<ViewVisibility>(in_front)->visible);
    EXPECT_FALSE(r.world().get<ViewVisibility>(behind)->visible);
    EXPECT_FALSE(r.world().get<InheritedVisibility>(child)->visible);
    const VisibleEntities* seen = r.world().get<VisibleEntities>(camera);
    ASSERT_NE(seen, nullptr);
    EXPECT_TRUE(seen->contains(in_front));
    EXPECT_FALSE(seen->contains(child));
    // Of the three cubes, one is behind the camera and one has a hidden parent, which leaves one
    // to draw.
    EXPECT_EQ(r.world().resource<RenderStats>().drawn_objects, 1u);
    // Shown again once the parent is.
    *r.world().get_mut<Visibility>(parent) = Visibility::Inherited;
    // The child's computed visibility follows its parent only when an update runs, so the new
    // setting cannot be checked before this call.
    r.app.update();
    EXPECT_TRUE(r.world().get<InheritedVisibility>(child)->visible);
    EXPECT_TRUE(r.world().get<ViewVisibility>(child)->visible);
}

TEST(render_screenshot, a_window_capture_is_saved_and_delivered_a_frame_later) {
    RenderApp r;
    r.spawn_camera();
    r.spawn_cube({0, 0, 0}, Color::srgb_u8(255, 0, 0));
    std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("render_screenshot_window_" + std::to_string(getpid()) + ".png");
    // A file left by an earlier process with the same id would make the check that nothing is
    // saved yet fail. Removing a file that does not exist is not an error.
    std::filesystem::remove(file);
    int delivered = 0;
    Image seen;
    // One request both saves to disk and calls the observer. The callback counts its calls and
    // keeps the image, so the test can tell a late delivery from a repeated one.
    r.world().spawn(Screenshot::primary_window().save_to_disk(file).observe([&](World&, const ScreenshotCaptured& c) {
        ++delivered;
        seen = c.image;
    }));
    r.app.update();  // drawn and read back
    EXPECT_EQ(delivered, 0);
    EXPECT_FALSE(std::filesystem::exists(file));
    r.app.update();  // delivered
    EXPECT_EQ(delivered, 1);
    ASSERT_TRUE(std::filesystem::exists(file));
    // Pixel 32, 32 is the middle of the window, where the cube at the origin covers the
    // background.
    EXPECT_EQ(seen.pixel(32, 32), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    auto bytes = std::vector<std::uint8_t>(std::filesystem::file_size(file));
    std::FILE* f = std::fopen(file.c_str(), "rb");
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    // The file is decoded and compared by its pixels, so the check does not depend on how the PNG
    // was compressed.
    EXPECT_EQ(decode_png(bytes)->data, seen.data);
    // The capture is also published as a message, which can be read without attaching an observer.
    EXPECT_EQ(r.world().resource<Messages<ScreenshotCaptured>>().len(), 1u);
    r.app.update();
    EXPECT_EQ(delivered, 1);  // once only
}

TEST(render_screenshot, an_image_target_can_be_captured_and_a_failed_write_is_reported) {
    RenderApp r;
    auto target = r.world().resource_mut<Assets<Image>>().add(Image::new_render_target(16, 16));
    Camera into_image;
    into_image.target = RenderTarget::to_image(target);
    // Nothing is spawned for this camera to see, so the clear colour alone fills the target and is
    // what the centre pixel must show.
    into_image.clear_color = ClearColorConfig::custom(Color::srgb_u8(0, 0, 255));
    r.spawn_camera(into_image);
    std::optional<ScreenshotCaptured> result;
    // The folder does not exist, so the write fails. The capture is delivered all the same, with
    // its image intact, no saved path and an error set.
    r.world().spawn(Screenshot::of_image(target)
                        .save_to_disk("/nonexistent-folder/shot.png")
                        .observe([&](World&, const ScreenshotCaptured& c) { result = c; }));
    r.app.update();
    r.app.update();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->image.width, 16u);
    EXPECT_EQ(result->image.pixel(8, 8), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_FALSE(result->saved_to.has_value());
    ASSERT_TRUE(result->error.has_value());
}

TEST(render_settings, camera_and_light_settings_stay_readable_components) {
    RenderApp r;
    Entity camera = r.spawn_camera();
    // Tonemapping is already on the camera from spawn_camera; inserting it again replaces None
    // with AgX, as the check after the update confirms.
    r.world().insert(camera, ColorGrading::with_exposure_and_saturation(-0.12f, 0.94f), Tonemapping::AgX, Hdr{},
                     Bloom{}, VolumetricFog{}, DepthPrepass{}, DistanceFog{});
    CascadeShadowConfig cascades = CascadeShadowConfigBuilder{3, 0.1f, 128.0f, 16.0f, 0.2f}.build();
    Entity sun = r.world().spawn(DirectionalLight{Color::srgb(1.0f, 0.89f, 0.75f), 11000.0f, true, false, 0.02f, 1.8f},
                                 cascades, Transform::from_xyz(1, 1, 1).looking_at({0, 0, 0}, {0, 1, 0}));
    r.app.update();
    EXPECT_EQ(r.world().get<ColorGrading>(camera)->global.post_saturation, 0.94f);
    EXPECT_EQ(*r.world().get<Tonemapping>(camera), Tonemapping::AgX);
    ASSERT_EQ(r.world().get<CascadeShadowConfig>(sun)->bounds.size(), 3u);
    // The bounds grow by a constant factor from 16 to 128, so the middle one of three is the
    // square root of 16 * 128 = 2048, about 45.25.
    EXPECT_FLOAT_EQ(r.world().get<CascadeShadowConfig>(sun)->bounds[1], 45.254834f);
    // No mesh is spawned in this test, yet the shadowed sun must still account for at least one
    // cascade.
    EXPECT_GT(r.world().resource<RenderStats>().shadow_cascades, 0u);
}

TEST(render_settings, a_window_without_cameras_shows_the_clear_colour) {
    RenderApp r;
    r.world().insert_resource(ClearColor{Color::srgb_u8(10, 200, 30)});
    std::optional<Image> shot;
    // There is no camera to supply a clear colour, so the captured pixels have to come from the
    // ClearColor resource. Without save_to_disk the image goes to the observer alone.
    r.world().spawn(Screenshot::primary_window().observe([&](World&, const ScreenshotCaptured& c) { shot = c.image; }));
    r.app.update();
    r.app.update();
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(shot->pixel(5, 5), (std::array<std::uint8_t, 4>{10, 200, 30, 255}));
}

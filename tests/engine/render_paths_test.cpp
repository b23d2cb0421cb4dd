// The renderer's shortcuts must not change what is seen: frames drawn straight
// into the window, edges smoothed in place of multisampling on a software
// rasteriser, and large back-culled meshes drawn by the faces turned to the eye.

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <string>

#include "render_fixture.hpp"

using namespace engine;
using render_test::camera_looking;
using render_test::Scene;

namespace {

using Pixel = std::array<std::uint8_t, 4>;

int largest_difference(const Image& a, const Image& b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.data.size() && i < b.data.size(); ++i)
        worst = std::max(worst, std::abs(int(a.data[i]) - int(b.data[i])));
    return a.data.size() == b.data.size() ? worst : 256;
}

// An n x n checker of red and blue texels, shown with nearest filtering.
Image checker(std::uint32_t n) {
    Image image = Image::filled(n, n, {0, 0, 0, 255});
    for (std::uint32_t y = 0; y < n; ++y)
        for (std::uint32_t x = 0; x < n; ++x)
            image.set_pixel(x, y, (x + y) % 2 ? Pixel{255, 0, 0, 255} : Pixel{0, 0, 255, 255});
    image.sampler = ImageSampler::with(SamplerDescriptor::nearest());
    return image;
}

// Draws the view into the window, or through an image of the same size, and reads it back.
Image draw_into(Scene& scene, ViewSetup view, bool through_image) {
    std::optional<Handle<Image>> target;
    if (through_image) {
        const glm::uvec2 size = scene.window->drawable_size();
        target = scene.images.add(Image::new_render_target(size.x, size.y));
        view.target = RenderTarget::to_image(*target);
    }
    scene.frame.views = {view};
    scene.renderer->render(scene.frame);
    return through_image ? *scene.renderer->read_image(target->id) : *scene.renderer->read_window();
}

}  // namespace

TEST(render_paths, a_view_with_nothing_for_a_post_pass_draws_into_the_window_as_through_a_target) {
    // A single-sample view with no effect goes straight into the window; an
    // image target always goes through the offscreen scene and the post pass.
    enum Content { EMPTY, LIT, SEE_THROUGH };
    for (Content content : {EMPTY, LIT, SEE_THROUGH}) {
        auto draw = [&](bool through_image) {
            Scene scene;
            if (content != EMPTY) {
                StandardMaterial clay;
                clay.base_color = Color::srgb(0.8f, 0.5f, 0.3f);
                clay.perceptual_roughness = 0.6f;
                scene.add(Mesh::plane(20, 20), clay, glm::translate(glm::mat4(1.0f), {0, -1, 0}));
                scene.add(Mesh::cuboid({1, 1, 1}), clay, glm::rotate(glm::mat4(1.0f), 0.6f, glm::vec3(0, 1, 0)));
                StandardMaterial textured;
                textured.unlit = true;
                textured.base_color_texture = scene.images.add(checker(4));
                scene.add(Mesh::rectangle(1.2f, 1.2f), textured, glm::translate(glm::mat4(1.0f), {-1.4f, 0.6f, 0}));
                SunSetup sun;
                sun.direction = glm::normalize(glm::vec3(0.6f, -1.0f, -0.4f));
                sun.light.illuminance = 3000.0f;
                sun.light.shadows_enabled = true;
                sun.cascades = CascadeShadowConfigBuilder{2, 0.1f, 30.0f, 12.0f, 0.2f}.build();
                scene.frame.sun = sun;
                scene.frame.ambient.brightness = 100.0f;
                scene.frame.shadow_map_size = 512;
            }
            if (content == SEE_THROUGH) {
                StandardMaterial glass;
                glass.unlit = true;
                glass.base_color = Color::linear_rgba(0.2f, 0.9f, 0.3f, 0.5f);
                glass.alpha_mode = AlphaMode::blend();
                scene.add(Mesh::rectangle(1.5f, 1.5f), glass, glm::translate(glm::mat4(1.0f), {0.6f, 0.2f, 1.2f}));
            }
            ViewSetup view = camera_looking({1.0f, 2.0f, 4.0f}, {0, 0, 0});
            view.clear_color = Color::srgb_u8(40, 90, 160);
            DistanceFog fog;
            fog.color = Color::srgb_u8(200, 200, 210);
            fog.falloff = FogFalloff::linear(3.0f, 15.0f);
            view.fog = fog;
            return draw_into(scene, view, through_image);
        };
        const Image direct = draw(false), offscreen = draw(true);
        if (content == EMPTY) {
            EXPECT_EQ(direct.pixel(32, 32), (Pixel{40, 90, 160, 255}));
        }
        EXPECT_LE(largest_difference(direct, offscreen), 1) << "content " << content;
    }
}

TEST(render_paths, smoothed_edges_blend_silhouettes_and_leave_texels_as_they_are) {
    struct Case {
        const char* name;
        bool hdr, through_image;
        int width = 64, height = 64;
    };
    // The window's plain view reads the stored bytes; an HDR scene is decoded
    // first. Edges are marked a 2 x 2 block at a time, so an odd width or
    // height leaves half blocks along a border. (Odd both ways would put the
    // quad's centre, a texel seam, on a pixel's centre: a tie either way.)
    const Case cases[] = {{"window", false, false},
                          {"hdr window", true, false},
                          {"image", false, true},
                          {"odd width", false, false, 61, 46},
                          {"odd height", false, true, 46, 61}};
    for (const Case& c : cases) {
        const int w = c.width, h = c.height;
        auto draw = [&](Msaa msaa, bool unseen) {
            Scene scene(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
            const char* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
            if (!name || (std::string(name).find("llvmpipe") == std::string::npos &&
                          std::string(name).find("softpipe") == std::string::npos))
                return std::optional<Image>();
            // A floor-like checker quad, turned and tilted away: its
            // silhouette crosses pixels at every slant, its texels are a few
            // pixels wide and its depth changes across it.
            StandardMaterial textured;
            textured.unlit = true;
            textured.base_color_texture = scene.images.add(checker(8));
            scene.add(Mesh::rectangle(2.4f, 2.4f), textured,
                      glm::rotate(glm::rotate(glm::mat4(1.0f), -0.9f, glm::vec3(1, 0, 0)), 0.4f, glm::vec3(0, 0, 1)));
            scene.frame.smooth_edges_in_software = true;
            scene.frame.window_unseen = unseen;
            ViewSetup view = camera_looking({0, 0, 2.6f}, {0, 0, 0});
            view.msaa = msaa;
            view.hdr = c.hdr;
            return std::optional<Image>(draw_into(scene, view, c.through_image));
        };
        const std::optional<Image> sharp = draw(Msaa::Off, false), smooth = draw(Msaa::Sample4, false);
        if (!sharp) GTEST_SKIP() << "edges are smoothed on a software rasteriser only";
        // A window nobody sees or reads back this frame gets no smoothing pass;
        // an image target, which later frames show, always does.
        const std::optional<Image> unseen = draw(Msaa::Sample4, true);
        if (c.through_image) EXPECT_EQ(unseen->data, smooth->data) << c.name;
        else EXPECT_EQ(unseen->data, sharp->data) << c.name;
        // Off the window's border counts as the pixel itself: the border is no edge.
        auto covered = [&](int x, int y) {
            return sharp->pixel(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1)) != Pixel{0, 0, 0, 255};
        };
        auto in_between = [](Pixel p) {
            return std::any_of(p.begin(), p.begin() + 3, [](int v) { return v > 10 && v < 245; });
        };
        int covered_pixels = 0, sharp_in_between = 0, smooth_in_between = 0, changed_inside = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const Pixel s = smooth->pixel(x, y), d = sharp->pixel(x, y);
                covered_pixels += covered(x, y);
                sharp_in_between += in_between(d);
                smooth_in_between += in_between(s);
                // Only pixels on the silhouette may change: one with all four
                // neighbours on the quad is inside it, texel seams or not.
                const bool edge = covered(x - 1, y) != covered(x, y) || covered(x + 1, y) != covered(x, y) ||
                                  covered(x, y - 1) != covered(x, y) || covered(x, y + 1) != covered(x, y);
                if (s != d && !edge) ++changed_inside;
            }
        }
        EXPECT_GT(covered_pixels, 400) << c.name;
        EXPECT_EQ(sharp_in_between, 0) << c.name;  // texels and black alone
        EXPECT_GT(smooth_in_between, 40) << c.name;
        EXPECT_EQ(changed_inside, 0) << c.name;
    }
}

namespace {

// A 3 x 3 x 3 grid of boxes merged into one mesh (well past the size where
// triangles are grouped by facing), the centre one turned about y so that
// four of its faces face no axis. Each face has a colour of its own.
Mesh box_grid() {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec4> colors;
    std::vector<std::uint32_t> indices;
    const Mesh box = Mesh::cuboid({0.6f, 0.6f, 0.6f});
    const auto& corners = std::get<std::vector<glm::vec3>>(*box.attribute(VertexAttribute::Position));
    int n = 0;
    for (int i = -1; i <= 1; ++i) {
        for (int j = -1; j <= 1; ++j) {
            for (int k = -1; k <= 1; ++k, ++n) {
                glm::mat4 place = glm::translate(glm::mat4(1.0f), 1.2f * glm::vec3(i, j, k));
                if (i == 0 && j == 0 && k == 0) place = glm::rotate(place, 0.7f, glm::vec3(0, 1, 0));
                const auto base = static_cast<std::uint32_t>(positions.size());
                for (std::size_t v = 0; v < corners.size(); ++v) {
                    positions.push_back(glm::vec3(place * glm::vec4(corners[v], 1.0f)));
                    const float face = static_cast<float>(v / 4);  // four corners a face
                    colors.emplace_back(0.15f + 0.14f * face, 0.1f + 0.03f * static_cast<float>(n), 0.9f - 0.14f * face,
                                        1.0f);
                }
                for (std::uint32_t index : *box.indices()) indices.push_back(base + index);
            }
        }
    }
    Mesh mesh;
    mesh.insert_attribute(VertexAttribute::Position, std::move(positions));
    mesh.insert_attribute(VertexAttribute::Color, std::move(colors));
    mesh.set_indices(std::move(indices));
    return mesh;
}

}  // namespace

TEST(render_paths, a_large_closed_mesh_drawn_by_facing_looks_as_drawn_whole) {
    struct Case {
        const char* name;
        glm::vec3 eye, target;
        glm::mat4 world;
    };
    // Half turned round, so that the eye is on other sides of the boxes in the mesh's own space.
    const glm::mat4 placed = glm::scale(glm::rotate(glm::translate(glm::mat4(1.0f), {0.3f, -0.2f, 0.1f}), 2.4f,
                                                    glm::normalize(glm::vec3(0.2f, 1, 0.1f))),
                                        {1.3f, 0.8f, 1.1f});
    const Case cases[] = {
        {"in front", {0.2f, 0.3f, 4.2f}, {0, 0, 0}, glm::mat4(1.0f)},
        {"above a corner", {3, 2.5f, 3.5f}, {0, 0, 0}, glm::mat4(1.0f)},
        {"below behind", {-4, -2.2f, -1.5f}, {0, 0, 0}, glm::mat4(1.0f)},
        // Between the boxes, every axis has faces on both sides of the eye.
        {"inside the grid", {0.6f, 0.6f, 0.6f}, {-1.2f, -0.9f, -1.5f}, glm::mat4(1.0f)},
        {"inside, looking out", {-0.6f, 0.55f, -0.62f}, {1.5f, 0.2f, 1.0f}, glm::mat4(1.0f)},
        {"turned and stretched", {3, 2.2f, 3.8f}, {0, 0, 0}, placed},
    };
    const Mesh grid = box_grid();
    const std::uint64_t all_triangles = grid.indices()->size() / 3;
    for (const Case& c : cases) {
        // A small copy hidden inside the centre box shares the grid's
        // material or has one of its own: sharing, the two go out as one
        // instanced call, which the rasteriser culls whole.
        auto draw = [&](bool share_material, RenderStats& stats) {
            Scene scene;
            StandardMaterial coloured;
            coloured.unlit = true;
            const AssetId mesh = scene.meshes.add(grid).id, material = scene.materials.add(coloured).id;
            const AssetId other = share_material ? material : scene.materials.add(coloured).id;
            const glm::mat4 hidden = glm::scale(c.world, glm::vec3(0.05f));
            for (auto [world, m] : {std::pair{c.world, material}, std::pair{hidden, other}}) {
                DrawItem item;
                item.key = scene.frame.items.size() + 1;
                item.mesh = mesh;
                item.material = m;
                item.world = world;
                scene.frame.items.push_back(item);
            }
            scene.frame.views.push_back(camera_looking(c.eye, c.target, 1.2f));
            stats = scene.renderer->render(scene.frame).stats;
            return *scene.renderer->read_window();
        };
        RenderStats grouped_stats, whole_stats;
        const Image grouped = draw(false, grouped_stats), whole = draw(true, whole_stats);
        int shown = 0;
        for (std::size_t i = 0; i < whole.data.size(); i += 4) shown += whole.data[i + 2] != 0;
        EXPECT_GT(shown, 1000) << c.name;
        EXPECT_EQ(whole_stats.triangles, 2 * all_triangles) << c.name;
        EXPECT_LT(grouped_stats.triangles, 2 * all_triangles) << c.name << ": faces turned away are left out";
        EXPECT_EQ(largest_difference(grouped, whole), 0) << c.name;
    }
}

TEST(render_paths, the_scene_under_opaque_interface_is_left_undrawn_and_the_rest_is_unchanged) {
    // A plain view drawn straight into the window, one smoothed through the
    // offscreen scene, and one with bloom, whose blur reads far and so keeps
    // the whole scene. The interface later covers the occluder.
    struct Case {
        const char* name;
        bool smoothed, bloom;
    };
    const Case cases[] = {{"direct", false, false}, {"smoothed", true, false}, {"bloom", false, true}};
    const WindowRect occluder{{4.0f, 2.0f}, {60.0f, 50.0f}};  // off centre: rows run down
    for (const Case& c : cases) {
        auto draw = [&](bool occluded) {
            Scene scene;
            StandardMaterial textured;
            textured.unlit = true;
            textured.base_color_texture = scene.images.add(checker(8));
            scene.add(Mesh::rectangle(2.4f, 2.4f), textured,
                      glm::rotate(glm::rotate(glm::mat4(1.0f), -0.9f, glm::vec3(1, 0, 0)), 0.4f, glm::vec3(0, 0, 1)));
            scene.frame.smooth_edges_in_software = c.smoothed;
            if (occluded) scene.frame.window_occluders = {occluder};
            ViewSetup view = camera_looking({0, 0, 2.6f}, {0, 0, 0});
            view.clear_color = Color::srgb_u8(40, 90, 160);
            view.msaa = c.smoothed ? Msaa::Sample4 : Msaa::Off;
            if (c.bloom) view.bloom = Bloom{};
            return draw_into(scene, view, false);
        };
        const Image whole = draw(false), occluded = draw(true);
        // What the interface leaves in sight is the same; the scene is left
        // out inside the occluder shrunk by the smoothing's reach, 8 pixels a side.
        int differing_outside = 0, cleared_inside = 0, inside = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const bool covered = x >= 4 && x < 60 && y >= 2 && y < 50;
                const bool under = x >= 12 && x < 52 && y >= 10 && y < 42;
                if (!covered) differing_outside += whole.pixel(x, y) != occluded.pixel(x, y);
                if (!under) continue;
                ++inside;
                cleared_inside +=
                    occluded.pixel(x, y) == Pixel{40, 90, 160, 255} && whole.pixel(x, y) != Pixel{40, 90, 160, 255};
            }
        EXPECT_EQ(differing_outside, 0) << c.name;
        if (c.bloom) EXPECT_EQ(cleared_inside, 0) << c.name;
        else EXPECT_GT(cleared_inside, inside / 2) << c.name;
    }
}

// Copies of a small double-sided mesh go out in one stream placed on the
// processor. When the mesh closes a convex box and every texel it shows is
// opaque, its back faces lie behind its front faces and are left out; a box
// with a see-through texel, or one the eye is inside, keeps both sides.
TEST(render_paths, copies_of_an_opaque_closed_box_leave_out_its_hidden_back_faces) {
    struct Case {
        const char* name;
        std::uint8_t corner_alpha;  // of one texel of the box's texture
        AlphaMode alpha_mode;
        glm::vec3 eye;
        std::uint64_t least_sent, most_sent;  // triangles of the two copies in the placed stream
    };
    // A box seen from outside turns one to three of its six faces to the eye.
    const Case cases[] = {
        {"opaque texels, alpha mask", 255, AlphaMode::mask(0.5f), {1.6f, 1.3f, 4.0f}, 2 * 2, 2 * 6},
        {"opaque material", 255, AlphaMode::opaque(), {1.6f, 1.3f, 4.0f}, 2 * 2, 2 * 6},
        {"one texel cut away", 40, AlphaMode::mask(0.5f), {1.6f, 1.3f, 4.0f}, 2 * 12, 2 * 12},
        // Inside the near copy, whose inner faces then show; the far one is seen from outside.
        {"the eye inside a copy", 255, AlphaMode::mask(0.5f), {0.2f, 0.1f, 0.9f}, 12 + 2, 12 + 6},
    };
    for (const Case& c : cases) {
        // Shared, the material sends both copies in one placed stream; one
        // material a copy draws each whole, both sides, as the reference.
        auto draw = [&](bool shared, RenderStats& stats) {
            Scene scene;
            Image image = checker(4);
            image.set_pixel(3, 0, {255, 255, 0, c.corner_alpha});
            StandardMaterial both_sides;
            both_sides.unlit = true;
            both_sides.alpha_mode = c.alpha_mode;
            both_sides.cull_mode = std::nullopt;
            both_sides.double_sided = true;
            both_sides.base_color_texture = scene.images.add(image);
            const AssetId mesh = scene.meshes.add(Mesh::cuboid({1.4f, 1.4f, 1.4f})).id;
            const AssetId material = scene.materials.add(both_sides).id;
            for (glm::vec3 at : {glm::vec3(0, 0, 1), glm::vec3(-0.4f, 0.2f, -2.5f)}) {
                DrawItem item;
                item.key = scene.frame.items.size() + 1;
                item.mesh = mesh;
                item.material = shared ? material : scene.materials.add(both_sides).id;
                item.world =
                    glm::rotate(glm::translate(glm::mat4(1.0f), at), 0.4f, glm::normalize(glm::vec3(0.3f, 1, 0.2f)));
                scene.frame.items.push_back(item);
            }
            scene.frame.views.push_back(camera_looking(c.eye, {0, 0, -2}, 1.4f));
            stats = scene.renderer->render(scene.frame).stats;
            return *scene.renderer->read_window();
        };
        RenderStats placed_stats, whole_stats;
        const Image placed = draw(true, placed_stats), whole = draw(false, whole_stats);
        int shown = 0;
        for (std::size_t i = 0; i < whole.data.size(); i += 4) shown += whole.data[i] != 0 || whole.data[i + 2] != 0;
        EXPECT_GT(shown, 300) << c.name;
        EXPECT_EQ(whole_stats.triangles, 2u * 12u) << c.name;
        EXPECT_GE(placed_stats.triangles, c.least_sent) << c.name;
        EXPECT_LE(placed_stats.triangles, c.most_sent) << c.name;
        EXPECT_EQ(largest_difference(placed, whole), 0) << c.name;
    }
}

// A software rasteriser takes frames as fast as they are sent and draws them
// later; left alone, the caller sends dozens ahead and then waits for all of
// them in one frozen frame. It may hold one frame while the next is set up,
// never more: once the render after next returns, the first is drawn.
TEST(render_paths, a_frame_begins_only_once_the_frame_before_the_last_is_drawn) {
    Scene scene(512, 512);
    const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (renderer.find("llvmpipe") == std::string::npos && renderer.find("softpipe") == std::string::npos)
        GTEST_SKIP() << "a graphics card's driver paces its own queue";
    StandardMaterial haze;
    haze.unlit = true;
    haze.base_color = Color::linear_rgba(0.3f, 0.6f, 0.9f, 0.2f);
    haze.alpha_mode = AlphaMode::blend();
    // Layers of see-through haze over the whole view: slow to rasterise, quick to send.
    for (int layer = 0; layer < 80; ++layer)
        scene.add(Mesh::rectangle(40.0f, 40.0f), haze,
                  glm::translate(glm::mat4(1.0f), {0.0f, 0.0f, -1.0f - 0.05f * static_cast<float>(layer)}));
    scene.frame.views.push_back(camera_looking({0, 0, 2}, {0, 0, -2}));
    GLsync end_of_drawing = nullptr;
    scene.renderer->set_overlay([&](glm::uvec2) {
        if (!end_of_drawing) end_of_drawing = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    });
    scene.renderer->render(scene.frame);
    ASSERT_NE(end_of_drawing, nullptr);
    glFlush();
    scene.renderer->render(scene.frame);
    scene.renderer->render(scene.frame);
    GLint status = GL_UNSIGNALED;
    glGetSynciv(end_of_drawing, GL_SYNC_STATUS, 1, nullptr, &status);
    EXPECT_EQ(status, GL_SIGNALED);
    glDeleteSync(end_of_drawing);
    scene.renderer->set_overlay(nullptr);
}

// The frame before is presented once per frame, before anything goes into the
// window, whatever draws it.
TEST(render_paths, the_frame_before_is_presented_once_before_the_window_is_drawn_into) {
    enum Views { NONE, WINDOW, IMAGE_THEN_WINDOW };
    for (Views views : {NONE, WINDOW, IMAGE_THEN_WINDOW}) {
        Scene scene;
        StandardMaterial clay;
        clay.unlit = true;
        scene.add(Mesh::cuboid({1, 1, 1}), clay);
        if (views != NONE) scene.frame.views.push_back(camera_looking({0, 0, 3}, {0, 0, 0}));
        std::vector<std::string> order;
        if (views == IMAGE_THEN_WINDOW) {
            ViewSetup into_image = camera_looking({0, 0, 3}, {0, 0, 0});
            into_image.target = RenderTarget::to_image(scene.images.add(Image::new_render_target(32, 32)));
            scene.frame.views.push_back(into_image);
        }
        scene.frame.before_window_drawn = [&] { order.push_back("present"); };
        scene.renderer->set_overlay([&](glm::uvec2) { order.push_back("overlay"); });
        scene.renderer->render(scene.frame);
        const std::vector<std::string> expected{"present", "overlay"};
        EXPECT_EQ(order, expected) << static_cast<int>(views);
        scene.renderer->set_overlay(nullptr);
    }
}

// Far away, a mipmapped texture is sampled from one texel of one level
// instead of blending two levels: the same size on screen shows a blend near
// the eye and one level's colour far off.
TEST(render_paths, a_wholly_distant_mesh_samples_one_mip_level) {
    // A 64 x 64 red level, a 32 x 32 green one, blue below.
    Image image = Image::filled(64, 64, {255, 0, 0, 255});
    for (int i = 0; i < 32 * 32; ++i) image.data.insert(image.data.end(), {0, 255, 0, 255});
    for (std::uint32_t side = 16; side >= 1; side /= 2)
        for (std::uint32_t i = 0; i < side * side; ++i) image.data.insert(image.data.end(), {0, 0, 255, 255});
    image.mip_level_count = 7;
    SamplerDescriptor trilinear = SamplerDescriptor::linear();
    trilinear.mag_filter = FilterMode::Nearest;
    image.sampler = ImageSampler::with(trilinear);
    struct Case {
        float distance;
        bool blended;
    };
    for (const Case c : {Case{5.0f, true}, Case{60.0f, false}}) {
        Scene scene;
        StandardMaterial textured;
        textured.unlit = true;
        textured.base_color_texture = scene.images.add(image);
        // About 45 of the window's 64 pixels across: between the first two levels.
        const float side = 0.68f * c.distance;
        scene.add(Mesh::rectangle(side, side), textured, glm::translate(glm::mat4(1.0f), {0, 0, -c.distance}));
        scene.frame.views.push_back(camera_looking({0, 0, 0}, {0, 0, -1}));
        const auto p = scene.draw().pixel(32, 32);
        EXPECT_EQ(p[2], 0) << c.distance;
        if (c.blended) {
            EXPECT_GT(p[0], 60) << c.distance;
            EXPECT_GT(p[1], 60) << c.distance;
        } else {
            EXPECT_TRUE((p[0] == 255 && p[1] == 0) || (p[0] == 0 && p[1] == 255)) << c.distance;
        }
    }
}

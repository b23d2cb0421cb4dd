/*
 * Renders small scenes through the engine and checks the pixels read back, or the triangle counts
 * reported, against values worked out by hand. A test fills a Scene with meshes, materials and at
 * least one view, draws it, and then samples pixels chosen to lie on known geometry. The expected
 * values therefore hang together with quad sizes, view extents and image size: changing one moves
 * what a sampled pixel shows. Most tests use unlit materials, so that lighting cannot disturb
 * exact colours, and an orthographic view, so that world units map evenly to pixels. Lighting,
 * shadows and normals are judged by brightness differences or by comparing two renders instead.
 */
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "render_fixture.hpp"

using namespace engine;
using render_test::camera_looking;
using render_test::Scene;

TEST(render_pixels, unlit_tinted_material_shows_its_tint) {
    Scene scene;
    StandardMaterial red;
    // An sRGB colour given here should come back as the same sRGB bytes: 0.15 * 255 = 38.25 reads
    // as 38 and 0.12 * 255 = 30.6 as 31. The tolerance of 1 leaves room for rounding on the way
    // through linear light.
    red.base_color = Color::srgb(1.0f, 0.15f, 0.12f);
    red.unlit = true;
    scene.add(Mesh::rectangle(4, 4), red);
    scene.frame.views.push_back(camera_looking({0, 0, 3}, {0, 0, 0}));
    Image shot = scene.draw();
    auto p = shot.pixel(32, 32);
    EXPECT_NEAR(p[0], 255, 1);
    EXPECT_NEAR(p[1], 38, 1);
    EXPECT_NEAR(p[2], 31, 1);
}

namespace {

// Four different texels, so that a flip or a swap of axes shows up as a wrong colour. Row 0 is the
// top row: the tests that use this image expect red and green in the upper half of the screen. The
// nearest sampler is only a start value; the linear test replaces it.
Image checker_2x2() {
    Image image = Image::filled(2, 2, {0, 0, 0, 255});
    image.set_pixel(0, 0, {255, 0, 0, 255});
    image.set_pixel(1, 0, {0, 255, 0, 255});
    image.set_pixel(0, 1, {0, 0, 255, 255});
    image.set_pixel(1, 1, {255, 255, 255, 255});
    image.sampler = ImageSampler::with(SamplerDescriptor::nearest());
    return image;
}

// The view covers -half_size to +half_size on both axes around the origin. With half_size 1 on a
// 64 pixel image, one unit is 32 pixels, so a 2 x 2 rectangle fills the image exactly. The camera
// stands at z = 5, which leaves geometry at z = 0 and slightly in front of it well between the
// near and far planes.
ViewSetup orthographic_front_view(float half_size) {
    ViewSetup view = camera_looking({0, 0, 5}, {0, 0, 0});
    OrthographicProjection ortho;
    ortho.near = 0.1f;
    ortho.far = 50.0f;
    ortho.scaling_mode = {ScalingModeKind::Fixed, 2 * half_size, 2 * half_size};
    view.projection = ortho;
    return view;
}

// Sum of red, green and blue, from 0 to 765; alpha is left out. The bytes are promoted to int
// before adding, so the sum cannot wrap. A threshold of 150 thus means 50 per channel on a grey
// surface.
int brightness(std::array<std::uint8_t, 4> p) { return p[0] + p[1] + p[2]; }

}  // namespace

TEST(render_pixels, nearest_filtering_keeps_texels_sharp) {
    Scene scene;
    StandardMaterial textured;
    textured.unlit = true;
    textured.base_color_texture = scene.images.add(checker_2x2());
    scene.add(Mesh::rectangle(2, 2), textured);
    scene.frame.views.push_back(orthographic_front_view(1.0f));
    Image shot = scene.draw();
    // Each texel covers one 32 x 32 quarter; pixels right beside the seams
    // are pure texel colours, which linear filtering would blend.
    EXPECT_EQ(shot.pixel(30, 30), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(shot.pixel(33, 30), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(shot.pixel(30, 33), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(shot.pixel(33, 33), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
}

TEST(render_pixels, linear_default_sampler_blends_at_the_seams) {
    Scene scene;
    Image image = checker_2x2();
    // Leaves the choice of filter to the frame, whose default_sampler is set to linear below. The
    // checker image comes with its own nearest sampler, which would keep the seam sharp if it
    // stayed in place.
    image.sampler = ImageSampler::default_sampler();
    StandardMaterial textured;
    textured.unlit = true;
    textured.base_color_texture = scene.images.add(image);
    scene.add(Mesh::rectangle(2, 2), textured);
    scene.frame.views.push_back(orthographic_front_view(1.0f));
    scene.frame.default_sampler = SamplerDescriptor::linear();
    Image shot = scene.draw();
    // Pixel 32 has its centre at 32.5 / 64 of the width, just past the seam, where linear
    // filtering weighs red about 0.48 and green about 0.52. Height 16 is close to the middle of
    // the upper texel row, so the lower row adds next to nothing. With nearest filtering red would
    // be 0 here.
    auto seam = shot.pixel(32, 16);
    EXPECT_GT(seam[0], 60);  // red and green mixed
    EXPECT_GT(seam[1], 60);
}

TEST(render_pixels, alpha_mask_cuts_out_transparent_texels) {
    Scene scene;
    Image image = Image::filled(2, 1, {200, 100, 50, 255});
    image.set_pixel(0, 0, {255, 255, 255, 40});  // left half below the cut-off
    image.sampler = ImageSampler::with(SamplerDescriptor::nearest());
    StandardMaterial cutout;
    cutout.unlit = true;
    // The left texel's alpha is 40 / 255, about 0.16, which is under 0.5 and gets discarded; the
    // right one has 1.0 and stays with its colour unchanged.
    cutout.alpha_mode = AlphaMode::mask(0.5f);
    cutout.base_color_texture = scene.images.add(image);
    scene.add(Mesh::rectangle(2, 2), cutout);
    ViewSetup view = orthographic_front_view(1.0f);
    // Blue appears in neither texel, so a blue pixel proves that the background shows through the
    // hole, and not the white of the cut texel.
    view.clear_color = Color::srgb_u8(0, 0, 255);
    scene.frame.views.push_back(view);
    Image shot = scene.draw();
    EXPECT_EQ(shot.pixel(10, 32), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(shot.pixel(54, 32), (std::array<std::uint8_t, 4>{200, 100, 50, 255}));
}

namespace {

// A grey ground and a slab floating 2 units above its left part, under a sun
// slanting towards +x, so the slab's shadow falls just right of it. Seen from
// straight above: 64 pixels span about 13.7 units.
void slab_over_ground(Scene& scene, bool slab_casts_shadows) {
    StandardMaterial grey;
    grey.base_color = Color::srgb(0.6f, 0.6f, 0.6f);
    // Full roughness and no reflectance keep highlights down, so the brightness compared by the
    // tests follows the light that arrives and hardly the viewing angle.
    grey.perceptual_roughness = 1.0f;
    grey.reflectance = 0.0f;
    scene.add(Mesh::plane(40, 40), grey);
    // The slab covers x from -4.5 to -0.5 at a height of about 2. The sun falls at 45 degrees, so
    // the shadow is shifted by that same height and lies on the ground from about -2.5 to 1.5.
    // From above, the slab hides its left part and leaves roughly -0.6 to 1.5 in view.
    DrawItem& slab = scene.add(Mesh::cuboid({4, 0.2f, 8}), grey, glm::translate(glm::mat4(1.0f), {-2.5f, 2.0f, 0}));
    slab.casts_shadows = slab_casts_shadows;
    SunSetup sun;
    sun.direction = glm::normalize(glm::vec3(1.0f, -1.0f, 0.0f));
    sun.light.illuminance = 3000.0f;
    sun.light.shadows_enabled = true;
    sun.cascades = CascadeShadowConfigBuilder{2, 0.1f, 30.0f, 12.0f, 0.2f}.build();
    scene.frame.sun = sun;
    scene.frame.ambient.brightness = 100.0f;
    scene.frame.shadow_map_size = 512;
    scene.frame.views.push_back(camera_looking({0, 10, 0}, {0, 0, 0}, 1.2f));
}

// Columns on the middle row, at about 0.21 units per pixel on the ground. Column 36 looks at x of
// about 1.0, inside the visible shadow, and column 54 at about 4.8, well clear of it. Column 20
// meets the slab's top near x = -1.9. Moving the camera, slab or sun means working these out
// again.
constexpr std::uint32_t SLAB_TOP_X = 20, SHADOW_X = 36, OPEN_GROUND_X = 54;

}  // namespace

TEST(render_pixels, sunlit_face_is_bright_and_shadowed_ground_is_dark) {
    Scene scene;
    slab_over_ground(scene, true);
    Image shot = scene.draw();
    int slab_top = brightness(shot.pixel(SLAB_TOP_X, 32));
    int shadow = brightness(shot.pixel(SHADOW_X, 32));
    int open_ground = brightness(shot.pixel(OPEN_GROUND_X, 32));
    EXPECT_GT(open_ground, shadow + 150);
    EXPECT_GT(slab_top, shadow + 150);
    // In shadow only the ambient light is left, which is far from black here.
    EXPECT_GT(shadow, 3 * 20);
}

// Same scene as the test before except for the slab's casts_shadows flag, so the darkness measured
// there must come from the shadow. The slab is still drawn and still lit; only the ground beside
// it has to match the open ground, within 15 on the summed scale, or 5 per channel.
TEST(render_pixels, no_shadow_caster_throws_no_shadow) {
    Scene scene;
    slab_over_ground(scene, false);
    Image shot = scene.draw();
    EXPECT_NEAR(brightness(shot.pixel(SHADOW_X, 32)), brightness(shot.pixel(OPEN_GROUND_X, 32)), 15);
}

TEST(render_pixels, fog_thickens_towards_the_far_plane) {
    Scene scene;
    StandardMaterial white;
    white.unlit = true;
    StandardMaterial white_unfogged = white;
    white_unfogged.fog_enabled = false;
    // Three quads side by side: near, far, and far but not fogged.
    scene.add(Mesh::rectangle(1, 1), white, glm::translate(glm::mat4(1.0f), {-0.6f, 0, 1.0f}));
    scene.add(Mesh::rectangle(20, 20), white, glm::translate(glm::mat4(1.0f), {10.0f, 0, -45.0f}));
    scene.add(Mesh::rectangle(20, 20), white_unfogged, glm::translate(glm::mat4(1.0f), {-10.0f, 0, -45.0f}));
    // With the camera at z = 3, the near quad is 2 units away and the two large ones 48 units,
    // still inside the far plane at 50.
    ViewSetup view = camera_looking({0, 0, 3}, {0, 0, 0});
    view.projection = PerspectiveProjection{0.9f, 1.0f, 0.1f, 50.0f};
    DistanceFog fog;
    fog.color = Color::srgb_u8(0, 0, 0);
    // Distances from the camera: fog begins at 5, beyond the near quad, which therefore keeps its
    // pure white, and is complete at 45, before the quads at 48.
    fog.falloff = FogFalloff::linear(5.0f, 45.0f);
    view.fog = fog;
    scene.frame.views.push_back(view);
    Image shot = scene.draw();
    // Column 26 looks at x of about -0.17 at the near quad's depth, close to that quad's right
    // edge at -0.1. A small change to the field of view or the quad can move it off.
    auto near = shot.pixel(26, 32);
    auto far = shot.pixel(60, 32);
    // At 48 units away, column 4 looks at x of about -19.9, only just inside the unfogged quad,
    // which ends at -20.
    auto far_unfogged = shot.pixel(4, 32);
    EXPECT_EQ(near, (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    EXPECT_LT(brightness(far), 3 * 20);  // almost wholly fog at the far end
    EXPECT_EQ(far_unfogged, (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
}

TEST(render_pixels, camera_into_an_image_is_shown_by_a_second_camera) {
    Scene scene;
    Handle<Image> target = scene.images.add(Image::new_render_target(32, 32));
    // The first camera sees a green quad on layer 1 only.
    StandardMaterial green;
    green.unlit = true;
    green.base_color = Color::srgb_u8(0, 255, 0);
    DrawItem& quad = scene.add(Mesh::rectangle(1, 1), green);
    // Changes the item held by the scene through the reference that add returned, before the next
    // add call.
    quad.layers = RenderLayers::layer(1);
    // Upper half of the quad is green, lower half red: the shown image must keep that.
    StandardMaterial red = green;
    red.base_color = Color::srgb_u8(255, 0, 0);
    // Covers y from -0.5 to 0, the lower half of the green quad. The 0.01 towards the camera
    // decides the depth test in favour of red; at equal depth the result would hang on draw order.
    DrawItem& lower = scene.add(Mesh::rectangle(1, 0.5f), red, glm::translate(glm::mat4(1.0f), {0, -0.25f, 0.01f}));
    lower.layers = RenderLayers::layer(1);
    ViewSetup into_image = orthographic_front_view(0.5f);
    into_image.target = RenderTarget::to_image(target);
    // Puts this view ahead of the window's view, which keeps its default order, so the image is
    // complete by the time the second camera samples it.
    into_image.order = -1;
    // Keeps the screen quad out of this view. That quad samples the very image being drawn here,
    // and a target must not be read while it is written.
    into_image.layers = RenderLayers::layer(1);
    into_image.clear_color = Color::linear_rgba(0, 0, 0, 0);
    scene.frame.views.push_back(into_image);
    // The second camera shows the image on a quad of the default layer.
    StandardMaterial screen;
    screen.unlit = true;
    screen.base_color_texture = target;
    scene.add(Mesh::rectangle(2, 2), screen);
    scene.frame.views.push_back(orthographic_front_view(1.0f));
    Image shot = scene.draw();
    // Rows 10 and 54 lie in the upper and lower half of the window. A vertical flip between
    // drawing into the image and sampling it would swap the two colours.
    EXPECT_EQ(shot.pixel(32, 10), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(shot.pixel(32, 54), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    // The image itself reads back top row first, transparent nowhere here.
    Image drawn = *scene.renderer->read_image(target.id);
    EXPECT_EQ(drawn.pixel(16, 2), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
    EXPECT_EQ(drawn.pixel(16, 30), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
}

TEST(render_pixels, stored_mip_levels_are_used_when_a_texture_is_minified) {
    Scene scene;
    // 4 x 4 red level, 2 x 2 green level, 1 x 1 blue level, one after the other.
    Image image = Image::filled(4, 4, {255, 0, 0, 255});
    // Four texels for the 2 x 2 level; with the 16 before and the single one after, the data holds
    // 21 texels or 84 bytes. The levels must follow each other from largest to smallest, without
    // gaps, and agree with mip_level_count.
    for (int i = 0; i < 4; ++i) image.data.insert(image.data.end(), {0, 255, 0, 255});
    image.data.insert(image.data.end(), {0, 0, 255, 255});
    image.mip_level_count = 3;
    SamplerDescriptor mips = SamplerDescriptor::nearest();
    image.sampler = ImageSampler::with(mips);
    StandardMaterial textured;
    textured.unlit = true;
    textured.base_color_texture = scene.images.add(image);
    // A quad four pixels wide shows the 4 x 4 texture at one texel per pixel;
    // two pixels wide it needs the 2 x 2 level.
    scene.add(Mesh::rectangle(0.125f, 0.125f), textured, glm::translate(glm::mat4(1.0f), {-0.5f, 0, 0}));
    // At 32 pixels per unit, 1/16 is two pixels and the 0.125 above is four. Four texels over two
    // pixels is a ratio of 2, and log2(2) = 1 picks level 1, the green one. The centres at -0.5
    // and 0.5 fall on columns 16 and 48.
    scene.add(Mesh::rectangle(1.0f / 16, 1.0f / 16), textured, glm::translate(glm::mat4(1.0f), {0.5f, 0, 0}));
    scene.frame.views.push_back(orthographic_front_view(1.0f));
    Image shot = scene.draw();
    EXPECT_EQ(shot.pixel(16, 32), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(shot.pixel(48, 32), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
}

TEST(render_pixels, grading_exposure_and_tonemapping_shape_the_output) {
    struct Case {
        Tonemapping tonemapping;
        float exposure;
        float input;                      // linear grey of an unlit quad
        int expected_low, expected_high;  // sRGB byte range
    };
    const Case cases[] = {
        {Tonemapping::None, 0.0f, 0.5f, 187, 189},      // sRGB encoding of 0.5 is 188
        {Tonemapping::None, -1.0f, 1.0f, 187, 189},     // one stop down halves the light
        {Tonemapping::None, 0.0f, 4.0f, 255, 255},      // clipped without tonemapping
        {Tonemapping::AgX, 0.0f, 4.0f, 150, 254},       // rolled off below white
        {Tonemapping::Reinhard, 0.0f, 1.0f, 187, 189},  // 1 / (1 + 1)
    };
    for (const Case& c : cases) {
        // A fresh scene for each case, so that no view or material carries over. 16 x 16 is
        // enough, because the quad fills the whole view with one colour.
        Scene scene(16, 16);
        StandardMaterial grey;
        grey.unlit = true;
        grey.base_color = Color::linear_rgb(c.input, c.input, c.input);
        scene.add(Mesh::rectangle(4, 4), grey);
        ViewSetup view = orthographic_front_view(1.0f);
        view.tonemapping = c.tonemapping;
        // Counted in stops, so the light is multiplied by 2 to the power of this value: -1 turns
        // an input of 1.0 into 0.5, which encodes as 188.
        view.grading.global.exposure = c.exposure;
        scene.frame.views.push_back(view);
        auto p = scene.draw().pixel(8, 8);
        EXPECT_GE(p[0], c.expected_low) << static_cast<int>(c.tonemapping) << " " << c.input;
        EXPECT_LE(p[0], c.expected_high) << static_cast<int>(c.tonemapping) << " " << c.input;
    }
}

TEST(render_pixels, multisampling_smooths_edges) {
    // Counts the pixels whose red is neither near black nor near white. White on the black
    // background can give such values only where a pixel is partly covered, so the count measures
    // edge smoothing.
    auto edge_values = [](Msaa msaa) {
        Scene scene;
        StandardMaterial white;
        white.unlit = true;
        // A square turned 30 degrees: its edges cross pixels at every height.
        scene.add(Mesh::rectangle(1.2f, 1.2f), white, glm::rotate(glm::mat4(1.0f), 0.5236f, glm::vec3(0, 0, 1)));
        ViewSetup view = orthographic_front_view(1.0f);
        view.msaa = msaa;
        scene.frame.views.push_back(view);
        Image shot = scene.draw();
        int partial = 0;
        // Steps over four bytes per pixel and looks at red alone, which is enough for a grey
        // picture.
        for (std::size_t i = 0; i < shot.data.size(); i += 4)
            if (shot.data[i] > 10 && shot.data[i] < 245) ++partial;
        return partial;
    };
    EXPECT_EQ(edge_values(Msaa::Off), 0);
    // The four edges are 1.2 units or about 38 pixels long each, some 150 pixels together, so 40
    // leaves a wide margin for sample positions that happen to be all in or all out.
    EXPECT_GT(edge_values(Msaa::Sample4), 40);
}

TEST(render_pixels, edge_samples_average_in_linear_light_for_every_target) {
    // A white quad whose right edge halves pixel column 8 of 16: two of the
    // four samples are covered, which is linear 0.5 (sRGB 188), not 128.
    for (bool hdr : {false, true}) {
        Scene scene(16, 16);
        StandardMaterial white;
        white.unlit = true;
        // The right edge lies at -0.9375 + 1 = 0.0625. A pixel is 2 / 16 = 0.125 units wide, so
        // column 8 spans 0 to 0.125 and the edge runs through its middle. Column 7 is then fully
        // covered and column 9 not at all.
        scene.add(Mesh::rectangle(2.0f, 4.0f), white, glm::translate(glm::mat4(1.0f), {-0.9375f, 0, 0}));
        ViewSetup view = orthographic_front_view(1.0f);
        view.msaa = Msaa::Sample4;
        view.hdr = hdr;
        scene.frame.views.push_back(view);
        Image shot = scene.draw();
        EXPECT_NEAR(shot.pixel(8, 8)[0], 188, 2) << "hdr " << hdr;
        EXPECT_EQ(shot.pixel(7, 8)[0], 255) << "hdr " << hdr;
        EXPECT_EQ(shot.pixel(9, 8)[0], 0) << "hdr " << hdr;
    }
}

TEST(render_pixels, rewritten_vertex_colours_show_in_the_next_frame) {
    Scene scene;
    Mesh quad = Mesh::rectangle(4, 4);
    quad.insert_attribute(VertexAttribute::Color, std::vector<glm::vec4>(4, glm::vec4(1, 1, 1, 1)));
    StandardMaterial white;
    white.unlit = true;
    DrawItem& item = scene.add(std::move(quad), white);
    scene.frame.views.push_back(orthographic_front_view(1.0f));
    // This first draw matters beyond its own check: the renderer has now used the white colours,
    // so the second draw fails if it goes on using what it prepared from them.
    EXPECT_EQ(scene.draw().pixel(32, 32), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    // Halve red, green and blue, as a face shade would.
    Mesh* mesh = scene.meshes.get_mut(item.mesh);
    // std::get throws if the attribute holds another element type than vec4. Four values are
    // written again, one per corner, so the attribute still matches the positions in length.
    std::get<std::vector<glm::vec4>>(*mesh->attribute_mut(VertexAttribute::Color))
        .assign(4, glm::vec4(0.5f, 0.5f, 0.5f, 1));
    auto p = scene.draw().pixel(32, 32);
    EXPECT_NEAR(p[0], 188, 1);  // linear 0.5 in sRGB
    EXPECT_EQ(p[3], 255);
}

TEST(render_pixels, indices_past_the_vertices_are_dropped_not_drawn) {
    Scene scene;
    Mesh broken = Mesh::rectangle(4, 4);
    std::vector<std::uint32_t> indices = *broken.indices();
    indices.insert(indices.end(), {0, 1, 99});  // a stray triangle
    broken.set_indices(indices);
    StandardMaterial white;
    white.unlit = true;
    scene.add(std::move(broken), white);
    scene.frame.views.push_back(orthographic_front_view(1.0f));
    // Calls render directly because the triangle count is wanted and not the picture. The
    // rectangle's own two triangles must survive; only the one that names vertex 99 goes.
    RenderStats stats = scene.renderer->render(scene.frame).stats;
    EXPECT_EQ(stats.triangles, 2u);
}

TEST(render_pixels, transparent_modes_blend_over_what_is_behind) {
    struct Case {
        AlphaMode mode;
        std::array<std::uint8_t, 4> expected;
    };
    // A half-transparent red quad in front of an opaque blue one, no tonemapping.
    const Case cases[] = {
        {AlphaMode::blend(), {188, 0, 188, 255}},  // half of each, in linear light
        {AlphaMode::add(), {188, 0, 255, 255}},    // red times alpha added to the blue
        {AlphaMode::opaque(), {255, 0, 0, 255}},   // alpha ignored
    };
    for (const Case& c : cases) {
        Scene scene(16, 16);
        StandardMaterial blue;
        blue.unlit = true;
        blue.base_color = Color::linear_rgb(0, 0, 1);
        scene.add(Mesh::rectangle(4, 4), blue);
        StandardMaterial red;
        red.unlit = true;
        red.base_color = Color::linear_rgba(1, 0, 0, 0.5f);
        red.alpha_mode = c.mode;
        // Half a unit nearer to the camera than the blue quad, so red is in front whatever the
        // mode, and the opaque case hides blue completely.
        scene.add(Mesh::rectangle(4, 4), red, glm::translate(glm::mat4(1.0f), {0, 0, 0.5f}));
        scene.frame.views.push_back(orthographic_front_view(1.0f));
        auto p = scene.draw().pixel(8, 8);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(p[i], c.expected[i], 1) << static_cast<int>(c.mode.kind) << " channel " << i;
    }
}

namespace {

// Lit boxes turned, stretched and one mirrored, under a slanting sun: the
// faces' shading shows whether each copy's normals were turned with it.
Image lit_boxes(bool shared_material) {
    // The box mesh is added once and its id reused by all five items, whichever way the materials
    // go. The items are therefore put together by hand, as scene.add takes a mesh of its own for
    // each call.
    Scene scene(96, 96);
    StandardMaterial clay;
    clay.base_color = Color::srgb(0.8f, 0.5f, 0.3f);
    clay.perceptual_roughness = 0.6f;
    const AssetId box = scene.meshes.add(Mesh::cuboid({1.0f, 0.6f, 0.8f})).id;
    const AssetId shared = scene.materials.add(clay).id;
    // The stretched copy shows whether normals are transformed by the inverse transpose, since the
    // plain matrix would tilt normals wrongly under uneven scale. The mirrored copy has a negative
    // determinant, which reverses the winding of its triangles and can turn front faces into back
    // faces.
    const glm::mat4 placements[] = {
        glm::translate(glm::mat4(1.0f), {-2.0f, 1.0f, 0.0f}),
        glm::rotate(glm::translate(glm::mat4(1.0f), {0.0f, 1.0f, 0.0f}), 0.7f, glm::vec3(0.3f, 1.0f, 0.2f)),
        glm::scale(glm::translate(glm::mat4(1.0f), {2.0f, 1.0f, 0.0f}), {1.5f, 0.5f, 1.0f}),
        glm::scale(
            glm::rotate(glm::translate(glm::mat4(1.0f), {-1.0f, -1.0f, 0.0f}), 0.4f, glm::vec3(1.0f, 0.0f, 0.0f)),
            {-1.0f, 1.0f, 1.0f}),
        glm::rotate(glm::translate(glm::mat4(1.0f), {1.2f, -1.0f, 0.5f}), -1.1f, glm::vec3(0.0f, 0.0f, 1.0f)),
    };
    for (const glm::mat4& world : placements) {
        DrawItem item;
        // Counts up from 1 with the list, so no two items of this frame share a key.
        item.key = scene.frame.items.size() + 1;
        item.mesh = box;
        // The separate materials are equal in content and differ only in id, so both variants
        // should give the same picture while the copies are grouped differently.
        item.material = shared_material ? shared : scene.materials.add(clay).id;
        item.world = world;
        scene.frame.items.push_back(item);
    }
    SunSetup sun;
    sun.direction = glm::normalize(glm::vec3(0.6f, -1.0f, -0.4f));
    sun.light.illuminance = 3000.0f;
    scene.frame.sun = sun;
    scene.frame.ambient.brightness = 100.0f;
    scene.frame.views.push_back(camera_looking({0.5f, 2.0f, 6.0f}, {0.0f, 0.0f, 0.0f}));
    return scene.draw();
}

}  // namespace

TEST(render_pixels, copies_of_one_small_mesh_drawn_together_look_as_drawn_one_by_one) {
    // One material: the copies go out together; a material each: one by one.
    const Image together = lit_boxes(true);
    const Image alone = lit_boxes(false);
    int worst = 0, box_pixels = 0;
    // Taken from a corner that the boxes leave free. Pixels that differ from it count as box, and
    // needing more than 800 of the 9216 keeps two empty pictures from passing as equal.
    const std::array<std::uint8_t, 4> background = alone.pixel(0, 0);
    for (std::uint32_t y = 0; y < alone.height; ++y) {
        for (std::uint32_t x = 0; x < alone.width; ++x) {
            const auto a = together.pixel(x, y), b = alone.pixel(x, y);
            if (b != background) ++box_pixels;
            // Keeps the largest difference of a single colour channel over the whole picture. One
            // wrongly shaded face is enough to push it past the limit of 3, where an average would
            // hide it.
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(a[c]) - int(b[c])));
        }
    }
    EXPECT_GT(box_pixels, 800);
    EXPECT_LE(worst, 3);
}

TEST(render_pixels, copies_of_a_cut_out_mesh_leave_out_triangles_that_show_no_texel) {
    Scene scene;
    Image image = Image::filled(2, 1, {200, 100, 50, 255});
    image.set_pixel(0, 0, {255, 255, 255, 40});  // the left texel is cut away
    image.sampler = ImageSampler::with(SamplerDescriptor::nearest());
    StandardMaterial cutout;
    cutout.unlit = true;
    // As both copies share this material and one mesh, they go down the path for copies drawn
    // together.
    cutout.alpha_mode = AlphaMode::mask(0.5f);
    cutout.base_color_texture = scene.images.add(image);
    // Two squares side by side, the left one on the cut texel alone.
    Mesh mesh;
    mesh.insert_attribute(VertexAttribute::Position, std::vector<glm::vec3>{{-1, -0.5f, 0},
                                                                            {0, -0.5f, 0},
                                                                            {0, 0.5f, 0},
                                                                            {-1, 0.5f, 0},
                                                                            {0, -0.5f, 0},
                                                                            {1, -0.5f, 0},
                                                                            {1, 0.5f, 0},
                                                                            {0, 0.5f, 0}});
    mesh.insert_attribute(
        VertexAttribute::Uv0,
        std::vector<glm::vec2>{{0, 1}, {0.5f, 1}, {0.5f, 0}, {0, 0}, {0.5f, 1}, {1, 1}, {1, 0}, {0.5f, 0}});
    mesh.set_indices({0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7});
    const AssetId shared = scene.meshes.add(std::move(mesh)).id, material = scene.materials.add(cutout).id;
    // Each copy is one unit high, so at -0.6 and 0.6 they leave a gap between them and fit the
    // view of 1.2 to each side. Rows 16 and 48 pass through the upper and the lower copy, columns
    // 16 and 48 through the left and the right square.
    for (float y : {-0.6f, 0.6f}) {
        DrawItem item;
        item.key = scene.frame.items.size() + 1;
        item.mesh = shared;
        item.material = material;
        item.world = glm::translate(glm::mat4(1.0f), {0, y, 0});
        scene.frame.items.push_back(item);
    }
    ViewSetup view = orthographic_front_view(1.2f);
    view.clear_color = Color::srgb_u8(0, 0, 255);
    scene.frame.views.push_back(view);
    const FrameOutput out = scene.renderer->render(scene.frame);
    // Each copy has four triangles, two per square, so 8 would mean that nothing was left out. The
    // pixels alone could not tell, since the alpha test hides the left squares anyway.
    EXPECT_EQ(out.stats.triangles, 4u);  // the right squares of both copies
    const Image shot = *scene.renderer->read_window();
    for (std::uint32_t y : {16u, 48u}) {
        EXPECT_EQ(shot.pixel(16, y), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
        EXPECT_EQ(shot.pixel(48, y), (std::array<std::uint8_t, 4>{200, 100, 50, 255}));
    }
    // A rewritten texture brings the left squares back.
    scene.images.get_mut(*cutout.base_color_texture)->set_pixel(0, 0, {255, 255, 255, 255});
    EXPECT_EQ(scene.renderer->render(scene.frame).stats.triangles, 8u);
    // Reads the window left by the render call just above, so the order of these two lines
    // matters.
    EXPECT_EQ(scene.renderer->read_window()->pixel(16, 16), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
}

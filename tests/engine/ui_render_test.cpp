/*
 * Checks interface layout and drawing in two ways. Some tests run a whole app with a hidden
 * window, step it with update() and then read computed nodes, screenshot pixels or the rectangles
 * reported as covering the window. The others use a bare World with a UiViewport, call
 * update_ui_layout and then build_ui_draw_list, and inspect the quads without a window. Styles are
 * written in logical pixels while computed nodes, quads and screenshots are in physical ones, so
 * the expected numbers are style values times the scale factor. The textures are made in code from
 * flat colours, so one probed pixel tells which part of a texture landed there.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/assets/asset_plugin.hpp"
#include "engine/input/input_plugin.hpp"
#include "engine/prelude.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/ui/text.hpp"
#include "engine/ui/ui_plugin.hpp"
#include "engine/window/window_plugin.hpp"

using namespace engine;

namespace {

using Rgba = std::array<std::uint8_t, 4>;

// A file that cannot be opened is not reported here: the iterators meet the end at once and the
// result is an empty vector. The caller finds out when it tests what it made from the bytes.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Compares red, green and blue only, so alpha never decides a match even though the expected
// values spell it out. The tolerance is inclusive: with 3, a channel expected at 200 passes from
// 197 to 203.
bool near(Rgba found, Rgba expected, int tolerance = 3) {
    // The casts to int keep the difference signed, so a found value below the expected one gives a
    // small negative number for std::abs.
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(found[i]) - int(expected[i])) > tolerance) return false;
    return true;
}

// A 24 x 24 button frame: 8-texel corners in gold, edges in brown, a green centre.
Image button_frame() {
    Image image = Image::filled(24, 24, {40, 120, 60, 255});
    for (std::uint32_t y = 0; y < 24; ++y)
        for (std::uint32_t x = 0; x < 24; ++x) {
            // Splits the 24 texels into bands 0-7, 8-15 and 16-23. Being in an outer band on both
            // axes makes a corner, on one axis an edge, and on neither leaves the green fill.
            const bool edge_x = x < 8 || x >= 16;
            const bool edge_y = y < 8 || y >= 16;
            if (edge_x && edge_y) image.set_pixel(x, y, {230, 190, 40, 255});
            else if (edge_x || edge_y) image.set_pixel(x, y, {120, 70, 30, 255});
        }
    return image;
}

// Texels whose x + y is even are dark and the rest stay white, so the top-left texel is dark and
// its right neighbour white. White texels matter because multiplying them by a tint gives the tint
// itself.
Image checker() {
    Image image = Image::filled(8, 8, {255, 255, 255, 255});
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x)
            if ((x + y) % 2 == 0) image.set_pixel(x, y, {60, 60, 60, 255});
    return image;
}

// An app with the plugins needed to draw an interface, in a window of the given logical size.
// Leaving scale_factor empty sets no override; a test that depends on a certain pixel density
// passes one.
struct UiApp {
    App app;
    explicit UiApp(float width, float height, std::optional<float> scale_factor = std::nullopt) {
        WindowPlugin window;
        window.primary_window.resolution.scale_factor_override = scale_factor;
        window.primary_window.title = "interface test";
        window.primary_window.resolution.width = width;
        window.primary_window.resolution.height = height;
        // The window need not be seen, since the tests read their pixels through screenshots.
        window.primary_window.visible = false;
        window.primary_window.present_mode = PresentMode::AutoNoVsync;
        // Nearest sampling keeps texel borders sharp when an image is enlarged, so probes inside a
        // texel find its exact colour rather than a blend with its neighbour.
        app.add_plugins(window, InputPlugin{}, AssetPlugin{}, ImagePlugin::default_nearest(), RenderPlugin{},
                        UiPlugin{});
    }
    World& world() { return app.world(); }
};

}  // namespace

TEST(engine_ui_render, a_sample_panel_draws_over_the_scene) {
    // Border, padding, gaps and children add up to 24 + 48 + 8 + 40 + 8 + 100 = 228 pixels of
    // height, so from a top of 10 they end at 238, within the window's 260.
    UiApp ui(320, 260);  // the whole panel fits
    World& world = ui.world();
    auto font = Font::from_bytes(read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    ASSERT_TRUE(font.has_value());
    // The text below names no font of its own, so this default has to be in place before the first
    // update lays it out.
    world.insert_resource(DefaultFont{world.resource_mut<Assets<Font>>().add(std::move(*font))});
    auto frame = world.resource_mut<Assets<Image>>().add(button_frame());
    auto squares = world.resource_mut<Assets<Image>>().add(checker());

    Camera camera;
    // A colour used nowhere else in the scene, so finding it at a probe means that no interface
    // was drawn there.
    camera.clear_color = ClearColorConfig::custom(Color::srgb_u8(200, 80, 80));
    world.spawn(Camera3d{}, camera, Projection{PerspectiveProjection{}}, Transform::from_xyz(0, 0, 5),
                Tonemapping::None, Msaa::Off);

    Node panel_style;
    panel_style.left = Val::px(20);
    panel_style.top = Val::px(10);
    panel_style.width = Val::px(280);
    panel_style.flex_direction = FlexDirection::Column;
    panel_style.padding = UiRect::all(Val::px(10));
    panel_style.border = UiRect::all(Val::px(2));
    panel_style.row_gap = Val::px(8);
    Entity panel = world.spawn(panel_style, BackgroundColor{Color::srgb_u8(20, 30, 60)},
                               BorderColor::all(Color::srgb_u8(250, 250, 250)));

    Node button_style;
    button_style.height = Val::px(48);
    button_style.justify_content = JustifyContent::Center;
    button_style.align_items = AlignItems::Center;
    ImageNode button_image = ImageNode::of(frame);
    // The four eights match the corner size in button_frame(), and the limit of 1 keeps corners at
    // 8 pixels whatever the button's size.
    button_image.image_mode = NodeImageMode::sliced(TextureSlicer{{8, 8, 8, 8}, 1.0f});
    Entity button = world.spawn(button_style, button_image, Interaction::None);
    Entity label = world.spawn(Node{}, Text::plain("Start", TextFont{{}, 24.0f}, Color::white()), TextShadow{{2, 2}});
    world.add_child(panel, button);
    world.add_child(button, label);

    Node row_style;
    row_style.column_gap = Val::px(10);
    row_style.align_items = AlignItems::Center;
    Entity row = world.spawn(row_style);
    Node picture_style;
    picture_style.width = Val::px(40);
    picture_style.height = Val::px(40);
    ImageNode picture = ImageNode::of(squares);
    picture.color = Color::srgb(0.6f, 0.8f, 1.0f);
    Entity image = world.spawn(picture_style, picture, Outline{Val::px(2), Val::px(2), Color::srgb_u8(255, 220, 0)});
    Text caption = Text::plain("Tinted ", TextFont{{}, 16.0f}, Color::srgb(0.9f, 0.9f, 0.5f));
    caption.span("image", TextFont{{}, 16.0f}, Color::srgb(0.5f, 0.9f, 1.0f));
    Entity caption_node = world.spawn(Node{}, caption);
    world.add_child(panel, row);
    world.add_child(row, image);
    world.add_child(row, caption_node);

    Node list_style;
    list_style.height = Val::px(100);
    list_style.flex_direction = FlexDirection::Column;
    list_style.overflow = Overflow::scroll_y();
    Entity list = world.spawn(list_style, BackgroundColor{Color::srgb_u8(10, 10, 20)}, ScrollPosition{{0.0f, 45.0f}});
    world.add_child(panel, list);
    for (int i = 0; i < 6; ++i) {
        Node item;
        item.height = Val::px(30);
        // Six rows of 30 need 180 pixels in a list of 100. Without this they could be squeezed to
        // fit, leaving nothing to scroll and no overflow to clip.
        item.flex_shrink = 0;
        item.padding = UiRect::axes(Val::px(8), Val::px(4));
        const Color shade = i % 2 == 0 ? Color::srgb_u8(60, 60, 90) : Color::srgb_u8(40, 40, 70);
        Entity entry = world.spawn(item, BackgroundColor{shade},
                                   Text::plain("Row " + std::to_string(i + 1), TextFont{{}, 16.0f}, Color::white()));
        world.add_child(list, entry);
    }

    // Left in the working folder (the build folder under ctest) to be opened as a picture.
    const std::filesystem::path file = std::filesystem::current_path() / "engine_ui_panel.png";
    // Clears a picture left by an earlier run, so the later check that the file exists speaks for
    // this run. Removing a file that is not there is no error.
    std::filesystem::remove(file);
    std::optional<Image> shot;
    ui.app.update();  // laid out
    // The observer writes to the local shot by reference, so the capture has to arrive during the
    // updates below, while shot is still in scope.
    world.spawn(Screenshot::primary_window().save_to_disk(file).observe(
        [&](World&, const ScreenshotCaptured& captured) { shot = captured.image; }));
    ui.app.update();
    ui.app.update();
    // ASSERT leaves the test at once, which keeps the pixel probes below from dereferencing an
    // empty optional.
    ASSERT_TRUE(shot.has_value());
    ASSERT_TRUE(std::filesystem::exists(file));

    const ComputedNode& button_node = *world.get<ComputedNode>(button);
    const ComputedNode& list_node = *world.get<ComputedNode>(list);
    // The panel's left 20 and top 10 plus border 2 and padding 10 give (32, 22). The width is 280
    // less 12 on either side, 256.
    EXPECT_EQ(button_node.position, glm::vec2(32, 22));
    EXPECT_EQ(button_node.size, glm::vec2(256, 48));
    auto at = [&](float x, float y) {
        // The casts drop any fraction, so a position such as 32.5 reads pixel 32. Computed nodes
        // are in physical pixels already and need no scaling to index the screenshot.
        return shot->pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    };

    EXPECT_TRUE(near(at(5, 5), {200, 80, 80, 255}));       // the scene's clear colour
    EXPECT_TRUE(near(at(21, 100), {250, 250, 250, 255}));  // the panel's border
    EXPECT_TRUE(near(at(25, 15), {20, 30, 60, 255}));      // the panel
    // Nine-slice: the corners keep their 8 pixels, the centre stretches.
    EXPECT_TRUE(near(at(button_node.position.x + 3, button_node.position.y + 3), {230, 190, 40, 255}));
    // 100 pixels in is past the left corner and 3 down is still in the top band, so this is the
    // stretched brown edge. The next probe, 20 in and 24 down, falls in the centre and stays left
    // of the centred label.
    EXPECT_TRUE(near(at(button_node.position.x + 100, button_node.position.y + 3), {120, 70, 30, 255}));
    EXPECT_TRUE(near(at(button_node.position.x + 20, button_node.position.y + 24), {40, 120, 60, 255}));
    // The label inks white pixels in the button's centre.
    const ComputedNode& label_node = *world.get<ComputedNode>(label);
    int bright = 0;
    // Counts over the label's whole box instead of probing one pixel, so the check does not depend
    // on the exact shape or place of the glyphs. The wider tolerance of 10 lets in strokes that
    // are nearly full white.
    for (float y = label_node.position.y; y < label_node.position.y + label_node.size.y; ++y)
        for (float x = label_node.position.x; x < label_node.position.x + label_node.size.x; ++x)
            bright += near(at(x, y), {255, 255, 255, 255}, 10) ? 1 : 0;
    EXPECT_GT(bright, 30);
    // The tinted checker: white texels take the tint.
    const ComputedNode& image_node = *world.get<ComputedNode>(image);
    // Eight texels over 40 pixels make each 5 wide, so offsets 2 and 7 fall inside neighbouring
    // texels. One of the two must be white, and the tint turns it into 0.6, 0.8 and 1.0 times 255:
    // 153, 204, 255.
    const Rgba texel_a = at(image_node.position.x + 2, image_node.position.y + 2);
    const Rgba texel_b = at(image_node.position.x + 7, image_node.position.y + 2);
    EXPECT_TRUE(near(texel_a, {153, 204, 255, 255}) || near(texel_b, {153, 204, 255, 255}));
    // Its outline sits two pixels outside, two pixels wide.
    EXPECT_TRUE(near(at(image_node.position.x - 3, image_node.position.y + 10), {255, 220, 0, 255}));
    // One pixel outside the image lies in the gap left by the outline's offset, so the panel shows
    // through.
    EXPECT_TRUE(near(at(image_node.position.x - 1, image_node.position.y + 10), {20, 30, 60, 255}));
    // The list is clipped: just below it the panel shows, not a row.
    const float below_list = list_node.position.y + list_node.size.y + 3;
    // Without clipping, the fifth row would cover this spot: it spans 120 to 150 in the content,
    // which is 75 to 105 after scrolling, and the probe is at 103.
    EXPECT_TRUE(near(at(list_node.position.x + 100, below_list), {20, 30, 60, 255}));
    // Scrolled by 45: the first visible pixels are the second row's shade.
    EXPECT_TRUE(near(at(list_node.position.x + 200, list_node.position.y + 2), {40, 40, 70, 255}));
}

TEST(engine_ui_render, the_layout_follows_the_window_size_and_scale_factor) {
    UiApp ui(200, 100);
    World& world = ui.world();
    Node half;
    half.width = Val::percent(50);
    half.height = Val::px(20);
    Entity box = world.spawn(half, BackgroundColor{Color::srgb(0, 1, 0)});
    ui.app.update();
    EXPECT_EQ(world.get<ComputedNode>(box)->size, glm::vec2(100, 20));
    for (WindowSettings& settings : world.query<WindowSettings&>()) settings.resolution.scale_factor_override = 2.0f;
    // Two frames run after the change, so the test does not demand that the new scale shows up
    // within the first.
    ui.app.update();
    ui.app.update();
    const ComputedNode& node = *world.get<ComputedNode>(box);
    // The width is still half of the 200 logical pixels, now at two physical pixels each; the
    // height of 20 doubles likewise.
    EXPECT_EQ(node.size, glm::vec2(200, 40));
    EXPECT_FLOAT_EQ(node.logical_size().y, 20.0f);
}

TEST(engine_ui_render, nine_slice_corners_scale_up_to_their_limit_and_shrink_to_fit) {
    // The expected corner is 8 times the smaller of scale_factor and max_corner_scale, and at most
    // half the node's physical width. With a scale of 2 and a limit of 4 that gives 16; a node 10
    // wide gives 5 instead of 8.
    struct Case {
        float scale_factor;
        float max_corner_scale;
        float node_width;  // logical
        float corner;      // expected corner width in pixels
    };
    const Case cases[] = {
        {1.0f, 1.0f, 100.0f, 8.0f},
        {2.0f, 1.0f, 100.0f, 8.0f},   // limited
        {2.0f, 4.0f, 100.0f, 16.0f},  // follows the pixel scale
        {1.0f, 1.0f, 10.0f, 5.0f},    // opposite corners meet in the middle
    };
    for (const Case& c : cases) {
        World world;
        world.insert_resource(UiViewport{{400, 300}, c.scale_factor});
        // No plugin has prepared this World, so init_resource provides the image storage that the
        // app tests find already there.
        auto frame = world.init_resource<Assets<Image>>().add(button_frame());
        Node style;
        style.width = Val::px(c.node_width);
        style.height = Val::px(50);
        ImageNode image = ImageNode::of(frame);
        image.image_mode = NodeImageMode::sliced(TextureSlicer{{8, 8, 8, 8}, c.max_corner_scale});
        world.spawn(style, image);
        update_ui_layout(world);
        GlyphAtlas atlas(64);
        // Layout has to run first, since the quads are built from the sizes it computes.
        const UiDrawList list = build_ui_draw_list(world, atlas);
        // Nine slices, less those squeezed to nothing.
        ASSERT_EQ(list.quads.size(), c.corner * 2.0f < c.node_width * c.scale_factor ? 9u : 6u);
        const UiQuad& corner = list.quads[0];
        EXPECT_FLOAT_EQ(corner.max.x - corner.min.x, c.corner) << c.scale_factor << " " << c.max_corner_scale;
        // A corner shows its full 8 of 24 texels at any drawn size, so a squeezed corner is scaled
        // down and not cropped.
        EXPECT_FLOAT_EQ(corner.uv_max.x, 8.0f / 24.0f);
        EXPECT_FLOAT_EQ(list.quads.back().max.x, c.node_width * c.scale_factor);
    }
}

TEST(engine_ui_render, texel_rectangles_flips_and_clipping_shape_the_quads) {
    World world;
    world.insert_resource(UiViewport{{400, 300}, 1.0f});
    auto sheet = world.init_resource<Assets<Image>>().add(Image::filled(64, 32, {255, 255, 255, 255}));
    Node clip_style;
    clip_style.width = Val::px(30);
    clip_style.height = Val::px(40);
    clip_style.overflow = Overflow::clip();
    // Keeps children at their own height; stretching would make the icon as tall as the 40-pixel
    // parent and break the 16 x 16 check.
    clip_style.align_items = AlignItems::Start;
    Entity clip = world.spawn(clip_style);
    ImageNode image = ImageNode::of(sheet);
    image.rect = TexelRect{{16, 0}, {32, 16}};
    image.flip_x = true;
    image.color = Color::linear_rgba(1.0f, 0.5f, 0.25f, 1.0f);
    Entity icon = world.spawn(Node{}, image);  // sized by its texel rectangle: 16 x 16
    world.add_child(clip, icon);
    Node wide_style;
    wide_style.width = Val::px(60);
    wide_style.height = Val::px(10);
    // Holds the box at 60 in a parent of 30, so that it really sticks out and the cut comes from
    // clipping, not from shrinking.
    wide_style.flex_shrink = 0;
    Entity wide = world.spawn(wide_style, BackgroundColor{Color::white()});
    world.add_child(clip, wide);
    update_ui_layout(world);
    EXPECT_EQ(world.get<ComputedNode>(icon)->size, glm::vec2(16, 16));

    GlyphAtlas atlas(64);
    const UiDrawList list = build_ui_draw_list(world, atlas);
    // The clipping parent has neither background nor image and adds no quad, so the icon comes
    // first and the wide box second.
    ASSERT_EQ(list.quads.size(), 2u);
    const UiQuad& picture = list.quads[0];
    EXPECT_EQ(picture.texture, UiTextureKind::Image);
    // The rectangle spans texels 16 to 32 of 64, or 0.25 to 0.5, and flip_x swaps the two ends.
    // Vertically, 16 of 32 texels end at 0.5.
    EXPECT_FLOAT_EQ(picture.uv_min.x, 0.5f);  // flipped: starts at the rectangle's right edge
    EXPECT_FLOAT_EQ(picture.uv_max.x, 0.25f);
    EXPECT_FLOAT_EQ(picture.uv_max.y, 0.5f);
    EXPECT_EQ(picture.color, glm::vec4(1.0f, 0.5f, 0.25f, 1.0f));
    // The wide box is cut at the clipping parent's edge.
    EXPECT_EQ(list.quads[1].min, glm::vec2(16, 0));
    EXPECT_EQ(list.quads[1].max, glm::vec2(30, 10));
}

TEST(engine_ui_render, a_high_density_window_draws_the_interface_in_physical_pixels) {
    UiApp ui(200, 100, 2.0f);
    World& world = ui.world();
    Node half;
    half.width = Val::percent(50);
    half.height = Val::px(20);
    half.margin.top = Val::px(5);
    world.spawn(half, BackgroundColor{Color::srgb(0, 1, 0)});
    std::optional<Image> shot;
    ui.app.update();
    world.spawn(Screenshot::primary_window().observe([&](World&, const ScreenshotCaptured& c) { shot = c.image; }));
    ui.app.update();
    ui.app.update();
    ASSERT_TRUE(shot.has_value());
    ASSERT_EQ(shot->width, 400u);
    const Rgba green{0, 255, 0, 255};
    // At scale 2 the box covers x 0 to 200 and y 10 to 50. These probes lie just inside its edges
    // and those below just outside, so a box drawn in logical pixels, 0 to 100 by 5 to 25, would
    // fail.
    EXPECT_EQ(shot->pixel(198, 12), green);
    EXPECT_EQ(shot->pixel(198, 48), green);
    EXPECT_NE(shot->pixel(202, 30), green);
    EXPECT_NE(shot->pixel(100, 8), green);
    EXPECT_NE(shot->pixel(100, 52), green);
}

TEST(engine_ui_render, a_tree_aimed_at_an_image_camera_is_laid_out_and_drawn_in_its_image) {
    UiApp ui(64, 64);
    World& world = ui.world();
    // The image's 80 x 40 differs from the 64 x 64 window on both axes, so percentages taken from
    // the wrong target show: the window would give 32 x 16 instead of 40 x 10.
    auto target = world.resource_mut<Assets<Image>>().add(Image::new_render_target(80, 40));
    Camera into_image;
    into_image.target = RenderTarget::to_image(target);
    into_image.clear_color = ClearColorConfig::custom(Color::srgb_u8(0, 0, 255));
    Entity camera = world.spawn(Camera3d{}, into_image, Projection{PerspectiveProjection{}},
                                Transform::from_xyz(0, 0, 5), Tonemapping::None, Msaa::Off);
    Node half;
    half.width = Val::percent(50);
    half.height = Val::percent(25);
    Entity box = world.spawn(half, BackgroundColor{Color::srgb(0, 1, 0)}, UiTargetCamera{camera}, Interaction::None);
    ui.app.update();
    EXPECT_EQ(world.get<ComputedNode>(box)->size, glm::vec2(40, 10));  // of the image, not the window
    ASSERT_NE(world.get<ComputedUiTarget>(box), nullptr);
    {
        GlyphAtlas atlas(64);
        // Given the image's id, the list holds that target's box; without an id it holds what
        // belongs to the window, which is nothing.
        EXPECT_EQ(build_ui_draw_list(world, atlas, target.id).quads.size(), 1u);
        EXPECT_EQ(build_ui_draw_list(world, atlas).quads.size(), 0u);
    }

    std::optional<Image> in_image;
    std::optional<Image> in_window;
    world.spawn(Screenshot::of_image(target).observe([&](World&, const ScreenshotCaptured& c) { in_image = c.image; }));
    world.spawn(
        Screenshot::primary_window().observe([&](World&, const ScreenshotCaptured& c) { in_window = c.image; }));
    ui.app.update();
    ui.app.update();
    ASSERT_TRUE(in_image.has_value());
    ASSERT_TRUE(in_window.has_value());
    // The box covers 40 x 10 from the image's corner, so (5, 5) is green, while (60, 5) to its
    // right and (5, 20) below it show the camera's blue.
    EXPECT_EQ(in_image->pixel(5, 5), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(in_image->pixel(60, 5), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(in_image->pixel(5, 20), (Rgba{0, 0, 255, 255}));
    EXPECT_NE(in_window->pixel(5, 5), (Rgba{0, 255, 0, 255}));

    // The window's cursor does not reach a tree drawn elsewhere.
    for (WindowSettings& settings : world.query<WindowSettings&>()) settings.cursor_position = glm::vec2(5, 5);
    ui.app.update();
    EXPECT_EQ(*world.get<Interaction>(box), Interaction::None);
}

TEST(engine_ui_render, only_plain_opaque_quads_are_told_to_the_renderer_as_covering_the_window) {
    // In physical pixels, as the renderer counts them: half transparency and
    // images (whose texels may be clear) cover nothing for sure.
    UiApp ui(200, 100, 2.0f);
    World& world = ui.world();
    Node band;
    band.width = Val::percent(50);
    band.height = Val::px(20);
    band.margin.top = Val::px(5);
    world.spawn(band, BackgroundColor{Color::srgb(0, 1, 0)});
    // Copies of band keep its width and height; the new margins, 25 logical pixels apart for boxes
    // 20 high, keep the three from sharing a place.
    Node veil = band;
    veil.margin.top = Val::px(30);
    world.spawn(veil, BackgroundColor{Color::srgba(0, 0, 1, 0.5f)});
    Node picture = band;
    picture.margin.top = Val::px(55);
    world.spawn(picture, ImageNode::of(world.resource_mut<Assets<Image>>().add(checker())));
    ui.app.update();
    const auto* occluders = world.get_resource<WindowOccluders>();
    ASSERT_NE(occluders, nullptr);
    ASSERT_EQ(occluders->rects.size(), 1u);
    // The plain band alone is reported: its top margin of 5 and height of 20 become y 10 to 50 at
    // scale 2, and half of the 400-pixel width is 200.
    EXPECT_EQ(occluders->rects[0].min, glm::vec2(0.0f, 10.0f));
    EXPECT_EQ(occluders->rects[0].max, glm::vec2(200.0f, 50.0f));
}

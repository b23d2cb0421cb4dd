/*
 * Checks how styled text is measured, broken into lines, justified and drawn, first through
 * layout_text directly and then through UI nodes in a world. Expected widths are mostly measured
 * from shorter strings in the same font, so few checks depend on exact glyph sizes. Heights follow
 * from a line height of 1.2 times the font size, so 24 is one line at 20 pixels and 48 is two. The
 * node tests spawn a Node with a Text, call update_ui_layout, and read back ComputedNode and
 * TextLayoutInfo. The final test runs a whole App, where the font arrives through the asset
 * server.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/assets/asset_plugin.hpp"
#include "engine/prelude.hpp"
#include "engine/ui/text.hpp"
#include "engine/ui/ui_layout.hpp"
#include "engine/ui/ui_plugin.hpp"

using namespace engine;

namespace {

// The tests need this font on the machine. The last test loads the same file by giving its
// directory to AssetPlugin and its name to the asset server, so a changed path must be changed
// there too.
constexpr const char* FONT_PATH = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::vector<std::uint8_t> read_file(const char* path) {
    // The stream is not checked: a file that cannot be opened gives an empty vector, and the
    // failure then has to come from Font::from_bytes.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A font store with one font and the handle that finds it. A Text made by plain() carries that
// handle, so it has to be laid out against a store that holds this font.
struct Fonts {
    Assets<Font> store;
    Handle<Font> sans;
    Fonts() {
        auto font = Font::from_bytes(read_file(FONT_PATH));
        // Throwing makes GoogleTest fail the test that builds the fixture, with the font's own
        // message, before a layout runs without a font.
        if (!font) throw std::runtime_error(font.error());
        sans = store.add(std::move(*font));
    }
    // With the defaults the text is unwrapped and unboxed at scale 1, which gives the natural size
    // used as a yardstick. max_width decides where lines break; box is the width that
    // justification places them in.
    TextLayoutInfo layout(const Text& text, std::optional<float> max_width = {}, std::optional<float> box = {},
                          float scale = 1.0f) const {
        return layout_text(text, store, nullptr, scale, max_width, box);
    }
    Text plain(std::string s, float size = 20.0f) const { return Text::plain(std::move(s), TextFont{sans, size}); }
};

// A world of 800 x 600 logical pixels whose font store holds the test font.
struct TextWorld {
    World world;
    Handle<Font> sans;
    TextWorld() {
        Fonts fonts;
        // The handle is copied out before the store moves into the world, since fonts is gone when
        // the constructor ends. The handle has to keep finding the font in the moved store.
        sans = fonts.sans;
        world.insert_resource(UiViewport{{800, 600}, 1.0f});
        world.insert_resource(std::move(fonts.store));
    }
};

}  // namespace

TEST(engine_ui_text, a_line_is_as_wide_as_its_advances_and_one_line_height_tall) {
    Fonts fonts;
    const TextLayoutInfo two = fonts.layout(fonts.plain("aa"));
    const TextLayoutInfo four = fonts.layout(fonts.plain("aaaa"));
    // Loose bounds: an "a" at 20 pixels may advance between 7.5 and 15 pixels.
    EXPECT_GT(two.size.x, 15.0f);
    EXPECT_LT(two.size.x, 30.0f);
    // Exact doubling shows that the width is the plain sum of the advances, with nothing added per
    // line or at the ends.
    EXPECT_FLOAT_EQ(four.size.x, 2.0f * two.size.x);
    EXPECT_FLOAT_EQ(two.size.y, 24.0f);  // 1.2 times the font size
    EXPECT_EQ(two.glyphs.size(), 2u);
    // Trailing spaces do not count; the scale multiplies everything.
    EXPECT_FLOAT_EQ(fonts.layout(fonts.plain("aa  ")).size.x, two.size.x);
    const TextLayoutInfo doubled = fonts.layout(fonts.plain("aa"), {}, {}, 2.0f);
    // The width gets a tolerance of 2 pixels because advances at 40 pixels need not be exactly
    // twice those at 20. The height is a plain product: 1.2 x 20 x 2 = 48.
    EXPECT_NEAR(doubled.size.x, 2.0f * two.size.x, 2.0f);
    EXPECT_FLOAT_EQ(doubled.size.y, 48.0f);
    // Empty text has no height either, not the 24 pixels of an empty line.
    EXPECT_EQ(fonts.layout(fonts.plain("")).size, glm::vec2(0.0f));
}

TEST(engine_ui_text, spans_share_lines_and_the_tallest_sets_the_line_height) {
    Fonts fonts;
    Text text = fonts.plain("aa", 20.0f);
    text.span("aa", TextFont{fonts.sans, 40.0f}, Color::srgb(1, 0, 0));
    const TextLayoutInfo info = fonts.layout(text);
    EXPECT_FLOAT_EQ(info.size.y, 48.0f);
    // Stops the test before glyphs[3] is read if glyphs are lacking. Glyphs 0 and 1 belong to span
    // 0, glyphs 2 and 3 to span 1.
    ASSERT_EQ(info.glyphs.size(), 4u);
    EXPECT_EQ(info.glyphs[3].span, 1u);
    EXPECT_FLOAT_EQ(info.glyphs[0].origin.y, info.glyphs[3].origin.y);  // one baseline
    EXPECT_GT(info.glyphs[3].pixel_size, info.glyphs[0].pixel_size);
}

TEST(engine_ui_text, set_text_leaves_one_span_in_the_first_spans_font_and_colour) {
    // A null font handle is enough here, as the test compares Text values and lays nothing out.
    const TextFont small{Handle<Font>{}, 16.0f};
    Text mixed = Text::plain("Gold: ", small, Color::srgb(1, 0, 0));
    mixed.span("12", TextFont{Handle<Font>{}, 40.0f});
    set_text(mixed, "Gold: 13");
    EXPECT_EQ(mixed, Text::plain("Gold: 13", small, Color::srgb(1, 0, 0)));

    Text empty;
    // With no styled text to take over, the result has to equal a plain text in the default font
    // and colour.
    set_text(empty, "Ready");
    EXPECT_EQ(empty, Text::plain("Ready"));
}

TEST(engine_ui_text, lines_break_between_words_at_the_width_and_at_newlines) {
    Fonts fonts;
    const float pair = fonts.layout(fonts.plain("aa aa")).size.x;
    // One pixel more than "aa aa" needs leaves no room for a third word, so the lines are "aa aa"
    // and "aa". The first is exactly pair wide, so the space at the break is not counted.
    const TextLayoutInfo wrapped = fonts.layout(fonts.plain("aa aa aa"), pair + 1.0f);
    ASSERT_EQ(wrapped.line_widths.size(), 2u);
    EXPECT_FLOAT_EQ(wrapped.line_widths[0], pair);
    EXPECT_FLOAT_EQ(wrapped.size.y, 48.0f);
    EXPECT_FLOAT_EQ(wrapped.size.x, pair);

    // A word wider than the width stays whole on its own line.
    const TextLayoutInfo narrow = fonts.layout(fonts.plain("aaaa a"), 1.0f);
    EXPECT_EQ(narrow.line_widths.size(), 2u);

    Text any = fonts.plain("aaaa");
    any.linebreak = LineBreak::AnyCharacter;
    // Half a pixel of slack lets two characters fit but not three, so "aaaa" becomes "aa" and
    // "aa".
    EXPECT_EQ(fonts.layout(any, fonts.layout(fonts.plain("aa")).size.x + 0.5f).line_widths.size(), 2u);

    // Words or characters: words keep whole while they fit a line; a word wider than the
    // line starts one of its own and is cut into pieces no wider than the line.
    const float two = fonts.layout(fonts.plain("aa")).size.x;
    const float four = fonts.layout(fonts.plain("aaaa")).size.x;
    Text words = fonts.plain("aa aa aaaaaa");
    words.linebreak = LineBreak::WordOrCharacter;
    // The line has room for four letters. "aa aa" needs a space more than that, so the short words
    // stand alone, and the six letters are cut into four and two: widths two, two, four, two.
    const TextLayoutInfo cut = fonts.layout(words, four + 1.0f);
    ASSERT_EQ(cut.line_widths.size(), 4u);
    EXPECT_NEAR(cut.line_widths[0], two, 0.5f);
    EXPECT_NEAR(cut.line_widths[1], two, 0.5f);
    EXPECT_NEAR(cut.line_widths[2], four, 0.5f);
    EXPECT_NEAR(cut.line_widths[3], two, 0.5f);
    EXPECT_LE(cut.size.x, four + 1.0f);
    EXPECT_EQ(fonts.layout(words, 1000.0f).line_widths.size(), 1u);
    // Now the long word just fits a line and is not cut. "aa aa" is narrower than six letters and
    // shares the first line.
    const TextLayoutInfo fitting = fonts.layout(words, fonts.layout(fonts.plain("aaaaaa")).size.x + 1.0f);
    ASSERT_EQ(fitting.line_widths.size(), 2u);
    EXPECT_NEAR(fitting.line_widths[1], fonts.layout(fonts.plain("aaaaaa")).size.x, 0.5f);
    // At no width every character stands on a line of its own.
    Text single = fonts.plain("aaa");
    single.linebreak = LineBreak::WordOrCharacter;
    // Layout must place at least one character per line even when none fits, or it would never get
    // to the end of the text.
    EXPECT_EQ(fonts.layout(single, 0.0f).line_widths.size(), 3u);

    // An identifier breaks after an underscore, keeping the underscore on the first line.
    Text key = fonts.plain("aa_aaaa");
    key.linebreak = LineBreak::WordOrUnderscore;
    // The width would hold "aa_aa", yet the break comes earlier, after the underscore, because the
    // letters behind it are kept together.
    const TextLayoutInfo split = fonts.layout(key, fonts.layout(fonts.plain("aa_aa")).size.x);
    ASSERT_EQ(split.line_widths.size(), 2u);
    EXPECT_NEAR(split.line_widths[0], fonts.layout(fonts.plain("aa_")).size.x, 0.5f);
    EXPECT_NEAR(split.line_widths[1], fonts.layout(fonts.plain("aaaa")).size.x, 0.5f);

    // A list breaks only after its separators: the bar ends the line and no item is split,
    // however narrow the width.
    Text list = fonts.plain("aa aa | aa aa");
    list.linebreak = LineBreak::AfterSeparator;
    const float first = fonts.layout(fonts.plain("aa aa |")).size.x;
    // The first width has room for one more "aa" after the bar, where word wrapping would put it;
    // the second is too narrow for either item. Both must give the same two lines.
    for (const float width : {fonts.layout(fonts.plain("aa aa | aa")).size.x + 1.0f, 1.0f}) {
        const TextLayoutInfo items = fonts.layout(list, width);
        ASSERT_EQ(items.line_widths.size(), 2u) << width;
        EXPECT_NEAR(items.line_widths[0], first, 0.5f) << width;
        EXPECT_NEAR(items.line_widths[1], fonts.layout(fonts.plain("aa aa")).size.x, 0.5f) << width;
    }
    EXPECT_EQ(fonts.layout(list, 1000.0f).line_widths.size(), 1u);

    Text nowrap = fonts.plain("aa aa aa");
    nowrap.linebreak = LineBreak::NoWrap;
    EXPECT_EQ(fonts.layout(nowrap, 1.0f).line_widths.size(), 1u);

    // The newline at the end opens a third, empty line.
    EXPECT_EQ(fonts.layout(fonts.plain("a\nb\n")).line_widths.size(), 3u);
}

TEST(engine_ui_text, justification_places_lines_in_the_box) {
    Fonts fonts;
    const float width = fonts.layout(fonts.plain("aa")).size.x;
    // Returns where the first glyph starts in a box 200 wide. The text is a single line, so this
    // glyph moves by as much as the whole line does.
    auto first_x = [&](Justify justify) {
        Text t = fonts.plain("aa");
        t.justify = justify;
        return fonts.layout(t, 200.0f, 200.0f).glyphs.front().origin.x;
    };
    EXPECT_FLOAT_EQ(first_x(Justify::Left), fonts.layout(fonts.plain("aa")).glyphs.front().origin.x);
    EXPECT_NEAR(first_x(Justify::Right) - first_x(Justify::Left), 200.0f - width, 0.01f);
    EXPECT_NEAR(first_x(Justify::Center) - first_x(Justify::Left), (200.0f - width) / 2.0f, 0.01f);

    // Justified: every line but the last fills the width through its spaces.
    const float pair = fonts.layout(fonts.plain("aa aa")).size.x;
    Text t = fonts.plain("aa aa aa");
    t.justify = Justify::Justified;
    // The 20 extra pixels are too few for the third word, so the first line is "aa aa" with 20
    // pixels to spare.
    const TextLayoutInfo info = fonts.layout(t, pair + 20.0f, pair + 20.0f);
    ASSERT_EQ(info.line_widths.size(), 2u);
    EXPECT_FLOAT_EQ(info.line_widths[0], pair + 20.0f);
    const TextLayoutInfo plain = fonts.layout(fonts.plain("aa aa"));
    // Spaces have no glyph, so glyph 3 is the last letter of the second word and glyph 4 starts
    // the second line. The first line has one space, which takes up the whole 20 pixels.
    EXPECT_NEAR(info.glyphs[3].origin.x - plain.glyphs[3].origin.x, 20.0f, 0.01f);
    EXPECT_FLOAT_EQ(info.glyphs[4].origin.x, plain.glyphs[0].origin.x);  // the last line starts at the left
}

TEST(engine_ui_text, text_nodes_size_to_their_text_and_wrap_in_narrow_parents) {
    TextWorld scene;
    World& world = scene.world;
    const Handle<Font> sans = scene.sans;
    Text text = Text::plain("aa aa aa", TextFont{sans, 20.0f});
    const TextLayoutInfo one_line = layout_text(text, world.resource<Assets<Font>>(), nullptr, 1.0f, {});

    Entity free_text = world.spawn(Node{}, text);
    Node narrow;
    // Five pixels less than the whole line needs pushes the last word onto a second line.
    narrow.width = Val::px(std::ceil(one_line.size.x) - 5.0f);
    narrow.flex_direction = FlexDirection::Column;
    narrow.top = Val::px(100);
    Entity parent = world.spawn(narrow);
    Entity wrapped = world.spawn(Node{}, text);
    world.add_child(parent, wrapped);
    update_ui_layout(world);

    // A node takes the size of its text rounded up to whole pixels.
    EXPECT_EQ(world.get<ComputedNode>(free_text)->size, glm::ceil(one_line.size));
    EXPECT_EQ(world.get<ComputedNode>(wrapped)->size.y, 48.0f);
    // The entity was spawned without a TextLayoutInfo, so update_ui_layout has to add it. The
    // pointer is checked before it is followed.
    ASSERT_NE(world.get<TextLayoutInfo>(wrapped), nullptr);
    EXPECT_EQ(world.get<TextLayoutInfo>(wrapped)->line_widths.size(), 2u);

    // Held in by its own maximum width, a text is as tall as the lines it wraps into, so one
    // placed from the bottom grows upwards rather than running past the bottom edge.
    Node held;
    held.position_type = PositionType::Absolute;
    held.left = Val::px(10);
    held.bottom = Val::px(6);
    held.max_width = Val::px(std::ceil(one_line.size.x) - 5.0f);
    Entity capped = world.spawn(held, text);
    update_ui_layout(world);
    ASSERT_EQ(world.get<TextLayoutInfo>(capped)->line_widths.size(), 2u);
    EXPECT_EQ(world.get<ComputedNode>(capped)->size.y, 48.0f);
    // The position is the top edge, so adding the two lines' 48 pixels gives the bottom edge: 600
    // - 6 = 594.
    EXPECT_EQ(world.get<ComputedNode>(capped)->position.y + 48.0f, 600.0f - 6.0f);

    // Changed text is laid out again.
    world.get_mut<Text>(free_text)->spans[0].text = "aa";
    update_ui_layout(world);
    EXPECT_LT(world.get<ComputedNode>(free_text)->size.x, one_line.size.x / 2.0f);
}

TEST(engine_ui_text, a_text_that_shrinks_to_fit_stays_whole_inside_a_box_it_cannot_widen) {
    TextWorld scene;
    World& world = scene.world;
    const Handle<Font> sans = scene.sans;
    // The space would allow a break into two lines, so the single line expected below shows that
    // the text shrinks instead of wrapping.
    Text name = Text::plain("WWWWWWWWWWWW WWWWWWWWWWWW", TextFont{sans, 20.0f});
    name.justify = Justify::Center;
    name.shrink_to_fit = true;
    const TextLayoutInfo natural = layout_text(name, world.resource<Assets<Font>>(), nullptr, 1.0f, {});
    // Makes sure the 200 pixel case really needs shrinking.
    ASSERT_GT(natural.size.x, 400.0f);

    // A button of the row's width holds the text between margins, as a menu button does.
    struct Case {
        const char* what;
        float width;
        bool shrinks;
    };
    for (const Case c : {Case{"narrower than the text", 200.0f, true}, Case{"wider than the text", 700.0f, false}}) {
        Node column;
        column.width = Val::px(c.width);
        column.flex_direction = FlexDirection::Column;
        Entity holder = world.spawn(column);
        Node row;
        row.justify_content = JustifyContent::Center;
        row.align_items = AlignItems::Center;
        Entity button = world.spawn(row);
        world.add_child(holder, button);
        Node label;
        label.margin = UiRect::px(12, 12, 7, 7);
        Entity text = world.spawn(label, name);
        world.add_child(button, text);
        update_ui_layout(world);

        const ComputedNode& box = *world.get<ComputedNode>(text);
        const TextLayoutInfo& drawn = *world.get<TextLayoutInfo>(text);
        EXPECT_EQ(world.get<ComputedNode>(button)->size.x, c.width) << c.what;
        // The label's side margins take 12 + 12 pixels, which leaves 176 of 200 and 676 of 700.
        EXPECT_LE(box.size.x, c.width - 24.0f) << c.what;
        EXPECT_GE(box.position.x, 12.0f) << c.what;
        // One line, drawn inside the box, every glyph kept.
        EXPECT_EQ(drawn.line_widths.size(), 1u) << c.what;
        EXPECT_LE(drawn.size.x, box.size.x + 0.5f) << c.what;
        EXPECT_EQ(drawn.glyphs.size(), natural.glyphs.size()) << c.what;
        if (c.shrinks) {
            EXPECT_LT(drawn.glyphs.front().pixel_size, 20.0f) << c.what;
            // Shrinking must also use the room there is: the line ends within a pixel of the 176
            // available, not at some smaller size.
            EXPECT_NEAR(drawn.size.x, c.width - 24.0f, 1.0f) << c.what;
            // Its shadow is drawn nearer in the same measure.
            EXPECT_FLOAT_EQ(drawn.fitted, drawn.glyphs.front().pixel_size / 20.0f) << c.what;
        } else {
            EXPECT_FLOAT_EQ(drawn.glyphs.front().pixel_size, 20.0f) << c.what;
            EXPECT_FLOAT_EQ(drawn.size.x, natural.size.x) << c.what;
            EXPECT_FLOAT_EQ(drawn.fitted, 1.0f) << c.what;
        }
        // Removes this case's column so that it takes no part in the layout of the next one.
        world.despawn(holder);
    }
}

TEST(engine_ui_text, the_atlas_rasterises_each_glyph_once) {
    Fonts fonts;
    const TextLayoutInfo info = fonts.layout(fonts.plain("a a"));
    GlyphAtlas atlas(256);
    const PositionedGlyph& a = info.glyphs[0];
    auto entry = atlas.glyph(*a.face, a.glyph, a.pixel_size);
    ASSERT_TRUE(entry.has_value());
    EXPECT_GT(entry->size.x, 4.0f);
    EXPECT_GT(entry->bearing.y, 4.0f);
    // Taken after the first request, which had to draw the glyph. The second request must return
    // the same place in the atlas and leave the version alone.
    const std::uint64_t version = atlas.version();
    EXPECT_EQ(atlas.glyph(*a.face, a.glyph, a.pixel_size)->uv_min, entry->uv_min);
    EXPECT_EQ(atlas.version(), version);
    // Some pixels are inked.
    std::size_t inked = 0;
    // The atlas holds one byte per pixel, and values above 128 count as inked, so faint edge
    // pixels do not.
    for (std::uint8_t p : atlas.pixels()) inked += p > 128 ? 1 : 0;
    EXPECT_GT(inked, 10u);
    EXPECT_EQ(info.glyphs.size(), 2u);  // spaces have no glyph to draw
}

TEST(engine_ui_text, fonts_load_through_the_asset_server_and_text_waits_for_them) {
    App app;
    app.add_plugins(AssetPlugin{"/usr/share/fonts/truetype/dejavu"}, UiPlugin{});
    // The handle can be used at once, before the font is loaded. The one update below must both
    // finish loading and lay out the label.
    Handle<Font> font = app.world().resource_mut<AssetServer>().load<Font>("DejaVuSans.ttf");
    Entity label = app.world().spawn(Node{}, Text::plain("Ready", TextFont{font, 20.0f}));
    // A fresh id that no font was stored under, so this text stays without a font however long the
    // app runs.
    Entity missing = app.world().spawn(Node{}, Text::plain("Ready", TextFont{Handle<Font>(AssetId::next()), 20.0f}));
    app.update();
    EXPECT_TRUE(app.world().resource<AssetServer>().is_loaded(font.id));
    EXPECT_GT(app.world().get<ComputedNode>(label)->size.x, 40.0f);
    EXPECT_EQ(app.world().get<ComputedNode>(label)->size.y, 24.0f);
    EXPECT_EQ(app.world().get<ComputedNode>(missing)->size, glm::vec2(0.0f));  // no font, no default: nothing
    // A default font stands in for fonts that are not there.
    app.world().insert_resource(DefaultFont{font});
    app.update();
    // Both labels hold the same word at size 20, so with the default font standing in their sizes
    // must be equal.
    EXPECT_EQ(app.world().get<ComputedNode>(missing)->size, app.world().get<ComputedNode>(label)->size);
}

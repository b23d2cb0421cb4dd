/*
 * Stages a run by writing resources, runs the HUD systems and a layout pass, and compares the
 * resulting nodes, texts and drawn rectangles with expected numbers. Hud calls the systems by hand
 * on a bare world, while the tests of adaptive layout and display scaling register them in an
 * engine::App with a primary window entity. In both cases computed positions mean something only
 * after engine::update_ui_layout has run. Many loops over a query also count their matches, so
 * that a loop which finds nothing fails the test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "app/menu_layout.hpp"
#include "app/probe_status.hpp"
#include "engine/app.hpp"
#include "engine/hierarchy.hpp"
#include "engine/query.hpp"
#include "engine/render/visibility.hpp"
#include "engine/ui/ui_draw.hpp"
#include "engine/window/window.hpp"
#include "game_font.hpp"
#include "hud/buff_hud.hpp"
#include "hud/hud_checks.hpp"
#include "hud/toasts.hpp"
#include "hud_fixture.hpp"
#include "meta/run_results.hpp"
#include "run/forest_run.hpp"
#include "run/progression.hpp"
#include "test_protocol/launch_options.hpp"

namespace {

combat::Buff timed_buff(std::int32_t kind, float seconds) {
    combat::Buff buff;
    buff.kind = kind;
    buff.seconds_left = seconds;
    return buff;
}

// A world with the HUD built but no frame run yet, so a test can inspect what the build left or
// stage a run first. The pointers it hands out refer to components inside the world, so look them
// up again after entities or components are added or removed.
struct Hud {
    engine::World world;
    explicit Hud(glm::vec2 window = {1280.0f, 720.0f}) { hud_fixture::build(world, window); }

    combat::RunState& state() { return world.resource<combat::RunState>(); }
    // The order matters: update_hud writes display values, widths and texts, and the layout pass
    // turns them into ComputedNode positions. anchors(), label_node() and span_centre() therefore
    // report the last layout pass.
    void frame() {
        hud::play_layer_visibility(world);
        hud::update_hud(world);
        engine::update_ui_layout(world);
    }
    std::vector<engine::ComputedNode> anchors() {
        std::vector<engine::ComputedNode> out;
        for (auto [node, anchor] : world.query<const engine::ComputedNode&, const hud::HudAnchor&>()) {
            (void)anchor;
            out.push_back(node);
        }
        return out;
    }
    // Returns null when no node carries that kind and index. The index tells repeated parts apart,
    // such as the eight boss bars numbered 0 to 7.
    const engine::Node* element(hud::Element::Kind kind, std::uint64_t index = 0) {
        for (auto [element, node] : world.query<const hud::Element&, const engine::Node&>())
            if (element.kind == kind && element.index == index) return &node;
        return nullptr;
    }
    std::string label(hud::Label::Kind kind, std::uint64_t index = 0) {
        for (auto [label, text] : world.query<const hud::Label&, const engine::Text&>())
            if (label.kind == kind && label.index == index) return text.full_text();
        // A missing label makes the comparison fail with a readable value instead of dereferencing
        // null.
        return "<none>";
    }
    const engine::ComputedNode* label_node(hud::Label::Kind kind) {
        for (auto [label, node] : world.query<const hud::Label&, const engine::ComputedNode&>())
            if (label.kind == kind) return &node;
        return nullptr;
    }
    // The centre of the span of the ten pictures of `kind`.
    float span_centre(hud::Picture::Kind kind) {
        // The limits start beyond any screen position, so the first picture replaces both. Using
        // the outermost edges makes the result independent of query order: pictures spanning 100
        // to 300 give 200. With no match the limits cancel to 0.
        float low = 1e9f, high = -1e9f;
        for (auto [picture, node] : world.query<const hud::Picture&, const engine::ComputedNode&>())
            if (picture.kind == kind) {
                low = std::min(low, node.position.x);
                high = std::max(high, node.position.x + node.size.x);
            }
        return (low + high) / 2.0f;
    }
};

TEST(hud_tree, right_after_the_build_bars_are_hidden_and_fills_empty) {
    // No frame() is run, so these are the values the build itself writes. The boss fills start at
    // their full 546 pixels inside hidden bars, whereas the XP and rage fills start at zero.
    Hud hud;
    for (std::uint64_t i = 0; i < 8; ++i) {
        ASSERT_NE(hud.element(hud::Element::BossBar, i), nullptr);
        EXPECT_EQ(hud.element(hud::Element::BossBar, i)->display, engine::Display::None);
        EXPECT_EQ(hud.element(hud::Element::BossFill, i)->width, engine::Val::px(546));
    }
    EXPECT_EQ(hud.element(hud::Element::XpFill)->width, engine::Val::px(0));
    EXPECT_EQ(hud.element(hud::Element::RageFill)->width, engine::Val::px(0));
    EXPECT_EQ(hud.label(hud::Label::Health), "230 / 230");
    const auto& icons = hud.world.resource<hud::IconCache>();
    const auto* map = hud.world.resource<engine::Assets<engine::Image>>().get(icons.map_image.id);
    ASSERT_NE(map, nullptr);
    // Reading pixel 511 on both axes needs an image of at least 512 by 512. The same colour in
    // opposite corners shows that the map is filled before any frame.
    EXPECT_EQ(map->pixel(0, 0), (std::array<std::uint8_t, 4>{40, 65, 35, 255}));
    EXPECT_EQ(map->pixel(511, 511), (std::array<std::uint8_t, 4>{40, 65, 35, 255}));
}

TEST(hud_tree, the_central_column_and_the_vital_numbers_stay_centred) {
    for (const glm::vec2 window : {glm::vec2(1280, 720), glm::vec2(1920, 1080), glm::vec2(800, 600)}) {
        Hud hud(window);
        hud.world.resource<hud::UiState>().started = true;
        hud.world.resource<gameplay::Session>().paused = false;
        hud.frame();
        const auto anchors = hud.anchors();
        // The count comes first, because the loop below would pass without checking anything if no
        // anchor were found.
        ASSERT_EQ(anchors.size(), 3u);
        for (const auto& node : anchors) EXPECT_NEAR(node.center().x, window.x / 2.0f, 0.6f) << window.x;
        EXPECT_NEAR(hud.label_node(hud::Label::Health)->center().x, hud.span_centre(hud::Picture::Heart), 1.0f);
        EXPECT_NEAR(hud.label_node(hud::Label::Shield)->center().x, hud.span_centre(hud::Picture::Armor), 1.0f);
    }
}

TEST(hud_tree, the_frame_shows_the_staged_run) {
    Hud hud;
    auto& s = hud.state();
    hud.world.resource<hud::UiState>().started = true;
    hud.world.resource<gameplay::Session>().paused = false;
    s.progress.level = 12;
    s.progress.xp = 55;
    s.progress.gold = 12345;
    // 125 minutes and 7.5 seconds. The timer shows 125:07, so minutes run on past 59 without an
    // hours field and the half second is dropped.
    s.elapsed = 125 * 60 + 7.5f;
    forest_run::spawn_boss(s, 0, {0, 0, -6});
    // The boss is appended to enemies, so back() is the one just spawned. At 65 percent of its hit
    // points the fill is 546 × 0.65 = 354.9, of which the whole 354 pixels are kept.
    s.enemies.back().hp *= 0.65f;
    hud.frame();
    EXPECT_EQ(hud.element(hud::Element::XpFill)->width, engine::Val::px(330));
    EXPECT_EQ(hud.label(hud::Label::Gold), "12,345");
    EXPECT_EQ(hud.label(hud::Label::RunTimer), "125:07");
    EXPECT_EQ(hud.element(hud::Element::BossBar, 0)->display, engine::Display::Flex);
    EXPECT_EQ(hud.element(hud::Element::BossBar, 1)->display, engine::Display::None);
    EXPECT_EQ(hud.element(hud::Element::BossFill, 0)->width, engine::Val::px(354));
    EXPECT_NE(hud.label(hud::Label::Boss).find("HP"), std::string::npos);
}

// Compact windows, measured with the game font and drawn as the adaptive layout scales the
// hotbar group and the buff strip: five boss bars stay clear of the minimap and of the buff
// tiles that show, narrowing no further than they need, a seven-digit gold count keeps from
// the chest icon the gap it keeps from its own, and the controls hint stays clear of the
// hotbar group with its rage bar and breaks only between its items.
TEST(hud_tree, compact_windows_keep_boss_bars_gold_and_the_controls_hint_clear) {
    // Window sizes are physical pixels and bar_width is the drawn width. At 1024 wide without
    // buffs, a 424 pixel bar centred on 512 ends at 724, so with the required gap the minimap
    // starts at 735.5 or later. Eight buffs cut the bar to 304; its left edge is then 360, and the
    // tiles must end by 348.5.
    const struct {
        glm::vec2 window;
        float factor;
        std::size_t buffs;
        float bar_width;
    } cases[] = {
        {{1024, 720}, 1.0f, 0, 424.0f}, {{1280, 800}, 1.0f, 0, 546.0f},  {{1280, 800}, 1.25f, 0, 546.0f},
        {{1024, 720}, 1.0f, 8, 304.0f}, {{1280, 800}, 1.25f, 8, 386.0f}, {{1280, 800}, 1.25f, 3, 546.0f},
    };
    for (const auto& c : cases) {
        const std::string at =
            fmt::format("{}x{} at scale {} with {} buffs", c.window.x, c.window.y, c.factor, c.buffs);
        engine::App app;
        engine::World& world = app.world();
        hud_fixture::build(world, c.window, game_font::load(world));
        engine::WindowSettings settings;
        settings.resolution.scale_factor_override = c.factor;
        settings.resolution.set_physical_resolution(static_cast<std::uint32_t>(c.window.x),
                                                    static_cast<std::uint32_t>(c.window.y));
        // Replaces the viewport from the fixture, whose factor was 1.
        world.insert_resource(engine::UiViewport{{settings.resolution.width, settings.resolution.height}, c.factor});
        world.spawn(settings, engine::PrimaryWindow{});
        world.resource<hud::UiState>().started = true;
        world.resource<gameplay::Session>().paused = false;
        auto& s = world.resource<combat::RunState>();
        s.progress.gold = 1234567;
        s.progress.ranks[33] = 1;  // the rage bar shows
        for (std::uint64_t row = 0; row < 5; ++row) forest_run::spawn_boss(s, row, {2.0f * row, 0, -6});
        // Up to eight buffs, one of each kind, in the strip's order.
        if (c.buffs >= 1) s.berserk = 6.0f;
        if (c.buffs >= 2) s.arsenal.buffs.push_back(timed_buff(9, 4.0f));
        if (c.buffs >= 3) s.haste = 12.0f;
        if (c.buffs >= 4) s.arsenal.shield = 10.0f, s.arsenal.shield_timer = 7.0f;
        // This step adds four buffs at once, so a case may ask for 0 to 4 or for 8; 5, 6 or 7
        // would leave four buffs and stop at the count check below.
        if (c.buffs >= 8) {
            s.arsenal.buffs.push_back(timed_buff(11, 3.0f));
            s.arsenal.buffs.push_back(timed_buff(6, 9.0f));
            s.magnet = 5.0f;
            s.arsenal.buffs.push_back(timed_buff(12, 8.0f));
        }
        ASSERT_EQ(buff_hud::collect_buffs(s, true).size(), c.buffs) << at;
        app.add_plugins(menu_layout::MenuLayoutPlugin{});
        app.add_systems(engine::PreUpdate, hud::match_interface_scale);
        app.add_systems(engine::Update,
                        engine::chain(hud::play_layer_visibility, hud::update_hud, buff_hud::update_buff_strip));
        // Two rounds are run because the layout follows app.update: only in the second can the
        // systems see sizes computed in the first.
        for (int frame = 0; frame < 2; ++frame) {
            app.update();
            engine::update_ui_layout(world);
        }

        const auto drawn = [&](engine::Entity entity) {
            return engine::screen_rect(*world.get<engine::ComputedNode>(entity),
                                       world.get<engine::UiGlobalTransform>(entity));
        };
        // tag_kind serves only for its type: hud::Element{}, hud::Label{} or hud::Picture{}
        // selects the component to search. A miss uses ADD_FAILURE, because the ASSERT macros
        // return no value and do not compile in a lambda that returns an entity.
        const auto tagged = [&](auto tag_kind, auto kind, std::uint64_t index = 0) {
            using Tag = decltype(tag_kind);
            for (auto [entity, tag] : world.query<engine::Entity, const Tag&>())
                if (tag.kind == kind && tag.index == index) return entity;
            ADD_FAILURE() << "no node of kind " << static_cast<int>(kind);
            return engine::Entity{};
        };
        const auto rect = [&](auto tag_kind, auto kind, std::uint64_t index = 0) {
            return drawn(tagged(tag_kind, kind, index));
        };
        // Separation along one axis is enough, and touching edges count as apart: x ranges 0 to 10
        // and 10 to 20 do not overlap.
        const auto apart = [](engine::UiScreenRect a, engine::UiScreenRect b) {
            return a.max.x <= b.min.x || b.max.x <= a.min.x || a.max.y <= b.min.y || b.max.y <= a.min.y;
        };

        const engine::UiScreenRect minimap = rect(hud::Element{}, hud::Element::Minimap);
        std::vector<engine::UiScreenRect> tiles;
        for (auto [entity, tile, node] : world.query<engine::Entity, const buff_hud::Tile&, const engine::Node&>())
            if (node.display == engine::Display::Flex) tiles.push_back(drawn(entity));
        ASSERT_EQ(tiles.size(), c.buffs) << at;
        for (std::uint64_t i = 0; i < 5; ++i) {
            const engine::UiScreenRect bar = rect(hud::Element{}, hud::Element::BossBar, i);
            EXPECT_GT(bar.max.y, bar.min.y) << "bar " << i << " is shown at " << at;
            EXPECT_TRUE(apart(bar, minimap)) << "bar " << i << " runs under the minimap at " << at;
            // Stricter than the overlap check: the gap is measured along x, so a bar cannot pass
            // by lying above or below the minimap.
            EXPECT_GE(minimap.min.x - bar.max.x, 11.5f) << "bar " << i << " at " << at;
            for (const engine::UiScreenRect& tile : tiles) {
                EXPECT_TRUE(apart(bar, tile)) << "bar " << i << " runs under a buff tile at " << at;
                EXPECT_GE(bar.min.x - tile.max.x, 11.5f) << "bar " << i << " crowds a buff tile at " << at;
            }
            EXPECT_NEAR((bar.min.x + bar.max.x) / 2.0f, c.window.x / 2.0f, 0.6f) << at;
            EXPECT_NEAR(bar.max.x - bar.min.x, c.bar_width, 0.5f) << "bar " << i << " at " << at;
        }

        ASSERT_EQ(
            [&] {
                for (auto [label, text] : world.query<const hud::Label&, const engine::Text&>())
                    if (label.kind == hud::Label::Gold) return text.full_text();
                return std::string();
            }(),
            "1,234,567");
        // Texts as drawn: a node keeps its width while its text runs past it.
        const auto text_rect = [&](engine::Entity entity) {
            engine::UiScreenRect r = drawn(entity);
            const auto* transform = world.get<engine::UiGlobalTransform>(entity);
            // The text's own width is unscaled, so it is multiplied by the transform's horizontal
            // scale, or by 1 where there is no transform.
            r.max.x =
                r.min.x + world.get<engine::TextLayoutInfo>(entity)->size.x * (transform ? transform->scale.x : 1.0f);
            return r;
        };
        const engine::UiScreenRect gold = text_rect(tagged(hud::Label{}, hud::Label::Gold));
        const engine::UiScreenRect chest = rect(hud::Picture{}, hud::Picture::ChestIcon);
        const engine::Entity panel = tagged(hud::Element{}, hud::Element::ResourcePanel);
        // The icon is taken as the panel's first child, so this depends on the order of the
        // panel's children.
        const engine::UiScreenRect gold_icon = drawn(world.children_of(panel).front());
        // If the gold icon and the count are 6 pixels apart, for example, the count must end at
        // least 6 pixels before the chest icon. The 0.01 absorbs float rounding.
        EXPECT_GE(chest.min.x - gold.max.x, gold.min.x - gold_icon.max.x - 0.01f)
            << "the gold count crowds the chest icon at " << at;
        EXPECT_LE(chest.max.x, rect(hud::Label{}, hud::Label::ChestPrice).min.x);
        EXPECT_LE(text_rect(tagged(hud::Label{}, hud::Label::ChestPrice)).max.x, c.window.x);

        // Every shown node of the hotbar group, the rage bar among them.
        // The hint as drawn, all its lines.
        const engine::Entity hint = tagged(hud::Element{}, hud::Element::ControlsHint);
        engine::UiScreenRect hint_rect = drawn(hint);
        hint_rect.max = hint_rect.min + world.get<engine::TextLayoutInfo>(hint)->size;
        EXPECT_GT(hint_rect.max.x, hint_rect.min.x) << at;
        EXPECT_LE(hint_rect.max.y, c.window.y) << at;
        // Lines as laid out (one glyph a character here, spaces drawn as none): each holds whole
        // items, none starts with the bar.
        const std::string hint_text = world.get<engine::Text>(hint)->full_text();
        const auto& glyphs = world.get<engine::TextLayoutInfo>(hint)->glyphs;
        // The loop below pairs characters with glyphs by index and skips spaces, so with unequal
        // counts it would read the wrong glyph or run past the end.
        ASSERT_EQ(glyphs.size(), hint_text.size() - static_cast<std::size_t>(std::ranges::count(hint_text, ' '))) << at;
        std::vector<std::string> lines;
        std::size_t g = 0;
        for (const char letter : hint_text) {
            if (letter != ' ') {
                // A change in vertical origin between neighbouring glyphs marks a wrapped line. In
                // "WASD Move | E" the first item is glyphs 0 to 7, the bar is 8 and E is 9. A
                // space at a break joins the line before it. The text has to begin with a visible
                // character, since that opens the first line.
                if (g == 0 || glyphs[g].origin.y != glyphs[g - 1].origin.y) lines.emplace_back();
                ++g;
            }
            lines.back() += letter;
        }
        const std::vector<std::string> items = {"WASD Move", "E Inventory", "Walk into chests", "Esc Pause"};
        std::size_t next = 0;
        for (std::string line : lines) {
            EXPECT_NE(line.front(), '|') << "a hint line starts with the separator at " << at << ": " << line;
            while (!line.empty() && (line.back() == ' ' || line.back() == '|')) line.pop_back();
            while (!line.empty() && (line.front() == ' ' || line.front() == '|')) line.erase(0, 1);
            // Joins whole items until they are at least as long as the trimmed line. For "WASD
            // Move | E Inventory", 23 characters, the first item gives 9 and the second brings it
            // to 23. A line cut to "Walk into" would be rebuilt as "Walk into chests" and differ.
            // next is not reset between lines, so the items must come in order.
            std::string whole;
            for (std::size_t first = next; next < items.size() && whole.size() < line.size(); ++next)
                whole += (next > first ? " | " : "") + items[next];
            EXPECT_EQ(line, whole) << "a hint item is split across lines at " << at;
        }
        // A hint that lost its last items could still match line by line, so the number used up is
        // checked too.
        EXPECT_EQ(next, items.size()) << at;
        const engine::Entity frame = world.parent_of(tagged(hud::Element{}, hud::Element::RageBar));
        ASSERT_TRUE(world.get<engine::ComputedNode>(tagged(hud::Element{}, hud::Element::RageBar))->displayed);
        std::size_t parts = 0;
        for (const engine::Entity part : world.children_of(frame)) {
            const auto* node = world.get<engine::ComputedNode>(part);
            // Hidden or empty nodes have nothing the hint could cover. parts counts the others, so
            // that skipping every child fails the test.
            if (!node->displayed || node->size.x <= 0.0f || node->size.y <= 0.0f) continue;
            ++parts;
            EXPECT_TRUE(apart(hint_rect, drawn(part)))
                << "the controls hint runs into the hotbar group at " << at << ": hint " << hint_rect.min.x << ","
                << hint_rect.min.y << " - " << hint_rect.max.x << "," << hint_rect.max.y << ", node "
                << drawn(part).min.x << "," << drawn(part).min.y;
        }
        EXPECT_GT(parts, 0u) << at;
    }
}

// Offers the three cards show: weapon upgrades with one modifier each.
void offer(combat::RunState& state, const std::array<std::uint64_t, 3>& upgrades, std::uint64_t rarity) {
    auto& p = state.progress;
    for (std::size_t place = 0; place < 3; ++place) {
        const auto slot = progression::weapon_slot(upgrades[place]);
        // A failed ASSERT leaves only this function; the calling test goes on.
        ASSERT_TRUE(slot) << upgrades[place];
        auto kinds = progression::eligible_weapon_mods(p, *slot);
        // The minimum matters when no modifier is eligible, since resizing an empty list to 1
        // would create one from nothing.
        kinds.resize(std::min<std::size_t>(kinds.size(), 1));
        p.offers[place] = upgrades[place];
        p.offer_details[place] = progression::make_offer(p, *slot, rarity, kinds);
    }
}

// Level-up cards on a short and a desktop window, with the game font and the adaptive
// layout: each icon keeps its set size when the texts fill the card, and the three titles
// share one row.
TEST(hud_tree, card_icons_keep_their_size_and_the_titles_share_a_row) {
    const struct {
        glm::vec2 window;
        float icon;
    } cases[] = {{{1024, 640}, 48.0f}, {{1280, 800}, 88.0f}};
    // Jagged Edge's texts are among the longest; the others are short beside it.
    const std::array<std::array<std::uint64_t, 3>, 2> rows = {{{31, 0, 9}, {9, 31, 27}}};
    for (const auto& c : cases)
        for (const auto& upgrades : rows) {
            engine::App app;
            engine::World& world = app.world();
            hud_fixture::build(world, c.window, game_font::load(world));
            engine::WindowSettings settings;
            settings.resolution.scale_factor_override = 1.0f;
            settings.resolution.set_physical_resolution(static_cast<std::uint32_t>(c.window.x),
                                                        static_cast<std::uint32_t>(c.window.y));
            world.insert_resource(engine::UiViewport{c.window, 1.0f});
            world.spawn(settings, engine::PrimaryWindow{});
            world.resource<hud::UiState>().started = true;
            world.resource<gameplay::Session>().paused = false;
            auto& s = world.resource<combat::RunState>();
            // Five points reach level 2 and open the card choice. The fixed offers are written
            // afterwards, so that they are the cards shown.
            forest_run::grant_xp(s, 5);
            offer(s, upgrades, 3);
            app.add_plugins(menu_layout::MenuLayoutPlugin{});
            app.add_systems(engine::PreUpdate, hud::match_interface_scale);
            app.add_systems(engine::Update, engine::chain(hud::play_layer_visibility, hud::update_hud));
            for (int frame = 0; frame < 2; ++frame) {
                app.update();
                engine::update_ui_layout(world);
            }
            const std::string at = fmt::format("{}x{} with {} first", c.window.x, c.window.y, upgrades[0]);
            std::array<float, 3> title_tops{};
            std::array<float, 3> footer_bottoms{};
            std::array<float, 3> card_bottoms{};
            float tools_top = 0.0f;
            std::size_t icons = 0;
            // Edges are stored by index, as a query need not return the cards in order. The
            // continue has to follow the two collecting lines, which concern other kinds of
            // element.
            for (auto [element, node, transform] :
                 world.query<const hud::Element&, const engine::ComputedNode&, const engine::UiGlobalTransform*>()) {
                const engine::UiScreenRect r = engine::screen_rect(node, transform);
                if (element.kind == hud::Element::Card) card_bottoms.at(element.index) = r.max.y;
                if (element.kind == hud::Element::ChoiceTools) tools_top = r.min.y;
                if (element.kind != hud::Element::CardIconFrame) continue;
                ++icons;
                EXPECT_NEAR(r.max.x - r.min.x, c.icon, 0.6f) << "icon " << element.index << " at " << at;
                EXPECT_NEAR(r.max.y - r.min.y, c.icon, 0.6f) << "icon " << element.index << " at " << at;
            }
            EXPECT_EQ(icons, 3u) << at;
            for (auto [label, node, transform] :
                 world.query<const hud::Label&, const engine::ComputedNode&, const engine::UiGlobalTransform*>()) {
                if (label.kind == hud::Label::CardTitle)
                    title_tops.at(label.index) = engine::screen_rect(node, transform).min.y;
                if (label.kind == hud::Label::CardFooter)
                    footer_bottoms.at(label.index) = engine::screen_rect(node, transform).max.y;
            }
            // Compared exactly, without a tolerance: a title pushed even slightly by longer texts
            // in its card counts as a failure.
            EXPECT_EQ(title_tops[0], title_tops[1]) << at;
            EXPECT_EQ(title_tops[0], title_tops[2]) << at;
            // The longest card's texts stay inside it, and the cards above the reroll row.
            for (std::size_t i = 0; i < 3; ++i) {
                // Screen y grows downwards, so a bottom edge that is smaller or equal lies inside.
                // tools_top starts at 0, which makes the second check fail if the reroll row was
                // not found.
                EXPECT_LE(footer_bottoms[i], card_bottoms[i]) << "footer " << i << " at " << at;
                EXPECT_LE(card_bottoms[i], tools_top) << "card " << i << " at " << at;
            }
        }
}

TEST(hud_tree, a_level_up_hides_the_play_layer_and_shows_the_cards) {
    Hud hud;
    hud.world.resource<hud::UiState>().started = true;
    hud.world.resource<gameplay::Session>().paused = false;
    forest_run::grant_xp(hud.state(), 5);
    hud.frame();
    std::size_t layers = 0;
    for (auto [visibility, root] : hud.world.query<const engine::Visibility&, const hud::PlayingHud&>()) {
        (void)root;
        ++layers;
        EXPECT_EQ(visibility, engine::Visibility::Hidden);
    }
    EXPECT_EQ(layers, 1u);
    EXPECT_EQ(hud.element(hud::Element::ChoicePanel)->display, engine::Display::Flex);
    EXPECT_EQ(hud.element(hud::Element::Overlay)->display, engine::Display::None);
    EXPECT_EQ(hud.label(hud::Label::ChoiceHeading), "Level 2 reached!");
    EXPECT_FALSE(hud.label(hud::Label::CardTitle, 0).empty());
    // The large map keeps the play layer while it pauses the game.
    hud.state().progress.pending = 0;
    hud.world.resource<gameplay::Session>().paused = true;
    hud.world.resource<hud::UiState>().large_map = true;
    hud.frame();
    layers = 0;
    for (auto [visibility, root] : hud.world.query<const engine::Visibility&, const hud::PlayingHud&>()) {
        (void)root;
        ++layers;
        EXPECT_EQ(visibility, engine::Visibility::Inherited);
    }
    EXPECT_EQ(layers, 1u);
}

}  // namespace

namespace {

TEST(hud_layers, the_buff_strip_hides_with_the_play_layer) {
    Hud hud;
    int tiles = 0;
    for (auto [entity, tile] : hud.world.query<engine::Entity, const buff_hud::Tile&>()) {
        (void)tile;
        ++tiles;
        bool under_play_layer = false;
        // Climbs from the tile towards the root, remembering whether an ancestor carries
        // PlayingHud, and ends at the first entity without a Parent. Visibility is inherited, so a
        // tile below the layer hides with it.
        for (engine::Entity at = entity; const auto* parent = hud.world.get<engine::Parent>(at); at = parent->get())
            under_play_layer = under_play_layer || hud.world.has<hud::PlayingHud>(parent->get());
        EXPECT_TRUE(under_play_layer);
    }
    // The build spawns all the tiles up front, even though this run has no buffs.
    EXPECT_EQ(tiles, 8);
}

TEST(hud_layers, a_toast_shows_above_the_results_screen) {
    Hud hud;
    int canvases = 0;
    for (auto [z, canvas] : hud.world.query<const engine::GlobalZIndex&, const run_results::ResultCanvas&>()) {
        (void)canvas;
        ++canvases;
        EXPECT_GT(toasts::TOAST_LAYER, z.value);
    }
    EXPECT_EQ(canvases, 1);
}

TEST(hud_checks, a_column_off_centre_a_number_off_its_row_and_a_stray_rage_bar_are_caught) {
    Hud hud;
    hud.world.resource<hud::UiState>().started = true;
    hud.world.resource<gameplay::Session>().paused = false;
    hud.frame();
    // The checks have to pass on an untouched HUD first; otherwise the faults reported later would
    // prove nothing.
    EXPECT_EQ(hud_checks::central_column_fault(hud.world), std::nullopt);
    EXPECT_EQ(hud_checks::vital_numbers_fault(hud.world), std::nullopt);
    EXPECT_EQ(hud_checks::rage_display_fault(hud.world), std::nullopt);
    // The break moves one anchor and leaves the other two at the centre. The changes go straight
    // into the components and no frame() follows, so the checks read them as they stand.
    for (auto [transform, anchor] : hud.world.query<engine::UiGlobalTransform&, const hud::HudAnchor&>()) {
        (void)anchor;
        transform.translation.x += 2.0f;
        break;
    }
    for (auto [transform, label] : hud.world.query<engine::UiGlobalTransform&, const hud::Label&>())
        if (label.kind == hud::Label::Shield) transform.translation.x += 2.0f;
    // This run has no rank that shows the rage bar, so forcing it to Flex makes it a stray one.
    for (auto [node, element] : hud.world.query<engine::Node&, const hud::Element&>())
        if (element.kind == hud::Element::RageBar) node.display = engine::Display::Flex;
    EXPECT_NE(hud_checks::central_column_fault(hud.world), std::nullopt);
    EXPECT_NE(hud_checks::vital_numbers_fault(hud.world), std::nullopt);
    EXPECT_NE(hud_checks::rage_display_fault(hud.world), std::nullopt);
    // Nothing of the play layer is on screen while paused.
    hud.world.resource<gameplay::Session>().paused = true;
    // The bar still has display Flex here; it no longer counts as a fault because its whole layer
    // is hidden.
    hud::play_layer_visibility(hud.world);
    EXPECT_EQ(hud_checks::rage_display_fault(hud.world), std::nullopt);
}

// The play layer and the adaptive menus on a window of 1920 x 1080 physical pixels whose
// desktop scales by `factor`: one interface pixel stays one physical pixel.
struct ScaledHud {
    // world refers into app, so app has to be declared first: members are initialised in
    // declaration order.
    engine::App app;
    engine::World& world = app.world();
    explicit ScaledHud(float factor) {
        hud_fixture::build(world, {1920.0f, 1080.0f});
        engine::WindowSettings window;
        // For a factor of 1.5 the interface scale has to become 1 / 1.5, about 0.667, so that the
        // two multiply to 1.
        window.resolution.scale_factor_override = factor;
        window.resolution.set_physical_resolution(1920, 1080);
        world.insert_resource(engine::UiViewport{{window.resolution.width, window.resolution.height}, factor});
        world.spawn(window, engine::PrimaryWindow{});
        world.resource<hud::UiState>().started = true;
        world.resource<gameplay::Session>().paused = false;
        app.add_plugins(menu_layout::MenuLayoutPlugin{});
        app.add_systems(engine::PreUpdate, hud::match_interface_scale);
        app.add_systems(engine::Update, engine::chain(hud::play_layer_visibility, hud::update_hud));
        app.update();
        engine::update_ui_layout(world);
    }
};

// Before the first run the overlay offers its start form only where a test plays the run
// itself; beside a menu test the armory is the main menu, as without any test.
TEST(hud_tree, the_start_form_shows_only_when_a_test_plays_the_run_without_the_menus) {
    struct Case {
        launch::LaunchOptions options;
        engine::Display overlay;
    };
    // A smoke or scene test alone brings up the start form. With menu_test set it stays hidden in
    // each combination listed, as it does with no options.
    const Case cases[] = {
        {{}, engine::Display::None},
        {{.smoke_test = true}, engine::Display::Flex},
        {{.scene_test = true}, engine::Display::Flex},
        {{.menu_test = true}, engine::Display::None},
        {{.menu_test = true, .smoke_test = true}, engine::Display::None},
        {{.menu_test = true, .forest_test = true}, engine::Display::None},
        {{.menu_test = true, .scene_test = true}, engine::Display::None},
    };
    for (const Case& c : cases) {
        Hud hud;
        hud.world.insert_resource(launch::ProbeStatus{.ready = true});
        hud.world.insert_resource(c.options);
        hud.world.resource<gameplay::Session>().paused = true;
        hud.frame();
        // The message prints the flags as digits in the order menu, smoke, forest, scene: 1010 is
        // a menu test with a forest test.
        EXPECT_EQ(hud.element(hud::Element::Overlay)->display, c.overlay)
            << c.options.menu_test << c.options.smoke_test << c.options.forest_test << c.options.scene_test;
    }
}

TEST(hud_scale, on_a_scaled_display_the_interface_keeps_physical_pixels) {
    // Factor 1 supplies the sizes to compare with. They are matched by position in the query,
    // which relies on each world being built the same way.
    ScaledHud reference(1.0f);
    std::vector<glm::vec2> sizes;
    for (auto [node, anchor] : reference.world.query<const engine::ComputedNode&, const hud::HudAnchor&>()) {
        (void)anchor;
        sizes.push_back(node.size);
    }
    ASSERT_EQ(sizes.size(), 3u);
    for (const float factor : {1.0f, 1.25f, 1.5f, 2.0f}) {
        ScaledHud hud(factor);
        EXPECT_NEAR(hud.world.resource<engine::UiScale>().value, 1.0f / factor, 1e-6f);
        // The central column is laid out at the same size and stays in the middle of the
        // window, where it is drawn (the hotbar's panel is an adaptive menu, scaled up).
        std::size_t i = 0;
        for (auto [node, transform, anchor] :
             hud.world.query<const engine::ComputedNode&, const engine::UiGlobalTransform&, const hud::HudAnchor&>()) {
            (void)anchor;
            // 960 is half of 1920. Scaling a node up enlarges its rounding error as well, so the
            // tolerance grows with the scale.
            EXPECT_NEAR(transform.translation.x, 960.0f, 0.6f * transform.scale.x) << factor;
            EXPECT_EQ(node.size, sizes.at(i++)) << factor;
        }
        EXPECT_EQ(i, sizes.size()) << factor;
        EXPECT_EQ(hud_checks::central_column_fault(hud.world), std::nullopt) << factor;
        // Every adaptive menu root shown, scaled about its centre, covers the window exactly.
        int menus = 0;
        for (auto [node, transform, marker] :
             hud.world.query<const engine::ComputedNode&, const engine::UiGlobalTransform&,
                             const menu_layout::AdaptiveMenu&>()) {
            (void)marker;
            // Roots that are not displayed are skipped, and the count after the loop makes sure
            // that at least one was measured.
            if (!node.displayed) continue;
            ++menus;
            const auto rect = engine::screen_rect(node, &transform);
            EXPECT_NEAR(rect.min.x, 0.0f, 0.6f) << factor;
            EXPECT_NEAR(rect.min.y, 0.0f, 0.6f) << factor;
            EXPECT_NEAR(rect.max.x, 1920.0f, 0.6f) << factor;
            EXPECT_NEAR(rect.max.y, 1080.0f, 0.6f) << factor;
        }
        EXPECT_GT(menus, 0);
    }
}

// A drift of the scale factor below a thousandth leaves the interface scale alone.
TEST(hud_scale, a_tiny_drift_of_the_scale_factor_is_ignored) {
    // A factor of 1.5 gives a scale of about 0.6667. At 1.5005 it would be about 0.6664, which
    // EXPECT_FLOAT_EQ tells apart, so equality shows that the old value was kept. The later change
    // to 1.25 is large enough to count and gives 1 / 1.25 = 0.8.
    ScaledHud hud(1.5f);
    for (engine::WindowSettings& window : hud.world.query<engine::WindowSettings&>())
        window.resolution.scale_factor_override = 1.5005f;
    hud::match_interface_scale(hud.world);
    EXPECT_FLOAT_EQ(hud.world.resource<engine::UiScale>().value, 1.0f / 1.5f);
    for (engine::WindowSettings& window : hud.world.query<engine::WindowSettings&>())
        window.resolution.scale_factor_override = 1.25f;
    hud::match_interface_scale(hud.world);
    EXPECT_FLOAT_EQ(hud.world.resource<engine::UiScale>().value, 0.8f);
}

}  // namespace

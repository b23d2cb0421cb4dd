// The armory pages laid out with the game font at the sizes where texts and controls used to
// leave their panels: the details card's longest title, the compact collection log and the
// compact codex's section titles.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "armory/armory.hpp"
#include "armory/armory_screen.hpp"
#include "armory_fixture.hpp"
#include "catalogues/items/amulets.hpp"
#include "catalogues/items/equipment.hpp"
#include "engine/ui/ui_layout.hpp"
#include "hud/game_font.hpp"

namespace {

// Holds a whole armory screen without a window: a world, a profile and the state to lay out. Set
// armory and store first, then call build, and only then measure. The images are declared before
// the icon cache because the cache is made from them.
struct Laid {
    engine::World world;
    engine::Assets<engine::Image> images;
    hud::IconCache icons = armory_fixture::icons(images);
    profile::ProfileStore store = armory_fixture::store();
    combat::ForestData forest = combat::builtin_forest_data();
    armory::Armory armory;
    std::optional<engine::Entity> root;

    // The real font has to be loaded before the first build, since the measured widths of the
    // texts come from it.
    Laid() { icons.font = game_font::load(world); }

    void build(glm::vec2 window) {
        armory.width = static_cast<std::uint32_t>(window.x);
        armory.height = static_cast<std::uint32_t>(window.y);
        // The scale factor is 1, so the sizes and margins in these tests are the same in layout
        // units and in pixels.
        world.insert_resource(engine::UiViewport{window, 1.0f});
        engine::CommandQueue queue;
        engine::Commands commands(world, queue);
        // Each build replaces the tree, as the armory's rebuild does.
        if (root) commands.entity(*root).despawn();
        root = armory_view::build_armory_screen(commands, icons, armory, store.data, forest, {}, true);
        // The spawned nodes exist only after the queue is applied, and they have sizes and
        // positions only after the layout pass, so these two steps can't change places.
        queue.apply(world);
        engine::update_ui_layout(world);
    }
    // The rectangle of the node's box on the screen. A text can be drawn wider than its box, which
    // is why the tests also check drawn_width.
    engine::UiScreenRect rect(engine::Entity e) const {
        return engine::screen_rect(*world.get<engine::ComputedNode>(e), world.get<engine::UiGlobalTransform>(e));
    }
    // Finds the first text whose full content matches exactly. A miss is recorded as a failure,
    // but the test goes on with an empty entity, so the failure message is the first thing to look
    // at.
    engine::Entity text(std::string_view content) {
        for (auto [entity, t] : world.query<engine::Entity, const engine::Text&>())
            if (t.full_text() == content) return entity;
        ADD_FAILURE() << "no text " << content;
        return engine::Entity{};
    }
    // The width the text's lines take, as drawn.
    float drawn_width(engine::Entity e) const { return world.get<engine::TextLayoutInfo>(e)->size.x; }
};

// Every amulet and piece of jewelry seen, so that the codex shows their real titles.
void see_everything(meta_progress::MetaProgress& meta) {
    // The keys are a kind and a row number, such as "amulet:0", and must be spelled the way the
    // codex looks them up.
    for (std::size_t r = 0; r < amulets::DEFINITIONS->size(); ++r) meta.seen.push_back("amulet:" + std::to_string(r));
    for (std::size_t r = 0; r < equipment::JEWELRY->size(); ++r) meta.seen.push_back("jewelry:" + std::to_string(r));
}

// The title is everything before the first blank line. Without a blank line find gives npos, and
// substr then returns the whole text.
std::string title_of(const std::string& details) { return details.substr(0, details.find("\n\n")); }

// The title is searched for at run time instead of being written down, so the test follows the
// catalogues when a longer name is added. Length is counted in bytes, which stands in for the
// drawn width.
TEST(compact_layout, the_longest_item_title_wraps_inside_the_details_card) {
    Laid laid;
    see_everything(laid.store.data.meta);
    // The longest title of the forest pieces of every class and of the codex entries.
    std::uint64_t page = 1, entry = 0;
    std::string longest;
    for (class_progression::ClassId c = 0; c <= 9; ++c) {
        class_progression::select_class(laid.store.data.meta, c);
        for (std::uint64_t s = 0; s < 5; ++s) {
            const std::string t = title_of(armory::details_text(1, s, laid.store.data, laid.forest));
            // The class and the slot are packed into one number, as slot + 100 * class: slot 3 of
            // class 7 becomes 703, and is unpacked below with 703 / 100 = 7 and 703 % 100 = 3. The
            // commas keep all three assignments under the if.
            if (t.size() > longest.size()) longest = t, page = 1, entry = s + 100 * c;
        }
    }
    // Codex entries for jewelry and amulets are numbered on from 135, so the two table sizes give
    // the end of the range.
    const std::uint64_t codex_end = 135 + equipment::JEWELRY->size() + amulets::DEFINITIONS->size();
    for (std::uint64_t s = 135; s < codex_end; ++s) {
        const std::string t = title_of(armory::details_text(3, s, laid.store.data, laid.forest));
        if (t.size() > longest.size()) longest = t, page = 3, entry = s;
    }
    // The search loop leaves the last class selected, so the class that owns the title has to be
    // selected again before its page is built.
    if (page == 1)
        class_progression::select_class(laid.store.data.meta, static_cast<class_progression::ClassId>(entry / 100));
    laid.armory.page = page;
    laid.armory.selection = page == 1 ? entry % 100 : entry;

    for (const glm::vec2 window :
         {glm::vec2(1024, 720), glm::vec2(1280, 800), glm::vec2(1600, 1000), glm::vec2(1920, 1080)}) {
        laid.build(window);
        const engine::Entity title = laid.text(longest);
        // The walk upwards relies on the title lying in a column, the column in the card and the
        // card in its panel. An extra wrapper node would make these checks measure the wrong box.
        const engine::Entity column = laid.world.parent_of(title);
        const engine::Entity card = laid.world.parent_of(column);
        const engine::UiScreenRect box = laid.rect(card);
        const engine::UiScreenRect text = laid.rect(title);
        // Inside the card's border and padding (13 on each side), and as wide as drawn.
        EXPECT_LE(text.max.x, box.max.x - 13.0f + 0.5f) << longest << " leaves its card at " << window.x;
        // The box alone could fit while an unwrapped line runs out of it, so the drawn width is
        // measured from the same left edge. The 0.5 allows for rounding in the layout.
        EXPECT_LE(text.min.x + laid.drawn_width(title), box.max.x - 13.0f + 0.5f) << longest << " at " << window.x;
        EXPECT_LE(box.max.x, laid.rect(laid.world.parent_of(card)).max.x) << "the card leaves its panel";
    }
}

// Every child of each of the page's three panels ends inside the panel's padding.
void expect_children_inside(Laid& laid, engine::Entity body, std::string_view page) {
    for (const engine::Entity panel : laid.world.children_of(body)) {
        const engine::UiScreenRect box = laid.rect(panel);
        std::size_t shown = 0;
        for (const engine::Entity child : laid.world.children_of(panel)) {
            // Nodes that aren't displayed take no room, so their rectangles say nothing about the
            // fit.
            if (!laid.world.get<engine::ComputedNode>(child)->displayed) continue;
            ++shown;
            const engine::UiScreenRect r = laid.rect(child);
            // The padding below is 16, so a panel from 100 to 600 lets its children end at 584,
            // plus half a pixel for rounding.
            EXPECT_LE(r.max.y, box.max.y - 16.0f + 0.5f)
                << page << ": a control of a panel ends below it (panel " << box.min.y << " to " << box.max.y
                << ", control " << r.min.y << " to " << r.max.y << ")";
            EXPECT_GE(r.min.y, box.min.y);
        }
        // Without this count a panel with no displayed children would pass unnoticed.
        EXPECT_GT(shown, 0u) << page << ": a panel shows nothing";
    }
}

TEST(compact_layout, the_compact_collection_log_keeps_its_buttons_and_bar_in_their_panels) {
    // 1024 x 640 and 1093 x 614 are 1280 x 800 and 1366 x 768 at an interface scale of 1.25.
    for (const glm::vec2 window :
         {glm::vec2(1024, 720), glm::vec2(1199, 720), glm::vec2(1024, 640), glm::vec2(1093, 614)}) {
        // A fresh world for every size, so that no state from the previous window carries over.
        Laid laid;
        // A class without class gear shows the forest leather set; none of it found.
        class_progression::select_class(laid.store.data.meta, 2);
        laid.store.data.meta.class_gear.active_classes.clear();
        laid.store.data.meta.class_gear.legacy_imported = false;
        laid.armory.page = 1;
        laid.build(window);
        // The body row holds the worn appearance, the log and the details.
        const engine::Entity log_heading = laid.text("Collection log");
        // Three steps up from the heading lead to the body row. The assertion on its three
        // children stops the test if the nesting has changed and this is some other node.
        const engine::Entity body = laid.world.parent_of(laid.world.parent_of(laid.world.parent_of(log_heading)));
        ASSERT_EQ(laid.world.children_of(body).size(), 3u);
        expect_children_inside(laid, body, "collection log");
    }
}

TEST(compact_layout, compact_codex_section_titles_stay_in_their_column) {
    for (const glm::vec2 window : {glm::vec2(1024, 720), glm::vec2(1199, 720), glm::vec2(1280, 800)}) {
        Laid laid;
        laid.armory.page = 3;
        laid.build(window);
        std::size_t titles = 0;
        for (auto [entity, t] : laid.world.query<engine::Entity, const engine::Text&>()) {
            const std::string s = t.full_text();
            // Titles are recognised by their exact words, except the player's own class, which is
            // found by its suffix. The count after the loop fails if none is found any more.
            if (s.find(" - your class") == std::string::npos && s != "Swordmaster" && s != "Beastkeeper" &&
                s != "Treasure Hunter" && s != "SPECIAL ABILITIES" && s != "Explorer (legacy)")
                continue;
            ++titles;
            const engine::Entity column = laid.world.parent_of(entity);
            // The title column and the tile grid are children of the same row, and the grid is the
            // last of them.
            const engine::Entity grid = laid.world.children_of(laid.world.parent_of(column)).back();
            const engine::UiScreenRect text = laid.rect(entity);
            EXPECT_LE(text.min.x + laid.drawn_width(entity), laid.rect(column).max.x + 0.5f)
                << s << " leaves its title column at " << window.x;
            // The drawn title must also keep 12 clear of the grid, so a title that just fits its
            // column can still fail here.
            EXPECT_LE(text.min.x + laid.drawn_width(entity) + 12.0f, laid.rect(grid).min.x)
                << s << " touches its first tile at " << window.x;
        }
        EXPECT_GT(titles, 0u) << window.x;
    }
}

// W is among the widest letters, so 24 of them put far more strain on the layout than an ordinary
// name. Both pages are tried at rest and while typing, when the caption also has to fit the cursor
// bar.
TEST(compact_layout, a_name_of_24_wide_letters_stays_whole_inside_its_buttons_and_the_appearance_title) {
    const std::string name(24, 'W');
    for (const glm::vec2 window : {glm::vec2(1280, 800), glm::vec2(1024, 640)})
        for (const std::uint64_t page : {0u, 7u})
            for (const bool editing : {false, true}) {
                Laid laid;
                laid.store.data.meta.name = name;
                laid.armory.page = page;
                laid.armory.editing_name = editing;
                laid.armory.name_buffer = name;
                laid.build(window);
                const std::string where = "page " + std::to_string(page) + " at " + std::to_string(int(window.x)) +
                                          (editing ? ", typing" : "");
                std::size_t buttons = 0;
                for (auto [button, action] : laid.world.query<engine::Entity, const armory::ArmoryAction&>()) {
                    if (action.kind != armory::ArmoryAction::Name) continue;
                    ++buttons;
                    const engine::Entity caption = laid.world.children_of(button).front();
                    EXPECT_EQ(laid.world.get<engine::Text>(caption)->full_text(), editing ? name + "|" : name);
                    const engine::UiScreenRect box = laid.rect(button);
                    const engine::UiScreenRect text = laid.rect(caption);
                    // Between the label's margins of 12, and the button inside the column that holds it.
                    EXPECT_GE(text.min.x, box.min.x + 12.0f - 0.5f) << where;
                    EXPECT_LE(text.min.x + laid.drawn_width(caption), box.max.x - 12.0f + 0.5f) << where;
                    EXPECT_LE(box.max.x, laid.rect(laid.world.parent_of(button)).max.x + 0.5f) << where;
                    // A wrapped name would pass the width checks above, so the number of lines is
                    // checked as well.
                    EXPECT_EQ(laid.world.get<engine::TextLayoutInfo>(caption)->line_widths.size(), 1u) << where;
                }
                EXPECT_EQ(buttons, 1u) << where;
                if (page == 0) {
                    // The preview beside the name keeps its 30 % of the row.
                    std::size_t surfaces = 0;
                    for (auto [surface, node] : laid.world.query<engine::Entity, const engine::ComputedNode&,
                                                                 engine::With<armory::PreviewSurface>>()) {
                        ++surfaces;
                        // A long name in the same row could squeeze the preview. At a row width of
                        // 1000 it must stay within one pixel of 300.
                        EXPECT_NEAR(node.size.x,
                                    0.3f * laid.world.get<engine::ComputedNode>(laid.world.parent_of(surface))->size.x,
                                    1.0f)
                            << where;
                    }
                    EXPECT_EQ(surfaces, 1u) << where;
                }
                if (page == 7) {
                    // The middle panel's title: inside the panel's border and padding (17).
                    std::size_t titles = 0;
                    for (auto [entity, t] : laid.world.query<engine::Entity, const engine::Text&>()) {
                        // The same name can also be the caption of the button, so texts whose
                        // parent carries an action are passed over and only the title is left.
                        if (t.full_text() != name || laid.world.has<armory::ArmoryAction>(laid.world.parent_of(entity)))
                            continue;
                        ++titles;
                        const engine::UiScreenRect panel = laid.rect(laid.world.parent_of(entity));
                        const engine::UiScreenRect text = laid.rect(entity);
                        EXPECT_GE(text.min.x, panel.min.x + 17.0f - 0.5f) << where;
                        EXPECT_LE(text.min.x + laid.drawn_width(entity), panel.max.x - 17.0f + 0.5f) << where;
                    }
                    EXPECT_EQ(titles, 1u) << where;
                }
            }
}

}  // namespace

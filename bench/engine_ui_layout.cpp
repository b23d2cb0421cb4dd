// Laying out an interface of 2,000 nodes: a scrolling column of 100 rows,
// each a wrapping row of 19 growing cells with padding, margins and gaps.
#include <benchmark/benchmark.h>

#include "engine/prelude.hpp"
#include "engine/ui/flex_layout.hpp"
#include "engine/ui/ui_layout.hpp"

using namespace engine;

namespace {

// Used for the root in the 2,000-node and 200-label trees. It is one screen tall however many rows
// it holds. A hundred rows with cells at least 20 px high need over 2,000 px against 1080, so they
// run past its end and it has to scroll.
Node column_style() {
    Node n;
    n.width = Val::percent(100);
    n.height = Val::percent(100);
    n.flex_direction = FlexDirection::Column;
    n.overflow = Overflow::scroll_y();
    n.padding = UiRect::all(Val::px(8));
    n.row_gap = Val::px(4);
    return n;
}
Node row_style() {
    Node n;
    n.flex_wrap = FlexWrap::Wrap;
    n.column_gap = Val::px(2);
    n.row_gap = Val::px(2);
    n.padding = UiRect::all(Val::px(3));
    n.border = UiRect::all(Val::px(1));
    // Keeps each row at its own height. The rows together are taller than the column, and with
    // shrinking allowed the layout could press them together instead of letting them overflow.
    n.flex_shrink = 0;
    return n;
}
Node cell_style(int i) {
    Node n;
    // The basis cycles through 40, 50 ... 100 px: i = 6 gives 100 and i = 7 is back at 40. Over 19
    // cells that sums to 1,280 px, which leaves flex_grow room to share out at a 1920 px viewport.
    n.flex_basis = Val::px(40.0f + static_cast<float>(i % 7) * 10.0f);
    n.flex_grow = 1;
    n.min_height = Val::px(20);
    n.max_width = Val::percent(30);
    n.margin = UiRect::all(Val::px(1));
    n.align_self = i % 3 == 0 ? AlignSelf::Center : AlignSelf::Auto;
    return n;
}

void BM_flex_tree_2000_nodes(benchmark::State& state) {
    FlexTree tree;
    const FlexTree::Id root = tree.add(column_style());
    for (int r = 0; r < 100; ++r) {
        const FlexTree::Id row = tree.add(row_style());
        tree.add_child(root, row);
        for (int c = 0; c < 19; ++c) tree.add_child(row, tree.add(cell_style(c)));
    }
    // The same values as the UiViewport of the world benchmark, so the difference between the two
    // timings is the cost of going through entities.
    const LayoutContext context{{1920.0f, 1080.0f}, 1.0f};
    for (auto _ : state) {
        // The tree is built before the loop and its styles never change, so only the layout itself
        // is timed.
        tree.compute_root(root, context);
        benchmark::DoNotOptimize(tree.result(root).size);
    }
    // One root, 100 rows and 1,900 cells make 2,001.
    state.counters["nodes"] = static_cast<double>(tree.size());
}
BENCHMARK(BM_flex_tree_2000_nodes)->Unit(benchmark::kMillisecond);

// The same tree as entities: gathering, layout and writing the results back.
void BM_world_layout_2000_nodes(benchmark::State& state) {
    World world;
    world.insert_resource(UiViewport{{1920.0f, 1080.0f}, 1.0f});
    const Entity root = world.spawn(column_style());
    for (int r = 0; r < 100; ++r) {
        const Entity row = world.spawn(row_style());
        world.add_child(root, row);
        for (int c = 0; c < 19; ++c) world.add_child(row, world.spawn(cell_style(c)));
    }
    for (auto _ : state) {
        // No style changes between iterations, so this is the cost of repeated frames over a still
        // interface.
        update_ui_layout(world);
        benchmark::DoNotOptimize(world.get<ComputedNode>(root));
    }
    state.counters["nodes"] = static_cast<double>(world.entity_count());
}
BENCHMARK(BM_world_layout_2000_nodes)->Unit(benchmark::kMillisecond);

}  // namespace

#include <fstream>
#include <iterator>

#include "engine/ui/text.hpp"

namespace {

// One HUD label shaped and broken into lines.
void BM_layout_text_label(benchmark::State& state) {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    // If the file can't be opened, the two iterators are equal at once and the vector is empty, so
    // a missing font shows up only at the from_bytes check.
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Assets<Font> fonts;
    auto font = Font::from_bytes(std::move(bytes));
    if (!font) {
        state.SkipWithError("no font");
        return;
    }
    const Handle<Font> handle = fonts.add(std::move(*font));
    const Text text = Text::plain("Total damage: 18,801 in 02:30", TextFont{handle, 20.0f});
    for (auto _ : state) {
        TextLayoutInfo info = layout_text(text, fonts, nullptr, 1.0f, 200.0f);
        benchmark::DoNotOptimize(info.size);
    }
}
BENCHMARK(BM_layout_text_label)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// A HUD-like tree of 200 labels in wrapping rows, laid out frame after frame.
void BM_world_layout_200_labels(benchmark::State& state) {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    World world;
    world.insert_resource(UiViewport{{1920.0f, 1080.0f}, 1.0f});
    auto font = Font::from_bytes(std::move(bytes));
    if (!font) {
        state.SkipWithError("no font");
        return;
    }
    // The labels hold a handle into this world's own font store, so the font has to be added
    // before they are spawned.
    const Handle<Font> handle = world.init_resource<Assets<Font>>().add(std::move(*font));
    const Entity root = world.spawn(column_style());
    for (int r = 0; r < 20; ++r) {
        const Entity row = world.spawn(row_style());
        world.add_child(root, row);
        for (int c = 0; c < 10; ++c) {
            // Only padding is set, so a label's size has to come from its text.
            Node label;
            label.padding = UiRect::all(Val::px(4));
            // r * 10 + c numbers the labels 0 to 199, so no two texts are alike: r = 3, c = 7
            // gives "Label 37: 12,345".
            const Entity e = world.spawn(
                label, Text::plain("Label " + std::to_string(r * 10 + c) + ": 12,345", TextFont{handle, 18.0f}));
            world.add_child(row, e);
        }
    }
    for (auto _ : state) {
        update_ui_layout(world);
        benchmark::DoNotOptimize(world.get<ComputedNode>(root));
    }
}
BENCHMARK(BM_world_layout_200_labels)->Unit(benchmark::kMillisecond);

}  // namespace

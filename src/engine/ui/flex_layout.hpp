#pragma once
// Our flexbox layout engine, on a plain tree of styles, so that it runs (and
// is tested and measured) without a world. `ui_layout` fills a tree from the
// interface entities each frame and writes the results back.
//
// Everything is in physical pixels: callers give the viewport in pixels and
// the factor that turns logical px lengths into pixels.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <glm/common.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "engine/ui/style.hpp"

namespace engine {

// How much room a node has along one axis.
struct AvailableSpace {
    enum class Kind : std::uint8_t { Definite, MinContent, MaxContent };
    Kind kind = Kind::MaxContent;
    float value = 0.0f;

    static AvailableSpace definite(float v) { return {Kind::Definite, v}; }
    static AvailableSpace min_content() { return {Kind::MinContent, 0.0f}; }
    static AvailableSpace max_content() { return {Kind::MaxContent, 0.0f}; }
    bool is_definite() const { return kind == Kind::Definite; }
    friend bool operator==(const AvailableSpace&, const AvailableSpace&) = default;
};

// Asks a leaf with content of its own (text) for its content-box size.
struct MeasureRequest {
    std::optional<float> known_width;
    std::optional<float> known_height;
    AvailableSpace available_width;
    AvailableSpace available_height;
};
using MeasureFunction = std::function<glm::vec2(const MeasureRequest&)>;

struct LayoutContext {
    glm::vec2 viewport{0.0f};  // pixels
    float scale = 1.0f;        // pixels per logical px
};

class FlexTree {
public:
    using Id = std::uint32_t;

    struct Result {
        glm::vec2 location{0.0f};      // border box corner, relative to the parent's border box
        glm::vec2 size{0.0f};          // border box
        glm::vec2 content_size{0.0f};  // the children's extent within the padding box
        glm::vec4 border{0.0f};        // left, right, top, bottom
        glm::vec4 padding{0.0f};
    };

    Id add(const Node& style, MeasureFunction measure = {});
    void add_child(Id parent, Id child);
    void clear();
    void reserve(std::size_t count) { nodes_.reserve(count); }
    std::size_t size() const { return nodes_.size(); }
    const Node& style(Id id) const { return nodes_[id].style; }
    const std::vector<Id>& children(Id id) const { return nodes_[id].children; }

    // Lays out a root: positioned in the viewport like an absolute box.
    void compute_root(Id root, const LayoutContext& context);
    const Result& result(Id id) const { return nodes_[id].result; }

private:
    struct CacheEntry {
        float known_w, known_h;
        AvailableSpace avail_w, avail_h;
        glm::vec2 size;
    };
    struct Entry {
        Node style;
        MeasureFunction measure;
        std::vector<Id> children;
        Result result;
        CacheEntry cache[4];
        std::uint8_t cache_used = 0;
        std::uint8_t cache_next = 0;
    };
    enum class Mode : std::uint8_t { Size, Layout };
    struct Box;
    struct Item;
    struct Line;

    glm::vec2 compute(Id id, float known_w, float known_h, glm::vec2 parent_size, AvailableSpace avail_w,
                      AvailableSpace avail_h, Mode mode);
    glm::vec2 compute_flex(Id id, float known_w, float known_h, glm::vec2 parent_size, AvailableSpace avail_w,
                           AvailableSpace avail_h, Mode mode);

    // The steps of `compute_flex`, in the order it takes them.
    Box resolve_box(Id id, float known_w, float known_h, glm::vec2 parent_size, AvailableSpace avail_w,
                    AvailableSpace avail_h) const;
    glm::vec2 size_empty_box(const Box& box, Mode mode);
    glm::vec2 measure_leaf(const Box& box, Mode mode);
    void resolve_axes(Box& box) const;
    std::vector<Item> collect_items(const Box& box);
    Item make_item(const Box& box, Id child);
    void resolve_item_margins(const Box& box, Item& item) const;
    void resolve_item_sizes(const Box& box, Item& item) const;
    AlignSelf resolve_align_self(const Box& box, const Node& child_style) const;
    float measure_item_main(const Box& box, const Item& item, float known_cross, AvailableSpace main_space);
    float flex_base_size(const Box& box, const Item& item, float measure_cross);
    float min_main_size(const Box& box, const Item& item, float measure_cross);
    static std::vector<Line> break_into_lines(const Box& box, const std::vector<Item>& items);
    static float container_main_size(const Box& box, const std::vector<Item>& items, const std::vector<Line>& lines);
    void resolve_flexible_lengths(const Box& box, std::vector<Item>& items, const Line& line, float inner_main) const;
    void hypothetical_cross_sizes(const Box& box, std::vector<Item>& items);
    static void line_cross_sizes(const Box& box, const std::vector<Item>& items, std::vector<Line>& lines);
    static float container_cross_size(const Box& box, const std::vector<Line>& lines);
    static void align_lines(const Box& box, std::vector<Line>& lines, float inner_cross);
    static JustifyContent resolve_justify(const Box& box);
    static void justify_line(const Box& box, std::vector<Item>& items, const Line& line, float inner_main,
                             JustifyContent justify);
    void align_items_in_line(const Box& box, std::vector<Item>& items, const Line& line) const;
    void place_items(const Box& box, std::vector<Item>& items, float inner_main, float inner_cross);
    void layout_absolute_children(const Box& box, glm::vec2 box_size);
    void layout_absolute_child(Id child, glm::vec2 box_size, glm::vec4 border, glm::vec4 parent_padding);
    float resolve(Val value, float percent_base) const;
    glm::vec4 resolve_rect(const UiRect& rect, float percent_base) const;

    std::vector<Entry> nodes_;
    LayoutContext context_;
};

}  // namespace engine

#include "engine/ui/flex_layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine {

namespace {

constexpr float UNDEFINED = std::numeric_limits<float>::quiet_NaN();
constexpr float INFINITE = std::numeric_limits<float>::infinity();

bool defined(float v) { return !std::isnan(v); }
float or_zero(float v) { return defined(v) ? v : 0.0f; }
// max/min that ignore an undefined bound.
float clamp_size(float v, float min_v, float max_v) {
    if (!defined(v)) return v;
    if (defined(max_v)) v = std::min(v, max_v);
    if (defined(min_v)) v = std::max(v, min_v);
    return v;
}
bool is_row(FlexDirection d) { return d == FlexDirection::Row || d == FlexDirection::RowReverse; }
bool is_reverse(FlexDirection d) { return d == FlexDirection::RowReverse || d == FlexDirection::ColumnReverse; }

AvailableSpace shrink_by(AvailableSpace space, float amount) {
    if (space.is_definite()) space.value = std::max(0.0f, space.value - amount);
    return space;
}

bool same_float(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

}  // namespace

struct FlexTree::Item {
    Id id;
    float margin_main_start, margin_main_end, margin_cross_start, margin_cross_end;
    float size_main, size_cross;
    float min_main, max_main, min_cross, max_cross;
    float basis, hypo_main, target_main;
    float hypo_cross, target_cross;
    float offset_main, offset_cross;
    float violation;
    bool frozen;
    AlignSelf align;
    glm::vec4 margin;  // left, right, top, bottom as laid out
    bool auto_main_start, auto_main_end, auto_cross_start, auto_cross_end;

    float outer_hypo_main() const { return hypo_main + margin_main_start + margin_main_end; }
    float outer_target_main() const { return target_main + margin_main_start + margin_main_end; }
    float outer_hypo_cross() const { return hypo_cross + margin_cross_start + margin_cross_end; }
    float outer_target_cross() const { return target_cross + margin_cross_start + margin_cross_end; }
};

FlexTree::Id FlexTree::add(const Node& style, MeasureFunction measure) {
    nodes_.push_back(Entry{style, std::move(measure), {}, {}, {}, 0, 0});
    return static_cast<Id>(nodes_.size() - 1);
}

void FlexTree::add_child(Id parent, Id child) { nodes_[parent].children.push_back(child); }

void FlexTree::clear() { nodes_.clear(); }

float FlexTree::resolve(Val value, float percent_base) const {
    switch (value.unit) {
        case Val::Unit::Auto: return UNDEFINED;
        case Val::Unit::Px: return value.value * context_.scale;
        case Val::Unit::Percent: return defined(percent_base) ? percent_base * value.value / 100.0f : UNDEFINED;
        case Val::Unit::Vw: return context_.viewport.x * value.value / 100.0f;
        case Val::Unit::Vh: return context_.viewport.y * value.value / 100.0f;
        case Val::Unit::VMin: return std::min(context_.viewport.x, context_.viewport.y) * value.value / 100.0f;
        case Val::Unit::VMax: return std::max(context_.viewport.x, context_.viewport.y) * value.value / 100.0f;
    }
    return UNDEFINED;
}

// Padding, border and margin percentages all refer to the containing block's width.
glm::vec4 FlexTree::resolve_rect(const UiRect& rect, float percent_base) const {
    return {or_zero(resolve(rect.left, percent_base)), or_zero(resolve(rect.right, percent_base)),
            or_zero(resolve(rect.top, percent_base)), or_zero(resolve(rect.bottom, percent_base))};
}

void FlexTree::compute_root(Id root, const LayoutContext& context) {
    context_ = context;
    for (Entry& entry : nodes_) entry.cache_used = entry.cache_next = 0;
    layout_absolute_child(root, context.viewport, glm::vec4(0.0f), glm::vec4(0.0f));
}

glm::vec2 FlexTree::compute(Id id, float known_w, float known_h, glm::vec2 parent_size, AvailableSpace avail_w,
                            AvailableSpace avail_h, Mode mode) {
    Entry& entry = nodes_[id];
    if (mode == Mode::Size) {
        if (defined(known_w) && defined(known_h)) return {known_w, known_h};
        for (std::uint8_t i = 0; i < entry.cache_used; ++i) {
            const CacheEntry& c = entry.cache[i];
            if (same_float(c.known_w, known_w) && same_float(c.known_h, known_h) && c.avail_w == avail_w &&
                c.avail_h == avail_h)
                return c.size;
        }
    }
    glm::vec2 size = compute_flex(id, known_w, known_h, parent_size, avail_w, avail_h, mode);
    if (mode == Mode::Size) {
        Entry& again = nodes_[id];
        again.cache[again.cache_next] = CacheEntry{known_w, known_h, avail_w, avail_h, size};
        again.cache_next = static_cast<std::uint8_t>((again.cache_next + 1) % 4);
        again.cache_used = std::min<std::uint8_t>(4, again.cache_used + 1);
    }
    return size;
}

glm::vec2 FlexTree::compute_flex(Id id, float known_w, float known_h, glm::vec2 parent_size, AvailableSpace avail_w,
                                 AvailableSpace avail_h, Mode mode) {
    const Node& style = nodes_[id].style;
    const glm::vec4 padding = resolve_rect(style.padding, parent_size.x);
    const glm::vec4 border = resolve_rect(style.border, parent_size.x);
    const float pb_w = padding.x + padding.y + border.x + border.y;
    const float pb_h = padding.z + padding.w + border.z + border.w;

    // The node's own border-box size where it is already settled.
    const float min_w = std::max(pb_w, or_zero(resolve(style.min_width, parent_size.x)));
    const float min_h = std::max(pb_h, or_zero(resolve(style.min_height, parent_size.y)));
    const float max_w = resolve(style.max_width, parent_size.x);
    const float max_h = resolve(style.max_height, parent_size.y);
    float width = defined(known_w) ? known_w : clamp_size(resolve(style.width, parent_size.x), min_w, max_w);
    float height = defined(known_h) ? known_h : clamp_size(resolve(style.height, parent_size.y), min_h, max_h);
    if (style.aspect_ratio && *style.aspect_ratio > 0.0f) {
        if (defined(width) && !defined(height)) height = clamp_size(width / *style.aspect_ratio, min_h, max_h);
        if (defined(height) && !defined(width)) width = clamp_size(height * *style.aspect_ratio, min_w, max_w);
    }
    if (mode == Mode::Size && defined(width) && defined(height)) return {width, height};

    const float inner_w_known = defined(width) ? width - pb_w : UNDEFINED;
    const float inner_h_known = defined(height) ? height - pb_h : UNDEFINED;
    const AvailableSpace inner_avail_w =
        defined(width) ? AvailableSpace::definite(inner_w_known) : shrink_by(avail_w, pb_w);
    const AvailableSpace inner_avail_h =
        defined(height) ? AvailableSpace::definite(inner_h_known) : shrink_by(avail_h, pb_h);

    Result& own = nodes_[id].result;
    if (mode == Mode::Layout) {
        own.border = border;
        own.padding = padding;
    }

    // An empty box is as large as its padding and border.
    if (nodes_[id].children.empty() && !nodes_[id].measure) {
        if (mode == Mode::Layout) own.content_size = glm::vec2(padding.x + padding.y, padding.z + padding.w);
        return {defined(width) ? width : clamp_size(pb_w, min_w, max_w),
                defined(height) ? height : clamp_size(pb_h, min_h, max_h)};
    }

    // A leaf with its own content (text): ask it.
    if (nodes_[id].measure && nodes_[id].children.empty()) {
        MeasureRequest request;
        if (defined(inner_w_known)) request.known_width = inner_w_known;
        if (defined(inner_h_known)) request.known_height = inner_h_known;
        request.available_width = inner_avail_w;
        request.available_height = inner_avail_h;
        glm::vec2 content = nodes_[id].measure(request);
        const float w = defined(width) ? width : clamp_size(content.x + pb_w, min_w, max_w);
        // Held narrower by its maximum width, the content wraps: its height is that of the width it gets.
        if (!defined(width) && !defined(height) && w - pb_w < content.x) {
            request.known_width = std::max(0.0f, w - pb_w);
            content = nodes_[id].measure(request);
        }
        const float h = defined(height) ? height : clamp_size(content.y + pb_h, min_h, max_h);
        if (mode == Mode::Layout) own.content_size = content;
        return {w, h};
    }

    const bool row = is_row(style.flex_direction);
    const bool wrap = style.flex_wrap != FlexWrap::NoWrap;
    auto main_of = [row](glm::vec2 v) { return row ? v.x : v.y; };
    auto cross_of = [row](glm::vec2 v) { return row ? v.y : v.x; };
    const float inner_main_known = row ? inner_w_known : inner_h_known;
    const float inner_cross_known = row ? inner_h_known : inner_w_known;
    const AvailableSpace avail_main = row ? inner_avail_w : inner_avail_h;
    const AvailableSpace avail_cross = row ? inner_avail_h : inner_avail_w;
    const glm::vec2 inner_known{inner_w_known, inner_h_known};
    const float gap_main = or_zero(resolve(row ? style.column_gap : style.row_gap, inner_main_known));
    const float gap_cross = or_zero(resolve(row ? style.row_gap : style.column_gap, inner_cross_known));

    // --- flex items and their hypothetical main sizes -----------------------
    std::vector<Item> items;
    items.reserve(nodes_[id].children.size());
    for (Id child : nodes_[id].children) {
        const Node& cs = nodes_[child].style;
        if (cs.display == Display::None || cs.position_type == PositionType::Absolute) continue;
        Item item{};
        item.id = child;
        // Start and end follow the direction the items are placed in, which
        // the reverse directions turn around.
        const glm::vec4 margin = resolve_rect(cs.margin, inner_w_known);
        const bool flip_main = is_reverse(style.flex_direction);
        const bool flip_cross = style.flex_wrap == FlexWrap::WrapReverse;
        const Val& main_start =
            row ? (flip_main ? cs.margin.right : cs.margin.left) : (flip_main ? cs.margin.bottom : cs.margin.top);
        const Val& main_end =
            row ? (flip_main ? cs.margin.left : cs.margin.right) : (flip_main ? cs.margin.top : cs.margin.bottom);
        const Val& cross_start =
            row ? (flip_cross ? cs.margin.bottom : cs.margin.top) : (flip_cross ? cs.margin.right : cs.margin.left);
        const Val& cross_end =
            row ? (flip_cross ? cs.margin.top : cs.margin.bottom) : (flip_cross ? cs.margin.left : cs.margin.right);
        item.margin_main_start = or_zero(resolve(main_start, inner_w_known));
        item.margin_main_end = or_zero(resolve(main_end, inner_w_known));
        item.margin_cross_start = or_zero(resolve(cross_start, inner_w_known));
        item.margin_cross_end = or_zero(resolve(cross_end, inner_w_known));
        item.auto_main_start = main_start.is_auto();
        item.auto_main_end = main_end.is_auto();
        item.auto_cross_start = cross_start.is_auto();
        item.auto_cross_end = cross_end.is_auto();
        item.margin = margin;
        const glm::vec4 child_padding = resolve_rect(cs.padding, inner_w_known);
        const glm::vec4 child_border = resolve_rect(cs.border, inner_w_known);
        const float child_pb_w = child_padding.x + child_padding.y + child_border.x + child_border.y;
        const float child_pb_h = child_padding.z + child_padding.w + child_border.z + child_border.w;
        float size_w = resolve(cs.width, inner_w_known);
        float size_h = resolve(cs.height, inner_h_known);
        if (cs.aspect_ratio && *cs.aspect_ratio > 0.0f) {
            if (defined(size_w) && !defined(size_h)) size_h = size_w / *cs.aspect_ratio;
            if (defined(size_h) && !defined(size_w)) size_w = size_h * *cs.aspect_ratio;
        }
        const float min_w_child = resolve(cs.min_width, inner_w_known);
        const float min_h_child = resolve(cs.min_height, inner_h_known);
        item.size_main = row ? size_w : size_h;
        item.size_cross = row ? size_h : size_w;
        item.max_main = resolve(row ? cs.max_width : cs.max_height, row ? inner_w_known : inner_h_known);
        item.max_cross = resolve(row ? cs.max_height : cs.max_width, row ? inner_h_known : inner_w_known);
        item.min_cross = std::max(or_zero(row ? min_h_child : min_w_child), row ? child_pb_h : child_pb_w);
        const float pb_main_child = row ? child_pb_w : child_pb_h;
        item.size_main = clamp_size(item.size_main, std::max(pb_main_child, or_zero(row ? min_w_child : min_h_child)),
                                    item.max_main);
        item.size_cross = clamp_size(item.size_cross, item.min_cross, item.max_cross);
        item.align = cs.align_self;
        if (item.align == AlignSelf::Auto) {
            switch (style.align_items) {
                case AlignItems::Default:
                case AlignItems::Stretch: item.align = AlignSelf::Stretch; break;
                case AlignItems::Start: item.align = AlignSelf::Start; break;
                case AlignItems::End: item.align = AlignSelf::End; break;
                case AlignItems::FlexStart: item.align = AlignSelf::FlexStart; break;
                case AlignItems::FlexEnd: item.align = AlignSelf::FlexEnd; break;
                case AlignItems::Center: item.align = AlignSelf::Center; break;
                case AlignItems::Baseline: item.align = AlignSelf::Baseline; break;
            }
        }
        // Baselines run along rows; in a column an item aligns to the start.
        if (item.align == AlignSelf::Baseline && !row) item.align = AlignSelf::FlexStart;

        // The cross size the item will have when stretched in a single line,
        // so that its content is measured at that size.
        float measure_cross = item.size_cross;
        if (!defined(measure_cross) && item.align == AlignSelf::Stretch && !wrap && defined(inner_cross_known))
            measure_cross = clamp_size(inner_cross_known - item.margin_cross_start - item.margin_cross_end,
                                       item.min_cross, item.max_cross);
        const AvailableSpace child_avail_main = shrink_by(avail_main, item.margin_main_start + item.margin_main_end);
        const AvailableSpace child_avail_cross =
            shrink_by(avail_cross, item.margin_cross_start + item.margin_cross_end);
        auto measure_main = [&](AvailableSpace main_space) {
            const float kw = row ? UNDEFINED : measure_cross;
            const float kh = row ? measure_cross : UNDEFINED;
            const glm::vec2 s = compute(child, kw, kh, inner_known, row ? main_space : child_avail_cross,
                                        row ? child_avail_cross : main_space, Mode::Size);
            return main_of(s);
        };

        float basis = resolve(cs.flex_basis, inner_main_known);
        if (defined(basis)) basis = std::max(basis, pb_main_child);
        if (!defined(basis)) basis = item.size_main;
        if (!defined(basis)) basis = measure_main(child_avail_main);
        item.basis = basis;

        // The automatic minimum: an item does not shrink below its content
        // unless it clips its overflow.
        const Val min_main_style = row ? cs.min_width : cs.min_height;
        const OverflowAxis overflow_main = row ? cs.overflow.x : cs.overflow.y;
        float min_main = resolve(min_main_style, inner_main_known);
        if (min_main_style.is_auto()) {
            min_main = pb_main_child;
            if (!clips(overflow_main) && (!nodes_[child].children.empty() || nodes_[child].measure)) {
                float content_min = measure_main(AvailableSpace::min_content());
                if (defined(item.size_main)) content_min = std::min(content_min, item.size_main);
                if (defined(item.max_main)) content_min = std::min(content_min, item.max_main);
                min_main = std::max(min_main, content_min);
            }
        }
        item.min_main = std::max(or_zero(min_main), pb_main_child);
        item.hypo_main = clamp_size(basis, item.min_main, item.max_main);
        items.push_back(item);
    }

    // --- lines ----------------------------------------------------------------
    std::vector<std::pair<std::size_t, std::size_t>> lines;  // [first, last) item ranges
    {
        const float limit = avail_main.is_definite()
                                ? avail_main.value
                                : (avail_main.kind == AvailableSpace::Kind::MinContent ? 0.0f : INFINITE);
        std::size_t first = 0;
        float used = 0.0f;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const float outer = items[i].outer_hypo_main();
            if (wrap && i > first && used + gap_main + outer > limit + 0.001f) {
                lines.emplace_back(first, i);
                first = i;
                used = 0.0f;
            }
            used += (i > first ? gap_main : 0.0f) + outer;
        }
        if (first < items.size() || lines.empty()) lines.emplace_back(first, items.size());
    }

    // --- the container's main size ------------------------------------------
    float inner_main = inner_main_known;
    if (!defined(inner_main)) {
        float longest = 0.0f;
        for (auto [first, last] : lines) {
            float sum = 0.0f;
            for (std::size_t i = first; i < last; ++i)
                sum += items[i].outer_hypo_main() + (i > first ? gap_main : 0.0f);
            longest = std::max(longest, sum);
        }
        const float pb_main = row ? pb_w : pb_h;
        const float outer = clamp_size(longest + pb_main, row ? min_w : min_h, row ? max_w : max_h);
        inner_main = outer - pb_main;
    }

    // --- flexible lengths, line by line ---------------------------------------
    for (auto [first, last] : lines) {
        float sum_hypo = 0.0f;
        for (std::size_t i = first; i < last; ++i) sum_hypo += items[i].outer_hypo_main();
        const float gaps = gap_main * static_cast<float>(last > first ? last - first - 1 : 0);
        const bool growing = sum_hypo + gaps < inner_main;
        for (std::size_t i = first; i < last; ++i) {
            Item& item = items[i];
            item.target_main = item.hypo_main;
            const float factor = growing ? nodes_[item.id].style.flex_grow : nodes_[item.id].style.flex_shrink;
            item.frozen =
                factor <= 0.0f || (growing && item.basis > item.hypo_main) || (!growing && item.basis < item.hypo_main);
        }
        for (int round = 0; round < 32; ++round) {
            float used = gaps;
            float factors = 0.0f;
            float scaled_shrink = 0.0f;
            bool any_unfrozen = false;
            for (std::size_t i = first; i < last; ++i) {
                const Item& item = items[i];
                const Node& cs = nodes_[item.id].style;
                if (item.frozen) {
                    used += item.outer_target_main();
                } else {
                    any_unfrozen = true;
                    used += item.basis + item.margin_main_start + item.margin_main_end;
                    factors += growing ? cs.flex_grow : cs.flex_shrink;
                    scaled_shrink += cs.flex_shrink * item.basis;
                }
            }
            if (!any_unfrozen) break;
            float free = inner_main - used;
            if (factors < 1.0f) {
                const float scaled = free * factors;
                if (std::abs(scaled) < std::abs(free)) free = scaled;
            }
            float total_violation = 0.0f;
            for (std::size_t i = first; i < last; ++i) {
                Item& item = items[i];
                if (item.frozen) continue;
                const Node& cs = nodes_[item.id].style;
                float target = item.basis;
                if (growing && factors > 0.0f) {
                    target = item.basis + free * cs.flex_grow / factors;
                } else if (!growing && scaled_shrink > 0.0f) {
                    target = item.basis + free * (cs.flex_shrink * item.basis) / scaled_shrink;
                }
                const float clamped = clamp_size(target, item.min_main, item.max_main);
                item.violation = clamped - target;
                total_violation += item.violation;
                item.target_main = clamped;
            }
            for (std::size_t i = first; i < last; ++i) {
                Item& item = items[i];
                if (item.frozen) continue;
                if (total_violation == 0.0f || (total_violation > 0.0f && item.violation > 0.0f) ||
                    (total_violation < 0.0f && item.violation < 0.0f))
                    item.frozen = true;
            }
        }
    }

    // --- cross sizes ----------------------------------------------------------
    for (Item& item : items) {
        if (defined(item.size_cross)) {
            item.hypo_cross = item.size_cross;
            continue;
        }
        // Stretched in a single line of known size: the line decides, not the content.
        if (item.align == AlignSelf::Stretch && !wrap && defined(inner_cross_known)) {
            item.hypo_cross = clamp_size(inner_cross_known - item.margin_cross_start - item.margin_cross_end,
                                         item.min_cross, item.max_cross);
            continue;
        }
        const AvailableSpace child_avail_cross =
            shrink_by(avail_cross, item.margin_cross_start + item.margin_cross_end);
        const glm::vec2 s = compute(item.id, row ? item.target_main : UNDEFINED, row ? UNDEFINED : item.target_main,
                                    inner_known, row ? AvailableSpace::definite(item.target_main) : child_avail_cross,
                                    row ? child_avail_cross : AvailableSpace::definite(item.target_main), Mode::Size);
        item.hypo_cross = clamp_size(cross_of(s), item.min_cross, item.max_cross);
    }
    // An item's baseline is the bottom of its border box (text reports none
    // of its own); baseline items of a line line up on the lowest of them.
    const bool reverse_cross_lines = style.flex_wrap == FlexWrap::WrapReverse;
    auto baseline_distance = [reverse_cross_lines](const Item& item) {
        return reverse_cross_lines ? item.margin_cross_start : item.margin_cross_start + item.hypo_cross;
    };
    auto on_baseline = [](const Item& item) {
        return item.align == AlignSelf::Baseline && !item.auto_cross_start && !item.auto_cross_end;
    };
    std::vector<float> line_cross(lines.size(), 0.0f);
    std::vector<float> line_baseline(lines.size(), 0.0f);
    for (std::size_t l = 0; l < lines.size(); ++l) {
        float beyond = 0.0f;
        for (std::size_t i = lines[l].first; i < lines[l].second; ++i) {
            const Item& item = items[i];
            if (on_baseline(item)) {
                line_baseline[l] = std::max(line_baseline[l], baseline_distance(item));
                beyond = std::max(beyond, item.outer_hypo_cross() - baseline_distance(item));
            } else {
                line_cross[l] = std::max(line_cross[l], item.outer_hypo_cross());
            }
        }
        line_cross[l] = std::max(line_cross[l], line_baseline[l] + beyond);
    }

    float inner_cross = inner_cross_known;
    if (!defined(inner_cross)) {
        float sum = 0.0f;
        for (std::size_t l = 0; l < lines.size(); ++l) sum += line_cross[l] + (l > 0 ? gap_cross : 0.0f);
        const float pb_cross = row ? pb_h : pb_w;
        inner_cross = clamp_size(sum + pb_cross, row ? min_h : min_w, row ? max_h : max_w) - pb_cross;
    }
    if (!wrap) line_cross[0] = inner_cross;

    const float outer_w = (row ? inner_main : inner_cross) + pb_w;
    const float outer_h = (row ? inner_cross : inner_main) + pb_h;
    if (mode == Mode::Size) return {outer_w, outer_h};

    // --- lines along the cross axis (align-content) ---------------------------
    const bool reverse_main = is_reverse(style.flex_direction);
    const bool reverse_cross = style.flex_wrap == FlexWrap::WrapReverse;
    std::vector<float> line_offset(lines.size(), 0.0f);
    {
        float total = 0.0f;
        for (std::size_t l = 0; l < lines.size(); ++l) total += line_cross[l] + (l > 0 ? gap_cross : 0.0f);
        float free = wrap ? inner_cross - total : 0.0f;
        AlignContent mode_content = style.align_content;
        if (mode_content == AlignContent::Default) mode_content = AlignContent::Stretch;
        if (reverse_cross && mode_content == AlignContent::Start) mode_content = AlignContent::FlexEnd;
        else if (reverse_cross && mode_content == AlignContent::End) mode_content = AlignContent::FlexStart;
        const float n = static_cast<float>(lines.size());
        float start = 0.0f;
        float between = 0.0f;
        if (free < 0.0f && mode_content != AlignContent::End && mode_content != AlignContent::FlexEnd &&
            mode_content != AlignContent::Center)
            free = 0.0f;
        switch (mode_content) {
            case AlignContent::Stretch:
                for (float& c : line_cross) c += free / n;
                break;
            case AlignContent::End:
            case AlignContent::FlexEnd: start = free; break;
            case AlignContent::Center: start = free / 2.0f; break;
            case AlignContent::SpaceBetween: between = n > 1.0f ? free / (n - 1.0f) : 0.0f; break;
            case AlignContent::SpaceAround:
                between = free / n;
                start = between / 2.0f;
                break;
            case AlignContent::SpaceEvenly:
                between = free / (n + 1.0f);
                start = between;
                break;
            default: break;
        }
        float cursor = start;
        for (std::size_t l = 0; l < lines.size(); ++l) {
            line_offset[l] = cursor;
            cursor += line_cross[l] + gap_cross + between;
        }
    }

    // --- placing items along both axes ----------------------------------------
    JustifyContent justify = style.justify_content;
    if (justify == JustifyContent::Default || justify == JustifyContent::Stretch) justify = JustifyContent::FlexStart;
    if (reverse_main && justify == JustifyContent::Start) justify = JustifyContent::FlexEnd;
    else if (reverse_main && justify == JustifyContent::End) justify = JustifyContent::FlexStart;
    else if (justify == JustifyContent::Start) justify = JustifyContent::FlexStart;
    else if (justify == JustifyContent::End) justify = JustifyContent::FlexEnd;

    for (std::size_t l = 0; l < lines.size(); ++l) {
        const auto [first, last] = lines[l];
        const float count = static_cast<float>(last - first);
        float used = 0.0f;
        for (std::size_t i = first; i < last; ++i) used += items[i].outer_target_main() + (i > first ? gap_main : 0.0f);
        float free = inner_main - used;
        // Automatic margins take the free space before justification does.
        int auto_margins = 0;
        for (std::size_t i = first; i < last; ++i)
            auto_margins += int(items[i].auto_main_start) + int(items[i].auto_main_end);
        if (auto_margins > 0) {
            const float share = std::max(0.0f, free) / static_cast<float>(auto_margins);
            for (std::size_t i = first; i < last; ++i) {
                if (items[i].auto_main_start) items[i].margin_main_start += share;
                if (items[i].auto_main_end) items[i].margin_main_end += share;
            }
            free = std::min(0.0f, free);
        }
        float start = 0.0f;
        float between = 0.0f;
        const bool spaced = justify == JustifyContent::SpaceBetween || justify == JustifyContent::SpaceAround ||
                            justify == JustifyContent::SpaceEvenly;
        if (spaced && free < 0.0f) free = 0.0f;
        switch (justify) {
            case JustifyContent::FlexEnd: start = free; break;
            case JustifyContent::Center: start = free / 2.0f; break;
            case JustifyContent::SpaceBetween: between = count > 1.0f ? free / (count - 1.0f) : 0.0f; break;
            case JustifyContent::SpaceAround:
                between = free / count;
                start = between / 2.0f;
                break;
            case JustifyContent::SpaceEvenly:
                between = free / (count + 1.0f);
                start = between;
                break;
            default: break;
        }
        float cursor = start;
        for (std::size_t i = first; i < last; ++i) {
            Item& item = items[i];
            item.offset_main = cursor + item.margin_main_start;
            cursor += item.outer_target_main() + gap_main + between;

            const Node& cs = nodes_[item.id].style;
            const bool cross_auto = (row ? cs.height : cs.width).is_auto() && !defined(item.size_cross);
            AlignSelf align = item.align;
            if (reverse_cross && align == AlignSelf::Start) align = AlignSelf::FlexEnd;
            else if (reverse_cross && align == AlignSelf::End) align = AlignSelf::FlexStart;
            item.target_cross = item.hypo_cross;
            const bool auto_cross = item.auto_cross_start || item.auto_cross_end;
            if (align == AlignSelf::Stretch && cross_auto && !auto_cross)
                item.target_cross = clamp_size(line_cross[l] - item.margin_cross_start - item.margin_cross_end,
                                               item.min_cross, item.max_cross);
            const float room = line_cross[l] - item.outer_target_cross();
            float offset = 0.0f;
            switch (align) {
                case AlignSelf::End:
                case AlignSelf::FlexEnd: offset = room; break;
                case AlignSelf::Center: offset = room / 2.0f; break;
                case AlignSelf::Baseline: offset = line_baseline[l] - baseline_distance(item); break;
                default: break;
            }
            if (auto_cross) {
                const float share = std::max(0.0f, room);
                offset = item.auto_cross_start && item.auto_cross_end ? share / 2.0f
                                                                      : (item.auto_cross_start ? share : 0.0f);
            }
            item.offset_cross = line_offset[l] + offset + item.margin_cross_start;
        }
    }

    // --- lay out the children at their final sizes ----------------------------
    const glm::vec2 content_origin{border.x + padding.x, border.z + padding.z};
    const glm::vec2 inner_size = row ? glm::vec2(inner_main, inner_cross) : glm::vec2(inner_cross, inner_main);
    glm::vec2 extent{0.0f};
    for (Item& item : items) {
        if (reverse_main) item.offset_main = inner_main - item.offset_main - item.target_main;
        if (reverse_cross) item.offset_cross = inner_cross - item.offset_cross - item.target_cross;
        const glm::vec2 size =
            row ? glm::vec2(item.target_main, item.target_cross) : glm::vec2(item.target_cross, item.target_main);
        const glm::vec2 offset =
            row ? glm::vec2(item.offset_main, item.offset_cross) : glm::vec2(item.offset_cross, item.offset_main);
        compute(item.id, size.x, size.y, inner_size, AvailableSpace::definite(size.x), AvailableSpace::definite(size.y),
                Mode::Layout);
        Result& r = nodes_[item.id].result;
        r.location = content_origin + offset;
        r.size = size;
        extent = glm::max(extent, offset + size + glm::vec2(item.margin.y, item.margin.w));
    }
    // The extent within the padding box: what a scrolling node can show.
    nodes_[id].result.content_size = extent + glm::vec2(padding.x + padding.y, padding.z + padding.w);

    for (Id child : nodes_[id].children) {
        const Node& cs = nodes_[child].style;
        if (cs.display == Display::None || cs.position_type != PositionType::Absolute) continue;
        layout_absolute_child(child, {outer_w, outer_h}, border, padding);
    }
    // Hidden subtrees get empty results.
    for (Id child : nodes_[id].children)
        if (nodes_[child].style.display == Display::None) nodes_[child].result = Result{};
    return {outer_w, outer_h};
}

// An absolutely placed box inside its parent's padding box (or the viewport
// for a root), from its insets, or at the parent's content start without any.
void FlexTree::layout_absolute_child(Id child, glm::vec2 box_size, glm::vec4 border, glm::vec4 parent_padding) {
    const Node& cs = nodes_[child].style;
    const glm::vec2 block{box_size.x - border.x - border.y, box_size.y - border.z - border.w};
    const glm::vec4 margin = resolve_rect(cs.margin, block.x);
    const float left = resolve(cs.left, block.x);
    const float right = resolve(cs.right, block.x);
    const float top = resolve(cs.top, block.y);
    const float bottom = resolve(cs.bottom, block.y);
    const glm::vec4 padding = resolve_rect(cs.padding, block.x);
    const glm::vec4 own_border = resolve_rect(cs.border, block.x);
    const float pb_w = padding.x + padding.y + own_border.x + own_border.y;
    const float pb_h = padding.z + padding.w + own_border.z + own_border.w;
    const float min_w = std::max(pb_w, or_zero(resolve(cs.min_width, block.x)));
    const float min_h = std::max(pb_h, or_zero(resolve(cs.min_height, block.y)));
    const float max_w = resolve(cs.max_width, block.x);
    const float max_h = resolve(cs.max_height, block.y);

    float width = resolve(cs.width, block.x);
    float height = resolve(cs.height, block.y);
    if (!defined(width) && defined(left) && defined(right)) width = block.x - left - right - margin.x - margin.y;
    if (!defined(height) && defined(top) && defined(bottom)) height = block.y - top - bottom - margin.z - margin.w;
    if (cs.aspect_ratio && *cs.aspect_ratio > 0.0f) {
        if (defined(width) && !defined(height)) height = width / *cs.aspect_ratio;
        if (defined(height) && !defined(width)) width = height * *cs.aspect_ratio;
    }
    width = clamp_size(width, min_w, max_w);
    height = clamp_size(height, min_h, max_h);
    if (!defined(width) || !defined(height)) {
        const glm::vec2 measured = compute(
            child, width, height, block, AvailableSpace::definite(std::max(0.0f, block.x - margin.x - margin.y)),
            AvailableSpace::definite(std::max(0.0f, block.y - margin.z - margin.w)), Mode::Size);
        width = measured.x;
        height = measured.y;
    }
    compute(child, width, height, block, AvailableSpace::definite(width), AvailableSpace::definite(height),
            Mode::Layout);

    glm::vec2 at;
    if (defined(left)) at.x = border.x + left + margin.x;
    else if (defined(right)) at.x = border.x + block.x - right - width - margin.y;
    else at.x = border.x + parent_padding.x + margin.x;
    if (defined(top)) at.y = border.z + top + margin.z;
    else if (defined(bottom)) at.y = border.z + block.y - bottom - height - margin.w;
    else at.y = border.z + parent_padding.z + margin.z;
    Result& r = nodes_[child].result;
    r.location = at;
    r.size = {width, height};
}

}  // namespace engine

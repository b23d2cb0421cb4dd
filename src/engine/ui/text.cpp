/*
 * Turns styled spans into positioned glyphs and keeps their rasterised images in an atlas.
 * `shape_spans` runs HarfBuzz over the spans and records advances and break opportunities;
 * `break_lines` cuts that list into lines, and `arrange_text` adds baselines and justification, so
 * one `ShapedText` can be arranged at several widths without shaping again. A `FontFace` is shared
 * and holds one current pixel size, so shaping, reading metrics and rasterising must each follow a
 * `set_pixel_size` call. Positions are measured from the text's top-left corner with y pointing
 * down.
 */
#include "engine/ui/text.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

namespace engine {

namespace {

// One FreeType library for the process; the interface runs on the main thread.
FT_Library freetype() {
    // Runs on the first call and keeps its outcome, so a failed start leaves a null handle that
    // `from_bytes` reports. Nothing here releases the library, so faces destroyed late can still
    // use it.
    static FT_Library library = [] {
        FT_Library created = nullptr;
        FT_Init_FreeType(&created);
        return created;
    }();
    return library;
}

FT_Face as_face(void* face) { return static_cast<FT_Face>(face); }

}  // namespace

std::expected<std::shared_ptr<FontFace>, std::string> FontFace::from_bytes(std::vector<std::uint8_t> bytes) {
    if (freetype() == nullptr) return std::unexpected("FreeType could not start");
    std::shared_ptr<FontFace> face(new FontFace());
    // FreeType reads from this buffer without copying it, so the bytes must stay in place and
    // unchanged for as long as the face is open.
    face->bytes_ = std::move(bytes);
    FT_Face ft = nullptr;
    if (FT_New_Memory_Face(freetype(), face->bytes_.data(), static_cast<FT_Long>(face->bytes_.size()), 0, &ft) != 0)
        return std::unexpected("not a font file FreeType can read");
    face->face_ = ft;
    // The size is set before the HarfBuzz font is made, because that font takes its scale from the
    // face at creation.
    face->set_pixel_size(16.0f);
    face->hb_font_ = hb_ft_font_create_referenced(ft);
    // Ids start at 1 and aren't reused, so the atlas can't mistake a new face for a destroyed one
    // that had the same address.
    static std::atomic<std::uint64_t> next_id{0};
    face->id_ = ++next_id;
    return face;
}

// The HarfBuzz font holds its own reference to the face, so it goes first. `bytes_` is a member
// and outlives this body, which FreeType needs while closing the face.
FontFace::~FontFace() {
    if (hb_font_) hb_font_destroy(static_cast<hb_font_t*>(hb_font_));
    if (face_) FT_Done_Face(as_face(face_));
}

void FontFace::set_pixel_size(float pixels) const {
    if (pixels == size_) return;
    size_ = pixels;
    // FreeType takes sizes in 1/64 of a point; at 72 dpi a point is a pixel, so 16 pixels become
    // 1024. HarfBuzz must then be told, or it would go on shaping at the old size.
    FT_Set_Char_Size(as_face(face_), 0, static_cast<FT_F26Dot6>(std::lround(pixels * 64.0f)), 72, 72);
    if (hb_font_) hb_ft_font_changed(static_cast<hb_font_t*>(hb_font_));
}

float FontFace::ascender() const { return static_cast<float>(as_face(face_)->size->metrics.ascender) / 64.0f; }
// FreeType gives the descender as negative below the baseline; the sign is turned so that ascender
// plus descender is the font's height. A raw -256 gives 4 pixels.
float FontFace::descender() const { return -static_cast<float>(as_face(face_)->size->metrics.descender) / 64.0f; }

std::expected<Font, std::string> Font::from_bytes(std::vector<std::uint8_t> bytes) {
    auto face = FontFace::from_bytes(std::move(bytes));
    if (!face) return std::unexpected(face.error());
    return Font{std::move(*face)};
}

std::string Text::full_text() const {
    std::string all;
    for (const TextSpan& span : spans) all += span.text;
    return all;
}

// Keeps the style of the first span and drops the other spans; a text without spans gains a
// default one.
void set_text(Text& text, std::string_view value) {
    if (text.spans.size() == 1 && text.spans.front().text == value) return;
    text.spans.resize(1);
    text.spans.front().text = value;
}

// What shaping gives, kept between layouts of one text. The header names ShapedText, so it and
// the types it holds have the header's linkage, not the file's.
struct ShapedGlyph {
    // Until `arrange_text` places a copy, `origin` is only the shaper's offset from the pen.
    PositionedGlyph glyph;
    float advance = 0.0f;
    bool space = false;
    bool newline = false;
    bool break_after = false;  // a line may end after this glyph
    bool cluster_end = false;  // the last glyph of its cluster: a word may be split after it
};

struct SpanMetrics {
    float line_height = 0.0f;
    float ascender = 0.0f;
    float descender = 0.0f;
};

// `metrics` has one entry per span, indexed by a glyph's `span`. The line height and break
// opportunities are already built in, so changing `line_height` or `linebreak` needs new shaping,
// while a new width or `justify` doesn't.
struct ShapedText {
    std::vector<ShapedGlyph> glyphs;
    std::vector<SpanMetrics> metrics;
};

namespace {

// The fallback steps in when the handle is invalid, the asset isn't there or it has no face. Null
// means that the fallback is unusable too, and the span is then left out of shaping.
const Font* font_of(const TextSpan& span, const Assets<Font>& fonts, const Font* fallback) {
    const Font* font = span.font.font.is_valid() ? fonts.get(span.font.font) : nullptr;
    if (font == nullptr || !font->face) font = fallback;
    return font && font->face ? font : nullptr;
}

// Shapes every span into one list of glyphs with their break opportunities.
std::vector<ShapedGlyph> shape_spans(const Text& text, const Assets<Font>& fonts, const Font* fallback, float scale,
                                     std::vector<SpanMetrics>& metrics) {
    std::vector<ShapedGlyph> shaped;
    // Skipped spans keep zero metrics, so span indices stay valid.
    metrics.assign(text.spans.size(), SpanMetrics{});
    hb_buffer_t* buffer = hb_buffer_create();
    char before = 0;  // the character of the glyph before, across spans
    for (std::size_t s = 0; s < text.spans.size(); ++s) {
        const TextSpan& span = text.spans[s];
        const Font* font = font_of(span, fonts, fallback);
        if (font == nullptr || span.font.font_size <= 0.0f) continue;
        const float pixels = span.font.font_size * scale;
        font->face->set_pixel_size(pixels);
        // Recorded before the check for empty text, so an empty span can still set the height of a
        // blank last line.
        metrics[s] = SpanMetrics{pixels * text.line_height, font->face->ascender(), font->face->descender()};
        if (span.text.empty()) continue;
        hb_buffer_reset(buffer);
        hb_buffer_add_utf8(buffer, span.text.data(), static_cast<int>(span.text.size()), 0,
                           static_cast<int>(span.text.size()));
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(static_cast<hb_font_t*>(font->face->hb_font()), buffer, nullptr, 0);
        unsigned int count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
        for (unsigned int i = 0; i < count; ++i) {
            // A cluster is the byte offset of its first character in the UTF-8 text. Comparing one
            // byte is enough because the characters looked for are ASCII, which never occurs
            // inside a multi-byte sequence.
            const char c = span.text[infos[i].cluster];
            ShapedGlyph g;
            g.glyph.face = font->face.get();
            g.glyph.glyph = infos[i].codepoint;
            g.glyph.pixel_size = pixels;
            g.glyph.span = s;
            // HarfBuzz positions are in 1/64 pixel with y up; layout has y down, hence the minus.
            g.glyph.origin = {static_cast<float>(positions[i].x_offset) / 64.0f,
                              -static_cast<float>(positions[i].y_offset) / 64.0f};
            g.newline = c == '\n';
            g.space = c == ' ' || c == '\t';
            g.advance = g.newline ? 0.0f : static_cast<float>(positions[i].x_advance) / 64.0f;
            // Glyphs of one cluster stay together: breaks come after a cluster's last glyph.
            const bool cluster_ends = i + 1 == count || infos[i + 1].cluster != infos[i].cluster;
            g.cluster_end = cluster_ends;
            switch (text.linebreak) {
                case LineBreak::WordBoundary:
                case LineBreak::WordOrCharacter: g.break_after = g.space && cluster_ends; break;
                case LineBreak::AnyCharacter: g.break_after = cluster_ends; break;
                case LineBreak::NoWrap: g.break_after = false; break;
                case LineBreak::WordOrUnderscore: g.break_after = (g.space || c == '_') && cluster_ends; break;
                // Only a space right after a bar allows a break: "a b | c" can split before "c"
                // but not between "a" and "b".
                case LineBreak::AfterSeparator: g.break_after = g.space && before == '|' && cluster_ends; break;
            }
            before = c;
            shaped.push_back(g);
        }
    }
    hb_buffer_destroy(buffer);
    return shaped;
}

// The range includes the newline that ends a hard line; its advance is zero.
struct Line {
    std::size_t first = 0;
    std::size_t last = 0;  // one past
    float width = 0.0f;    // without trailing spaces
    bool hard_break = false;
};

// Greedy filling: a word goes to the next line when it would pass the width. With
// `split_words`, a word wider than the whole width is cut between its clusters instead.
std::vector<Line> break_lines(const std::vector<ShapedGlyph>& glyphs, std::optional<float> max_width,
                              bool split_words) {
    std::vector<Line> lines;
    Line line;
    float pen = 0.0f;  // width including trailing spaces
    std::size_t word_start = 0;
    // Any glyph that isn't a space resets `trailing`, so only spaces at the end are taken off:
    // advances 10, space 4, 10, space 4 sum to 28 and give 24.
    auto trimmed_width = [&](std::size_t first, std::size_t last) {
        float w = 0.0f;
        float trailing = 0.0f;
        for (std::size_t i = first; i < last; ++i) {
            w += glyphs[i].advance;
            trailing = glyphs[i].space ? trailing + glyphs[i].advance : 0.0f;
        }
        return w - trailing;
    };
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        if (glyphs[i].newline) {
            line.last = i + 1;
            line.width = trimmed_width(line.first, i);
            line.hard_break = true;
            lines.push_back(line);
            line = Line{i + 1, i + 1, 0.0f, false};
            pen = 0.0f;
            word_start = i + 1;
            continue;
        }
        const bool word_ends = glyphs[i].break_after || i + 1 == glyphs.size() || glyphs[i + 1].newline;
        if (!word_ends) continue;
        // The word [word_start, i] without its trailing spaces.
        const float word_width = trimmed_width(word_start, i + 1);
        // Trailing spaces move the pen but don't count when testing whether the word fits, so they
        // may hang over the edge.
        float word_full = 0.0f;
        for (std::size_t k = word_start; k <= i; ++k) word_full += glyphs[k].advance;
        if (split_words && max_width && word_width > *max_width + 0.01f) {
            // The word starts a line of its own; each line then takes as much of it as fits,
            // and at least one cluster.
            if (word_start > line.first) {
                line.last = word_start;
                line.width = trimmed_width(line.first, word_start);
                lines.push_back(line);
                line = Line{word_start, word_start, 0.0f, false};
                pen = 0.0f;
            }
            for (std::size_t k = word_start; k <= i; ++k) {
                // With glyphs 10 wide and a limit of 25, the third would reach 30, so the cut
                // falls after two. Requiring `k > line.first` stops empty lines, and a space never
                // starts a line here.
                if (k > line.first && glyphs[k - 1].cluster_end && !glyphs[k].space &&
                    pen + glyphs[k].advance > *max_width + 0.01f) {
                    line.last = k;
                    line.width = trimmed_width(line.first, k);
                    lines.push_back(line);
                    line = Line{k, k, 0.0f, false};
                    pen = 0.0f;
                }
                pen += glyphs[k].advance;
            }
            // The pen stays after the word's last piece, so the next word may share that line.
            word_start = i + 1;
            continue;
        }
        // The first word of a line is never moved, since that would leave an empty line; without
        // splitting, it may pass the width. The 0.01 absorbs rounding when the limit is the text's
        // own measured width.
        if (max_width && word_start > line.first && pen + word_width > *max_width + 0.01f) {
            line.last = word_start;
            line.width = trimmed_width(line.first, word_start);
            lines.push_back(line);
            line = Line{word_start, word_start, 0.0f, false};
            pen = 0.0f;
        }
        pen += word_full;
        word_start = i + 1;
    }
    line.last = glyphs.size();
    line.width = trimmed_width(line.first, line.last);
    // A text ending in a newline gets an empty last line, so "a\n" has two lines; no glyphs at all
    // still give one line.
    if (line.last > line.first || lines.empty() || lines.back().hard_break) lines.push_back(line);
    return lines;
}

}  // namespace

std::shared_ptr<const ShapedText> shape_text(const Text& text, const Assets<Font>& fonts, const Font* fallback,
                                             float scale) {
    auto shaped = std::make_shared<ShapedText>();
    shaped->glyphs = shape_spans(text, fonts, fallback, scale, shaped->metrics);
    return shaped;
}

// One entry per span, null where no font is usable. The choice goes through `font_of`, as in
// shaping, so the two agree.
std::vector<const FontFace*> resolved_faces(const Text& text, const Assets<Font>& fonts, const Font* fallback) {
    std::vector<const FontFace*> faces;
    faces.reserve(text.spans.size());
    for (const TextSpan& span : text.spans) {
        const Font* font = font_of(span, fonts, fallback);
        faces.push_back(font ? font->face.get() : nullptr);
    }
    return faces;
}

TextLayoutInfo layout_text(const Text& text, const Assets<Font>& fonts, const Font* fallback, float scale,
                           std::optional<float> max_width, std::optional<float> box_width) {
    return arrange_text(*shape_text(text, fonts, fallback, scale), text, max_width, box_width);
}

// `max_width` decides only where lines break, and `box_width` only the width they are aligned in.
// `text` still supplies the break mode and justification, so it must be the text that was shaped.
TextLayoutInfo arrange_text(const ShapedText& shaped, const Text& text, std::optional<float> max_width,
                            std::optional<float> box_width) {
    TextLayoutInfo info;
    const std::vector<SpanMetrics>& metrics = shaped.metrics;
    const std::vector<ShapedGlyph>& glyphs = shaped.glyphs;
    SpanMetrics tallest;
    for (const SpanMetrics& m : metrics)
        if (m.line_height > tallest.line_height) tallest = m;
    const bool empty =
        std::all_of(text.spans.begin(), text.spans.end(), [](const TextSpan& span) { return span.text.empty(); });
    if (tallest.line_height <= 0.0f || empty) return info;

    const std::vector<Line> lines = break_lines(glyphs, max_width, text.linebreak == LineBreak::WordOrCharacter);
    float widest = 0.0f;
    for (const Line& line : lines) widest = std::max(widest, line.width);
    const float justify_width = box_width ? *box_width : widest;

    float top = 0.0f;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const Line& line = lines[l];
        // The line is as tall as its tallest span (or the text's, when empty).
        SpanMetrics line_metrics;
        // The newline glyph counts as well, so a blank line takes the height of the span holding
        // its newline.
        for (std::size_t i = line.first; i < line.last; ++i) {
            const SpanMetrics& m = metrics[glyphs[i].glyph.span];
            if (m.line_height > line_metrics.line_height) line_metrics = m;
        }
        if (line_metrics.line_height <= 0.0f) line_metrics = tallest;
        // Spare height is split evenly above and below: a line of 24 with ascender 15 and
        // descender 5 gives a leading of 2 and a baseline at top + 17. A line height below the
        // font's makes it negative.
        const float leading = (line_metrics.line_height - (line_metrics.ascender + line_metrics.descender)) / 2.0f;
        const float baseline = top + leading + line_metrics.ascender;

        // Without the floor, a line wider than the box would start left of it when centred or
        // right-aligned.
        const float room = std::max(0.0f, justify_width - line.width);
        float pen = 0.0f;
        float per_space = 0.0f;
        switch (text.justify) {
            case Justify::Left: break;
            case Justify::Center: pen = room / 2.0f; break;
            case Justify::Right: pen = room; break;
            case Justify::Justified: {
                // Every line but the last of a paragraph fills the width.
                const bool last_of_paragraph = line.hard_break || l + 1 == lines.size();
                std::size_t end = line.last;
                while (end > line.first && (glyphs[end - 1].space || glyphs[end - 1].newline)) --end;
                std::size_t spaces = 0;
                for (std::size_t i = line.first; i < end; ++i) spaces += glyphs[i].space ? 1 : 0;
                // Trailing spaces were left out of the count, so the last word ends at the edge: a
                // room of 30 over 3 spaces adds 10 to each.
                if (!last_of_paragraph && spaces > 0) per_space = room / static_cast<float>(spaces);
                break;
            }
        }
        for (std::size_t i = line.first; i < line.last; ++i) {
            const ShapedGlyph& g = glyphs[i];
            if (g.newline) continue;
            PositionedGlyph placed = g.glyph;
            placed.origin = {pen + g.glyph.origin.x, baseline + g.glyph.origin.y};
            if (!g.space) info.glyphs.push_back(placed);
            pen += g.advance + (g.space ? per_space : 0.0f);
        }
        info.line_widths.push_back(text.justify == Justify::Justified && per_space > 0.0f ? justify_width : line.width);
        top += line_metrics.line_height;
    }
    // The width is that of the widest line before justification, so `box_width` doesn't change the
    // reported size.
    info.size = {widest, top};
    return info;
}

// Lays the text out without wrapping, then shrinks it if it is too wide: 200 pixels into 150 gives
// a factor of 0.75, so 20-pixel glyphs become 15 and the height shrinks too. Text that fits is
// arranged again, only to align it within the width.
TextLayoutInfo fit_text(const ShapedText& shaped, const Text& text, float width) {
    TextLayoutInfo info = arrange_text(shaped, text, std::nullopt);
    if (info.size.x <= width) return arrange_text(shaped, text, std::nullopt, std::max(width, 0.0f));
    const float factor = std::max(width, 0.0f) / info.size.x;
    for (PositionedGlyph& glyph : info.glyphs) {
        glyph.origin *= factor;
        glyph.pixel_size *= factor;
    }
    for (float& line : info.line_widths) line *= factor;
    info.size *= factor;
    info.fitted = factor;
    // A box of no width shows nothing; a glyph of no size has no pixels to draw.
    if (factor <= 0.0f) info.glyphs.clear();
    return info;
}

// --- glyph atlas -----------------------------------------------------------

GlyphAtlas::GlyphAtlas(std::uint32_t size) : size_(size), pixels_(std::size_t{size} * size, 0) {}

// Texture coordinates handed out earlier no longer hold after this; the raised version tells
// holders so.
void GlyphAtlas::reset() {
    std::fill(pixels_.begin(), pixels_.end(), 0);
    entries_.clear();
    shelf_x_ = shelf_y_ = 1;
    shelf_height_ = 0;
    ++version_;
}

std::optional<GlyphAtlas::Entry> GlyphAtlas::glyph(const FontFace& face, std::uint32_t glyph, float pixel_size) {
    // The key rounds the size to 1/64 pixel just as `set_pixel_size` does, so sizes that share an
    // entry also rasterise alike.
    const auto key = std::make_tuple(face.id(), glyph, static_cast<std::int32_t>(std::lround(pixel_size * 64.0f)));
    if (auto found = entries_.find(key); found != entries_.end()) return found->second;

    face.set_pixel_size(pixel_size);
    FT_Face ft = as_face(face.ft_face());
    // Failures and blank glyphs are stored as empty entries, so they aren't loaded again until a
    // reset.
    if (FT_Load_Glyph(ft, glyph, FT_LOAD_RENDER) != 0) return entries_[key] = std::nullopt;
    const FT_Bitmap& bitmap = ft->glyph->bitmap;
    if (bitmap.width == 0 || bitmap.rows == 0) return entries_[key] = std::nullopt;
    const std::uint32_t w = bitmap.width;
    const std::uint32_t h = bitmap.rows;
    // This must come before the check for a full atlas: a glyph that can't fit even an empty atlas
    // would otherwise reset and recurse without end.
    if (w + 2 > size_ || h + 2 > size_) return entries_[key] = std::nullopt;
    // Glyphs fill shelves from left to right; the next shelf starts one pixel below the tallest
    // glyph of this one.
    if (shelf_x_ + w + 1 > size_) {
        shelf_x_ = 1;
        shelf_y_ += shelf_height_ + 1;
        shelf_height_ = 0;
    }
    if (shelf_y_ + h + 1 > size_) {
        // Full: start over; glyphs still needed are rasterised again.
        reset();
        return this->glyph(face, glyph, pixel_size);
    }
    // Copied row by row because FreeType's pitch, the step between rows, can differ from the
    // width.
    for (std::uint32_t row = 0; row < h; ++row)
        std::memcpy(&pixels_[std::size_t{shelf_y_ + row} * size_ + shelf_x_],
                    bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch, w);
    Entry entry;
    const float inv = 1.0f / static_cast<float>(size_);
    entry.uv_min = {static_cast<float>(shelf_x_) * inv, static_cast<float>(shelf_y_) * inv};
    entry.uv_max = {static_cast<float>(shelf_x_ + w) * inv, static_cast<float>(shelf_y_ + h) * inv};
    entry.size = {static_cast<float>(w), static_cast<float>(h)};
    entry.bearing = {static_cast<float>(ft->glyph->bitmap_left), static_cast<float>(ft->glyph->bitmap_top)};
    shelf_x_ += w + 1;
    shelf_height_ = std::max(shelf_height_, h);
    // Rises whenever the pixels change, while a cache hit leaves it alone.
    ++version_;
    return entries_[key] = entry;
}

}  // namespace engine

#pragma once
// Text in the interface: fonts (FreeType faces, shaped with HarfBuzz), text
// made of spans with their own font, size and colour, line breaking at a
// width, justification and shadows; and the glyph atlas the text is drawn from.
//
//   commands.spawn(Node{}, Text::plain("Ready", TextFont{font, 24.0f}, Color::white()),
//                  TextShadow{});

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/assets/asset_store.hpp"
#include "engine/assets/handle.hpp"
#include "engine/render/color.hpp"

namespace engine {

// One loaded font file. Faces are shared by every size; shaping sets the size.
class FontFace {
public:
    static std::expected<std::shared_ptr<FontFace>, std::string> from_bytes(std::vector<std::uint8_t> bytes);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    std::uint64_t id() const { return id_; }
    // Sets the face's pixel size for the calls that follow.
    void set_pixel_size(float pixels) const;
    void* ft_face() const { return face_; }
    void* hb_font() const { return hb_font_; }
    // Ascender and descender (positive, below the baseline) at the current size.
    float ascender() const;
    float descender() const;

private:
    FontFace() = default;
    std::vector<std::uint8_t> bytes_;
    void* face_ = nullptr;
    void* hb_font_ = nullptr;
    std::uint64_t id_ = 0;
    mutable float size_ = 0.0f;
};

// A font asset (loaded from .ttf or .otf).
struct Font {
    std::shared_ptr<FontFace> face;

    static std::expected<Font, std::string> from_bytes(std::vector<std::uint8_t> bytes);
};

// The font of spans that name none (or whose font is not loaded yet).
struct DefaultFont {
    Handle<Font> handle;
};

struct TextFont {
    Handle<Font> font;
    float font_size = 20.0f;  // logical pixels
    friend bool operator==(const TextFont&, const TextFont&) = default;
};

struct TextSpan {
    std::string text;
    TextFont font;
    Color color = Color::white();
    friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

enum class Justify : std::uint8_t { Left, Center, Right, Justified };
// Where lines may break: between words, between any two characters, only at "\n",
// between words and after an underscore (for identifiers such as file or key names), or
// only after the " | " between the items of a list, so that the bar ends a line and no
// item is split; or between words, breaking inside a word only when it alone is wider than
// the line.
enum class LineBreak : std::uint8_t {
    WordBoundary,
    AnyCharacter,
    NoWrap,
    WordOrUnderscore,
    AfterSeparator,
    WordOrCharacter
};

// The text of a node: spans laid out one after the other.
struct Text {
    std::vector<TextSpan> spans;
    Justify justify = Justify::Left;
    LineBreak linebreak = LineBreak::WordBoundary;
    float line_height = 1.2f;  // relative to the font size
    // Lines break only at "\n", and a text wider than its box is drawn smaller, so that its
    // widest line just fits: for a text such as a name that must stay whole in a box it
    // cannot widen. Such a text asks for no width beyond what its box has.
    bool shrink_to_fit = false;

    static Text plain(std::string text, TextFont font = {}, Color color = Color::white()) {
        Text t;
        t.spans.push_back(TextSpan{std::move(text), font, color});
        return t;
    }
    Text& span(std::string text, TextFont font, Color color = Color::white()) {
        spans.push_back(TextSpan{std::move(text), font, color});
        return *this;
    }
    // All spans' text, one after the other.
    std::string full_text() const;
    friend bool operator==(const Text&, const Text&) = default;
};

// Makes `text` read `value` as one span, keeping the first span's font and colour. A text that
// already reads so is left alone: labels are written every frame and mostly stay the same.
void set_text(Text& text, std::string_view value);

// A copy of the text drawn behind it, offset in logical pixels.
struct TextShadow {
    glm::vec2 offset{4.0f, 4.0f};
    Color color = Color::srgba(0.0f, 0.0f, 0.0f, 0.75f);
};

struct PositionedGlyph {
    const FontFace* face = nullptr;
    std::uint32_t glyph = 0;
    float pixel_size = 0.0f;
    glm::vec2 origin{0.0f};  // pen position on the baseline, from the text box's top left
    std::size_t span = 0;
};

struct TextLayoutInfo {
    std::vector<PositionedGlyph> glyphs;
    std::vector<float> line_widths;
    glm::vec2 size{0.0f};  // pixels
    float fitted = 1.0f;   // how far a text that shrinks to fit was shrunk; its shadow follows
};

// Text turned into glyphs with their advances, before lines are broken;
// kept between frames while the text does not change.
struct ShapedText;
std::shared_ptr<const ShapedText> shape_text(const Text& text, const Assets<Font>& fonts, const Font* fallback,
                                             float scale);
// Breaks shaped text into lines and places the glyphs (see layout_text).
TextLayoutInfo arrange_text(const ShapedText& shaped, const Text& text, std::optional<float> max_width,
                            std::optional<float> box_width = std::nullopt);
// Lays out a text that shrinks to fit (see Text::shrink_to_fit) in a box `width` pixels wide:
// its natural lines, scaled down when the widest is wider than the box.
TextLayoutInfo fit_text(const ShapedText& shaped, const Text& text, float width);
// The font faces a text's spans resolve to now (null where none), to know
// when shaped text is stale because a font arrived.
std::vector<const FontFace*> resolved_faces(const Text& text, const Assets<Font>& fonts, const Font* fallback);

// Lays out text in pixels (`scale` pixels per logical px). Lines break at
// `max_width` when given; `box_width` is the width lines are justified in
// (the widest line when absent). Spans without a loaded font use `fallback`,
// and are left out when there is none.
TextLayoutInfo layout_text(const Text& text, const Assets<Font>& fonts, const Font* fallback, float scale,
                           std::optional<float> max_width, std::optional<float> box_width = std::nullopt);

// Glyph bitmaps packed into one single-channel texture, rasterised on first use.
class GlyphAtlas {
public:
    struct Entry {
        glm::vec2 uv_min{0.0f};
        glm::vec2 uv_max{0.0f};
        glm::vec2 size{0.0f};     // pixels
        glm::vec2 bearing{0.0f};  // left and top of the bitmap relative to the pen on the baseline (y up)
    };
    explicit GlyphAtlas(std::uint32_t size = 2048);

    // Empty for glyphs without pixels (spaces).
    std::optional<Entry> glyph(const FontFace& face, std::uint32_t glyph, float pixel_size);
    std::uint32_t size() const { return size_; }
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }
    // Rises whenever pixels change, so the drawing side knows to upload.
    std::uint64_t version() const { return version_; }

private:
    void reset();

    std::uint32_t size_;
    std::vector<std::uint8_t> pixels_;
    std::map<std::tuple<std::uint64_t, std::uint32_t, std::int32_t>, std::optional<Entry>> entries_;
    std::uint32_t shelf_x_ = 1;
    std::uint32_t shelf_y_ = 1;
    std::uint32_t shelf_height_ = 0;
    std::uint64_t version_ = 1;
};

}  // namespace engine

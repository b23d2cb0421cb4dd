/*
 * Turns JSON text into a tree of Values and converts single Values into C++ scalars. The parser
 * walks the text once by recursive descent, copying strings and number text into the tree and
 * noting where values start and end. Numbers stay as text at that stage, since the target type is
 * known only when one of the typed readers runs. Failures travel back as an Error through
 * std::expected, built by the small error functions near the top, so wording and position are
 * settled in one place. Parsing has to succeed before reading starts, and the readers rely on the
 * number syntax it has checked.
 */
#include "support/json_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

namespace support::json {

std::string Error::describe() const { return fmt::format("{} at line {} column {}", message, line, column); }

// Scans to the end instead of stopping at the first match, so with {"a":1,"a":2} the key "a" gives
// 2. The pointer refers into members_, so it holds only while this Value lives and is not
// reassigned.
const Value* Value::find(std::string_view key) const {
    const Value* found = nullptr;
    for (const Member& member : members_)
        if (member.key == key) found = &member.value;
    return found;
}

namespace {

// At most this many bytes of a value are quoted in an error: a file holding one huge string
// must not fill the console and the start-up error file.
constexpr std::size_t EXCERPT_BYTES = 80;

// The value's text as an error quotes it: whole when short, else its start (never cut inside a
// UTF-8 sequence) and "...".
std::string excerpt(std::string_view text) {
    if (text.size() <= EXCERPT_BYTES) return std::string(text);
    // Three bytes are kept free for the dots, so the result stays within EXCERPT_BYTES. If byte 77
    // continues a character, the cut moves back to that character's first byte and drops it whole:
    // one filling bytes 76 to 78 gives 76 + 3 = 79 bytes.
    std::size_t end = EXCERPT_BYTES - 3;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end)) + "...";
}

}  // namespace

std::string Value::describe() const {
    switch (kind_) {
        case Kind::null: return "null";
        case Kind::boolean: return fmt::format("boolean `{}`", boolean_ ? "true" : "false");
        case Kind::number: return fmt::format("{} `{}`", integer_ ? "integer" : "floating point", excerpt(text_));
        case Kind::string: return fmt::format("string \"{}\"", excerpt(text_));
        case Kind::array: return "sequence";
        case Kind::object: return "map";
    }
    // Reached only if kind_ holds none of the listed kinds; it gives the function a result on that
    // path too.
    return "value";
}

Error error_at(Location where, std::string message) { return Error{std::move(message), where.line, where.column}; }

// For a value of the wrong kind, such as a string where a number is wanted. invalid_value below is
// for the right kind with contents that do not fit, such as 300 for a u8.
Error invalid_type(const Value& value, std::string_view expected) {
    return error_at(value.location(), fmt::format("invalid type: {}, expected {}", value.describe(), expected));
}

Error invalid_value(const Value& value, std::string_view expected) {
    return error_at(value.location(), fmt::format("invalid value: {}, expected {}", value.describe(), expected));
}

// A missing key has no place of its own, so the caller chooses one; the record readers pass the
// closing brace of the object that lacks it.
Error missing_field(std::string_view key, Location where) {
    return error_at(where, fmt::format("missing field `{}`", key));
}

Error duplicate_field(std::string_view key, Location where) {
    return error_at(where, fmt::format("duplicate field `{}`", key));
}

Error invalid_length(std::size_t found, std::size_t expected, Location where) {
    return error_at(where, fmt::format("invalid length {}, expected {}", found, expected));
}

Error invalid_record_length(std::size_t found, std::string_view record, std::size_t fields, Location where) {
    return error_at(where,
                    fmt::format("invalid length {}, expected struct {} with {} elements", found, record, fields));
}

// Expects a string tag, which read_tagged checks beforehand. The accepted names keep the order
// they were collected in, aliases following their main name.
Error unknown_variant(const Value& tag, const std::vector<std::string_view>& accepted) {
    std::string names;
    for (std::string_view name : accepted) {
        if (!names.empty()) names += ", ";
        names += fmt::format("`{}`", name);
    }
    return error_at(tag.location(),
                    fmt::format("unknown variant `{}`, expected one of {}", excerpt(tag.text()), names));
}

// --- parser -------------------------------------------------------------------

namespace detail {

namespace {
// Bounds the recursion, and with it the stack that hostile or broken input can use. The root has
// depth 0, so containers at depths 0 to 127 pass and the 129th nested one is refused. A scalar
// inside the deepest container is still accepted, because only arrays and objects test the depth.
constexpr int MAX_DEPTH = 128;
}

// Each parse function starts with pos_ on the first byte of its construct and, on success, leaves
// it just past the last one. On failure pos_ stays where the problem was found, because error_here
// and error_eof take their position from it.
class Parser {
public:
    // Keeps a view, not a copy, so the text must outlive the parser.
    explicit Parser(std::string_view text) : text_(text) {}

    // White space is skipped on both sides of the root, so a final newline is fine, while a second
    // value such as in `1 2` is an error at the 2. Empty text fails in parse_value with an EOF
    // error.
    Result<Value> parse_document() {
        Value root;
        skip_space();
        if (Status status = parse_value(root, 0); !status) return std::unexpected(std::move(status.error()));
        skip_space();
        if (pos_ < text_.size()) return std::unexpected(error_here("trailing characters"));
        return root;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::uint32_t line_ = 1;
    // Byte offset at which the current line begins. With line_start_ 10 and pos_ 12, here() gives
    // column 12 - 10 + 1 = 3.
    std::size_t line_start_ = 0;

    Location here() const { return Location{line_, static_cast<std::uint32_t>(pos_ - line_start_ + 1)}; }
    Error error_here(std::string message) const { return error_at(here(), std::move(message)); }
    Error error_eof(std::string_view what) const { return error_at(here(), fmt::format("EOF while parsing {}", what)); }

    // The one place that advances line_. That is enough because a raw newline cannot pass inside a
    // token: parse_string refuses bytes below 0x20, and the other tokens have no room for one.
    void skip_space() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '\n') {
                ++pos_;
                ++line_;
                line_start_ = pos_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else {
                break;
            }
        }
    }

    // Callers skip white space first, so start_ marks the value itself. end_ begins equal to
    // start_, and the array and object parsers replace it with their closing bracket.
    Status parse_value(Value& out, int depth) {
        if (pos_ >= text_.size()) return std::unexpected(error_eof("a value"));
        out.start_ = here();
        out.end_ = out.start_;
        const char c = text_[pos_];
        switch (c) {
            case '{': return parse_object(out, depth);
            case '[': return parse_array(out, depth);
            case '"': out.kind_ = Kind::string; return parse_string(out.text_);
            case 't': return parse_literal(out, "true", Kind::boolean, true);
            case 'f': return parse_literal(out, "false", Kind::boolean, false);
            case 'n': return parse_literal(out, "null", Kind::null, false);
            default:
                if (c == '-' || (c >= '0' && c <= '9')) return parse_number(out);
                return std::unexpected(error_here("expected value"));
        }
    }

    // Compares byte by byte so that the error points at the first wrong letter: `trve` fails at
    // the v. What follows the word is left to the caller, so `truex` as a whole document is
    // reported as trailing characters.
    Status parse_literal(Value& out, std::string_view word, Kind kind, bool flag) {
        for (char expected : word) {
            if (pos_ >= text_.size()) return std::unexpected(error_eof("a value"));
            if (text_[pos_] != expected) return std::unexpected(error_here("expected ident"));
            ++pos_;
        }
        out.kind_ = kind;
        out.boolean_ = flag;
        return {};
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    // Checks the grammar and stores the number as written, without converting it. Any fraction or
    // exponent clears the integer mark, so `1e2` and `5.0` are refused by the integer readers even
    // though their values are whole.
    Status parse_number(Value& out) {
        const std::size_t begin = pos_;
        bool integer = true;
        if (text_[pos_] == '-') ++pos_;
        if (pos_ >= text_.size()) return std::unexpected(error_eof("a value"));
        // A leading 0 must stand alone before a fraction or exponent: `0.5` and `-0` pass, `012`
        // fails at the 1.
        if (text_[pos_] == '0') {
            ++pos_;
            if (pos_ < text_.size() && is_digit(text_[pos_]))
                return std::unexpected(error_here("invalid number: leading zero"));
        } else if (is_digit(text_[pos_])) {
            while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
        } else {
            return std::unexpected(error_here("invalid number"));
        }
        if (pos_ < text_.size() && text_[pos_] == '.') {
            integer = false;
            ++pos_;
            if (pos_ >= text_.size()) return std::unexpected(error_eof("a value"));
            if (!is_digit(text_[pos_])) return std::unexpected(error_here("invalid number"));
            while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            integer = false;
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
            if (pos_ >= text_.size()) return std::unexpected(error_eof("a value"));
            if (!is_digit(text_[pos_])) return std::unexpected(error_here("invalid number"));
            while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
        }
        out.kind_ = Kind::number;
        out.integer_ = integer;
        out.text_.assign(text_.substr(begin, pos_ - begin));
        return {};
    }

    static int hex_digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Reads exactly four digits, most significant first: `00e9` goes 0, 0, 14, then 14 * 16 + 9 =
    // 233.
    Status parse_hex4(unsigned& out) {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            if (pos_ >= text_.size()) return std::unexpected(error_eof("a string"));
            const int digit = hex_digit(text_[pos_]);
            if (digit < 0) return std::unexpected(error_here("invalid escape"));
            out = out * 16 + static_cast<unsigned>(digit);
            ++pos_;
        }
        return {};
    }

    // Expects a code point up to 0x10FFFF that is not a surrogate, which parse_escape ensures. For
    // 0xE9 the two-byte branch gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
    static void append_utf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    Status parse_escape(std::string& out) {
        // pos_ is just after the backslash.
        if (pos_ >= text_.size()) return std::unexpected(error_eof("a string"));
        const char c = text_[pos_++];
        switch (c) {
            case '"': out += '"'; return {};
            case '\\': out += '\\'; return {};
            case '/': out += '/'; return {};
            case 'b': out += '\b'; return {};
            case 'f': out += '\f'; return {};
            case 'n': out += '\n'; return {};
            case 'r': out += '\r'; return {};
            case 't': out += '\t'; return {};
            case 'u': break;
            // pos_ has already moved past the bad character, so it steps back to make the error
            // point at it.
            default: --pos_; return std::unexpected(error_here("invalid escape"));
        }
        unsigned code = 0;
        if (Status status = parse_hex4(code); !status) return status;
        if (code >= 0xDC00 && code <= 0xDFFF)
            return std::unexpected(error_here("lone trailing surrogate in hex escape"));
        // A code point above 0xFFFF is written as two escapes, a leading and a trailing surrogate.
        // Half a pair has no valid UTF-8 form, so the second escape must follow at once.
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u')
                return std::unexpected(error_here("unexpected end of hex escape"));
            pos_ += 2;
            unsigned low = 0;
            if (Status status = parse_hex4(low); !status) return status;
            if (low < 0xDC00 || low > 0xDFFF)
                return std::unexpected(error_here("lone leading surrogate in hex escape"));
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, code);
        return {};
    }

    // Length of the valid UTF-8 sequence starting at pos_, or 0.
    std::size_t utf8_length() const {
        const auto byte = [this](std::size_t i) { return static_cast<unsigned char>(text_[i]); };
        const unsigned char lead = byte(pos_);
        std::size_t length = 0;
        // Limits for the second byte, narrowed below for some leads. After 0xE0 or 0xF0 the raised
        // minimum refuses overlong forms, and after 0xF4 the lowered maximum refuses code points
        // above 0x10FFFF. Leads 0xC0, 0xC1 and those above 0xF4 cannot begin a valid sequence and
        // give 0.
        unsigned low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return 0;
        }
        // Must come before the following bytes are read, as a sequence cut off by the end of the
        // text would otherwise be read past it.
        if (pos_ + length > text_.size()) return 0;
        const unsigned second = byte(pos_ + 1);
        if (second < low || second > high) return 0;
        for (std::size_t i = 2; i < length; ++i)
            if ((byte(pos_ + i) & 0xC0) != 0x80) return 0;
        return length;
    }

    Status parse_string(std::string& out) {
        ++pos_;  // opening quote
        out.clear();
        while (true) {
            // Copy the plain run in one go.
            const std::size_t run = pos_;
            while (pos_ < text_.size()) {
                // The cast matters: where char is signed, bytes from 0x80 up would compare as
                // negative and be taken for control characters.
                const auto c = static_cast<unsigned char>(text_[pos_]);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++pos_;
            }
            out.append(text_.data() + run, pos_ - run);
            if (pos_ >= text_.size()) return std::unexpected(error_eof("a string"));
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"') {
                ++pos_;
                return {};
            }
            if (c == '\\') {
                ++pos_;
                if (Status status = parse_escape(out); !status) return status;
            } else if (c < 0x20) {
                return std::unexpected(error_here("control character (\\u0000-\\u001F) found while parsing a string"));
            } else {
                const std::size_t length = utf8_length();
                if (length == 0) return std::unexpected(error_here("invalid UTF-8 in string"));
                out.append(text_.data() + pos_, length);
                pos_ += length;
            }
        }
    }

    Status parse_array(Value& out, int depth) {
        if (depth >= MAX_DEPTH) return std::unexpected(error_here("recursion limit exceeded"));
        out.kind_ = Kind::array;
        ++pos_;
        skip_space();
        // The empty array is settled before the loop; inside it a value is required, so `[,]`
        // fails with "expected value".
        if (pos_ < text_.size() && text_[pos_] == ']') {
            out.end_ = here();
            ++pos_;
            return {};
        }
        while (true) {
            skip_space();
            // The element is parsed in place. Nested values grow their own vectors, not this one,
            // so the reference from back() stays valid during the call.
            out.items_.emplace_back();
            if (Status status = parse_value(out.items_.back(), depth + 1); !status) return status;
            skip_space();
            if (pos_ >= text_.size()) return std::unexpected(error_eof("a list"));
            const char c = text_[pos_];
            if (c == ',') {
                ++pos_;
                skip_space();
                if (pos_ < text_.size() && text_[pos_] == ']') return std::unexpected(error_here("trailing comma"));
                continue;
            }
            if (c == ']') {
                // Taken before pos_ moves on, so end_ is the bracket itself, where errors about
                // absent elements are placed.
                out.end_ = here();
                ++pos_;
                return {};
            }
            return std::unexpected(error_here("expected `,` or `]`"));
        }
    }

    // Keeps repeated keys as separate members in document order. Whether a repeat is an error or
    // the last one wins is decided later by the reader of the target type.
    Status parse_object(Value& out, int depth) {
        if (depth >= MAX_DEPTH) return std::unexpected(error_here("recursion limit exceeded"));
        out.kind_ = Kind::object;
        ++pos_;
        skip_space();
        if (pos_ < text_.size() && text_[pos_] == '}') {
            out.end_ = here();
            ++pos_;
            return {};
        }
        while (true) {
            skip_space();
            if (pos_ >= text_.size()) return std::unexpected(error_eof("an object"));
            if (text_[pos_] != '"') return std::unexpected(error_here("key must be a string"));
            Member& member = out.members_.emplace_back();
            // Noted before parse_string moves pos_, so a duplicate field error points at the key's
            // opening quote.
            member.key_location = here();
            if (Status status = parse_string(member.key); !status) return status;
            skip_space();
            if (pos_ >= text_.size()) return std::unexpected(error_eof("an object"));
            if (text_[pos_] != ':') return std::unexpected(error_here("expected `:`"));
            ++pos_;
            skip_space();
            if (Status status = parse_value(member.value, depth + 1); !status) return status;
            skip_space();
            if (pos_ >= text_.size()) return std::unexpected(error_eof("an object"));
            const char c = text_[pos_];
            if (c == ',') {
                ++pos_;
                skip_space();
                if (pos_ < text_.size() && text_[pos_] == '}') return std::unexpected(error_here("trailing comma"));
                continue;
            }
            if (c == '}') {
                out.end_ = here();
                ++pos_;
                return {};
            }
            return std::unexpected(error_here("expected `,` or `}`"));
        }
    }
};

// --- typed value readers ------------------------------------------------------

Status read_bool(const Value& value, bool& out) {
    if (value.kind() != Kind::boolean) return std::unexpected(invalid_type(value, "a boolean"));
    out = value.boolean();
    return {};
}

Status read_string(const Value& value, std::string& out) {
    if (value.kind() != Kind::string) return std::unexpected(invalid_type(value, "a string"));
    out.assign(value.text());
    return {};
}

// Converts at full 64-bit width and then compares with max, so one function serves the narrower
// types. For a u8, 300 parses but exceeds 255 and is an invalid value. `out` is written only on
// success.
Status read_unsigned(const Value& value, std::uint64_t max, std::string_view name, std::uint64_t& out) {
    if (value.kind() != Kind::number || !value.is_integer()) return std::unexpected(invalid_type(value, name));
    const std::string_view text = value.text();
    // Also refuses `-0`. front() is valid because a parsed number has at least one digit.
    if (text.front() == '-') return std::unexpected(invalid_value(value, name));
    std::uint64_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // Covers numbers too large for 64 bits as well, since from_chars then reports an error.
    if (error != std::errc() || end != text.data() + text.size() || parsed > max)
        return std::unexpected(invalid_value(value, name));
    out = parsed;
    return {};
}

Status read_signed(const Value& value, std::int64_t min, std::int64_t max, std::string_view name, std::int64_t& out) {
    if (value.kind() != Kind::number || !value.is_integer()) return std::unexpected(invalid_type(value, name));
    const std::string_view text = value.text();
    std::int64_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size() || parsed < min || parsed > max)
        return std::unexpected(invalid_value(value, name));
    out = parsed;
    return {};
}

// Parses straight to float, which avoids rounding twice by way of double. Integers are accepted as
// well.
Status read_f32(const Value& value, float& out) {
    if (value.kind() != Kind::number) return std::unexpected(invalid_type(value, "f32"));
    const std::string_view text = value.text();
    float parsed = 0.0f;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error == std::errc::result_out_of_range) {
        // Too small rounds to zero or a subnormal; too large has no float.
        const double wide = std::strtod(std::string(text).c_str(), nullptr);
        // from_chars leaves its output unchanged when out of range, so strtod decides which side
        // was missed: 1e-50 becomes 0 and is kept, 1e39 becomes infinity and is refused. The
        // std::string copy supplies the terminating null strtod needs.
        parsed = static_cast<float>(wide);
        if (std::isinf(parsed)) return std::unexpected(invalid_value(value, "f32"));
    } else if (error != std::errc() || end != text.data() + text.size()) {
        return std::unexpected(invalid_value(value, "f32"));
    }
    out = parsed;
    return {};
}

Status read_f64(const Value& value, double& out) {
    if (value.kind() != Kind::number) return std::unexpected(invalid_type(value, "f64"));
    const std::string_view text = value.text();
    double parsed = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // As in read_f32, 1e-400 is accepted as the tiny or zero result of strtod, while 1e400 gives
    // infinity and is refused.
    if (error == std::errc::result_out_of_range) {
        parsed = std::strtod(std::string(text).c_str(), nullptr);
        if (std::isinf(parsed)) return std::unexpected(invalid_value(value, "f64"));
    } else if (error != std::errc() || end != text.data() + text.size()) {
        return std::unexpected(invalid_value(value, "f64"));
    }
    out = parsed;
    return {};
}

Status expect_array(const Value& value, std::string_view expected) {
    if (value.kind() != Kind::array) return std::unexpected(invalid_type(value, expected));
    return {};
}

Status expect_object(const Value& value, std::string_view expected) {
    if (value.kind() != Kind::object) return std::unexpected(invalid_type(value, expected));
    return {};
}

// Used for arrays and tuples of fixed size. Once it succeeds, the caller may index items() up to
// length - 1 without further checks.
Status expect_length(const Value& value, std::size_t length) {
    if (value.kind() != Kind::array)
        return std::unexpected(invalid_type(value, fmt::format("an array of length {}", length)));
    if (value.items().size() != length)
        return std::unexpected(invalid_length(value.items().size(), length, value.location()));
    return {};
}

Error tag_not_a_string(const Value& tag) { return invalid_type(tag, "a variant name"); }

}  // namespace detail

// The tree owns copies of its strings, so `text` may be released once this returns.
Result<Value> parse(std::string_view text) { return detail::Parser(text).parse_document(); }

}  // namespace support::json

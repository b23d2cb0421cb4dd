/*
 * Copies a text while adding thousands separators to its digit runs. group_digits finds each
 * maximal run, and standalone decides from its length and its two neighbouring bytes whether it is
 * grouped.
 */
#include "support/numbers.hpp"

namespace numbers {

namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool blocks_before(unsigned char c) {
    return is_letter(c) || is_digit(c) || c == ',' || c == '.' || c == ':' || c == '_';
}
// Digits need no test here, since a run ends at the first byte that is not one.
bool blocks_after(unsigned char c) { return is_letter(c) || c == ',' || c == ':' || c == '_'; }

bool standalone(std::string_view text, std::size_t start, std::size_t end) {
    if (end - start < 4) return false;
    if (start > 0 && blocks_before(static_cast<unsigned char>(text[start - 1]))) return false;
    if (end < text.size() && blocks_after(static_cast<unsigned char>(text[end]))) return false;
    return true;
}

}  // namespace

std::string group_digits(std::string_view text) {
    std::string out;
    // Enough for the worst case, as a run of n digits gains (n - 1) / 3 commas.
    out.reserve(text.size() + text.size() / 3);
    std::size_t i = 0;
    while (i < text.size()) {
        if (!is_digit(static_cast<unsigned char>(text[i]))) {
            out += text[i++];
            continue;
        }
        const std::size_t start = i;
        while (i < text.size() && is_digit(static_cast<unsigned char>(text[i]))) ++i;
        const std::string_view run = text.substr(start, i - start);
        if (!standalone(text, start, i)) {
            out += run;
            continue;
        }
        for (std::size_t k = 0; k < run.size(); ++k) {
            // A comma goes where a multiple of three digits remains: 1234567 gets them at k = 1
            // and k = 4, giving 1,234,567.
            if (k > 0 && (run.size() - k) % 3 == 0) out += ',';
            out += run[k];
        }
    }
    return out;
}

}  // namespace numbers

/*
 * Walks the text one sequence at a time, taking the length from the lead byte, and reports the
 * first malformed sequence by the offset of its lead byte, not of the byte that broke it.
 */
#include "support/utf8.hpp"

#include <cstdint>

namespace support {

std::optional<std::string> utf8_error(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t at = 0;
    while (at < size) {
        unsigned char lead = bytes[at];
        std::size_t extra = 0;
        std::uint32_t low = 0;  // smallest code point for the length: no overlong forms
        if (lead < 0x80) {
            ++at;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, low = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, low = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, low = 0x10000;
        } else {
            return "invalid UTF-8 sequence at byte " + std::to_string(at);
        }
        // The last byte needed is at + extra: a three-byte lead at 4 in a 6-byte text needs byte
        // 6, so it is incomplete. Testing first keeps the loop inside the text.
        if (at + extra >= size) return "incomplete UTF-8 sequence at byte " + std::to_string(at);
        // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three extra
        // bytes. E2 82 AC gives 2, then 0x82, then 0x20AC.
        std::uint32_t code = lead & (0x3F >> extra);
        for (std::size_t i = 1; i <= extra; ++i) {
            if ((bytes[at + i] & 0xC0) != 0x80) return "invalid UTF-8 sequence at byte " + std::to_string(at);
            code = (code << 6) | (bytes[at + i] & 0x3F);
        }
        if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return "invalid UTF-8 sequence at byte " + std::to_string(at);
        at += extra + 1;
    }
    return std::nullopt;
}

}  // namespace support

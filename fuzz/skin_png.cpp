// The skin check and decode: a skin that is accepted is whole 64 x 64 RGBA. Each input is
// tried as it is and again with every chunk's CRC made right, since a mutated chunk almost
// never keeps its CRC and would stop at the first check.
#include <zlib.h>

#include "fuzz_input.hpp"
#include "meta/skins.hpp"

namespace {

std::uint32_t be32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           bytes[at + 3];
}

void repair_crcs(std::vector<std::uint8_t>& bytes) {
    std::size_t at = 8;
    while (at + 12 <= bytes.size()) {
        const std::uint64_t length = be32(bytes, at);
        if (length > bytes.size() - at - 12) return;
        const std::size_t crc_at = at + 8 + static_cast<std::size_t>(length);
        const auto crc = static_cast<std::uint32_t>(::crc32(0, bytes.data() + at + 4, static_cast<uInt>(length + 4)));
        for (int i = 0; i < 4; ++i) bytes[crc_at + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        at = crc_at + 4;
    }
}

void check(const std::vector<std::uint8_t>& bytes) {
    const skins::SkinResult skin = skins::decode_skin_png(bytes);
    if (skin) fuzz_input::require(skin->rgba.size() == 64u * 64u * 4u, "an accepted skin has 64 x 64 pixels");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes = fuzz_input::bytes(data, size);
    check(bytes);
    repair_crcs(bytes);
    check(bytes);
    return 0;
}

// The skin check and decode: a skin that is accepted is whole 64 x 64 RGBA.
#include "fuzz_input.hpp"
#include "meta/skins.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const skins::SkinResult skin = skins::decode_skin_png(fuzz_input::bytes(data, size));
    if (skin) fuzz_input::require(skin->rgba.size() == 64u * 64u * 4u, "an accepted skin has 64 x 64 pixels");
    return 0;
}

#pragma once
// The skin decoder: a skin PNG checked and decoded into 64 x 64 RGBA pixels, and the built-in
// class skins. It stands on the meta records alone, so the character preview decodes with it too.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meta/meta_progress_records.hpp"

namespace skins {

using CustomSkin = meta_progress::CustomSkin;

inline constexpr std::size_t MAX_SKIN_FILE_BYTES = 262'144;

inline constexpr std::string_view TOO_LARGE = "Choose a PNG smaller than 256 KB.";
inline constexpr std::string_view NOT_PNG = "Choose a real PNG skin, not a renamed image or another file type.";
inline constexpr std::string_view DAMAGED = "This PNG is damaged. Your current skin is kept.";
inline constexpr std::string_view WRONG_SIZE = "Skin dimensions must be 64 x 64 or legacy 64 x 32 pixels.";
inline constexpr std::string_view ANIMATED = "Animated PNGs are not supported. Choose a static skin.";
inline constexpr std::string_view TRANSPARENT = "This skin is empty or transparent. Your current skin is kept.";

// A decoded skin, or the sentence that tells the player why there is none.
using SkinResult = std::expected<CustomSkin, std::string>;

// 64 x 64 fully transparent RGBA pixels.
std::vector<std::uint8_t> blank_rgba_64();

// Checks the file's structure, then decodes it; legacy 64 x 32 skins get the 64 x 64 layout.
SkinResult decode_skin_png(const std::vector<std::uint8_t>& bytes);

// The embedded class skin PNG of classes 2 to 9; none for any other class.
std::optional<std::string_view> class_skin_png(std::uint64_t class_of);

}  // namespace skins

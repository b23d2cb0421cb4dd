#pragma once
// --outfits-test: dresses the player in each of the five tiers of class 1's
// equipment, photographs the game scene on a wide and a compact window and
// the character preview beside it, and checks that the carried weapon is
// drawn with the equipped weapon's own texture.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/json_writer.hpp"

namespace engine {
class App;
}

namespace outfits_test {

inline constexpr std::uint32_t STAGE_FRAMES = 90;
inline constexpr std::uint32_t STAGES = 10;
// The class-1 gear slots a stage wears: head, chest, legs, feet, main hand.
inline constexpr std::array<std::uint64_t, 5> WORN_SLOTS{0, 2, 4, 5, 8};

// The gear tier of a stage: each tier on the wide, then the compact window.
inline constexpr std::uint64_t stage_tier(std::uint32_t stage) { return stage / 2; }

// Ten stages, each showing its own tier.
bool every_stage_showed_its_tier(const std::vector<std::string>& tiers_shown);
// What each checked stage showed: the armour tier on every worn piece, or "mixed" / "none".
support::json::Node report(const std::vector<std::string>& tiers_shown);
// The tier name the pieces worn in the scene show, from each piece's texture and visibility:
// the one tier all show, "mixed" when they differ or one is hidden, "none" without pieces.
struct WornPiece {
    std::uint64_t group = 0;
    std::optional<std::string> tier;  // by its texture; none when no tier's texture matches
    bool visible = false;
};
std::string shown_tier(const std::vector<WornPiece>& pieces);

void add_outfits_test(engine::App& app);

}  // namespace outfits_test

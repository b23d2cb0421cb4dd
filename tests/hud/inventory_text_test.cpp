// Tooltip texts of the inventory and the build row.

#include <gtest/gtest.h>

#include "catalogues/items/progression_upgrades.hpp"
#include "hud/inventory.hpp"
#include "meta/meta_progress.hpp"
#include "run/combat.hpp"

namespace {

bool ends_with(const std::string& text, std::string_view tail) { return text.ends_with(tail); }

TEST(inventory_text, amulet_power_grows_with_picks_by_tier) {
    const std::tuple<std::uint64_t, std::uint32_t, float> cases[] = {{0, 1, 100.0f}, {0, 2, 160.0f}, {1, 3, 187.5f},
                                                                     {0, 3, 202.0f}, {0, 0, 100.0f}};
    for (const auto& [tier, picks, power] : cases) EXPECT_NEAR(inventory::amulet_power(tier, picks), power, 1e-3f);
}

TEST(inventory_text, current_values_keep_what_follows_the_last_arrow) {
    EXPECT_EQ(inventory::current_values("Damage: +20% -> +30%\nCooldown: 2s\nA -> B -> C"), "+30%\nCooldown: 2s\nC");
    EXPECT_EQ(inventory::current_values(""), "");
}

TEST(inventory_text, tooltip_heights_count_wrapped_lines) {
    const std::pair<std::string, std::uint64_t> cases[] = {
        {std::string(64, 'a'), 2}, {std::string(65, 'a'), 3}, {"", 0}, {"ab\n", 1}, {"a\n\nb", 3}, {"a\r\nb", 2}};
    for (const auto& [body, lines] : cases) EXPECT_EQ(inventory::wrapped_lines(body, 32), lines) << body;
    EXPECT_EQ(inventory::wrapped_lines(std::string(35, 'a'), 34), 2u);
}

struct RunFixture {
    progression::Progress progress = combat::new_progress();
    combat::ForestData forest = combat::builtin_forest_data();
};

TEST(inventory_text, a_passive_shows_its_rank_of_eight) {
    RunFixture run;
    run.progress.ranks[4] = 3;
    const auto info = inventory::item_info(inventory::Upgrade{4}, run.progress, 0.05f, 1.5f, run.forest, 1.0f);
    EXPECT_EQ(info.title, "Sharpness");
    EXPECT_EQ(info.icon, "power");
    EXPECT_TRUE(info.body.starts_with("Passive | Rank 3 / 8\n\n")) << info.body;
    EXPECT_EQ(info.body.find(" -> "), std::string::npos) << info.body;
}

TEST(inventory_text, abilities_have_a_short_and_a_detailed_form) {
    RunFixture run;
    const std::uint64_t sweep = progression::WEAPON_UPGRADES[0];
    run.progress.ranks[sweep] = 2;
    const inventory::SlotContent content = inventory::Upgrade{sweep};
    const auto brief = inventory::item_tooltip(content, run.progress, 0.05f, 1.5f, run.forest, 1.0f, false);
    EXPECT_TRUE(brief.body.starts_with("Ability | Rank 2\n")) << brief.body;
    EXPECT_TRUE(ends_with(brief.body, "\nH: Damage details")) << brief.body;
    const auto full = inventory::item_tooltip(content, run.progress, 0.05f, 1.5f, run.forest, 1.0f, true);
    EXPECT_EQ(full.body, inventory::item_info(content, run.progress, 0.05f, 1.5f, run.forest, 1.0f).body);
    EXPECT_NE(full.body.find("Base damage: "), std::string::npos) << full.body;
    EXPECT_NE(full.body.find("Popups show HP actually removed; overkill is excluded."), std::string::npos);
    EXPECT_EQ(full.body.find("H: Damage details"), std::string::npos);
    // A critical chance above one shows as 100 % and its excess raises the multiplier.
    EXPECT_NE(inventory::item_info(content, run.progress, 1.2f, 1.5f, run.forest, 1.0f).body.find(" (100.0%)\n"),
              std::string::npos);
}

TEST(inventory_text, ticking_weapons_cannot_critically_strike) {
    RunFixture run;
    const std::uint64_t wolves = progression::WEAPON_UPGRADES[16];
    run.progress.ranks[wolves] = 1;
    const auto info = inventory::item_info(inventory::Upgrade{wolves}, run.progress, 0.05f, 1.5f, run.forest, 1.0f);
    EXPECT_NE(info.body.find("\nTicks cannot critically strike.\n"), std::string::npos) << info.body;
}

TEST(inventory_text, an_empty_armour_place_names_its_slot_and_leather_icon) {
    const meta_progress::MetaProgress meta;
    const std::pair<std::uint64_t, const char*> places[] = {
        {0, "head"}, {1, "feet"}, {2, "legs"}, {3, "chest"}};
    for (const auto& [position, place] : places) {
        const auto info = inventory::armor_info(meta, position);
        EXPECT_EQ(info.title, std::string("Empty ") + place + " slot");
        EXPECT_EQ(info.body, "Collect class armor from bosses. Equip it in Equipment between runs.");
    }
    EXPECT_EQ(inventory::armor_info(meta, 2).icon, "leather_leggings");
}

}  // namespace

/*
 * Checks the text that the armory's details panel shows for a page and a selection. Each test
 * builds a profile for one class, changes the few fields that matter and compares the result of
 * `details_text`, in full or by its start or end. Pages 1 and 2 show legacy gear, 3 the codex, 4
 * the talents and 7 class gear; the other pages tested only ask for a selection. Names and figures
 * come from the real catalogues, so a balance change there can require new expectations here.
 */
#include "armory/armory.hpp"
#include "meta/meta_progress.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace {

namespace cp = class_progression;

// The profile's own meta record: the talent texts are the meta-progress ones.
using TestMeta = meta_progress::MetaProgress;

// Has just the two members that the details text reads. Using a further profile field in
// `details_text` means adding it here as well.
struct TestProfile {
    TestMeta meta;
    std::uint64_t talent_xp = 0;
};

// Tests write ranks into `meta.talents` straight after this, so selecting the class must leave
// that list sized for its tree.
TestProfile profile_of(std::uint64_t class_id) {
    TestProfile profile;
    cp::select_class(profile.meta, class_id);
    return profile;
}

// Built on first use and then shared by the tests, so it is handed out as const.
const combat::ForestData& forest() {
    static const combat::ForestData data = combat::builtin_forest_data();
    return data;
}

bool ends_with(const std::string& text, std::string_view end) { return text.ends_with(end); }

TEST(armory_details, pages_without_details_ask_for_a_selection) {
    const TestProfile profile = profile_of(1);
    for (int page : {0, 5, 6, 8})
        EXPECT_EQ(armory::details_text(page, 3, profile, forest()), armory::SELECT_AN_ENTRY) << page;
}

TEST(armory_details, legacy_pieces_show_their_bonus_and_boss) {
    TestProfile profile = profile_of(1);
    const std::string cap = armory::details_text(1, 0, profile, forest());
    // The boss's name and time are taken from the forest data, so renaming or moving the boss
    // doesn't break this test. The bonus and the 60% chance are written out and would.
    const std::string boss = forest().bosses[0].display_name;
    EXPECT_EQ(cap, "Woodguard Leather Cap\n\nNot collected\n\n+5.0% Maximum health\n\nDropped by " + boss + "\n" +
                       armory::detail::boss_time(forest().bosses[0].minute) +
                       "  |  60% chance\n\nAppearance and equipment bonuses are independent.");
    // Position 9 is beyond the pieces and shows the same one as position 4, the Woodguard Blade.
    EXPECT_EQ(armory::details_text(2, 9, profile, forest()), armory::details_text(2, 4, profile, forest()));
    EXPECT_NE(armory::details_text(2, 9, profile, forest()).find("Woodguard Blade"), std::string::npos);
    EXPECT_EQ(armory::details_text(7, 0, profile, forest()), armory::SELECT_AN_ENTRY);
    // The same page and position give another piece with another bonus for class 2, so the text
    // depends on the profile's class.
    TestProfile enchanter = profile_of(2);
    enchanter.meta.collected[0] = true;
    const std::string hood = armory::details_text(1, 0, enchanter, forest());
    EXPECT_NE(hood.find("Emberweave Leather Hood\n\nCollected\n\n+3.0% Attack speed"), std::string::npos);
    EXPECT_EQ(armory::detail::boss_time(3.0f), "03:00");
    // Only whole minutes are shown: 16.5 gives 16:00, not 16:30. A negative time is shown as
    // 00:00.
    EXPECT_EQ(armory::detail::boss_time(16.5f), "16:00");
    EXPECT_EQ(armory::detail::boss_time(-2.0f), "00:00");
}

TEST(armory_details, class_gear_shows_the_worn_piece) {
    TestProfile profile = profile_of(1);
    // The legacy test makes the same call with neither field set and gets the request to select an
    // entry; with the class active and a piece owned, the piece is described.
    profile.meta.class_gear.active_classes = {1};
    profile.meta.class_gear.owned = {101000};
    EXPECT_EQ(armory::details_text(7, 0, profile, forest()),
              "Leather Swordmaster Helm\n\nCollected\n\n+8 maximum health");
}

TEST(armory_details, codex_entries_name_upgrades_and_undiscovered_items) {
    const TestProfile profile = profile_of(1);
    // Upgrades close with one of two rules: entry 4 names a maximum rank, while entry 0 explains
    // how its cards roll bonuses.
    EXPECT_TRUE(ends_with(armory::details_text(3, 4, profile, forest()), "Learned during runs. Maximum rank: 8."));
    const std::string sweep = armory::details_text(3, 0, profile, forest());
    EXPECT_TRUE(sweep.starts_with("Sword Sweep\n\n"));
    EXPECT_TRUE(ends_with(sweep, "Each bonus also grants minor damage growth."));
    // The codex is one continuous list: upgrades up to 134, jewelry from 135, then the amulets.
    // Adding jewelry shifts every amulet's index, so it is computed here.
    const std::uint64_t first_amulet = 135 + equipment::JEWELRY->size();
    const std::string unknown = armory::details_text(3, first_amulet, profile, forest());
    EXPECT_TRUE(unknown.starts_with("Undiscovered\n\n"));
    EXPECT_TRUE(ends_with(unknown, "\n\nNot offered yet. Discover this item when it appears during a run."));
    EXPECT_EQ(armory::details_text(3, 135, profile, forest()),
              "Undiscovered\n\nRing or trinket\n\nNot offered yet. Discover this item when it appears during a run.");
    const std::uint64_t last = first_amulet + amulets::DEFINITIONS->size() - 1;
    // An index past the end shows the last amulet instead of failing.
    EXPECT_EQ(armory::details_text(3, last + 50, profile, forest()), armory::details_text(3, last, profile, forest()));
    EXPECT_EQ(armory::amulet_codex_name(std::nullopt), "Shared amulet");
    // This number isn't a codex index: codex entry 12 is Poison Flask, while 12 here stands for
    // Heavy Strike.
    EXPECT_EQ(armory::amulet_codex_name(12), "Legendary amulet for Heavy Strike");
    TestProfile seen = profile;
    // Discovery keys count from the start of their own group, so "jewelry:0" is codex entry 135.
    seen.meta.seen = {"jewelry:0"};
    EXPECT_NE(armory::details_text(3, 135, seen, forest()).find("\n\nDiscovered\n\n"), std::string::npos);
}

// Name, description with the type and school lines, the figures of a first rank, the rule line.
TEST(armory_details, codex_upgrades_read_as_four_paragraphs) {
    const TestProfile profile = profile_of(1);
    EXPECT_EQ(armory::details_text(3, 12, profile, forest()),
              "Poison Flask\n\n"
              "Instant hit | Targets: 1\nSchool: Physical\nThrow a flask that leaves a cloud of poison.\n\n"
              "Damage / tick: 126\nCooldown: 5.6s\n\n"
              "Upgrade cards roll one bonus; Legendary cards roll up to two different bonuses. Each bonus also "
              "grants minor damage growth.");
    // Fortune has no hit type or school, so its description stands alone, and its figures show a
    // step from +5% to +10% instead of damage and cooldown.
    EXPECT_EQ(armory::details_text(3, 20, profile, forest()),
              "Fortune\n\n"
              "+5% treasure luck per rank for better loot rarities.\n\n"
              "Treasure luck bonus\n+5% -> +10%\n\n"
              "Learned during runs. Maximum rank: 8.");
}

TEST(armory_details, talent_nodes_show_rank_branch_and_status) {
    TestProfile profile = profile_of(1);
    const std::string text = armory::details_text(4, 0, profile, forest());
    EXPECT_EQ(text,
              "Tempered Edge | Rank 0/5\nSwordcraft\n\nWeapon swings deal 2% more damage.\n\n"
              "Earn more Talent XP by completing runs.");
    // 80 Talent XP is enough for a point to spend, which changes the closing line from earning XP
    // to investing.
    profile.talent_xp = 80;
    EXPECT_TRUE(ends_with(armory::details_text(4, 0, profile, forest()),
                          "Left click: invest one point. Right click: refund one."));
    // The row requirement is reported although a point is available, so having a point isn't
    // enough to unlock a node.
    EXPECT_TRUE(
        ends_with(armory::details_text(4, 12, profile, forest()), "Requires 30 points in lower rows of Swordcraft."));
    TestProfile farmer = profile_of(9);
    // One rank here is enough to block `cat_form`. This profile has no Talent XP, so the conflict
    // is also reported ahead of the missing points.
    farmer.meta.talents[cp::node(9, "leader_of_pack").value()] = 1;
    EXPECT_TRUE(ends_with(armory::details_text(4, cp::node(9, "cat_form").value(), farmer, forest()),
                          "Cannot combine with Polar Bear Form."));
    // A rank list of the wrong length has no node to describe, on every page that shows one.
    TestProfile broken = profile_of(1);
    // Node 0 is still inside the shortened list, yet it is unknown: the length of the whole list
    // is checked, not just the index. `prepare_run` is more lenient and counts the missing nodes
    // as unlearned.
    broken.meta.talents.resize(10);
    EXPECT_TRUE(ends_with(armory::details_text(4, 0, broken, forest()), "Unknown talent"));
    EXPECT_EQ(meta_progress::talent_status_text(broken.meta, 0, 0), "Unknown talent");
}

TEST(armory_details, legacy_nodes_show_milestones_and_row_requirements) {
    TestProfile profile = profile_of(0);
    const std::string node32 = armory::details_text(4, 32, profile, forest());
    EXPECT_EQ(node32,
              "Magnetic Field\nExploration - Rank 0/1\n\n+25.0% Pickup range per rank\nCurrent: +0.0% Pickup range\n\n"
              "Leveling up attracts XP and gold for 1s.\n\nRequires 10 points in lower rows of Exploration\n"
              "and a rank in Prospector.\n\nRow requirement: 10 points in lower rows.\n"
              "Right-click refund is blocked if another talent would lose a prerequisite.");
    const std::string node0 = armory::details_text(4, 0, profile, forest());
    // The milestone's paragraph stays in place when empty, hence four line breaks in a row.
    EXPECT_NE(node0.find("Current: +0.0% Damage\n\n\n\n"), std::string::npos);  // no milestone
    EXPECT_TRUE(ends_with(node0,
                          "Row requirement: 0 points in lower rows.\nRight-click refund is blocked if another talent "
                          "would lose a prerequisite."));
    // Two ranks of 0.10 make the current 0.20. Health per second is a flat amount with two
    // decimals, unlike the percentages with one.
    profile.meta.talents[16] = 2;
    EXPECT_NE(armory::details_text(4, 16, profile, forest())
                  .find("+0.10 Health / second per rank\nCurrent: +0.20 Health / second"),
              std::string::npos);
}

// Figures read as a player reads them: at most two decimals, never a float's 65.799995.
TEST(armory_details, codex_figures_carry_no_float_noise) {
    // Matches a digit, a point and at least three more digits: 65.799995 is caught, 5.6 and 0.20
    // pass.
    const std::regex noise("[0-9]\\.[0-9]{3,}");
    // 135 is where jewelry begins, so the loop covers every upgrade entry of the codex.
    for (std::uint64_t index = 0; index < 135; ++index) {
        const std::string text = armory::detail::codex_upgrade_text(index, forest());
        EXPECT_FALSE(std::regex_search(text, noise)) << index << ": " << text;
    }
}

// The bonus panel names a stat kind as the item catalogues define it: 11 is experience,
// 16 buff strength and 18 DoT speed.
TEST(armory_details, stat_names_follow_the_item_stat_kinds) {
    // The names are looked up by stat kind, so their order in the table has to follow the kinds'
    // numbers.
    EXPECT_EQ(armory::STAT_NAMES[equipment::EXPERIENCE], "Experience");
    EXPECT_EQ(armory::STAT_NAMES[equipment::BUFF_STRENGTH], "Buff strength");
    EXPECT_EQ(armory::STAT_NAMES[equipment::DOT_SPEED], "DoT speed");
    // Most kinds are stored as fractions and shown as percentages, 0.05 as +5.0%, but health per
    // second is printed as it is.
    EXPECT_EQ(armory::bonus_line(equipment::DOT_SPEED, 0.05f), "+5.0% DoT speed");
    EXPECT_EQ(armory::bonus_line(equipment::HEALTH_PER_SECOND, 0.5f), "+0.50 Health / second");
}

}  // namespace

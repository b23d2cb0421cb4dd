/*
 * Checks the HUD functions that turn a run's state into icon keys, bar widths, labels, card texts
 * and colours. Tests that need a run take a fresh one from run(), change the fields they care
 * about and compare the result with literals. The reroll tests also change the state through the
 * HUD, so order matters there: label or permission first, then the reroll, then gold, counters and
 * offers. The last tests cover font size snapping and the icon cache, where one key may be
 * answered with another key's image.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "../combat/combat_fixture.hpp"
#include "hud/hud.hpp"
#include "hud/hud_view.hpp"
#include "run/forest_run.hpp"
#include "run/loot.hpp"
#include "support/numbers.hpp"

namespace {

combat::RunState run() {
    const auto config = combat_fixture::config();
    combat::RunState state = combat_fixture::forest_state(config);
    state.forest = combat::builtin_forest_data();
    return state;
}

// half_steps turns the fraction into a count from 0 to 20, and step_key picks full, half or empty
// for icon i, each icon standing for two steps.
std::vector<std::string> hearts(float hp, float maximum) {
    std::vector<std::string> keys;
    const std::uint32_t p = hud::half_steps(hp, maximum);
    for (std::uint32_t i = 0; i < 10; ++i) keys.push_back(hud::step_key("heart", p, i));
    return keys;
}

TEST(hud_view, hearts_and_armour_count_half_steps_rounding_up) {
    const auto half = hearts(115.0f, 230.0f);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(half[i], "heart_full") << i;
    for (int i = 5; i < 10; ++i) EXPECT_EQ(half[i], "heart_empty") << i;
    // 2.3 of 230 is 1 %, or 0.2 of a step; rounding up makes that one step, so very low health
    // still shows half a heart.
    const auto sliver = hearts(2.3f, 230.0f);
    EXPECT_EQ(sliver[0], "heart_half");
    EXPECT_EQ(sliver[1], "heart_empty");
    // A shield reference of 0 with a shield of 5 divides by 5: all ten full.
    EXPECT_EQ(hud::half_steps(5.0f, std::max({0.0f, 5.0f, 1.0f})), 20u);
    EXPECT_EQ(hud::step_key("armor", 20, 9), "armor_full");
}

// The bar is 182 texels wide at 3 units each, so a full one is 546. The fraction is floored to a
// texel before scaling, which keeps each width a multiple of 3.
TEST(hud_view, bar_widths_follow_the_fraction_in_texel_steps) {
    EXPECT_EQ(hud::xp_fill_width(1, 0), 0.0f);
    EXPECT_EQ(hud::xp_fill_width(1, 5), 546.0f);
    EXPECT_EQ(hud::xp_fill_width(1, 50), 546.0f);
    EXPECT_EQ(hud::xp_fill_width(1, 3), 327.0f);  // floor(0.6 x 182) x 3
    EXPECT_EQ(hud::xp_need(12), 91u);
    // 55 of 91 is exactly 110 of 182 texels, hence 330. This sits right on a texel edge: a float
    // result a hair below 110 would floor to 327.
    EXPECT_EQ(hud::xp_fill_width(12, 55), 330.0f);
    // The staged boss bars of the forest test: 65 %, 40 % and 80 %.
    EXPECT_EQ(hud::bar_width(0.65f), 354.0f);
    EXPECT_EQ(hud::bar_width(0.4f), 216.0f);
    EXPECT_EQ(hud::bar_width(0.8f), 435.0f);
    EXPECT_EQ(hud::bar_width(-1.0f), 0.0f);
}

TEST(hud_view, timer_and_countdown) {
    EXPECT_EQ(hud::clock_text(125 * 60 + 7), "125:07");
    EXPECT_EQ(numbers::group_digits(hud::clock_text(125 * 60 + 7)), "125:07");
    EXPECT_EQ(numbers::group_digits("12345"), "12,345");
    // Out-of-range times are held at the ends of the 32-bit range, since C++ leaves converting
    // such a float straight to an unsigned integer undefined.
    EXPECT_EQ(hud::run_seconds(-3.0f), 0u);
    EXPECT_EQ(hud::run_seconds(1e12f), 4294967295u);

    auto state = run();
    ASSERT_FALSE(state.forest.bosses.empty());
    const float minute = state.forest.bosses[0].minute;
    // With 0.8 seconds left the text says 00:01: the rest is rounded up, so zero does not show
    // early.
    state.elapsed = minute * 60.0f - 0.8f;
    EXPECT_EQ(hud::next_boss_text(state), "Next boss in 00:01");
    state.bosses_spawned = state.forest.bosses.size();
    EXPECT_EQ(hud::next_boss_text(state), "");
}

TEST(hud_view, boss_bars_put_bosses_first_then_guardians_by_id) {
    auto state = run();
    const auto add = [&](std::uint8_t kind, std::optional<std::uint64_t> row, bool engaged) {
        auto& e = combat_fixture::add_enemy(state, {0, 0, 0});
        e.kind = kind;
        e.boss_row = row;
        e.engaged = engaged;
        e.name = "e" + std::to_string(e.id);
        return e.id;
    };
    // The bosses are added in reverse row order and a guardian comes first, so plain insertion
    // order would not give the expected list.
    const auto guardian_a = add(combat::KIND_GUARDIAN, std::nullopt, true);
    const auto boss_late = add(combat::KIND_BOSS, 1, true);
    const auto guardian_b = add(combat::KIND_GUARDIAN, std::nullopt, true);
    add(combat::KIND_GUARDIAN, std::nullopt, false);  // resting: no bar
    const auto boss_early = add(combat::KIND_BOSS, 0, true);
    add(combat::KIND_NORMAL, std::nullopt, true);
    const auto bars = hud::boss_bar_enemies(state);
    std::vector<std::uint32_t> ids;
    for (const auto* e : bars) ids.push_back(e->id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{boss_early, boss_late, guardian_a, guardian_b}));
    EXPECT_EQ(hud::boss_label(*bars[0]), "e" + std::to_string(boss_early) + "  100 / 100 HP");
}

TEST(hud_view, reroll_cost_grows_threefold_and_saturates) {
    selection::Selection s;
    EXPECT_EQ(hud::reroll_cost(s), 0u);
    s.free_rerolls = 0;
    s.paid_rerolls = 7;
    // The price starts at 100 and triples with each paid reroll: 100 x 3^7 = 218700.
    EXPECT_EQ(hud::reroll_cost(s), 218700u);
    s.paid_rerolls = 16;
    // 100 x 3^16 = 4304672100 is the first price above the 32-bit maximum of 4294967295. Wrapping
    // would give 9704804, far below the previous price of 1434890700, so the cost stops at the
    // maximum.
    EXPECT_EQ(hud::reroll_cost(s), 4294967295u);
}

TEST(hud_view, rerolls_spend_free_ones_first_and_are_refused_without_gold) {
    auto state = run();
    forest_run::grant_xp(state, 5);
    ASSERT_GT(state.progress.pending, 0u);
    state.progress.selection.free_rerolls = 2;
    // 7 gold cannot pay the first price of 100, so the next reroll can succeed only through a free
    // one and must leave the gold alone.
    state.progress.gold = 7;
    EXPECT_EQ(hud::reroll_label(state), "R: Reroll (2 free)");
    ASSERT_TRUE(hud::reroll(state));
    EXPECT_EQ(state.progress.gold, 7u);
    EXPECT_EQ(state.progress.selection.free_rerolls, 1u);

    state.progress.selection.free_rerolls = 0;
    EXPECT_EQ(hud::reroll_label(state), "R: Reroll (100 gold)");
    const auto offers = state.progress.offers;
    EXPECT_FALSE(hud::reroll(state));
    EXPECT_EQ(state.progress.offers, offers);
    // 150 - 100 leaves 50; the paid count of 1 makes the next price 300.
    state.progress.gold = 150;
    ASSERT_TRUE(hud::reroll(state));
    EXPECT_EQ(state.progress.gold, 50u);
    EXPECT_EQ(state.progress.selection.paid_rerolls, 1u);
    state.dead = true;
    EXPECT_FALSE(hud::can_reroll(state));
}

// With no jewelry left, a loot reroll is lit only where the roll can deal an amulet that is not
// on the table; where it is lit, the reroll does deal one.
TEST(hud_view, a_loot_reroll_needs_an_amulet_the_roll_can_deal) {
    const auto& table = *amulets::DEFINITIONS;
    const auto base = run();
    // Rows are looked up, not fixed, so the cases do not depend on the table's order. plain is the
    // first amulet without a spell, weapon the first whose spell the base run does not own.
    std::optional<std::uint64_t> plain, weapon;
    for (std::uint64_t row = 0; row < table.size(); ++row) {
        if (!table[row].spell && !plain) plain = row;
        if (table[row].spell && !weapon && !progression::owns_slot(base.progress, *table[row].spell)) weapon = row;
    }
    ASSERT_TRUE(plain && weapon);
    const progression::LootOffer gold{progression::LOOT_GOLD, 60, 0, 0};
    const auto amulet = [](std::uint64_t row) { return progression::LootOffer{progression::LOOT_AMULET, 0, row, 0}; };
    struct Case {
        const char* what;
        std::uint64_t open_row;  // the one amulet not banned
        bool own_its_weapon;
        bool hold_it;
        std::vector<progression::LootOffer> offers;
        bool expected;
    };
    const Case cases[] = {
        {"a new amulet not on the table", *plain, false, false, {gold}, true},
        {"the only amulet already on the table", *plain, false, false, {amulet(*plain), gold}, false},
        {"an amulet of a weapon the run lacks", *weapon, false, false, {gold}, false},
        {"an amulet of a weapon the run owns", *weapon, true, false, {gold}, true},
        {"the held amulet, to empower", *plain, false, true, {gold}, true},
        {"the held amulet's empowerment on the table", *plain, false, true, {amulet(*plain), gold}, false},
    };
    for (const Case& c : cases) {
        auto state = base;
        auto& p = state.progress;
        // Jewelry is banned whole, and so is every amulet but one, which leaves open_row as the
        // one piece of equipment a roll could deal.
        std::fill_n(p.selection.banished.begin(), equipment::JEWELRY_ROWS, true);
        p.selection.amulet_banned.fill(true);
        p.selection.amulet_banned[c.open_row] = false;
        if (c.own_its_weapon) p.ranks[progression::WEAPON_UPGRADES[*table[c.open_row].spell]] = 1;
        if (c.hold_it) p.equipment.amulet = amulets::Owned{c.open_row, 1};
        p.loot = progression::LootChoice{c.offers, 0};
        // One free reroll takes the price out of play, so gold cannot be the reason for a refusal.
        p.selection.free_rerolls = 1;
        EXPECT_EQ(hud::loot_has_alternative(state, c.offers), c.expected) << c.what;
        EXPECT_EQ(hud::can_reroll(state), c.expected) << c.what;
        const bool rerolled = hud::reroll(state);
        EXPECT_EQ(rerolled, c.expected) << c.what;
        if (!rerolled) continue;
        // p refers into state, so p.loot now holds the rerolled offers. At least one must be an
        // amulet that matches none of the old offers; getting gold again would not count.
        const bool dealt_new = std::ranges::any_of(p.loot->offers, [&](const progression::LootOffer& offer) {
            return offer.kind == progression::LOOT_AMULET &&
                   std::ranges::none_of(c.offers, [&](const auto& old) { return equipment::same_item(offer, old); });
        });
        EXPECT_TRUE(dealt_new) << c.what;
    }
}

TEST(hud_view, gold_loot_is_a_supply_that_cannot_be_banished) {
    auto state = run();
    progression::LootChoice choice;
    choice.offers.push_back(progression::LootOffer{progression::LOOT_GOLD, 40, 0, 0});
    choice.source = 0;
    state.progress.loot = choice;
    EXPECT_FALSE(hud::can_banish(state, 0));
    // With the last argument true the footer speaks about banishing; the level-up test passes
    // false and gets the collecting text for a supply.
    const auto card = hud::card_texts(state, 0, true);
    EXPECT_EQ(card.badge, "SUPPLY");
    EXPECT_EQ(card.footer, "Supplies cannot be banished");
    EXPECT_EQ(hud::choice_heading(state), "Chest opened!");
    state.progress.loot->source = 1;
    EXPECT_EQ(hud::choice_heading(state), "Guardian defeated!");
}

TEST(hud_view, amulet_offers_read_new_upgrade_or_replace) {
    progression::Progress p;
    // The offer is for row 5 and the wording follows from the held amulet: none gives NEW, another
    // row such as 3 gives REPLACE, and the same row gives an upgrade.
    const progression::LootOffer offer{progression::LOOT_AMULET, 0, 5, 2};
    EXPECT_EQ(hud::loot_card_texts(p, offer).badge, "NEW");
    p.equipment.amulet = amulets::Owned{3, 1};
    const auto replace = hud::loot_card_texts(p, offer);
    EXPECT_EQ(replace.badge, "REPLACE");
    EXPECT_EQ(replace.kind, "New amulet");
    p.equipment.amulet = amulets::Owned{5, 1};
    EXPECT_EQ(hud::loot_card_texts(p, offer).kind, "Upgrade amulet");
}

TEST(hud_view, loot_rows_outside_the_catalogues_stop) {
    const progression::Progress p;
    // EXPECT_EXIT runs the call in a child process, so the stop with code 3 does not end the test
    // program. Rows 22 and 137 are the first past the ends of their catalogues.
    EXPECT_EXIT(hud::loot_card_texts(p, {progression::LOOT_JEWELRY, 0, 22, 0}), testing::ExitedWithCode(3),
                "hud: a jewelry row above 21");
    EXPECT_EXIT(hud::loot_card_texts(p, {progression::LOOT_AMULET, 0, 137, 0}), testing::ExitedWithCode(3),
                "index out of bounds: the len is 137 but the index is 137");
}

TEST(hud_view, level_up_cards_name_new_and_owned_upgrades) {
    auto state = run();
    forest_run::grant_xp(state, 5);
    // The offers are set by hand so the cards are known: upgrade 0 is owned at rank 2, upgrade 9
    // is new at rank 0. card_texts takes the position in this list, not the upgrade number.
    state.progress.offers = {0, 9, progression::FALLBACK_GOLD};
    state.progress.ranks[0] = 2;
    state.progress.ranks[9] = 0;
    const auto owned = hud::card_texts(state, 0, false);
    EXPECT_EQ(owned.title, "Sword Sweep");
    EXPECT_EQ(owned.badge, "UPGRADE");
    EXPECT_EQ(owned.kind, "Upgrade weapon");
    const auto fresh = hud::card_texts(state, 1, false);
    EXPECT_EQ(fresh.badge, "NEW");
    EXPECT_EQ(fresh.kind, "New weapon");
    EXPECT_EQ(fresh.footer, "Ability slots: 2 / 6");
    const auto supply = hud::card_texts(state, 2, false);
    EXPECT_EQ(supply.badge, "SUPPLY");
    EXPECT_EQ(supply.kind, "Run supply");
    EXPECT_EQ(supply.footer, "Collect this supply");
    EXPECT_EQ(hud::choice_heading(state), "Level 2 reached!");
}

TEST(hud_view, card_colours_follow_rarity_hover_and_banish) {
    auto state = run();
    forest_run::grant_xp(state, 5);
    state.progress.offers = {progression::FALLBACK_GOLD, progression::FALLBACK_HEAL, progression::FALLBACK_CHEST};
    const auto plain = hud::card_colours(state, 0, false, false);
    EXPECT_EQ(plain.border, (hud::Rgb{100, 100, 106}));
    EXPECT_EQ(plain.background, (hud::Rgb{28, 27, 32}));
    const auto lit = hud::card_colours(state, 0, false, true);
    EXPECT_EQ(lit.border, (hud::Rgb{130, 130, 136}));
    EXPECT_EQ(lit.background, (hud::Rgb{33, 32, 37}));
    // A legendary loot card, hovered.
    progression::LootChoice choice;
    choice.offers.push_back(progression::LootOffer{progression::LOOT_JEWELRY, 0, 0, 4});
    // Once a loot choice is set, card 0 is read from it and no longer from the level-up offers, so
    // the colours change although the index stays 0.
    state.progress.loot = choice;
    const auto legendary = hud::card_colours(state, 0, false, true);
    EXPECT_EQ(legendary.border, (hud::Rgb{255, 210, 100}));
    EXPECT_EQ(legendary.background, (hud::Rgb{36, 30, 22}));
    EXPECT_EQ(hud::card_colours(state, 0, true, false).border, (hud::Rgb{220, 100, 90}));
}

TEST(hud_view, reward_multiplier_and_option_steps) {
    // The position of an option matters: raising the first from 100 to 200 adds 0.05 to the
    // reward, while raising the last by as much adds a full 1.0.
    EXPECT_FLOAT_EQ(hud::reward_multiplier({100, 100, 100, 100}), 1.0f);
    EXPECT_FLOAT_EQ(hud::reward_multiplier({200, 100, 100, 100}), 1.05f);
    EXPECT_FLOAT_EQ(hud::reward_multiplier({100, 100, 100, 200}), 2.0f);
    EXPECT_EQ(hud::stepped_option(100, -1), 100);
    // Steps are 25 wide and end at 100 and 200: 125 goes down to 100, while 100 going down and 200
    // going up stay put.
    EXPECT_EQ(hud::stepped_option(125, -1), 100);
    EXPECT_EQ(hud::stepped_option(175, 1), 200);
    EXPECT_EQ(hud::stepped_option(200, 1), 200);
}

TEST(hud_view, overlay_and_notice_texts) {
    auto state = run();
    EXPECT_EQ(hud::overlay_button(state, {false, false}), "Loading...");
    EXPECT_EQ(hud::overlay_button(state, {true, false}), "Start run");
    EXPECT_EQ(hud::overlay_button(state, {true, true}), "Resume game | Esc");
    EXPECT_EQ(hud::overlay_title(state, true), "Pause");
    state.notice = "The Vovovo Vuzar awaits.";
    state.notice_timer = 5.0f;
    EXPECT_EQ(hud::notice_text(state, false), "The Vovovo Vuzar awaits.");
    EXPECT_EQ(hud::notice_text(state, true), "");
    // Winning outranks the pause state: the same flags now offer another try, and the notice
    // disappears although its timer was not touched.
    state.won = true;
    EXPECT_EQ(hud::overlay_title(state, true), "Vovovo Vuzar cleared!");
    EXPECT_EQ(hud::overlay_button(state, {true, true}), "Try again");
    EXPECT_EQ(hud::notice_text(state, false), "");
    EXPECT_NE(hud::overlay_subtitle(state, {true, true}).find("/5 bosses\nGold collected:"), std::string::npos);
}

TEST(hud_view, prompt_names_the_chest_in_reach) {
    auto state = run();
    state.camps.clear();
    forest_run::place_chest(state, {1.0f, 0.0f, 0.0f}, 0);
    ASSERT_FALSE(state.chests.empty());
    // Distances are taken from the stored position, not the requested one, so they hold even if
    // placing shifts the chest. One unit away is in reach, three units is not.
    const glm::vec3 chest = state.chests.front().position;
    EXPECT_EQ(hud::prompt_text(state, chest + glm::vec3(1.0f, 0.0f, 0.0f)), "Walk into chest | 20 gold");
    EXPECT_EQ(hud::prompt_text(state, chest + glm::vec3(3.0f, 0.0f, 0.0f)), "");
}

TEST(hud_kit, font_sizes_snap_to_the_eight_pixel_grid) {
    // Sizes go to the nearest multiple of 8 and halves go up: 20 / 8 = 2.5 gives 24, and 27 / 8 =
    // 3.375 also gives 24.
    const std::vector<std::pair<float, float>> cases = {{12, 16}, {4, 8},   {28, 32}, {14, 16}, {18, 16},
                                                        {20, 24}, {23, 24}, {27, 24}, {32, 32}};
    for (const auto& [given, shown] : cases) EXPECT_EQ(hud::snapped_font_size(given), shown) << given;
}

TEST(hud_kit, composed_icons_win_once_they_exist) {
    hud::IconCache icons;
    const engine::Handle<engine::Image> plain{engine::AssetId::next()};
    const engine::Handle<engine::Image> boots{engine::AssetId::next()};
    icons.images.set("swift", plain);
    icons.images.set("leather_boots", plain);
    icons.images.set("chestplate", plain);
    // swift shows its own image until leather_boots_icon exists, then that one, so the same call
    // changes its result after the next set.
    EXPECT_EQ(hud::icon_handle(icons, "swift").id, plain.id);
    icons.images.set("leather_boots_icon", boots);
    EXPECT_EQ(hud::icon_handle(icons, "swift").id, boots.id);
    EXPECT_EQ(hud::icon_handle(icons, "leather_boots").id, boots.id);
    EXPECT_EQ(hud::icon_handle(icons, "chestplate").id, plain.id);
    EXPECT_DEATH(hud::icon_handle(icons, "missing"), "no entry found for key");
}

TEST(hud_kit, every_aliased_key_shows_its_composed_icon) {
    const std::vector<std::pair<std::string, std::string>> aliases = {
        {"tnt", "tnt_icon"},
        {"chest", "chest_icon"},
        {"swift", "leather_boots_icon"},
        {"thorns", "cactus_icon"},
        {"poison", "poison_icon"},
        {"shield", "shield_icon"},
        {"class_vine", "class_vine_icon"},
        {"gear_potion", "gear_potion_icon"},
        {"class_potion", "class_potion_icon"},
        {"leather_boots", "leather_boots_icon"},
        {"leather_helmet", "leather_helmet_icon"},
        {"leather_leggings", "leather_leggings_icon"},
        {"leather_chestplate", "leather_chestplate_icon"},
        {"class_tipped_arrow", "class_tipped_arrow_icon"},
        {"class_splash_potion", "class_splash_potion_icon"},
        {"class_lingering_potion", "class_lingering_potion_icon"},
    };
    hud::IconCache icons;
    // leather_boots_icon is set twice, for swift and for leather_boots, and the later handle
    // replaces the earlier one. The check therefore reads the expected handle back from the cache.
    for (const auto& [plain, composed] : aliases) {
        icons.images.set(plain, engine::Handle<engine::Image>{engine::AssetId::next()});
        icons.images.set(composed, engine::Handle<engine::Image>{engine::AssetId::next()});
    }
    for (const auto& [plain, composed] : aliases)
        EXPECT_EQ(hud::icon_handle(icons, plain).id, texture_lookup::require(icons.images, composed).id) << plain;
}

}  // namespace

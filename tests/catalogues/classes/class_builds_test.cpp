/*
 * Exercises the rules for a player's saved class builds on a small stand-alone record. The active
 * class lives directly in the record's fields, and the builds of other classes are parked in a
 * list by class id; switching class or spec moves data between the two. Further tests check
 * validation, the restoring and repairing of older records, the choice of the shown gear, and the
 * transfer of a build into a run. For older records restore_loaded comes first and repair second,
 * because repair works on the lists that restore has already brought to full length.
 */
#include "catalogues/classes/class_progression.hpp"

#include <gtest/gtest.h>

#include "run/progression.hpp"

namespace {

namespace cp = class_progression;

// Pixels are stored as four bytes each, with the alpha value last.
struct TestSkin {
    std::vector<std::uint8_t> rgba;
    bool slim = false;
};

// A meta record with the fields the class builds work on.
struct TestMeta {
    std::uint64_t archetype = 0;
    // The list has 42 entries for each class, even for one with fewer nodes, such as the 39 of
    // class 2.
    std::vector<std::uint8_t> talents = std::vector<std::uint8_t>(42, 0);
    std::uint64_t starter = 0;
    std::array<bool, 5> collected{};
    std::array<bool, 5> equipped{};
    std::array<bool, 5> visible{true, true, true, true, true};
    // Indexed by class id. The entry of the class in use is empty, because its build is in the
    // fields above; a filled entry is a parked build.
    std::vector<std::optional<cp::ClassBuild>> class_builds = std::vector<std::optional<cp::ClassBuild>>(10);
    // Three talent specs for each class. An empty one was never saved and is read as 42 zeros.
    std::vector<std::array<std::optional<std::vector<std::uint8_t>>, 3>> talent_specs =
        std::vector<std::array<std::optional<std::vector<std::uint8_t>>, 3>>(10);
    std::vector<std::uint64_t> active_specs = std::vector<std::uint64_t>(10, 0);
    // 1 marks a record in the present form; 0 marks an older one that restore_loaded has to
    // convert.
    std::uint8_t class_schema = 1;
    class_gear::Collection class_gear;
    std::optional<TestSkin> custom_skin;
    std::uint64_t skin = 2;

    // A single non-zero bonus is enough to show that apply_to_run copies these values into the
    // run.
    progression::Stats bonuses() const {
        progression::Stats stats{};
        stats[0] = 0.25f;
        return stats;
    }
};

// Goes through select_class instead of setting archetype, so the starter and the lists are as
// after a real switch. A new record is already class 0, so for 0 the call changes nothing.
TestMeta meta_of(std::uint64_t class_id) {
    TestMeta meta;
    cp::select_class(meta, class_id);
    return meta;
}

// An id the class does not have makes value() throw, so a renamed node breaks the test instead of
// ranking the wrong one.
std::uint64_t at(cp::ClassId c, std::string_view id) { return cp::node(c, id).value(); }

TEST(class_progression_builds, switching_parks_and_restores_builds) {
    TestMeta meta = meta_of(1);
    meta.talents[0] = 3;
    meta.collected = {true, false, true, false, false};
    meta.equipped = {true, false, false, false, false};
    meta.starter = 2;
    // Leaving class 1 parks its talents and pieces under index 1. Class 2 has nothing parked, so
    // it starts with zero ranks, no pieces and everything visible.
    cp::select_class(meta, 2);
    EXPECT_EQ(meta.archetype, 2u);
    EXPECT_EQ(meta.talents, std::vector<std::uint8_t>(42, 0));
    EXPECT_EQ(meta.collected, (std::array<bool, 5>{}));
    EXPECT_EQ(meta.visible, (std::array<bool, 5>{true, true, true, true, true}));
    EXPECT_EQ(meta.starter, 34u);
    ASSERT_TRUE(meta.class_builds[1].has_value());
    EXPECT_FALSE(meta.class_builds[2].has_value());

    meta.talents[1] = 2;
    cp::select_class(meta, 1);
    EXPECT_EQ(meta.talents[0], 3);
    EXPECT_EQ(meta.collected, (std::array<bool, 5>{true, false, true, false, false}));
    EXPECT_EQ(meta.starter, 0u);  // the registry's starter, not the parked 2
    // Coming back takes the build out of the list, so a build is never both live and parked.
    EXPECT_FALSE(meta.class_builds[1].has_value());
    ASSERT_TRUE(meta.class_builds[2].has_value());
    EXPECT_EQ(meta.class_builds[2]->talents[1], 2);

    const TestMeta before = meta;
    // Choosing the active class must not park and reset it, and an id past the last class, 9, is
    // ignored.
    cp::select_class(meta, 1);   // the active class
    cp::select_class(meta, 10);  // no such class
    EXPECT_EQ(meta.talents, before.talents);
    EXPECT_EQ(meta.class_builds, before.class_builds);
}

TEST(class_progression_builds, spec_switches_check_the_candidate) {
    TestMeta meta = meta_of(3);
    meta.talents[0] = 1;
    EXPECT_FALSE(cp::select_spec(meta, 0, 1000));  // already active
    // Specs are numbered 0 to 2, so 3 is refused.
    EXPECT_FALSE(cp::select_spec(meta, 3, 1000));
    EXPECT_TRUE(cp::select_spec(meta, 1, 1000));  // never saved: 42 zeros
    EXPECT_EQ(meta.talents, std::vector<std::uint8_t>(42, 0));
    EXPECT_EQ(meta.active_specs[3], 1u);
    ASSERT_TRUE(meta.talent_specs[3][0].has_value());
    // The switch saved the spec being left before loading the new one; that is why the rank is
    // back after the return to spec 0.
    EXPECT_EQ((*meta.talent_specs[3][0])[0], 1);
    EXPECT_TRUE(cp::select_spec(meta, 0, 1000));
    EXPECT_EQ(meta.talents[0], 1);

    std::vector<std::uint8_t> too_costly(42, 0);
    too_costly[0] = 5;
    // Written straight into the saved spec to get past the checks made when points are spent.
    // select_spec has to judge the candidate itself before taking it over.
    meta.talent_specs[3][2] = too_costly;
    EXPECT_FALSE(cp::select_spec(meta, 2, 80));  // 1 point for 5 ranks
    std::vector<std::uint8_t> unreachable(42, 0);
    unreachable[at(3, "beacon_rhythm")] = 1;  // row 6 without the lower rows
    meta.talent_specs[3][2] = unreachable;
    EXPECT_FALSE(cp::select_spec(meta, 2, 100000));
    // Both refusals leave the record on the spec it had.
    EXPECT_EQ(meta.active_specs[3], 0u);
}

TEST(class_progression_builds, validity_checks_every_parked_build) {
    TestMeta meta = meta_of(2);
    EXPECT_TRUE(cp::builds_valid(meta, 0));
    // A parked build of class 1 that ranks node 39 stays valid while class 2 (39 nodes) is active.
    cp::ClassBuild swordmaster;
    swordmaster.talents.assign(42, 0);
    // Ranks nodes 26 to 39 in full. Node 39 exists in class 1 but not in class 2, whose last node
    // is 38, so this only passes if a parked build is measured against the tree of its own class.
    for (std::uint64_t n = 26; n < 40; ++n) swordmaster.talents[n] = cp::max_rank(1, n);  // the whole third branch
    swordmaster.starter = 0;
    meta.class_builds[1] = swordmaster;
    EXPECT_TRUE(cp::builds_valid(meta, 100000));
    EXPECT_FALSE(cp::builds_valid(meta, 2000));  // not enough points
    meta.class_builds[1]->starter = 27;          // Heavy Strike is no allowed starter
    EXPECT_FALSE(cp::builds_valid(meta, 100000));
    meta.class_builds[1]->starter = 0;
    meta.class_builds[1]->equipped[2] = true;  // worn but never collected
    EXPECT_FALSE(cp::builds_valid(meta, 100000));
    meta.class_builds[1]->equipped[2] = false;
    // A 43rd entry makes the list too long, even though it holds a zero.
    meta.class_builds[1]->talents.push_back(0);
    EXPECT_FALSE(cp::builds_valid(meta, 100000));
    // With the parked build gone, only the schema number and then the list length can make the
    // record invalid.
    meta.class_builds[1].reset();
    meta.class_schema = 0;
    EXPECT_FALSE(cp::builds_valid(meta, 0));
    meta.class_schema = 1;
    meta.class_builds.resize(3);
    EXPECT_FALSE(cp::builds_valid(meta, 0));
}

TEST(class_progression_builds, validity_checks_saved_specs) {
    TestMeta meta = meta_of(1);
    EXPECT_TRUE(cp::specs_valid(meta, 0));
    std::vector<std::uint8_t> ranks(42, 0);
    // A saved spec is checked although it is not the active one, and with 100000 the points are
    // not what fails it.
    ranks[0] = 6;  // above the maximum rank
    meta.talent_specs[1][1] = ranks;
    EXPECT_FALSE(cp::specs_valid(meta, 100000));
    meta.talent_specs[1][1].reset();
    // The last spec is 2. The number is checked for class 4 too, although class 1 is active.
    meta.active_specs[4] = 3;
    EXPECT_FALSE(cp::specs_valid(meta, 0));
}

TEST(class_progression_builds, restore_removes_unusable_skins) {
    struct Case {
        std::size_t bytes;
        std::size_t opaque;
        bool kept;
    };
    // A usable skin has exactly 16384 bytes, which is 64 x 64 pixels of 4 bytes, and at least 128
    // opaque pixels. The first two cases stand on either side of that limit; the third is one
    // pixel short and fails despite its 4000 opaque ones.
    for (const Case c : {Case{16384, 127, false}, Case{16384, 128, true}, Case{16380, 4000, false}}) {
        TestMeta meta;
        meta.skin = 3;
        TestSkin skin;
        skin.rgba.assign(c.bytes, 0);
        for (std::size_t i = 0; i < c.opaque; ++i) skin.rgba[i * 4 + 3] = 200;
        meta.custom_skin = skin;
        cp::restore_loaded(meta);
        EXPECT_EQ(meta.custom_skin.has_value(), c.kept) << c.opaque;
        // When the custom skin is dropped, the selection moves from 3 to 2, so it does not point
        // at a skin that is gone.
        EXPECT_EQ(meta.skin, c.kept ? 3u : 2u);
    }
}

TEST(class_progression_builds, restore_pads_lists_and_migrates_old_records) {
    TestMeta old;
    old.class_schema = 0;
    old.class_builds.resize(3);
    old.talent_specs.resize(3);
    old.active_specs.resize(3);
    old.talents[0] = 4;
    old.starter = 2;
    // The three-entry lists are extended to ten and the schema becomes 1. The old class 0 build
    // remains in the live fields for now.
    cp::restore_loaded(old);
    EXPECT_EQ(old.class_schema, 1);
    EXPECT_EQ(old.class_builds.size(), 10u);
    EXPECT_EQ(old.active_specs.size(), 10u);
    EXPECT_FALSE(old.class_builds[0].has_value());  // class 0 stays live
    // Repair moves the player from class 0 to class 1. The old build is parked under 0 with its
    // talents and its starter 2, and class 1 begins with zero ranks.
    cp::repair(old);
    EXPECT_EQ(old.archetype, 1u);
    EXPECT_EQ(old.talents, std::vector<std::uint8_t>(42, 0));
    ASSERT_TRUE(old.class_builds[0].has_value());
    EXPECT_EQ(old.class_builds[0]->talents[0], 4);
    EXPECT_EQ(old.class_builds[0]->starter, 2u);

    TestMeta other;
    other.class_schema = 0;
    other.archetype = 5;
    other.talents[3] = 1;
    other.starter = 69;  // an upgrade of a slot above 3
    // An old record that already names another class cannot keep its talents live, as they belong
    // to the class 0 tree. They are parked under 0, and the starter 69 becomes 0 on the way.
    cp::restore_loaded(other);
    ASSERT_TRUE(other.class_builds[0].has_value());
    EXPECT_EQ(other.class_builds[0]->starter, 0u);
    EXPECT_EQ(other.class_builds[0]->talents[3], 1);
    EXPECT_EQ(other.talents, std::vector<std::uint8_t>(42, 0));

    TestMeta odd;
    odd.class_schema = 0;
    // Five entries fit neither the old length of three nor the full ten, so the record is left as
    // it is, with its schema still 0.
    odd.class_builds.resize(5);
    cp::restore_loaded(odd);
    EXPECT_EQ(odd.class_builds.size(), 5u);
    EXPECT_EQ(odd.class_schema, 0);
}

TEST(class_progression_builds, repair_imports_the_legacy_pieces_once) {
    TestMeta meta = meta_of(1);
    // Pieces 0, 1 and 4 of class 1 become the items 101000, 101500 and 101800. Pieces 0 and 4 were
    // worn, so only those two end up in the equipped list.
    meta.collected = {true, true, false, false, true};
    meta.equipped = {true, false, false, false, true};
    meta.visible = {false, true, true, true, false};
    cp::ClassBuild enchanter = cp::ClassBuild{};
    enchanter.talents.assign(42, 0);
    enchanter.collected = {true, false, false, false, false};
    enchanter.equipped = {true, false, false, false, false};
    enchanter.visible = {false, true, true, true, true};
    enchanter.starter = 35;
    meta.class_builds[2] = enchanter;
    // Class 2 has its gear managed already. Its old helm is added to the owned items as 108000,
    // but its worn and hidden flags are not taken over.
    meta.class_gear.active_classes = {2};  // already managed: owned items only
    meta.class_gear.owned = {};
    cp::repair(meta);
    const auto& gear = meta.class_gear;
    EXPECT_TRUE(gear.legacy_imported);
    for (std::uint32_t id : {101000u, 101500u, 101800u, 108000u})
        EXPECT_NE(std::find(gear.owned.begin(), gear.owned.end(), id), gear.owned.end()) << id;
    EXPECT_EQ(gear.equipped, (std::vector<std::uint32_t>{101000, 101800}));
    // Pieces 0 and 4 of class 1 were hidden, yet only slot 0 is carried over.
    EXPECT_EQ(gear.hidden_slots, (std::vector<std::array<std::uint64_t, 2>>{{1, 0}}));  // never the weapon
    // The class that was already listed keeps its place, and the others from 1 to 9 are added
    // after it in order. Class 0 is not among them.
    EXPECT_EQ(gear.active_classes, (std::vector<std::uint64_t>{2, 1, 3, 4, 5, 6, 7, 8, 9}));
    // Starters are corrected in parked builds as well, here from 35 to the 34 of class 2.
    EXPECT_EQ(meta.class_builds[2]->starter, 34u);
    const std::vector<std::uint32_t> owned = gear.owned;
    // The second run must add no item again, so repairing on every load does no harm.
    cp::repair(meta);
    EXPECT_EQ(meta.class_gear.owned, owned);
}

TEST(class_progression_gear, follow_the_legacy_flags_until_the_class_uses_gear) {
    TestMeta meta = meta_of(2);
    meta.collected = {true, false, false, false, true};
    meta.equipped = {true, false, false, false, true};
    // Class 2 is not in active_classes yet, so the old collected and equipped flags decide and
    // there is no gear piece to show.
    EXPECT_FALSE(cp::uses_class_gear(meta));
    EXPECT_EQ(cp::shown_gear(meta, 0), nullptr);
    EXPECT_TRUE(cp::is_equipped(meta, 0));
    EXPECT_TRUE(cp::slot_collected(meta, 4));
    EXPECT_EQ(cp::gear_names(meta)[4], "Amethyst Focus");
    EXPECT_EQ(cp::gear_keys(meta)[4], "amethyst");
    EXPECT_EQ(cp::weapon_key(meta), std::nullopt);

    // From here on the gear lists decide and the old flags are ignored. Pieces 0 and 4 were
    // collected and worn a moment ago, but nothing is owned in the new lists, so a tier 0 piece is
    // shown for each slot and counts as neither collected nor worn.
    meta.class_gear.active_classes = {2};
    EXPECT_TRUE(cp::uses_class_gear(meta));
    EXPECT_EQ(cp::weapon_key(meta), "gear_book");
    for (std::size_t p = 0; p < 5; ++p) {
        ASSERT_NE(cp::shown_gear(meta, p), nullptr);
        EXPECT_EQ(cp::shown_gear(meta, p)->tier, 0u);
        EXPECT_FALSE(cp::slot_collected(meta, p));
        EXPECT_FALSE(cp::is_equipped(meta, p));
        EXPECT_TRUE(cp::slot_visible(meta, p));
    }
    EXPECT_EQ(cp::gear_names(meta)[0], "Leather Enchanter Helm");
}

TEST(class_progression_gear, prefer_worn_then_the_best_owned_piece) {
    TestMeta meta = meta_of(1);
    meta.class_gear.active_classes = {1};
    // Nothing is worn, so the better of the two owned helms is shown. The higher id does not win:
    // 101040 comes before 101050.
    meta.class_gear.owned = {101040, 101050};
    EXPECT_EQ(cp::shown_gear(meta, 0)->id, 101040u);  // netherite above enchanted diamond
    EXPECT_TRUE(cp::slot_collected(meta, 0));
    meta.class_gear.equipped = {108000};  // another class's helm changes nothing
    EXPECT_EQ(cp::shown_gear(meta, 0)->id, 101040u);
    meta.class_gear.owned.push_back(101850);
    ASSERT_TRUE(meta.class_gear.equip(101850));
    EXPECT_EQ(cp::shown_gear(meta, 4)->id, 101850u);
    EXPECT_TRUE(cp::is_equipped(meta, 4));
    EXPECT_EQ(cp::weapon_key(meta), "class_iron_sword");
    // The pair holds the class and the gear slot number, not the piece index. Slot 5 belongs to
    // piece 1, as the hundreds digit of its item 101500 shows.
    meta.class_gear.hidden_slots.push_back({1, 5});
    EXPECT_FALSE(cp::slot_visible(meta, 1));
    EXPECT_EQ(cp::gear_stat_text(*class_gear::item(101000)), "+8 maximum health");
}

TEST(class_progression_gear, answer_under_the_menu_names_too) {
    TestMeta meta = meta_of(2);
    meta.talents[at(2, "water_elemental")] = 1;
    EXPECT_EQ(cp::granted_upgrade(meta), 35u);
    EXPECT_EQ(cp::upgrade_name_text(134), "Amethyst Overdrive");
    EXPECT_EQ(cp::icon_title(0, 0), "sword");
    meta.class_gear.active_classes = {2};
    // Unlike weapon_key, which answers gear_book for class 2 with nothing worn, gear_in_slot only
    // reports a weapon that is really equipped.
    EXPECT_EQ(cp::gear_in_slot(meta), std::nullopt);  // nothing worn, whatever the default held item
    meta.class_gear.owned = {108800};
    ASSERT_TRUE(meta.class_gear.equip(108800));
    EXPECT_EQ(cp::gear_in_slot(meta), "gear_book");
}

TEST(class_progression_runs, apply_the_active_class_to_a_new_run) {
    TestMeta meta = meta_of(1);
    meta.talents[at(1, "mortal_wounds")] = 1;
    meta.talents[at(1, "swordcraft")] = 2;
    // Piece 4 is collected and worn, which gives class 1 its permanent blade in the run.
    meta.collected[4] = meta.equipped[4] = true;
    progression::Progress progress;
    cp::apply_to_run(meta, progress);
    EXPECT_EQ(progress.class_of, 1u);
    EXPECT_EQ(progress.permanent[0], 0.25f);
    EXPECT_TRUE(progress.permanent_blade);
    EXPECT_TRUE(progress.talents.effects->empty());
    EXPECT_FLOAT_EQ(progress.talents.slot_talents[12][0], 0.16f);  // Swordcraft and Crushing Edge
    // Exactly two upgrades begin at rank 1: the class's starter, 0, and 27, which a ranked talent
    // grants. The loop also proves that the remaining ones stay at 0.
    for (std::uint64_t u = 0; u < 135; ++u) EXPECT_EQ(progress.ranks[u], u == 0 || u == 27 ? 1 : 0) << u;

    TestMeta enchanter = meta_of(2);
    enchanter.collected[4] = enchanter.equipped[4] = true;
    // The same progress is used again, so apply_to_run has to replace what the first class left:
    // the blade goes, rank 0 falls back to 0 and the starter 34 takes over. Class 2 gets no blade
    // although its piece 4 is worn too.
    cp::apply_to_run(enchanter, progress);
    EXPECT_FALSE(progress.permanent_blade);
    EXPECT_EQ(progress.class_of, 2u);
    EXPECT_EQ(progress.ranks[34], 1);
    EXPECT_EQ(progress.ranks[0], 0);
}

TEST(class_progression_runs, class_zero_milestones_reach_the_run_flags) {
    TestMeta legacy = meta_of(0);
    legacy.talents.assign(42, 0);
    // Four ranked nodes turn on four switches: two of the six flags, the level magnet and the boss
    // banish bonus. The chest reroll bonus stays off, as its node is not ranked.
    for (std::size_t node : {4, 26, 32, 40}) legacy.talents[node] = 1;
    progression::Progress progress;
    cp::apply_to_run(legacy, progress);
    EXPECT_EQ(progress.permanent_flags, (std::array<bool, 6>{true, false, false, false, false, true}));
    EXPECT_TRUE(progress.level_magnet);
    EXPECT_FALSE(progress.chest_reroll_bonus);
    EXPECT_TRUE(progress.boss_banish_bonus);

    // The list is now only 13 entries long. Nodes past its end count as unranked and must not be
    // read, and the flags set by the previous call have to be cleared.
    legacy.talents = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};  // node 12 only; the rest lies past the end
    cp::apply_to_run(legacy, progress);
    EXPECT_EQ(progress.permanent_flags, (std::array<bool, 6>{false, false, true, false, false, false}));
    EXPECT_FALSE(progress.level_magnet);
    EXPECT_FALSE(progress.boss_banish_bonus);

    // Another class with the same nodes ranked starts a run without any of them.
    TestMeta swordmaster = meta_of(1);
    for (std::size_t node : {4, 8, 12, 18, 22, 26, 32, 36}) swordmaster.talents.at(node) = 1;
    // Ranks all of class 0 first, so that every switch is on before the other class is applied.
    // The checks that follow then show that they are actively cleared, not merely never set.
    legacy.talents.assign(42, 1);
    cp::apply_to_run(legacy, progress);
    EXPECT_TRUE(progress.chest_reroll_bonus);
    cp::apply_to_run(swordmaster, progress);
    EXPECT_EQ(progress.permanent_flags, (std::array<bool, 6>{}));
    EXPECT_FALSE(progress.level_magnet || progress.chest_reroll_bonus || progress.boss_banish_bonus);
}

}  // namespace

// Talent trees, perks, the validity of a meta record and the bonuses a run starts with.
#include <gtest/gtest.h>

#include <string>

#include "catalogues/classes/class_progression.hpp"
#include "catalogues/classes/class_registry.hpp"
#include "catalogues/items/class_gear.hpp"
#include "meta/meta_progress.hpp"
#include "meta/profile.hpp"

namespace {

using meta_progress::MetaProgress;

constexpr std::uint64_t PLENTY_XP = 30000;  // all 51 points

// A valid record on the default tree, nothing learned.
MetaProgress default_tree() {
    MetaProgress meta = profile::default_meta();
    meta.archetype = 0;
    return meta;
}

// A valid record of a class with its tree, as the load leaves it.
MetaProgress class_record(std::uint64_t class_id) {
    MetaProgress meta = profile::default_meta();
    meta.archetype = class_id;
    // A record is valid only with a starter of its own class, so the starter changes along with
    // archetype. The result of class_of is dereferenced, so class_id must name a registered class.
    meta.starter = class_registry::class_of(class_id)->starter_upgrade;
    return meta;
}

// The default tree has 42 nodes, 14 to a branch, so node 14 opens the second and node 28 the
// third. Nodes 0 and 1 form row 0, nodes 2 and 3 row 1. A row 1 node needs 5 points in the lower
// row of its branch and a rank in the node before it in its column.
TEST(meta_progress, default_tree_requirements) {
    MetaProgress meta = default_tree();
    EXPECT_TRUE(meta_progress::talent_available(meta, 1));
    EXPECT_TRUE(meta_progress::talent_available(meta, 41 - 13));  // row 0 of the third branch
    EXPECT_FALSE(meta_progress::talent_available(meta, 2));
    // Five points satisfy the row rule, but they lie in node 1, so the column rule still refuses
    // node 2.
    meta.talents[1] = 5;
    EXPECT_FALSE(meta_progress::talent_available(meta, 2));  // no rank in node 0
    // Now the column rule holds and the sum decides: 1 + 3 = 4 is refused, 1 + 4 = 5 is enough.
    meta.talents[0] = 1;
    meta.talents[1] = 3;
    EXPECT_FALSE(meta_progress::talent_available(meta, 2));  // 4 of 5 points
    meta.talents[1] = 4;
    EXPECT_TRUE(meta_progress::talent_available(meta, 2));
    EXPECT_TRUE(meta_progress::talent_available(meta, 3));    // its column holds node 1
    EXPECT_FALSE(meta_progress::talent_available(meta, 16));  // another branch's lower rows are its own
    EXPECT_FALSE(meta_progress::talent_available(meta, 42));
}

TEST(meta_progress, learning_stops_at_the_maximum_rank_and_at_the_earned_points) {
    MetaProgress meta = default_tree();
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(meta.change_talent(0, true, PLENTY_XP));
    EXPECT_FALSE(meta.change_talent(0, true, PLENTY_XP));
    EXPECT_EQ(meta.talents[0], 5);
    for (std::uint64_t n : {1, 2, 3}) meta.talents[n] = 5;  // 20 in rows 0 and 1
    EXPECT_TRUE(meta.change_talent(4, true, PLENTY_XP));
    EXPECT_FALSE(meta.change_talent(4, true, PLENTY_XP));  // a one-rank node
    EXPECT_EQ(meta.talents[4], 1);

    MetaProgress poor = default_tree();
    // 80 XP is worth one point. Node 1 has no requirements, so the refusal that follows comes from
    // the budget and not from the tree.
    EXPECT_TRUE(poor.change_talent(0, true, 80));
    EXPECT_FALSE(poor.change_talent(1, true, 80));  // the one point is spent
    EXPECT_EQ(meta_progress::talent_status_text(poor, 1, 80), "Earn more Talent XP by completing runs.");
    EXPECT_FALSE(poor.change_talent(42, true, PLENTY_XP));
}

// A refund is judged by the ranks that would remain. Node 2 rests on 1 + 4 = 5 points in row 0, so
// neither node there can give one back until node 2 itself is refunded; the order of the last
// calls matters.
TEST(meta_progress, a_refund_may_not_strand_a_learned_node) {
    MetaProgress meta = default_tree();
    meta.talents[0] = 1;
    meta.talents[1] = 4;
    meta.talents[2] = 1;
    EXPECT_FALSE(meta.change_talent(0, false, PLENTY_XP));  // node 2 needs a rank in node 0
    EXPECT_EQ(meta.talents[0], 1);
    EXPECT_FALSE(meta.change_talent(1, false, PLENTY_XP));  // row 0 would fall to 4 points
    EXPECT_EQ(meta.talents[1], 4);
    EXPECT_TRUE(meta.change_talent(2, false, PLENTY_XP));
    EXPECT_TRUE(meta.change_talent(1, false, PLENTY_XP));
    EXPECT_FALSE(meta.change_talent(5, false, PLENTY_XP));  // nothing to refund
}

TEST(meta_progress, a_rank_list_of_the_wrong_length_accepts_nothing) {
    MetaProgress meta = default_tree();
    // 43 entries instead of 42. The whole list is refused, even for node 0 whose index is in
    // range, so learning, refunding and validity fail together.
    meta.talents.assign(43, 0);
    meta.talents[0] = 1;
    EXPECT_FALSE(meta.change_talent(1, true, PLENTY_XP));
    EXPECT_FALSE(meta.change_talent(0, false, PLENTY_XP));
    EXPECT_FALSE(meta_progress::talent_available(meta, 0));
    EXPECT_FALSE(meta.valid(PLENTY_XP));
}

TEST(meta_progress, default_tree_status_lines) {
    MetaProgress meta = default_tree();
    meta.talents[0] = 5;
    EXPECT_EQ(meta_progress::talent_status_text(meta, 0, PLENTY_XP), "Maximum rank reached.");
    EXPECT_EQ(meta_progress::talent_status_text(meta, 1, PLENTY_XP),
              "Left click: invest one point. Right click: refund one.");
    // Node 17 is the second node in row 1 of the second branch. The 5 points in node 0 belong to
    // another branch and do not count for it.
    EXPECT_EQ(meta_progress::talent_status_text(meta, 17, PLENTY_XP),
              "Requires 5 points in lower rows of Survival\nand a rank in Iron Skin.");
    EXPECT_EQ(meta_progress::talent_status_text(meta, 42, PLENTY_XP), "Unknown talent");
}

TEST(meta_progress, class_tree_status_lines_and_exclusions) {
    MetaProgress druid = class_record(9);
    const auto cat = class_progression::node(9, "cat_form");
    const auto pack = class_progression::node(9, "leader_of_pack");
    ASSERT_TRUE(cat && pack);
    const class_progression::Tree& tree = *class_progression::tree_of(9);
    // Written directly, past this node's own requirements, because the check concerns the
    // exclusion between the two.
    druid.talents[*pack] = 1;
    EXPECT_EQ(meta_progress::talent_status_text(druid, *cat, PLENTY_XP),
              "Cannot combine with " + tree.nodes[*pack].name + ".");
    EXPECT_FALSE(meta_progress::talent_available(druid, *cat));

    MetaProgress sword = class_record(1);
    const class_progression::Tree& sword_tree = *class_progression::tree_of(1);
    // Finds the first node outside row 0 without fixing its index. The text asks for 5 points per
    // row below, so 5 * 1 = 5 for a node in row 1.
    std::uint64_t raised = 0;
    while (sword_tree.nodes[raised].row == 0) ++raised;
    const class_progression::Talent& talent = sword_tree.nodes[raised];
    EXPECT_EQ(meta_progress::talent_status_text(sword, raised, PLENTY_XP),
              "Requires " + std::to_string(5 * talent.row) + " points in lower rows of " +
                  class_progression::branches(1)[talent.branch] + ".");
    EXPECT_EQ(meta_progress::talent_status_text(sword, sword_tree.nodes.size(), PLENTY_XP), "Unknown talent");
    EXPECT_FALSE(sword.change_talent(sword_tree.nodes.size(), true, PLENTY_XP));
    MetaProgress unknown = class_record(1);
    // There is no class 12 and so no tree, which makes even node 0 unknown.
    unknown.archetype = 12;
    EXPECT_EQ(meta_progress::talent_status_text(unknown, 0, PLENTY_XP), "Unknown talent");
}

TEST(meta_progress, perks_need_their_unlock_and_their_points) {
    MetaProgress meta = default_tree();
    // The six achievements together give 100 points. The ranks of a perk cost 15, 30 and 45, so
    // three of them take 90 and leave 10, too little for a first rank of the other perk.
    meta.achievements = {true, true, true, true, true, true};
    EXPECT_EQ(meta_progress::perk_points(meta), 100u);
    // The last two arguments are runs and wins. Perk 0 asks for 10 runs, perk 1 for a win, and
    // index 2 names no perk.
    EXPECT_FALSE(meta_progress::add_perk_rank(meta, 0, 9, 5));   // fewer than 10 runs
    EXPECT_FALSE(meta_progress::add_perk_rank(meta, 1, 50, 0));  // no win
    EXPECT_FALSE(meta_progress::add_perk_rank(meta, 2, 50, 5));
    for (int rank = 1; rank <= 3; ++rank) EXPECT_TRUE(meta_progress::add_perk_rank(meta, 0, 10, 1));
    EXPECT_EQ(meta_progress::perk_cost(meta), 90u);
    EXPECT_FALSE(meta_progress::add_perk_rank(meta, 0, 10, 1));  // rank 3 is the last
    EXPECT_FALSE(meta_progress::add_perk_rank(meta, 1, 10, 1));  // 10 left, 15 needed

    MetaProgress two = default_tree();
    // Achievements 0 and 2 give 20 points: enough for a first rank at 15, but not for the 15 + 30
    // = 45 of two.
    two.achievements = {true, false, true, false, false, false};
    EXPECT_EQ(meta_progress::perk_points(two), 20u);
    EXPECT_TRUE(meta_progress::add_perk_rank(two, 0, 10, 0));
    EXPECT_FALSE(meta_progress::add_perk_rank(two, 0, 10, 0));  // cumulative 45
    EXPECT_EQ(two.perks, (std::array<std::uint8_t, 2>{1, 0}));
}

TEST(meta_progress, validity_of_a_record) {
    // The cases start from default_tree, so it must be valid first; otherwise those expecting
    // false would pass whatever they change.
    ASSERT_TRUE(default_tree().valid(0));
    ASSERT_TRUE(class_record(4).valid(0));
    struct Case {
        const char* what;
        void (*change)(MetaProgress&);
        bool valid;
    };
    const std::vector<Case> cases{
        {"name of 24", [](MetaProgress& m) { m.name = std::string(24, 'a'); }, true},
        {"name of 25", [](MetaProgress& m) { m.name = std::string(25, 'a'); }, false},
        {"24 two-byte letters",
         [](MetaProgress& m) {
             // The length counts characters, not bytes: 24 letters of two UTF-8 bytes make 48
             // bytes and still pass.
             m.name.clear();
             for (int i = 0; i < 24; ++i) m.name += "\xc3\xa9";
         },
         true},
        {"skin 4", [](MetaProgress& m) { m.skin = 4; }, false},
        {"skin 3 without a custom skin", [](MetaProgress& m) { m.skin = 3; }, false},
        {"custom skin with 128 opaque pixels",
         [](MetaProgress& m) {
             // A pixel is four bytes with alpha last. An alpha of 128 already counts as opaque,
             // and 128 such pixels are enough.
             m.skin = 3;
             m.custom_skin = meta_progress::CustomSkin{std::vector<std::uint8_t>(meta_progress::SKIN_BYTES, 0), false};
             for (int i = 0; i < 128; ++i) m.custom_skin->rgba[i * 4 + 3] = 128;
         },
         true},
        {"custom skin with 127 opaque pixels",
         [](MetaProgress& m) {
             // skin keeps its default here, so a stored custom skin is checked even while it is
             // not the chosen one. 127 opaque pixels are one short.
             m.custom_skin = meta_progress::CustomSkin{std::vector<std::uint8_t>(meta_progress::SKIN_BYTES, 0), false};
             for (int i = 0; i < 127; ++i) m.custom_skin->rgba[i * 4 + 3] = 255;
         },
         false},
        {"starter of another class", [](MetaProgress& m) { m.starter = 35; }, false},
        {"class above 9", [](MetaProgress& m) { m.archetype = 10; }, false},
        {"perk rank 4", [](MetaProgress& m) { m.perks = {4, 0}; }, false},
        {"perk bought without points", [](MetaProgress& m) { m.perks = {1, 0}; }, false},
        {"perk paid by achievements",
         [](MetaProgress& m) {
             m.perks = {1, 0};
             m.achievements[3] = true;
         },
         true},
        {"more ranks than points", [](MetaProgress& m) { m.talents[0] = 2; }, false},
        {"rank beyond the maximum",
         [](MetaProgress& m) {
             for (std::uint64_t n : {0, 1, 2, 3}) m.talents[n] = 5;
             m.talents[4] = 2;
         },
         false},
        {"a ranked node without its requirements", [](MetaProgress& m) { m.talents[2] = 1; }, false},
        {"worn but not collected", [](MetaProgress& m) { m.equipped[3] = true; }, false},
        {"worn and collected",
         [](MetaProgress& m) {
             m.equipped[3] = true;
             m.collected[3] = true;
         },
         true},
        {"nine class builds", [](MetaProgress& m) { m.class_builds.resize(9); }, false},
        {"an active spec of 3", [](MetaProgress& m) { m.active_specs[1] = 3; }, false},
        {"unknown class gear", [](MetaProgress& m) { m.class_gear.owned = {999999}; }, false},
    };
    for (const Case& c : cases) {
        MetaProgress meta = default_tree();
        c.change(meta);
        // 80 XP allows a single talent point. Two ranks in node 0 are therefore too many, while
        // the one rank in node 2 fails by its requirements.
        EXPECT_EQ(meta.valid(80), c.valid) << c.what;
    }
    // Pieces 2 and 4 are worn and 2 is collected, so the answer is 4, the first one worn without
    // being held.
    EXPECT_EQ(meta_progress::first_equipped_uncollected([] {
                  MetaProgress m = default_tree();
                  m.equipped[2] = m.equipped[4] = true;
                  m.collected[2] = true;
                  return m;
              }()),
              std::optional<std::size_t>{4});
}

// mark_seen appends a new key and returns true; a repeat returns false and changes nothing. seen
// thus keeps the order of first sight.
TEST(meta_progress, codex_keys_are_recorded_once) {
    MetaProgress meta;
    EXPECT_TRUE(meta.mark_seen("jewelry:3"));
    EXPECT_TRUE(meta.mark_seen("amulet:3"));
    EXPECT_FALSE(meta.mark_seen("jewelry:3"));
    EXPECT_TRUE(meta.mark_seen("Jewelry:3"));  // exact text, case included
    EXPECT_EQ(meta.seen, (std::vector<std::string>{"jewelry:3", "amulet:3", "Jewelry:3"}));
}

TEST(meta_progress, default_tree_and_leather_bonuses) {
    MetaProgress meta = default_tree();
    meta.talents[0] = 3;
    meta.talents[14] = 2;
    meta.collected = {true, true, true, true, true};
    // Talents and worn leather add up: bonus 0 is 3 * 0.02 + 0.08 = 0.14, and bonus 2 is 2 * 0.02
    // + 0.05 = 0.09.
    meta.equipped = {true, false, false, false, true};
    const meta_progress::Bonuses bonuses = meta.bonuses();
    EXPECT_FLOAT_EQ(bonuses[0], 3 * 0.02f + 0.08f);
    EXPECT_FLOAT_EQ(bonuses[2], 2 * 0.02f + 0.05f);
    EXPECT_EQ(bonuses[9], 0.0f);  // boots collected but not worn

    MetaProgress enchanter = class_record(2);
    // What leather gives depends on the class: for class 2 the head piece raises bonus 1 by 0.03
    // and leaves bonus 2 at zero.
    enchanter.collected[0] = enchanter.equipped[0] = true;
    const meta_progress::Bonuses head = enchanter.bonuses();
    EXPECT_FLOAT_EQ(head[1], 0.03f);
    EXPECT_EQ(head[2], 0.0f);
}

TEST(meta_progress, class_gear_in_use_replaces_the_leather_pieces) {
    const class_gear::Item* piece = nullptr;
    // Takes the first class 1 item whose leading stat is of kind 0. The empty test must stand
    // before stats[0] is read.
    for (const class_gear::Item& item : *class_gear::ITEMS)
        if (item.class_id == 1 && !item.stats.empty() && item.stats[0].kind == 0) {
            piece = &item;
            break;
        }
    ASSERT_NE(piece, nullptr);
    MetaProgress meta = class_record(1);
    // The five leather pieces are worn too, so a share from them would show in the bonuses below.
    meta.collected = meta.equipped = {true, true, true, true, true};
    meta.class_gear.owned = {piece->id};
    meta.class_gear.active_classes = {1};
    ASSERT_TRUE(meta.class_gear.equip(piece->id));
    const meta_progress::Bonuses bonuses = meta.bonuses();
    // An item may list kind 0 more than once, so its values are summed. Bonus 0 must equal this
    // sum, with nothing added from leather.
    float damage = 0.0f;
    for (const class_gear::Stat& stat : piece->stats)
        if (stat.kind == 0) damage += stat.value;
    EXPECT_FLOAT_EQ(bonuses[0], damage);
    EXPECT_EQ(bonuses[9], 0.0f);  // no leather boots
}

}  // namespace

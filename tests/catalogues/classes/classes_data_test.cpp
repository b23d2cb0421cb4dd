// Counts, invariants and cross-references of the class, presentation and talent documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "catalogues/classes/ability_icons.hpp"
#include "catalogues/classes/ability_presentation.hpp"
#include "catalogues/classes/class_progression.hpp"
#include "catalogues/classes/class_registry.hpp"
#include "catalogues/items/arsenal.hpp"
#include "catalogues/items/progression_upgrades.hpp"

namespace {

namespace cp = class_progression;

// Gives nullopt when the file cannot be opened, which the callers turn into a skipped test. A file
// that opens but holds broken JSON makes parse throw, so that test fails and is not skipped.
std::optional<nlohmann::json> game_file(const std::string& relative) {
    std::ifstream in(std::filesystem::path(GAME_BASE_DIR) / relative);
    if (!in) return std::nullopt;
    return nlohmann::json::parse(in);
}

TEST(classes_data, registry_matches_the_arsenal) {
    // Kept outside the class loop, so a slot is caught when two different classes claim it as well
    // as when one class lists it twice.
    std::set<std::uint64_t> slots_seen;
    std::size_t abilities = 0;
    for (const class_registry::Class& row : *class_registry::CLASSES) {
        // An assertion that ends the test, because the front() calls below need a list with at
        // least one entry.
        ASSERT_GE(row.ability_ids.size(), 11u);
        ASSERT_LE(row.ability_ids.size(), 13u);
        abilities += row.ability_ids.size();
        EXPECT_EQ(row.implementation, "integrated");
        EXPECT_EQ(row.starter, row.ability_ids.front()) << row.name;
        // Follows the first slot through the weapon table to its upgrade, which ties the starter
        // upgrade to the same ability as the starter id.
        EXPECT_EQ(row.starter_upgrade, progression::WEAPON_UPGRADES.at(row.ability_slots.front())) << row.name;
        // ability_slots and ability_ids are parallel lists, so one index reads both. build refuses
        // a registry in which their lengths differ.
        for (std::size_t i = 0; i < row.ability_slots.size(); ++i) {
            const std::uint64_t slot = row.ability_slots[i];
            // Ends the test before a slot out of range reaches the arsenal lookup below.
            ASSERT_LT(slot, 120u);
            // Slots 4 to 11 belong to no class, and the profile test below leaves out the same
            // range.
            EXPECT_FALSE(slot >= 4 && slot <= 11) << slot;
            EXPECT_FALSE(slot >= 110) << slot;
            EXPECT_TRUE(slots_seen.insert(slot).second) << "slot " << slot << " in two classes";
            EXPECT_EQ(arsenal::definition(slot).reference, row.ability_ids[i]) << "slot " << slot;
        }
    }
    // The allowed slots are 0 to 3 and 12 to 109, which makes 4 + 98 = 102. As no slot may repeat,
    // this total means that each allowed slot belongs to exactly one class. Adding a class ability
    // therefore also means changing the slot limits above.
    EXPECT_EQ(abilities, 102u);
}

TEST(classes_data, profiles_follow_their_layout) {
    const auto& profiles = *ability_presentation::PROFILES;
    // 112 is 4 + 108, for slots 0 to 3 and 12 to 119. The assertion also keeps expected_slots[i]
    // within its bounds in the loop below.
    ASSERT_EQ(profiles.size(), 112u);
    std::vector<std::uint64_t> expected_slots{0, 1, 2, 3};
    for (std::uint64_t s = 12; s < 120; ++s) expected_slots.push_back(s);
    std::map<std::uint64_t, std::size_t> per_class;
    std::map<std::size_t, std::size_t> frame_lengths;
    std::set<std::string> casts, particles;
    std::size_t no_model = 0, no_projectile = 0, no_persistent = 0;
    // The closed list of hit names. A profile with a new hit name fails until the name is added
    // here.
    const std::set<std::string> hits{"star",   "burst", "chips",  "splash", "cross", "shatter",
                                     "ripple", "slash", "siphon", "soul",   "portal"};
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        const ability_presentation::Profile& p = profiles[i];
        // Position and slot are bound together: index 3 holds slot 3 and index 4 holds slot 12.
        EXPECT_EQ(p.slot, expected_slots[i]);
        EXPECT_EQ(arsenal::definition(p.slot).reference, p.reference) << p.slot;
        ++per_class[p.class_id];
        EXPECT_TRUE(hits.count(p.hit)) << p.slot << " " << p.hit;
        EXPECT_TRUE(p.count == 12 || p.count == 16 || p.count == 20 || p.count == 24) << p.slot;
        // Exact comparison is meant: the scale must be one of these three floats, and a value
        // merely close to one fails.
        EXPECT_TRUE(p.scale == 1.0f || p.scale == 1.12f || p.scale == 1.24f) << p.slot;
        EXPECT_TRUE(p.twist == -1.05f || p.twist == -0.55f || p.twist == 0.45f || p.twist == 1.05f) << p.slot;
        for (float t : p.tint) EXPECT_TRUE(t >= 0.0f && t <= 1.0f) << p.slot;
        EXPECT_FALSE(p.cast_sound.empty());
        EXPECT_FALSE(p.hit_sound.empty());
        // A length seen for the first time starts at 0 in the map, so no setup is needed.
        ++frame_lengths[p.frames.size()];
        casts.insert(p.cast);
        particles.insert(p.particle);
        // An empty string stands for no model, and the comparison adds 1 or 0. The projectile and
        // persistent counts work the same way.
        no_model += p.model.empty();
        no_projectile += p.projectile.empty();
        no_persistent += p.persistent.empty();
    }
    // The counts add up to the 112 profiles. Class 0 stands for profiles that belong to none of
    // the nine classes, and it has 8 of them.
    EXPECT_EQ(per_class, (std::map<std::uint64_t, std::size_t>{
                             {0, 8}, {1, 11}, {2, 14}, {3, 11}, {4, 11}, {5, 11}, {6, 12}, {7, 11}, {8, 11}, {9, 12}}));
    // Slots 118 and 119 lie beyond the slots the registry may list, yet their profiles still
    // belong to classes 6 and 2.
    EXPECT_EQ(ability_presentation::profile(118)->class_id, 6u);
    EXPECT_EQ(ability_presentation::profile(119)->class_id, 2u);
    // 70 + 1 + 35 + 6 = 112, so no profile has an empty frame list.
    EXPECT_EQ(frame_lengths, (std::map<std::size_t, std::size_t>{{1, 70}, {3, 1}, {8, 35}, {11, 6}}));
    // These totals pin the present data. A new cast, particle or model in the document changes
    // them on purpose, and the numbers then have to be updated together with it.
    EXPECT_EQ(casts.size(), 42u);
    EXPECT_EQ(particles.size(), 25u);
    // 112 - 37 leaves 75 profiles with a model, 112 - 83 leaves 29 with a projectile, and 112 - 61
    // leaves 51 with a persistent part.
    EXPECT_EQ(no_model, 37u);
    EXPECT_EQ(no_projectile, 83u);
    EXPECT_EQ(no_persistent, 61u);
}

TEST(classes_data, profile_models_are_known_model_keys) {
    // The block-model keys of the class item models, and the arrow the visuals build themselves.
    const std::set<std::string> models{"arrow",
                                       "class_glowstone",
                                       "class_glowstone_dust",
                                       "class_anvil",
                                       "class_prismarine_shard",
                                       "class_beacon",
                                       "class_iron_pickaxe",
                                       "class_golden_apple",
                                       "class_bedrock",
                                       "class_bow",
                                       "class_amethyst_shard",
                                       "class_crossbow",
                                       "class_tipped_arrow",
                                       "class_arrow",
                                       "class_tnt",
                                       "class_spyglass",
                                       "class_campfire",
                                       "class_powder_snow_bucket",
                                       "class_iron_sword",
                                       "class_diamond_sword",
                                       "class_shears",
                                       "class_ender_pearl",
                                       "class_sugar",
                                       "class_emerald",
                                       "class_splash_potion",
                                       "class_lingering_potion",
                                       "class_potion",
                                       "class_blaze_powder",
                                       "class_dragon_breath",
                                       "class_brewing_stand",
                                       "class_lightning_rod",
                                       "class_copper_ingot",
                                       "class_piston",
                                       "class_flint_and_steel",
                                       "class_dispenser",
                                       "class_fire_charge",
                                       "class_redstone",
                                       "class_wither_rose",
                                       "class_soul_torch",
                                       "class_soul_campfire",
                                       "class_ghast_tear",
                                       "class_soul_lantern",
                                       "class_bone_meal",
                                       "class_glow_berries",
                                       "class_spore_blossom",
                                       "class_oak_leaves",
                                       "class_honeycomb",
                                       "class_vine",
                                       "class_apple",
                                       "class_golden_carrot",
                                       "class_cactus",
                                       "class_iron_hoe",
                                       "class_iron_axe",
                                       "class_iron_ingot",
                                       "class_sculk",
                                       "class_totem_of_undying",
                                       "class_iron_block",
                                       "class_slime_ball",
                                       "fx_piston_base",
                                       "fx_piston_head",
                                       "fx_brewing_stand",
                                       "fx_campfire",
                                       "fx_powder_snow",
                                       "fx_glowstone",
                                       "fx_bedrock",
                                       "fx_tripwire",
                                       "fx_roots",
                                       "fx_oak_leaves",
                                       "fx_berry_bush",
                                       "fx_magma",
                                       "fx_ice"};
    for (const auto& p : *ability_presentation::PROFILES) {
        // Empty means that the profile has no model, so it is skipped and not looked up as a key.
        if (!p.model.empty()) {
            EXPECT_TRUE(models.count(p.model)) << p.slot << " " << p.model;
        }
        // Projectiles are checked against the same key list as models.
        if (!p.projectile.empty()) {
            EXPECT_TRUE(models.count(p.projectile)) << p.slot << " " << p.projectile;
        }
    }
}

// Puts a space before each key, so {a, b} becomes " a b" and can directly follow a message that
// ends in a colon. The set has already sorted the keys and dropped repeats, which keeps the text
// the same from run to run.
std::string listed(const std::set<std::string>& keys) {
    std::string text;
    for (const std::string& key : keys) text += " " + key;
    return text;
}

TEST(classes_data, texture_keys_exist_among_the_game_files) {
    const std::optional<nlohmann::json> manifest = game_file("assets/tellwick/import_manifest.json");
    // A skip returns from the test at once, so the manifest is not dereferenced when it is absent.
    if (!manifest) GTEST_SKIP() << "no generated import manifest in " << GAME_BASE_DIR;
    const nlohmann::json& textures = manifest->at("textures");
    // Until the generator writes the ability frames at all, there is nothing to compare yet.
    const bool frames_generated = std::any_of(textures.items().begin(), textures.items().end(), [](const auto& entry) {
        // One key with either prefix is enough to count the frames as generated. From then on each
        // missing frame is a failure, so a half-written set does not pass as skipped.
        return entry.key().starts_with("fx_particle_") || entry.key().starts_with("sweep_");
    });
    if (!frames_generated) GTEST_SKIP() << "the game files hold no ability frame textures yet";
    // Missing frames are collected first, so one failure names them all and a frame shared by
    // several profiles is listed once.
    std::set<std::string> missing;
    for (const auto& p : *ability_presentation::PROFILES)
        for (const std::string& frame : p.frames)
            if (!textures.contains(frame)) missing.insert(frame);
    EXPECT_TRUE(missing.empty()) << "frame textures missing:" << listed(missing);
}

TEST(classes_data, cue_names_exist_in_the_audio_manifest) {
    const std::optional<nlohmann::json> manifest = game_file("assets/tellwick/audio_manifest.json");
    if (!manifest) GTEST_SKIP() << "no generated audio manifest in " << GAME_BASE_DIR;
    const nlohmann::json& sounds = manifest->at("sounds");
    const nlohmann::json& groups = manifest->at("groups");
    std::set<std::string> missing;
    auto check = [&](const std::string& cue) {
        // A cue may name a single sound or a group of sounds, and it counts as missing only when
        // it is in neither.
        if (!sounds.contains(cue) && !groups.contains(cue)) missing.insert(cue);
    };
    for (const auto& p : *ability_presentation::PROFILES) {
        check(p.cast_sound);
        check(p.hit_sound);
    }
    // These four cues are checked by name, in addition to those the profiles carry.
    for (const char* cue : {"fx_dispenser", "fx_explode", "fx_stone", "fx_piston_back"}) check(cue);
    EXPECT_TRUE(missing.empty()) << "cues missing:" << listed(missing);
}

// Every icon the talent page and the upgrade cards name: an ability icon style stands for its
// source item and the overlay layers it is composed from.
TEST(classes_data, talent_and_upgrade_icons_exist_among_the_game_files) {
    const std::optional<nlohmann::json> manifest = game_file("assets/tellwick/import_manifest.json");
    if (!manifest) GTEST_SKIP() << "no generated import manifest in " << GAME_BASE_DIR;
    const nlohmann::json& textures = manifest->at("textures");
    std::set<std::string> named;
    // The icons are gathered in a set first, because upgrades and talents may share a key and each
    // needs only one check.
    for (std::string_view key : cp::UPGRADE_ICONS) named.insert(std::string(key));
    // Class 0 selects the legacy tree, which is not part of TREES and so needs a loop of its own.
    for (std::uint64_t n = 0; n < cp::LEGACY_NODES; ++n) named.insert(cp::talent_icon(0, n));
    // The archetype serves as the class id in the icon lookup, and n is the node's index in its
    // tree.
    for (const cp::Tree& tree : *cp::TREES)
        for (std::uint64_t n = 0; n < tree.nodes.size(); ++n) named.insert(cp::talent_icon(tree.archetype, n));
    std::set<std::string> missing;
    for (const std::string& key : named) {
        const ability_icons::Style* style = ability_icons::find(key);
        if (!style) {
            // A key without a style is itself the name of a texture. The continue keeps such a key
            // away from the style code below, where the pointer would be null.
            if (!textures.contains(key)) missing.insert(key);
            continue;
        }
        std::vector<std::string> layers{style->source};
        // The tipped arrow is replaced by its two part textures, so its own key is not looked up.
        // Any other source keeps its key and gains the overlay: class_potion would need
        // class_potion and potion_overlay.
        if (style->source == "class_tipped_arrow")
            layers = {"class_texture_item_tipped_arrow_base", "class_texture_item_tipped_arrow_head"};
        else layers.push_back("potion_overlay");
        for (const std::string& layer : layers)
            if (!textures.contains(layer)) missing.insert(key + " (" + layer + ")");
    }
    EXPECT_TRUE(missing.empty()) << "icon textures missing:" << listed(missing);
}

// Talent ids that the combat rules, the run, the scene and the test drivers look up, by class.
const std::map<cp::ClassId, std::vector<std::string>> NAMED_TALENTS{
    {1,
     {"mortal_wounds", "bladestorm", "titan", "deep_wounds", "sweeping_strikes", "shockwave", "flurry",
      "imp_demo_shout", "rampage", "last_stand", "fortified", "shield_mastery", "defiance", "unbreakable",
      "anger_management"}},
    {2,
     {"water_elemental", "arcane_power", "arcane_concentration", "presence_of_mind", "splitting_ice", "ignite",
      "hot_streak", "pyroclasm", "frostbite", "impact", "arcane_meditation"}},
    {3,
     {"divine_favor", "daybreak", "seal_of_command", "judgement_crusader", "righteous_hammer", "hallowed_ground",
      "art_of_war", "divine_storm", "hammer_righteous", "divine_intervention", "ardent_defender", "blessed_life",
      "divine_intellect"}},
    {4, {"tame_beast", "bestial_wrath"}},
    {6, {"shadowform", "divine_aegis"}},
    {7, {"twin_totems", "stormstrike", "elemental_fury"}},
    {8, {"summon_imp", "felguard"}},
    {9, {"leader_of_pack", "cat_form", "force_of_nature"}},
};

// Renaming a talent in the document breaks lookups by id, and this test shows which id no longer
// resolves. Class 5 has no entry in the table, so nothing is checked for it here.
TEST(classes_data, named_talents_stand_in_their_class_trees) {
    for (const auto& [class_id, ids] : NAMED_TALENTS)
        for (const std::string& id : ids) EXPECT_TRUE(cp::node(class_id, id).has_value()) << class_id << " " << id;
    const cp::Tree& enchanter = *cp::tree_of(2);
    // node gives an index into the nodes of the same tree. If the id is gone, value() throws and
    // the test fails here, before anything is read from a wrong node.
    const cp::Talent& golem = enchanter.nodes.at(cp::node(2, "water_elemental").value());
    // The last branch and last row agree with index 38 of 39, since nodes are sorted by branch,
    // row and column.
    EXPECT_EQ(golem.branch, 2u);
    EXPECT_EQ(golem.row, 6u);
    const cp::Talent& bear = cp::tree_of(9)->nodes.at(cp::node(9, "leader_of_pack").value());
    const cp::Talent& cat = cp::tree_of(9)->nodes.at(cp::node(9, "cat_form").value());
    // These two share one row of one branch, the only row 6 that holds two nodes. The layout test
    // below lists it as an extra of class 9.
    EXPECT_EQ(bear.branch, cat.branch);
    EXPECT_EQ(bear.row, 6u);
    EXPECT_EQ(cat.row, 6u);
}

TEST(classes_data, companion_talents_grant_exactly_two_companions) {
    // The companion names that count as valid. An effect that names another companion fails the
    // second half of this test.
    const std::set<std::string> pets{"water_elemental", "wolf", "raptor", "imp", "felguard", "treant", "spirit_wolf"};
    const std::vector<std::pair<cp::ClassId, std::vector<std::string>>> stages{{4, {"tame_beast", "bestial_wrath"}},
                                                                               {8, {"summon_imp", "felguard"}},
                                                                               {9, {"force_of_nature"}},
                                                                               {7, {"stormstrike"}}};
    for (const auto& [class_id, ids] : stages) {
        // 42 ranks is the size of the legacy tree and more than any class tree needs. With 39 or
        // 40 nodes the surplus entries stay 0.
        std::vector<std::uint8_t> ranks(42, 0);
        // Only the listed talents get a rank, and just rank 1, so the companions counted below
        // come from them alone.
        for (const std::string& id : ids) ranks.at(cp::node(class_id, id).value()) = 1;
        const cp::CompiledTalents compiled = cp::compile_talents(class_id, ranks);
        std::size_t granted = 0;
        // Only code 29 counts as a grant. Classes 4 and 8 reach two companions with two talents,
        // while classes 9 and 7 must reach it with one.
        for (const cp::TalentEffect& effect : *compiled.effects)
            if (effect.code == 29 && effect.companion && pets.count(*effect.companion)) ++granted;
        EXPECT_EQ(granted, 2u) << class_id;
    }
    for (const cp::Tree& tree : *cp::TREES)
        for (const cp::Talent& talent : tree.nodes)
            for (const cp::Effect& effect : talent.effects)
                if (effect.code == 2 || effect.code == 29) {
                    // Ends the test before an empty optional is dereferenced on the next line.
                    ASSERT_TRUE(effect.companion.has_value()) << talent.id;
                    EXPECT_TRUE(pets.count(*effect.companion)) << talent.id;
                }
}

// Writes a position as branch/row/column, so branch 2, row 6, column 1 becomes "2/6/1". It serves
// as a set key for finding two talents in one place.
std::string position_text(const cp::Talent& t) {
    return std::to_string(t.branch) + "/" + std::to_string(t.row) + "/" + std::to_string(t.column);
}

TEST(classes_data, trees_keep_their_layout) {
    // The third node in a row 2, or a second node in row 6, of these branches.
    const std::map<cp::ClassId, std::pair<std::uint64_t, std::uint64_t>> extra{{1, {2, 2}}, {3, {1, 2}}, {9, {1, 6}}};
    // Talent ids must be unique across all nine trees, so this set lives outside the loop.
    // Positions repeat from tree to tree, so their set is made anew for each one.
    std::set<std::string> ids;
    for (const cp::Tree& tree : *cp::TREES) {
        std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> per_row;
        std::set<std::string> positions;
        for (std::size_t n = 0; n < tree.nodes.size(); ++n) {
            const cp::Talent& t = tree.nodes[n];
            EXPECT_TRUE(ids.insert(t.id).second) << t.id;
            EXPECT_TRUE(positions.insert(position_text(t)).second) << t.id;
            if (n > 0) {
                const cp::Talent& before = tree.nodes[n - 1];
                // Compares branch first, then row, then column, so (0, 6, 1) comes before (1, 0,
                // 0). Node indexes depend on this order: inserting a talent shifts the index of
                // each one after it.
                EXPECT_LT(std::tie(before.branch, before.row, before.column), std::tie(t.branch, t.row, t.column))
                    << t.id;
            }
            ++per_row[std::pair{t.branch, t.row}];
            // Rank 4 is not in use, although build itself would accept it.
            EXPECT_TRUE(t.max_rank == 1 || t.max_rank == 2 || t.max_rank == 3 || t.max_rank == 5) << t.id;
            EXPECT_GE(t.effects.size(), 1u);
            EXPECT_LE(t.effects.size(), 6u);
            // At most one {v} may stand in a description: the second search starts just after the
            // first hit and must find nothing.
            const std::size_t first = t.description.find("{v}");
            EXPECT_TRUE(first == std::string::npos || t.description.find("{v}", first + 1) == std::string::npos)
                << t.id;
            EXPECT_FALSE(t.name.empty());
        }
        for (std::uint64_t b = 0; b < 3; ++b)
            for (std::uint64_t r = 0; r < 7; ++r) {
                // Six rows of 2 and a last row of 1 make 13 nodes a branch and 39 a tree. The one
                // extra node of classes 1, 3 and 9 gives them 40, which matches the node counts
                // that build demands.
                std::size_t expected = r == 6 ? 1 : 2;
                const auto found = extra.find(tree.archetype);
                if (found != extra.end() && found->second == std::pair{b, r}) ++expected;
                // A row without nodes is not in the map yet and reads as 0, so it fails the
                // comparison with a clear message.
                const std::size_t found_count = per_row[std::pair{b, r}];
                EXPECT_EQ(found_count, expected) << tree.archetype << " branch " << b << " row " << r;
            }
    }
}

TEST(classes_data, every_row_can_be_reached) {
    for (const cp::Tree& tree : *cp::TREES)
        for (std::uint64_t b = 0; b < 3; ++b) {
            // Adds up the ranks that the rows already passed can take within this one branch. It
            // starts at 0 again for each branch, because points in another branch do not help.
            std::uint64_t below = 0;
            for (std::uint64_t r = 0; r < 7; ++r) {
                // Row r asks for 5 * r points from the rows before it, so row 0 needs none and row
                // 6 needs 30. The check comes before this row's own ranks are added, since a row
                // cannot help to open itself.
                EXPECT_GE(below, 5 * r) << tree.archetype << " branch " << b << " row " << r;
                for (const cp::Talent& t : tree.nodes)
                    if (t.branch == b && t.row == r) below += t.max_rank;
            }
        }
}

TEST(classes_data, effects_keep_their_word_conventions) {
    // The stat numbers in use have gaps: 8 to 11, 21 and 23 are left out, so a simple upper limit
    // would not do.
    const std::set<std::uint64_t> stats{0,  1,  2,  3,  4,  5,  6,  7,  12, 13, 14, 15,
                                        16, 17, 18, 19, 20, 22, 24, 25, 26, 27, 28};
    // Trigger 5 is left out.
    const std::set<std::uint32_t> triggers{0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11};
    for (const cp::Tree& tree : *cp::TREES)
        for (const cp::Talent& t : tree.nodes)
            for (const cp::Effect& e : t.effects) {
                // Ends the test before the fixed indexes below, up to params[8], could run past a
                // shorter list.
                ASSERT_EQ(e.params.size(), 16u);
                EXPECT_LE(e.code, 31u) << t.id;
                EXPECT_TRUE(e.code != 12 && e.code != 13 && e.code != 16 && e.code != 22) << t.id;
                // The first word repeats the code, either as it is or with 256 added.
                EXPECT_TRUE(e.params[0] == e.code || e.params[0] == e.code + 256) << t.id;
                // The value is stored a second time among the words, at index 8 for code 31 and at
                // index 1 for all other codes.
                const std::uint32_t value_word = e.code == 31 ? e.params[8] : e.params[1];
                // Compares the bits and not the numbers: 1.0f must appear as 1065353216. Changing
                // value in the document therefore means changing its word as well.
                EXPECT_EQ(std::bit_cast<std::uint32_t>(e.value), value_word) << t.id;
                for (std::uint64_t slot : e.slots) EXPECT_LT(slot, 120u) << t.id;
                if (e.proc_slot) {
                    EXPECT_LT(*e.proc_slot, 120u) << t.id;
                }
                if (e.filter) {
                    EXPECT_LE(e.filter->kind, 6) << t.id;
                    for (std::uint64_t slot : e.filter->slots) EXPECT_LT(slot, 120u) << t.id;
                }
                // stat is checked for code 30 only, so other codes may carry any stat, including
                // the default 0. The modifier check for code 31 is limited in the same way.
                if (e.code == 30) {
                    EXPECT_TRUE(stats.count(e.stat)) << t.id << " stat " << e.stat;
                }
                if (e.code == 31) {
                    EXPECT_LT(e.modifier, 6u) << t.id;
                }
                // An absent slot list reads as empty, so for these three codes leaving it out is
                // an error in the data.
                if (e.code == 26 || e.code == 27 || e.code == 28) {
                    EXPECT_FALSE(e.slots.empty()) << t.id;
                }
                if (e.code == 19) {
                    EXPECT_GT(std::bit_cast<float>(e.params[2]), 0.0f) << t.id;
                }  // never saved at 0 health
                // Code 15 must carry the added 256, as 15 + 256 = 271. The general check above
                // would also accept a plain 15.
                if (e.code == 15) {
                    EXPECT_EQ(e.params[0], 271u) << t.id;
                }
                if (e.code == 0 || e.code == 1) {
                    // For codes 0 and 1 the word at index 8 holds the trigger. Code 31 keeps its
                    // value in that same place, so the word can be read only once the code is
                    // known.
                    EXPECT_TRUE(triggers.count(e.params[8])) << t.id;
                    // proc_slot is tested for being present, not for its value, so slot 0 counts
                    // as a slot to cast.
                    EXPECT_TRUE(e.proc_slot || e.same_spell) << t.id << " casts nothing";
                }
            }
}

TEST(classes_data, every_description_renders_at_every_rank) {
    for (const cp::Tree& tree : *cp::TREES)
        for (std::uint64_t n = 0; n < tree.nodes.size(); ++n)
            for (std::uint64_t r = 1; r <= tree.nodes[n].max_rank; ++r) {
                // Ranks run from 1 up to and including max_rank, so a talent with max_rank 3 is
                // rendered three times.
                const std::string text = cp::rank_description(tree.archetype, n, r);
                // A {v} left in the text would mean that the number was not filled in at this
                // rank.
                EXPECT_EQ(text.find("{v}"), std::string::npos) << tree.nodes[n].id;
                // Catches a value that was not a number when it was printed. The search is plain
                // text, so a description may not contain these three letters in a row within a
                // word either.
                EXPECT_EQ(text.find("nan"), std::string::npos) << tree.nodes[n].id;
            }
}

}  // namespace

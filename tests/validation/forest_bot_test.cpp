/*
 * Checks the decisions of a bot that plays the forest run: which level and loot offers it takes,
 * when it buys a chest, where it heads, and how it turns, steps and jumps. The tests call its
 * functions directly on a run state arranged by hand, so time moves only where a test sets the
 * elapsed seconds. The fixture builds that state from the shipped combat settings and adds a
 * default block world, a default flow field and a player at (0, 0, 2). A change to the shipped
 * settings can therefore fail a test although the bot is unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

#include <glm/geometric.hpp>

#include "combat/combat_calls.hpp"
#include "run/combat.hpp"
#include "run/forest_run.hpp"
#include "run/progression.hpp"
#include "validation/forest_bot.hpp"

namespace {

// Reads the settings from the source tree. A parse failure is recorded with EXPECT, because ASSERT
// cannot be used in a function that returns a value; the default settings then let the fixture
// finish building.
combat::CombatConfig shipped_config() {
    std::ifstream in(std::string(TEST_SOURCE_DIR) + "/gamefiles/config/combat.json");
    std::stringstream text;
    text << in.rdbuf();
    auto config = combat::parse_combat_config(text.str());
    EXPECT_TRUE(config.has_value());
    return config.value_or(combat::CombatConfig{});
}

// GoogleTest builds a new fixture for each test, so changes to the state never carry over. The
// member order matters: config must come before state, whose initialiser reads it.
struct forest_bot : ::testing::Test {
    combat::CombatConfig config = shipped_config();
    combat::RunState state = [this] {
        combat::RunState s = combat::new_run_state(config, combat_calls::table());
        s.mode = combat::RunMode::Forest;
        return s;
    }();
    physics::BlockWorld world;
    navigation::FlowField field;
    glm::vec3 player{0.0f, 0.0f, 2.0f};

    float max_health() const { return forest_run::max_health(state, config); }
    // Where the bot should head when nothing else attracts it: a circle of radius 12 around the
    // origin, turned 0.1 radians per second. At time 0 that is (0, 0, 12). Some tests compare it
    // with exact equality, so the arithmetic here has to round just as the bot's does.
    glm::vec3 circle_point() const {
        const float t = state.elapsed;
        return {12.0f * std::sin(0.1f * t), 0.0f, 12.0f * std::cos(0.1f * t)};
    }
    void add_pickup(glm::vec3 position, std::uint8_t kind) {
        // Ids count up from 1 and stay unique as long as no pickup is removed during a test.
        state.pickups.push_back({static_cast<std::uint32_t>(state.pickups.size() + 1), position, 1, kind});
    }
};

// The arguments are the offer, its current rank and the health fraction. Being hurt adds 17 to
// both health-related offers: 69 becomes 86 for offer 6, and 78 becomes 95 for offer 7. For offer
// 7 the value 0.6 itself no longer counts as hurt.
TEST_F(forest_bot, level_offers_are_scored_by_kind_and_rank) {
    EXPECT_EQ(validation::level_offer_score(130, 0, 1.0f), -250.0f);
    EXPECT_EQ(validation::level_offer_score(5, 0, 1.0f), 82.0f);
    EXPECT_EQ(validation::level_offer_score(4, 0, 1.0f), 76.0f);
    EXPECT_EQ(validation::level_offer_score(1, 2, 1.0f), 92.0f);  // owned weapon, the favoured slot
    EXPECT_EQ(validation::level_offer_score(9, 3, 1.0f), 76.0f);  // owned weapon
    EXPECT_EQ(validation::level_offer_score(6, 1, 0.4f), 86.0f);  // damage reduction while hurt
    EXPECT_EQ(validation::level_offer_score(6, 1, 0.5f), 69.0f);
    EXPECT_EQ(validation::level_offer_score(7, 0, 0.59f), 95.0f);  // maximum health while hurt
    EXPECT_EQ(validation::level_offer_score(7, 0, 0.6f), 78.0f);
    EXPECT_EQ(validation::level_offer_score(135, 0, 1.0f), 0.0f);

    state.progress.offers = {130, 5, 4};
    // The result is the position in the list, not the offer's id: the scores -250, 82 and 76 make
    // it 1.
    EXPECT_EQ(validation::pick_level_offer(state, config), 1u);
    state.progress.offers = {5, 8, 17};  // equal scores go to the lower slot
    EXPECT_EQ(validation::pick_level_offer(state, config), 0u);
    state.progress.offers = {5, 8, 7};
    // At half health offer 7 rises to 95 and wins; at full health its 78 would lose to the 82 of
    // offer 5.
    state.hp = 0.5f * max_health();
    EXPECT_EQ(validation::pick_level_offer(state, config), 2u);
}

TEST_F(forest_bot, loot_offers_are_scored_by_their_gain) {
    using progression::LootOffer;
    const LootOffer gold{progression::LOOT_GOLD, 30, 0, 0};
    const LootOffer ring{progression::LOOT_JEWELRY, 0, 0, 2};
    state.progress.loot = progression::LootChoice{{gold}, 1};
    EXPECT_EQ(validation::pick_loot_offer(state, config), 0u);
    // This is the reverse of the level offers, where a tie goes to the lower slot.
    state.progress.loot = progression::LootChoice{{gold, gold}, 1};  // equal scores go to the later offer
    EXPECT_EQ(validation::pick_loot_offer(state, config), 1u);

    const auto context = validation::loadout_context(state, config);
    EXPECT_EQ(validation::check_loadout_power(context, gold), -1.0f);
    EXPECT_GT(validation::check_loadout_power(context, ring), -1.0f);
    // The ring stands in the middle so that neither a first nor a last default could pass; gold's
    // fixed -1 loses to it from both sides.
    state.progress.loot = progression::LootChoice{{gold, ring, gold}, 1};
    EXPECT_EQ(validation::pick_loot_offer(state, config), 1u);
}

TEST_F(forest_bot, amulets_count_only_for_owned_weapons) {
    // Amulet 20 belongs to weapon slot 3 and carries a cooldown reset.
    const progression::LootOffer amulet{progression::LOOT_AMULET, 0, 20, 4};
    const progression::LootOffer unknown{progression::LOOT_AMULET, 0, 137, 0};
    // Minus infinity ranks below even gold's -1, so gold is preferred to an amulet without its
    // weapon. EXPECT_EQ suits it, since a tolerance check would subtract two infinities and get
    // NaN.
    const float never = -std::numeric_limits<float>::infinity();
    EXPECT_EQ(validation::check_loadout_power(validation::loadout_context(state, config), amulet), never);
    EXPECT_EQ(validation::check_loadout_power(validation::loadout_context(state, config), unknown), never);

    state.progress.ranks[3] = 1;
    // The context is built again because the rank has just changed. The gain of 0.1 is the same
    // figure amulet_value gives below for wearing this amulet instead of none.
    EXPECT_FLOAT_EQ(validation::check_loadout_power(validation::loadout_context(state, config), amulet), 0.1f);
    equipment::Equipment record;
    EXPECT_EQ(validation::amulet_value(state.progress.ranks, record), 0.0f);
    record.amulet = amulets::Owned{20, 1};
    EXPECT_FLOAT_EQ(validation::amulet_value(state.progress.ranks, record), 0.1f);
}

TEST_F(forest_bot, a_chest_is_bought_only_when_gold_covers_its_price) {
    forest_run::place_chest(state, glm::vec3(0.0f, 0.0f, 4.0f), forest_run::CHEST_BOUGHT);
    ASSERT_EQ(state.chests.size(), 1u);
    // The position is copied, as the purchase below empties the chest list and a reference would
    // dangle.
    const glm::vec3 chest = state.chests[0].position;
    // One gold short: the chest can neither be opened nor become the walking target, so the bot
    // keeps circling. The exact price is enough for both.
    state.progress.gold = state.progress.chest_price - 1;
    EXPECT_FALSE(validation::open_chest_in_reach(state, chest));
    EXPECT_EQ(state.chests.size(), 1u);
    EXPECT_EQ(validation::movement_target(state, config, player), circle_point());

    state.progress.gold = state.progress.chest_price;
    EXPECT_EQ(validation::movement_target(state, config, player), chest);
    EXPECT_TRUE(validation::open_chest_in_reach(state, chest));
    EXPECT_TRUE(state.chests.empty());
    // The bought loot may be waiting in the queue or already be on offer; only finding it in
    // neither place fails.
    EXPECT_FALSE(state.progress.loot_queue.empty() && !state.progress.loot);
}

TEST_F(forest_bot, targets_follow_magnets_healing_when_hurt_then_orbs) {
    EXPECT_EQ(validation::movement_target(state, config, player), circle_point());
    // 0.1 times 10 pi is pi, which puts the circle point at about (0, 0, -12).
    state.elapsed = 10.0f * 3.14159265f;  // half a turn
    EXPECT_NEAR(validation::movement_target(state, config, player).z, -12.0f, 1e-4f);

    add_pickup({5.0f, 0.0f, 2.0f}, forest_run::PICKUP_XP);
    add_pickup({1.0f, 0.0f, 2.0f}, forest_run::PICKUP_HEALING);
    add_pickup({0.0f, 0.0f, 3.0f}, forest_run::PICKUP_HASTE);  // runes are never targets
    // Exactly three quarters of full health does not count as hurt, so the orb 5 away is chosen
    // over the healing pickup 1 away. At 0.74 the choice flips.
    state.hp = 0.75f * max_health();
    EXPECT_EQ(validation::movement_target(state, config, player), glm::vec3(5.0f, 0.0f, 2.0f));
    state.hp = 0.74f * max_health();
    EXPECT_EQ(validation::movement_target(state, config, player), glm::vec3(1.0f, 0.0f, 2.0f));
    // The magnet is 8 away and the orb 5, so the kind of pickup outweighs the distance.
    add_pickup({-8.0f, 0.0f, 2.0f}, forest_run::PICKUP_MAGNET);
    state.hp = max_health();
    EXPECT_EQ(validation::movement_target(state, config, player), glm::vec3(-8.0f, 0.0f, 2.0f));
}

TEST_F(forest_bot, the_bot_faces_the_nearest_enemy_and_walks_to_its_target) {
    // An enemy far beyond the target: the player faces +z and walks straight forward.
    const auto id = forest_run::spawn_enemy(state, 0, combat::KIND_NORMAL, glm::vec3(0.0f, 0.0f, 30.0f));
    (void)id;
    const auto move = validation::plan_movement(state, config, player, field, world);
    // Yaw 0 faces -z, so facing +z is half a turn, which may come out as plus or minus pi; hence
    // the absolute value.
    EXPECT_NEAR(std::abs(move.yaw), 3.14159265f, 1e-5f);
    EXPECT_NEAR(move.input_x, 0.0f, 1e-5f);
    EXPECT_NEAR(move.input_y, 1.0f, 1e-5f);
    EXPECT_FALSE(move.jump);
    EXPECT_EQ(move.speed_multiplier, forest_run::move_speed_factor(state));

    // An enemy winding up its strike next to the player makes it jump and pushes it away.
    state.enemies.front().position = glm::vec3(0.0f, 0.0f, 3.0f);
    state.enemies.front().windup = 0.2f;
    const auto dodge = validation::plan_movement(state, config, player, field, world);
    EXPECT_TRUE(dodge.jump);
    EXPECT_LT(dodge.input_y, 0.0f);  // backwards, away from the enemy it faces
}

// The world direction the bot steps in: its input turned back by its yaw.
glm::vec3 step_direction(const validation::Movement& move) {
    const float c = std::cos(move.yaw), s = std::sin(move.yaw);
    // At yaw 0 a forward input of 1 gives (0, 0, -1); at yaw pi the cosine is -1 and the same
    // input gives (0, 0, 1).
    return {move.input_x * c - move.input_y * s, 0.0f, -move.input_x * s - move.input_y * c};
}

// A ground strike of radius 1 half a unit beside the player, landing in `delay` seconds.
void add_strike(combat::RunState& state, float delay) {
    combat::BossHazard strike;
    strike.position = {0.5f, 0, 2};
    strike.radius = 1.0f;
    strike.delay = delay;
    state.boss_runtime.hazards.push_back(strike);
}

TEST_F(forest_bot, pushes_dodges_and_jumps_by_threat) {
    // Nothing else in the glade: the bot heads for the circle point straight ahead, (0, 0, 12).
    struct Case {
        const char* name;
        void (*arrange)(combat::RunState&);
        glm::vec3 direction;  // before normalising
        bool jump;
    };
    // The directions add the pushes to a pull of 1 towards +z. For the close enemy (-2.4, 0, 1)
    // has length 2.6 and normalises to about (-0.92, 0, 0.38). The two shots differ only in
    // distance along z: one starts 3 from the player, the other 18.
    const Case cases[] = {
        {"nothing near", [](combat::RunState&) {}, {0, 0, 1}, false},
        {"an enemy close by pushes",
         [](combat::RunState& s) { forest_run::spawn_enemy(s, 0, combat::KIND_NORMAL, {1, 0, 2}); },
         {-2.4f, 0, 1},
         false},
        {"an enemy winding up 3 away does not make a melee dodge",
         [](combat::RunState& s) {
             forest_run::spawn_enemy(s, 0, combat::KIND_NORMAL, {3, 0, 2});
             s.enemies.back().windup = 0.3f;
         },
         {0, 0, 1},
         false},
        {"a ground strike pushes out of its reach",
         [](combat::RunState& s) { add_strike(s, 1.0f); },
         {-4, 0, 1},
         false},
        {"a strike about to land makes it jump", [](combat::RunState& s) { add_strike(s, 0.3f); }, {-4, 0, 1}, true},
        {"a shot on course is dodged sideways and jumped",
         [](combat::RunState& s) { s.arrows.push_back({std::nullopt, 1, {0, 1, 5}, {0, 0, -10}, 2.0f, 1.0f}); },
         {4, 0, 1},
         true},
        {"a shot still far off is left alone",
         [](combat::RunState& s) { s.arrows.push_back({std::nullopt, 1, {0, 1, 20}, {0, 0, -10}, 2.0f, 1.0f}); },
         {0, 0, 1},
         false},
    };
    for (const Case& c : cases) {
        // Each case works on its own copy, so enemies, strikes and shots do not pile up from one
        // case to the next.
        auto s = state;
        c.arrange(s);
        const auto move = validation::plan_movement(s, config, player, field, world);
        const glm::vec3 d = step_direction(move);
        const glm::vec3 want = c.direction / std::sqrt(glm::dot(c.direction, c.direction));
        EXPECT_NEAR(d.x, want.x, 1e-4f) << c.name;
        EXPECT_NEAR(d.z, want.z, 1e-4f) << c.name;
        EXPECT_EQ(move.jump, c.jump) << c.name;
    }
}

TEST_F(forest_bot, a_ranged_enemy_winding_up_within_eight_makes_it_jump) {
    std::optional<std::uint64_t> ranged;
    // The row is looked up by its ranged flag, so reordering the enemy table does not break the
    // test.
    for (std::uint64_t row = 0; row < state.forest.enemies.size() && !ranged; ++row)
        if (state.forest.enemies[row].ranged) ranged = row;
    ASSERT_TRUE(ranged);
    forest_run::spawn_enemy(state, *ranged, combat::KIND_NORMAL, {0, 0, 9.5f});
    state.enemies.back().windup = 0.3f;
    EXPECT_TRUE(validation::plan_movement(state, config, player, field, world).jump);  // 7.5 away
    // Only the position changes and the wind-up stays at 0.3, so the distance of 8.5 alone stops
    // the jump.
    state.enemies.back().position = {0, 0, 10.5f};
    EXPECT_FALSE(validation::plan_movement(state, config, player, field, world).jump);
}

TEST_F(forest_bot, circles_the_glade_when_nothing_is_near_and_caps_its_speed) {
    state.elapsed = 5.0f * 3.14159265f;  // a quarter turn: the circle point is (12, 0, 0)
    const glm::vec3 d = step_direction(validation::plan_movement(state, config, player, field, world));
    // The vector from the player at (0, 0, 2) to (12, 0, 0) is (12, 0, -2), and its squared length
    // is 144 + 4 = 148.
    const glm::vec3 want = glm::vec3(12, 0, -2) / std::sqrt(148.0f);
    EXPECT_NEAR(d.x, want.x, 1e-3f);
    EXPECT_NEAR(d.z, want.z, 1e-3f);
    struct Case {
        float movement;
        bool haste;
        float speed;
    };
    for (const Case c : {Case{0.0f, false, 1.0f}, Case{0.5f, true, 1.75f}, Case{5.0f, true, 2.2f}}) {
        // Movement and haste are both set in every round because the rounds share one state. The
        // last case has far more movement than the second, yet stops at the cap of 2.2.
        state.progress.permanent[progression::STAT_MOVEMENT] = c.movement;
        state.haste = c.haste ? 3.0f : 0.0f;
        EXPECT_FLOAT_EQ(validation::plan_movement(state, config, player, field, world).speed_multiplier, c.speed)
            << c.movement;
    }
}

}  // namespace

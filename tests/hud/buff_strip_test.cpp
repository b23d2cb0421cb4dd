// The buff strip's entries: merging, ordering, counts and time texts.

#include <gtest/gtest.h>

#include "../combat/combat_fixture.hpp"
#include "hud/buff_hud.hpp"

namespace {

combat::RunState forest_run() { return combat_fixture::forest_state(combat_fixture::config()); }

// A timed buff with just its kind and remaining seconds set; the other fields keep their defaults.
combat::Buff timed(std::int32_t kind, float seconds) {
    combat::Buff buff;
    buff.kind = kind;
    buff.seconds_left = seconds;
    return buff;
}

std::vector<std::string> labels(const std::vector<buff_hud::BuffEntry>& list) {
    std::vector<std::string> out;
    for (const auto& entry : list) out.push_back(entry.label);
    return out;
}

// `berserk` and the arsenal's damage timer feed the same tile. It counts two sources and takes the
// smaller time, 4.31, which rounds up to 4.4.
TEST(buff_hud, a_rune_and_a_boost_make_one_damage_tile_with_the_shorter_time) {
    auto state = forest_run();
    state.berserk = 4.31f;
    state.arsenal.damage_buff_timer = 9.0f;
    const auto list = buff_hud::collect_buffs(state, true);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].label, "Damage");
    EXPECT_EQ(buff_hud::time_text(list[0].time), "4.4s");
    EXPECT_EQ(list[0].count, 2);
}

TEST(buff_hud, every_buff_sorts_into_the_tile_order_and_sources_merge) {
    auto state = forest_run();
    state.haste = 5.0f;
    state.magnet = 6.0f;
    state.berserk = 3.0f;
    state.arsenal.shield = 10.0f;
    state.arsenal.shield_timer = 7.0f;
    // Kind 6 appears four times, but the entry at -1 seconds has run out. The three left merge
    // into the Regen tile at index 5, with count 3 and the shortest time, 3.0.
    state.arsenal.buffs = {timed(12, 2.0f), timed(6, 3.0f), timed(6, 5.0f),  timed(6, 7.0f), timed(11, 1.0f),
                           timed(9, 4.0f),  timed(7, 9.0f), timed(10, 9.0f), timed(6, -1.0f)};
    const auto list = buff_hud::collect_buffs(state, true);
    EXPECT_EQ(labels(list),
              (std::vector<std::string>{"Damage", "Haste", "Speed", "Shield", "Immune", "Regen", "Magnet", "Thorns"}));
    EXPECT_EQ(list[5].count, 3);
    EXPECT_EQ(buff_hud::time_text(list[5].time), "3.0s");

    state.arsenal.shield = 0.0f;  // a shield without points shows nothing
    state.arsenal.buffs.clear();
    // An infinite timer is left out of the strip, so Magnet disappears. `haste` still shows, under
    // the label "Speed", next to `berserk` as "Damage".
    state.magnet = std::numeric_limits<float>::infinity();
    EXPECT_EQ(labels(buff_hud::collect_buffs(state, true)), (std::vector<std::string>{"Damage", "Speed"}));
}

TEST(buff_hud, nothing_shows_before_the_start_or_after_the_end) {
    auto state = forest_run();
    state.haste = 5.0f;
    // The buff is the same in both checks; first the flag argument hides it, then the death of the
    // player.
    EXPECT_TRUE(buff_hud::collect_buffs(state, false).empty());
    state.dead = true;
    EXPECT_TRUE(buff_hud::collect_buffs(state, true).empty());
}

TEST(buff_hud, time_texts_round_up) {
    // From ten seconds up the text has whole seconds, below that tenths. 9.95 is still under ten,
    // so it rounds up within the tenths to "10.0s", while 10.0 gives "10s".
    const std::pair<float, const char*> cases[] = {{12.2f, "13s"}, {10.0f, "10s"}, {9.95f, "10.0s"}, {0.01f, "0.1s"}};
    for (const auto& [t, text] : cases) EXPECT_EQ(buff_hud::time_text(t), text) << t;
}

}  // namespace

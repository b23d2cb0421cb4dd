// What the results screen shows: the damage breakdown, the canvas fit, the scroll range and
// the run and talent texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hud/hud_view.hpp"
#include "meta/run_results.hpp"

namespace {

using run_results::Source;

// Checks the functions that turn a run state and a profile into what the results screen shows,
// without building a world. The breakdown sorts and sums the damage sources, the placement and
// scroll functions do the arithmetic of the layout, and the text functions format statistics,
// loadout, skin and talent progress. Tests that need a run start from this ended one and change
// single fields. Its run id matters to the talent panel, which accepts a receipt for that same run
// as its credit.
combat::RunState ended_run() {
    combat::RunState state;
    state.run_id = "run-7";
    state.dead = true;
    return state;
}

TEST(run_results_breakdown, lists_positive_finite_sources_largest_first_with_their_sum) {
    std::array<double, combat::DAMAGE_SOURCES> totals{};
    // Sources 3 and 1 tie at 250 on purpose: the expected order puts the lower source number
    // first. The negative, infinite and NaN totals further down must neither appear as rows nor
    // spoil the sum, 500 + 333 + 250 + 250 = 1333.
    totals[3] = 250.0;
    totals[14] = 500.0;
    totals[1] = 250.0;
    totals[20] = -4.0;
    totals[21] = std::numeric_limits<double>::infinity();
    totals[22] = std::numeric_limits<double>::quiet_NaN();
    totals[122] = 333.0;
    const run_results::Breakdown b = run_results::breakdown(totals);
    EXPECT_EQ(b.rows, (std::vector<Source>{{14, 500.0}, {122, 333.0}, {1, 250.0}, {3, 250.0}}));
    EXPECT_DOUBLE_EQ(b.total, 1333.0);
    EXPECT_DOUBLE_EQ(b.top, 500.0);
    EXPECT_EQ(run_results::share_text(500.0, 1333.0), "37.5%");

    // With no rows the top value is 1 and not 0, so dividing a row's damage by it stays defined.
    // The share of 0 in 0 likewise reads "0.0%" instead of NaN.
    const run_results::Breakdown none = run_results::breakdown({});
    EXPECT_TRUE(none.rows.empty());
    EXPECT_DOUBLE_EQ(none.top, 1.0);
    EXPECT_EQ(run_results::share_text(0.0, 0.0), "0.0%");
}

TEST(run_results_breakdown, names_and_icons_each_kind_of_source) {
    // Sources 12 and 13 are not weapons; weapon slots continue two sources later.
    EXPECT_EQ(run_results::source_name(12), "Amulets & talents");
    EXPECT_EQ(run_results::source_icon(12), "mending");
    EXPECT_EQ(run_results::source_name(13), "Thorns");
    EXPECT_EQ(run_results::source_icon(13), "thorns");
    // Source 14 is weapon slot 14 - 2 = 12, while sources 0 to 11 use their own number as the
    // slot.
    EXPECT_EQ(run_results::source_name(14), std::string(hud::UPGRADE_NAMES[progression::WEAPON_UPGRADES[12]]));
    EXPECT_EQ(run_results::source_icon(0), std::string(hud::UPGRADE_ICONS[progression::WEAPON_UPGRADES[0]]));
    EXPECT_EQ(run_results::source_icon(122), "snowball");
    EXPECT_FALSE(run_results::source_name(123).empty());
}

TEST(run_results_layout, fits_the_canvas_to_the_window) {
    // The scale k is the smaller of (width - 32) / 1440 and (height - 24) / 900, after dividing
    // the window by s. At 1920 x 1080 these are 1.311 and 1.173, so the height decides; at 640 x
    // 480 they are 0.422 and 0.507, so the width does. The second window divided by s = 2 is the
    // first one again, which is why k and the offsets match. The offsets center the canvas.
    const struct {
        float w, h, f, s, k, ox, oy;
    } cases[] = {
        {1920, 1080, 1.0f, 1.0f, 1056.0f / 900.0f, 115.2f, 12.0f},
        {3840, 2160, 1.5f, 2.0f, 1056.0f / 900.0f, 115.2f, 12.0f},
        {640, 480, 1.0f, 1.0f, 608.0f / 1440.0f, 16.0f, (480.0f - 900.0f * 608.0f / 1440.0f) / 2.0f},
    };
    for (const auto& c : cases) {
        const run_results::Placement p = run_results::placement(c.w, c.h, c.f);
        EXPECT_FLOAT_EQ(p.s, c.s) << c.w;
        EXPECT_NEAR(p.k, c.k, 1e-5f) << c.w;
        EXPECT_NEAR(p.ox, c.ox, 1e-3f) << c.w;
        EXPECT_NEAR(p.oy, c.oy, 1e-3f) << c.w;
    }
    EXPECT_NEAR(1440.0f * run_results::placement(1920, 1080, 1).k, 1689.6f, 1e-3f);
    EXPECT_EQ(run_results::font_size(16, 608.0f / 1440.0f), 8.0f);
    EXPECT_EQ(run_results::font_size(52, 1.1733f), 61.0f);
    // The margins leave almost nothing of a 40 x 30 window, 8 / 1440 and 6 / 900, so the lower
    // limit of 0.1 applies.
    EXPECT_EQ(run_results::placement(40, 30, 1).k, 0.1f);
}

TEST(run_results_layout, scrolls_only_past_five_rows) {
    const run_results::Scroll none = run_results::scroll(0, -500, 0, 1);
    EXPECT_EQ(none.offset, 0.0f);
    EXPECT_EQ(none.thumb_height, 100.0f);
    EXPECT_EQ(run_results::scroll(0, -500, 5, 1).range, 0.0f);

    // Six rows of 50 units are 300 against a view of 280. The 20 units left over, at scale 2, give
    // a range of 40 pixels, whereas five rows need 250 and do not scroll.
    const run_results::Scroll six = run_results::scroll(0, -500, 6, 2.0f);
    EXPECT_FLOAT_EQ(six.range, 40.0f);
    EXPECT_FLOAT_EQ(six.offset, 40.0f) << "wheel towards the user scrolls down, clamped to the range";
    EXPECT_NEAR(six.thumb_height, 280.0f / 300.0f * 100.0f, 1e-4f);
    // Fully scrolled, the thumb starts at about 6.7% and is about 93.3% high, so it ends exactly
    // at the bottom of its track.
    EXPECT_NEAR(six.thumb_top, (1.0f - 280.0f / 300.0f) * 100.0f, 1e-4f);
    // A large turn the other way from offset 30 stops at 0 and does not go negative.
    EXPECT_FLOAT_EQ(run_results::scroll(30, 100, 6, 2.0f).offset, 0.0f);
}

TEST(run_results_texts, run_statistics) {
    combat::RunState state = ended_run();
    // Fractions of a second are dropped and minutes run past 60: 3725 = 62 x 60 + 5. A negative
    // clock reads as zero.
    state.elapsed = 3725.9f;
    EXPECT_EQ(run_results::stat_text(state, 0), "62:05");
    state.elapsed = 59.99f;
    EXPECT_EQ(run_results::stat_text(state, 0), "00:59");
    state.elapsed = -3.0f;
    EXPECT_EQ(run_results::stat_text(state, 0), "00:00");
    state.progress.bosses_defeated = 2;
    EXPECT_EQ(run_results::stat_text(state, 3), "2 / 5");
    EXPECT_EQ(run_results::title_text(state), "YOU DIED");
    // The state is still marked dead here, so this also shows that a win takes precedence in the
    // title.
    state.won = true;
    EXPECT_EQ(run_results::title_text(state), "VOVOVO VUZAR CLEARED!");
}

TEST(run_results_texts, loadout_shows_owned_weapons_and_the_blade) {
    combat::RunState state = ended_run();
    EXPECT_EQ(run_results::loadout_icon(state, 0), "sword");
    EXPECT_FALSE(run_results::loadout_icon(state, 1).has_value());
    state.progress.permanent_blade = true;
    EXPECT_EQ(run_results::loadout_icon(state, 0), "diamond_sword");
}

TEST(run_results_texts, skin_line) {
    meta_progress::MetaProgress meta;
    // The name equals the skin's name apart from case, so the label does not say it twice.
    meta.name = "BRANNOCK";
    meta.skin = 0;
    EXPECT_EQ(run_results::skin_label(meta), "BRANNOCK");
    meta.name = "Brannock";
    meta.skin = 2;
    EXPECT_EQ(run_results::skin_label(meta), "Brannock | Class skin");
    // An index of 9 gets the same label as skin 2.
    meta.skin = 9;
    EXPECT_EQ(run_results::skin_label(meta), "Brannock | Class skin");
}

TEST(run_results_texts, talent_panel_follows_the_credit) {
    const combat::RunState state = ended_run();
    // Builds a writable store with the given talent experience. A credited amount adds a receipt
    // for this run, with the amount as base and total and no bonus; nullopt leaves the receipt
    // out, as before the reward is saved.
    const auto store_with = [&](std::uint64_t xp, std::optional<std::uint32_t> credited) {
        profile::ProfileStore store{profile::default_profile(), std::nullopt, true};
        store.data.talent_xp = xp;
        if (credited) store.data.last_receipt = profile::Receipt{state.run_id, {*credited, 0, *credited}, false};
        return store;
    };
    // The expected texts follow from points costing 80, 95, 110 and so on. With 90 XP the first
    // point is paid and 10 of 95 remain; before the gain of 20 there were 70, hence one new point.
    // A gain of 150 up to 180 starts at 30 and passes both 80 and 175. A gain of 5 up to 100
    // passes no threshold, so the headline shows the experience instead.
    const struct {
        std::uint64_t xp;
        std::optional<std::uint32_t> gain;
        const char* headline;
        const char* detail;
        const char* progress;
    } cases[] = {
        {50, std::nullopt, "Saving Talent XP...", "Waiting for the run reward to be saved.", "50 / 80 XP"},
        {90, 20, "+1 TALENT POINT", "Talent XP earned: 20", "10 / 95 XP"},
        {180, 150, "+2 TALENT POINTS", "Talent XP earned: 150", "5 / 110 XP"},
        {100, 5, "+5 TALENT XP", "Talent XP earned: 5", "20 / 95 XP"},
        {23'300, 10, "+10 TALENT XP", "Talent XP earned: 10", "51 / 51 POINTS"},
    };
    for (const auto& c : cases) {
        const run_results::TalentPanel panel = run_results::talent_panel(store_with(c.xp, c.gain), state);
        EXPECT_EQ(panel.headline, c.headline) << c.xp;
        EXPECT_EQ(panel.detail, c.detail) << c.xp;
        EXPECT_EQ(panel.progress, c.progress) << c.xp;
        EXPECT_FALSE(panel.warning);
    }
    // 23,205 is the exact cost of 51 points, 51 x 80 + 15 x 1275, so the bar is full at the final
    // point.
    EXPECT_EQ(run_results::talent_panel(store_with(23'205, 1), state).fill, 100.0f);
    EXPECT_EQ(run_results::talent_panel(store_with(90, 1), state).available, "1 point available");
    EXPECT_EQ(run_results::talent_panel(store_with(0, 1), state).available, "0 points available");

    // Another run's receipt is not this run's credit; a store message wins over everything.
    profile::ProfileStore other = store_with(90, 20);
    // The receipt is matched by run id, so this store counts as still waiting although it holds a
    // reward.
    other.data.last_receipt->run_id = "run-6";
    EXPECT_EQ(run_results::talent_panel(other, state).headline, "Saving Talent XP...");
    other.message = std::string(profile::CREDIT_RETRY_MESSAGE);
    const run_results::TalentPanel warned = run_results::talent_panel(other, state);
    EXPECT_EQ(warned.headline, "PROGRESS NOT SAVED");
    EXPECT_EQ(warned.detail, profile::CREDIT_RETRY_MESSAGE);
    EXPECT_TRUE(warned.warning);
}

}  // namespace

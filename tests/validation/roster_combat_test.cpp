// The roster-combat and ability-effects tests in the real game, and the case lists and records
// they are built from.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogues/items/arsenal.hpp"
#include "combat/combat_calls.hpp"
#include "headless_fixture.hpp"
#include "run/combat.hpp"
#include "run/physics.hpp"
#include "validation/roster_combat.hpp"

namespace {

namespace fs = std::filesystem;

// Checks the roster-combat and ability-effects modes at three levels. The case lists, ranges,
// activation rule and reports are called directly; Simulation fights the cases step by step
// without drawing; the windowed tests run the real game, one process per mode, and read its
// reports and screenshots. An ability case is a pair of class and slot, and the lists from
// ability_cases supply both the simulated fights and the screenshot names expected from the game.
// Ranges are zero-based positions in a list of cases with both ends included.
TEST(roster_combat, cases_cover_every_pool_ability_and_the_unique_slots) {
    const auto cases = roster_combat::ability_cases(false);
    const auto unique = roster_combat::ability_cases(true);
    EXPECT_EQ(cases.size(), 102u);
    // The unique list is ten cases longer, and the test stops here on another size because
    // positions up to 111 are read below. In the three samples the slot is the position plus 8, as
    // in 102 and 110, while the classes 0, 6 and 2 follow no ascending order.
    ASSERT_EQ(unique.size(), 112u);
    EXPECT_EQ(unique[102], (std::pair<std::uint64_t, std::uint64_t>{0, 110}));
    EXPECT_EQ(unique[110], (std::pair<std::uint64_t, std::uint64_t>{6, 118}));
    EXPECT_EQ(unique[111], (std::pair<std::uint64_t, std::uint64_t>{2, 119}));
    EXPECT_EQ(cases.front().first, 1u);
    EXPECT_EQ(cases.back().first, 9u);
    // Class 1 fights with the first six of its pool in stored order.
    EXPECT_EQ(roster_combat::roster_slots(1), (std::vector<std::uint64_t>{0, 1, 2, 12, 3, 13}));
}

// The shipped combat configuration, the built-in forest data and an open glade.
struct Simulation {
    combat::CombatConfig config = *combat::parse_combat_config(
        headless_fixture::read_file(fs::path(TEST_SOURCE_DIR) / "gamefiles/config/combat.json"));
    physics::BlockWorld blocks = [] {
        physics::BlockWorld w;
        w.rebuild();
        return w;
    }();
    // The initializer reads config, so this member must stay declared after it: members are
    // initialized in the order of their declaration.
    combat::RunState state = [this] {
        combat::RunState s = combat::new_run_state(config, combat_calls::table());
        s.forest = combat::builtin_forest_data();
        return s;
    }();
    // Raised with each fight, so cases that share this state are prepared with different numbers:
    // 1, 2, 3 and so on.
    std::uint64_t generation = 1;

    // Runs one case as the windowed test does, without drawing it.
    void fight(bool ability, bool unique, std::uint64_t class_id, std::optional<std::uint64_t> slot) {
        roster_combat::Fight f{state, config, blocks, {}, ability, unique};
        roster_combat::prepare_case(f, class_id, slot, generation++);
        // A roster fight has no single slot and passes 0 here.
        roster_combat::set_off_reactions(f, slot.value_or(0));
        // The fight advances by the number of steps that belongs to its mode, and the tests read
        // the state right after the last of them.
        const std::uint32_t steps = ability ? roster_combat::ABILITY_CHECK_STEP : roster_combat::ROSTER_CHECK_STEP;
        for (std::uint32_t i = 0; i < steps; ++i) roster_combat::advance_fight(f);
    }
    bool finite() const {
        // A NaN or an infinity in a running sum survives further additions, so one look after the
        // fight also catches a bad value from an early step.
        return std::isfinite(state.hp) &&
               std::ranges::all_of(state.damage_by_source, [](double d) { return std::isfinite(d); });
    }
};

TEST(roster_combat, every_ability_case_activates_alone_and_stays_finite) {
    // One state serves both lists in turn, so activated speaks for the current case only as long
    // as prepare_case clears what the case before left behind.
    Simulation sim;
    // The unique-abilities test starts some fights farther away, so both lists are fought.
    for (const bool unique : {false, true}) {
        // An empty list would let the loop below pass without a single fight.
        EXPECT_FALSE(roster_combat::ability_cases(unique).empty()) << unique;
        for (const auto& [class_id, slot] : roster_combat::ability_cases(unique)) {
            sim.fight(true, unique, class_id, slot);
            EXPECT_TRUE(roster_combat::activated(sim.state, slot))
                << "class " << class_id << ", slot " << slot << (unique ? " (unique)" : "");
            EXPECT_TRUE(sim.finite()) << "class " << class_id << ", slot " << slot;
        }
    }
}

TEST(roster_combat, every_class_deals_damage_with_its_six_abilities) {
    Simulation sim;
    for (std::uint64_t class_id = 1; class_id <= roster_combat::ROSTER_CLASSES; ++class_id) {
        // With no slot given, the class fights with its whole set of abilities instead of one
        // alone.
        sim.fight(false, false, class_id, std::nullopt);
        double total = 0.0;
        for (double d : sim.state.damage_by_source) total += d;
        EXPECT_GT(total, 0.0) << "class " << class_id;
        EXPECT_TRUE(sim.finite()) << "class " << class_id;
    }
}

TEST(roster_combat, case_range_takes_an_inclusive_part_of_the_list) {
    using Args = std::vector<std::string>;
    const auto range = [](const Args& args, std::size_t cases) { return roster_combat::case_range(args, cases); };
    // Without the option the range is the whole list; for 102 cases the last position is 101.
    EXPECT_EQ(range(Args{"game", "--ability-effects-test"}, 102).first, 0u);
    EXPECT_EQ(range(Args{"game", "--ability-effects-test"}, 102).last, 101u);
    EXPECT_EQ(range(Args{"--test-cases=25-49"}, 102).first, 25u);
    EXPECT_EQ(range(Args{"--test-cases=25-49"}, 102).last, 49u);
    EXPECT_EQ(range(Args{"--test-cases=8-8"}, 9).first, 8u);
    // With 9 cases the last position is 8, so 0-9 reaches one too far, although 8-8 above is a
    // valid range of one case. The others lack an end, run backwards or hold something other than
    // digits. EXPECT_EXIT makes the call in a child process, so its exit does not end the test
    // program.
    for (const char* bad : {"--test-cases=", "--test-cases=5", "--test-cases=9-3", "--test-cases=0-9",
                            "--test-cases=a-3", "--test-cases=1-2x", "--test-cases=-1-2"})
        EXPECT_EXIT(range(Args{bad}, 9), testing::ExitedWithCode(101), "Invalid --test-cases") << bad;
}

TEST(roster_combat, a_part_run_reports_only_its_cases_and_names_its_part) {
    // Empty records are enough, since only their number and the range are checked. Ten records
    // match the range 0 to 9.
    std::vector<support::json::Node> records(10, support::json::Node::object());
    const std::string part = support::json::write(roster_combat::ability_report(records, {0, 9}, 102));
    EXPECT_NE(part.find("\"abilities\": 10,"), std::string::npos) << part;
    EXPECT_NE(part.find("\"part\": {\n    \"first_case\": 0,\n    \"last_case\": 9,\n    \"of\": 102\n  }"),
              std::string::npos)
        << part;
    std::vector<support::json::Node> all(102, support::json::Node::object());
    const std::string whole = support::json::write(roster_combat::ability_report(all, {0, 101}, 102));
    EXPECT_NE(whole.find("\"abilities\": 102,"), std::string::npos) << whole.substr(0, 200);
    // The range 0 to 101 takes in all 102 cases, so the report must not call itself a part.
    EXPECT_EQ(whole.find("\"part\""), std::string::npos);

    // Here the count comes from the range alone: 3 to 5 is 5 - 3 + 1 = 3 classes, and 0 to 8 below
    // is all 9.
    const std::string roster_part = support::json::write(roster_combat::roster_report({3, 5}));
    EXPECT_NE(roster_part.find("\"classes\": 3,"), std::string::npos) << roster_part;
    EXPECT_NE(roster_part.find("\"first_case\": 3"), std::string::npos) << roster_part;
    const std::string roster = support::json::write(roster_combat::roster_report({0, 8}));
    EXPECT_NE(roster.find("\"classes\": 9,"), std::string::npos) << roster;
    EXPECT_EQ(roster.find("\"part\""), std::string::npos) << roster;
}

TEST(roster_combat, a_reactive_ability_activates_by_its_mark_a_cast_one_only_by_its_cooldown) {
    std::optional<std::uint64_t> reactive, cast;
    // The loop runs on until both kinds are found and overwrites as it goes, so a variable may end
    // with a later slot than the first of its kind. If slots 12 and 13 were cast and 14 triggered,
    // cast would hold 13 and reactive 14.
    for (std::uint64_t slot = 12; slot < arsenal::SLOT_COUNT && (!reactive || !cast); ++slot)
        (arsenal::definition(slot).kind == arsenal::KIND_TRIGGERED ? reactive : cast) = slot;
    ASSERT_TRUE(reactive && cast);
    combat::RunState state;
    EXPECT_FALSE(roster_combat::activated(state, *reactive));
    EXPECT_FALSE(roster_combat::activated(state, *cast));
    // The mark stays set to the end of the test, so the cast slot is shown to ignore it until its
    // own cooldown is above zero.
    state.arsenal.mark.active = true;
    EXPECT_TRUE(roster_combat::activated(state, *reactive));
    EXPECT_FALSE(roster_combat::activated(state, *cast));
    state.cooldowns[*cast] = 0.5f;
    EXPECT_TRUE(roster_combat::activated(state, *cast));
}

TEST(roster_combat, presentation_record_lists_the_profile_and_the_peaks_in_key_order) {
    const auto* profile = roster_combat::profile_for_slot(32);
    ASSERT_NE(profile, nullptr);
    combat::RunState state;
    state.presentation.counts = {3, 2, 1, 0, 0, 0};
    // The last two arguments are the peaks, 40 for particles and 2 for models, and come out under
    // the render_peak keys searched below.
    const std::string text = support::json::write(roster_combat::presentation_record(*profile, state, 40, 2));
    EXPECT_LT(text.find("\"cast\""), text.find("\"events\""));
    EXPECT_LT(text.find("\"render_peak_particles\": 40"), text.find("\"sound\""));
    EXPECT_NE(text.find("\"render_peak_models\": 2"), std::string::npos) << text;
    // SLOT_COUNT is one past the last slot; such a slot has no profile and gives null.
    EXPECT_EQ(roster_combat::profile_for_slot(arsenal::SLOT_COUNT), nullptr);
}

TEST(roster_combat, the_unique_list_holds_every_ability_effects_case) {
    const auto unique = roster_combat::ability_cases(true);
    EXPECT_FALSE(roster_combat::ability_cases(false).empty());
    for (const auto& c : roster_combat::ability_cases(false))
        EXPECT_NE(std::find(unique.begin(), unique.end(), c), unique.end()) << c.first << "-" << c.second;
}

// Each mode whole, one process each. The unique list holds every case of the
// ability-effects list, so that mode is not drawn a second time here.
class windowed : public testing::TestWithParam<const char*> {};

TEST_P(windowed, every_case_of_the_mode_passes_and_is_reported) {
    const std::string_view mode = GetParam();
    // Dropping the two leading dashes turns the mode into a folder name, such as
    // roster-combat-test.
    headless_fixture::WindowedBase base(std::string(mode.substr(2)));
    const auto outcome = headless_fixture::run(base.path / "TellwickDunmarrows", {std::string(mode)});
    ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
    const fs::path artifacts = base.path / "artifacts";
    // The roster mode writes its own report and one picture per class; everything after this block
    // belongs to the unique abilities mode, which reports in ability-effects-test.json.
    if (mode == "--roster-combat-test") {
        EXPECT_NE(headless_fixture::read_file(artifacts / "roster-combat-test.json").find("\"classes\": 9"),
                  std::string::npos);
        for (std::size_t c = 1; c <= 9; ++c)
            EXPECT_TRUE(fs::exists(artifacts / ("roster-combat-" + std::to_string(c) + ".png"))) << c;
        return;
    }
    const std::string report = headless_fixture::read_file(artifacts / "ability-effects-test.json");
    const auto cases = roster_combat::ability_cases(true);
    EXPECT_NE(report.find("\"abilities\": " + std::to_string(cases.size())), std::string::npos)
        << report.substr(0, 300);
    std::size_t records = 0;
    for (std::size_t at = report.find("\"passed\": true"); at != std::string::npos;
         at = report.find("\"passed\": true", at + 1))
        ++records;
    // For the 112 cases of the unique list this makes 113 matches.
    EXPECT_EQ(records, cases.size() + 1) << "one per case, and the report's own";
    EXPECT_EQ(report.find("\"part\""), std::string::npos) << "a whole run names no part";
    EXPECT_EQ(report.find("\"passed\": false"), std::string::npos);
    for (const auto& [c, slot] : cases) {
        // The case of class 0 and slot 110 is expected as ability-effects-0-110.png.
        const std::string name = "ability-effects-" + std::to_string(c) + "-" + std::to_string(slot) + ".png";
        EXPECT_TRUE(fs::exists(artifacts / name)) << name;
        // Cases with slot 82 or 83 must leave a second picture, named ability-expiry, beside the
        // usual one.
        if (slot == 82 || slot == 83) {
            EXPECT_TRUE(
                fs::exists(artifacts / ("ability-expiry-" + std::to_string(c) + "-" + std::to_string(slot) + ".png")));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(roster_combat, windowed, testing::Values("--roster-combat-test", "--unique-abilities-test"),
                         [](const auto& info) {
                             // GoogleTest allows no hyphens in a parameter name, so the mode
                             // cannot serve as its own name. The + 2 skips the dashes, and
                             // std::string makes the comparison one of text instead of pointers.
                             return std::string(info.param + 2) == "roster-combat-test" ? "roster" : "unique_abilities";
                         });

}  // namespace

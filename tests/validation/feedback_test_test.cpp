// The feedback test, the weapon parity captures and the presentation scenes in the real game,
// and the small rules they are built from.

#include <gtest/gtest.h>

#include <filesystem>
#include <numbers>
#include <string>

#include "headless_fixture.hpp"
#include "scene/animation.hpp"
#include "support/json_writer.hpp"
#include "test_protocol/test_protocol.hpp"
#include "validation/feedback_test.hpp"
#include "validation/weapon_parity.hpp"

namespace {

namespace fs = std::filesystem;
constexpr float PI = std::numbers::pi_v<float>;

// The report is compacted first and then wrapped in the pass line, so the checks below cover both
// steps at once.
TEST(feedback_test, pass_line_carries_the_compact_report_from_its_first_key) {
    const std::string line =
        test_protocol::pass_detail_line("FEEDBACK_TEST", test_protocol::compact(feedback_test::report()));
    // Searching backwards from position 0 can match only at the very start, so this pins the
    // prefix, the brace and the report's first key together.
    EXPECT_EQ(line.rfind("FEEDBACK_TEST_PASSED: {\"actual_hits_all_families\":true,", 0), 0u) << line;
    EXPECT_NE(line.find("\"corpse_limit\":64"), std::string::npos) << line;
    EXPECT_NE(line.find("\"poof_limit\":256"), std::string::npos) << line;
    // The search begins at the brace because the space after the colon belongs to the prefix; a
    // space found from there on means the report was not compact.
    EXPECT_EQ(line.find(' ', line.find('{')), std::string::npos) << line;
}

TEST(feedback_test, rotation_near_accepts_both_signs_and_rejects_a_quarter_turn_short) {
    const glm::quat quarter = animation::rotation_z(PI / 2.0f);
    EXPECT_TRUE(feedback_test::rotation_near(quarter, quarter, 0.01f));
    // A quaternion and its negation describe the same rotation, so comparing raw components would
    // reject this pair.
    EXPECT_TRUE(feedback_test::rotation_near(-quarter, quarter, 0.01f));
    // The next two angles lie either side of the 0.01 tolerance: 0.005 radians too far still
    // passes, 0.02 does not.
    EXPECT_TRUE(feedback_test::rotation_near(animation::rotation_z(PI / 2.0f + 0.005f), quarter, 0.01f));
    EXPECT_FALSE(feedback_test::rotation_near(animation::rotation_z(PI / 2.0f + 0.02f), quarter, 0.01f));
    // A spider rolled only a quarter turn is not on its back.
    EXPECT_FALSE(feedback_test::rotation_near(quarter, animation::rotation_z(PI), 0.01f));
}

TEST(weapon_parity, capture_names_and_classes_follow_the_slot) {
    struct Row {
        std::uint64_t slot;
        const char* name;
        std::uint64_t class_id;
    };
    // Slots 4 to 11 have no ability id; the class weapons up to 18 belong to class 1.
    for (const Row& row :
         {Row{0, "parity-weapon-00.png", 1}, Row{5, "parity-weapon-05.png", 0}, Row{11, "parity-weapon-11.png", 0},
          Row{12, "parity-weapon-12.png", 1}, Row{18, "parity-weapon-18.png", 1}, Row{19, "parity-weapon-19.png", 2},
          Row{119, "parity-weapon-119.png", 2}}) {
        // Numbers are padded to two digits and grow when needed: slot 5 gives 05, slot 119 gives
        // 119.
        EXPECT_EQ(weapon_parity::capture_name(row.slot), row.name);
        // Rows 11 and 12, and rows 18 and 19, are neighbours across a change of class, so moving
        // either edge by one slot fails here.
        EXPECT_EQ(weapon_parity::class_for_slot(row.slot), row.class_id) << row.slot;
    }
}

TEST(feedback_test, hits_recoils_rolls_cleans_up_then_captures_every_weapon_and_the_presentation) {
    headless_fixture::WindowedBase base("feedback-test");
    const auto outcome = headless_fixture::run(base.path / "TellwickDunmarrows", {"--feedback-test"});
    const std::string& log = outcome.err;
    // A failed run stops the test here and prints the log, before the checks that rely on its
    // output.
    ASSERT_EQ(outcome.exit_code, 0) << log;
    EXPECT_NE(log.find("FEEDBACK_TEST_PASSED: {\"actual_hits_all_families\":true"), std::string::npos) << log;
    EXPECT_NE(log.find(weapon_parity::CAPTURED_LINE), std::string::npos) << log;
    EXPECT_NE(log.find("PLAYTEST_V219_PRESENTATION_PASSED axe_mesh_parent_pose_visible shield123 centers "
                       "desktop_compact cards"),
              std::string::npos)
        << log;
    const fs::path artifacts = base.path / "artifacts";
    // The file on disk has a space after the colon, unlike the compact line in the log, so the key
    // is searched in this form.
    EXPECT_NE(headless_fixture::read_file(artifacts / "feedback-test.json").find("\"restart_clears_effects\": true"),
              std::string::npos);
    for (const char* name :
         {"feedback-hit.png", "feedback-fall.png", "feedback-fallen.png", "feedback-poof.png", "v219-hud-wide.png",
          "v219-hud-compact.png", "v219-cards-compact.png", "v219-cards-wide.png"})
        EXPECT_TRUE(fs::exists(artifacts / name)) << name;
    // The loop is bound to the slot count, so raising that count also demands a capture for the
    // added slot.
    for (std::uint64_t slot = 0; slot < weapon_parity::WEAPON_SLOTS; ++slot)
        EXPECT_TRUE(fs::exists(artifacts / weapon_parity::capture_name(slot))) << slot;
}

}  // namespace

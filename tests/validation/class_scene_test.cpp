// The class scene tests in the real game under the offscreen driver: each mode's stages are
// photographed and its report written; and the talent bytes the stages learn.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "headless_fixture.hpp"
#include "support/json_writer.hpp"
#include "validation/class_scene.hpp"

namespace {

namespace fs = std::filesystem;

// One row per command line option: the prefix of its captures, how many there are, and the report
// that must match the given test.
struct Mode {
    const char* option;
    const char* capture;
    std::uint32_t stages;
    const char* report;
    class_scene::Test test;
};

// Captures are numbered from 0, so eight stages with the prefix form- mean form-0.png to
// form-7.png. A failed run ends the test early, before missing files add noise.
void runs_its_stages(const Mode& mode) {
    headless_fixture::WindowedBase base("class-scene");
    const auto outcome = headless_fixture::run(base.path / "TellwickDunmarrows", {mode.option});
    ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
    const fs::path artifacts = base.path / "artifacts";
    for (std::uint32_t stage = 0; stage < mode.stages; ++stage)
        EXPECT_TRUE(fs::exists(artifacts / (mode.capture + std::to_string(stage) + ".png"))) << stage;
    // The expected report is built in this process and compared as whole text, so its keys must be
    // sorted as the game writes them.
    support::json::Node expected = class_scene::report(mode.test);
    EXPECT_EQ(headless_fixture::read_file(artifacts / mode.report), support::json::write(expected.sort_keys()));
}

TEST(class_scene_forms, cat_bear_shadow_close_camera_and_normal_body_are_captured) {
    runs_its_stages({"--forms-test", "form-", 8, "forms-test.json", class_scene::Test::Forms});
}

TEST(class_scene_classes, consecration_pulse_and_class_ability_offer_are_captured) {
    runs_its_stages({"--classes-test", "miner-", 4, "classes-test.json", class_scene::Test::Classes});
}

TEST(class_scene_companions, two_companions_of_four_classes_are_captured) {
    runs_its_stages({"--companions-test", "companion-", 8, "companions-test.json", class_scene::Test::Companions});
}

TEST(class_scene_talents, stages_learn_exactly_their_talents) {
    for (std::uint32_t stage = 0; stage < class_scene::COMPANIONS_STAGES; ++stage) {
        const auto build = class_scene::companions_stage(stage);
        const auto ranks = class_scene::talent_ranks(build.class_id, build.talents);
        EXPECT_EQ(ranks.size(), class_scene::TALENT_BYTES);
        std::size_t learned = 0;
        // Each named talent has to add one rank; a name that was dropped would leave the sum short
        // of the list's length.
        for (std::uint8_t rank : ranks) learned += rank;
        EXPECT_EQ(learned, build.talents.size()) << stage;
    }
    EXPECT_TRUE(class_scene::forms_stage(7).talents.empty());
    // An unknown talent ends the process, so the call runs in a child process, which must exit
    // with 101 and name the talent on stderr.
    EXPECT_EXIT(class_scene::talent_ranks(9, {"no_such_talent"}), testing::ExitedWithCode(101), "no_such_talent");
}

}  // namespace

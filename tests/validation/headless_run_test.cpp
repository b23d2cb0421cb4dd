// The headless forest run as a user starts it: the real executable on a scratch base folder.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "headless_fixture.hpp"
#include "support/json_reader.hpp"
#include "validation/validation.hpp"

namespace {

using namespace headless_fixture;

// Starts the built game as a child process on a scratch installation and judges it from outside:
// by exit code, captured streams and the files left under artifacts. The failing starts cover a
// bad seed, bad run options and broken configuration, and each expects that folder to hold no
// file. The later tests expect exactly one report, whose name depends on the seed and options
// given. Each run has an Installation of its own, so a report found there comes from that run.
// lines_of cuts the captured output for comparing its first and last lines; a closing newline adds
// no empty line, so back() is the last line printed.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        // Without a further newline, end is npos and substr clamps the huge count to the rest of
        // the text. The break must come before end + 1, which would wrap to 0 and split the same
        // text again without end.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

TEST(validation, a_bad_seed_ends_the_run_before_it_starts) {
    // 4294967296 is 2^32, one more than a u32 holds. "12a" begins with digits, so a reader that
    // stopped at the first bad character would take it for 12.
    for (const std::string value : {"0", "", "-5", "4294967296", "12a"}) {
        SCOPED_TRACE("seed " + value);
        Installation game;
        const auto outcome = run(game.executable(), {"--validate-forest", "--seed=" + value});
        EXPECT_EQ(outcome.exit_code, 1);
        EXPECT_EQ(outcome.err, "--seed requires a nonzero u32\n");
        EXPECT_EQ(outcome.out, "");
        EXPECT_TRUE(files_below(game.base() / "artifacts").empty());
    }
}

TEST(validation, bad_run_options_end_the_run_with_their_reason) {
    struct Case {
        std::string value;
        std::string reason;
    };
    // The reason depends on how far a value gets: 110 is read as a number and fails the step of
    // 25, while 65536, one past the largest unsigned 16-bit value, must already fail as a number.
    // "100,,100,100" has its four fields, one of them empty, so it is not reported as a wrong
    // count.
    const std::vector<Case> cases{
        {"100,100,100", "Use density,health,damage,speed"},
        {"100,100,100,100,100", "Use density,health,damage,speed"},
        {"100,100,100,110", "Use 100..200 in steps of 25"},
        {"100,,100,100", "Use four integer percentages"},
        {" 100,100,100,100", "Use four integer percentages"},
        {"100,100,100,65536", "Use four integer percentages"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("options " + c.value);
        Installation game;
        // The options are read before the seed, so a bad seed beside them stays unreported.
        const auto outcome = run(game.executable(), {"--run-options=" + c.value, "--seed=0", "--validate-forest"});
        EXPECT_EQ(outcome.exit_code, 1);
        EXPECT_EQ(outcome.err, "Invalid --run-options: " + c.reason + "\n");
        EXPECT_TRUE(files_below(game.base() / "artifacts").empty());
    }
}

TEST(validation, broken_configuration_files_end_the_run_without_a_report) {
    {
        Installation game;
        fs::remove(game.base() / "config/combat.json");
        const auto outcome = run(game.executable(), {"--validate-forest"});
        EXPECT_EQ(outcome.exit_code, 1);
        EXPECT_EQ(outcome.err, "config/combat.json: No such file or directory\n");  // names the file
        EXPECT_EQ(outcome.out, "");
        EXPECT_TRUE(files_below(game.base() / "artifacts").empty());
    }
    {
        Installation game;
        // The file stays in place and is still valid JSON, but holds a single key, so this failure
        // comes from the content and ends with 101 instead of 1. The temporary stream closes at
        // the end of the statement, which puts the text on disk before the game starts.
        std::ofstream(game.base() / "config/forest.json", std::ios::trunc) << "{\"strength\": 1.0}";
        const auto outcome = run(game.executable(), {"--validate-forest"});
        EXPECT_EQ(outcome.exit_code, 101);
        EXPECT_TRUE(outcome.err.starts_with("Forest configuration: ")) << outcome.err;
        EXPECT_EQ(outcome.out, "");
        EXPECT_TRUE(files_below(game.base() / "artifacts").empty());
    }
}

TEST(validation, the_default_seed_run_is_won_and_reported) {
    Installation game;
    const auto outcome = run(game.executable(), {"--validate-forest"});
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    ASSERT_EQ(files_below(game.base() / "artifacts"), std::vector<std::string>{"forest-full-run.json"});

    const auto lines = lines_of(outcome.out);
    // Three lines keep the first, the second and the last apart, and make the indexing below
    // valid.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(lines[0].starts_with("BOT 60s L")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("POS Vec3(")) << lines[1];
    const std::string pretty = read_file(game.base() / "artifacts/forest-full-run.json");
    // The last line repeats the report file in compact form, so the two outputs must agree in
    // content.
    EXPECT_EQ(lines.back(), "FOREST_FULL_RUN " + validation::compact_json(pretty));

    const auto report = support::json::parse(pretty);
    ASSERT_TRUE(report.has_value());
    EXPECT_NE(pretty.find("\"won\": true"), std::string::npos);
    // The comma ends the number in the searched text, so 5 cannot match a longer number such as
    // 50.
    EXPECT_NE(pretty.find("\"bosses\": 5,"), std::string::npos);
    EXPECT_NE(pretty.find("\"seed\": 251732805,"), std::string::npos);
    EXPECT_NE(pretty.find("\"boss_hp_reduced\": false"), std::string::npos);
    EXPECT_NE(pretty.find("\"invulnerability_cheat\": false"), std::string::npos);
}

TEST(validation, the_same_seed_gives_the_same_report_byte_for_byte) {
    Installation first, second;
    // Only the first seed argument counts.
    const auto a = run(first.executable(), {"--validate-forest", "--seed=+7"});
    // The trailing --seed=0 would end the run with an error if it counted, so a report for seed 7
    // shows that it was passed over.
    const auto b = run(second.executable(), {"--seed=7", "--validate-forest", "--seed=0"});
    ASSERT_EQ(files_below(first.base() / "artifacts"), std::vector<std::string>{"forest-full-run-7.json"});
    ASSERT_EQ(files_below(second.base() / "artifacts"), std::vector<std::string>{"forest-full-run-7.json"});
    const std::string report = read_file(first.base() / "artifacts/forest-full-run-7.json");
    EXPECT_EQ(report, read_file(second.base() / "artifacts/forest-full-run-7.json"));
    EXPECT_NE(report.find("\"seed\": 7,"), std::string::npos);
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.exit_code, b.exit_code);
    // Seed 7 is not required to win; the exit code only has to agree with the report, 0 for a won
    // run and 1 otherwise.
    EXPECT_EQ(a.exit_code, report.find("\"won\": true") != std::string::npos ? 0 : 1);
}

TEST(validation, options_without_a_seed_write_the_options_report) {
    Installation game;
    const auto outcome = run(game.executable(), {"--validate-forest", "--run-options=+125,100,100,100"});
    ASSERT_EQ(files_below(game.base() / "artifacts"), std::vector<std::string>{"forest-options-run.json"});
    const std::string report = read_file(game.base() / "artifacts/forest-options-run.json");
    EXPECT_NE(report.find("\"density\": 125,"), std::string::npos);
    // No exit code is compared, so a run lost under these options still passes once its report is
    // written.
    EXPECT_TRUE(outcome.out.find("FOREST_FULL_RUN {\"boss_hp_reduced\":false,\"bosses\":") != std::string::npos);
}

}  // namespace

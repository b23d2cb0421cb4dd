/*
 * Checks the helpers that end the process with a message, using death tests that match both the
 * exit code and the error output. Each stopping call runs in a child process, so the test itself
 * carries on and can also check the cases that pass.
 */
#include "support/stop.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace {

class stop : public testing::Test {
protected:
    // The threadsafe style starts the test binary afresh for each death test instead of continuing
    // from a fork.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(stop, writes_the_message_and_exits_with_code_3) {
    EXPECT_EXIT(support::stop("Broken table"), testing::ExitedWithCode(3), "^Broken table\n$");
    EXPECT_EXIT(support::stop("Driver check", 101), testing::ExitedWithCode(101), "Driver check");
}

TEST_F(stop, assertions_show_the_condition_as_written) {
    const int rows = 2;
    EXPECT_EXIT(SUPPORT_ASSERT(rows > 2 && rows < 9), testing::ExitedWithCode(3),
                "^assertion failed: rows > 2 && rows < 9\n$");
    // The supplied text replaces the condition, so "rows == 3" does not appear in the message.
    EXPECT_EXIT(SUPPORT_ASSERT_TEXT(rows == 3, "count > 0"), testing::ExitedWithCode(3),
                "^assertion failed: count > 0\n$");
    SUPPORT_ASSERT(rows == 2);  // a holding condition passes
}

TEST_F(stop, equality_assertions_show_found_then_expected) {
    const std::size_t count = 10;
    EXPECT_EXIT(SUPPORT_ASSERT_EQ(count, 9), testing::ExitedWithCode(3),
                "^assertion failed: count == 9 \\(found 10, expected 9\\)\n$");
    SUPPORT_ASSERT_EQ(count, 10);
    SUPPORT_ASSERT_EQ(-1, -1);
}

TEST_F(stop, a_missing_key_is_named) {
    const std::map<std::string, int> names{{"wolf", 1}};
    EXPECT_EQ(support::find_or_stop(names, std::string_view("wolf")), 1);
    EXPECT_EXIT(support::find_or_stop(names, std::string_view("cat")), testing::ExitedWithCode(3),
                "^no entry found for key: cat\n$");
    std::map<std::uint32_t, int> ids{{7, 2}};
    // Assigning through the result changes the map's own entry, which the next line confirms.
    support::find_or_stop(ids, 7u) = 3;  // a mutable map hands out a mutable entry
    EXPECT_EQ(ids.at(7), 3);
    EXPECT_EXIT(support::find_or_stop(ids, 8u), testing::ExitedWithCode(3), "^no entry found for key: 8\n$");
}

}  // namespace

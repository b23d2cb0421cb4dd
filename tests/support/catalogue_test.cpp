/*
 * Tests a table that is parsed from JSON text and checked as it is built. The slow table goes
 * through a catalogue that builds on first read, and a counter shows that two threads share one
 * build. The checked rows are parsed directly, so that bad text, a failed check or an unknown
 * document can end a death test's process with code 3 and an exact message.
 */
#include "support/catalogue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>
#include <vector>

namespace sample {

struct Row {
    std::uint32_t id = 0;
    std::uint32_t size = 0;
};

constexpr auto json_fields(support::json::As<Row>) {
    using namespace support::json;
    return fields(required("id", &Row::id), required("size", &Row::size));
}

std::atomic<int> builds{0};

std::vector<Row> build_slow_rows() {
    ++builds;
    // Long enough that both first readers arrive while the build runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return support::parse_catalogue<std::vector<Row>>(R"([{"id": 1, "size": 2}])", "Sample rows");
}

// constinit demands constant initialisation, so build_slow_rows cannot run at program start; the
// first read calls it.
constinit const support::Catalogue<std::vector<Row>> SLOW_ROWS{build_slow_rows};

std::vector<Row> build_checked(std::string_view text) {
    const support::CatalogueChecks check{"Sample rows"};
    auto rows = support::parse_catalogue<std::vector<Row>>(text, check.name());
    check.equal(rows.size(), 2, "row count");
    for (const Row& row : rows) check.that(row.id >= 1, "row.id >= 1");
    return rows;
}

}  // namespace sample

namespace {

class catalogue : public testing::Test {
protected:
    // The threadsafe style runs the test binary afresh for a death test instead of only forking,
    // which matters in a process that may have started threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(catalogue, two_first_readers_share_one_build) {
    // Needs a process in which nothing has read SLOW_ROWS yet.
    ASSERT_FALSE(sample::SLOW_ROWS.built());
    // Releases both readers together, so that their first reads overlap the 100 ms build.
    std::latch start{2};
    const std::vector<sample::Row>* seen[2] = {};
    auto reader = [&](int i) {
        start.arrive_and_wait();
        seen[i] = &sample::SLOW_ROWS.get();
    };
    std::thread first(reader, 0);
    std::thread second(reader, 1);
    first.join();
    second.join();
    EXPECT_EQ(sample::builds.load(), 1);
    EXPECT_EQ(seen[0], seen[1]);
    // Later reads return the same table without building again.
    EXPECT_EQ(&*sample::SLOW_ROWS, seen[0]);
    EXPECT_EQ(sample::SLOW_ROWS->size(), 1u);
    EXPECT_EQ(sample::builds.load(), 1);
}

TEST_F(catalogue, checks_pass_on_good_rows) {
    const auto rows = sample::build_checked(R"([{"id": 1, "size": 2}, {"id": 2, "size": 0, "extra": [1]}])");
    EXPECT_EQ(rows.size(), 2u);
}

TEST_F(catalogue, parse_failures_stop_with_the_name_and_the_reader_error) {
    // Column 10 is the closing brace, where it is certain that size is absent.
    EXPECT_EXIT(sample::build_checked(R"([{"id": 1}])"), testing::ExitedWithCode(3),
                "^Sample rows: missing field `size` at line 1 column 10\n$");
    EXPECT_EXIT(sample::build_checked(R"([{"id": 1, "size": 2, "id": 3}])"), testing::ExitedWithCode(3),
                "^Sample rows: duplicate field `id` at line 1 column 23\n$");
    EXPECT_EXIT(support::parse_catalogue<std::vector<sample::Row>>("[", support::NO_STOP_NAME),
                testing::ExitedWithCode(3), "^unexpected error value: EOF while parsing a value at line 1 column 2\n$");
}

TEST_F(catalogue, failed_checks_stop_in_order) {
    // One row with id 0 breaks both rules, but the count is compared first. With two rows the
    // count passes and the second row's id fails.
    EXPECT_EXIT(sample::build_checked(R"([{"id": 0, "size": 1}])"), testing::ExitedWithCode(3),
                "^Sample rows: row count not equal: found 1, expected 2\n$");
    EXPECT_EXIT(sample::build_checked(R"([{"id": 1, "size": 1}, {"id": 0, "size": 1}])"), testing::ExitedWithCode(3),
                "^assertion failed: row.id >= 1\n$");
}

TEST_F(catalogue, a_document_that_is_not_compiled_in_stops) {
    EXPECT_EXIT(support::catalogue_document("no_such_table.json", "Sample rows"), testing::ExitedWithCode(3),
                "^Sample rows: no compiled-in document no_such_table.json\n$");
}

}  // namespace

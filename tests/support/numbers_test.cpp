/*
 * Runs a table of texts through numbers::group_digits and compares each result with its expected
 * form, covering both runs that gain commas and runs that must stay untouched.
 */
#include "support/numbers.hpp"

#include <gtest/gtest.h>

namespace {

TEST(numbers, groups_standalone_runs_of_four_or_more_digits) {
    struct Case {
        const char* text;
        const char* grouped;
    };
    // A letter, underscore, colon or comma touching a run blocks grouping, as do digits after a
    // decimal point; the UTF-8 bytes of an accented letter do not. That literal is split because a
    // hex escape would swallow the digits following it.
    const Case cases[] = {
        {"999", "999"},
        {"1000", "1,000"},
        {"1234567", "1,234,567"},
        {"Kills: 12345", "Kills: 12,345"},
        {"1234.5678", "1,234.5678"},
        {"-12345", "-12,345"},
        {"(12345)", "(12,345)"},
        {"12345%", "12,345%"},
        {"x1234", "x1234"},
        {"1234x", "1234x"},
        {"level2000", "level2000"},
        {"1234_5678", "1234_5678"},
        {"12:3456", "12:3456"},
        {"1234:56", "1234:56"},
        {"12,345", "12,345"},
        {"1,2345", "1,2345"},
        {"2345,1", "2345,1"},
        {"\xc3\xa9"
         "12345"
         "\xc3\xa9",
         "\xc3\xa9"
         "12,345"
         "\xc3\xa9"},
        {"1000 and 20000 / 300", "1,000 and 20,000 / 300"},
        {"+1000000000000", "+1,000,000,000,000"},
        {"", ""},
        {"no digits here", "no digits here"},
    };
    for (const Case& c : cases) EXPECT_EQ(numbers::group_digits(c.text), c.grouped) << c.text;
}

}  // namespace

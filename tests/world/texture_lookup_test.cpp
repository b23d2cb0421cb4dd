#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "world/texture_lookup.hpp"

namespace {

const texture_lookup::Declared declared_here{"lookup_declared"};
const texture_lookup::Optional optional_here{"lookup_optional"};

TEST(texture_lookup, a_missing_key_stops_naming_it) {
    const texture_lookup::Textures images;
    EXPECT_DEATH(texture_lookup::require(images, "lookup_declared"), "no entry found for key: lookup_declared");
}

TEST(texture_lookup, in_a_test_mode_an_unchecked_shipped_key_stops_at_once) {
    const texture_lookup::Textures images{
        {"lookup_declared", {}}, {"lookup_forgotten", {}}, {"lookup_optional", {}}, {"lookup_composed", {}}};
    const std::vector<std::string> shipped = {"lookup_declared", "lookup_forgotten", "lookup_optional"};
    // Asking whether the table holds a key is a lookup like the others.
    for (const bool ask : {false, true}) {
        SCOPED_TRACE(ask ? "has" : "find");
        EXPECT_DEATH(
            {
                texture_lookup::set_strict(true, shipped);
                if (ask) texture_lookup::has(images, "lookup_forgotten");
                else texture_lookup::find(images, "lookup_forgotten");
            },
            "Texture lookup_forgotten is looked up but not checked at start");
    }
    // Declared and optional keys, and images the game makes itself (not shipped), pass; outside a test
    // mode nothing stops.
    texture_lookup::set_strict(true, shipped);
    EXPECT_NE(texture_lookup::find(images, "lookup_declared"), nullptr);
    EXPECT_TRUE(texture_lookup::has(images, "lookup_optional"));
    EXPECT_NE(texture_lookup::find(images, "lookup_composed"), nullptr);
    texture_lookup::set_strict(false);
    EXPECT_NE(texture_lookup::find(images, "lookup_forgotten"), nullptr);
}

// An optional key is known to the strict mode, but the start-up does not require it.
TEST(texture_lookup, only_declared_keys_are_checked_at_start) {
    EXPECT_TRUE(texture_lookup::is_checked("lookup_declared"));
    EXPECT_FALSE(texture_lookup::is_checked("lookup_optional"));
    const texture_lookup::Keys checked = texture_lookup::checked_keys();
    EXPECT_EQ(std::count(checked.begin(), checked.end(), "lookup_optional"), 0);
}

}  // namespace

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "world/texture_lookup.hpp"

namespace {

using Images = std::map<std::string, engine::Handle<engine::Image>, std::less<>>;

const texture_lookup::Declared declared_here{"lookup_declared"};

TEST(texture_lookup, a_missing_key_stops_naming_it) {
    const Images images;
    EXPECT_DEATH(texture_lookup::require(images, "lookup_declared"), "no entry found for key: lookup_declared");
}

TEST(texture_lookup, in_a_test_mode_an_unchecked_shipped_key_stops_at_once) {
    Images images;
    images["lookup_declared"] = engine::Handle<engine::Image>{};
    images["lookup_forgotten"] = engine::Handle<engine::Image>{};
    images["lookup_composed"] = engine::Handle<engine::Image>{};
    EXPECT_DEATH(
        {
            texture_lookup::set_strict(true, {"lookup_declared", "lookup_forgotten"});
            texture_lookup::find(images, "lookup_forgotten");
        },
        "Texture lookup_forgotten is looked up but not checked at start");
    // Declared keys, and images the game makes itself (not shipped), pass; outside a test mode nothing stops.
    texture_lookup::set_strict(true, {"lookup_declared", "lookup_forgotten"});
    EXPECT_NE(texture_lookup::find(images, "lookup_declared"), nullptr);
    EXPECT_NE(texture_lookup::find(images, "lookup_composed"), nullptr);
    texture_lookup::set_strict(false);
    EXPECT_NE(texture_lookup::find(images, "lookup_forgotten"), nullptr);
}

}  // namespace

// The inventory panel's armour column in the whole HUD tree.
#include <gtest/gtest.h>

#include "catalogues/classes/class_progression.hpp"
#include "catalogues/items/class_gear.hpp"
#include "engine/query.hpp"
#include "hud/inventory.hpp"
#include "hud_fixture.hpp"
#include "meta/profile.hpp"

namespace {

// The head slot's icon tint for a profile of class 1 holding and wearing the helmet as given.
glm::vec4 head_tint(bool collected, bool equipped) {
    const class_gear::Item* helmet = nullptr;
    for (const class_gear::Item& item : *class_gear::ITEMS)
        if (!helmet && item.class_id == 1 && item.slot == class_progression::DISPLAY_SLOTS[0]) helmet = &item;
    // A tint of -1 equals neither lit nor dim, so a missing helmet or head slot fails the checks
    // instead of passing by chance.
    if (!helmet) return glm::vec4(-1.0f);
    engine::World world;
    hud_fixture::build(world);
    auto& icons = world.resource<hud::IconCache>();
    auto& images = world.resource<engine::Assets<engine::Image>>();
    // emplace adds an image only for keys the cache lacks, so entries already there stay as they
    // are.
    for (const std::string& key : {std::string("leather_helmet"), std::string("leather_boots"),
                                   std::string("leather_leggings"), std::string("leather_chestplate"), helmet->icon})
        icons.images.emplace(key, images.add(engine::Image::filled(4, 4, {200, 200, 200, 255})));
    profile::Profile profile = profile::default_profile();
    class_progression::select_class(profile.meta, 1);
    profile.meta.class_gear.active_classes = {1};
    // owned and equipped are set apart, so the test can build a profile that wears a helmet it
    // does not own.
    if (collected) profile.meta.class_gear.owned = {helmet->id};
    if (equipped) profile.meta.class_gear.equipped = {helmet->id};
    // The store goes in before update_inventory, so that the tints read below reflect this
    // profile.
    world.insert_resource(profile::ProfileStore{profile, std::nullopt, true});
    inventory::update_inventory(world);
    // Slot 11 is the panel's number for the head piece.
    for (auto [icon, image] : world.query<const inventory::ItemIcon&, const engine::ImageNode&>())
        if (icon.slot == 11) return image.color.to_srgba();
    return glm::vec4(-1.0f);
}

TEST(inventory_panel, armour_is_lit_only_when_collected_and_equipped) {
    const glm::vec4 lit(1.0f), dim(0.38f, 0.38f, 0.38f, 1.0f);
    // Tints are compared with a tolerance of 0.0001 a channel, since colour conversion may cost
    // the last float digits.
    const auto near = [](glm::vec4 a, glm::vec4 b) {
        return glm::all(glm::lessThan(glm::abs(a - b), glm::vec4(1e-4f)));
    };
    EXPECT_TRUE(near(head_tint(true, true), lit));
    EXPECT_TRUE(near(head_tint(false, true), dim));  // a worn id the collection does not hold
    EXPECT_TRUE(near(head_tint(true, false), dim));
}

}  // namespace

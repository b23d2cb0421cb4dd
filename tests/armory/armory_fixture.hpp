#pragma once
// A world with what the armory's builders and actions read: stand-in images for
// the menu textures and icons, a profile store and a forest run.

#include <filesystem>

#include "../combat/combat_fixture.hpp"
#include "armory/armory_lobby.hpp"
#include "catalogues/items/class_gear.hpp"
#include "engine/assets/asset_store.hpp"
#include "engine/commands.hpp"
#include "engine/world.hpp"
#include "hud/hud.hpp"
#include "hud/hud_view.hpp"
#include "meta/profile.hpp"
#include "pages_fixture.hpp"

namespace armory_fixture {

inline hud::IconCache icons(engine::Assets<engine::Image>& images) {
    hud::IconCache cache;
    const auto image = images.add(engine::Image::filled(4, 4, {200, 200, 200, 255}));
    cache.images.emplace("button", image);
    cache.images.emplace("button_hover", images.add(engine::Image::filled(4, 4, {220, 220, 220, 255})));
    cache.images.emplace("adv_frame", image);
    cache.images.emplace("adv_obtained", image);
    // Every picture the home page shows.
    for (const auto& tile : armory_lobby::CLASS_ICONS) cache.images.emplace(std::string(tile.icon), image);
    for (std::string_view key : hud::UPGRADE_ICONS) cache.images.emplace(std::string(key), image);
    for (std::string_view key : class_progression::DEFAULT_GEAR_KEYS) cache.images.emplace(std::string(key), image);
    for (const class_gear::Item& item : *class_gear::ITEMS) cache.images.emplace(item.icon, image);
    for (const char* key : {"amethyst", "sword"}) cache.images.emplace(key, image);
    // And every picture the other pages show.
    for (const auto& entry : pages_fixture::icon_cache(images).images) cache.images.emplace(entry.first, image);
    return cache;
}

inline profile::ProfileStore store() {
    profile::ProfileStore s{profile::default_profile(), std::nullopt, true};
    class_progression::repair(s.data.meta);
    return s;
}

// A scratch folder for profile files, removed afterwards.
struct Folder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("armory-test-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() { std::filesystem::remove_all(path); }
};

}  // namespace armory_fixture

/*
 * Drives the toast banner system by itself in a small world and checks what it leaves in the UI
 * nodes. Banner fills that world with images, an icon cache, an empty queue, a clock and, on
 * request, an armory. The test pushes a toast and moves time on through frame(), then looks the
 * nodes up again from the world. The order of frames matters: the first builds the banner, the
 * second brings the toast on screen, and the display time counts from there.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "armory/armory_record.hpp"
#include "engine/assets/asset_store.hpp"
#include "engine/assets/image.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"
#include "engine/world.hpp"
#include "hud/icon_cache.hpp"
#include "hud/toasts.hpp"

namespace {

using engine::Val;

// The banner's system alone: an icon cache with the frame, the gold fallback and
// one ordinary icon, and a clock the test moves on.
struct Banner {
    engine::World world;
    // Kept so that a test can tell by handle which picture the banner shows.
    engine::Handle<engine::Image> gold, sword;

    explicit Banner(std::optional<bool> armory_visible) {
        world.insert_resource(engine::Assets<engine::Image>{});
        auto& images = world.resource<engine::Assets<engine::Image>>();
        hud::IconCache cache;
        cache.images.set("toast", images.add(engine::Image::filled(12, 12, {90, 80, 70, 255})));
        gold = images.add(engine::Image::filled(4, 4, {250, 200, 40, 255}));
        sword = images.add(engine::Image::filled(4, 4, {200, 200, 210, 255}));
        cache.images.set("gold", gold);
        cache.images.set("sword", sword);
        world.insert_resource(std::move(cache));
        world.insert_resource(toasts::Toasts{});
        world.insert_resource(engine::Time<>{});
        // Asks whether a value was given, not whether it is true: no value leaves the world
        // without an Armory, while false adds a hidden one.
        if (armory_visible) {
            armory::Armory armory;
            armory.visible = *armory_visible;
            world.insert_resource(armory);
        }
    }
    void frame(float dt) {
        // The clock moves before the system runs, so the system sees dt as the step of this frame.
        world.resource<engine::Time<>>().advance_by(engine::duration_from_secs(dt));
        engine::run_system_once(world, toasts::update_toasts);
    }
    const engine::Node& root() {
        const engine::Node* found = nullptr;
        for (auto [node, marker] : world.query<const engine::Node&, const toasts::ToastRoot&>()) {
            (void)marker;
            found = &node;
        }
        EXPECT_NE(found, nullptr);
        return *found;
    }
    std::string line(bool title) {
        // Stays when no text node matches, which tells a missing banner from one whose line is
        // still empty.
        std::string found = "<none>";
        for (auto [text, flag] : world.query<const engine::Text&, const toasts::ToastText&>())
            if (flag.title == title) found = text.full_text();
        return found;
    }
    engine::Handle<engine::Image> icon() {
        engine::Handle<engine::Image> found;
        for (auto [picture, marker] : world.query<const engine::ImageNode&, const toasts::ToastIcon&>()) {
            (void)marker;
            found = picture.image;
        }
        return found;
    }
};

TEST(toast_banner, anchor_display_slide_texts_and_icon_follow_the_queue) {
    // The handles exist only once a Banner is built, so the table names the picture and the icon
    // check maps it to a handle.
    enum class Picture { Gold, Sword };
    const struct Case {
        const char* name;
        std::optional<bool> armory_visible;  // none: no armory at all
        const char* icon;
        float shown_for;  // seconds after the toast came on screen
        bool shown;
        // Offset from the right edge: -336 keeps the banner outside as the slide begins, 16 is its
        // rest, reached by 0.22 seconds.
        float right;
        bool at_bottom;
        Picture picture;
    } cases[] = {
        {"just on screen, top right", std::nullopt, "sword", 0.0f, true, -336.0f, false, Picture::Sword},
        {"at rest after the slide", false, "sword", 0.22f, true, 16.0f, false, Picture::Sword},
        {"over the armory, at the bottom", true, "sword", 0.3f, true, 16.0f, true, Picture::Sword},
        {"an icon the cache lacks", false, "no_such_icon", 1.0f, true, 16.0f, false, Picture::Gold},
        {"gone after five seconds", true, "sword", 5.01f, false, 16.0f, true, Picture::Sword},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Banner b(c.armory_visible);
        b.world.resource<toasts::Toasts>().push("Achievement earned!", "First Expedition", c.icon);
        b.frame(0.016f);  // builds the banner and shows nothing yet
        EXPECT_EQ(b.root().display, engine::Display::None);
        EXPECT_EQ(b.line(true), "");
        EXPECT_EQ(b.icon(), b.gold);
        b.frame(0.016f);  // the toast comes on screen
        // A wait of zero skips the third frame, so the first case reads the banner in the very
        // frame that brought the toast up.
        if (c.shown_for > 0.0f) b.frame(c.shown_for);

        const engine::Node& root = b.root();
        EXPECT_EQ(root.display, c.shown ? engine::Display::Flex : engine::Display::None);
        EXPECT_FLOAT_EQ(root.right.value, c.right);
        // One edge carries the 16 pixels and the opposite one is auto, so the banner is held by a
        // single edge.
        EXPECT_EQ(root.top, c.at_bottom ? Val::auto_() : Val::px(16));
        EXPECT_EQ(root.bottom, c.at_bottom ? Val::px(16) : Val::auto_());
        // Once the toast is gone the banner keeps its last lines and picture, hidden.
        EXPECT_EQ(b.line(true), "Achievement earned!");
        EXPECT_EQ(b.line(false), "First Expedition");
        EXPECT_EQ(b.icon(), c.picture == Picture::Gold ? b.gold : b.sword);
        EXPECT_EQ(b.world.resource<toasts::Toasts>().active(), c.shown);
    }
}

}  // namespace

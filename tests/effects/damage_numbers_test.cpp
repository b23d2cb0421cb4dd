// Damage numbers: texts, queueing, folding, jitter, fading, projection, and
// the popup system's merge, caps and freeze on a small world.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>

#include "app/settings.hpp"
#include "effects/damage_numbers.hpp"
#include "engine/query.hpp"
#include "engine/render/camera.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "engine/ui/style.hpp"
#include "engine/ui/text.hpp"
#include "engine/window/window.hpp"
#include "engine/world.hpp"
#include "hud/hud.hpp"
#include "scene/gameplay.hpp"

namespace {

using namespace damage_numbers;

// Below one the text has one decimal, and from one upwards it is a whole number. Halves go to the
// even neighbour, so 2.5 gives 2. What would round to 0.0 shows as <0.1, and a critical adds an
// exclamation mark after the digits.
TEST(damage_numbers_text, amounts_round_group_and_mark_criticals) {
    struct Case {
        float amount;
        bool critical;
        const char* text;
    };
    for (const Case& c : {Case{0.04f, false, "<0.1"},
                          {0.26f, false, "0.3"},
                          {0.5f, false, "0.5"},
                          {7.6f, false, "8"},
                          {2.5f, false, "2"},
                          {1.0f, false, "1"},
                          {1234.4f, false, "1,234"},
                          {12345.0f, true, "12,345!"},
                          {0.05f, true, "0.1!"}})
        EXPECT_EQ(popup_text(c.amount, c.critical), c.text) << c.amount;
}

TEST(damage_numbers_queue, push_raises_and_refuses_bad_amounts_and_a_full_queue) {
    std::vector<combat::HitPopup> queue;
    push_hit_popup(queue, 3, {1.0f, 2.0f, 3.0f}, 5.0f, true);
    ASSERT_EQ(queue.size(), 1u);
    // The popup starts 1.55 above the given point: 2.0 + 1.55 = 3.55.
    EXPECT_FLOAT_EQ(queue[0].position.y, 3.55f);
    EXPECT_EQ(queue[0].style, 1);
    // Zero, negative and non-finite amounts leave the queue as it was, so later sums and texts
    // never meet a NaN or an infinity.
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        push_hit_popup(queue, 3, {}, bad, false);
    EXPECT_EQ(queue.size(), 1u);
    // The smallest positive float is still accepted, so the bound is exactly zero and not some
    // small threshold.
    push_hit_popup(queue, 3, {}, std::numeric_limits<float>::denorm_min(), false);
    EXPECT_EQ(queue.size(), 2u);
    // Fills the queue to its limit with default entries. The next push is dropped; it neither
    // grows the queue nor replaces an older hit.
    queue.resize(combat::MAX_HIT_POPUPS);
    push_hit_popup(queue, 3, {}, 1.0f, false);
    EXPECT_EQ(queue.size(), combat::MAX_HIT_POPUPS);
}

TEST(damage_numbers_fold, same_target_and_kind_fold_and_groups_cap_at_48) {
    std::vector<combat::HitPopup> hits;
    // Ten hits on target 5 with style 0 fold into one group of 10.0. The critical hit on the same
    // target differs in style, so it starts a second group.
    for (int i = 0; i < 10; ++i) hits.push_back({5, {float(i), 0, 0}, 1.0f, 0});
    hits.push_back({5, {}, 2.0f, 1});
    auto groups = fold_hits(hits);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_FLOAT_EQ(groups[0].amount, 10.0f);
    EXPECT_FLOAT_EQ(groups[0].position.x, 0.0f) << "a group keeps its first position";
    EXPECT_TRUE(groups[1].critical);

    hits.clear();
    // Sixty targets exceed the 48 groups, so the later ones are dropped. The cap stops new groups
    // only: the extra hit on id 0 still joins its group, giving 1 + 4 = 5.
    for (std::uint32_t id = 0; id < 60; ++id) hits.push_back({id, {}, 1.0f, 0});
    hits.push_back({0, {}, 4.0f, 0});  // folds into a kept group
    groups = fold_hits(hits);
    EXPECT_EQ(groups.size(), MAX_GROUPS);
    EXPECT_FLOAT_EQ(groups[0].amount, 5.0f);
}

TEST(damage_numbers_fold, jitter_and_fade) {
    EXPECT_EQ(jitter(1), glm::vec3(-0.3f, 0.24f, 0.0f));
    EXPECT_EQ(jitter(2), glm::vec3(0.0f, 0.48f, 0.0f));
    EXPECT_EQ(jitter(15), glm::vec3(-0.6f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(fade_alpha(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(fade_alpha(0.65f), 1.0f);
    // The popup is opaque up to 0.65 s and then fades in a straight line to zero at 0.9 s: (0.9 -
    // 0.8) / 0.25 = 0.4.
    EXPECT_NEAR(fade_alpha(0.8f), 0.4f, 1e-5f);
    EXPECT_FLOAT_EQ(fade_alpha(0.9f), 0.0f);
}

TEST(damage_numbers_projection, centre_behind_and_no_viewport) {
    const glm::mat4 camera(1.0f);  // at the origin looking down -z
    const glm::mat4 projection = glm::perspective(0.8f, 16.0f / 9.0f, 0.1f, 100.0f);
    const glm::vec2 size(1280.0f, 720.0f);
    // A point straight ahead lands in the middle of the 1280 x 720 viewport, at (640, 360).
    const auto centre = world_to_viewport(camera, projection, size, {0.0f, 0.0f, -5.0f});
    ASSERT_TRUE(centre);
    EXPECT_NEAR(centre->x, 640.0f, 1e-3f);
    EXPECT_NEAR(centre->y, 360.0f, 1e-3f);
    const auto up = world_to_viewport(camera, projection, size, {0.0f, 1.0f, -5.0f});
    ASSERT_TRUE(up);
    EXPECT_LT(up->y, 360.0f) << "higher in the world is higher on screen";
    // These points have no place on screen: one is behind the camera and the next lies beyond the
    // far plane at 100. A viewport of zero size gives no result either, even for a point in view.
    EXPECT_FALSE(world_to_viewport(camera, projection, size, {0.0f, 0.0f, 5.0f}));
    EXPECT_FALSE(world_to_viewport(camera, projection, size, {0.0f, 0.0f, -500.0f}));
    EXPECT_FALSE(world_to_viewport(camera, projection, {0.0f, 0.0f}, {0.0f, 0.0f, -5.0f}));
}

// A camera at (0, 0, 10) looking at the origin, a 1280 x 720 window and a run state.
struct PopupFixture {
    engine::World world;
    // Supplies the resources and entities that update_popups is run against. No transform
    // propagation runs here, so the camera's GlobalTransform is set directly from its Transform.
    PopupFixture() {
        world.insert_resource(combat::RunState{});
        world.insert_resource(PopupClock{});
        world.insert_resource(gameplay::Session{false, false});
        world.insert_resource(hud::IconCache{});
        world.insert_resource(settings::Settings{});
        world.insert_resource(engine::Time<engine::Virtual>{});
        world.spawn(engine::WindowSettings{}, engine::PrimaryWindow{});
        engine::Transform camera = engine::Transform::from_translation({0.0f, 0.0f, 10.0f});
        world.spawn(engine::Camera3d{}, engine::Camera{}, camera, engine::GlobalTransform::from(camera),
                    engine::Projection{engine::PerspectiveProjection{}});
    }
    combat::RunState& state() { return world.resource<combat::RunState>(); }
    // Goes through push_hit_popup, so a test hit obeys the same refusals and queue limit as the
    // queue tests above check.
    void hit(std::uint32_t target, float amount, bool critical = false) {
        push_hit_popup(state().hit_popups, target, {0.0f, 0.0f, 0.0f}, amount, critical);
    }
    // Advances the virtual clock before the update. A frame of zero seconds therefore handles
    // queued hits without ageing any popup.
    void frame(double seconds) {
        world.resource<engine::Time<engine::Virtual>>().advance_by(engine::duration_from_secs(seconds));
        update_popups(world);
    }
    // Copies the popups and their texts out of the world, so a test can go on comparing them after
    // later frames change or remove the entities.
    std::vector<std::pair<Popup, std::string>> popups() {
        std::vector<std::pair<Popup, std::string>> out;
        for (auto [popup, text] : world.query<const Popup&, const engine::Text&>())
            out.emplace_back(popup, text.full_text());
        return out;
    }
};

TEST(damage_numbers_popups, merge_while_young_then_spawn_anew) {
    PopupFixture f;
    f.frame(0.0);
    f.hit(1, 3.0f);
    f.frame(0.0);
    ASSERT_EQ(f.popups().size(), 1u);
    f.frame(0.1);
    // The first popup is 0.1 s old, still young enough to take the hit: 3 + 4 shows as 7.
    f.hit(1, 4.0f);
    f.frame(0.0);
    auto shown = f.popups();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].second, "7");
    EXPECT_NEAR(shown[0].first.age, 0.1f, 1e-5f) << "a merge keeps the age";
    f.frame(0.1);
    // At 0.2 s the popup no longer merges, so the same target gets a second one.
    f.hit(1, 1.0f);
    f.frame(0.0);
    EXPECT_EQ(f.popups().size(), 2u);
    // The first popup reaches 0.2 + 0.75 = 0.95 s, past its 0.9 s. The second is at 0.75 s and
    // stays.
    f.frame(0.75);
    EXPECT_EQ(f.popups().size(), 1u) << "the first popup is gone at 0.9 s";
}

TEST(damage_numbers_popups, colours_sizes_budget_and_freeze) {
    PopupFixture f;
    f.frame(0.0);
    f.hit(PLAYER_TARGET, 2.0f);
    f.hit(2, 2.0f, true);
    f.hit(3, 2.0f);
    f.frame(0.0);
    std::size_t spawned = 0;
    for (auto [popup, text, node] : f.world.query<const Popup&, const engine::Text&, const engine::Node&>()) {
        ++spawned;
        const auto colour = text.spans.front().color.to_srgba();
        // A new popup stays hidden in the frame that spawns it and is shown by the next update,
        // checked after the 0.01 s frame below.
        EXPECT_EQ(node.display, engine::Display::None) << "spawned hidden";
        if (popup.target == PLAYER_TARGET) {
            EXPECT_NEAR(colour.g, 95.0f / 255.0f, 1e-4f);
        }
        if (popup.critical) {
            EXPECT_NEAR(colour.b, 66.0f / 255.0f, 1e-4f);
            EXPECT_FLOAT_EQ(text.spans.front().font.font_size, 29.0f);
        } else {
            EXPECT_FLOAT_EQ(text.spans.front().font.font_size, 22.0f);
        }
    }
    EXPECT_EQ(spawned, 3u);
    f.frame(0.01);
    std::size_t shown = 0;
    for (auto [popup, node] : f.world.query<const Popup&, const engine::Node&>()) {
        ++shown;
        EXPECT_EQ(node.display, engine::Display::Flex);
    }
    EXPECT_EQ(shown, 3u);

    // The hits come in two bursts with separate ids, since fold_hits keeps at most 48 groups per
    // call and hits on the same target could merge. The total must then stand at MAX_POPUPS.
    for (std::uint32_t id = 10; id < 200; ++id) f.hit(id, 1.0f);
    f.frame(0.0);
    f.frame(0.0);
    for (std::uint32_t id = 300; id < 360; ++id) f.hit(id, 1.0f);
    f.frame(0.0);
    EXPECT_EQ(f.popups().size(), MAX_POPUPS);

    f.world.resource<gameplay::Session>().paused = true;
    // Without the freeze this half second would take every popup past the 0.05 s checked below.
    f.frame(0.5);
    std::size_t paused = 0;
    for (auto [popup, node] : f.world.query<const Popup&, const engine::Node&>()) {
        ++paused;
        EXPECT_LT(popup.age, 0.05f) << "a pause does not age popups";
        EXPECT_EQ(node.display, engine::Display::None) << "the pause menu hides them";
    }
    // Proves that the popups still exist while hidden, so the checks in the loop did run.
    EXPECT_EQ(paused, MAX_POPUPS);
    f.world.resource<gameplay::Session>().paused = false;
    f.state().epoch = 4;
    // Queued before the update that sees the new epoch. Hits waiting at that moment are thrown
    // away with the old popups, and the clock's count starts again at zero.
    f.hit(1, 1.0f);
    f.frame(0.0);
    EXPECT_TRUE(f.popups().empty());
    EXPECT_TRUE(f.state().hit_popups.empty());
    EXPECT_EQ(f.world.resource<PopupClock>().count, 0u);
}

TEST(damage_numbers_popups, setting_off_discards_hits) {
    PopupFixture f;
    f.frame(0.0);
    f.world.resource<settings::Settings>().damage_numbers = false;
    // With the setting off the hit is still taken off the queue, so no backlog appears when the
    // setting is turned on again.
    f.hit(1, 5.0f);
    f.frame(0.0);
    EXPECT_TRUE(f.popups().empty());
    EXPECT_TRUE(f.state().hit_popups.empty());
    f.world.resource<settings::Settings>().damage_numbers = true;
    f.hit(1, 5.0f);
    f.frame(0.0);
    EXPECT_EQ(f.popups().size(), 1u);
}

}  // namespace

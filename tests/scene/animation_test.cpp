/*
 * Checks limb angles and part rotations from the animation functions against values worked out by
 * hand, with no world, model or renderer. The player cases go through the small wrapper limb,
 * which fills in a shoulder position and a default walk phase, and compare Euler angles. One case
 * builds the full pose, to fix the order in which those angles are applied. The mob cases compare
 * quaternions through the size of their dot product, because q and -q are the same rotation. No
 * case leaves state for another.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "scene/animation.hpp"

namespace {

constexpr float PI = std::numbers::pi_v<float>;
constexpr float EPS = 1e-5f;

// Moves phase to the end, so that standing cases can leave it out. Part 4 gets its base at x =
// 0.3125 and every other part at -0.3125, heads and legs too, so a check of base only means
// something for the arms.
animation::LimbAngles limb(std::uint64_t part, std::uint64_t kind, float amplitude, float clock, float attack,
                           float pitch, float yaw, bool aiming, float phase = 0.0f) {
    return animation::humanoid_limb_angles(part, kind, glm::vec3(part == 4 ? 0.3125f : -0.3125f, 1.375f, 0.0f), phase,
                                           amplitude, clock, attack, pitch, yaw, aiming);
}

TEST(animation_humanoid, standing_body_has_straight_legs_lifted_item_arm_and_a_head_that_follows_the_look) {
    for (std::uint64_t leg : {2u, 3u}) EXPECT_NEAR(limb(leg, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, false).x, 0.0f, EPS);
    // clock 0: sway x 0, sway z = u * 0.1
    const auto arm = limb(4, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, false);
    // Part 4 is the item arm: with kind 0 it is held PI / 10 forward, while part 5 hangs at 0. The
    // z sway mirrors, 0.1 against -0.1, because u is 1 for part 4 and -1 for part 5.
    EXPECT_NEAR(arm.x, PI / 10.0f, EPS);
    EXPECT_NEAR(arm.z, 0.1f, EPS);
    const auto other = limb(5, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, false);
    EXPECT_NEAR(other.x, 0.0f, EPS);
    EXPECT_NEAR(other.z, -0.1f, EPS);
    EXPECT_NEAR(limb(0, 0, 0, 0, 0, 0.3f, 0.5f, false).y, 0.5f, EPS);
    // The head follows yaw only up to 75 degrees, 1.3089969 rad, to either side: 0.5 passes
    // unchanged, 2.0 and -2.0 are cut.
    EXPECT_NEAR(limb(0, 0, 0, 0, 0, 0.3f, 2.0f, false).y, 1.3089969f, EPS);
    EXPECT_NEAR(limb(0, 0, 0, 0, 0, 0.3f, -2.0f, false).y, -1.3089969f, EPS);
    EXPECT_NEAR(limb(0, 0, 0, 0, 0, 0.3f, 0.0f, false).x, 0.3f, EPS);
}

// At phase 0 the swing is at its peak, so the full amplitudes can be read off directly: 1.4 for
// legs and 1.0 for arms. The item arm takes half its swing and then adds its standing lift, 0.5 +
// PI / 10.
TEST(animation_humanoid, legs_swing_opposite_and_the_item_arm_at_half_amplitude) {
    const auto left = limb(2, 0, 1.0f, 0.0f, 0.0f, 0, 0, false);
    const auto right = limb(3, 0, 1.0f, 0.0f, 0.0f, 0, 0, false);
    EXPECT_NEAR(left.x, -1.4f, EPS);
    EXPECT_NEAR(right.x, 1.4f, EPS);
    EXPECT_NEAR(limb(4, 0, 1.0f, 0.0f, 0.0f, 0, 0, false).x, 0.5f + PI / 10.0f, EPS);
    EXPECT_NEAR(limb(5, 0, 1.0f, 0.0f, 0.0f, 0, 0, false).x, -1.0f, EPS);
}

TEST(animation_humanoid, strike_quarter_has_no_twist_but_lifts_the_item_arm_and_ends_at_one) {
    const auto quarter = limb(4, 0, 0.0f, 0.0f, 0.25f, 0.0f, 0.0f, false);
    // j is (1 - 0.25) squared, and squaring it again below gives the fourth power, about 0.316.
    // The expected angle is then about 0.314 + 1.006 + 0.371 = 1.69.
    const float j = 0.5625f;
    const float expected = PI / 10.0f + 1.2f * std::sin((1.0f - j * j) * PI) + 0.7f * std::sin(0.25f * PI) * 0.75f;
    EXPECT_NEAR(quarter.x, expected, 1e-4f);
    EXPECT_NEAR(quarter.y, 0.0f, 1e-5f);  // sigma = 0.2 sin(pi) = 0
    // The shoulder is carried round by the twist. With the twist at zero, base must come back as
    // limb passed it in.
    EXPECT_NEAR(quarter.base.x, 0.3125f, 1e-5f);
    EXPECT_NEAR(quarter.base.z, 0.0f, 1e-5f);
    // At attack 1 the arm is back at its standing angles, so the end of a strike joins the idle
    // pose without a jump.
    const auto done = limb(4, 0, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, false);
    EXPECT_NEAR(done.x, PI / 10.0f, 1e-4f);
    EXPECT_NEAR(done.z, 0.1f, 1e-4f);
    // A held pose takes no strike.
    EXPECT_NEAR(limb(4, animation::POSE_SHIELD, 0.0f, 0.0f, 0.25f, 0.0f, 0.0f, false).x, PI / 10.0f, EPS);
}

// One expected aim pose. x and y are the angles before idle sway; sway tells whether the pose
// keeps that sway, which is then added to x and is the whole of z.
struct AimCase {
    std::uint64_t kind;
    std::uint64_t part;
    float x;
    float y;
    bool sway;
};

TEST(animation_humanoid, aim_poses_by_kind) {
    const float pitch = 0.2f;
    const float yaw = 0.1f;
    // Most rows add a fixed offset to pitch and yaw, so the arm follows the look. Kinds 6 and 17
    // instead start from half the item lift and ignore the look, and part 5 stays at rest for
    // kinds 3 and 14.
    const AimCase cases[] = {
        {3, 4, pitch + PI / 2.0f - 0.8f, yaw + 0.1f, true},
        {3, 5, 0.0f, 0.0f, true},
        {4, 4, pitch + PI / 2.0f, yaw + 0.1f, false},
        {4, 5, pitch + PI / 2.0f, yaw - 0.5f, false},
        {5, 4, pitch + 1.4707963f, yaw + 0.3f, false},
        {5, 5, pitch + 1.5f, yaw - 0.6f, false},
        {6, 4, 0.5f * (PI / 10.0f) + PI, 0.0f, true},
        {13, 4, pitch + 1.4835298f, yaw + PI / 6.0f, true},
        {14, 5, 0.0f, 0.0f, true},
        {17, 4, 0.5f * (PI / 10.0f) + 0.9424779f, PI / 6.0f, true},
        {9, 4, PI / 10.0f, 0.0f, true},  // no aim pose: the plain arm
    };
    // Clock 1 makes both sways nonzero, so a pose that wrongly keeps or drops them fails. For part
    // 4, sx is about -0.049 and sz about 0.039; at clock 0 the x sway would vanish and hide a
    // mistake.
    const float clock = 1.0f;
    for (const auto& c : cases) {
        const auto angles = limb(c.part, c.kind, 0.0f, clock, 0.0f, pitch, yaw, true);
        const float u = c.part == 4 ? 1.0f : -1.0f;
        const float sx = c.sway ? -0.05f * u * std::sin(1.34f * clock) : 0.0f;
        const float sz = c.sway ? u * (0.05f * std::cos(1.8f * clock) + 0.05f) : 0.0f;
        EXPECT_NEAR(angles.x, c.x + sx, 1e-5f) << "kind " << c.kind << " part " << c.part;
        EXPECT_NEAR(angles.y, c.y, 1e-5f) << "kind " << c.kind << " part " << c.part;
        EXPECT_NEAR(angles.z, sz, 1e-5f) << "kind " << c.kind << " part " << c.part;
    }
}

TEST(animation_humanoid, pose_rotation_applies_x_first) {
    glm::vec3 base(0.3125f, 1.375f, 0.0f);
    const auto pose = animation::humanoid_limb_pose(4, 4, base, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, true);
    // The right factor of a quaternion product acts first, so this is x, then y. The yaw is the
    // given 0.5 plus the 0.1 that kind 4 adds to part 4, and with no sway there is no z turn.
    const glm::quat expected = animation::rotation_y(0.6f) * animation::rotation_x(PI / 2.0f);
    EXPECT_NEAR(std::abs(glm::dot(pose.rotation, expected)), 1.0f, 1e-5f);
    EXPECT_EQ(pose.translation, base);
    EXPECT_EQ(pose.scale, glm::vec3(1.0f));
}

// The dot product is the cosine of half the angle between the two, so this accepts a difference of
// up to about 0.0028 rad.
bool same_rotation(const glm::quat& a, const glm::quat& b) { return std::abs(glm::dot(a, b)) > 1.0f - 1e-6f; }

// Lifts the leg about z first and then sweeps it about y; swapping the factors would tilt the
// sweep.
glm::quat spider_leg(float sweep, float lift) { return animation::rotation_y(sweep) * animation::rotation_z(lift); }

TEST(animation_mobs, spider_legs_pair_up_and_phase_by_quarter_cycles) {
    const glm::quat rest(1, 0, 0, 0);
    for (float phase : {0.1f, 0.7f, 1.9f, 3.0f}) {
        // Sweep runs at twice the phase, and lift is never negative. At phase 1.9, cos(3.8) is
        // about -0.79, so the sweep turns positive there and the signs are tested both ways.
        const float sweep = -0.4f * std::cos(2 * phase);
        const float lift = 0.4f * std::abs(std::sin(phase));
        const auto part = [&](std::uint64_t p) {
            return animation::mob_part_rotation(2, p, rest, phase, 1.0f, 0, 0, 0, 0);
        };
        // Parts 10 and 11 are a mirrored pair: both angles change sign from one side to the other.
        EXPECT_TRUE(same_rotation(part(10), spider_leg(sweep, lift))) << phase;
        EXPECT_TRUE(same_rotation(part(11), spider_leg(-sweep, -lift))) << phase;
        // Part 12 sweeps against 10 and lifts with it.
        EXPECT_TRUE(same_rotation(part(12), spider_leg(-sweep, lift))) << phase;
        // Part 14 runs a quarter cycle behind.
        EXPECT_TRUE(same_rotation(part(14), spider_leg(-0.4f * std::cos(2 * phase + PI / 2.0f),
                                                       0.4f * std::abs(std::sin(phase + PI / 2.0f)))))
            << phase;
    }
}

TEST(animation_mobs, quadruped_body_and_high_parts_keep_rest_and_heads_are_clamped) {
    // A rest rotation other than identity, so that a part which returned no rotation instead of
    // its rest would fail.
    const glm::quat rest = animation::rotation_z(0.3f);
    for (std::uint64_t part : {1u, 6u, 9u}) {
        // Phase, amplitude and the other motion inputs are all nonzero on purpose: these parts
        // must ignore every one of them.
        const auto q = animation::mob_part_rotation(3, part, rest, 0.5f, 1.0f, 1.0f, 0.5f, 0.2f, 0.1f);
        EXPECT_NEAR(std::abs(glm::dot(q, rest)), 1.0f, 1e-6f) << part;
    }
    // Diagonal pairs: 2 with 5, 3 with 4.
    const auto a = animation::mob_part_rotation(3, 2, rest, 0.0f, 1.0f, 0, 0, 0, 0);
    const auto b = animation::mob_part_rotation(3, 5, rest, 0.0f, 1.0f, 0, 0, 0, 0);
    EXPECT_NEAR(std::abs(glm::dot(a, b)), 1.0f, 1e-6f);
    // Pitch 2.0 is cut to 0.8 and yaw 3.0 to 1.2. The expected value holds no trace of rest: a
    // head's look replaces its rest rotation and is not added to it.
    const auto head = animation::mob_part_rotation(0, 0, rest, 0, 0, 0, 0, 2.0f, 3.0f);
    const glm::quat clamped = animation::rotation_y(1.2f) * animation::rotation_x(0.8f);
    EXPECT_NEAR(std::abs(glm::dot(head, clamped)), 1.0f, 1e-6f);
}

TEST(animation_mobs, zombie_arms_reach_forward_and_skeleton_arms_aim) {
    const glm::quat rest(1, 0, 0, 0);
    const auto zombie = animation::mob_part_rotation(0, 4, rest, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0);
    // Here z acts first and x last, the reverse of the humanoid limbs. With clock and attack at 0,
    // what remains is the forward reach plus small turns of 0.1.
    const glm::quat expected =
        animation::rotation_x(PI / 2.0f) * animation::rotation_y(0.1f) * animation::rotation_z(0.1f);
    EXPECT_NEAR(std::abs(glm::dot(zombie, expected)), 1.0f, 1e-6f);
    const auto skeleton = animation::mob_part_rotation(1, 5, rest, 0, 0, 0, 0, 0.3f, 0.2f);
    // The same offsets as kind 4, part 5 in the humanoid aim table: yaw 0.2 - 0.5 = -0.3, and
    // pitch raised by a quarter turn.
    const glm::quat aimed = animation::rotation_y(0.2f - 0.5f) * animation::rotation_x(0.3f + PI / 2.0f);
    EXPECT_NEAR(std::abs(glm::dot(skeleton, aimed)), 1.0f, 1e-6f);
}

}  // namespace

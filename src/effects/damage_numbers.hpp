#pragma once
// Damage numbers: the hits the simulation queues rise over their target as
// interface texts, folded per target and frame, merged while young, and faded.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "run/combat.hpp"

namespace engine {
class App;
class World;
}  // namespace engine

namespace damage_numbers {

struct DamageNumbersPlugin {
    std::string name() const { return "DamageNumbersPlugin"; }
    void build(engine::App& app);
};

inline constexpr std::uint32_t PLAYER_TARGET = 4294967295u;
inline constexpr std::size_t MAX_GROUPS = 48;
inline constexpr std::size_t MAX_POPUPS = 96;
inline constexpr float MERGE_SECONDS = 0.16f;
inline constexpr float LIFE_SECONDS = 0.9f;
inline constexpr float RISE_PER_SECOND = 0.9f;

struct Popup {
    float age = 0.0f;
    std::uint32_t target = 0;
    glm::vec3 position{0.0f};
    float amount = 0.0f;
    bool critical = false;
};

struct PopupClock {
    std::uint64_t area = 0;
    std::uint32_t count = 0;  // popups spawned in this area, wrapping
};

// The shown text of an amount: whole numbers from 1 up, one decimal below,
// "<0.1" under 0.05; digits grouped; "!" after a critical hit.
std::string popup_text(float amount, bool critical);

// Queues a hit raised 1.55 over `position`; nothing for a non-positive or
// non-finite amount or a full queue.
void push_hit_popup(std::vector<combat::HitPopup>& queue, std::uint32_t target, glm::vec3 position, float amount,
                    bool critical);

struct HitGroup {
    std::uint32_t target = 0;
    glm::vec3 position{0.0f};
    float amount = 0.0f;
    bool critical = false;
};

// Folds the hits of a frame per (target, critical), in queue order, at most 48 groups.
std::vector<HitGroup> fold_hits(const std::vector<combat::HitPopup>& hits);

// The spawn jitter of the n-th popup of an area.
glm::vec3 jitter(std::uint32_t n);

// Text and shadow alpha at an age: opaque until 0.65 s, gone at 0.9 s.
float fade_alpha(float age);

// A world point in viewport coordinates (logical pixels, origin top left), or
// none behind the camera, outside its depth range or without a viewport.
std::optional<glm::vec2> world_to_viewport(const glm::mat4& world_from_view, const glm::mat4& projection,
                                           glm::vec2 viewport, glm::vec3 point);

void update_popups(engine::World& world);

}  // namespace damage_numbers

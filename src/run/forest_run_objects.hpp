#pragma once
// The records of the things a forest run leaves in the world: pickups, chests, guardian camps,
// weapon objects and enemy arrows. They live in the run state's lists; the forest run's rules
// (forest_run.hpp) create and advance them.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

namespace forest_run {

enum PickupKind : std::uint8_t {
    PICKUP_XP = 0,
    PICKUP_GOLD = 1,
    PICKUP_HASTE = 2,
    PICKUP_BERSERK = 3,
    PICKUP_HEALING = 4,
    PICKUP_MAGNET = 5,
};

struct Pickup {
    std::uint32_t id = 0;
    glm::vec3 position{0.0f};
    std::uint32_t amount = 0;
    std::uint8_t kind = 0;
};

enum ChestKind : std::uint8_t {
    CHEST_BOUGHT = 0,  // priced in gold
    CHEST_FREE = 1,    // treasure
};

struct Chest {
    std::uint32_t id = 0;
    glm::vec3 position{0.0f};
    std::uint8_t kind = 0;
};

// A chest that found no free spot yet; the forest step retries it.
struct DeferredChest {
    glm::vec3 position{0.0f};
    std::uint8_t kind = 0;
};

struct GuardianCamp {
    bool occupied = false;
    std::uint32_t guardian_id = 0;
    // Guardian behaviour state kept by the guardian rules.
    std::map<std::string, float> timers;
    std::map<std::string, float> values;
    glm::vec3 position{0.0f};
    float respawn_at = 0.0f;
};

struct Projectile {
    std::vector<std::uint32_t> hit;
    std::uint64_t row = 0;  // weapon slot
    std::uint64_t targets_left = 0;
    std::uint32_t id = 0;
    glm::vec3 position{0.0f};
    glm::vec3 velocity{0.0f};
    float life = 0.0f;
    float damage = 0.0f;
    bool returning = false;
};

struct Field {
    std::uint64_t kind = 0;  // weapon slot: 7 poison, 8 fire, 9 TNT, 10 wind burst
    double life = 0.0;
    double tick = 0.0;  // 99 means no further pulse
    glm::vec3 origin{0.0f};
    float delay = 0.0f;
    std::uint32_t id = 0;
    glm::vec3 position{0.0f};
    float radius = 0.0f;
    float arming = 0.0f;
    float damage = 0.0f;
};

struct Explosion {
    std::uint32_t id = 0;
    glm::vec3 position{0.0f};
    float age = 0.0f;
    float radius = 0.0f;
};

struct Wolf {
    float motion = 0.0f;
    glm::vec3 position{0.0f};
    float yaw = 0.0f;
    float walked = 0.0f;
    float cooldown = 0.0f;
    float bite = 0.0f;
};

struct Arrow {
    std::optional<std::uint32_t> shooter;
    std::uint32_t id = 0;
    glm::vec3 position{0.0f};
    glm::vec3 velocity{0.0f};
    float life = 0.0f;
    float damage = 0.0f;
};

struct Link {
    std::uint64_t slot = 0;
    glm::vec3 from{0.0f};
    glm::vec3 to{0.0f};
    float life = 0.0f;
};

}  // namespace forest_run

#pragma once
// Small helpers shared by the forest run's rule files.
#include <cmath>
#include <cstdint>
#include <string_view>

#include <glm/vec3.hpp>

#include "run/combat.hpp"

namespace forest_run::detail {

// The run's density option as a factor (100 % is 1).
inline float density(const combat::RunState& state) { return static_cast<float>(state.options.density) / 100.0f; }

inline float length(glm::vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
inline float length_squared(glm::vec3 v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
inline float horizontal_length(glm::vec3 v) { return std::sqrt(v.x * v.x + v.z * v.z); }

// Unit vector, or zero when it cannot be formed.
inline glm::vec3 normalized(glm::vec3 v) {
    const float len = length(v);
    if (!(len > 0.0f) || !std::isfinite(len)) return glm::vec3(0.0f);
    return v / len;
}

// Horizontal unit direction from `from` to `to`, or (0, 0, -1) when it cannot be formed.
inline glm::vec3 hit_direction(glm::vec3 from, glm::vec3 to) {
    const glm::vec3 d{to.x - from.x, 0.0f, to.z - from.z};
    const float len = horizontal_length(d);
    if (!(len > 0.0f) || !std::isfinite(len)) return {0.0f, 0.0f, -1.0f};
    return {d.x / len, 0.0f, d.z / len};
}

inline std::string_view family_name(std::uint64_t family) {
    switch (family) {
        case 1: return "skeleton";
        case 2: return "spider";
        case 3: return "wolf";
        default: return "zombie";
    }
}

inline std::string_view voice_cue(std::uint64_t family, std::uint8_t kind) {
    static constexpr std::string_view cues[4][3] = {{"zombie_hurt", "zombie_death", "zombie_ambient"},
                                                    {"skeleton_hurt", "skeleton_death", "skeleton_ambient"},
                                                    {"spider_hurt", "spider_death", "spider_ambient"},
                                                    {"wolf_hurt", "wolf_death", "wolf_ambient"}};
    return cues[family <= 3 ? family : 0][kind];
}

inline const glm::vec3 UP{0.0f, 1.0f, 0.0f};

}  // namespace forest_run::detail

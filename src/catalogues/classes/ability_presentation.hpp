#pragma once
// How every shown weapon slot looks and sounds, and the presentation events the run records
// when a slot fires, hits, pulses or goes off. The visuals read the events every frame; the
// effect step of the run ages and removes them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "support/catalogue.hpp"
#include "support/json_reader.hpp"

namespace ability_presentation {

struct Profile {
    std::uint64_t slot = 0;
    std::string reference;  // ability id of the slot
    std::uint64_t class_id = 0;
    std::string identity;             // descriptive note
    std::string cast;                 // cast style keyword
    std::string hit;                  // hit style keyword; "siphon" draws hits from the player
    std::vector<std::string> frames;  // texture keys of the particle animation
    std::string particle;
    std::string model;       // empty for none
    std::string projectile;  // empty for none
    std::string cast_sound;
    std::string hit_sound;
    std::string persistent;  // lingering effect keyword, empty for none
    std::array<float, 3> tint{};
    std::uint64_t count = 0;
    float scale = 1.0f;
    float twist = 0.0f;
};

constexpr auto json_fields(support::json::As<Profile>) {
    using namespace support::json;
    return fields(required("slot", &Profile::slot), required("reference", &Profile::reference),
                  required("class_id", &Profile::class_id), required("identity", &Profile::identity),
                  required("cast", &Profile::cast), required("hit", &Profile::hit),
                  required("frames", &Profile::frames), required("particle", &Profile::particle),
                  required("model", &Profile::model), required("projectile", &Profile::projectile),
                  required("cast_sound", &Profile::cast_sound), required("hit_sound", &Profile::hit_sound),
                  required("persistent", &Profile::persistent), required("tint", &Profile::tint),
                  required("count", &Profile::count), required("scale", &Profile::scale),
                  required("twist", &Profile::twist));
}

enum class Phase : std::uint8_t { Cast = 0, Hit = 1, Pulse = 2, Trigger = 3, Expire = 4, Retract = 5 };

struct Event {
    std::uint64_t slot = 0;
    std::uint32_t serial = 0;  // running number in the run, first event 1
    glm::vec3 origin{0.0f};
    glm::vec3 target{0.0f};
    float power = 0.0f;  // damage of one hit of the slot when emitted, never below 0
    float age = 0.0f;
    float life = 0.4f;  // 0.65 for Trigger and Expire
    Phase phase = Phase::Cast;
};

// The run state's presentation record; it starts empty with every run.
struct Presentation {
    std::vector<Event> events;              // oldest first, at most EVENT_LIMIT
    std::array<std::uint64_t, 6> counts{};  // events emitted per phase
    std::uint32_t emitted = 0;              // serial of the newest event
};

inline constexpr std::size_t EVENT_LIMIT = 160;
inline constexpr std::size_t POSITIONAL_CUE_LIMIT = 32;
inline constexpr std::size_t PARTICLE_LIMIT = 768;
inline constexpr std::size_t MODEL_LIMIT = 96;

// The profiles in document order (112 in the built-in data).
extern const support::Catalogue<std::vector<Profile>> PROFILES;

// The first profile of the slot, or nullptr.
const Profile* profile(std::uint64_t slot);

// Parses a profile document; a broken one stops with "Verified ability presentation ledger: ...".
std::vector<Profile> build(std::string_view document);

// Lifetime of an event of the phase.
float life_of(Phase phase);

// Where an event of the phase shows after the profiles' rules, or none when the slot shows
// nothing for it (no profile, an excluded hit). A siphon's hit starts at `player`; a ticking
// field with a forest `radius` pulses where it stands.
struct Placement {
    glm::vec3 origin{0.0f};
    glm::vec3 target{0.0f};
};
std::optional<Placement> place(std::uint64_t slot, Phase phase, glm::vec3 origin, glm::vec3 target, glm::vec3 player,
                               float radius);

// Records one placed event with its power, unless a point is not finite or a fresh event
// repeats it; answers the phase's cue, empty when there is nothing to hear. The run's emit
// (called from the fixed step) queues that cue.
std::string_view record(Presentation& presentation, std::uint64_t slot, Phase phase, Placement placement, float power);

// Ages every event by the step and removes those whose age reached their life (the run's
// effect step calls this once per step).
void age_events(Presentation& presentation, float dt);

}  // namespace ability_presentation

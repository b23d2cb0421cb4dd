/*
 * Turns the activity of weapon slots into short-lived presentation events and picks a sound cue
 * for each. Control runs from place, which filters out slots without a profile and excluded hits
 * and settles the two points, to record, which takes that placement, refuses invalid or repeated
 * events, appends the rest to the shared Presentation and answers the cue. age_events then lets
 * them expire. Profile rows come from a parsed catalogue.
 */
#include "catalogues/classes/ability_presentation.hpp"

#include <algorithm>
#include <cmath>

#include "catalogues/items/arsenal.hpp"

namespace ability_presentation {

namespace {

constexpr std::string_view STOP_NAME = "Verified ability presentation ledger";
constexpr std::size_t DUPLICATE_WINDOW = 32;
constexpr float DUPLICATE_AGE = 0.04f;
// Squared, so the check needs no square root: targets less than 0.1 apart count as the same point.
constexpr float DUPLICATE_DISTANCE_SQUARED = 0.01f;

std::vector<Profile> build_embedded() {
    return build(support::catalogue_document("ability_presentation.json", STOP_NAME));
}

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

float distance_squared(glm::vec3 a, glm::vec3 b) {
    const glm::vec3 d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

bool is_duplicate(const Presentation& presentation, std::uint64_t slot, Phase phase, glm::vec3 target) {
    const auto& events = presentation.events;
    // The newest events sit at the back, so the scan walks backwards over 32 at most. Origin and
    // power are not compared; a repeat that differs only in those is still dropped.
    const std::size_t look = std::min(events.size(), DUPLICATE_WINDOW);
    for (std::size_t k = 0; k < look; ++k) {
        const Event& old = events[events.size() - 1 - k];
        if (old.slot == slot && old.phase == phase && old.age < DUPLICATE_AGE &&
            distance_squared(old.target, target) < DUPLICATE_DISTANCE_SQUARED)
            return true;
    }
    return false;
}

// The cue of a phase for the slot, or empty for none.
std::string_view cue_of(const Profile& profile, Phase phase, const arsenal::Definition& definition) {
    switch (phase) {
        case Phase::Cast:
        case Phase::Trigger: return profile.cast_sound;
        case Phase::Hit:
            // A silent hit can still be an event: place lets kind 6 through, so it is recorded
            // while its cue stays empty.
            if (definition.kind == 3 || definition.kind == 6 || definition.kind == 10) return {};
            if (definition.kind == 9 && definition.effect != 12) return {};
            return profile.hit_sound;
        case Phase::Pulse:
            if (profile.slot == 82 || profile.slot == 83) return "fx_dispenser";
            if (profile.slot == 31) return "fx_explode";
            return {};
        case Phase::Expire: return "fx_stone";
        case Phase::Retract: return "fx_piston_back";
    }
    return {};
}

}  // namespace

std::vector<Profile> build(std::string_view document) {
    return support::parse_catalogue<std::vector<Profile>>(document, STOP_NAME);
}

constinit const support::Catalogue<std::vector<Profile>> PROFILES{build_embedded};

const Profile* profile(std::uint64_t slot) {
    for (const Profile& row : *PROFILES)
        if (row.slot == slot) return &row;
    return nullptr;
}

float life_of(Phase phase) { return phase == Phase::Trigger || phase == Phase::Expire ? 0.65f : 0.4f; }

std::optional<Placement> place(std::uint64_t slot, Phase phase, glm::vec3 origin, glm::vec3 target, glm::vec3 player,
                               float radius) {
    const Profile* row = profile(slot);
    if (!row) return std::nullopt;
    const arsenal::Definition& definition = arsenal::definition(slot);
    if (phase == Phase::Hit) {
        if (definition.kind == 3 || definition.kind == 10) return std::nullopt;
        if (slot == 18 || slot == 31 || slot == 42 || slot == 53 || slot == 86) return std::nullopt;
        if (row->hit == "siphon") origin = player;
    } else if (phase == Phase::Pulse) {
        // With a radius both points become the origin; without one the caller's target stands.
        if ((definition.kind == 3 || definition.kind == 10) && radius > 0.0f) target = origin;
    }
    return Placement{origin, target};
}

std::string_view record(Presentation& presentation, std::uint64_t slot, Phase phase, Placement placement, float power) {
    const Profile* row = profile(slot);
    if (!row) return {};
    if (!finite(placement.origin) || !finite(placement.target)) return {};
    // The refusals come before the first change, so a refused event uses no serial, raises no
    // count and evicts nothing.
    if (is_duplicate(presentation, slot, phase, placement.target)) return {};
    // Making room before the push keeps the limit; erasing the front drops the oldest and keeps
    // the order that is_duplicate relies on.
    if (presentation.events.size() >= EVENT_LIMIT) presentation.events.erase(presentation.events.begin());
    presentation.emitted += 1;  // unsigned: wraps at the 32-bit limit
    presentation.counts[static_cast<std::size_t>(phase)] += 1;
    presentation.events.push_back(
        Event{slot, presentation.emitted, placement.origin, placement.target, power, 0.0f, life_of(phase), phase});
    return cue_of(*row, phase, arsenal::definition(slot));
}

void age_events(Presentation& presentation, float dt) {
    for (Event& event : presentation.events) event.age += dt;
    // The negated test also removes an event whose age is NaN, which age >= life would keep
    // forever.
    std::erase_if(presentation.events, [](const Event& event) { return !(event.age < event.life); });
}

}  // namespace ability_presentation

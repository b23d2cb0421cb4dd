#pragma once
// --roster-combat-test, --ability-effects-test and --unique-abilities-test: the real combat and
// render path driven by hand with small fixtures. The roster test lets each class, owning the
// first six abilities of its pool, fight three mobs; the ability tests own one ability at a
// time and prove it activates, with fixtures that set off the reactive ones, and record how
// each is presented. The presentation budgets hold on every frame.

#include <cstdint>

#include <glm/vec3.hpp>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "support/json_writer.hpp"

namespace engine {
class App;
}

namespace ability_presentation {
struct Profile;
}

namespace combat {
struct RunState;
struct CombatConfig;
}  // namespace combat

namespace physics {
struct BlockWorld;
}

namespace roster_combat {

inline constexpr std::uint32_t WARMUP_FRAMES = 30;
inline constexpr std::uint32_t ROSTER_CASE_FRAMES = 120;
inline constexpr std::uint32_t ROSTER_CHECK_STEP = 100;
inline constexpr std::uint32_t ABILITY_CASE_FRAMES = 40;
inline constexpr std::uint32_t ABILITY_CHECK_STEP = 35;
inline constexpr std::uint64_t ROSTER_CLASSES = 9;

// (class id, weapon slot) of every ability case: each class's pool in registry order, and with
// `unique` the ten further slots 110 to 119.
std::vector<std::pair<std::uint64_t, std::uint64_t>> ability_cases(bool unique);

// The slots a class owns in the roster fight: the first six of its pool.
std::vector<std::uint64_t> roster_slots(std::uint64_t class_id);

// The presentation profile of a weapon slot, if it has one.
const ability_presentation::Profile* profile_for_slot(std::uint64_t slot);

// How one ability is presented, with the run's event counters and the drawing peaks.
support::json::Node presentation_record(const ability_presentation::Profile& profile, const combat::RunState& state,
                                        std::uint64_t peak_particles, std::uint64_t peak_models);

// The cases one invocation runs, first to last inclusive, from "--test-cases=FIRST-LAST";
// without the option every case of the list. The fights are frame-counted and a software
// renderer draws a few frames a second, so a long list is run in parts, each within the
// watchdog. A malformed or empty range stops the run.
struct CaseRange {
    std::size_t first = 0;
    std::size_t last = 0;
};
CaseRange case_range(std::span<const std::string> args, std::size_t cases);

// The reports of a run over `range`: the whole list gives the plain report; a part counts only
// its own cases and names them under "part" (first and last case, and of how many).
support::json::Node ability_report(std::vector<support::json::Node> records, CaseRange range, std::size_t total);
support::json::Node roster_report(CaseRange range);

// One fight of a case, stepped by hand: the run, its configuration, the glade and the player.
struct Fight {
    combat::RunState& state;
    const combat::CombatConfig& config;
    const physics::BlockWorld& blocks;
    glm::vec3 player{0.0f};
    bool ability = false;  // one ability alone, or the roster's six
    bool unique = false;   // with the unique slots and their fixtures
};

// A fresh run of generation `generation` for the case: its class, the owned ability (or the
// roster's six), the player's health and three sturdy mobs in front of the player.
void prepare_case(Fight& fight, std::uint64_t class_id, std::optional<std::uint64_t> slot, std::uint64_t generation);
// The fixtures that set off the reactive abilities: a full rage meter and charge counters, a
// mark, a redemption roll, a call-of-flame pulse and a kill.
void set_off_reactions(Fight& fight, std::uint64_t slot);
// One fixed step of 0.05 s of the fight.
void advance_fight(Fight& fight);

// Whether an ability case counts as activated: its weapon cooled down after firing, or for a
// reactive ability it dealt damage or marked someone.
bool activated(const combat::RunState& state, std::uint64_t slot);

void add_roster_combat_test(engine::App& app);

}  // namespace roster_combat

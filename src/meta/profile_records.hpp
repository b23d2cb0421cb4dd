#pragma once
// The saved profile's records and their file form, and the store the game keeps them in, which
// the HUD, the previews and the run's end read; loading, saving and crediting are profile.hpp's.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "meta/meta_progress_records.hpp"
#include "run/run_rules.hpp"
#include "support/json_reader.hpp"
#include "support/json_writer.hpp"

// The run options are stored with their four percentages, all required.
namespace run_rules {
constexpr auto json_fields(support::json::As<RunOptions>) {
    using namespace support::json;
    return fields(required("density", &RunOptions::density), required("health", &RunOptions::health),
                  required("damage", &RunOptions::damage), required("speed", &RunOptions::speed))
        .also_as_array("RunOptions");
}
}  // namespace run_rules

namespace profile {

inline meta_progress::MetaProgress default_meta() { return meta_progress::MetaProgress{}; }

// What the last credited run paid.
struct Receipt {
    std::string run_id;
    meta_progress::TalentReward reward;
    bool won = false;
    bool operator==(const Receipt&) const = default;
};

constexpr auto json_fields(support::json::As<Receipt>) {
    using namespace support::json;
    return fields(required("run_id", &Receipt::run_id), required("reward", &Receipt::reward),
                  required("won", &Receipt::won))
        .also_as_array("Receipt");
}

inline constexpr std::uint32_t SCHEMA = 1;
inline constexpr std::size_t CREDITED_RUNS_KEPT = 256;

// The root of the profile file. A default-built record is the default profile.
struct Profile {
    meta_progress::MetaProgress meta;
    std::uint32_t schema = SCHEMA;
    std::uint64_t talent_xp = 0;
    std::uint64_t completed_runs = 0;
    std::uint64_t wins = 0;
    run_rules::RunOptions last_options;
    std::optional<Receipt> last_receipt;
    std::vector<std::string> credited_runs;  // oldest first
    bool operator==(const Profile&) const = default;
};

// A file without `schema` reads 0, which the load rejects.
constexpr auto json_fields(support::json::As<Profile>) {
    using namespace support::json;
    return fields(defaulted("meta", &Profile::meta), defaulted("schema", &Profile::schema, std::uint32_t{0}),
                  defaulted("talent_xp", &Profile::talent_xp), defaulted("completed_runs", &Profile::completed_runs),
                  defaulted("wins", &Profile::wins), defaulted("last_options", &Profile::last_options),
                  optional("last_receipt", &Profile::last_receipt), defaulted("credited_runs", &Profile::credited_runs))
        .also_as_array("Profile");
}

// The profile in use. A store that found a file it cannot use stays read-only for the process,
// so that file is never overwritten.
struct ProfileStore {
    Profile data;
    std::optional<std::string> message;  // a status sentence for the player
    bool writable = true;
};

}  // namespace profile

#pragma once
// The account rewards page: the six achievements with their progress, and the two account
// perks whose ranks are queued here and saved on confirmation.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "armory/armory_state.hpp"
#include "engine/commands.hpp"
#include "hud/hud.hpp"
#include "meta/profile.hpp"

namespace armory_rewards {

// The ids the class's forest bosses drop, boss by boss, a repeated id once per pool.
std::vector<std::uint32_t> class_pool_item_ids(const meta_progress::MetaProgress& meta);

// What an achievement card shows: progress against its target (whole numbers).
struct Progress {
    float value = 0.0f;
    float target = 1.0f;
};
std::array<Progress, 6> achievement_progress(const profile::Profile& profile);

// The perk ranks shown: the pending ones when there are any, else the saved ones.
std::array<std::uint8_t, 2> shown_ranks(const armory::Armory& armory, const meta_progress::MetaProgress& meta);
std::uint32_t available_points(const meta_progress::MetaProgress& meta, std::array<std::uint8_t, 2> ranks);

void build_rewards_page(engine::Commands& commands, engine::Entity body, const hud::IconCache& icons,
                        const armory::Armory& armory, const profile::Profile& profile, bool between_runs);

// Every texture key the rewards page looks up: the achievement and perk icons.
std::vector<std::string> looked_up_textures();

}  // namespace armory_rewards

#include "meta/profile.hpp"

namespace profile {

support::json::Node run_options_json(const run_rules::RunOptions& options) {
    support::json::Node node = support::json::Node::object();
    node.set("damage", options.damage).set("density", options.density);
    node.set("health", options.health).set("speed", options.speed);
    return node;
}

support::json::Node talent_reward_json(const meta_progress::TalentReward& reward) {
    support::json::Node node = support::json::Node::object();
    node.set("base", reward.base).set("options_bonus", reward.options_bonus).set("total", reward.total);
    return node;
}

}  // namespace profile

#include "engine/commands.hpp"

namespace engine {

void CommandQueue::apply(World& world) {
    // Index loop: a command may queue further commands into this queue.
    for (std::size_t next = 0; next < commands_.size(); ++next) {
        Command command = std::move(commands_[next]);
        command(world);
    }
    commands_.clear();
}

void EntityCommands::despawn() {
    commands_->despawn(entity_);
}

EntityCommands& EntityCommands::set_parent(Entity parent) {
    const Entity child = entity_;
    commands_->push([parent, child](World& world) { world.add_child(parent, child); });
    return *this;
}

EntityCommands& EntityCommands::remove_parent() {
    const Entity child = entity_;
    commands_->push([child](World& world) { world.remove_parent(child); });
    return *this;
}

EntityCommands& EntityCommands::add_child(Entity child) {
    const Entity parent = entity_;
    commands_->push([parent, child](World& world) { world.add_child(parent, child); });
    return *this;
}

}  // namespace engine

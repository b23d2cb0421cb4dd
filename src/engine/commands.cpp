#include "engine/commands.hpp"

namespace engine {

void CommandQueue::note_spawn(Reserve reserve) {
    // Few component sets per queue, and runs of the same set: the last batch is the usual match.
    for (auto batch = spawn_batches_.rbegin(); batch != spawn_batches_.rend(); ++batch) {
        if (batch->reserve == reserve) {
            ++batch->count;
            return;
        }
    }
    spawn_batches_.push_back(SpawnBatch{reserve, 1});
}

void CommandQueue::apply(World& world) {
    for (const SpawnBatch& batch : spawn_batches_) {
        batch.reserve(world, batch.count);
    }
    spawn_batches_.clear();
    // Index loop: a command may queue further commands into this queue.
    for (std::size_t next = 0; next < commands_.size(); ++next) {
        Command command = std::move(commands_[next]);
        command(world);
    }
    commands_.clear();
    spawn_batches_.clear();  // spawns queued while applying have run already
}

void EntityCommands::despawn() { commands_->despawn(entity_); }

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

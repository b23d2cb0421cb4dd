/*
 * Puts plugins, schedules and the frame loop together over one World. Plugins fill the schedules
 * as they are added, and the first update() finishes them before any schedule runs. Exit requests
 * travel as messages in the world and are folded into exit_, which should_exit() reports and run()
 * turns into its return value.
 */
#include "engine/app.hpp"

#include "engine/transform.hpp"

#include <fmt/format.h>

namespace engine {

App::App() {
    insert_time_resources(world_);
    world_.add_message<AppExit>();
    add_systems(PostUpdate, propagate_transforms | in_set<TransformSystems>() | named("engine::propagate_transforms"));
}

App::~App() = default;

std::vector<std::string> App::plugin_names() const {
    std::vector<std::string> names;
    for (const auto& plugin : plugins_) {
        names.push_back(plugin->name);
    }
    return names;
}

// add_plugin calls this before it stores or builds the plugin, so the match can only be an earlier
// one.
void App::refuse_duplicate(const void* key, const std::string& name) const {
    for (const auto& plugin : plugins_) {
        if (plugin->key == key) {
            fatal(fmt::format("plugin `{}` was added twice", name));
        }
    }
}

Schedule& App::schedule(ScheduleLabel label) {
    auto found = schedules_.find(label.name);
    if (found == schedules_.end()) {
        found = schedules_.emplace(std::string(label.name), Schedule(std::string(label.name))).first;
    }
    return found->second;
}

// Uses find, not schedule(), so running a label without systems does nothing and creates no entry.
void App::run_schedule(ScheduleLabel label) {
    auto found = schedules_.find(label.name);
    if (found != schedules_.end()) {
        found->second.run(world_);
    }
}

void App::finish_plugins() {
    if (plugins_finished_) {
        return;
    }
    // Set before the loop: a finish step that calls finish_plugins() again returns at once.
    plugins_finished_ = true;
    // Index loop: a finish step may add plugins (their finish runs too).
    for (std::size_t index = 0; index < plugins_.size(); ++index) {
        plugins_[index]->finish(*this);
    }
}

void App::run_fixed_steps() {
    accumulate_fixed_time(world_);
    while (expend_fixed_step(world_)) {
        run_schedule(FixedFirst);
        run_schedule(FixedPreUpdate);
        run_schedule(FixedUpdate);
        run_schedule(FixedPostUpdate);
        run_schedule(FixedLast);
    }
    restore_virtual_time(world_);
}

void App::update() {
    if (!started_) {
        // Comes before the start-up schedules so that systems a finish step adds to them still
        // run.
        finish_plugins();
        started_ = true;
        run_schedule(PreStartup);
        run_schedule(Startup);
        run_schedule(PostStartup);
    }
    advance_frame_time(world_);
    world_.update_messages();
    run_schedule(First);
    run_schedule(PreUpdate);
    run_fixed_steps();
    run_schedule(Update);
    run_schedule(PostUpdate);
    run_schedule(Last);
    collect_exit_requests();
}

std::optional<AppExit> App::should_exit() {
    collect_exit_requests();
    return exit_;
}

void App::collect_exit_requests() {
    const Messages<AppExit>& requests = world_.resource<Messages<AppExit>>();
    for (const AppExit& request : requests.since(exit_cursor_)) {
        // A failure replaces a stored success, nothing else does: codes 0, 3, 5 leave 3.
        if (!exit_ || (exit_->is_success() && !request.is_success())) {
            exit_ = request;
        }
    }
    exit_cursor_ = requests.next_id();
}

App& App::set_runner(std::function<std::uint8_t(App&)> runner) {
    runner_ = std::move(runner);
    return *this;
}

std::uint8_t App::run() {
    // A runner replaces the loop entirely, so it has to call update() itself.
    if (runner_) {
        return runner_(*this);
    }
    while (true) {
        update();
        if (std::optional<AppExit> exit = should_exit()) {
            return exit->code;
        }
    }
}

}  // namespace engine

#pragma once
// The application: a world, its schedules and the plugins that filled them.
//
//   struct HudPlugin {
//       void build(engine::App& app) {
//           app.init_resource<UiState>();
//           app.add_message<ButtonPressed>();
//           app.add_systems(Update, chain(handle_buttons, update_hud));
//       }
//   };
//   engine::App app;
//   app.add_plugins(GameplayPlugin{}, HudPlugin{});
//   return app.run();  // the exit code of the first AppExit request
//
// A plugin is any type with `void build(App&)`; it may also have
// `std::string name() const` (default: its type name) and
// `void finish(App&)` (called once, after every plugin was built, before
// the first frame). Each plugin type may be added once.
//
// A frame (`update()`): on the first call PreStartup, Startup and
// PostStartup run once; then the clocks advance, message buffers swap, and
// First, PreUpdate, the fixed-step schedules (FixedFirst .. FixedLast, as
// many times as whole fixed steps are due), Update, PostUpdate and Last run.
// The app's own systems: transform propagation in PostUpdate.

#include "engine/schedule.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"
#include "engine/type_name.hpp"
#include "engine/world.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine {

// A request to end the application; its code becomes the process exit code.
struct AppExit {
    std::uint8_t code = 0;

    static AppExit success() { return AppExit{0}; }
    static AppExit error(std::uint8_t code = 1) { return AppExit{code}; }
    bool is_success() const { return code == 0; }
};

class App;

namespace detail {

struct PluginHolder {
    virtual ~PluginHolder() = default;
    virtual void finish(App& app) = 0;
    std::string name;
    const void* key = nullptr;
};

template <class P>
struct TypedPluginHolder final : PluginHolder {
    explicit TypedPluginHolder(P p) : plugin(std::move(p)) {}
    void finish(App& app) override {
        if constexpr (requires { plugin.finish(app); }) {
            plugin.finish(app);
        }
    }
    P plugin;
};

}  // namespace detail

class App {
public:
    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    World& world() { return world_; }
    const World& world() const { return world_; }

    // --- plugins ---
    template <class... Plugins>
    App& add_plugins(Plugins&&... plugins) {
        (add_plugin(std::forward<Plugins>(plugins)), ...);
        return *this;
    }
    template <class P>
    bool is_plugin_added() const {
        for (const auto& plugin : plugins_) {
            if (plugin->key == type_key<P>()) {
                return true;
            }
        }
        return false;
    }
    // Names in the order the plugins were added.
    std::vector<std::string> plugin_names() const;

    // --- systems and sets ---
    template <class... Items>
    App& add_systems(ScheduleLabel label, Items&&... items) {
        schedule(label).add_systems(group(std::forward<Items>(items)...));
        return *this;
    }
    template <class... Sets>
    App& configure_sets(ScheduleLabel label, Sets&&... sets) {
        (schedule(label).configure_sets(std::forward<Sets>(sets)), ...);
        return *this;
    }
    // The schedule with this label (created empty when new).
    Schedule& schedule(ScheduleLabel label);
    void run_schedule(ScheduleLabel label);

    // --- resources and messages ---
    template <class T>
    App& insert_resource(T value) {
        world_.insert_resource(std::move(value));
        return *this;
    }
    template <class T>
    App& init_resource() {
        world_.init_resource<T>();
        return *this;
    }
    template <class T>
    App& add_message() {
        world_.add_message<T>();
        return *this;
    }

    // --- running ---
    // One frame (with the start-up schedules before the first).
    void update();
    // The exit request of the frames so far, if any: the first one with a
    // failure code, else the first one. Requests are collected after every frame.
    std::optional<AppExit> should_exit();
    // Runs frames until an exit is requested; returns its code.
    std::uint8_t run();
    // Replaces the frame loop that run() uses (a window loop, for instance).
    App& set_runner(std::function<std::uint8_t(App&)> runner);
    // Calls each plugin's finish once; update() does it before the first frame.
    void finish_plugins();

private:
    template <class P>
    void add_plugin(P&& plugin) {
        using Plain = std::decay_t<P>;
        static_assert(requires(Plain p, App& app) { p.build(app); }, "a plugin has `void build(App&)`");
        std::string plugin_name;
        if constexpr (requires(const Plain& p) { std::string(p.name()); }) {
            plugin_name = std::string(plugin.name());
        } else {
            plugin_name = std::string(type_name<Plain>());
        }
        refuse_duplicate(type_key<Plain>(), plugin_name);
        auto holder = std::make_unique<detail::TypedPluginHolder<Plain>>(std::forward<P>(plugin));
        holder->name = std::move(plugin_name);
        holder->key = type_key<Plain>();
        Plain& stored = holder->plugin;
        plugins_.push_back(std::move(holder));
        stored.build(*this);
    }
    void refuse_duplicate(const void* key, const std::string& name) const;
    void run_fixed_steps();
    // Keeps the frame's exit requests before their messages expire.
    void collect_exit_requests();

    World world_;
    std::map<std::string, Schedule, std::less<>> schedules_;
    std::vector<std::unique_ptr<detail::PluginHolder>> plugins_;
    std::function<std::uint8_t(App&)> runner_;
    MessageId exit_cursor_ = 0;
    std::optional<AppExit> exit_;
    bool plugins_finished_ = false;
    bool started_ = false;
};

}  // namespace engine

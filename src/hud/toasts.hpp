#pragma once
// Toasts: small banners that slide in at the top right of every screen, one
// after the other, for five seconds each.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "armory/armory_record.hpp"
#include "engine/query.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"
#include "engine/ui/text.hpp"
#include "engine/ui/ui_draw.hpp"
#include "hud/hud.hpp"

namespace toasts {

struct Toast {
    std::string title;    // yellow first line
    std::string message;  // white second line
    std::string icon;     // icon key; a key the cache lacks shows "gold"
};

inline constexpr std::size_t QUEUE_LIMIT = 16;
inline constexpr float SHOWN_SECONDS = 5.0f;
inline constexpr float SLIDE_SECONDS = 0.22f;

struct Toasts {
    std::deque<Toast> queue;  // oldest first
    std::optional<Toast> current;
    float elapsed = 0.0f;  // since the current toast came on screen

    // Queues a toast unless the same title and message wait or show, or the queue is full.
    void push(std::string title, std::string message, std::string icon);
    // A toast shows or waits.
    bool active() const { return current.has_value() || !queue.empty(); }
    // One frame of the queue: the next toast comes on, or the current one ages and goes.
    void advance(float dt);
};

// The banner's distance from the right edge while it slides in.
float slide_right(float elapsed);

struct ToastRoot {};
// The banner's global draw order.
inline constexpr std::int32_t TOAST_LAYER = 125;
struct ToastIcon {};
struct ToastText {
    bool title = false;
};

struct ToastPlugin {
    std::string name() const { return "ToastPlugin"; }
    void build(engine::App& app);
};

void update_toasts(engine::Commands commands, engine::ResMut<Toasts> toasts, engine::OptionalRes<hud::IconCache> icons,
                   engine::Res<engine::Time<>> time, engine::OptionalRes<armory::Armory> armory,
                   engine::Query<engine::Node&, engine::With<ToastRoot>> roots,
                   engine::Query<engine::Text&, const ToastText&> lines,
                   engine::Query<engine::ImageNode&, engine::With<ToastIcon>> pictures);

}  // namespace toasts

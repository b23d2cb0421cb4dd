#pragma once
// Clocks. The app keeps four resources, advanced once per frame:
//   Time<Real>     wall-clock frame time (or the manual duration in tests);
//   Time<Virtual>  game time: real time capped at a maximum delta (0.25 s by
//                  default), or a fixed duration per frame when one is set,
//                  scaled by a relative speed, stopped while paused;
//   Time<Fixed>    the fixed-step clock (default 120 Hz); it collects virtual
//                  time and the fixed-step schedules run once per whole step,
//                  keeping the rest as overstep;
//   Time<>         the clock of the running schedule: the fixed clock inside
//                  the fixed-step schedules, the virtual clock elsewhere.

#include <chrono>
#include <concepts>
#include <optional>

namespace engine {

using Duration = std::chrono::nanoseconds;

Duration duration_from_secs(double seconds);
double duration_secs_f64(Duration duration);

struct Real {
    std::optional<std::chrono::steady_clock::time_point> last_instant;
};

struct Virtual {
    Duration max_delta = std::chrono::milliseconds(250);
    // When set, every frame advances game time by exactly this, whatever the
    // frame took: recorded and automated runs then play the same on any machine.
    std::optional<Duration> fixed_frame;
    bool paused = false;
    double relative_speed = 1.0;
};

struct Fixed {
    Duration timestep = Duration(8'333'333);  // 1/120 s
    Duration overstep{0};
};

struct Generic {};

template <class Context = Generic>
class Time {
public:
    Time() = default;
    explicit Time(Context context) : context_(context) {}

    Duration delta() const { return delta_; }
    float delta_secs() const { return static_cast<float>(delta_secs_f64()); }
    double delta_secs_f64() const { return duration_secs_f64(delta_); }
    Duration elapsed() const { return elapsed_; }
    float elapsed_secs() const { return static_cast<float>(elapsed_secs_f64()); }
    double elapsed_secs_f64() const { return duration_secs_f64(elapsed_); }

    // Moves the clock on by one delta.
    void advance_by(Duration delta) {
        delta_ = delta;
        elapsed_ += delta;
    }

    Context& context() { return context_; }
    const Context& context() const { return context_; }

    // The same readings without the context (what Time<> holds).
    Time<Generic> as_generic() const {
        Time<Generic> generic;
        generic.set_readings(delta_, elapsed_);
        return generic;
    }
    void set_readings(Duration delta, Duration elapsed) {
        delta_ = delta;
        elapsed_ = elapsed;
    }

    // --- virtual clock ---
    void pause()
        requires std::same_as<Context, Virtual>
    {
        context_.paused = true;
    }
    void unpause()
        requires std::same_as<Context, Virtual>
    {
        context_.paused = false;
    }
    bool is_paused() const
        requires std::same_as<Context, Virtual>
    {
        return context_.paused;
    }
    Duration max_delta() const
        requires std::same_as<Context, Virtual>
    {
        return context_.max_delta;
    }
    void set_max_delta(Duration max_delta)
        requires std::same_as<Context, Virtual>
    {
        context_.max_delta = max_delta;
    }
    std::optional<Duration> fixed_frame() const
        requires std::same_as<Context, Virtual>
    {
        return context_.fixed_frame;
    }
    void set_fixed_frame(std::optional<Duration> frame)
        requires std::same_as<Context, Virtual>
    {
        context_.fixed_frame = frame;
    }
    double relative_speed() const
        requires std::same_as<Context, Virtual>
    {
        return context_.relative_speed;
    }
    void set_relative_speed(double speed)
        requires std::same_as<Context, Virtual>
    {
        context_.relative_speed = speed;
    }

    // --- fixed clock ---
    Duration timestep() const
        requires std::same_as<Context, Fixed>
    {
        return context_.timestep;
    }
    void set_timestep(Duration step)
        requires std::same_as<Context, Fixed>
    {
        context_.timestep = step;
    }
    void set_timestep_hz(double hz)
        requires std::same_as<Context, Fixed>
    {
        context_.timestep = duration_from_secs(1.0 / hz);
    }
    void set_timestep_secs(double seconds)
        requires std::same_as<Context, Fixed>
    {
        context_.timestep = duration_from_secs(seconds);
    }
    Duration overstep() const
        requires std::same_as<Context, Fixed>
    {
        return context_.overstep;
    }
    // How far into the next step the collected time reaches, 0 to 1.
    double overstep_fraction_f64() const
        requires std::same_as<Context, Fixed>
    {
        return duration_secs_f64(context_.overstep) / duration_secs_f64(context_.timestep);
    }
    float overstep_fraction() const
        requires std::same_as<Context, Fixed>
    {
        return static_cast<float>(overstep_fraction_f64());
    }
    void accumulate(Duration delta)
        requires std::same_as<Context, Fixed>
    {
        context_.overstep += delta;
    }
    // Takes one whole step from the collected time, if there is one.
    bool expend()
        requires std::same_as<Context, Fixed>
    {
        if (context_.timestep <= Duration::zero() || context_.overstep < context_.timestep) {
            return false;
        }
        context_.overstep -= context_.timestep;
        advance_by(context_.timestep);
        return true;
    }

private:
    Duration delta_{0};
    Duration elapsed_{0};
    Context context_{};
};

// Where real time comes from. Tests use a manual duration: every frame then
// lasts exactly `duration` (set it again between frames to vary it).
struct TimeUpdateStrategy {
    enum class Kind { Automatic, ManualDuration };
    Kind kind = Kind::Automatic;
    Duration duration{0};

    static TimeUpdateStrategy automatic() { return {}; }
    static TimeUpdateStrategy manual_duration(Duration duration) { return {Kind::ManualDuration, duration}; }
    static TimeUpdateStrategy manual_secs(double seconds) {
        return {Kind::ManualDuration, duration_from_secs(seconds)};
    }
};

class World;

// Inserts the clocks and the strategy (automatic) unless present.
void insert_time_resources(World& world);
// Start of a frame: advances the real and virtual clocks; Time<> follows virtual.
void advance_frame_time(World& world);
// Gives the fixed clock this frame's virtual time to spend.
void accumulate_fixed_time(World& world);
// Takes one fixed step if one is due; Time<> then shows the fixed clock.
bool expend_fixed_step(World& world);
// After the fixed steps: Time<> shows the virtual clock again.
void restore_virtual_time(World& world);

}  // namespace engine

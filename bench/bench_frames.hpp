#pragma once
// What the frame benches share: a hidden 1280 x 720 window that never waits
// for vertical sync, the bench's own folder, the process's processor time,
// and the reference cases drawn with true multisampling.

#include <sched.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "engine/window/window.hpp"

namespace bench_frames {

inline engine::WindowSettings hidden_window(std::string title) {
    engine::WindowSettings s;
    s.title = std::move(title);
    s.resolution.width = 1280;
    s.resolution.height = 720;
    s.resolution.scale_factor_override = 1.0f;
    s.present_mode = engine::PresentMode::AutoNoVsync;
    s.visible = false;
    return s;
}

inline std::filesystem::path bench_folder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

inline double usage_ms(int who) {
    rusage usage{};
    getrusage(who, &usage);
    auto ms = [](timeval t) {
        return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Every thread of the process (the rasterizer's too): on a busy machine
// steadier than the wall clock.
inline double process_cpu_ms() { return usage_ms(RUSAGE_SELF); }

// The calling thread alone: the app, vertex work and triangle setup, which
// the rasterizer threads cannot share.
inline double thread_cpu_ms() { return usage_ms(RUSAGE_THREAD); }

// Pages the process has faulted in so far: memory the driver or the game
// takes fresh from the kernel rather than reuses.
inline double page_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_minflt + usage.ru_majflt);
}

// How busy the cores the process may run on were over a stretch, 0 to 1:
// its processor time against the wall time of every such core.
inline double busy_share(double process_cpu_ms, double wall_ms) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int cores = sched_getaffinity(0, sizeof(allowed), &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
    return wall_ms > 0.0 ? process_cpu_ms / (wall_ms * cores) : 0.0;
}

// While alive, the render plugin draws true 4x multisampling on a software
// rasteriser too: the old path, which the cheaper one is measured against.
struct TrueMultisampling {
    explicit TrueMultisampling(bool on) : on(on) {
        if (on) setenv("RENDER_TRUE_MSAA", "1", 1);
    }
    ~TrueMultisampling() {
        if (on) unsetenv("RENDER_TRUE_MSAA");
    }
    TrueMultisampling(const TrueMultisampling&) = delete;
    TrueMultisampling& operator=(const TrueMultisampling&) = delete;
    bool on;
};

// Wall milliseconds a frame of each reference case, by the case it stands
// for; the case itself then reports its time as a ratio to it. References
// are registered, and so run, before their cases.
inline std::map<std::string, double>& reference_ms() {
    static std::map<std::string, double> by_case;
    return by_case;
}

class WallClock {
public:
    double elapsed_ms() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace bench_frames

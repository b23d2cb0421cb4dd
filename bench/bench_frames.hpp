#pragma once
// What the frame benches share: a hidden 1280 x 720 window that never waits
// for vertical sync, the bench's own folder, and the process's processor time.

#include <sys/resource.h>

#include <filesystem>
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
    auto ms = [](timeval t) { return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Every thread of the process (the rasterizer's too): on a busy machine
// steadier than the wall clock.
inline double process_cpu_ms() { return usage_ms(RUSAGE_SELF); }

// The calling thread alone: the app, vertex work and triangle setup, which
// the rasterizer threads cannot share.
inline double thread_cpu_ms() { return usage_ms(RUSAGE_THREAD); }

}  // namespace bench_frames

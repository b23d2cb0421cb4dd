/*
 * Builds the file sink of the log and ends the process when start-up fails. Each path creates the
 * `logs` folder itself, so a fatal error can be reported before the log exists. A sink that cannot
 * be made comes back as null, while a fatal message goes to standard error, then a file, then
 * perhaps a window.
 */
#include "app/runtime.hpp"

#include "test_protocol/launch_options.hpp"

#include <SDL.h>
#include <fcntl.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace runtime {

namespace fs = std::filesystem;

namespace {

constexpr const char* PRODUCT_NAME = "Tellwick Dunmarrows";

// A variable set to an empty string counts as unset.
bool display_present() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

}  // namespace

std::string second_copy_log(int pid) { return "latest-" + std::to_string(pid) + ".log"; }

std::shared_ptr<spdlog::sinks::sink> file_log_layer(std::string_view file_name) {
    fs::path folder = base_dir() / "logs";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return nullptr;
    try {
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>((folder / file_name).string(), true);
        // Time stamp, level, target and message; never colour codes.
        sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("%Y-%m-%dT%H:%M:%S.%fZ %5l %n: %v",
                                                                        spdlog::pattern_time_type::utc));
        return sink;
    } catch (const spdlog::spdlog_ex&) {
        return nullptr;
    }
}

void fail_startup(std::string_view message) {
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);

    fs::path folder = base_dir() / "logs";
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    {
        // A stream that failed to open ignores the write, so the error path goes on without the
        // file.
        std::ofstream file(folder / "startup-error.txt", std::ios::binary | std::ios::trunc);
        file.write(message.data(), static_cast<std::streamsize>(message.size()));
    }

    auto args = launch::process_arguments();
    if (!launch::is_automation_run(args) && display_present()) {
        // A string_view need not end in a null character, which SDL expects.
        std::string text(message);
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, PRODUCT_NAME, text.c_str(), nullptr);
    }
    std::fflush(stdout);
    // _Exit runs no destructors or exit handlers and need not flush streams, hence the flush of
    // stdout just before it.
    std::_Exit(2);
}

}  // namespace runtime

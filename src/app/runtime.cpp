#include "app/runtime.hpp"

#include "app/launch_options.hpp"

#include <SDL.h>
#include <fcntl.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

namespace runtime {

namespace fs = std::filesystem;

namespace {

constexpr const char* PRODUCT_NAME = "Tellwick Dunmarrows";

fs::path executable_path() {
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        std::fprintf(stderr, "Locate game: %s\n", error.message().c_str());
        std::fflush(stderr);
        std::_Exit(3);
    }
    return path;
}

std::error_code last_error() { return {errno, std::generic_category()}; }

// Writes every byte to a fresh or truncated file and flushes it to the disk,
// so the rename that follows never exposes a partly written file.
std::expected<void, std::error_code> write_whole_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(last_error());
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            auto error = last_error();
            ::close(fd);
            return std::unexpected(error);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        auto error = last_error();
        ::close(fd);
        return std::unexpected(error);
    }
    if (::close(fd) != 0) return std::unexpected(last_error());
    return {};
}

// Makes the rename itself durable; a folder that cannot be synced is no error.
void sync_folder(const fs::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool display_present() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

}  // namespace

fs::path locate_base_dir(const fs::path& executable) {
    fs::path folder = executable.parent_path();
    if (folder.empty()) folder = ".";
    std::error_code error;
    if (fs::is_regular_file(folder / "Data/game.pak", error)) return folder / "Data";
    return folder;
}

fs::path base_dir() {
    static const fs::path BASE_DIR = locate_base_dir(executable_path());
    return BASE_DIR;
}

fs::path temporary_path(const fs::path& target) {
    // Its own name per write: two processes (or threads) saving one file never write into each
    // other's temporary, and the last rename wins.
    static std::atomic<std::uint64_t> writes{0};
    fs::path temporary = target;
    temporary.replace_filename(fmt::format("{}.{}-{}.tmp", target.stem().string(), ::getpid(), writes.fetch_add(1)));
    return temporary;
}

std::expected<void, std::error_code> write_atomic(const fs::path& target, std::span<const std::uint8_t> bytes) {
    fs::path folder = target.parent_path();
    if (!folder.empty()) {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error) return std::unexpected(error);
    }
    fs::path temporary = temporary_path(target);
    std::error_code ignored;
    if (auto written = write_whole_file(temporary, bytes); !written) {
        fs::remove(temporary, ignored);
        return written;
    }
    std::error_code error;
    fs::rename(temporary, target, error);
    if (error) {
        fs::remove(temporary, ignored);
        return std::unexpected(error);
    }
    sync_folder(folder);
    return {};
}

std::expected<void, std::error_code> write_atomic(const fs::path& target, std::string_view text) {
    return write_atomic(target, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::shared_ptr<spdlog::sinks::sink> file_log_layer() {
    fs::path folder = base_dir() / "logs";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return nullptr;
    try {
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>((folder / "latest.log").string(), true);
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
        std::ofstream file(folder / "startup-error.txt", std::ios::binary | std::ios::trunc);
        file.write(message.data(), static_cast<std::streamsize>(message.size()));
    }

    auto args = launch::process_arguments();
    if (!launch::is_automation_run(args) && display_present()) {
        std::string text(message);
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, PRODUCT_NAME, text.c_str(), nullptr);
    }
    std::fflush(stdout);
    std::_Exit(2);
}

}  // namespace runtime

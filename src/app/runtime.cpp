#include "app/runtime.hpp"

#include "app/launch_options.hpp"

#include <SDL.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>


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

// Opens the temporary for this writer alone. A second writer of the same target
// (another thread, or a test run sharing the folder) waits for the first to
// rename it away, then finds a new file under the name and starts afresh.
std::expected<int, std::error_code> open_temporary(const fs::path& path) {
    while (true) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return std::unexpected(last_error());
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            auto error = last_error();
            ::close(fd);
            return std::unexpected(error);
        }
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return fd;
        ::close(fd);
    }
}

// Writes every byte to the locked temporary and flushes it to the disk, so
// the rename that follows never exposes a partly written file.
std::expected<void, std::error_code> write_whole_file(int fd, std::span<const std::uint8_t> bytes) {
    if (::ftruncate(fd, 0) != 0) return std::unexpected(last_error());
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return std::unexpected(last_error());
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
    fs::path temporary = target;
    temporary.replace_extension("tmp");
    return temporary;
}

std::expected<void, std::error_code> write_atomic(const fs::path& target, std::span<const std::uint8_t> bytes) {
    fs::path folder = target.parent_path();
    if (!folder.empty()) {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error) return std::unexpected(error);
    }
    const fs::path temporary = temporary_path(target);
    auto fd = open_temporary(temporary);
    if (!fd) return std::unexpected(fd.error());
    // The rename happens under the lock; the temporary goes on failure, so no
    // half-written file is left behind.
    std::expected<void, std::error_code> result = write_whole_file(*fd, bytes);
    std::error_code ignored;
    if (result) {
        std::error_code error;
        fs::rename(temporary, target, error);
        if (error) result = std::unexpected(error);
    }
    if (!result) fs::remove(temporary, ignored);
    ::close(*fd);
    if (result) sync_folder(folder);
    return result;
}

std::expected<void, std::error_code> write_atomic(const fs::path& target, std::string_view text) {
    return write_atomic(target, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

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

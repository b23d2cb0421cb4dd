#include "support/atomic_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace atomic_file {

namespace fs = std::filesystem;

namespace {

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
        struct stat held{}, named{};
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

}  // namespace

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

}  // namespace atomic_file

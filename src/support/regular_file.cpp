/*
 * Opens a path for reading if it names a regular file, and reads such a file whole under a size
 * bound. read gets its Descriptor from open_for_reading, which checks the type with fstat on the
 * open descriptor, not on the path, so the file checked is the file read. The Descriptor owns the
 * handle and closes it on every early return.
 */
#include "support/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace regular_file {

namespace {

Error system_error(int code) {
    // ENOTDIR counts as not found because a part of the path that should be a folder is something
    // else.
    return Error{code == ENOENT || code == ENOTDIR ? Error::Kind::not_found : Error::Kind::other, std::strerror(code)};
}

// Worded like the system's own texts, which name no path either.
Error not_regular() { return Error{Error::Kind::not_regular, "Not a regular file"}; }

}  // namespace

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

Descriptor::~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::string> Descriptor::close() {
    // Ownership is given up before closing, so the destructor can't close the same number again,
    // even after a failure. A second call finds -1 and succeeds.
    const int fd = release();
    if (fd >= 0 && ::close(fd) != 0) return std::unexpected(std::generic_category().message(errno));
    return {};
}

int Descriptor::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

std::expected<Descriptor, Error> open_for_reading(const std::filesystem::path& path) {
    // O_NONBLOCK: opening a pipe with no writer would wait for one; O_NOCTTY: a terminal stays
    // no controlling terminal. Neither changes how a regular file reads.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) return std::unexpected(system_error(errno));
    struct stat info{};
    // errno is read before file's destructor runs, whose close could overwrite it.
    if (::fstat(file.get(), &info) != 0) return std::unexpected(system_error(errno));
    // A folder reads as it always did: present, but unreadable.
    if (S_ISDIR(info.st_mode)) return std::unexpected(system_error(EISDIR));
    if (!S_ISREG(info.st_mode)) return std::unexpected(not_regular());
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

std::expected<std::vector<std::uint8_t>, Error> read(const std::filesystem::path& path, std::uintmax_t max_bytes) {
    auto file = open_for_reading(path);
    if (!file) return std::unexpected(std::move(file.error()));
    const auto too_large = [&] {
        return std::unexpected(
            Error{Error::Kind::too_large, path.string() + " holds more than " + std::to_string(max_bytes) + " bytes"});
    };
    std::vector<std::uint8_t> bytes;
    struct stat info{};
    // The reported size serves as an early refusal and a reservation. The loop still counts for
    // itself, because a file can grow meanwhile or report 0 and yet hold data.
    if (::fstat(file->get(), &info) == 0 && info.st_size > 0) {
        const auto size = static_cast<std::uintmax_t>(info.st_size);
        if (size > max_bytes) return too_large();
        bytes.reserve(static_cast<std::size_t>(size));
    }
    std::uint8_t buffer[65536];
    while (true) {
        // Never more than one byte past the bound.
        const std::uintmax_t room = max_bytes == NO_BOUND ? NO_BOUND : max_bytes + 1 - bytes.size();
        // With a bound of 10 the first read asks for 11 bytes. An eleventh byte brings room to 0
        // and ends the loop, and the check after it reports too_large.
        const std::size_t ask = static_cast<std::size_t>(std::min<std::uintmax_t>(sizeof buffer, room));
        if (ask == 0) break;
        const ssize_t n = ::read(file->get(), buffer, ask);
        if (n == 0) break;
        if (n < 0) {
            // A signal came before any data was read, so the same read is repeated.
            if (errno == EINTR) continue;
            return std::unexpected(system_error(errno));
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    if (bytes.size() > max_bytes) return too_large();
    return bytes;
}

}  // namespace regular_file

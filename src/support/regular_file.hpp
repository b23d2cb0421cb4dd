#pragma once
// The one way the game opens a file it reads from disk: only a regular file is read, so a
// save, a texture or an update file that is a pipe, a device or a link to one can neither
// block the start nor fill the memory, and a bound is kept however the size was measured.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace regular_file {

struct Error {
    enum class Kind { not_found, not_regular, too_large, other };
    Kind kind = Kind::other;
    std::string message;
};

inline constexpr std::uintmax_t NO_BOUND = std::numeric_limits<std::uintmax_t>::max();

// An open file descriptor, closed with the value.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();
    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    int release();
    // Closes now, so that a failed close is seen (its text is the system's).
    std::expected<void, std::string> close();

private:
    int fd_;
};

// Opens `path` for reading. The open never waits (a named pipe with no writer is refused, not
// waited on) and anything that is not a regular file once opened (a pipe, a device, a socket,
// also behind a symbolic link) is refused as not_regular; a folder is refused as other
// ("Is a directory"), a missing file is not_found.
std::expected<Descriptor, Error> open_for_reading(const std::filesystem::path& path);

// The whole file, at most `max_bytes` of it: a larger one is too_large, found by reading one
// byte past the bound, so a file that grows while it is read is refused too.
std::expected<std::vector<std::uint8_t>, Error> read(const std::filesystem::path& path,
                                                     std::uintmax_t max_bytes = NO_BOUND);

}  // namespace regular_file

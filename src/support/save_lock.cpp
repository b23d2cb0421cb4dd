#include "support/save_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>

#include "support/base_folder.hpp"

namespace save_lock {

namespace fs = std::filesystem;

namespace {

std::atomic<Claim> PROCESS_CLAIM{Claim::unclaimed};

}  // namespace

Claim claim(const fs::path& folder) {
    // flock conflicts between two descriptors of one process too, so each folder is opened once.
    static std::mutex lock;
    static std::map<fs::path, Claim> claims;
    std::lock_guard guard(lock);
    if (auto found = claims.find(folder); found != claims.end()) return found->second;
    Claim result = Claim::no_folder;
    std::error_code error;
    fs::create_directories(folder, error);
    // Close-on-exec: a program started from here must not inherit the lock and outlive us with it.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        int locked = 0;
        do locked = ::flock(fd, LOCK_EX | LOCK_NB);
        while (locked != 0 && errno == EINTR);
        if (locked == 0) result = Claim::owned;  // the descriptor stays open for the rest of the process
        else {
            result = errno == EWOULDBLOCK ? Claim::held_elsewhere : Claim::unavailable;
            ::close(fd);
        }
    }
    claims.emplace(folder, result);
    return result;
}

void remove_interrupted_saves(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code ignored;
        if (entry->path().extension() == ".tmp" && entry->is_regular_file(ignored)) fs::remove(entry->path(), ignored);
    }
}

Claim claim_save_folder() {
    static std::once_flag once;
    std::call_once(once, [] {
        const fs::path folder = base_folder::base_dir() / "save";
        const Claim result = claim(folder);
        if (result == Claim::owned) remove_interrupted_saves(folder);
        PROCESS_CLAIM = result;
    });
    return PROCESS_CLAIM;
}

Claim current() { return PROCESS_CLAIM; }

bool held_elsewhere() { return PROCESS_CLAIM == Claim::held_elsewhere; }

bool may_save() { return !held_elsewhere() && PROCESS_CLAIM != Claim::no_folder; }

}  // namespace save_lock

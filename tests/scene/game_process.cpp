/*
 * Builds a per-process folder holding the game executable and links to its data, and runs a
 * program as a child while gathering its output as text. Both run_until overloads end in the one
 * that takes a vector, which polls a pipe until a marker, a failure word, end of output or the
 * deadline, then terminates and reaps the child.
 */
#include "scene/game_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace game_process {

namespace fs = std::filesystem;

ScratchBase::ScratchBase(const std::string& prefix) {
    // The process id keeps test processes running at once apart. Two live objects with one prefix
    // in the same process would share the folder, and the second would wipe it.
    path = fs::path(GAME_BASE_DIR).parent_path() / (prefix + std::to_string(::getpid()));
    fs::remove_all(path);
    fs::create_directories(path);
    std::error_code linked;
    // A hard link cannot cross file systems, so an error here leads to a copy instead of an
    // exception.
    fs::create_hard_link(GAME_EXECUTABLE, path / "TellwickDunmarrows", linked);
    if (linked) fs::copy_file(GAME_EXECUTABLE, path / "TellwickDunmarrows");
    for (const char* folder : {"assets", "config"})
        fs::create_directory_symlink(fs::path(GAME_BASE_DIR) / folder, path / folder);
}

// remove_all deletes the symlinks themselves, not the assets and config folders they point to.
ScratchBase::~ScratchBase() { fs::remove_all(path); }

std::string run_until(const fs::path& program, const std::string& option, const std::string& until,
                      std::chrono::seconds limit) {
    return run_until(program, std::vector<std::string>{option}, until, limit);
}

std::string run_until(const fs::path& program, const std::vector<std::string>& arguments, const std::string& until,
                      std::chrono::seconds limit) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    const std::string path = program.string();
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), environ);
    // The parent's write end must close as well, or read would not report end of file once the
    // child exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    std::string log;
    if (spawned != 0) {
        ::close(pipe_fds[0]);
        return log;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    // The whole log is searched on each pass, so a marker split across two reads is still found.
    while (std::chrono::steady_clock::now() < deadline && log.find(until) == std::string::npos &&
           log.find("_FAILED") == std::string::npos) {
        pollfd fd{pipe_fds[0], POLLIN, 0};
        // The 200 ms timeout brings a silent child back to the deadline check.
        if (::poll(&fd, 1, 200) <= 0) continue;
        const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        log.append(buffer, static_cast<std::size_t>(got));
    }
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipe_fds[0]);
    return log;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace game_process

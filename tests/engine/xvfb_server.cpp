/*
 * Starts a private Xvfb for as long as a `Server` object lives and runs child processes against
 * it. The constructor learns the display number through a pipe, and the destructor stops and reaps
 * the server. `run_self` starts the current binary again with a test filter, passing the server's
 * display through the environment that `run_child` assembles. Callers should check `running()`
 * first, because a failed start leaves the display at -1.
 */
#include "xvfb_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace xvfb_server {

bool available() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    // `<=` lets the last directory be examined too. "/usr/bin:/bin" has 13 characters: the passes
    // start at 0 and 9, then `start` becomes 14 and the loop ends.
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        if (std::filesystem::exists(std::filesystem::path(dirs.substr(start, end - start)) / "Xvfb")) return true;
        start = end + 1;
    }
    return false;
}

// Blocks until Xvfb reports its display or closes the pipe. The members are set only at the very
// end, so an early return leaves the object not running.
Server::Server(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The read end goes first: when it is descriptor 3 itself, closing it
    // after the copy would take the display's pipe away again.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, the read below sees end of file if Xvfb exits without
    // writing.
    close(fds[1]);
    if (failed) {
        close(fds[0]);
        return;
    }
    // Xvfb writes the display number once it accepts connections.
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return;
    }
    pid_ = pid;
    display_ = std::stoi(number);
}

Server::~Server() {
    // This guard matters beyond skipping work: `kill` with -1 would signal every process the user
    // may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

int run_child(const std::vector<std::string>& args, const std::vector<std::string>& extra_env,
              const std::string& output) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // Inherited values are dropped so that those in `extra_env` are not second entries for the
        // same name.
        if (entry.starts_with("SDL_VIDEODRIVER=") || entry.starts_with("DISPLAY=")) continue;
        env_text.push_back(entry);
    }
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    // Pointers are taken only once `env_text` is complete, since growing it could move the
    // strings.
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Standard error shares the descriptor opened for standard output, so both streams append to
    // one file without overwriting each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code and counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run_self(const Server& server, const std::string& filter, const std::vector<std::string>& extra_env,
             const std::string& output) {
    std::vector<std::string> env{"SDL_VIDEODRIVER=x11", "DISPLAY=" + server.display()};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    // The link is resolved in the child before the exec, when it still names this test binary.
    return run_child({"/proc/self/exe", "--gtest_filter=" + filter}, env, output);
}

}  // namespace xvfb_server

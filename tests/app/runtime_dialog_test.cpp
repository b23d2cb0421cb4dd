// The fatal start-up error under a real display: a person is shown a message
// box and the game waits for it; an automated run never shows one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "app_fixtures.hpp"

extern char** environ;

namespace {

using namespace app_fixtures;
using Clock = std::chrono::steady_clock;

// A child process that is killed, with its group, and reaped if the test
// leaves it running.
class Child {
public:
    Child(const std::string& program, std::vector<std::string> args, const std::vector<std::string>& environment,
          int extra_fd = -1) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (extra_fd >= 0) posix_spawn_file_actions_adddup2(&actions, extra_fd, 3);
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& text : args) argv.push_back(text.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_texts = environment;
        std::vector<char*> envp;
        for (auto& text : env_texts) envp.push_back(text.data());
        envp.push_back(nullptr);
        // A group of its own, so that a helper it starts (the message box) goes with it.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        if (posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0) pid_ = 0;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (pid_ > 0 && !exit_code_) {
            ::kill(-pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    bool started() const { return pid_ > 0; }

    // The exit code once the child has ended within `limit`, else nothing.
    std::optional<int> wait_for(std::chrono::milliseconds limit) {
        const auto until = Clock::now() + limit;
        while (!exit_code_) {
            int status = 0;
            pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            if (Clock::now() >= until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return exit_code_;
    }

private:
    pid_t pid_ = 0;
    std::optional<int> exit_code_;
};

std::vector<std::string> environment_with_display(const std::string& display) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        if (text.starts_with("DISPLAY=") || text.starts_with("WAYLAND_DISPLAY=") ||
            text.starts_with("SDL_VIDEODRIVER="))
            continue;
        environment.emplace_back(text);
    }
    environment.push_back("DISPLAY=" + display);
    return environment;
}

// A private X server for the test; it tells its display number on a pipe.
class VirtualDisplay {
public:
    VirtualDisplay() {
        if (::access("/usr/bin/Xvfb", X_OK) != 0) return;
        int fds[2];
        if (::pipe(fds) != 0) return;
        server_.emplace("/usr/bin/Xvfb",
                        std::vector<std::string>{"-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "640x480x24"},
                        environment_with_display(""), fds[1]);
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (server_->started() && !number.empty()) name_ = ":" + number;
    }
    const std::string& name() const { return name_; }

private:
    std::optional<Child> server_;
    std::string name_;
};

void break_game_files(const Installation& game) { fs::remove(game.base() / "config/tellwick-source.json"); }

TEST(runtime, under_a_display_the_fatal_error_waits_for_a_person_but_not_for_an_automated_run) {
    VirtualDisplay display;
    if (display.name().empty()) GTEST_SKIP() << "no virtual display server (Xvfb) on this machine";
    const auto environment = environment_with_display(display.name());

    // Automated: the report is written and the process ends with code 2 on its own.
    Installation automated;
    break_game_files(automated);
    Child test_run(automated.executable().string(), {"--unknown-test"}, environment);
    ASSERT_TRUE(test_run.started());
    EXPECT_EQ(test_run.wait_for(std::chrono::seconds(60)), 2);
    EXPECT_TRUE(read_file(automated.base() / "logs/startup-error.txt").starts_with("Game files are not ready: "));

    // A person's start: the report is written, then the message box holds the
    // process until it is closed.
    Installation person;
    break_game_files(person);
    Child normal(person.executable().string(), {}, environment);
    ASSERT_TRUE(normal.started());
    const fs::path report = person.base() / "logs/startup-error.txt";
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (!fs::exists(report) && Clock::now() < until && !normal.wait_for(std::chrono::milliseconds(50))) {}
    ASSERT_TRUE(fs::exists(report));
    EXPECT_FALSE(normal.wait_for(std::chrono::seconds(2))) << "the start ended without waiting for the message box";
}

}  // namespace

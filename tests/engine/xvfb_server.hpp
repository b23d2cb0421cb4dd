#pragma once
// A private X server for tests that need a real window, and child processes
// of the test binary that use it (SDL picks its video driver once a process).

#include <sys/types.h>
#include <optional>
#include <string>
#include <vector>

namespace xvfb_server {

// Whether Xvfb can be started; tools/setup installs it.
bool available();

// Xvfb with one screen of `width` x `height`, without a window manager, on a
// display it picks itself (so that parallel runs never share one).
class Server {
public:
    Server(int width, int height);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    bool running() const { return pid_ > 0; }
    std::string display() const { return ":" + std::to_string(display_); }

private:
    pid_t pid_ = -1;
    int display_ = -1;
};

// Runs `args` with `extra_env` (SDL_VIDEODRIVER and DISPLAY dropped from ours)
// and its output in `output` (or nowhere); its exit code, -1 when it did not end.
int run_child(const std::vector<std::string>& args, const std::vector<std::string>& extra_env,
              const std::string& output = "/dev/null");

// This test binary running only the tests that match `filter` on `server`'s display.
int run_self(const Server& server, const std::string& filter, const std::vector<std::string>& extra_env = {},
             const std::string& output = "/dev/null");

}  // namespace xvfb_server

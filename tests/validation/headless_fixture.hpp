#pragma once
// A scratch copy of the built game (the executable and its configuration) and a way to run it
// as a child process with its standard streams captured.
#include <filesystem>
#include <string>
#include <vector>

namespace headless_fixture {

namespace fs = std::filesystem;

// The game installed into a fresh folder below the system's temporary folder, removed with
// the object; `program` is the built game, or another build of it.
class Installation {
public:
    explicit Installation(const fs::path& program = GAME_EXECUTABLE);
    ~Installation();
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    const fs::path& base() const { return base_; }
    fs::path executable() const { return base_ / "TellwickDunmarrows"; }

private:
    fs::path base_;
};

// A base folder for the windowed test modes: the executable and the generated game files
// linked in, removed with the object.
class WindowedBase {
public:
    explicit WindowedBase(const std::string& name);
    ~WindowedBase();
    WindowedBase(const WindowedBase&) = delete;
    WindowedBase& operator=(const WindowedBase&) = delete;

    fs::path path;
};

struct Outcome {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs the program with `args` (no shell), standard input from /dev/null.
Outcome run(const fs::path& program, const std::vector<std::string>& args);

std::string read_file(const fs::path& path);

// Every regular file below `folder`, as paths relative to it.
std::vector<std::string> files_below(const fs::path& folder);

}  // namespace headless_fixture

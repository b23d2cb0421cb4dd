#pragma once
// Helpers of the start-up tests: scratch folders, installed copies of the
// game, package files, and running the game as a child process.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace app_fixtures {

namespace fs = std::filesystem;

// A fresh empty folder below the build folder, removed with the object.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void write_file(const fs::path& path, std::string_view bytes);

// Runs `body` in a child process whose files may grow to `bytes` at most, as on a full disk;
// whether the child ran and `body` answered true.
bool on_a_full_disk(std::uint64_t bytes, const std::function<bool()>& body);
std::string read_file(const fs::path& path);

// The game installed into `folder`: the executable and, unless told
// otherwise, a copy of the generated `assets` and `config`.
struct Installation {
    explicit Installation(bool with_game_files = true);

    fs::path base() const { return scratch.path(); }
    fs::path executable() const { return scratch.path() / "TellwickDunmarrows"; }

    ScratchFolder scratch;
};

struct ProcessResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs `program` with `args` (no shell), standard input from /dev/null; a
// display is withheld so a message box could never wait for a person.
ProcessResult run_program(const fs::path& program, const std::vector<std::string>& args);

// A copy of `program` started as run_program starts it, left running until it is stopped;
// the object stops it (SIGKILL) when it goes.
class RunningProgram {
public:
    RunningProgram(const fs::path& program, const std::vector<std::string>& args);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    int pid() const { return pid_; }
    // Its standard error so far.
    std::string err() const;
    // Whether its standard error comes to hold `text` within `limit`.
    bool wait_for_err(std::string_view text, std::chrono::seconds limit);
    void stop();

private:
    ScratchFolder streams_;
    int pid_ = -1;
};

// "TDPAK001", the u64 index length, the index text and the data.
std::string package_bytes(std::string_view index, std::string_view data);
// A well-formed package holding `files`, entries back to back in path order.
std::string package_of(const std::map<std::string, std::string>& files);

// Every regular file below `base`'s `assets` and `config`, by entry path.
std::map<std::string, std::string> game_files_below(const fs::path& base);

}  // namespace app_fixtures

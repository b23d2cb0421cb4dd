/*
 * Runs the game as a child process in a temporary folder and hands back its exit code and both
 * output streams. WindowedBase and Installation each prepare a folder with a copy of the program
 * and delete it when destroyed, so results must be read before then. The first links the assets
 * and config folders, the second copies config alone. A test builds one of them, passes its
 * program to run, and reads the written files with read_file.
 */
#include "headless_fixture.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

// POSIX leaves this declaration to the program; the child inherits the test's environment through
// it.
extern char** environ;

namespace headless_fixture {

namespace {

fs::path fresh_folder() {
    // The process id separates test processes and the counter separates folders within one.
    // Leftovers under a reused id are removed first.
    static std::atomic<unsigned> counter{0};
    const fs::path path =
        fs::temp_directory_path() / ("headless-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(path);
    fs::create_directories(path);
    return path;
}

}  // namespace

WindowedBase::WindowedBase(const std::string& name)
    : path(fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
    // The path has no counter, so two live bases with the same name in one process would delete
    // each other's files.
    fs::remove_all(path);
    fs::create_directories(path);
    fs::copy_file(GAME_EXECUTABLE, path / "TellwickDunmarrows");
    // These are links, so a write through them reaches the shared base folder; remove_all later
    // deletes just the links.
    for (const char* folder : {"assets", "config"})
        fs::create_directory_symlink(fs::path(GAME_BASE_DIR) / folder, path / folder);
}

WindowedBase::~WindowedBase() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

Installation::Installation(const fs::path& program) : base_(fresh_folder()) {
    fs::copy_file(program, executable());
    // The generated base folder holds a copy of the authored configuration; the sources hold it
    // when the base folder was not generated in this build.
    fs::path config = fs::path(GAME_BASE_DIR) / "config";
    if (!fs::exists(config / "combat.json")) config = fs::path(TEST_SOURCE_DIR) / "gamefiles" / "config";
    fs::copy(config, base_ / "config", fs::copy_options::recursive);
}

Installation::~Installation() {
    std::error_code ignored;
    fs::remove_all(base_, ignored);
}

Outcome run(const fs::path& program, const std::vector<std::string>& args) {
    const fs::path streams = fresh_folder();
    const fs::path out_path = streams / "out", err_path = streams / "err";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    std::vector<std::string> texts{program.string()};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer into texts, which must not grow after this.
    for (auto& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number instead of setting errno.
    if (spawned != 0) throw std::runtime_error(std::string("cannot start the game: ") + std::strerror(spawned));
    int status = 0;
    // Waits without a time limit and resumes when a signal interrupts it.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    Outcome outcome;
    // A child killed by a signal has no exit code and is reported as -1.
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = read_file(out_path);
    outcome.err = read_file(err_path);
    fs::remove_all(streams);
    return outcome;
}

std::string read_file(const fs::path& path) {
    // A missing file yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> files_below(const fs::path& folder) {
    std::vector<std::string> files;
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder).string());
    // Directory iteration has no fixed order, so sorting makes lists comparable.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace headless_fixture

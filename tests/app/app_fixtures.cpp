/*
 * Gives a test its own folder, a copy of the game inside it, and the game running as a child
 * process whose output lands in files. Both the blocking run_program and the longer-lived
 * RunningProgram start the child through spawn_program and reap it with wait_for_exit. The package
 * helpers build archives in memory: package_of writes the index, package_bytes frames it with the
 * data. on_a_full_disk stands apart: it forks the test process itself, so the file size limit ends
 * with that child.
 */
#include "app_fixtures.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace app_fixtures {

namespace {

fs::path scratch_root() { return fs::path(GAME_BASE_DIR).parent_path() / "app-scratch"; }

}  // namespace

ScratchFolder::ScratchFolder() {
    static std::atomic<int> counter = 0;
    // The process id keeps test programs running side by side apart, the atomic counter the
    // folders within one process.
    path_ = scratch_root() / ("case-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Process ids come round again, so a killed run may have left a folder of this very name.
    fs::remove_all(path_);
    fs::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // A case may have taken permissions away. Entries cannot be removed from a folder without
    // write and search permission, so these come back before the removal.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (const auto& entry : fs::recursive_directory_iterator(path_, ignored))
        if (entry.is_directory()) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

void write_file(const fs::path& path, std::string_view bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

Installation::Installation(bool with_game_files) {
    std::error_code error;
    // A link is quick but works only within one file system, hence the copy as fallback. Linked,
    // this is the built executable itself, so a case must replace it and never write into it.
    fs::create_hard_link(GAME_EXECUTABLE, executable(), error);
    if (error) fs::copy_file(GAME_EXECUTABLE, executable());
    if (!with_game_files) return;
    for (const char* folder : {"assets", "config"})
        fs::copy(fs::path(GAME_BASE_DIR) / folder, base() / folder, fs::copy_options::recursive);
}

namespace {

// Starts `program` with `args` (no shell), standard input from /dev/null and its output
// streams in `out` and `err`, without a display; its process id.
pid_t spawn_program(const fs::path& program, const std::vector<std::string>& args, const fs::path& out,
                    const fs::path& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    std::vector<std::string> argument_texts{program.string()};
    argument_texts.insert(argument_texts.end(), args.begin(), args.end());
    // These are bare pointers into argument_texts, which must be complete by now: growing it later
    // could move the characters. The null pointer ends the list.
    std::vector<char*> argv;
    for (auto& text : argument_texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        // NO_COLOR is dropped here too, so that the entry added below is the only one.
        if (text.starts_with("DISPLAY=") || text.starts_with("WAYLAND_DISPLAY=") || text.starts_with("NO_COLOR="))
            continue;
        environment.emplace_back(text);
    }
    environment.emplace_back("NO_COLOR=1");
    std::vector<char*> envp;
    for (auto& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);

    pid_t child = 0;
    // posix_spawn returns the error number instead of setting errno.
    int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error(std::string("cannot start the game: ") + std::strerror(spawned));
    return child;
}

int wait_for_exit(pid_t child) {
    int status = 0;
    // A signal can interrupt the wait, which is no exit, so it is taken up again. A child ended by
    // a signal gives -1, which no exit code can equal.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ProcessResult run_program(const fs::path& program, const std::vector<std::string>& args) {
    ScratchFolder streams;
    const fs::path out_path = streams.path() / "out", err_path = streams.path() / "err";
    ProcessResult result;
    // Files take any amount of output, where a full pipe nobody reads would block the child for
    // good.
    result.exit_code = wait_for_exit(spawn_program(program, args, out_path, err_path));
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

RunningProgram::RunningProgram(const fs::path& program, const std::vector<std::string>& args)
    : pid_(spawn_program(program, args, streams_.path() / "out", streams_.path() / "err")) {}

RunningProgram::~RunningProgram() { stop(); }

std::string RunningProgram::err() const { return read_file(streams_.path() / "err"); }

bool RunningProgram::wait_for_err(std::string_view text, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (err().find(text) != std::string::npos) return true;
        if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            // The child is reaped, and its id may pass to another process; -1 keeps stop() from
            // killing that one. The text is sought once more because the child may have written it
            // between the last read and its exit.
            pid_ = -1;
            return err().find(text) != std::string::npos;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void RunningProgram::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    wait_for_exit(pid_);
    pid_ = -1;
}

std::string package_bytes(std::string_view index, std::string_view data) {
    std::string bytes = "TDPAK001";
    std::uint64_t length = index.size();
    // Lowest byte first: a length of 300 (0x12C) becomes 2C 01 and six zero bytes.
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>((length >> (8 * i)) & 0xFF);
    bytes += index;
    bytes += data;
    return bytes;
}

std::string package_of(const std::map<std::string, std::string>& files) {
    std::string index = "{\"version\": 1, \"files\": {";
    std::string data;
    bool first = true;
    for (const auto& [path, bytes] : files) {
        if (!first) index += ", ";
        first = false;
        // Offsets count from the start of the data and are taken before the append: files of 3 and
        // 5 bytes get 0 and 3.
        index += "\"" + path + "\": {\"offset\": " + std::to_string(data.size()) +
                 ", \"length\": " + std::to_string(bytes.size()) + "}";
        data += bytes;
    }
    index += "}}";
    return package_bytes(index, data);
}

std::map<std::string, std::string> game_files_below(const fs::path& base) {
    std::map<std::string, std::string> files;
    for (const char* top : {"assets", "config"}) {
        if (!fs::is_directory(base / top)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(base / top))
            if (entry.is_regular_file())
                files[fs::relative(entry.path(), base).generic_string()] = read_file(entry.path());
    }
    return files;
}

bool on_a_full_disk(std::uint64_t bytes, const std::function<bool()>& body) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
        const rlimit limit{bytes, bytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // _Exit skips destructors and exit handlers, so the child cannot clean up or report in the
        // test program's place.
        std::_Exit(body() ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace app_fixtures

// Apply mode killed at each of its moments: the installation always keeps a build
// that starts, and the start that follows settles the swap one way or the other.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "updater_fixtures.hpp"

namespace {

using namespace updater_native;
using app_fixtures::read_file;
using app_fixtures::run_program;
using updater_fixtures::StagedTree;

std::optional<ino_t> inode_of(const fs::path& path) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return info.st_ino;
}

// The real game as both builds: the old one linked in, the new one a copy with a
// byte more, so the two are told apart and either answers --build-info.
struct Builds {
    Builds() {
        std::ifstream game(GAME_EXECUTABLE, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(game), std::istreambuf_iterator<char>()};
        bytes.push_back('\n');
        app_fixtures::write_file(new_program(), bytes);
        fs::permissions(new_program(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        entry = updater_fixtures::file_entry("TellwickDunmarrows", bytes);
    }
    fs::path new_program() const { return folder.path() / "new-game"; }

    // A staged installation whose programs are the two builds.
    void install(StagedTree& tree) const {
        fs::remove(tree.installed_program());
        fs::create_hard_link(GAME_EXECUTABLE, tree.installed_program());
        fs::remove(tree.stage() / "new.exe");
        fs::create_hard_link(new_program(), tree.stage() / "new.exe");
        tree.release.program = entry;
        tree.write_pending(tree.release);
    }

    app_fixtures::ScratchFolder folder;
    File entry;
};

// The moments of an apply at which the test kills it: after each step the journal names,
// and on both sides of every keep and rename, so that a kill also falls between a rename
// and the journal's update. Between two moments the apply changes at most one file.
using Moment = std::function<void(const std::string& name)>;

std::string step_moment(ApplyStep step) {
    static constexpr const char* NAMES[] = {"kept program",    "kept package",    "journal opened",
                                            "package swapped", "program swapped", "build recorded"};
    return std::string("step ") + NAMES[static_cast<std::size_t>(step)];
}

ApplyRequest request_with_moments(const StagedTree& tree, const Moment& moment) {
    ApplyRequest request;
    request.executable = tree.stage() / "apply.exe";
    request.start_game = false;
    request.after_step = [moment](ApplyStep step) { moment(step_moment(step)); };
    auto around = [moment](const char* what, Rename operation) -> Rename {
        return [=](const fs::path& from, const fs::path& to) {
            const std::string name = std::string(what) + " " + from.filename().string();
            moment("before " + name);
            const std::error_code error = operation(from, to);
            moment("after " + name);
            return error;
        };
    };
    request.keep = around("keep", keep_copy);
    request.rename = around("rename", plain_rename);
    return request;
}

struct MomentName {
    std::string name;
    bool inside_swap = false;  // from the journal's opening on
};

// The moments of one apply that nothing stops, in order.
std::vector<MomentName> moments_of_an_apply(const Builds& builds) {
    StagedTree tree;
    builds.install(tree);
    std::vector<MomentName> moments;
    bool inside_swap = false;
    const std::string swapping = step_moment(ApplyStep::swapping);
    EXPECT_EQ(apply_update(request_with_moments(tree,
                                                [&](const std::string& name) {
                                                    inside_swap = inside_swap || name == swapping;
                                                    moments.push_back({name, inside_swap});
                                                })),
              0);
    return moments;
}

// Runs the apply in a child that waits at each moment until this process lets it go
// on, and kills it at moment `at`; an `at` past the last moment lets the apply end.
void apply_killed_at(const StagedTree& tree, std::size_t at) {
    int reached[2], release[2];
    ASSERT_EQ(::pipe(reached), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(reached[0]);
        ::close(release[1]);
        const int tell = reached[1], wait = release[0];
        ApplyRequest request = request_with_moments(tree, [tell, wait](const std::string&) {
            char token = 0;
            if (::write(tell, &token, 1) != 1 || ::read(wait, &token, 1) != 1) ::_exit(3);
        });
        ::_exit(apply_update(request));
    }
    ::close(reached[1]);
    ::close(release[0]);
    char token = 0;
    for (std::size_t moment = 0; ::read(reached[0], &token, 1) == 1; ++moment) {
        if (moment == at || ::write(release[1], &token, 1) != 1) {
            ::kill(child, SIGKILL);
            break;
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(reached[0]);
    ::close(release[1]);
    if (at < SIZE_MAX) {
        EXPECT_TRUE(WIFSIGNALED(status)) << "the apply ended before moment " << at;
    }
}

TEST(updater_apply_kills, every_killed_apply_leaves_a_build_that_starts_and_settles) {
    const Builds builds;
    const std::vector<MomentName> moments = moments_of_an_apply(builds);
    ASSERT_FALSE(moments.empty());
    int mid_swap = 0, finished = 0, untouched = 0;
    // A kill at each moment, and last an apply that nothing kills.
    for (std::size_t kill = 0; kill <= moments.size(); ++kill) {
        const bool killed = kill < moments.size();
        const bool inside_swap = killed && moments[kill].inside_swap;
        const std::string at = killed ? "kill " + moments[kill].name : "no kill";
        StagedTree tree;
        builds.install(tree);
        const auto old_program = inode_of(tree.installed_program());
        apply_killed_at(tree, killed ? kill : SIZE_MAX);
        ASSERT_TRUE(fs::exists(tree.installed_program())) << at;
        ASSERT_TRUE(fs::exists(tree.installed_package())) << at;
        EXPECT_EQ(fs::exists(tree.stage() / APPLY_JOURNAL), inside_swap) << at;
        if (inside_swap) ++mid_swap;

        // The next start: the installed game, old or new, answers and settles the swap first.
        auto started = run_program(tree.installed_program(), {"--build-info"});
        ASSERT_EQ(started.exit_code, 0) << at << ": " << started.err;
        EXPECT_FALSE(started.out.empty()) << at;
        EXPECT_FALSE(fs::exists(tree.stage() / APPLY_JOURNAL)) << at;
        const bool new_program = inode_of(tree.installed_program()) == inode_of(builds.new_program());
        const bool new_package = read_file(tree.installed_package()) == tree.new_package;
        EXPECT_TRUE(new_program || inode_of(tree.installed_program()) == old_program) << at;
        EXPECT_EQ(new_program, new_package) << at << ": the program and the package are of one build";
        EXPECT_EQ(fs::exists(tree.data() / "build.json"), new_package) << at;
        // A swap once begun is finished by the start; before it, the old build stays.
        EXPECT_EQ(new_package, inside_swap || !killed) << at;
        (new_package ? finished : untouched) += 1;
    }
    std::printf(
        "%zu kills, one at each moment of the apply: %d inside the swap, %d ended with the new build, "
        "%d with the old\n",
        moments.size(), mid_swap, finished, untouched);
    EXPECT_GT(mid_swap, 0) << "no moment of the apply lies inside the swap";
}

}  // namespace

// The two commands a new user types first, on a machine that lacks a package: each installs
// what is missing before it builds, whichever comes first. Package queries, installs and the
// build are stand-ins on PATH; nothing is installed for real.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

void write_script(const fs::path& path, const std::string& body) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/usr/bin/env bash\n" << body;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A copy of the project's tools with a stand-in build, and stand-ins for the package tools.
class tools_scripts : public testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("tools-scripts-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        for (const char* name : {"setup", "run", "test"})
            fs::copy_file(fs::path(TEST_SOURCE_DIR) / "tools" / name, root_ / "tools" / name,
                          (fs::create_directories(root_ / "tools"), fs::copy_options::overwrite_existing));
        const std::string log = (root_ / "log").string();
        // One package is missing until the stand-in apt-get installs it.
        write_script(root_ / "bin/dpkg-query", "if [ \"${@: -1}\" = zenity ] && [ ! -e '" +
                                                   (root_ / "installed").string() +
                                                   "' ]; then exit 1; fi\necho 'install ok installed'\n");
        write_script(root_ / "bin/apt-get", "echo \"apt-get $*\" >> '" + log + "'\n[ \"$1\" != install ] || touch '" +
                                                (root_ / "installed").string() + "'\n");
        write_script(root_ / "bin/sudo", "\"$@\"\n");
        write_script(root_ / "bin/ctest", "echo ctest >> '" + log + "'\n");
        write_script(root_ / "tools/fuzz", "echo fuzz >> '" + log + "'\n");
        write_script(root_ / "tools/build", "echo build >> '" + log +
                                                "'\nmkdir -p \"$BUILD_DIR/game\"\n"
                                                "printf '#!/bin/sh\\necho \"game $*\" >> " +
                                                log +
                                                "\\n' > \"$BUILD_DIR/game/TellwickDunmarrows\"\n"
                                                "chmod +x \"$BUILD_DIR/game/TellwickDunmarrows\"\n");
    }
    void TearDown() override { fs::remove_all(root_); }

    // Runs one of the copied tools with the stand-ins first on PATH; its exit status.
    int run_tool(const std::string& name, std::vector<std::string> args = {}) {
        std::string command = "PATH='" + (root_ / "bin").string() + "':\"$PATH\" BUILD_DIR='" +
                              (root_ / "build").string() + "' '" + (root_ / "tools" / name).string() + "'";
        for (const auto& arg : args) command += " " + arg;
        command += " > /dev/null 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string log() const { return read_file(root_ / "log"); }

    fs::path root_;
};

constexpr const char* INSTALL = "apt-get install -y -qq --no-install-recommends zenity\n";

TEST_F(tools_scripts, run_first_installs_then_builds_and_starts_the_game) {
    ASSERT_EQ(run_tool("run", {"--build-info"}), 0);
    EXPECT_EQ(log(), std::string("apt-get update -qq\n") + INSTALL + "build\ngame --build-info\n");
    ASSERT_EQ(run_tool("test"), 0);  // now nothing is missing
    EXPECT_EQ(log(), std::string("apt-get update -qq\n") + INSTALL + "build\ngame --build-info\nbuild\nfuzz\nctest\n");
}

TEST_F(tools_scripts, test_first_installs_then_builds_and_tests) {
    ASSERT_EQ(run_tool("test"), 0);
    EXPECT_EQ(log(), std::string("apt-get update -qq\n") + INSTALL + "build\nfuzz\nctest\n");
    ASSERT_EQ(run_tool("run"), 0);
    EXPECT_EQ(log(), std::string("apt-get update -qq\n") + INSTALL + "build\nfuzz\nctest\nbuild\ngame \n");
}

}  // namespace

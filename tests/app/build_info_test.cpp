/*
 * Runs the built game through a shell with --build-info and compares its whole standard output and
 * its exit code, so the expected text has to change along with the version.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

std::string run_game(const std::string& args, int& exit_code) {
    std::string command = std::string(GAME_EXECUTABLE) + " " + args;
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
    int status = pclose(pipe);
    exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

}  // namespace

TEST(launch, build_info_prints_the_version) {
    int code = -1;
    EXPECT_EQ(run_game("--build-info", code), "2.35.0\n");
    EXPECT_EQ(code, 0);
}

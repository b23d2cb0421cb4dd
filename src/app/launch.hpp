#pragma once
// The program's entry: the command line, the modes that end before a window
// opens, and the assembly of the engine application.

namespace launch {

inline constexpr const char* VERSION = "2.35.0";

// Runs the program and returns the process exit code.
int run(int argc, char** argv);

}  // namespace launch

#pragma once
// Services every other module leans on: the base folder under which all game
// files, saves and logs live, the atomic file write behind every save, the
// file log and the fatal start-up error.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "support/atomic_file.hpp"
#include "support/base_folder.hpp"

namespace spdlog::sinks {
class sink;
}

namespace runtime {

// The base folder and the atomic write behind every save live in the shared kit,
// so that the modules below the start-up reach them too.
using atomic_file::temporary_path;
using atomic_file::write_atomic;
using base_folder::base_dir;
using base_folder::locate_base_dir;

inline constexpr std::string_view LATEST_LOG = "latest.log";

// The log file in `logs` of a copy started while another one owns the saves:
// "latest-<pid>.log", so the owner's latest.log keeps its lines.
std::string second_copy_log(int pid);

// The file output of the log: `logs/<file_name>`, truncated at each start, never
// coloured. Null when the folder or the file cannot be created.
std::shared_ptr<spdlog::sinks::sink> file_log_layer(std::string_view file_name = LATEST_LOG);

// Reports a fatal start-up error (standard error, logs/startup-error.txt, and
// a message box unless the run is automated) and ends the process with code 2.
[[noreturn]] void fail_startup(std::string_view message);

}  // namespace runtime

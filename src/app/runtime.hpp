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

namespace spdlog::sinks {
class sink;
}

namespace runtime {

// The base folder for an executable at `executable`: its folder, or that
// folder's `Data` subfolder when `Data/game.pak` is a regular file there.
std::filesystem::path locate_base_dir(const std::filesystem::path& executable);

// The base folder of this process, located once from /proc/self/exe.
std::filesystem::path base_dir();

// Writes `bytes` to `target` through its temporary sibling and a rename, so the
// target holds either its old or its complete new content; a failed write or
// rename leaves the old content and removes the temporary. Writers of one
// target take turns on the temporary, so two at once never mix their bytes.
std::expected<void, std::error_code> write_atomic(const std::filesystem::path& target,
                                                  std::span<const std::uint8_t> bytes);
std::expected<void, std::error_code> write_atomic(const std::filesystem::path& target,
                                                  std::string_view text);

// The temporary sibling that write_atomic writes first: the target with the
// extension `tmp` ("save/settings.json" is written through "save/settings.tmp").
std::filesystem::path temporary_path(const std::filesystem::path& target);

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

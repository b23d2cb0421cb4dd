#pragma once
// Loggers named by the module that writes: each line of the console and of logs/latest.log
// says where it comes from. They share the sinks of the default logger.
#include <memory>
#include <string>

#include <spdlog/logger.h>

namespace engine {

// The logger of a module ("render", "launch"), made from the default logger the first time a
// module asks and kept for later lines.
std::shared_ptr<spdlog::logger> module_log(const std::string& module);

}  // namespace engine

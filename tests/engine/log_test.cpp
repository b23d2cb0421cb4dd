/*
 * Checks that module loggers write under their own names and follow the default logger's sinks,
 * even after it is replaced.
 */
#include "engine/log.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

namespace {

TEST(engine_log, each_line_names_the_module_that_wrote_it) {
    std::ostringstream out;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    // %n is the logger's name and %v the bare text, so the output has no times or levels and can
    // be compared exactly.
    sink->set_pattern("%n: %v");
    // The default logger belongs to the whole process, so it is kept and put back at the end.
    const auto previous = spdlog::default_logger();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("game", sink));
    engine::module_log("render")->info("one");
    engine::module_log("launch")->info("two");
    engine::module_log("render")->info("three");
    spdlog::default_logger()->info("four");
    EXPECT_EQ(out.str(), "render: one\nlaunch: two\nrender: three\ngame: four\n");
    // A new default logger takes the module loggers along to its sinks.
    std::ostringstream later;
    auto later_sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(later);
    later_sink->set_pattern("%n: %v");
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("game", later_sink));
    engine::module_log("render")->info("five");
    EXPECT_EQ(later.str(), "render: five\n");
    // The sinks write to streams local to this test, so the default logger must not go on using
    // them afterwards.
    spdlog::set_default_logger(previous);
}

}  // namespace

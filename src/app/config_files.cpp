/*
 * Reads the two combat data files under the base folder and hands their text to the parsers in
 * combat. Both loaders take the same path: read the bytes, turn a read error into text, or return
 * the parser's result as it is. A parser's error therefore gets no file name added here.
 */
#include "app/config_files.hpp"

#include <string_view>

#include <fmt/format.h>

#include "app/packed_assets.hpp"
#include "app/runtime.hpp"

namespace config_files {

namespace {

// "config/combat.json: No such file or directory": the bare system text does not say which file.
std::string file_error_text(std::string_view relative, const packed_assets::FileError& error) {
    // A missing file gets this fixed wording, whatever message the reader supplied.
    if (error.is_not_found()) return fmt::format("{}: No such file or directory", relative);
    return fmt::format("{}: {}", relative, error.message);
}

}  // namespace

std::expected<combat::CombatConfig, std::string> load_combat_config() {
    constexpr std::string_view RELATIVE = "config/combat.json";
    const auto bytes = packed_assets::read_game_file(runtime::base_dir() / RELATIVE);
    if (!bytes) return std::unexpected(file_error_text(RELATIVE, bytes.error()));
    return combat::parse_combat_config(packed_assets::as_text(*bytes));
}

std::expected<combat::ForestData, std::string> load_forest_data() {
    constexpr std::string_view RELATIVE = "config/forest.json";
    const auto bytes = packed_assets::read_game_file(runtime::base_dir() / RELATIVE);
    if (!bytes) return std::unexpected(file_error_text(RELATIVE, bytes.error()));
    return combat::parse_forest_data(packed_assets::as_text(*bytes));
}

}  // namespace config_files

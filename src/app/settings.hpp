#pragma once
// The player's preferences: one record, kept in an engine resource and stored
// as save/settings.json (artifacts/settings-test.json in test runs).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "app/packed_assets.hpp"
#include "app/settings_state.hpp"
#include "engine/entity.hpp"

namespace engine {
class App;
}

namespace settings {

// The records themselves are in settings_state.hpp.

inline constexpr const char* UNAVAILABLE = "Settings file is unavailable.";
inline constexpr const char* UNREADABLE = "Could not read settings. Existing file kept.";
// A settings file is a few hundred bytes; a larger one than this is refused as unreadable.
inline constexpr std::uintmax_t MAX_FILE_BYTES = 1'048'576;
inline constexpr const char* NOT_SAVED = "Could not save settings. Previous values kept.";

// The settings file for this command line under `base`.
std::filesystem::path settings_path_for(std::span<const std::string> args, const std::filesystem::path& base);
// The settings file of this process (the command line is read at each call).
std::filesystem::path settings_path();

// The record a file read gives: defaults for a missing file, defaults and a
// status for an unreadable or rejected one.
Settings settings_from_read(const packed_assets::FileResult<packed_assets::Bytes>& read);
Settings load_settings(const std::filesystem::path& path);

// The file's text: all 21 keys in order, two-space indent, no final newline.
std::string serialize(const Settings& values);

// Saves `changed` to `path` and takes it into `resource` when that worked;
// a read-only resource or an out-of-range record drops the change.
void save_settings_to(Settings& resource, const Settings& changed, const std::filesystem::path& path);
void save_settings(Settings& resource, const Settings& changed);

// Loads the settings file into the `Settings` resource and registers the
// options screen's state.
struct SettingsPlugin {
    std::string name() const { return "SettingsPlugin"; }
    void build(engine::App& app);
};

}  // namespace settings

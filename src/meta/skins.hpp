#pragma once
// Character skins and skin import: the player picks a PNG in a file dialog on a worker thread,
// the file is checked and decoded there, and the next frame stores it in the profile.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "meta/profile.hpp"
#include "meta/skin_png.hpp"

namespace engine {
class App;
class World;
}  // namespace engine

namespace armory {
struct Armory;
}

namespace skins {

inline constexpr std::string_view PICKER_FAILED = "The file picker could not open. Please retry.";
inline constexpr std::string_view NOT_PNG_NAME = "Choose a PNG skin file.";
inline constexpr std::string_view UNREADABLE = "The skin file could not be read.";
inline constexpr std::string_view IN_RUN = "Finish your run before changing skins.";
inline constexpr std::string_view IMPORTED = "Skin imported. Saved on this device only.";
inline constexpr std::string_view NOT_SAVED =
    "Skin could not be saved. Your previous skin is kept. Free some storage and retry.";

// The name and size checks, the bounded read and the decode of a chosen file.
SkinResult load_skin_file(const std::filesystem::path& path);

// What a file dialog gave back.
struct DialogCancelled {};
struct DialogFailed {};
using DialogAnswer = std::variant<DialogCancelled, DialogFailed, std::filesystem::path>;

// Runs a dialog program (an argument vector, no shell) and reads the chosen path from its
// output: exit 0 with a path is a choice, exit 1 is a cancel, anything else a failure.
DialogAnswer run_file_dialog(const std::vector<std::string>& argv);
// The dialog the player sees.
std::vector<std::string> skin_dialog_command();

// Cancelled (none), a decoded skin, or an error sentence.
std::optional<SkinResult> pick_skin_file(const std::vector<std::string>& dialog = skin_dialog_command());

// The one slot through which workers hand their result to the frame; the last result wins.
struct PendingSkin {
    std::mutex lock;
    std::optional<SkinResult> content;
};
PendingSkin& pending_skin();

// The worker's body: a cancelled dialog leaves the slot alone.
void skin_import_thread(std::vector<std::string> dialog);
// Starts a detached worker; when no thread can start the armory shows the retry message.
bool start_skin_import(armory::Armory& armory, std::vector<std::string> dialog = skin_dialog_command());

// Stores a taken result in the profile and returns the armory's status sentence.
std::string store_skin(SkinResult result, bool in_run, profile::ProfileStore& store, const std::filesystem::path& path);

// Takes the slot each frame and stores a skin in the profile, or reports why not.
void apply_imported_skin(engine::World& world);

struct SkinPlugin {
    std::string name() const { return "SkinPlugin"; }
    void build(engine::App& app);
};

}  // namespace skins

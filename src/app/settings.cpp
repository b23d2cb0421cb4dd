/*
 * Loads the player's settings at start-up, keeps them as a resource and writes changes back to the
 * same path. One field list drives reading, writing and comparing. The `writable` flag links load
 * and save: a file that exists but cannot be used gives default values with the flag off, and
 * saving then does nothing, so the defaults never replace that file.
 */
#include "app/settings.hpp"

#include "app/options_screen.hpp"
#include "app/runtime.hpp"
#include "app/volume.hpp"
#include "engine/app.hpp"
#include "support/json_reader.hpp"
#include "support/json_writer.hpp"
#include "support/save_lock.hpp"
#include "test_protocol/launch_options.hpp"

namespace settings {

// `status` and `writable` are left out, as they describe this session and not the player's
// choices. A new setting must be listed here, or it is neither saved nor seen by same_values.
constexpr auto json_fields(support::json::As<Settings>) {
    using namespace support::json;
    // The file's keys in the order they are written; a missing key keeps its default.
    return fields(
        defaulted("sound", &Settings::sound), defaulted("music", &Settings::music),
        defaulted("ambient", &Settings::ambient), defaulted("master_volume", &Settings::master_volume),
        defaulted("effects_volume", &Settings::effects_volume), defaulted("music_volume", &Settings::music_volume),
        defaulted("ambient_volume", &Settings::ambient_volume), defaulted("minimap", &Settings::minimap),
        defaulted("hints", &Settings::hints), defaulted("damage_numbers", &Settings::damage_numbers),
        defaulted("boss_countdown", &Settings::boss_countdown), defaulted("sensitivity", &Settings::sensitivity),
        defaulted("invert_y", &Settings::invert_y), defaulted("fullscreen", &Settings::fullscreen),
        defaulted("vsync", &Settings::vsync), defaulted("shaders", &Settings::shaders),
        defaulted("soft_shadows", &Settings::soft_shadows), defaulted("extended_shadows", &Settings::extended_shadows),
        defaulted("reflections", &Settings::reflections), defaulted("light_shafts", &Settings::light_shafts),
        defaulted("bloom", &Settings::bloom));
}

// Both ends are included: a volume of 100 passes and 101 does not.
bool Settings::in_range() const {
    return master_volume <= 100 && effects_volume <= 100 && music_volume <= 100 && ambient_volume <= 100 &&
           sensitivity >= 25 && sensitivity <= 200;
}

// Compares the JSON texts, so two values that differ only in `status` or `writable` count as the
// same.
bool Settings::same_values(const Settings& o) const { return serialize(*this) == serialize(o); }

std::filesystem::path settings_path_for(std::span<const std::string> args, const std::filesystem::path& base) {
    return base / (launch::is_test_run(args) ? "artifacts/settings-test.json" : "save/settings.json");
}

std::filesystem::path settings_path() { return settings_path_for(launch::process_arguments(), runtime::base_dir()); }

namespace {

Settings unreadable() {
    Settings fallback;
    fallback.status = UNREADABLE;
    fallback.writable = false;
    return fallback;
}

}  // namespace

Settings settings_from_read(const packed_assets::FileResult<packed_assets::Bytes>& read) {
    Settings fallback;
    if (!read) {
        // A missing file is the normal first start and carries no error status.
        if (read.error().is_not_found()) return fallback;
        if (read.error().is_too_large() || read.error().is_not_regular()) return unreadable();
        fallback.status = UNAVAILABLE;
        fallback.writable = false;
        return fallback;
    }
    if (read->size() > MAX_FILE_BYTES) return unreadable();
    auto parsed = support::json::read<Settings>(packed_assets::as_text(*read));
    // One value out of range rejects the whole file; nothing is clamped.
    if (!parsed || !parsed->in_range()) return unreadable();
    parsed->writable = true;
    return std::move(*parsed);
}

Settings load_settings(const std::filesystem::path& path) {
    return settings_from_read(packed_assets::read_game_file(path, MAX_FILE_BYTES));
}

std::string serialize(const Settings& values) { return support::json::write_value(values); }

void save_settings_to(Settings& resource, const Settings& changed, const std::filesystem::path& path) {
    // Returns without setting a status, for instance for a sensitivity of 201.
    if (!resource.writable || !changed.in_range()) return;
    if (!runtime::write_atomic(path, serialize(changed))) {
        // The resource keeps its old values, which still match the last successful load or save.
        resource.status = NOT_SAVED;
        return;
    }
    // The assignment copies every member, so the resource's own flag is put back after it.
    const bool writable = resource.writable;
    resource = changed;
    resource.writable = writable;
    resource.status.reset();
}

void save_settings(Settings& resource, const Settings& changed) {
    save_settings_to(resource, changed, settings_path());
}

void SettingsPlugin::build(engine::App& app) {
    Settings loaded = load_settings(settings_path());
    // Checked after loading: this copy still plays with the saved values but cannot write them,
    // and this status replaces the one from the load.
    if (save_lock::held_elsewhere()) {
        loaded.writable = false;
        loaded.status = save_lock::SETTINGS_IN_USE;
    }
    app.insert_resource(std::move(loaded));
    // A menu resource inserted earlier is kept as it is.
    if (!app.world().contains_resource<SettingsMenu>()) app.init_resource<SettingsMenu>();
    options_screen::add_settings_screen(app);
    volume::add_volume_system(app);
}

}  // namespace settings

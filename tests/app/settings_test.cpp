/*
 * Checks how the settings record is written as text, read back, loaded from disk and saved. The
 * parsing tests hand text straight to settings_from_read through from_text, while the file tests
 * call load_settings and save_settings_to on paths inside a ScratchFolder. Two members beside the
 * values steer the flow: status holds a message or nothing, and writable tells whether a save may
 * touch the file. A record loaded from a refused file has the default values and writable false,
 * so a later save leaves that file as it was.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "app/settings.hpp"
#include "app_fixtures.hpp"

namespace {

using namespace app_fixtures;
using settings::Settings;

// The exact text of a default record: key order, two-space indent and no line break after the
// closing brace all count. A setting added to serialize has to be added here at the same place.
const std::string DEFAULT_FILE =
    "{\n"
    "  \"sound\": true,\n"
    "  \"music\": true,\n"
    "  \"ambient\": true,\n"
    "  \"master_volume\": 100,\n"
    "  \"effects_volume\": 100,\n"
    "  \"music_volume\": 100,\n"
    "  \"ambient_volume\": 100,\n"
    "  \"minimap\": true,\n"
    "  \"hints\": true,\n"
    "  \"damage_numbers\": true,\n"
    "  \"boss_countdown\": true,\n"
    "  \"sensitivity\": 100,\n"
    "  \"invert_y\": false,\n"
    "  \"fullscreen\": false,\n"
    "  \"vsync\": true,\n"
    "  \"shaders\": false,\n"
    "  \"soft_shadows\": true,\n"
    "  \"extended_shadows\": false,\n"
    "  \"reflections\": false,\n"
    "  \"light_shafts\": false,\n"
    "  \"bloom\": false\n"
    "}";

// Wraps the text as the bytes of a successful read, so status and writable come from the parsing
// alone and no disk is involved.
Settings from_text(std::string_view text) {
    return settings::settings_from_read(packed_assets::Bytes(text.begin(), text.end()));
}

TEST(settings, the_file_form_is_exact) {
    EXPECT_EQ(settings::serialize(Settings{}), DEFAULT_FILE);
    Settings changed;
    changed.sound = false;
    changed.master_volume = 0;
    changed.sensitivity = 200;
    changed.bloom = true;
    // Neither member belongs in the file. Both get values that differ from a fresh record, so the
    // search for "status" and the same_values comparison at the end would show it if they were
    // written or compared.
    changed.status = "never written";
    changed.writable = false;
    std::string text = settings::serialize(changed);
    EXPECT_NE(text.find("  \"sound\": false,\n"), std::string::npos);
    EXPECT_NE(text.find("  \"master_volume\": 0,\n"), std::string::npos);
    EXPECT_NE(text.find("  \"sensitivity\": 200,\n"), std::string::npos);
    // The last key has no comma after it, and nothing follows the brace.
    EXPECT_TRUE(text.ends_with("  \"bloom\": true\n}"));
    EXPECT_EQ(text.find("status"), std::string::npos);
    // What is written reads back as the same record.
    EXPECT_TRUE(from_text(text).same_values(changed));
}

TEST(settings, files_that_load) {
    Settings empty = from_text("{}");
    EXPECT_TRUE(empty.same_values(Settings{}));
    EXPECT_FALSE(empty.status);
    EXPECT_TRUE(empty.writable);

    // A missing key keeps its default, as music does, and the unknown key "colour" is passed over
    // without a message. 25 and 0 are the lowest values accepted for a sensitivity and a volume.
    Settings some = from_text("{\"sound\": false, \"colour\": \"blue\", \"sensitivity\": 25, \"master_volume\": 0}");
    EXPECT_FALSE(some.sound);
    EXPECT_TRUE(some.music);
    EXPECT_EQ(some.sensitivity, 25);
    EXPECT_EQ(some.master_volume, 0);
    EXPECT_FALSE(some.status);
    EXPECT_TRUE(some.writable);

    // White space around the object is allowed, and 200 is the highest sensitivity.
    EXPECT_EQ(from_text(" {\"sensitivity\": 200}\n").sensitivity, 200);
}

TEST(settings, files_that_are_rejected) {
    // Each text breaks one rule: range, a repeated key, type, syntax or something after the
    // object. 65536 is there because cut down to 16 bits it would become 0, a valid volume.
    for (const char* text :
         {"{\"master_volume\": 101}", "{\"sensitivity\": 24}", "{\"sensitivity\": 201}",
          "{\"sound\": true, \"sound\": false}", "{\"sound\": 1}", "{\"music_volume\": 50.5}", "{\"music_volume\": -1}",
          "{\"music_volume\": 65536}", "{} x", "[]", "", "{\"sound\": true", "{\"effects_volume\": \"50\"}"}) {
        Settings loaded = from_text(text);
        // One bad entry refuses the whole file. No value read before it is kept; the record is all
        // defaults.
        EXPECT_TRUE(loaded.same_values(Settings{})) << text;
        EXPECT_EQ(loaded.status, settings::UNREADABLE) << text;
        EXPECT_FALSE(loaded.writable) << text;
    }
}

TEST(settings, a_file_above_the_size_cap_is_refused_unread) {
    ScratchFolder base;
    const fs::path path = base.path() / "save/settings.json";
    // Valid settings padded with white space to exactly the cap still load.
    std::string text = "{\"invert_y\": true}";
    // The object is far shorter than the cap, so this pads it with spaces to exactly
    // MAX_FILE_BYTES, the largest size that still loads.
    text.resize(settings::MAX_FILE_BYTES, ' ');
    write_file(path, text);
    EXPECT_TRUE(settings::load_settings(path).invert_y);

    text.push_back(' ');
    write_file(path, text);
    // One byte over the cap is refused on both ways in: from a file on disk and from bytes already
    // read.
    for (const Settings& refused : {settings::load_settings(path), from_text(text)}) {
        EXPECT_TRUE(refused.same_values(Settings{}));
        EXPECT_EQ(refused.status, settings::UNREADABLE);
        EXPECT_FALSE(refused.writable);
    }

    // A sparse file of 64 GB: reading it whole would exhaust the memory, so its refusal shows it is not read.
    fs::resize_file(path, std::uintmax_t{64} << 30);
    EXPECT_EQ(settings::load_settings(path).status, settings::UNREADABLE);
    EXPECT_EQ(fs::file_size(path), std::uintmax_t{64} << 30) << "the file is kept";
}

TEST(settings, read_failures) {
    // A missing file is the normal first start. It gives no message and stays writable, because
    // otherwise the first save could never create the file.
    Settings absent = settings::settings_from_read(std::unexpected(
        packed_assets::FileError{packed_assets::FileError::Kind::not_found, "No such file or directory"}));
    EXPECT_FALSE(absent.status);
    EXPECT_TRUE(absent.writable);

    ScratchFolder base;
    fs::create_directories(base.path() / "save/settings.json");  // a folder in place of the file
    Settings unavailable = settings::load_settings(base.path() / "save/settings.json");
    // A read that fails gets a different message from content that is refused, but both block
    // saving.
    EXPECT_EQ(unavailable.status, settings::UNAVAILABLE);
    EXPECT_FALSE(unavailable.writable);
}

TEST(settings, a_pipe_or_a_device_in_the_files_place_is_refused_unread_and_kept) {
    ScratchFolder base;
    const fs::path path = base.path() / "save/settings.json";
    fs::create_directories(path.parent_path());
    // Opening a pipe for reading waits for a writer, and /dev/zero never ends, so a loader that
    // simply opened and read either one would not return.
    for (const bool pipe : {true, false}) {
        // On the second pass this clears the pipe of the first, so that the link can be created.
        fs::remove(path);
        if (pipe) ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
        else fs::create_symlink("/dev/zero", path);
        Settings refused = settings::load_settings(path);
        EXPECT_TRUE(refused.same_values(Settings{})) << pipe;
        EXPECT_EQ(refused.status, settings::UNREADABLE) << pipe;
        EXPECT_FALSE(refused.writable) << pipe;
        Settings changed = refused;
        changed.invert_y = true;
        // A save that moved a new file into place would replace the pipe or link, so the checks
        // look at the kind of entry left at the path.
        settings::save_settings_to(refused, changed, path);
        EXPECT_TRUE(pipe ? fs::is_fifo(path) : fs::is_symlink(path)) << "the file is kept";
    }
}

TEST(settings, saving_creates_the_file_and_takes_the_change) {
    ScratchFolder base;
    const fs::path path = base.path() / "save/settings.json";
    // Nothing has been put in the scratch folder yet, so the save below has to create the save
    // folder as well as the file.
    Settings resource = settings::load_settings(path);
    ASSERT_TRUE(resource.writable);
    Settings changed = resource;
    changed.invert_y = true;
    settings::save_settings_to(resource, changed, path);
    EXPECT_TRUE(resource.invert_y);
    EXPECT_FALSE(resource.status);
    std::string expected = DEFAULT_FILE;
    // 17 is the length of the searched text: 10 for the quoted key, 2 for the colon and space, 5
    // for false. The comma and line break after it stay.
    expected.replace(expected.find("\"invert_y\": false"), 17, "\"invert_y\": true");
    EXPECT_EQ(read_file(path), expected);
    // No temporary file may be left beside the finished one.
    EXPECT_FALSE(fs::exists(base.path() / "save/settings.tmp"));
    EXPECT_TRUE(settings::load_settings(path).same_values(resource));
}

TEST(settings, changes_are_dropped_when_not_writable_or_out_of_range) {
    ScratchFolder base;
    const fs::path path = base.path() / "save/settings.json";
    write_file(path, "{\"master_volume\": 101}");
    Settings rejected = settings::load_settings(path);
    Settings changed = rejected;
    changed.sound = false;
    settings::save_settings_to(rejected, changed, path);
    EXPECT_TRUE(rejected.sound);
    EXPECT_EQ(rejected.status, settings::UNREADABLE);
    EXPECT_EQ(read_file(path), "{\"master_volume\": 101}");

    // Here the record is writable and only the value is wrong, one above the limit of 100. The
    // unused path makes a file appear if the change gets past the range check.
    Settings fine;
    Settings too_loud = fine;
    too_loud.effects_volume = 101;
    settings::save_settings_to(fine, too_loud, base.path() / "save/other.json");
    EXPECT_EQ(fine.effects_volume, 100);
    EXPECT_FALSE(fs::exists(base.path() / "save/other.json"));
}

TEST(settings, a_failed_save_keeps_the_previous_values) {
    ScratchFolder base;
    // A plain file named save keeps the folder from being created, which makes the save fail
    // without relying on access rights.
    write_file(base.path() / "save", "a file where the folder belongs");
    Settings resource;
    Settings changed = resource;
    changed.minimap = false;
    settings::save_settings_to(resource, changed, base.path() / "save/settings.json");
    EXPECT_TRUE(resource.minimap);
    EXPECT_EQ(resource.status, settings::NOT_SAVED);
    // A failed save must not lock the record, or the retry below would be dropped.
    EXPECT_TRUE(resource.writable);

    // The next successful save clears the message.
    settings::save_settings_to(resource, changed, base.path() / "elsewhere/settings.json");
    EXPECT_FALSE(resource.minimap);
    EXPECT_FALSE(resource.status);
}

TEST(settings, a_save_that_cannot_replace_the_file_leaves_it_whole) {
    ScratchFolder base;
    const fs::path path = base.path() / "save/settings.json";
    Settings resource = settings::load_settings(path);
    Settings quiet = resource;
    quiet.music = false;
    settings::save_settings_to(resource, quiet, path);
    const std::string saved = read_file(path);

    // The disk fills up partway through the write: a file size limit, in a child process.
    EXPECT_TRUE(on_a_full_disk(16, [&] {
        // The checks return as one bool because a failed EXPECT in a child process would not count
        // in this one.
        Settings dark = resource;
        dark.shaders = true;
        settings::save_settings_to(resource, dark, path);
        return resource.status == settings::NOT_SAVED && !resource.shaders;
    })) << "the record keeps its values and says so";
    // Back in the parent, the file still holds the first save byte for byte and matches the record
    // with music off.
    EXPECT_EQ(read_file(path), saved);
    EXPECT_TRUE(settings::load_settings(path).same_values(resource));
}

TEST(settings, test_runs_use_their_own_file) {
    EXPECT_EQ(settings::settings_path_for(std::vector<std::string>{"/g/TellwickDunmarrows"}, "/g"),
              fs::path("/g/save/settings.json"));
    // Only --smoke-test of the two flags moves the file away from the player's settings;
    // --update-probe keeps the ordinary path.
    EXPECT_EQ(settings::settings_path_for(std::vector<std::string>{"/g/TellwickDunmarrows", "--smoke-test"}, "/g"),
              fs::path("/g/artifacts/settings-test.json"));
    EXPECT_EQ(settings::settings_path_for(std::vector<std::string>{"/g/TellwickDunmarrows", "--update-probe"}, "/g"),
              fs::path("/g/save/settings.json"));
}

}  // namespace

/*
 * Checks that the game refuses to start on damaged or incomplete files, naming the problem, and
 * that sound files pass. One test damages full installations and reads the exit code, standard
 * error and log of the real program; others call verify_game_files_in directly on copied or packed
 * files. The rest compare the key lists of the modules and catalogues with
 * launch::looked_up_textures, the joined list the check works from. Changes are made to copies,
 * because the generated files in GAME_BASE_DIR serve all the tests.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <set>

#include "app/game_files_check.hpp"
#include "app_fixtures.hpp"
#include "armory/armory_codex.hpp"
#include "armory/armory_collection.hpp"
#include "armory/armory_equipment.hpp"
#include "armory/armory_lobby.hpp"
#include "armory/armory_rewards.hpp"
#include "armory/armory_talents.hpp"
#include "catalogues/classes/ability_icons.hpp"
#include "catalogues/classes/ability_presentation.hpp"
#include "catalogues/classes/class_progression.hpp"
#include "catalogues/items/amulets.hpp"
#include "catalogues/items/class_gear.hpp"
#include "catalogues/items/equipment.hpp"
#include "effects/ability_visuals.hpp"
#include "effects/combat_particles.hpp"
#include "effects/vanilla_effects.hpp"
#include "hud/buff_hud.hpp"
#include "hud/hud.hpp"
#include "preview/class_models.hpp"
#include "preview/held_items.hpp"
#include "preview/preview.hpp"
#include "run_world/forest_runtime.hpp"
#include "support/json_reader.hpp"

namespace {

using namespace app_fixtures;
using nlohmann::json;

// Follows the check's own text after a line break, in standard error as in the log, and is
// compared byte for byte.
const std::string HINT =
    "Keep the EXE and its Data folder together. Extract the complete Windows ZIP and launch TellwickDunmarrows.exe.";

// Both paths count from an installation's base folder. The manifest lists the textures with path
// and size; the lock pins the version and digest it has to match.
const char* MANIFEST = "assets/tellwick/import_manifest.json";
const char* LOCK = "config/tellwick-source.json";

json read_json(const fs::path& path) { return json::parse(read_file(path)); }
void write_json(const fs::path& path, const json& value) { write_file(path, value.dump(2)); }

// Writes everything back except for the one edit, so the manifest stays well-formed and a failure
// can come only from what the case changed.
void edit_manifest(const fs::path& base, const std::function<void(json&)>& edit) {
    json manifest = read_json(base / MANIFEST);
    edit(manifest);
    write_json(base / MANIFEST, manifest);
}

// Takes the wording from the game's own reader, so the expected text follows its messages. A text
// that parses after all gives "(parsed)", which then shows up as a mismatch.
std::string json_error_of(std::string_view text) {
    auto parsed = support::json::read<launch::ImportedAssets>(text);
    return parsed ? "(parsed)" : parsed.error().describe();
}

// One way to spoil an installation. `damage` runs first, on a fresh copy; `expected` is asked
// afterwards and leaves out the common opening and the hint, which the test adds.
struct Case {
    const char* name;
    std::function<void(const fs::path& base)> damage;
    std::function<std::string(const fs::path& base)> expected;  // the check's own text
};

std::function<std::string(const fs::path&)> text(std::string expected) {
    // Captured by value, because the returned function outlives the parameter.
    return [expected](const fs::path&) { return expected; };
}

const std::vector<Case>& cases() {
    // In the second case the byte number counts from zero: the opening brace, the quoted name, the
    // colon, the space and the opening quote fill bytes 0 to 12, so the bad byte is number 13.
    static const std::vector<Case> list = {
        {"no source lock", [](const fs::path& b) { fs::remove(b / LOCK); },
         text("Source version missing: No such file or directory")},
        {"source lock not UTF-8", [](const fs::path& b) { write_file(b / LOCK, "{\"version\": \"\xFF\"}"); },
         text("Source version missing: invalid UTF-8 sequence at byte 13")},
        {"source lock without client", [](const fs::path& b) { write_file(b / LOCK, "{\"version\": \"v\"}"); },
         [](const fs::path&) {
             // error() is taken without a test, so this text has to stay one that the reader
             // refuses.
             return "Invalid source version: " +
                    support::json::read<launch::SourceLock>("{\"version\": \"v\"}").error().describe();
         }},
        {"no manifest", [](const fs::path& b) { fs::remove(b / MANIFEST); },
         text("Import manifest missing: No such file or directory")},
        {"broken manifest", [](const fs::path& b) { write_file(b / MANIFEST, "{\"version\": "); },
         [](const fs::path&) { return "Invalid import manifest: " + json_error_of("{\"version\": "); }},
        {"digest differs in letter case",
         [](const fs::path& b) {
             // Only the case of the letters changes. A comparison that ignored case would let this
             // manifest pass, so the case holds the check to an exact match.
             edit_manifest(b, [](json& m) {
                 std::string digest = m["client_sha1"];
                 for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                 m["client_sha1"] = digest;
             });
         },
         text("Assets do not match the pinned Tellwick version.")},
        {"version differs",
         [](const fs::path& b) { edit_manifest(b, [](json& m) { m["version"] = std::string(m["version"]) + " "; }); },
         text("Assets do not match the pinned Tellwick version.")},
        {"dirt and sword not listed",
         [](const fs::path& b) {
             // Two keys are gone but only dirt is named: the check ends at the first missing key,
             // and it comes to dirt before sword.
             edit_manifest(b, [](json& m) {
                 m["textures"].erase("sword");
                 m["textures"].erase("dirt");
             });
         },
         text("Texture definition missing: dirt")},
        {"path climbs out",
         [](const fs::path& b) {
             // The path leads to assets/grass.png, and that file is put there on purpose: the
             // refusal must come from the climbing path and not from a missing file.
             write_file(b / "assets/grass.png", "png");
             edit_manifest(b, [](json& m) { m["textures"]["grass_top"]["path"] = "tellwick/../grass.png"; });
         },
         text("Texture missing or path invalid: grass_top")},
        {"path outside tellwick",
         [](const fs::path& b) {
             edit_manifest(b, [](json& m) { m["textures"]["stone"]["path"] = "block/stone.png"; });
         },
         text("Texture missing or path invalid: stone")},
        {"texture file missing", [](const fs::path& b) { fs::remove(b / "assets/tellwick/block/leaves.png"); },
         text("Texture missing or path invalid: leaves")},
        {"zero width and missing file is reported as missing",
         [](const fs::path& b) {
             // Two faults at once fix the order of the checks: the file is looked for before its
             // dimensions are judged, so the zero width goes unmentioned.
             fs::remove(b / "assets/tellwick/block/log_top.png");
             edit_manifest(b, [](json& m) { m["textures"]["log_top"]["width"] = 0; });
         },
         text("Texture missing or path invalid: log_top")},
        {"zero height",
         [](const fs::path& b) { edit_manifest(b, [](json& m) { m["textures"]["dirt"]["height"] = 0; }); },
         text("Invalid texture dimensions: dirt")},
        {"player skin 64 by 32",
         [](const fs::path& b) { edit_manifest(b, [](json& m) { m["textures"]["player"]["height"] = 32; }); },
         text("Unsupported skin format: player; expected 64x64.")},
        {"zombie skin 128 by 128",
         [](const fs::path& b) {
             // Still square, and a whole multiple of the right size, yet refused: a skin has to be
             // exactly 64 by 64.
             edit_manifest(b, [](json& m) {
                 m["textures"]["zombie"]["width"] = 128;
                 m["textures"]["zombie"]["height"] = 128;
             });
         },
         text("Unsupported skin format: zombie; expected 64x64.")},
        {"an extra texture with an absolute path",
         [](const fs::path& b) {
             // The key is none the game asks for and the size is valid, so the absolute path alone
             // causes the refusal.
             edit_manifest(
                 b, [](json& m) { m["textures"]["extra"] = {{"path", "/etc/passwd"}, {"width", 1}, {"height", 1}}; });
         },
         text("Texture missing or path invalid: extra")},
        {"an extra texture that climbs",
         [](const fs::path& b) {
             // Counted from assets, one step down and three up end in the folder above the
             // installation.
             edit_manifest(b, [](json& m) {
                 m["textures"]["extra"] = {{"path", "other/../../../x.png"}, {"width", 1}, {"height", 1}};
             });
         },
         text("Texture missing or path invalid: extra")},
        // The scene's own textures end the start the same way, before any window opens.
        {"clouds not listed",
         [](const fs::path& b) { edit_manifest(b, [](json& m) { m["textures"].erase("clouds"); }); },
         text("Texture definition missing: clouds")},
        {"sun file missing", [](const fs::path& b) { fs::remove(b / "assets/tellwick/environment/sun.png"); },
         text("Texture missing or path invalid: sun")},
        {"a mob skin that is no image",
         [](const fs::path& b) { write_file(b / "assets/tellwick/entity/wolf.png", "not an image"); },
         text("Texture missing or path invalid: wolf")},
        {"a world block texture not listed",
         [](const fs::path& b) { edit_manifest(b, [](json& m) { m["textures"].erase("birch_leaves"); }); },
         text("Texture definition missing: birch_leaves")},
        // Keys looked up only once the game runs: a composed icon's source and an ability model.
        {"a composed icon's source not listed",
         [](const fs::path& b) { edit_manifest(b, [](json& m) { m["textures"].erase("cactus_top"); }); },
         text("Texture definition missing: cactus_top")},
        {"an ability model not listed",
         [](const fs::path& b) { edit_manifest(b, [](json& m) { m["textures"].erase("fx_roots"); }); },
         text("Texture definition missing: fx_roots")},
        {"a broken package", [](const fs::path& b) { write_file(b / "game.pak", "TDPAK001"); },
         text("Source version missing: Invalid resource package header")},
    };
    // The last case has the eight opening bytes of a package and no index length after them.
    // Intact loose files lie beside it, yet the start fails: a broken package is not passed over
    // in their favour.
    return list;
}

TEST(game_files_check, each_failure_stops_the_start_with_its_message) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // Each case gets its own installation, so that damage does not add up and hide a later
        // case's message behind an earlier one.
        Installation game;
        c.damage(game.base());
        const std::string message = "Game files are not ready: " + c.expected(game.base()) + "\n" + HINT;
        auto result = run_program(game.executable(), {"--unknown-test"});
        EXPECT_EQ(result.exit_code, 2);
        // Standard error must hold the message and nothing more, so any further line, such as one
        // about the odd argument, fails the case. The log has the same text without the final line
        // break.
        EXPECT_EQ(result.err, message + "\n");
        EXPECT_EQ(read_file(game.base() / "logs/startup-error.txt"), message);
    }
}

TEST(game_files_check, the_generated_game_files_pass) {
    // A default state stands for having no package, which makes the check read the loose files.
    packed_assets::PackageState absent;
    auto manifest = launch::verify_game_files_in(GAME_BASE_DIR, absent);
    // Has to be an ASSERT: the lines below reach into the manifest, which exists only on success.
    ASSERT_TRUE(manifest) << manifest.error();
    for (std::string_view key : launch::REQUIRED_TEXTURES) EXPECT_TRUE(manifest->textures.contains(std::string(key)));
    EXPECT_EQ(manifest->textures.at("player").width, 64u);
}

TEST(game_files_check, extra_textures_unusual_sizes_and_extra_keys_pass) {
    ScratchFolder base;
    fs::copy(GAME_BASE_DIR + std::string("/assets"), base.path() / "assets", fs::copy_options::recursive);
    fs::copy(GAME_BASE_DIR + std::string("/config"), base.path() / "config", fs::copy_options::recursive);
    edit_manifest(base.path(), [](json& m) {
        // No such file exists, and still the entry passes. For a key the game does not ask for,
        // only the form of the path is checked, which is why the climbing and absolute paths above
        // fail and this one does not.
        m["textures"]["zzz_extra"] = {{"path", "tellwick/not/there.png"}, {"width", 3}, {"height", 5}};
        // The 64 by 64 rule holds for skins; an item sprite may declare another size.
        m["textures"]["sword"]["width"] = 16;
        m["textures"]["sword"]["height"] = 16;
        // A doubled slash and a single dot stay inside tellwick and still lead to
        // block/grass_top.png, so they are allowed where two dots are not.
        m["textures"]["grass_top"]["path"] = "tellwick//block/./grass_top.png";
        m["note"] = "kept aside";
    });
    json lock = read_json(base.path() / LOCK);
    // A field the reader does not know must not fail the lock, whatever its type; the note in the
    // manifest tests the same there.
    lock["comment"] = {1, 2, 3};
    write_json(base.path() / LOCK, lock);
    packed_assets::PackageState absent;
    auto manifest = launch::verify_game_files_in(base.path(), absent);
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_TRUE(manifest->textures.contains("zzz_extra"));
}

// Each skin and sprite the run world looks up is required: without it the
// start ends naming it, instead of a model drawn white.
TEST(game_files_check, a_manifest_without_any_run_world_texture_fails_naming_it) {
    ScratchFolder base;
    fs::copy(GAME_BASE_DIR + std::string("/assets"), base.path() / "assets", fs::copy_options::recursive);
    fs::copy(GAME_BASE_DIR + std::string("/config"), base.path() / "config", fs::copy_options::recursive);
    // Read once and copied for each key, so exactly one key is missing at a time and the message
    // can name no other.
    const json whole = read_json(base.path() / MANIFEST);
    packed_assets::PackageState absent;
    const auto keys = forest_runtime::looked_up_textures();
    // The loop below tests only what the list holds, so a key dropped from the list would go
    // unnoticed. These are named by hand to catch that.
    for (const char* key : {"companion_wither_skeleton", "companion_copper_wolf", "companion_sword", "snow_golem",
                            "sheep", "sheep_wool", "trident_entity", "class_slime_ball"})
        EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
    for (std::string_view key : keys) {
        SCOPED_TRACE(std::string(key));
        json manifest = whole;
        // erase returns how many entries went. Anything but 1 means the key was not there to begin
        // with, and the failure below would not be due to this removal.
        ASSERT_EQ(manifest["textures"].erase(std::string(key)), 1u) << "the generated files lack it";
        write_json(base.path() / MANIFEST, manifest);
        auto result = launch::verify_game_files_in(base.path(), absent);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Texture definition missing: " + std::string(key));
    }
}

using KeyList = std::vector<std::string>;

bool holds(const KeyList& keys, std::string_view key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); }

template <class List>
KeyList strings_of(const List& list) {
    // Copies a list of another element type into a KeyList; it is enough that a string can be
    // constructed from each element.
    return KeyList(list.begin(), list.end());
}

// Each module's list joins the check: dropping a key it looks up ends the
// start naming that key, where before the window opened and the game stopped
// on the bare lookup or drew without the model.
TEST(game_files_check, a_manifest_without_a_key_of_any_module_fails_naming_it) {
    // A row drops one key, so a module with several kinds of keys has several rows. `module` only
    // labels a failure.
    struct Row {
        const char* module;
        KeyList keys;
        const char* key;
    };
    // The lists that take hud::made_at_run_time need the rule for images the game makes itself,
    // since the manifest has no entry for those.
    const std::vector<Row> rows = {
        {"hud", hud::looked_up_textures(), "cactus_top"},
        {"hud", hud::looked_up_textures(), "shield_base"},
        {"hud", hud::looked_up_textures(), "potion_overlay"},
        {"buff_hud", buff_hud::looked_up_textures(), "status_haste"},
        {"vanilla_effects", vanilla_effects::looked_up_textures(), "tnt_top"},
        {"vanilla_effects", vanilla_effects::looked_up_textures(), "explosion_3"},
        {"vanilla_effects", vanilla_effects::looked_up_textures(), "gust_11"},
        {"ability_visuals", ability_visuals::looked_up_textures(hud::made_at_run_time), "fx_roots"},
        {"ability_visuals", ability_visuals::looked_up_textures(hud::made_at_run_time), "fx_bee"},
        {"combat_particles", combat_particles::looked_up_textures(), "class_soul_particle"},
        {"preview", preview::looked_up_textures(hud::made_at_run_time), "player_tesmer"},
        {"class_models", class_models::looked_up_textures(), nullptr},
        {"armory_talents", armory_talents::looked_up_textures(), "adv_challenge_done"},
        {"armory_lobby", armory_lobby::looked_up_textures(), "gear_book"},
        {"armory_rewards", armory_rewards::looked_up_textures(), nullptr},
        {"armory_equipment", armory_equipment::looked_up_textures(), nullptr},
        {"armory_codex", armory_codex::looked_up_textures(), nullptr},
        {"armory_collection", armory_collection::looked_up_textures(), nullptr},
        {"forest_runtime", strings_of(forest_runtime::looked_up_textures()), "wolf_collar"},
    };
    ScratchFolder base;
    fs::copy(GAME_BASE_DIR + std::string("/assets"), base.path() / "assets", fs::copy_options::recursive);
    fs::copy(GAME_BASE_DIR + std::string("/config"), base.path() / "config", fs::copy_options::recursive);
    const json whole = read_json(base.path() / MANIFEST);
    const KeyList every = launch::looked_up_textures();
    packed_assets::PackageState absent;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.module);
        // An empty list would pass the loop below without testing anything, and back() needs at
        // least one key.
        ASSERT_FALSE(row.keys.empty());
        // The whole list is only compared with the joined one; the costlier proof, a check run
        // without the key, is made for a single key per row.
        for (const std::string& key : row.keys) EXPECT_TRUE(holds(every, key)) << key << " is not checked";
        // Without a named key, the list's last one stands for it.
        const std::string key = row.key ? row.key : row.keys.back();
        SCOPED_TRACE(key);
        // Guards the keys written by hand. One the module no longer lists could still fail the
        // check through another module's list, and the row would prove nothing about its own.
        ASSERT_TRUE(holds(row.keys, key));
        json manifest = whole;
        ASSERT_EQ(manifest["textures"].erase(key), 1u) << "the generated files lack it";
        write_json(base.path() / MANIFEST, manifest);
        auto result = launch::verify_game_files_in(base.path(), absent);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Texture definition missing: " + key);
    }
}

// The icon keys the catalogues name and the images their ability models use:
// each is a checked texture or an icon the game makes from checked ones, so a
// new catalogue row cannot bring in a key that stops the game later.
TEST(game_files_check, every_catalogue_icon_is_checked_or_made_from_checked_textures) {
    const KeyList every = launch::looked_up_textures();
    // A set, because several catalogue rows may share an icon and one missing key should be
    // reported once.
    std::set<std::string> named(class_progression::UPGRADE_ICONS.begin(), class_progression::UPGRADE_ICONS.end());
    for (const amulets::Definition& amulet : amulets::DEFINITIONS.get()) named.insert(amulet.icon);
    for (const equipment::Jewelry& jewel : equipment::JEWELRY.get()) named.insert(jewel.icon);
    for (const class_gear::Item& item : class_gear::ITEMS.get()) named.insert(item.icon);
    for (class_registry::ClassId c = 0; c < class_registry::STORAGE_CLASSES; ++c) {
        const auto* tree = c == 0 ? nullptr : class_progression::tree_of(c);
        // Class 0 takes its node count from LEGACY_NODES instead of a tree. Any other id without a
        // tree counts zero nodes, so gaps in the range of ids add nothing.
        const std::size_t nodes = c == 0 ? class_progression::LEGACY_NODES : tree ? tree->nodes.size() : 0;
        for (std::uint64_t n = 0; n < nodes; ++n) named.insert(class_progression::icon_title(c, n));
    }
    // An ability model shows its item's image (the arrow its entity sprite); a
    // thrown potion is composed.
    for (const ability_presentation::Profile& profile : *ability_presentation::PROFILES) {
        named.insert(profile.frames.begin(), profile.frames.end());
        for (const std::string& model : {profile.model, profile.projectile}) {
            // An empty name means there is no model to look up. Composed images are left out
            // because the manifest has no entry for them.
            if (model.empty() || model.find("potion") != std::string::npos || hud::made_at_run_time(model)) continue;
            // The name in a profile is not yet the texture key: item_model turns it into one, and
            // only the arrow bypasses that step.
            named.insert(model == "arrow" ? "arrow_entity" : held_items::item_model(model));
        }
    }
    // The tipped arrow's style is dyed from its head and base, not from its item.
    for (const auto& [key, style] : ability_icons::STYLES.get())
        if (style.source != "class_tipped_arrow") named.insert(style.source);
    for (const std::string& key : named) {
        // An image the game makes is no texture and cannot be in the list. For the ability icons,
        // the style sources gathered above are tested in its place.
        if (hud::made_at_run_time(key)) continue;
        EXPECT_TRUE(holds(every, key)) << key << " is looked up but never checked";
    }
}

TEST(game_files_check, a_valid_package_is_the_only_source) {
    ScratchFolder base;
    // The package gets the same entry paths as the loose files, such as
    // assets/tellwick/import_manifest.json, so the check can look for either in the same way.
    write_file(base.path() / "game.pak", package_of(game_files_below(GAME_BASE_DIR)));
    // Broken loose copies beside the package are never consulted.
    write_file(base.path() / LOCK, "broken");
    write_file(base.path() / MANIFEST, "broken");
    auto package = packed_assets::open_package(base.path() / "game.pak");
    // Makes sure the success below comes from the package: with any other kind, the result would
    // say nothing about reading from it.
    ASSERT_EQ(package.kind, packed_assets::PackageState::Kind::valid);
    auto manifest = launch::verify_game_files_in(base.path(), package);
    ASSERT_TRUE(manifest) << manifest.error();

    // A texture missing from the package is missing, even when it is on the disk.
    auto files = game_files_below(GAME_BASE_DIR);
    // The manifest inside the package still lists the sword; only its image is taken out. The
    // loose file written next lies exactly where the path points, so a check that fell back to the
    // disk would pass.
    files.erase("assets/tellwick/item/sword.png");
    write_file(base.path() / "assets/tellwick/item/sword.png", "png");
    // The package has to be opened again after this, because the earlier state was taken from the
    // file that still had the sword.
    write_file(base.path() / "game.pak", package_of(files));
    package = packed_assets::open_package(base.path() / "game.pak");
    auto missing = launch::verify_game_files_in(base.path(), package);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Texture missing or path invalid: sword");
}

}  // namespace

namespace {

// The modules declare their keys in static registrations; every program that links the game holds
// all of them, even one like this that calls none of those modules.
TEST(game_files_check, every_module_declaration_reaches_the_check_in_every_program) {
    const KeyList every = launch::looked_up_textures();
    // Linkers leave out an object file of a static library that nothing refers to, and its
    // registrations with it. Keys from many modules are named here so that such a loss shows.
    for (const char* key : {"status_speed", "status_luck", "status_absorption", "gear_armor_chainmail",
                            "gear_pants_netherite", "bow_pull_2", "crossbow_pull_0", "clouds", "sun", "poof_7",
                            "spider", "result_clock", "adv_challenge_done", "toast", "grass_top"})
        EXPECT_TRUE(holds(every, key)) << key;
    // Tests the order only: equal neighbours count as sorted too, so a doubled key would not fail
    // here.
    EXPECT_TRUE(std::is_sorted(every.begin(), every.end()));
}

}  // namespace

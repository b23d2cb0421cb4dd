/*
 * Checks how the audio manifest is read and which manifests may start the game. Text goes through
 * parse_audio_manifest, which yields sound paths and variant groups or an error whose message
 * starts with a fixed label. A parsed manifest then goes to check_required_groups, which looks at
 * whether the playlist and the played names lead to sounds. The two stages are separate: a group
 * may name an unknown sound and still parse, and only the second stage refuses it. The last test
 * puts the game's own manifest through both.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "run_world/forest_runtime.hpp"

using forest_runtime::check_required_groups;
using forest_runtime::parse_audio_manifest;

namespace {

// A manifest with every name the game plays, as one sound each.
std::string complete_manifest(const std::string& groups) {
    std::string sounds;
    for (const char* name :
         {"zombie_hurt", "zombie_death", "zombie_ambient", "skeleton_hurt", "skeleton_death", "skeleton_ambient",
          "spider_hurt", "spider_death", "spider_ambient", "wolf_hurt", "wolf_death", "wolf_ambient", "step",
          "step_stone", "step_gravel", "step_wood", "step_water", "splash", "theme"})
        sounds += std::string(sounds.empty() ? "" : ",") + "\"" + name + "\": {\"path\": \"s/" + name + ".ogg\"}";
    // The groups text is spliced in as it stands, so callers must pass a complete JSON object,
    // such as {} for no groups.
    return "{\"sounds\": {" + sounds + "}, \"groups\": " + groups + "}";
}

}  // namespace

TEST(forest_runtime_manifest, reads_sounds_by_path_and_groups_in_order_ignoring_other_keys) {
    const auto manifest = parse_audio_manifest(
        R"({"version": 3, "sounds": {"b": {"path": "x/b.ogg", "gain": 2}, "a": {"path": "x/a.ogg"}},
            "groups": {"g": ["b", "a", "missing"], "empty": []}})");
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->paths.at("b"), "x/b.ogg");
    EXPECT_EQ(manifest->paths.size(), 2u);
    // Parsing keeps the unknown name "missing" and the order of the list; it does not look members
    // up among the sounds.
    EXPECT_EQ(manifest->groups.at("g"), (std::vector<std::string>{"b", "a", "missing"}));
    EXPECT_TRUE(manifest->groups.at("empty").empty());
}

TEST(forest_runtime_manifest, refuses_broken_manifests_with_the_start_up_labels) {
    const struct {
        const char* text;
        const char* label;
    } cases[] = {
        {"{\"sounds\": {}, \"groups\": {}, \"x\": \"\xff\"}", "Audio import manifest"},
        // The parser's cause and where it stopped follow the label.
        {"{\"sounds\": ", "Audio metadata: EOF while parsing a value at line 1 column 12"},
        {"{\"sounds\": {}\n \"groups\": {}}", "Audio metadata: expected `,` or `}` at line 2 column 2"},
        {"{\"groups\": {}}", "missing field `sounds`"},
        {"{\"sounds\": [], \"groups\": {}}", "missing field `sounds`"},
        {"{\"sounds\": {\"a\": {\"path\": 7}}, \"groups\": {}}", "missing field `path`"},
        {"{\"sounds\": {}}", "Audio variant groups"},
        {"{\"sounds\": {}, \"groups\": {\"g\": \"a\"}}", "Audio variant groups"},
        {"{\"sounds\": {}, \"groups\": {\"g\": [1]}}", "Audio variant groups"},
    };
    for (const auto& c : cases) {
        const auto manifest = parse_audio_manifest(c.text);
        ASSERT_FALSE(manifest.has_value()) << c.text;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test and the parser's details may follow the label.
        EXPECT_EQ(manifest.error().message.rfind(c.label, 0), 0u) << manifest.error().message;
    }
}

TEST(forest_runtime_manifest, the_playlist_and_the_played_names_are_checked_at_start_up) {
    const struct {
        std::string groups;
        bool accepted;
    } cases[] = {
        {R"({"music_forest": ["theme"]})", true},
        {R"({})", false},
        {R"({"music_forest": []})", false},
        {R"({"music_forest": ["nothing"]})", false},
        {R"({"music_forest": ["theme"], "step": []})", false},
        {R"({"music_forest": ["theme"], "spider_death": ["gone"]})", false},
    };
    for (const auto& c : cases) {
        const auto manifest = parse_audio_manifest(complete_manifest(c.groups));
        // Each case has to parse, so that a refusal below can come only from the start-up check.
        ASSERT_TRUE(manifest.has_value()) << c.groups;
        EXPECT_EQ(check_required_groups(*manifest).has_value(), c.accepted) << c.groups;
    }
    auto without_voice = parse_audio_manifest(complete_manifest(R"({"music_forest": ["theme"]})"));
    // No group is called spider_death here, so the sound of that name was all that served it. The
    // "gone" case above is the reverse: the sound exists, but a group of that name with no known
    // member is still refused.
    without_voice->paths.erase("spider_death");
    EXPECT_FALSE(check_required_groups(*without_voice).has_value());
    // An empty manifest loads: the game is silent and the music, when due, finds nothing.
    const auto empty = parse_audio_manifest(R"({"sounds": {}, "groups": {}})");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(check_required_groups(*empty).has_value());
    // Having no sounds is not enough to be let through: one empty group for a played name brings
    // the refusal back.
    EXPECT_FALSE(check_required_groups(*parse_audio_manifest(R"({"sounds": {}, "groups": {"step": []}})")).has_value());
}

TEST(forest_runtime_manifest, the_shipped_manifest_passes_the_start_up_check) {
    std::ifstream in(std::string(GAME_BASE_DIR) + "/assets/tellwick/audio_manifest.json");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto manifest = parse_audio_manifest(text);
    ASSERT_TRUE(manifest.has_value());
    EXPECT_TRUE(check_required_groups(*manifest).has_value());
}

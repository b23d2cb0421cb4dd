/*
 * Registers the in-app test drivers and plays one complete forest run without a window.
 * run_headless_forest loads the configuration, applies the seed and option arguments, then repeats
 * iterate for as long as running allows. An iteration settles one choice, opens one chest, or
 * moves the body and then ticks the combat state, with HeadlessRun carrying the data from one
 * iteration to the next. When the loop ends, write_report saves the result and prints it, and the
 * won flag becomes the return value. The parsers reject bad text before the loop starts, so a
 * refused argument leaves no report.
 */
#include "validation/validation.hpp"

#include <charconv>
#include <cstdio>
#include <limits>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "app/config_files.hpp"
#include "combat/combat_calls.hpp"
#include "engine/app.hpp"
#include "meta/meta_progress.hpp"
#include "meta/profile.hpp"
#include "run/forest_run.hpp"
#include "run/navigation.hpp"
#include "run_world/forest_runtime.hpp"
#include "support/atomic_file.hpp"
#include "support/base_folder.hpp"
#include "support/number_format.hpp"
#include "support/stop.hpp"
#include "validation/class_scene.hpp"
#include "validation/combat_tests.hpp"
#include "validation/feedback_test.hpp"
#include "validation/forest_bot.hpp"
#include "validation/forest_playtest.hpp"
#include "validation/icon_audit.hpp"
#include "validation/roster_combat.hpp"
#include "validation/ui_scenarios.hpp"
#include "world/forest_map.hpp"

namespace validation {

void ValidationPlugin::build(engine::App& app) {
    // Created only when absent, so a ForestTest placed in the world before this plugin is built
    // keeps its values.
    if (!app.world().contains_resource<ForestTest>()) app.init_resource<ForestTest>();
    add_ui_scenarios(app);
    combat_tests::add_combat_tests(app);
    feedback_test::add_feedback_test(app);
    roster_combat::add_roster_combat_test(app);
    add_forest_drivers(app);
    icon_audit::add_icon_audit(app);
}

namespace {

constexpr std::string_view SEED_PREFIX = "--seed=";
constexpr std::string_view RUN_OPTIONS_PREFIX = "--run-options=";
constexpr std::string_view SEED_MESSAGE = "--seed requires a nonzero u32";

// The first match wins and later duplicates are ignored. An argument that is just the prefix, such
// as "--seed=", yields an empty string rather than none, so the parser refuses it instead of the
// default being used silently.
std::optional<std::string> argument_value(std::span<const std::string> args, std::string_view prefix) {
    for (const auto& arg : args)
        if (arg.starts_with(prefix)) return arg.substr(prefix.size());
    return std::nullopt;
}

// Decimal digits with one optional leading "+", no larger than `largest`.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t largest) {
    if (text.starts_with('+')) text.remove_prefix(1);
    // Catches both "" and a lone "+", which would otherwise pass the loop untouched and be read as
    // 0.
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after each digit keeps the value at or below the limit before the next
        // multiplication by ten, so with the 16-bit and 32-bit limits used here the 64-bit value
        // cannot wrap, however long the text is.
        if (value > largest) return std::nullopt;
    }
    return value;
}

std::string ranks_text(const combat::RunState& state) {
    std::string text = "[";
    for (std::size_t i = 0; i < state.progress.ranks.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(state.progress.ranks[i]);
    }
    return text + "]";
}

// Entries at zero health may still be in the list, so they are skipped by health and not by
// presence. Without a kind, live enemies of any kind count.
std::size_t live_enemies(const combat::RunState& state, std::optional<std::uint8_t> kind) {
    std::size_t count = 0;
    for (const auto& enemy : state.enemies)
        if (enemy.hp > 0.0f && (!kind || enemy.kind == *kind)) ++count;
    return count;
}

// Presentation queues that no screen drains in a headless run; left alone they would grow
// for the whole run.
void drain_presentation(combat::RunState& state) {
    state.cues.clear();
    state.voices.clear();
    state.sounds.clear();
    state.killed.clear();
}

// What one run needs between iterations. steps counts iterations, including those spent on choices
// and chests, so it is not a measure of simulated time. seed_given affects only the report's file
// name.
struct HeadlessRun {
    combat::CombatConfig config;
    physics::BlockWorld world;
    combat::RunState state;
    physics::PlayerMotion body;
    navigation::FlowField field;
    std::uint32_t steps = 0;
    bool seed_given = false;
};

// One iteration: a choice, a chest, or one step of the body and the run.
void iterate(HeadlessRun& run) {
    auto& state = run.state;
    const auto& p = state.progress;
    ++run.steps;
    const bool waiting =
        state.mode == combat::RunMode::Forest && (p.pending > 0 || p.loot.has_value() || !p.loot_queue.empty());
    if (waiting) {
        // One choice per iteration and no tick, so several waiting choices are worked off in
        // successive iterations before the body moves again.
        make_choice(state, run.config);
        return;
    }
    // Opening a chest uses up the iteration: the body does not step and the run does not tick
    // until the next one.
    if (open_chest_in_reach(state, run.body.position)) return;

    const Movement move = plan_movement(state, run.config, run.body.position, run.field, run.world);
    // Must be set before step_player, which moves the body with it.
    run.body.speed_multiplier = move.speed_multiplier;
    physics::step_player(run.body, move.input_x, move.input_y, move.yaw, move.jump, HEADLESS_STEP, run.world);
    // The body has already moved, so the tick works with the new position and with the same yaw
    // and step length that moved it.
    combat::tick(state, run.config, run.body.position, move.yaw, run.world, HEADLESS_STEP);
    drain_presentation(state);
    // 1800 steps of 1/30 s are 60 simulated seconds, though choices and chests also raise the
    // count. If the iteration that reaches a multiple of 1800 was one of those, it has returned
    // above and that report is skipped.
    if (run.steps % PROGRESS_EVERY == 0) {
        std::fputs((bot_line(state) + "\n").c_str(), stdout);
        std::fputs((position_line(state, run.body) + "\n").c_str(), stdout);
    }
}

// Checked before each iteration. The time limit of 1800 s equals 54000 steps of 1/30 s, so the
// limit of 150000 iterations leaves room for choices and still ends a run whose clock has stopped
// advancing.
bool running(const HeadlessRun& run) {
    return !run.state.dead && !run.state.won && run.state.elapsed < HEADLESS_TIME_LIMIT &&
           run.steps < HEADLESS_ITERATION_LIMIT;
}

void write_report(const HeadlessRun& run) {
    const support::json::Node report = forest_report(run.state, run.steps);
    const std::string pretty = support::json::write(report);
    const std::filesystem::path base = base_folder::base_dir();
    // A failure here is left to show up as a failed write below, which is ignored too.
    std::error_code ignored;
    std::filesystem::create_directories(base / "artifacts", ignored);
    // A report that cannot be written does not change the verdict.
    (void)atomic_file::write_atomic(base / report_path(run.seed_given, run.state.seed, run.state.options), pretty);
    // Printed whether or not the file was written, so the result can still be read from the
    // output.
    std::fputs(("FOREST_FULL_RUN " + compact_json(pretty) + "\n").c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

std::optional<std::string> run_options_argument(std::span<const std::string> args) {
    return argument_value(args, RUN_OPTIONS_PREFIX);
}

std::optional<std::string> seed_argument(std::span<const std::string> args) {
    return argument_value(args, SEED_PREFIX);
}

// Checks in three passes, each with its own message: every piece must be a number, there must be
// four of them, and each must be an allowed percentage. "100,125,150,200" passes. Empty text or a
// trailing comma produces an empty piece and fails the first check.
std::expected<run_rules::RunOptions, std::string> parse_run_options(std::string_view text) {
    std::vector<std::uint16_t> values;
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        const auto piece = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // The 16-bit limit makes the narrowing cast below lossless. A piece such as 65536
        // therefore fails here with the integer message, not with the range message.
        const auto value = parse_unsigned(piece, std::numeric_limits<std::uint16_t>::max());
        if (!value) return std::unexpected(std::string("Use four integer percentages"));
        values.push_back(static_cast<std::uint16_t>(*value));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (values.size() != 4) return std::unexpected(std::string("Use density,health,damage,speed"));
    // Leaves 100, 125, 150, 175 and 200. A value of 110 is in range but leaves 10 when divided by
    // 25, so it is refused.
    for (const auto value : values)
        if (value < 100 || value > 200 || value % 25 != 0)
            return std::unexpected(std::string("Use 100..200 in steps of 25"));
    // Filled by position, so the member order of RunOptions has to match the order in the text.
    return run_rules::RunOptions{values[0], values[1], values[2], values[3]};
}

// Zero is refused in the same way as malformed text, and the caller cannot tell the two apart.
// Leading zeros are accepted: "007" gives 7.
std::optional<std::uint32_t> parse_seed(std::string_view text) {
    const auto value = parse_unsigned(text, std::numeric_limits<std::uint32_t>::max());
    if (!value || *value == 0) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

std::string bot_line(const combat::RunState& state) {
    const auto& p = state.progress;
    return fmt::format("BOT {}s L{} HP{} kills{} bosses{} ranks{}", support::fixed(state.elapsed, 0), p.level,
                       support::fixed(state.hp, 0), state.kills, p.bosses_defeated, ranks_text(state));
}

// The enemy count includes the elites: ten live enemies of which two are elites print as enemies10
// elites2.
std::string position_line(const combat::RunState& state, const physics::PlayerMotion& body) {
    return fmt::format("POS {} enemies{} elites{} damage{}",
                       support::vec3(body.position.x, body.position.y, body.position.z),
                       live_enemies(state, std::nullopt), live_enemies(state, combat::KIND_ELITE),
                       support::fixed(state.damage_taken, 0));
}

support::json::Node forest_report(const combat::RunState& state, std::uint32_t steps) {
    const auto& p = state.progress;
    const auto reward =
        meta_progress::run_reward(state.elapsed, state.kills, p.bosses_defeated, state.won, 0, state.options);
    support::json::Node ranks = support::json::Node::array();
    for (const auto rank : p.ranks) ranks.push(static_cast<std::uint32_t>(rank));

    support::json::Node report = support::json::Node::object();
    report.set("boss_hp_reduced", false)
        .set("bosses", p.bosses_defeated)
        .set("chests", p.chests_opened)
        .set("dead", state.dead)
        .set("equipment", forest_runtime::equipment_json(p.equipment))
        .set("gold_collected", p.gold_earned)
        .set("guardians", p.guardians_defeated)
        .set("hp", static_cast<double>(state.hp))
        .set("invulnerability_cheat", false)
        .set("kills", state.kills)
        .set("level", p.level)
        .set("options", profile::run_options_json(state.options))
        .set("ranks", std::move(ranks))
        .set("seconds", static_cast<double>(state.elapsed))
        .set("seed", state.seed)
        .set("steps", steps)
        .set("talent_xp", profile::talent_reward_json(reward))
        .set("won", state.won);
    // Comes after the last set, when the nested objects are already attached.
    report.sort_keys();
    return report;
}

// A given seed takes priority over the options: seed 7 with changed options still gives
// forest-full-run-7.json. Without a seed, runs with any non-default options share one name.
std::filesystem::path report_path(bool seed_given, std::uint32_t seed, run_rules::RunOptions options) {
    const std::filesystem::path folder = "artifacts";
    if (seed_given) return folder / fmt::format("forest-full-run-{}.json", seed);
    if (options == run_rules::RunOptions{}) return folder / "forest-full-run.json";
    return folder / "forest-options-run.json";
}

launch::TestModes test_modes() {
    return {run_headless_forest, [](engine::App& app) { app.add_plugins(ValidationPlugin{}); },
            class_scene::add_class_scene_tests};
}

// False means either a setup that failed or a run that was not won; only the latter leaves a
// report.
bool run_headless_forest(std::span<const std::string> args) {
    HeadlessRun run;

    auto config = config_files::load_combat_config();
    if (!config) {
        std::fprintf(stderr, "%s\n", config.error().c_str());
        return false;
    }
    run.config = std::move(*config);

    // The glade does not depend on the seed; the run collides with its block world.
    const forest_map::ForestLayout layout = forest_map::generate_forest_map(run.world);
    (void)layout;

    // Needs the loaded configuration. It replaces the whole state, so the forest data, mode,
    // options and seed have to be assigned afterwards.
    run.state = combat::new_run_state(run.config, combat_calls::table());
    auto forest = config_files::load_forest_data();
    // Unlike a combat configuration error, this ends the process with code 101. The dereference
    // below relies on stop not returning.
    if (!forest) support::stop("Forest configuration: " + forest.error(), 101);
    run.state.forest = std::move(*forest);
    run.state.mode = combat::RunMode::Forest;

    if (const auto text = run_options_argument(args)) {
        const auto options = parse_run_options(*text);
        if (!options) {
            std::fprintf(stderr, "Invalid --run-options: %s\n", options.error().c_str());
            return false;
        }
        run.state.options = *options;
    }

    std::uint32_t seed = HEADLESS_SEED;
    if (const auto text = seed_argument(args)) {
        const auto parsed = parse_seed(*text);
        if (!parsed) {
            std::fprintf(stderr, "%s\n", std::string(SEED_MESSAGE).c_str());
            return false;
        }
        seed = *parsed;
        run.seed_given = true;
    }
    // The seed is stored twice: one copy stays for the report and its file name, the other is the
    // generator's starting state.
    run.state.seed = seed;
    run.state.rng = seed;

    run.body = physics::PlayerMotion{};
    // Both positions start equal, so the body has no apparent movement before its first step.
    run.body.position = run.body.previous_position = glm::vec3(0.0f, 0.0f, 2.0f);

    while (running(run)) iterate(run);
    std::fflush(stdout);
    write_report(run);
    return run.state.won;
}

}  // namespace validation

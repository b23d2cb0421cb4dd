/*
 * Turns the profile into the numbers on the rewards page and lays that page out as two panels,
 * achievements on the left and account perks on the right. The profile and the armory state are
 * only read here: the buttons carry an ArmoryAction, and every what-if sum runs on a copy of the
 * meta record. The perk panel works from one pair of ranks, chosen by shown_ranks, so points,
 * costs and buttons agree with each other while a change is queued. The icon tables that feed the
 * cards also feed the list of texture keys given to the start-up check.
 */
#include "armory/armory_rewards.hpp"

#include <algorithm>
#include <set>

#include "armory/armory_pages.hpp"
#include "armory/armory_view.hpp"
#include "catalogues/classes/class_progression.hpp"
#include "world/texture_lookup.hpp"

namespace armory_rewards {

using namespace armory_pages;
using Kind = armory::ArmoryAction::Kind;
using engine::Val;

// The list is neither sorted nor made unique. An id found in the pools of two bosses therefore
// counts twice, both in the owned count and in the target of the sixth achievement, which keeps
// the two comparable.
std::vector<std::uint32_t> class_pool_item_ids(const meta_progress::MetaProgress& meta) {
    std::vector<std::uint32_t> ids;
    for (std::uint64_t boss = 0; boss < 5; ++boss)
        for (const class_gear::Drop& drop : class_gear::pool(meta.archetype, 0, boss)) ids.push_back(drop.id);
    return ids;
}

// The rows go by position: the page reads row i together with ACHIEVEMENTS[i],
// meta.achievements[i] and ACHIEVEMENT_ICONS[i], so all four must keep the same order. The first
// three are yes-or-no goals and keep the default target of 1.
std::array<Progress, 6> achievement_progress(const profile::Profile& profile) {
    const meta_progress::MetaProgress& meta = profile.meta;
    std::array<Progress, 6> rows{};
    rows[0].value = profile.completed_runs > 0 ? 1.0f : 0.0f;
    rows[1].value = profile.wins > 0 ? 1.0f : 0.0f;
    rows[2].value = meta.bosses > 0 ? 1.0f : 0.0f;
    // Capping before the conversion keeps the value within its target, so 730 kills show as 500 /
    // 500 and the bar's fraction stops at 1.
    rows[3] = {static_cast<float>(std::min<std::uint64_t>(meta.total_kills, 500)), 500.0f};
    rows[4] = {static_cast<float>(std::min<std::uint64_t>(meta.total_chests, 10)), 10.0f};
    if (class_progression::uses_class_gear(meta)) {
        const std::vector<std::uint32_t> ids = class_pool_item_ids(meta);
        const auto& owned = meta.class_gear.owned;
        // The count walks the pool and not the owned list, so owned items from outside these pools
        // add nothing and the count cannot pass the size of the pool.
        const auto have = std::count_if(ids.begin(), ids.end(), [&](std::uint32_t id) {
            return std::find(owned.begin(), owned.end(), id) != owned.end();
        });
        // With an empty pool the target falls back to 1, so the bar divides 0 by 1 instead of 0 by
        // 0.
        rows[5] = {static_cast<float>(have), ids.empty() ? 1.0f : static_cast<float>(ids.size())};
    } else {
        rows[5] = {static_cast<float>(std::count(meta.collected.begin(), meta.collected.end(), true)), 5.0f};
    }
    return rows;
}

std::array<std::uint8_t, 2> shown_ranks(const armory::Armory& armory, const meta_progress::MetaProgress& meta) {
    if (armory.pending_perks) return {armory.pending_perks->first, armory.pending_perks->second};
    return meta.perks;
}

// The copy carries the ranks on show, so the cost includes queued ranks that are not saved yet.
// Both sums are unsigned: 30 earned against a cost of 45 would wrap to a huge number, so that case
// gives 0.
std::uint32_t available_points(const meta_progress::MetaProgress& meta, std::array<std::uint8_t, 2> ranks) {
    meta_progress::MetaProgress shown = meta;
    shown.perks = ranks;
    const std::uint32_t earned = meta_progress::perk_points(shown);
    const std::uint32_t cost = meta_progress::perk_cost(shown);
    return earned > cost ? earned - cost : 0;
}

namespace {

struct Perk {
    std::string_view icon;
    std::string_view description;
    std::string_view unlock;
};
// The index is the perk's identity throughout: it also picks the rank, the name in PERK_NAMES and
// the value that the plus and minus buttons carry.
constexpr std::array<Perk, 2> PERKS{{
    {"mending", "One extra free reroll per rank, every run.", "Complete 10 runs to unlock."},
    {"wind", "One extra banish per rank, every run.", "Win Vovovo Vuzar to unlock."},
}};
constexpr std::array<std::string_view, 6> ACHIEVEMENT_ICONS{"chest", "diamond_sword", "bone",
                                                            "sword", "chest",         "iron_chestplate"};

// Going through an integer drops the decimals, as std::to_string would print 37.0f as "37.000000".
std::string whole(float value) { return std::to_string(static_cast<std::uint64_t>(value)); }

// The frame shared by achievement and perk cards. The height is only a minimum, so longer text
// makes the card grow, and with no flex shrink a crowded column overflows its scroll panel instead
// of squashing the cards.
engine::Entity card(engine::Commands& commands, engine::Entity parent, Val width, float min_height, float padding,
                    engine::Color background, engine::Color border) {
    engine::Node node;
    node.width = width;
    node.min_height = Val::px(min_height);
    node.padding = engine::UiRect::all(Val::px(padding));
    node.border = engine::UiRect::all(Val::px(1));
    node.align_items = engine::AlignItems::Start;
    node.column_gap = Val::px(16);
    node.flex_shrink = 0.0f;
    return commands.spawn(node, engine::BackgroundColor{background}, engine::BorderColor::all(border))
        .set_parent(parent)
        .id();
}

}  // namespace

// When between_runs is false the page still shows everything, but the perk buttons are disabled,
// apart from Undo, which asks only whether something is queued.
void build_rewards_page(engine::Commands& commands, engine::Entity body, const hud::IconCache& icons,
                        const armory::Armory& armory, const profile::Profile& profile, bool between_runs) {
    const meta_progress::MetaProgress& meta = profile.meta;
    const std::array<Progress, 6> progress = achievement_progress(profile);
    const auto earned = std::count(meta.achievements.begin(), meta.achievements.end(), true);

    const engine::Entity achievements = armory_view::spawn_panel(commands, body, Val::percent(63));
    armory_view::spawn_menu_text(commands, achievements, icons, "Achievements  " + std::to_string(earned) + " / 6", 24,
                                 armory_view::LABEL);
    armory_view::spawn_menu_text(commands, achievements, icons,
                                 std::to_string(meta_progress::perk_points(meta)) + " account points earned", 16,
                                 armory_view::HEADING);
    const engine::Entity cards =
        armory_view::spawn_wrap_row(commands, armory_view::spawn_scroll_panel(commands, achievements));
    // Two cards of 48% fit on one line with 4% to spare; in a small window each card takes a line
    // of its own.
    const Val card_width = armory.width < NARROW_BELOW ? Val::percent(100) : Val::percent(48);
    for (std::size_t i = 0; i < 6; ++i) {
        const meta_progress::Achievement& row = meta_progress::ACHIEVEMENTS[i];
        // The saved flag decides whether a card is complete, not the progress worked out above,
        // which can be lower. If the sixth is done and the present class owns 3 of 12 items, the
        // card still reads "12 / 12  Complete" with a full bar.
        const bool done = meta.achievements[i];
        const engine::Entity box = card(commands, cards, card_width, 152, 16,
                                        done ? engine::Color::srgb_u8(31, 42, 25) : engine::Color::srgb_u8(24, 27, 22),
                                        done ? armory_view::TITLE : engine::Color::srgb_u8(66, 72, 57));
        armory_view::spawn_icon(commands, box, icons, ACHIEVEMENT_ICONS[i], 40);
        const engine::Entity texts = armory_view::spawn_fill_column(commands, box);
        armory_view::spawn_menu_text(commands, texts, icons,
                                     std::string(row.title) + "  |  " + std::to_string(row.perk_points) + " points", 20,
                                     done ? armory_view::TITLE : armory_view::LABEL);
        armory_view::spawn_menu_text(commands, texts, icons, std::string(row.description), 16,
                                     armory_view::LABEL_DISABLED);
        const Progress p = progress[i];
        armory_view::spawn_menu_text(
            commands, texts, icons,
            whole(done ? p.target : p.value) + " / " + whole(p.target) + (done ? "  Complete" : ""), 14,
            armory_view::LABEL_DISABLED);
        armory_view::spawn_progress_bar(commands, texts, done ? 1.0f : p.value / p.target);
    }

    const std::array<std::uint8_t, 2> ranks = shown_ranks(armory, meta);
    const engine::Entity perks = armory_view::spawn_panel(commands, body, Val::percent(37));
    armory_view::spawn_menu_text(commands, perks, icons, "Account rewards", 24, armory_view::LABEL);
    armory_view::spawn_menu_text(commands, perks, icons,
                                 std::to_string(available_points(meta, ranks)) + " points available", 20,
                                 armory_view::TITLE);
    armory_view::spawn_menu_text(commands, perks, icons, "Apply to every class. Talent Points are separate.", 14,
                                 armory_view::LABEL_DISABLED);
    const engine::Entity perk_cards =
        armory_view::spawn_wrap_row(commands, armory_view::spawn_scroll_panel(commands, perks));
    for (std::size_t i = 0; i < 2; ++i) {
        const std::uint8_t rank = ranks[i];
        // This only adds the unlock sentence; whether the plus button works is settled by
        // add_perk_rank below. The sentence in PERKS is fixed text and does not follow
        // SECOND_THOUGHTS_RUNS.
        const bool locked = i == 0 ? profile.completed_runs < meta_progress::SECOND_THOUGHTS_RUNS : profile.wins == 0;
        const engine::Entity box = card(commands, perk_cards, Val::percent(100), 120, 12,
                                        engine::Color::srgb_u8(14, 18, 12), engine::Color::srgb_u8(55, 65, 44));
        armory_view::spawn_icon(commands, box, icons, PERKS[i].icon, 48);
        const engine::Entity texts = armory_view::spawn_fill_column(commands, box);
        armory_view::spawn_menu_text(commands, texts, icons,
                                     std::string(meta_progress::PERK_NAMES[i]) + "  " + std::to_string(rank) + "/3", 20,
                                     armory_view::LABEL);
        if (locked)
            armory_view::spawn_menu_text(commands, texts, icons, std::string(PERKS[i].unlock), 14,
                                         engine::Color::srgb_u8(255, 130, 100));
        armory_view::spawn_menu_text(commands, texts, icons, std::string(PERKS[i].description), 16,
                                     armory_view::LABEL_DISABLED);
        const engine::Entity controls = armory_view::spawn_menu_row(commands, texts);
        // The price of the next rank, 15, 30 or 45 points from ranks 0, 1 and 2. It is worked out
        // here apart from meta_progress::perk_cost, so a change of prices has to reach both.
        armory_view::spawn_menu_text(
            commands, controls, icons,
            rank >= 3 ? std::string("Maximum rank") : std::to_string(15 * (rank + 1)) + " points", 14,
            armory_view::LABEL_DISABLED);
        bool can_raise = false;
        if (between_runs) {
            // The plus button is enabled exactly when adding the rank succeeds on this throwaway
            // copy. The copy starts from the ranks on show, so queued ranks count and the saved
            // record stays as it is.
            meta_progress::MetaProgress trial = meta;
            trial.perks = ranks;
            can_raise = meta_progress::add_perk_rank(trial, i, profile.completed_runs, profile.wins);
        }
        armory_view::spawn_menu_button(commands, controls, icons, "-", act(Kind::PerkRemove, i),
                                       between_runs && rank > 0);
        armory_view::spawn_menu_button(commands, controls, icons, "+", act(Kind::Perk, i), can_raise);
    }
    const engine::Entity buttons = armory_view::spawn_wrap_row(commands, perks);
    // Queued ranks that equal the saved ones, say after a plus and then a minus, leave Confirm
    // disabled while Undo stays enabled.
    armory_view::spawn_menu_button(commands, buttons, icons, "Confirm", act(Kind::ConfirmPerks),
                                   between_runs && ranks != meta.perks);
    armory_view::spawn_menu_button(commands, buttons, icons, "Undo", act(Kind::UndoPerks),
                                   armory.pending_perks.has_value());
    armory_view::spawn_menu_button(commands, buttons, icons, "Reset perks", act(Kind::ResetPerks),
                                   between_runs && (ranks[0] > 0 || ranks[1] > 0));
    armory_view::spawn_menu_text(commands, perks, icons, "3 free rerolls and 3 banishes before reward bonuses.", 12,
                                 armory_view::LABEL_DISABLED);
}

// The set sorts the keys and merges repeats, such as "chest", which two achievements use. The keys
// come from the same tables the cards draw from, so an icon changed there is covered without an
// edit here.
std::vector<std::string> looked_up_textures() {
    std::set<std::string> keys;
    const auto add = [&](std::string_view key) {
        if (!hud::made_at_run_time(key)) keys.emplace(key);
    };
    for (std::string_view icon : ACHIEVEMENT_ICONS) add(icon);
    for (const Perk& perk : PERKS) add(perk.icon);
    return {keys.begin(), keys.end()};
}

// Its keys join the start-up check.
const texture_lookup::Declared reward_keys(&looked_up_textures);

}  // namespace armory_rewards

/*
 * Wires the armory's systems into the frame and holds helpers for its menus: the scroll thumb
 * geometry and the texts for bonuses, amulets, milestones, boss times and upgrades. Input is
 * handled and the tooltip updated in Update, while the scroll thumbs follow in PostUpdate because
 * they need the sizes the layout has computed. The text helpers keep no state and build their
 * result from their arguments and fixed tables.
 */
#include "armory/armory.hpp"

#include "app/phases.hpp"
#include "armory/ability_tooltip.hpp"
#include "armory/armory_interaction.hpp"
#include "armory/armory_view.hpp"
#include "armory/gear_roster_tests.hpp"
#include "armory/menus_test.hpp"
#include "armory/native_ui_test.hpp"
#include "engine/app.hpp"
#include "engine/prelude.hpp"
#include "engine/render/visibility.hpp"
#include "engine/ui/text.hpp"
#include "engine/ui/ui_plugin.hpp"
#include "support/number_format.hpp"
#include "support/stop.hpp"
#include "test_protocol/launch_options.hpp"

namespace armory {

// Works in percent of the track. The offset is divided by the inverse scale to match the pixels of
// the node sizes: viewport 400, content 1600, offset 300 and inverse scale 0.5 mean 600 of 1200
// scrolled, so the height is 25 and the top 37.5. An overflow of 2 pixels or less hides the thumb.
ScrollThumb scroll_thumb(float viewport, float content, float offset, float inverse_scale) {
    if (!(content > viewport + 2.0f)) return {true, 0.0f, 0.0f};
    // The 8% floor keeps the thumb visible for very long content. Since the top is scaled by the
    // remaining share, the thumb still ends exactly at 100% when fully scrolled.
    const float ratio = std::clamp(viewport / content, 0.08f, 1.0f);
    // The early return guarantees that content exceeds viewport by more than 2, so the divisor
    // cannot be zero.
    const float fraction = std::clamp((offset / inverse_scale) / (content - viewport), 0.0f, 1.0f);
    return {false, ratio * 100.0f, (1.0f - ratio) * fraction * 100.0f};
}

// Collects the thumbs first and changes their nodes after the query loop, so other entities are
// not fetched for writing while the query is being walked. A hidden thumb keeps its last size and
// position.
void update_scroll_thumbs(engine::World& world) {
    struct Bar {
        engine::Entity thumb;
        ScrollThumb look;
    };
    std::vector<Bar> bars;
    for (auto [track, visibility] : world.query<const armory_view::MenuScrollTrack&, engine::Visibility&>()) {
        const auto* node = world.get<engine::ComputedNode>(track.area);
        const auto* scroll = world.get<engine::ScrollPosition>(track.area);
        if (!node || !scroll) continue;
        const ScrollThumb look =
            scroll_thumb(node->size.y, node->content_size.y, scroll->offset.y, node->inverse_scale_factor);
        const engine::Visibility wanted = look.hidden ? engine::Visibility::Hidden : engine::Visibility::Inherited;
        if (visibility != wanted) visibility = wanted;
        if (!look.hidden) bars.push_back({track.thumb, look});
    }
    for (const Bar& bar : bars)
        if (auto* thumb = world.get_mut<engine::Node>(bar.thumb)) {
            thumb->height = engine::Val::percent(bar.look.height_percent);
            thumb->top = engine::Val::percent(bar.look.top_percent);
        }
}

void ArmoryPlugin::build(engine::App& app) {
    // An Armory resource inserted before this plugin is kept, with whatever state it was given.
    if (!app.world().get_resource<Armory>()) app.insert_resource(Armory{});
    app.add_systems(engine::Update, handle_armory_input | engine::in_set<phases::MenuInput>());
    app.add_systems(engine::Update, armory_view::update_ability_tooltip | engine::in_set<phases::AfterInterface>());
    app.add_systems(engine::PostUpdate, update_scroll_thumbs | engine::in_set<phases::AfterLayout>());
    add_native_ui_test(app);
    add_gear_roster_tests(app);
    add_menus_test(app);
}

// Kinds 11, 16 and 18 are named after what they hold (experience, buff strength, DoT speed),
// the same names the amulet and equipment texts use.
const std::array<std::string_view, 19> STAT_NAMES{
    "Damage",           "Attack speed",    "Maximum health", "Critical chance", "Critical damage",
    "Damage reduction", "Health / second", "Area",           "Echo chance",     "Movement speed",
    "Pickup range",     "Experience",      "Gold",           "Treasure luck",   "Health / kill",
    "Revives",          "Buff strength",   "Lifesteal",      "DoT speed"};

// Kinds 6 and 14, health per second and per kill, are absolute amounts with two decimals; the
// others are fractions shown as percentages. Kind 0 with 0.05 gives "+5.0% Damage", kind 6 with
// 1.5 gives "+1.50 Health / second". A kind past the table leaves the name empty.
std::string bonus_line(std::uint64_t kind, float amount) {
    const std::string_view name = kind < STAT_NAMES.size() ? STAT_NAMES[kind] : std::string_view{};
    if (kind == 6 || kind == 14) return "+" + support::fixed(amount, 2) + " " + std::string(name);
    return "+" + support::fixed(static_cast<double>(amount) * 100.0, 1) + "% " + std::string(name);
}

std::string amulet_codex_name(std::optional<std::uint64_t> spell_slot) {
    if (!spell_slot) return "Shared amulet";
    return "Legendary amulet for " + std::string(progression::weapon_name(*spell_slot));
}

namespace detail {

// Class 2 differs from the shared table at position 0 only. The position must be 0 to 4; at()
// throws std::out_of_range beyond that.
PieceBonus legacy_piece_bonus(cp::ClassId class_id, std::size_t position) {
    static constexpr std::array<PieceBonus, 5> OTHERS{{{2, 0.05f}, {9, 0.03f}, {5, 0.02f}, {2, 0.1f}, {0, 0.08f}}};
    if (class_id == 2 && position == 0) return {1, 0.03f};
    return OTHERS.at(position);
}

// A node without a milestone gives an empty text. The views point at string literals, so they stay
// valid for the whole run.
std::string_view milestone_text(std::uint64_t node) {
    switch (node) {
        case 4: return "Hits cleave for 20% damage within 2 yd. Once per second.";
        case 8: return "Every eighth hit chains 40% damage to up to 3 nearby enemies. At most once per second.";
        case 12: return "Direct kills shorten all weapon cooldowns by 0.25s. Once per second.";
        case 18: return "Brace: reduce one incoming hit by 30% every 12s.";
        case 22: return "Below 30% health, halve one incoming hit every 20s.";
        case 26: return "Survive one lethal hit per run at 20% health. Grants no immunity.";
        case 32: return "Leveling up attracts XP and gold for 1s.";
        case 36: return "Every third purchased chest grants one free reroll.";
        case 40: return "Each scheduled boss defeated grants one additional banish.";
        default: return "";
    }
}

// Drops the fraction of the minute and pads to two digits: 7.5 becomes "07:00" and 12 becomes
// "12:00". Negative values and NaN give "00:00".
std::string boss_time(float minute) {
    const long whole = minute > 0.0f ? static_cast<long>(minute) : 0;
    std::string text = std::to_string(whole);
    if (text.size() < 2) text.insert(0, 2 - text.size(), '0');
    return text + ":00";
}

// Joins the name, description, effect text and closing rule with blank lines, the same separator
// tooltip_text cuts at. Whether the index is a weapon upgrade affects only the closing rule.
std::string codex_upgrade_text(std::uint64_t index, const combat::ForestData& forest) {
    const bool weapon = std::find(progression::WEAPON_UPGRADES.begin(), progression::WEAPON_UPGRADES.end(), index) !=
                        progression::WEAPON_UPGRADES.end();
    const std::string_view rule =
        weapon ? "Upgrade cards roll one bonus; Legendary cards roll up to two different bonuses. Each bonus also "
                 "grants minor damage growth."
               : "Learned during runs. Maximum rank: 8.";
    // Described as a fresh run that owns this one upgrade at rank 1.
    progression::Progress record = combat::new_progress();
    // Clears whatever ranks a new run starts with, so that the texts below reflect this upgrade
    // alone. The record is local, and no real run is touched.
    record.ranks.fill(0);
    support::at_or_stop(record.ranks, index) = 1;
    return std::string(support::at_or_stop(progression::UPGRADE_NAMES, index)) + "\n\n" +
           progression::upgrade_description(record, index, forest) + "\n\n" +
           progression::upgrade_text(record, index, forest) + "\n\n" + std::string(rule);
}

}  // namespace detail

}  // namespace armory

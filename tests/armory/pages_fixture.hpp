/*
 * Supplies tests with sample profiles, an icon cache and a small world in which a page can be
 * built and then read back. A test picks a profile, passes a build function to Menu, which queues
 * the page's entities under one body node and applies them, and then reads the tree from that
 * body. The readers share one depth-first walk, so texts and controls come out in the same order.
 * Lookups by label or kind work on the list that controls returns, not on the world, so the list
 * has to be collected again after a rebuild.
 */
#pragma once
// The armory's pages built into a world without a window: an icon cache holding a stand-in
// image for every key the pages look up, profiles from a fresh one to one after many runs,
// and readers of the spawned tree (its texts and its controls, in tree order).

#include <set>
#include <string>
#include <vector>

#include "armory/armory_state.hpp"
#include "catalogues/classes/class_progression.hpp"
#include "catalogues/items/amulets.hpp"
#include "catalogues/items/class_gear.hpp"
#include "catalogues/items/equipment.hpp"
#include "engine/assets/asset_store.hpp"
#include "engine/commands.hpp"
#include "engine/hierarchy.hpp"
#include "engine/ui/style.hpp"
#include "engine/ui/text.hpp"
#include "engine/world.hpp"
#include "hud/hud.hpp"
#include "meta/profile.hpp"
#include "run/combat.hpp"

namespace pages_fixture {

// Collects the keys in a set first, because the tables may share icons and each key should get one
// image. The images go into the caller's store and the cache keeps what the store returns for
// them, so both must be used together.
inline hud::IconCache icon_cache(engine::Assets<engine::Image>& images) {
    std::set<std::string> keys{
        "button", "button_hover",  "adv_frame", "adv_obtained", "adv_challenge",   "adv_challenge_done",
        "chest",  "diamond_sword", "bone",      "sword",        "iron_chestplate", "mending",
        "wind",   "amethyst",      "stone"};
    for (std::string_view key : class_progression::UPGRADE_ICONS) keys.emplace(key);
    for (std::string_view key : class_progression::DEFAULT_GEAR_KEYS) keys.emplace(key);
    for (const auto& legacy : class_progression::LEGACY_TALENTS) keys.emplace(legacy.icon);
    for (const class_gear::Item& item : *class_gear::ITEMS) keys.insert(item.icon);
    for (const amulets::Definition& amulet : *amulets::DEFINITIONS) keys.insert(amulet.icon);
    for (const equipment::Jewelry& row : *equipment::JEWELRY) keys.insert(row.icon);
    // Talent icons are asked for node by node, as each of the nine classes has its own node count.
    for (class_progression::ClassId c = 1; c <= 9; ++c)
        for (std::uint64_t n = 0; n < class_progression::node_count(c); ++n)
            keys.insert(class_progression::talent_icon(c, n));
    hud::IconCache icons;
    for (const std::string& key : keys)
        icons.images.emplace(key, images.add(engine::Image::filled(4, 4, {200, 200, 200, 255})));
    return icons;
}

// Learns ranks node by node, lowest index first, until the points run out.
inline void learn_greedily(profile::Profile& profile) {
    // Each pass tries one rank in every node, and passes repeat while any rank was gained, so a
    // node refused early can be taken once a later one has opened it. The call stands before "||
    // changed" on purpose: the other way round, the first success would skip the rest of the pass.
    for (bool changed = true; changed;) {
        changed = false;
        for (std::uint64_t n = 0; n < meta_progress::TALENT_NODES; ++n)
            changed = profile.meta.change_talent(n, true, profile.talent_xp) || changed;
    }
}

// A Beastkeeper after many runs: class gear collected and worn, talents learned, most of
// the codex seen, four of six achievements and a rank in both perks.
inline profile::Profile veteran(class_progression::ClassId class_id = 4) {
    profile::Profile profile = profile::default_profile();
    meta_progress::MetaProgress& meta = profile.meta;
    class_progression::select_class(meta, class_id);
    meta.name = "Brannock";
    meta.class_gear.active_classes = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::set<std::uint64_t> worn_slots;
    // Indexed by slot number, so it holds for slots 0 to 9.
    std::vector<std::uint64_t> seen_in_slot(10, 0);
    for (const class_gear::Item& item : *class_gear::ITEMS) {
        // The count goes up after the comparison, so the first three items of a slot see 0, 1 and
        // 2 and are kept, and the fourth sees 3 and is skipped. Items of other classes fail the
        // first test and are not counted.
        if (item.class_id != class_id || seen_in_slot[item.slot]++ >= 3) continue;
        meta.class_gear.owned.push_back(item.id);
        // The first item kept for a slot is worn, since insert reports success once per slot. Slot
        // 1 stays empty although its items are owned, which gives pages an owned but unworn case.
        if (worn_slots.insert(item.slot).second && item.slot != 1) meta.class_gear.equipped.push_back(item.id);
    }
    meta.class_gear.hidden_slots = {{class_id, 2}};
    // The experience must be set before learning, as every attempt to learn a rank is given it.
    profile.talent_xp = 4000;
    learn_greedily(profile);
    // Every second amulet is marked as seen (0, 2, 4 and so on) and below every third piece of
    // jewelry, so the codex has both seen and unseen entries.
    for (std::uint64_t r = 0; r < amulets::DEFINITIONS->size(); r += 2)
        meta.seen.push_back("amulet:" + std::to_string(r));
    for (std::uint64_t r = 0; r < equipment::JEWELRY->size(); r += 3)
        meta.seen.push_back("jewelry:" + std::to_string(r));
    meta.achievements = {true, true, true, true, false, false};
    meta.perks = {1, 1};
    meta.total_kills = 12000;
    meta.total_chests = 7;
    meta.bosses = 23;
    profile.completed_runs = 37;
    profile.wins = 4;
    return profile;
}

// A class still on the forest leather set: head found and worn, chest and weapon found.
inline profile::Profile leather(class_progression::ClassId class_id = 3) {
    profile::Profile profile = profile::default_profile();
    meta_progress::MetaProgress& meta = profile.meta;
    class_progression::select_class(meta, class_id);
    // Comes after select_class so that any class gear stored by then is replaced with an empty
    // collection.
    meta.class_gear = meta_progress::StoredCollection{};
    meta.collected = {true, false, false, true, true};
    // Only a piece that is also marked as collected is worn; the two lists use the same positions.
    meta.equipped = {true, false, false, false, false};
    return profile;
}

inline combat::ForestData forest() { return combat::builtin_forest_data(); }

// Member order matters here: the icons are filled from images and the body is spawned in world, so
// both sources must be declared first.
struct Menu {
    engine::World world;
    engine::Assets<engine::Image> images;
    hud::IconCache icons = icon_cache(images);
    engine::Entity body = world.spawn(engine::Node{});

    template <class Build>
    void build(Build build) {
        // What build queues reaches the world only when the queue is applied, so the tree can be
        // read after this method returns but not from inside build. Calling it again adds to the
        // same body.
        engine::CommandQueue queue;
        engine::Commands commands(world, queue);
        build(commands, body, icons);
        queue.apply(world);
    }
};

// Visits a parent before its children and the children in their stored order. The visitor must not
// change the hierarchy, because the list of children is still being read during the recursion.
inline void walk(const engine::World& world, engine::Entity at, const auto& visit) {
    visit(at);
    if (const auto* children = world.get<engine::Children>(at))
        for (engine::Entity child : *children) walk(world, child, visit);
}

// The root's own text, if it has one, comes first.
inline std::vector<std::string> texts(const engine::World& world, engine::Entity root) {
    std::vector<std::string> out;
    walk(world, root, [&](engine::Entity e) {
        if (const auto* text = world.get<engine::Text>(e)) out.push_back(text->full_text());
    });
    return out;
}

// Matches a whole text, not a part of it: "Start" is not found in "Start run".
inline bool has_text(const engine::World& world, engine::Entity root, std::string_view text) {
    const std::vector<std::string> all = texts(world, root);
    return std::find(all.begin(), all.end(), text) != all.end();
}

// Counts whole texts as has_text does, for labels that must appear a set number of times.
inline std::size_t count_text(const engine::World& world, engine::Entity root, std::string_view text) {
    const std::vector<std::string> all = texts(world, root);
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), text));
}

struct Control {
    std::string label;  // the first text under the control
    armory::ArmoryAction action;
    bool enabled = true;
    engine::Entity entity;
};

// An entity counts as a control when it carries an action. The label is the first text found in
// its subtree, itself included, and stays empty for a control with icons alone.
inline std::vector<Control> controls(const engine::World& world, engine::Entity root) {
    std::vector<Control> out;
    walk(world, root, [&](engine::Entity e) {
        const auto* action = world.get<armory::ArmoryAction>(e);
        if (!action) return;
        Control control{"", *action, true, e};
        // Without a MenuEnabled component the control counts as enabled.
        if (const auto* enabled = world.get<armory::MenuEnabled>(e)) control.enabled = enabled->enabled;
        const std::vector<std::string> inside = texts(world, e);
        if (!inside.empty()) control.label = inside.front();
        out.push_back(control);
    });
    return out;
}

// The first match in tree order wins when labels repeat. The result points into the given list, so
// that list must outlive it and stay unchanged while it is used.
inline const Control* find_control(const std::vector<Control>& all, std::string_view label) {
    for (const Control& control : all)
        if (control.label == label) return &control;
    return nullptr;
}

// 1 enabled, 0 disabled, -1 when no control has the label.
inline int state_of(const std::vector<Control>& all, std::string_view label) {
    const Control* control = find_control(all, label);
    return control ? control->enabled : -1;
}

// Compares the kind alone, so talent actions for different nodes are all returned, as copies in
// tree order.
inline std::vector<Control> with_kind(const std::vector<Control>& all, armory::ArmoryAction::Kind kind) {
    std::vector<Control> out;
    for (const Control& control : all)
        if (control.action.kind == kind) out.push_back(control);
    return out;
}

}  // namespace pages_fixture

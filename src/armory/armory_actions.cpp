/*
 * Applies one armory menu action per call to carry_out. A Run object wraps the caller's context
 * together with its own copy of the stored profile, and perform picks a handler by the action's
 * kind. Handlers write menu state such as the page, selection and message straight into the shared
 * Armory, while profile edits go to the copy and outlive the call when commit saves them. Perk
 * choices are staged in pending_perks across several actions until they are confirmed. Starting a
 * run from between runs also sends the stored profile through prepare_run into the run state.
 */
#include "armory/armory_actions.hpp"

#include <algorithm>
#include <cctype>

#include "armory/armory_details.hpp"
#include "catalogues/classes/class_progression.hpp"
#include "catalogues/items/class_gear.hpp"
#include "hud/hud.hpp"
#include "meta/profile.hpp"
#include "preview/preview.hpp"
#include "run/combat.hpp"
#include "run/forest_run.hpp"
#include "scene/gameplay_state.hpp"

namespace armory {

namespace cp = class_progression;
using Kind = ArmoryAction::Kind;

// A {class_id, slot} pair present in hidden_slots means hidden, and each successful call flips
// that. With {2, 5} listed, a call for class 2 and slot 5 removes it, and the next call adds it
// back. On false nothing has changed, so callers save only on true.
bool toggle_hidden_slot(meta_progress::MetaProgress& meta, std::uint64_t class_id, std::uint64_t slot) {
    if (slot > 7) return false;
    auto& gear = meta.class_gear;
    const bool owned = std::any_of(gear.owned.begin(), gear.owned.end(), [&](std::uint32_t id) {
        const class_gear::Item* item = class_gear::item(id);
        return item && item->class_id == class_id && item->slot == slot;
    });
    if (!owned) return false;
    const std::array<std::uint64_t, 2> pair{class_id, slot};
    // std::erase removes every equal pair, so even a list with duplicates turns to shown in one
    // call. A count of 0 means the slot was shown and has to be hidden now.
    const auto erased = std::erase(gear.hidden_slots, pair);
    if (erased == 0) gear.hidden_slots.push_back(pair);
    return true;
}

// Slots and offer details are emptied before apply_to_run, because clearing them afterwards would
// wipe anything it puts there.
void prepare_run(const profile::Profile& profile, combat::RunState& state, const combat::CombatConfig& config) {
    const auto& meta = profile.meta;
    auto& p = state.progress;
    p.permanent = meta.bonuses();
    p.slots.fill(progression::SlotUpgrades{});
    p.offer_details.fill(weapon_upgrades::UpgradeOffer{});
    p.class_of = meta.archetype;
    // Class, gear sums, compiled talents, the milestone switches and the starting abilities.
    cp::apply_to_run(meta, p);
    const std::uint64_t granted = cp::granted_upgrade(meta);
    // last_slot is a position in WEAPON_UPGRADES, not an upgrade id: a granted upgrade found third
    // gives 2. One that is not in the table falls back to 0.
    const auto slot = std::find(progression::WEAPON_UPGRADES.begin(), progression::WEAPON_UPGRADES.end(), granted);
    state.last_slot = slot == progression::WEAPON_UPGRADES.end()
                          ? 0
                          : static_cast<std::uint64_t>(slot - progression::WEAPON_UPGRADES.begin());
    // The selection is replaced before the perks are added, so a perk at rank 2 adds 2 to the
    // fresh defaults instead of piling up on the counts of the run before.
    p.selection = selection::Selection{};
    p.selection.free_rerolls += meta.perks[0];
    p.selection.banishes += meta.perks[1];
    // Stays last because max_health is handed the whole run state, so the bonuses and class must
    // already be in it.
    state.hp = forest_run::max_health(state, config);
}

namespace {

// Lives for one action. c and a refer to the caller's objects, so changes made through them stay
// even when a save fails; candidate belongs to this object and is gone with it unless commit
// stored it.
struct Run {
    ActionContext& c;
    Armory& a;
    profile::Profile candidate;

    meta_progress::MetaProgress& meta() { return candidate.meta; }

    // Chooses the text by the run state, so a handler may call it without having checked
    // between_runs() first.
    void refuse() { a.message = std::string(c.between_runs ? NOT_AVAILABLE : BETWEEN_RUNS_ONLY); }
    // Between-runs-only actions do nothing else during a run.
    bool between_runs() {
        if (!c.between_runs) a.message = std::string(BETWEEN_RUNS_ONLY);
        return c.between_runs;
    }

    // Staged perks are cleared only when confirm_perks is set and the save succeeded. A failed
    // confirmation therefore keeps them for another try, and an unrelated save, such as a rename,
    // leaves them staged.
    bool commit(bool confirm_perks = false) {
        auto saved = profile::commit_profile(c.store, candidate, c.profile_path);
        if (!saved) {
            a.message = std::string(SAVE_FAILED);
            return false;
        }
        if (confirm_perks) a.pending_perks.reset();
        a.message = std::string(SAVED);
        return true;
    }

    // Staged ranks win over the saved ones, so repeated perk presses build on each other before
    // anything is saved.
    std::pair<std::uint8_t, std::uint8_t> perk_ranks() {
        return a.pending_perks ? *a.pending_perks : std::pair{meta().perks[0], meta().perks[1]};
    }

    // Stores the selection of the page being left, then restores that of the page being entered,
    // so a.page must keep its old value until the first switch is done. Pages 1, 2 and 7 share
    // gear_position, which keeps the same piece selected when moving between them. Staged perks
    // survive only a move to page 6.
    void tab(std::uint64_t v) {
        if (v != 6) a.pending_perks.reset();
        switch (a.page) {
            case 1:
            case 2:
            case 7: a.gear_position = std::min<std::uint64_t>(a.selection, 4); break;
            case 3: a.codex_selection = a.selection; break;
            case 4: a.talent_selection = a.selection; break;
            default: break;
        }
        a.focus.reset();
        a.page = std::min(v, LAST_PAGE);
        switch (a.page) {
            case 1:
            case 2:
            case 7: a.selection = a.gear_position; break;
            case 3: a.selection = a.codex_selection; break;
            case 4: {
                const std::uint64_t count = cp::node_count(meta().archetype);
                // With no talent nodes the limit is 0, since count - 1 would wrap to the largest
                // unsigned value. With 30 nodes, a remembered 40 becomes 29.
                a.selection = std::min(a.talent_selection, count == 0 ? 0 : count - 1);
                break;
            }
            default: a.selection = cp::granted_upgrade(meta()); break;
        }
        a.canvas_offset = {0.0f, 0.0f};
        a.editing_name = false;
        a.message.clear();
    }

    // prepare_run comes after the start_run callback, so its values are the last ones written to
    // the run state. It reads the stored profile rather than the candidate, and is skipped when a
    // run was already going.
    void start() {
        const bool prepare = c.between_runs;
        if (c.start_run) c.start_run();
        a.open_over_run = false;
        a.editing_name = false;
        if (prepare) prepare_run(c.store.data, c.state, c.config);
    }

    // With a run started and neither lost nor won, the armory closes and play resumes. Otherwise
    // there is no run to go back to, so it returns to page 0. Staged perks are dropped in both
    // cases.
    void done() {
        a.pending_perks.reset();
        if (c.ui.started && !(c.state.dead || c.state.won)) {
            a.open_over_run = false;
            c.session.paused = false;
        } else {
            a.page = 0;
        }
        a.focus.reset();
        a.editing_name = false;
    }

    // Works in two presses: the first copies the saved name into the buffer and opens editing, the
    // second trims the buffer and saves it.
    void name() {
        if (!between_runs()) return;
        if (!a.editing_name) {
            a.name_buffer = meta().name;
            a.editing_name = true;
            return;
        }
        // Trimming moves a view and leaves the buffer as typed. The unsigned char casts are needed
        // because std::isspace is undefined for negative char values. "  Fox " becomes "Fox", and
        // a name of blanks alone becomes DEFAULT_NAME.
        std::string_view typed = a.name_buffer;
        while (!typed.empty() && std::isspace(static_cast<unsigned char>(typed.front()))) typed.remove_prefix(1);
        while (!typed.empty() && std::isspace(static_cast<unsigned char>(typed.back()))) typed.remove_suffix(1);
        meta().name = typed.empty() ? std::string(meta_progress::DEFAULT_NAME) : std::string(typed);
        a.editing_name = false;
        commit();
    }

    // Accepts classes 1 to 9, so the legacy class 0 cannot be chosen here. The remembered gear and
    // talent positions belong to the previous class and are zeroed along with the switch.
    void archetype(std::uint64_t v) {
        if (!between_runs()) return;
        if (v < 1 || v > 9) return refuse();
        cp::select_class(meta(), v);
        a.gear_slot = a.gear_item = 0;
        a.gear_position = a.talent_selection = 0;
        a.selection = cp::granted_upgrade(meta());
        a.canvas_offset = {0.0f, 0.0f};
        commit();
    }

    std::uint32_t shown_item(std::uint64_t position) {
        const class_gear::Item* item = cp::shown_gear(meta(), static_cast<std::size_t>(position));
        return item ? item->id : 0;
    }

    // The range test comes before the narrowing cast: 4294967297 would otherwise turn into id 1
    // and match a different item. An unknown id gives false.
    bool own_class_item(std::uint64_t id) {
        const class_gear::Item* item = id <= UINT32_MAX ? class_gear::item(static_cast<std::uint32_t>(id)) : nullptr;
        return item && item->class_id == meta().archetype;
    }

    // The selection moves to the node even when the change is turned down, so the refusal message
    // appears with that node selected.
    void talent_change(std::uint64_t v, bool learn) {
        if (!between_runs()) return;
        a.selection = v;
        if (meta().change_talent(v, learn, candidate.talent_xp)) commit();
        else a.message = std::string(learn ? LEARN_FAILED : REFUND_FAILED);
    }

    void perform(const ArmoryAction& action) {
        const std::uint64_t v = action.value;
        switch (action.kind) {
            case Kind::Tab: tab(v); break;
            case Kind::Start: start(); break;
            case Kind::Done: done(); break;
            case Kind::Options:
                if (c.between_runs) c.ui.run_options_open = true;
                break;
            case Kind::Settings:
                if (c.settings_open) *c.settings_open = true;
                break;
            case Kind::Quit: c.quit = true; break;
            case Kind::Name: name(); break;
            case Kind::Skin:
                if (!between_runs()) break;
                // Skin 3 is in the cycle only while a custom skin exists: with one, 2 goes to 3
                // and then 0; without one, 2 goes straight to 0.
                meta().skin = (meta().skin + 1) % (meta().custom_skin ? 4 : 3);
                commit();
                break;
            case Kind::UploadSkin:
                if (!between_runs()) break;
                // The hint first: a worker that cannot start replaces it with its retry message.
                a.message = std::string(IMPORT_HINT);
                if (c.import_skin) c.import_skin();
                break;
            case Kind::SkinArms:
                if (!c.between_runs || meta().skin != 3) return refuse();
                if (meta().custom_skin) {
                    meta().custom_skin->slim = !meta().custom_skin->slim;
                    commit();
                }
                break;
            case Kind::StartingAbility: break;
            case Kind::Archetype: archetype(v); break;
            case Kind::Select:
                a.selection = v;
                if (a.page == 1 || a.page == 2 || a.page == 7) a.gear_position = std::min<std::uint64_t>(v, 4);
                break;
            case Kind::Gear: {
                // Positions above 4 are clamped, not refused. Under class gear the position is
                // also translated to a gear slot and the id of the shown item, 0 if there is none.
                // From page 0 this opens page 1 as well.
                const std::uint64_t p = std::min<std::uint64_t>(v, 4);
                a.selection = a.gear_position = p;
                if (cp::uses_class_gear(meta())) {
                    a.gear_slot = cp::DISPLAY_SLOTS[p];
                    a.gear_item = shown_item(p);
                }
                if (a.page == 0) {
                    a.page = 1;
                    a.focus.reset();
                }
                break;
            }
            case Kind::Equip:
                if (!between_runs()) break;
                // v is a display position from 0 to 4, and the range test must come first because
                // slot_collected is called with it.
                if (v > 4 || !cp::slot_collected(meta(), static_cast<std::size_t>(v))) return refuse();
                a.selection = v;
                if (armory_details::equip_position(meta(), static_cast<std::size_t>(v))) commit();
                break;
            case Kind::ClassGearSlot: {
                // Slots 8 and 9 can be browsed here although toggle_hidden_slot rejects them. The
                // first table item of the class in that slot is preselected, or 0 if there is
                // none.
                if (v > 9) return refuse();
                a.gear_slot = v;
                a.gear_item = 0;
                for (const class_gear::Item& item : *class_gear::ITEMS)
                    if (item.class_id == meta().archetype && item.slot == v) {
                        a.gear_item = item.id;
                        break;
                    }
                break;
            }
            case Kind::ClassGearItem:
                if (!own_class_item(v)) return refuse();
                a.gear_item = static_cast<std::uint32_t>(v);
                break;
            case Kind::EquipClassGear:
                if (!between_runs()) break;
                if (!own_class_item(v)) return refuse();
                a.gear_item = static_cast<std::uint32_t>(v);
                if (meta().class_gear.equip(static_cast<std::uint32_t>(v))) commit();
                break;
            case Kind::CosmeticClassGear:
                if (!between_runs()) break;
                if (toggle_hidden_slot(meta(), meta().archetype, v)) commit();
                break;
            case Kind::Cosmetic:
                if (!between_runs()) break;
                // v is a display position, unlike CosmeticClassGear, where it is the gear slot
                // itself; DISPLAY_SLOTS translates it for class gear. Position 4 can be equipped
                // but has no look to toggle.
                if (v > 3 || !cp::slot_collected(meta(), static_cast<std::size_t>(v))) return refuse();
                if (cp::uses_class_gear(meta())) {
                    if (toggle_hidden_slot(meta(), meta().archetype, cp::DISPLAY_SLOTS[v])) commit();
                } else {
                    meta().visible[v] = !meta().visible[v];
                    commit();
                }
                break;
            case Kind::Talent:
                if (c.secondary) return talent_change(v, false);
                a.selection = a.talent_selection = v;
                a.message.clear();
                break;
            case Kind::LearnTalent: talent_change(v, true); break;
            case Kind::RefundTalent: talent_change(v, false); break;
            case Kind::ResetTalents:
                if (!between_runs()) break;
                // Ranks are zeroed in place, so the vector keeps its length and stays indexed by
                // node.
                std::fill(meta().talents.begin(), meta().talents.end(), std::uint8_t{0});
                commit();
                break;
            case Kind::Spec:
                if (!between_runs()) break;
                if (cp::select_spec(meta(), v, candidate.talent_xp)) commit();
                break;
            case Kind::Perk: {
                if (!between_runs()) break;
                const auto ranks = perk_ranks();
                // The staged ranks go into the candidate so that add_perk_rank judges them rather
                // than the saved ones. The result returns to pending_perks without a commit, and
                // the candidate is discarded.
                meta().perks = {ranks.first, ranks.second};
                if (meta_progress::add_perk_rank(meta(), v, c.store.data.completed_runs, c.store.data.wins)) {
                    a.pending_perks = std::pair{meta().perks[0], meta().perks[1]};
                    a.message = std::string(PERK_CHANGED);
                } else {
                    a.message = std::string(PERK_FAILED);
                }
                break;
            }
            case Kind::PerkRemove: {
                if (!between_runs()) break;
                if (v >= 2) return refuse();
                auto ranks = perk_ranks();
                std::uint8_t& rank = v == 0 ? ranks.first : ranks.second;
                // Stops at 0, because an 8-bit rank would wrap from 0 to 255. From ranks {2, 1},
                // removing perk 0 stages {1, 1}.
                rank = rank > 0 ? rank - 1 : 0;
                a.pending_perks = ranks;
                break;
            }
            case Kind::ConfirmPerks:
                if (!between_runs() || !a.pending_perks) break;
                meta().perks = {a.pending_perks->first, a.pending_perks->second};
                commit(true);
                break;
            case Kind::UndoPerks:
                a.pending_perks.reset();
                a.message.clear();
                break;
            case Kind::ResetPerks:
                // Stages zero ranks; the saved ones stay in force until ConfirmPerks.
                if (between_runs()) a.pending_perks = std::pair<std::uint8_t, std::uint8_t>{0, 0};
                break;
            case Kind::Rotate:
                // A step of -1 takes a yaw of 0.9 to 0.45.
                if (c.preview) c.preview->yaw += static_cast<float>(action.rotate_step()) * 0.45f;
                break;
            case Kind::Branch:
                a.branch = std::min<std::uint64_t>(v, 2);
                a.canvas_offset = {0.0f, 0.0f};
                break;
        }
    }
};

}  // namespace

void carry_out(ActionContext& context, const ArmoryAction& action) {
    // The candidate: a deep copy of the stored profile, kept only when saved.
    Run run{context, context.armory, context.store.data};
    run.perform(action);
}

}  // namespace armory

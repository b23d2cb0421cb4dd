/*
 * Moves data both ways between the stored profile and the run. On the way in, carry_into_run
 * writes class, perks and health into a run that has not begun; on the way out, the run's
 * discoveries move to MetaRuntime::pending, are credited to a copy of the profile, and leave the
 * list once that copy is committed. `applied` and `area` record which run epoch last took the
 * profile, and both the fixed-step system and the per-frame update read and set them, so a started
 * run is given its build once. Receipts kept in the profile make crediting repeatable: the same
 * find handed in again changes nothing.
 */
#include "meta/meta_runtime.hpp"

#include <algorithm>
#include <set>

#include <spdlog/spdlog.h>

#include "app/phases.hpp"
#include "catalogues/items/class_gear.hpp"
#include "engine/app.hpp"
#include "engine/time.hpp"
#include "engine/world.hpp"
#include "meta/results_test.hpp"
#include "meta/run_results.hpp"
#include "run/forest_run.hpp"
#include "test_protocol/launch_options.hpp"

namespace meta_progress {

namespace {

template <class T>
bool contains(const std::vector<T>& list, const T& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::string first_line(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// A drop is credited only when it is one whole, well-formed drop of its own class.
bool gear_drop_valid(const combat::GearDrop& drop) {
    if (drop.class_of < 1 || drop.class_of > 9) return false;
    // The set drops repeats, so a size difference means some id came twice: items {4, 4} give a
    // set of 1 against a list of 2, and the whole drop is refused.
    std::set<std::uint32_t> distinct(drop.items.begin(), drop.items.end());
    if (distinct.size() != drop.items.size()) return false;
    return std::all_of(drop.items.begin(), drop.items.end(), [&](std::uint32_t id) {
        const class_gear::Item* item = class_gear::item(id);
        return item && item->class_id == drop.class_of;
    });
}

// The visitor that credit_pending hands to std::visit, with one overload for each kind of
// discovery; a new kind needs its own overload here or the visit does not compile. It changes only
// the profile copy and the toast list it refers to, so dropping both undoes everything it did.
struct Crediting {
    profile::Profile& copy;
    std::vector<toasts::Toast>& toasts;

    void operator()(const combat::RunEnd& end) {
        MetaProgress& meta = copy.meta;
        // The receipt is looked up before any counter moves. Without it, a run end left pending
        // after a failed save and then met again in a saved profile would add its kills and chests
        // twice.
        if (contains(meta.run_receipts, end.run_id)) return;
        meta.run_receipts.push_back(end.run_id);
        meta.total_kills = support_add(meta.total_kills, end.kills);
        meta.total_chests = support_add(meta.total_chests, end.chests);
        meta.best_seconds = std::max(meta.best_seconds, end.seconds);
    }

    void operator()(const combat::GearDrop& drop) {
        auto& gear = copy.meta.class_gear;
        // A malformed drop leaves no receipt and no items. Receipts guard the drop as a whole,
        // while `owned` guards each item: a new drop of two items, one of them already owned, adds
        // one item and shows one toast.
        if (!gear_drop_valid(drop) || contains(gear.receipts, drop.key)) return;
        gear.receipts.push_back(drop.key);
        for (std::uint32_t id : drop.items) {
            if (contains(gear.owned, id)) continue;
            gear.owned.push_back(id);
            // The lookup cannot be null here, because gear_drop_valid has already found every id
            // of this drop in the catalogue.
            const class_gear::Item* item = class_gear::item(id);
            toasts.push_back({"Equipment collected!", item->name, item->icon});
        }
    }

    void operator()(const combat::BossKill& kill) {
        MetaProgress& meta = copy.meta;
        // The receipt and the boss count come before the class test below, so a kill by any class
        // from 0 to 9 counts once, while only classes 0 to 2 go on to the leather pieces.
        if (kill.class_of > 9 || contains(meta.boss_receipts, kill.key)) return;
        meta.boss_receipts.push_back(kill.key);
        meta.bosses = support_add(meta.bosses, 1);
        // The leather pieces belong to the first three classes' own builds, so the copy is
        // switched to the class that won the fight and back.
        if (kill.class_of > 2 || meta.class_gear.legacy_imported) return;
        const std::uint64_t previous = meta.archetype;
        class_progression::select_class(meta, kill.class_of);
        std::optional<toasts::Toast> found;
        // The row is tested first because it indexes `collected`; a row above 4 must not reach the
        // array. A piece already collected gives no second toast.
        if (kill.boss_row <= 4 && kill.bonus && !meta.collected[kill.boss_row]) {
            meta.collected[kill.boss_row] = true;
            // Built before the class is switched back, so that the name and icon are looked up
            // while the record is still on the class that won.
            found = toasts::Toast{"Boss loot acquired!", class_progression::gear_names(meta)[kill.boss_row],
                                  class_progression::gear_keys(meta)[kill.boss_row]};
        }
        class_progression::select_class(meta, previous);
        if (found) toasts.push_back(std::move(*found));
    }

    void operator()(const combat::CodexOffered& seen) { copy.meta.mark_seen(seen.key); }

    void operator()(const combat::CodexTaken& taken) {
        // The prefix keeps a taken entry apart from the same entry merely offered: key "x" is
        // marked as "x" when seen and as "owned:x" when taken, so having seen an item does not
        // suppress its collection toast.
        if (!copy.meta.mark_seen("owned:" + taken.key)) return;
        toasts.push_back({"New item collected!", first_line(taken.name), taken.icon});
    }

    static std::uint64_t support_add(std::uint64_t value, std::uint64_t amount) {
        // Compares against the room left instead of adding first, since an unsigned sum would
        // wrap. With value at the maximum less 1 and amount 3, the value exceeds the maximum less
        // 3, so the result stays at the maximum.
        return value > UINT64_MAX - amount ? UINT64_MAX : value + amount;
    }
};

bool forest_equipment_complete(const MetaProgress& meta) {
    // Classes with their own gear must own every item in the pools of bosses 0 to 4; the others
    // need all of the `collected` flags. The answer therefore depends on the class selected at the
    // moment.
    if (meta.archetype >= 1 && meta.archetype <= 9 && class_progression::uses_class_gear(meta)) {
        for (std::uint64_t boss = 0; boss < 5; ++boss)
            for (const class_gear::Drop& drop : class_gear::pool(meta.archetype, 0, boss))
                if (!contains(meta.class_gear.owned, drop.id)) return false;
        return true;
    }
    return std::all_of(meta.collected.begin(), meta.collected.end(), [](bool c) { return c; });
}

}  // namespace

void carry_into_run(const profile::Profile& profile, combat::RunState& state, const combat::CombatConfig& config) {
    const MetaProgress& meta = profile.meta;
    // The compiled build sets the class, bonuses, tree switches, blade flag and starter ranks.
    class_progression::apply_to_run(meta, state.progress);
    // From the fresh run's counts, so a run still waiting in the menus can take it again.
    const selection::Selection fresh;
    state.progress.selection.free_rerolls = fresh.free_rerolls + meta.perks[0];
    state.progress.selection.banishes = fresh.banishes + meta.perks[1];
    // Health comes last, because max_health takes the state that the build has just been applied
    // to. It overwrites the current value, so calling this in the middle of a run would also
    // refill the player.
    state.hp = forest_run::max_health(state, config);
}

std::vector<std::size_t> update_achievements(MetaProgress& meta, std::uint64_t completed_runs, std::uint64_t wins) {
    // The order here is the order of the saved flags and of the ACHIEVEMENTS titles, so entries
    // must not be moved. The limits are reached at 500 kills and 10 chests.
    const std::array<bool, 6> holds{completed_runs != 0,   wins != 0,
                                    meta.bosses != 0,      meta.total_kills > 499,
                                    meta.total_chests > 9, forest_equipment_complete(meta)};
    std::vector<std::size_t> earned;
    for (std::size_t i = 0; i < holds.size(); ++i) {
        // Flags are set and never cleared here: the equipment achievement stays earned after a
        // switch to a class whose gear is incomplete.
        if (!holds[i] || meta.achievements[i]) continue;
        meta.achievements[i] = true;
        earned.push_back(i);
    }
    return earned;
}

CreditResult credit_pending(profile::ProfileStore& store, std::vector<combat::Discovery>& pending,
                            const std::filesystem::path& path) {
    CreditResult result;
    // All crediting happens on this copy. If the commit fails, the store and `pending` are as they
    // were, and the next call works out the same credits again.
    profile::Profile copy = store.data;
    Crediting crediting{copy, result.toasts};
    for (const combat::Discovery& entry : pending) std::visit(crediting, entry);
    for (std::size_t index : update_achievements(copy.meta, copy.completed_runs, copy.wins))
        result.toasts.push_back({"Achievement earned!", std::string(ACHIEVEMENTS[index].title), "gold"});
    // Achievements are checked even with nothing pending, because completed runs and wins are
    // credited outside this function. A batch made only of repeats still goes on to commit, which
    // is what empties the list.
    if (pending.empty() && result.toasts.empty()) return result;
    result.attempted = true;
    if (auto committed = profile::commit_profile(store, std::move(copy), path); !committed) {
        spdlog::warn("Meta progress save: {}", committed.error());
        // The retry will produce these toasts again, so showing them now would announce them
        // twice.
        result.toasts.clear();
        return result;
    }
    result.saved = true;
    pending.clear();
    return result;
}

bool run_waiting(const combat::RunState& state, const hud::UiState* ui) {
    // Without a UI state there are no menus to wait in, so the answer is false. The exact
    // comparison with zero holds only until the first tick advances the clock.
    return ui && !ui->started && !state.dead && !state.won && state.elapsed == 0.0f;
}

void step_meta(MetaRuntime& runtime, combat::RunState& state, profile::ProfileStore& store,
               const combat::CombatConfig& config, bool plays_run_without_menus, float now,
               const std::filesystem::path& path, toasts::Toasts* queue, bool waiting) {
    if (plays_run_without_menus) {
        state.discoveries.clear();
        return;
    }
    // A waiting run takes the profile every frame, to follow armory changes. Once started it takes
    // it only if its epoch is new.
    if (!runtime.applied || runtime.area != state.epoch || waiting) {
        carry_into_run(store.data, state, config);
        runtime.applied = true;
        runtime.area = state.epoch;
    }
    // Finds leave the run every frame, even while saving is paused below, so a run reset in the
    // meantime cannot lose them.
    std::move(state.discoveries.begin(), state.discoveries.end(), std::back_inserter(runtime.pending));
    state.discoveries.clear();
    if (now < runtime.next_at) return;
    // A read-only store stays so for the whole process: no commit could ever succeed, so none
    // is tried, and the player's finds stay pending. It is said once, when there is something
    // to credit.
    if (!store.writable) {
        if (!runtime.pending.empty() && !runtime.read_only_told) {
            spdlog::warn("Meta progress save: {}", profile::REFUSED_COMMIT);
            runtime.read_only_told = true;
        }
        return;
    }
    CreditResult credited = credit_pending(store, runtime.pending, path);
    if (!credited.attempted) return;
    // The pause follows success and failure alike: an attempt at 12.0 seconds allows the next at
    // 13.0. A failing disk is not tried every frame, and finds made in between share one write.
    runtime.next_at = now + 1.0f;
    if (!queue) return;
    for (toasts::Toast& toast : credited.toasts)
        queue->push(std::move(toast.title), std::move(toast.message), std::move(toast.icon));
}

namespace {

struct Frame {
    MetaRuntime* runtime;
    combat::RunState* state;
    profile::ProfileStore* store;
    const combat::CombatConfig* config;
};

std::optional<Frame> frame_of(engine::World& world) {
    Frame f{world.get_resource<MetaRuntime>(), world.get_resource<combat::RunState>(),
            world.get_resource<profile::ProfileStore>(), world.get_resource<combat::CombatConfig>()};
    // All four resources are needed, so a world lacking one skips the frame. The toast queue and
    // UI state are optional and are passed on as null.
    if (!f.runtime || !f.state || !f.store || !f.config) return std::nullopt;
    return f;
}

void update_meta(engine::World& world) {
    const std::optional<Frame> f = frame_of(world);
    if (!f) return;
    const launch::LaunchOptions options = world.resource_or_default<launch::LaunchOptions>();
    const float now = world.resource<engine::Time<>>().elapsed_secs();
    step_meta(*f->runtime, *f->state, *f->store, *f->config, options.plays_run_without_menus(), now,
              profile::profile_path(options), world.get_resource<toasts::Toasts>(),
              run_waiting(*f->state, world.get_resource<hud::UiState>()));
}

// A run reset in the fixed step takes the profile before its first tick.
void carry_meta_into_new_run(engine::World& world) {
    const std::optional<Frame> f = frame_of(world);
    if (!f || world.resource_or_default<launch::LaunchOptions>().plays_run_without_menus()) return;
    MetaRuntime& runtime = *f->runtime;
    // The same pair that step_meta tests: whichever system meets the new epoch first carries the
    // profile, and the other then leaves a started run alone.
    if (runtime.applied && runtime.area == f->state->epoch) return;
    carry_into_run(f->store->data, *f->state, *f->config);
    runtime.applied = true;
    runtime.area = f->state->epoch;
}

}  // namespace

void MetaPlugin::build(engine::App& app) {
    app.init_resource<MetaRuntime>();
    results_test::add_results_test(app);
    app.add_systems(engine::FixedUpdate, carry_meta_into_new_run | engine::in_set<phases::AfterTick>());
    // Before the menus, so that the armory reads and changes a profile that already holds this frame's credits.
    app.add_systems(engine::Update, update_meta | engine::in_set<phases::Presentation>());
    app.add_systems(engine::Update, run_results::update_results_screen | engine::in_set<phases::Interface>());
    // After layout, so the positions checked are those of this frame's window.
    app.add_systems(engine::PostUpdate, run_results::check_results_layout | engine::in_set<phases::AfterLayout>());
}

}  // namespace meta_progress

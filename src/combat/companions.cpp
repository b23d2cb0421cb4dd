/*
 * Keeps the player's companions in step with talents and summons, moves them, and lets them
 * attack. Each update first corrects the companion list, then takes the companions one by one:
 * choose a target, walk, store the result, strike. Melee companions hit at once through
 * companion_hit, while those with a missile slot add a missile to the run's extras. Companion_hit
 * rolls the critical, deals the damage and then applies the talent effects meant for companion
 * hits. Damage calls receive the whole run state, so positions and list entries are copied or
 * looked up again around them.
 */
#include "combat/companions.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "catalogues/items/arsenal.hpp"
#include "combat/amulet_combat.hpp"
#include "run/forest_run.hpp"
#include "run/navigation.hpp"
#include "run/physics.hpp"
#include "run/progression.hpp"
#include "support/float_order.hpp"
#include "support/stop.hpp"

namespace companions {

namespace {

using class_combat::extras;

constexpr float WALK_SPEED = 5.5f;
// Compared with the length of the whole list, so granted companions take up places too: with 3
// granted, at most 13 summoned ones fit.
constexpr std::size_t MAX_SUMMONED = 16;

// An empty result marks a melee companion; the update uses it to choose reach, destination and
// kind of attack.
std::optional<std::uint64_t> missile_slot(const PetRecord& record) {
    const auto& by_spell = arsenal::BY_SPELL.get();
    const auto found = by_spell.find(record.projectile_spell);
    if (found == by_spell.end()) return std::nullopt;
    return found->second;
}

std::string_view cue_of(CompanionKind kind) {
    switch (kind) {
        case 1:
        case 6: return "wolf_bite";
        case 4: return "companion_sword";
        case 5: return "companion_golem";
        default: return {};
    }
}

// Reach is measured from the player, which keeps companions from running off after distant
// enemies, but the ranking uses the distance from the companion. The focused enemy wins over
// nearer ones: at distance 8 it beats another at 2. It still has to be alive, within reach and in
// clear sight. On equal distance the earlier enemy in the list stays.
std::optional<std::uint32_t> pick_target(const combat::RunState& state, const Companion& c, glm::vec3 player,
                                         float reach, const physics::BlockWorld& world) {
    const auto focus = extras(state).companion_focus;
    std::optional<std::uint32_t> best;
    bool best_focus = false;
    float best_d = 0.0f;
    for (const auto& e : state.enemies) {
        if (e.returning || !(e.hp > 0.0f) || !(class_combat::length(e.position - player) <= reach)) continue;
        if (!class_combat::clear_line(c.position, e.position, world)) continue;
        const bool is_focus = focus && *focus == e.id;
        const float d = class_combat::length_squared(e.position - c.position);
        if (!best || (is_focus && !best_focus) || (is_focus == best_focus && support::total_less(d, best_d)))
            best = e.id, best_focus = is_focus, best_d = d;
    }
    return best;
}

// Expired and surplus companions go first, then missing granted ones are added, then summons fill
// the places left. In another order, companions about to be removed would take places from new
// summons.
void prune_and_grant(combat::RunState& state, float dt, glm::vec3 player) {
    auto& list = state.arsenal.companions;
    const auto granted = granted_companions(state);
    std::array<std::size_t, 7> wanted{};
    for (auto k : granted)
        if (k < 7) wanted[k] += 1;
    std::array<std::size_t, 7> seen{};
    // Summoned companions live by their timer, granted ones by the number wanted of their kind.
    // With two of kind 1 present and one wanted, the first stays and the second goes. The test for
    // 7 must come before the kind is used as an index.
    std::erase_if(list, [&](Companion& c) {
        if (c.summoned) {
            c.life -= dt;
            return !(c.life > 0.0f);
        }
        if (c.kind >= 7) return true;
        seen[c.kind] += 1;
        return seen[c.kind] > wanted[c.kind];
    });
    for (auto kind : granted) {
        std::size_t present = 0;
        for (const auto& c : list)
            if (!c.summoned && c.kind == kind) ++present;
        std::size_t needed = wanted[kind];
        // Granted may name a kind twice. For {1, 1} the wanted number is 2, so the first pass adds
        // both and the second finds none missing.
        while (present < needed) {
            Companion c;
            c.kind = kind;
            c.id = class_combat::next_object_id(state);
            c.position = player;
            state.arsenal.companions.push_back(c);
            ++present;
        }
    }
    // The requests are used up here even when the cap ends the loop, so those that do not fit are
    // dropped and not tried again next step. The clear is needed because a moved-from container
    // has no promised contents.
    auto summons = std::move(state.arsenal.summons);
    state.arsenal.summons.clear();
    for (const auto& s : summons) {
        if (state.arsenal.companions.size() >= MAX_SUMMONED) break;
        Companion c;
        c.summoned = 1;
        c.life = static_cast<float>(s.life);
        c.kind = s.kind;
        c.id = class_combat::next_object_id(state);
        c.position = player;
        state.arsenal.companions.push_back(c);
    }
    // Counted afresh from the final list, so expired companions drop out by themselves. Granted
    // ones are left out.
    state.arsenal.companion_counts = {};
    for (const auto& c : state.arsenal.companions)
        if (c.summoned && c.kind < 7) state.arsenal.companion_counts[c.kind] += 1;
}

}  // namespace

std::map<std::string, PetRecord> parse_pets(std::string_view document) {
    return support::parse_catalogue<PetTable>(document, STOP_NAME).companions;
}

constinit const support::Catalogue<std::map<std::string, PetRecord>> PETS{
    [] { return parse_pets(support::catalogue_document("companions.json", STOP_NAME)); }};

const PetRecord& pet(CompanionKind kind) {
    SUPPORT_ASSERT(kind < KIND_IDS.size());
    const auto& table = PETS.get();
    return support::find_or_stop(table, KIND_IDS[kind]);
}

// The kind is the position of the name in KIND_IDS. That order must stay fixed, because kind
// numbers are also written out as plain numbers in this code.
std::optional<CompanionKind> companion_kind_index(const class_progression::TalentEffect& effect) {
    if (!effect.companion) return std::nullopt;
    for (std::size_t k = 0; k < KIND_IDS.size(); ++k)
        if (KIND_IDS[k] == *effect.companion) return k;
    return std::nullopt;
}

// Sources 122 to 128 stand for kinds 0 to 6, so 124 gives the name of kind 2. The range test also
// keeps the unsigned subtraction from wrapping.
std::optional<std::string> pet_name_for_source(std::size_t source) {
    if (source < 122 || source > 128) return std::nullopt;
    return pet(source - 122).name;
}

// Duplicates are kept on purpose, since each entry asks for one companion. The rank of an effect
// does not raise the number.
std::vector<CompanionKind> granted_companions(const combat::RunState& state) {
    std::vector<CompanionKind> kinds;
    for (const auto& effect : *state.progress.talents.effects)
        if (effect.code == 29)
            if (const auto k = companion_kind_index(effect)) kinds.push_back(*k);
    if (state.progress.class_of == 2 && class_combat::learned(state, "water_elemental")) kinds.push_back(0);
    return kinds;
}

void update_companions(combat::RunState& state, float dt, const combat::CombatConfig& config, glm::vec3 player,
                       const physics::BlockWorld& world) {
    const auto cls = state.progress.class_of;
    // Classes 0, 1 and 3 keep no companions. Pending summons are cleared as well, or they would
    // wait in the run state.
    if (cls < 4 && cls != 2) {
        state.arsenal.summons.clear();
        state.arsenal.companions.clear();
        return;
    }
    prune_and_grant(state, dt, player);
    const auto bonuses = progression::total_bonuses(state.progress);
    float buffs = 0.0f;
    for (const auto& b : state.arsenal.buffs)
        if (b.kind == combat::BUFF_DAMAGE) buffs += b.value;
    if (state.arsenal.damage_buff_timer > 0.0f) buffs += state.arsenal.damage_buff;
    const float level = static_cast<float>(progression::level_minus_one(state.progress));
    // The count is taken before the loop, so companions added by an attack wait for the next step.
    // The check inside covers a list that has become shorter.
    const std::size_t count = state.arsenal.companions.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (i >= state.arsenal.companions.size()) break;
        // Works on a copy, because a reference into the list could dangle if an attack changes it.
        // The copy is written back before the attack starts.
        Companion c = state.arsenal.companions[i];
        const PetRecord& record = pet(c.kind);
        c.attack_swing = std::max(c.attack_swing - 4.0f * dt, 0.0f);
        c.cooldown = std::max(c.cooldown - dt, 0.0f);
        const auto slot = missile_slot(record);
        // Missile companions use half their ability's range, so 30 gives 15; melee ones look for
        // enemies up to 9 from the player.
        const float reach = slot ? class_combat::ability_row(state, *slot).range * 0.5f : 9.0f;
        const auto target = pick_target(state, c, player, reach, world);
        const combat::Enemy* t = target ? combat::find_enemy(state, *target) : nullptr;
        const float angle = 2.4f * static_cast<float>(i);
        const glm::vec3 formation = player + 1.5f * glm::vec3(std::cos(angle), 0.0f, std::sin(angle));
        const glm::vec3 destination = !slot && t ? t->position : formation;
        glm::vec3 direction;
        // When the straight way is blocked, the companion is steered toward the player and not
        // toward its target, which brings it back along a passable route.
        if (!physics::segment_blocked(c.position + glm::vec3(0, 1, 0), destination + glm::vec3(0, 1, 0), world, 0.2f))
            direction = class_combat::unit_or_zero(destination - c.position);
        else direction = navigation::steer_toward(state.flow, c.position, player, world);
        const glm::vec3 before = c.position;
        // The stopping distance of 0.85 lies below the melee range of 1.25, so a companion that
        // has halted at its target can strike.
        if (class_combat::length(destination - c.position) > 0.85f)
            physics::slide_footprint(c.position, direction * WALK_SPEED * dt, world);
        if (class_combat::length(c.position - player) > 20.0f) c.position = formation;
        const float moved = class_combat::length(c.position - before);
        c.walk_phase += moved;
        // Limited to 1 because a jump back to the formation counts as movement too. The blend then
        // closes part of the gap by elapsed time: a step of 0.05 covers 1 - exp(-0.6), about 45
        // percent, so the pace hardly depends on the step length.
        const float goal = std::min(1.0f, moved / std::max(WALK_SPEED * dt, 0.0001f));
        c.walk_blend += (goal - c.walk_blend) * (1.0f - std::exp(-12.0f * dt));
        if (class_combat::length_squared(direction) > 0.01f) c.facing = std::atan2(-direction.x, -direction.z);
        const bool attack = t && c.cooldown <= 0.0f && (slot || class_combat::length(t->position - c.position) < 1.25f);
        glm::vec3 target_position = t ? t->position : glm::vec3(0.0f);
        state.arsenal.companions[i] = c;
        if (!attack) continue;
        // Level and damage bonus add up, buffs and berserk multiply. Raw damage 10, level value
        // 10, bonus 0.2 and buffs 0.5 without berserk give 14 * 1.5 * 1.5 = 31.5.
        const float damage = record.raw_damage * 1.4f * (1.0f + 0.03f * level + bonuses[progression::STAT_DAMAGE]) *
                             (1.0f + buffs) * (state.berserk > 0.0f ? 1.5f : 1.0f);
        if (!slot) {
            companion_hit(state, c.kind, *target, damage, c.position.x, c.position.z, config, world);
            if (const auto cue = cue_of(c.kind); !cue.empty()) state.cues.push_back(cue);
        } else if (extras(state).missiles.size() < class_combat::MAX_MISSILES) {
            const float speed = arsenal::definition(*slot).projectile_speed * 0.5f;
            class_combat::Missile m =
                class_combat::aimed_missile(state, *slot, c.position, target_position, speed, damage, reach);
            m.companion = c.kind;
            extras(state).missiles.push_back(std::move(m));
        }
        // Looked up again because the hit above may have altered the list. An interval of 2 with
        // haste 0.25 becomes a cooldown of 1.6.
        if (i < state.arsenal.companions.size()) {
            auto& live = state.arsenal.companions[i];
            live.cooldown = record.attack_interval / (1.0f + bonuses[progression::STAT_HASTE]);
            live.attack_swing = 1.0f;
        }
    }
}

// A dead or returning target ends the call before any roll, so the random sequence does not
// advance. The position is copied first, as the effects below need it after the damage is dealt.
void companion_hit(combat::RunState& state, CompanionKind kind, std::uint32_t target, float damage, float source_x,
                   float source_z, const combat::CombatConfig& config, const physics::BlockWorld& world) {
    const combat::Enemy* e = class_combat::live_enemy(state, target);
    if (!e) return;
    const glm::vec3 at = e->position;
    const auto bonuses = progression::total_bonuses(state.progress);
    const float c = config.player.crit_chance + bonuses[progression::STAT_CRIT_CHANCE];
    const float u = class_combat::roll(state);
    float d = damage * forest_run::damage_bonus_against(state, target);
    const bool critical = std::min(c, 1.0f) > u;
    // Critical chance above 1 turns into extra damage: a chance of 1.3, a multiplier of 2 and a
    // bonus of 0.1 give 0.3 + 2 + 0.1 = 2.4.
    if (critical)
        d *= std::max(c - 1.0f, 0.0f) + config.player.crit_multiplier + bonuses[progression::STAT_CRIT_DAMAGE];
    const std::size_t source = amulet_combat::FIRST_COMPANION + kind;
    amulet_combat::damage_mob(state, target, d, source_x, source_z, config, critical ? 1 : 0, source);
    const auto effects = state.progress.talents.effects;
    for (const auto& effect : *effects) {
        if (!effect.filter || effect.filter->kind != 6) continue;
        // Rank times value is the chance, so rank 3 at 0.1 succeeds on rolls below 0.3. The
        // cooldown is checked before rolling and starts only when a cast is queued.
        if (effect.code == 0) {
            const auto& cds = state.class_effects.talent_cooldowns;
            if (const auto f = cds.find(effect.key); f != cds.end() && f->second > 0.0f) continue;
            const float roll = class_combat::roll(state);
            if (static_cast<float>(effect.rank) * effect.value > roll && effect.proc_slot) {
                state.class_effects.cast_queue.push_back(*effect.proc_slot);
                state.class_effects.talent_cooldowns[effect.key] = word_float(effect, 2);
            }
        } else if (effect.code == 6) {
            // Neighbours are gathered and sorted before any is damaged, and kept as ids, so
            // changes to the enemy list cannot upset the loop. The nearest ones are hit, at most
            // as many as the effect allows. Their damage builds on d, which already holds the
            // critical, so it is passed as a normal hit.
            std::vector<std::pair<std::uint32_t, float>> near;
            for (const auto& other : state.enemies) {
                if (other.id == target || other.returning || !(other.hp > 0.0f)) continue;
                if (!(class_combat::length(other.position - at) <= 6.0f) ||
                    !class_combat::clear_line(at, other.position, world))
                    continue;
                near.emplace_back(other.id, class_combat::length_squared(other.position - at));
            }
            class_combat::sort_by_key(near);
            const std::size_t n = std::min<std::size_t>(effect.params.at(1), near.size());
            for (std::size_t i = 0; i < n; ++i)
                amulet_combat::damage_mob(state, near[i].first,
                                          static_cast<float>(effect.rank) * word_float(effect, 2) * d, at.x, at.z,
                                          config, 0, source);
        } else if (effect.code == 7) {
            const float roll = class_combat::roll(state);
            if (!(static_cast<float>(effect.rank) * effect.value > roll)) continue;
            // At most 8 repeats. They go straight to damage_mob and not through companion_hit, so
            // they cannot set off these effects again from here.
            const std::uint32_t strikes = std::min<std::uint32_t>(effect.params.at(2), 8);
            for (std::uint32_t i = 0; i < strikes; ++i)
                amulet_combat::damage_mob(state, target, word_float(effect, 3) * d, source_x, source_z, config, 0,
                                          source);
        }
    }
}

}  // namespace companions

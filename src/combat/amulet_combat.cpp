/*
 * Applies damage to enemies and turns the effects of the owned amulet into extra damage, shields,
 * burns and control. damage_mob is the common path for a loss of health: it books the damage, sets
 * the hit reaction, heals by life steal and settles the kill. apply_hit_effects follows up a
 * player hit and sends its extra damage back through damage_mob, which does not call it again, so
 * these effects do not set each other off here. Enemies are looked up by id in the run state, and
 * without an amulet the effect functions change nothing.
 */
#include "combat/amulet_combat.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "catalogues/items/amulets.hpp"
#include "catalogues/items/arsenal.hpp"
#include "combat/catalogue_talents.hpp"
#include "combat/class_combat.hpp"
#include "run/forest_run.hpp"
#include "run/progression.hpp"
#include "support/stop.hpp"

namespace amulet_combat {

namespace {

std::string_view hurt_cue(std::uint64_t family) {
    switch (family) {
        case 1: return "skeleton_hurt";
        case 2: return "spider_hurt";
        case 3: return "wolf_hurt";
        // Family 0 and any number above 3 use this sound.
        default: return "zombie_hurt";
    }
}

// Sources 12 and 13 lie between the two weapon ranges and belong to no slot. The ranges must agree
// with slot_of_source, whose result damage_mob reads without a check after this test.
bool weapon_source(DamageSource source) { return source < 12 || (source >= 14 && source <= 121); }

// Reverses damage_source: source 14 is slot 12 and source 121 is slot 119.
std::optional<std::uint64_t> slot_of_source(DamageSource source) {
    if (source < 12) return source;
    if (source >= 14 && source <= 121) return source - 2;
    return std::nullopt;
}

// The fraction of dealt damage returned as health. The stat total applies at all times, while an
// amulet effect adds its part only as long as a buff of kind 6 from its slot is running.
float life_steal(const combat::RunState& state) {
    float amulet = 0.0f;
    if (const amulets::Definition* row = class_combat::owned_amulet(state)) {
        const float scale = class_combat::amulet_scale(state);
        for (const auto& effect : row->effects)
            if (const auto* steal = std::get_if<amulets::HealingLifesteal>(&effect))
                for (const auto& b : state.arsenal.buffs)
                    if (b.slot == steal->slot && b.kind == 6 && b.seconds_left > 0.0f) {
                        // Leaving the loop here counts the effect once, even if several buffs
                        // match.
                        amulet += steal->fraction * scale;
                        break;
                    }
    }
    return progression::total_bonuses(state.progress)[progression::STAT_LIFE_STEAL] + amulet;
}

}  // namespace

// Slots from 12 on move up by two, which keeps sources 12 and 13 free of weapons.
DamageSource damage_source(std::uint64_t slot) {
    SUPPORT_ASSERT(slot < progression::WEAPON_COUNT);
    return slot < 12 ? slot : slot + 2;
}

// An amount that is not finite or not above 0, or an enemy that class_combat::live_enemy does not
// find, leaves the state unchanged. A source out of range stops the program even then, as it is
// tested first.
void damage_mob(combat::RunState& state, std::uint32_t enemy, float amount, float source_x, float source_z,
                const combat::CombatConfig& config, std::uint8_t style, DamageSource source) {
    SUPPORT_ASSERT(source < SOURCE_COUNT);
    if (!std::isfinite(amount) || !(amount > 0.0f)) return;
    const auto& mark = state.arsenal.mark;
    // The mark strengthens damage from every source, not only from weapons: a bonus of 0.25 turns
    // 40 into 50.
    const float multiplier = mark.active && mark.enemy == enemy ? 1.0f + mark.bonus : 1.0f;
    combat::Enemy* e = class_combat::live_enemy(state, enemy);
    if (!e) return;
    const float d = std::max(amount * multiplier, 0.0f);
    // Only health that was really there counts for the totals, the popup and life steal. A hit of
    // 50 on 20 health deals 20, although the health itself drops to -30.
    const float dealt = std::min(e->hp, d);
    state.damage_by_source[source] += static_cast<double>(dealt);
    // When the popup list is full the number is not shown, but the damage still counts.
    if (std::isfinite(dealt) && dealt > 0.0f && state.hit_popups.size() < combat::MAX_HIT_POPUPS)
        state.hit_popups.push_back({e->id, e->position + glm::vec3(0.0f, 1.55f, 0.0f), dealt, style});
    e->engaged = true;
    // Set before the kill is resolved, so the slot is already known there. A source that is no
    // weapon clears the earlier one.
    e->last_source = slot_of_source(source);
    e->hp -= d;
    e->hit_flash = 0.5f;
    if (weapon_source(source)) {
        const std::uint8_t kind = arsenal::definition(*slot_of_source(source)).kind;
        // Weapons of these three kinds leave the recoil and the hit direction as they were.
        if (kind != 3 && kind != 6 && kind != 10) {
            e->hit_recoil = 0.5f;
            const float dx = e->position.x - source_x, dz = e->position.z - source_z;
            // A source right on the enemy makes this infinite; the test below then picks a fixed
            // direction instead of storing invalid numbers. Height is ignored, so the push stays
            // level.
            const float inverse = 1.0f / std::sqrt(dx * dx + dz * dz);
            e->hit_dir = std::isfinite(inverse) && inverse > 0.0f ? glm::vec3(dx * inverse, 0.0f, dz * inverse)
                                                                  : glm::vec3(0.0f, 0.0f, -1.0f);
        }
    }
    // Taken before the kill is resolved, so a buff or bonus that still held at the hit counts. On
    // a kill nothing reads e after resolve_kill.
    const float heal = dealt * life_steal(state);
    if (e->hp <= 0.0f) {
        forest_run::heal(state, heal, config.player.hp);
        forest_run::resolve_kill(state, enemy, config);
        return;
    }
    state.voices.push_back({e->id, hurt_cue(e->family), e->position, combat::VOICE_HURT});
    forest_run::heal(state, heal, config.player.hp);
}

void add_cast_shields(combat::RunState& state, std::uint64_t slot, float max_health, bool own_shield) {
    const amulets::Definition* row = class_combat::owned_amulet(state);
    if (!row) return;
    const float scale = class_combat::amulet_scale(state);
    // Read before the loop, so that the timer of the slot's own shield can be put back after the
    // amulet gains.
    const float own_time = state.arsenal.shield_timer;
    // Both the gain and the cap are shares of maximum health, but the amulet scale raises only the
    // gain. With 200 health, fraction 0.1, cap 0.3 and scale 1.5, the gain is 30 and the cap 60.
    for (const auto& effect : row->effects)
        if (const auto* shield = std::get_if<amulets::ShieldOnHit>(&effect); shield && shield->slot == slot)
            combat::add_shield(state, shield->fraction * max_health * scale, shield->cap * max_health);
    // A gain that lasted for ever would keep a timed ward up for good, and the ice barrier,
    // which is not cast again while it stands, would never be renewed.
    if (own_shield) state.arsenal.shield_timer = own_time;
}

// Several effects for the same slot add up; 0 means no second explosion.
float second_explosion_fraction(const combat::RunState& state, std::uint64_t slot) {
    const amulets::Definition* row = class_combat::owned_amulet(state);
    if (!row) return 0.0f;
    const float scale = class_combat::amulet_scale(state);
    float f = 0.0f;
    for (const auto& effect : row->effects)
        if (const auto* second = std::get_if<amulets::SecondExplosion>(&effect))
            if (second->slot == slot) f += second->fraction * scale;
    return f;
}

// Runs the effects in the order of the amulet row, and each sees what the earlier ones did to the
// state. hit.damage stays the basis throughout, so extra damage does not enlarge the effects that
// follow.
void apply_hit_effects(combat::RunState& state, const combat::PlayerHit& hit, const combat::CombatConfig& config,
                       const physics::BlockWorld& world) {
    const amulets::Definition* row = class_combat::owned_amulet(state);
    if (!row) return;
    const float scale = class_combat::amulet_scale(state);
    const std::uint64_t s = hit.slot;
    const auto deal = [&](std::uint32_t id, float amount, DamageSource source) {
        damage_mob(state, id, amount, hit.position.x, hit.position.z, config, 0, source);
    };
    // Looks the enemy up afresh, because an earlier effect may have killed it since the hit;
    // hit.killed tells only about the hit itself.
    const auto target_alive = [&] {
        const combat::Enemy* e = combat::find_enemy(state, hit.enemy);
        return e && e->hp > 0.0f;
    };
    // The copy keeps the loop independent of whatever a kill inside deal does to the run state.
    const std::vector<amulets::Effect> effects = row->effects;
    for (const auto& effect : effects) {
        if (const auto* repeat = std::get_if<amulets::RepeatHit>(&effect)) {
            if (repeat->slot != s || hit.killed) continue;
            // The scale raises the chance, not the repeated damage: 0.6 at scale 2 is certain. A
            // certain repeat skips the roll and so draws no random number.
            const float q = repeat->chance * scale;
            if (q >= 1.0f || class_combat::roll(state) < q)
                deal(hit.enemy, repeat->fraction * hit.damage, damage_source(s));
        } else if (const auto* shield = std::get_if<amulets::ShieldOnHit>(&effect)) {
            if (shield->slot != s) continue;
            const float h = class_combat::max_health(state, config);
            combat::add_shield(state, shield->fraction * h * scale, shield->cap * h);
        } else if (const auto* burn = std::get_if<amulets::Burn>(&effect)) {
            // An effect without a slot works with every weapon.
            if ((burn->slot && *burn->slot != s) || !target_alive()) continue;
            // School 2 is fire, and a burn bound to no slot counts as fire too. Fire starts its
            // countdown at the full duration, other burns at 0.
            const bool fire = !burn->slot || arsenal::definition(*burn->slot).school == 2;
            const double fire_time = fire ? burn->duration : 0.0;
            // The fraction is the total over the whole burn: 0.3 of a 100 damage hit over 3
            // seconds gives 10 per second at scale 1.
            const float per_second = burn->fraction * hit.damage * scale / burn->duration;
            auto found = std::find_if(state.dots.begin(), state.dots.end(),
                                      [&](const combat::Dot& d) { return d.target == hit.enemy; });
            // An enemy that already has a damage entry gets no second one. The time starts again
            // and the larger amount stays, so quick hits do not stack.
            if (found != state.dots.end()) {
                found->remaining = burn->duration;
                found->countdown = std::max(found->countdown, fire_time);
                found->amount = std::max(found->amount, per_second);
            } else {
                state.dots.push_back({burn->duration, fire_time, 1.0, hit.enemy, per_second});
            }
        } else if (const auto* splash = std::get_if<amulets::Splash>(&effect)) {
            if (splash->slot && *splash->slot != s) continue;
            for (const auto& [id, _] : catalogue_talents::scan_half_radius_around_point(state, hit.position, hit.enemy,
                                                                                        splash->radius, world))
                deal(id, splash->fraction * hit.damage * scale, AMULETS_AND_TALENTS);
        } else if (const auto* slow = std::get_if<amulets::Slow>(&effect)) {
            if (slow->slot != s) continue;
            // Despite its name this effect sets stun, while the Stun effect sets freeze. The max
            // keeps a shorter effect from cutting a longer one, and kinds above 1 take a quarter:
            // 2 seconds become 0.5.
            if (combat::Enemy* e = combat::find_enemy(state, hit.enemy); e && e->hp > 0.0f)
                e->stun = std::max(e->stun, slow->duration * (e->kind > 1 ? 0.25f : 1.0f));
        } else if (const auto* chain = std::get_if<amulets::Chain>(&effect)) {
            if (chain->slot && *chain->slot != s) continue;
            // A separate list of targets, so kills made while walking it do not disturb the loop.
            // It is sorted first because only the front entries, up to the target limit, are hit.
            auto near = catalogue_talents::scan_six_around_point(state, hit.position, hit.enemy, world);
            class_combat::sort_by_key(near);
            for (std::size_t i = 0; i < near.size() && i < chain->targets; ++i)
                deal(near[i].first, chain->fraction * hit.damage * scale, AMULETS_AND_TALENTS);
        } else if (const auto* stun = std::get_if<amulets::Stun>(&effect)) {
            if (stun->slot != s) continue;
            const float q = stun->chance * scale;
            if (!(q >= 1.0f || class_combat::roll(state) < q)) continue;
            for (auto& e : state.enemies) {
                // A running freeze or guard blocks a new freeze, so repeated hits cannot renew it
                // without a break. The chance has been rolled by then, even if the enemy cannot be
                // frozen.
                if (e.id != hit.enemy || !(e.hp > 0.0f) || e.freeze > 0.0f || e.freeze_guard > 0.0f) continue;
                const bool boss = e.kind > 1;
                e.freeze = stun->duration * (boss ? 0.25f : 1.0f);
                e.freeze_guard = boss ? 4.0f : 2.0f;
                e.windup = 0.0f;
                break;
            }
        } else if (const auto* reset = std::get_if<amulets::Reset>(&effect)) {
            // Only a killing hit resets the weapon. The slot limit is tested before s indexes the
            // two arrays below.
            if (reset->slot != s || !hit.killed || reset->slot >= progression::WEAPON_COUNT) continue;
            // The timer set by the last reset must have run out, so a row of quick kills clears
            // the cooldown once per interval at most.
            if (state.slot_timers[s] > 0.0f) continue;
            state.cooldowns[s] = 0.0f;
            state.slot_timers[s] = reset->interval;
        }
    }
}

// --- enemy queries --------------------------------------------------------------------------

namespace {

float dot(glm::vec3 a, glm::vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

// Returns ids in the order of the enemy list, not by distance. Dead and returning enemies are left
// out.
std::vector<std::uint32_t> mobs_in_radius(const std::vector<combat::Enemy>& enemies, glm::vec3 center, float radius) {
    std::vector<std::uint32_t> ids;
    for (const combat::Enemy& enemy : enemies) {
        if (!(enemy.hp > 0.0f) || enemy.returning) continue;
        const glm::vec3 offset = enemy.position - center;
        // Distance includes height and is measured to the enemy's position, not its body; an enemy
        // exactly at the radius counts.
        if (std::sqrt(dot(offset, offset)) <= radius) ids.push_back(enemy.id);
    }
    return ids;
}

}  // namespace amulet_combat

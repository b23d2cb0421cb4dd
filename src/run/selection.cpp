/*
 * Spends one of the run's banishes on an offered card, marks that card as banned and has the
 * choice rolled again. An open loot choice takes precedence over a pending level-up. Refusals
 * return before anything is changed, so a false result costs no banish.
 */
#include "run/selection.hpp"

#include <vector>

#include "run/combat.hpp"
#include "run/forest_run.hpp"

namespace selection {

bool banish(combat::RunState& state, std::size_t place) {
    if (state.mode != combat::RunMode::Forest || state.won || state.dead) return false;
    auto& p = state.progress;
    auto& s = p.selection;
    if (p.loot) {
        if (place >= p.loot->offers.size() || s.banishes == 0) return false;
        const auto& offer = p.loot->offers[place];
        if (offer.kind == progression::LOOT_JEWELRY) {
            if (offer.row >= JEWELRY_ROWS || s.banished[offer.row]) return false;
            s.banished[offer.row] = true;
        } else if (offer.kind == progression::LOOT_AMULET) {
            if (offer.row >= s.amulet_banned.size() || s.amulet_banned[offer.row]) return false;
            s.amulet_banned[offer.row] = true;
        } else {
            return false;
        }
        s.banishes -= 1;
        // Copied first, so the list handed over does not depend on what the call does to p.loot.
        const std::vector<progression::LootOffer> previous = p.loot->offers;
        forest_run::open_loot_choice(state, p.loot->source, previous);
        return true;
    }
    if (place > 2 || p.pending == 0 || s.banishes == 0) return false;
    const std::uint64_t index = p.offers[place];
    if (!progression::offer_eligible(p, index)) return false;
    // Upgrade flags sit behind the 22 jewelry rows, so upgrade 0 uses flag 22. The flag is set
    // before the new roll so that the roll can see it.
    s.banished[upgrade_flag(index)] = true;
    s.banishes -= 1;
    const auto current = p.offers;
    forest_run::roll_level_offers(state, current);
    return true;
}

// A row outside its table counts as not banned instead of being read.
bool loot_banned(const Selection& selection, const progression::LootOffer& offer) {
    if (offer.kind == progression::LOOT_JEWELRY) return offer.row < JEWELRY_ROWS && selection.banished[offer.row];
    if (offer.kind == progression::LOOT_AMULET)
        return offer.row < selection.amulet_banned.size() && selection.amulet_banned[offer.row];
    return false;
}

}  // namespace selection

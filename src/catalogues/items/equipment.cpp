/*
 * Runs the jewelry of a run: which pieces can still be taken, how much a find adds, and what all
 * pieces and the amulet add up to. Catalogue rows and the equipment's pieces share one index, so
 * row n of the table describes piece n. A find passes through can_equip, then roll_value, which
 * changes nothing, and then equip, which writes the gain into the piece. Totals are derived from
 * the pieces on demand and cached per thread, while revives are counted apart from them. The text
 * functions turn the same values into display strings.
 */
#include "catalogues/items/equipment.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include <fmt/format.h>

#include "support/number_format.hpp"
#include "support/saturate.hpp"

namespace equipment {

std::vector<Jewelry> build(std::string_view document) {
    const support::CatalogueChecks check{support::NO_STOP_NAME};  // the generic message, as for the amulets
    auto rows = support::parse_catalogue<std::vector<Jewelry>>(document, check.name());
    check.equal(rows.size(), JEWELRY_ROWS, "jewelry row count");
    std::set<std::string> ids;
    // The base must be finite and above zero because roll_value divides by caps that are multiples
    // of it. The kind bound keeps later indexing into labels and totals in range.
    for (const Jewelry& row : rows) {
        const bool fresh = ids.insert(row.id).second;
        check.that(fresh && row.kind < STAT_KINDS && row.slot < 2 && std::isfinite(row.base) && row.base > 0.0f,
                   "ids.insert(row.id).second && row.kind < STAT_KINDS && row.slot < 2 && "
                   "std::isfinite(row.base) && row.base > 0");
    }
    return rows;
}

constinit const support::Catalogue<std::vector<Jewelry>> JEWELRY{
    [] { return build(support::catalogue_document("jewelry.json", "Jewelry definitions")); }};

namespace {

// Indexed by rarity 0 to 4 and multiplied by a row's base, so a rarity 4 find is worth 3.2 times a
// rarity 0 one before the other adjustments.
constexpr std::array<float, 5> RARITY_FACTORS{1.0f, 1.4f, 1.8f, 2.4f, 3.2f};
constexpr float FIRST_PICK_BONUS = 1.5f;
// The echo piece's value may grow to 0.6, but a held one is refused from 0.54 on, nine tenths of
// that, so no find is spent on a sliver of room.
constexpr float ECHO_ROOM = 0.6f;
constexpr float ECHO_OFFER_LIMIT = 0.54f;

constexpr std::array<std::string_view, STAT_KINDS> STAT_LABELS{"Damage",
                                                               "Haste",
                                                               "Max health",
                                                               "Critical chance",
                                                               "Critical damage",
                                                               "Protection",
                                                               "Health / second",
                                                               "Area radius",
                                                               "Echo chance",
                                                               "Movement speed",
                                                               "Pickup range",
                                                               "Experience",
                                                               "Gold",
                                                               "Luck",
                                                               "Health / kill",
                                                               "Revives",
                                                               "Buff strength",
                                                               "Life steal",
                                                               "DoT speed"};

// The cap multiplier of a capped kind (the cap is M times the row's base), 0 when uncapped.
float cap_multiplier(StatKind kind) {
    switch (kind) {
        case 2:
        case 5:
        case 6:
        case 14:
        case 17: return 3.0f;
        case 18: return 4.0f;
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 16: return 5.0f;
        default: return 0.0f;
    }
}

std::string tenth(float value) { return support::fixed(value, 1); }

// The revive count a gain stands for, as equip counts it.
std::uint32_t revive_count(float gain) { return support::saturating_cast<std::uint32_t>(gain); }

}  // namespace

// Rarities above 4 read as "Legendary", the same clamp roll_value applies to its factors.
std::string_view rarity_name(std::uint64_t rarity) {
    static constexpr std::array<std::string_view, 5> NAMES{"Common", "Uncommon", "Rare", "Epic", "Legendary"};
    return NAMES.at(std::min<std::uint64_t>(rarity, 4));
}

std::string_view stat_label(StatKind kind) { return STAT_LABELS.at(kind); }

// A piece already held is judged by how much room its stat has left and takes no new place. One
// not yet held needs fewer than two held pieces in its slot. A row outside either table is
// refused, so equip can index with it afterwards.
bool can_equip(const Equipment& equipment, std::uint64_t row) {
    const auto& table = *JEWELRY;
    if (row >= table.size() || row >= equipment.items.size()) return false;
    const Jewelry& jewel = table[row];
    const Piece& piece = equipment.items[row];
    const float b = jewel.base;
    const float v = piece.value;
    if (piece.picks > 0) {
        switch (jewel.kind) {
            case 8: return v < ECHO_OFFER_LIMIT;
            case 15: return equipment.revives < MAX_REVIVES;
            // Just under nine tenths of this kind's cap of three times the base, matching the 0.9
            // rule in the default case.
            case 6: return v < b * 2.6999998f;
            case 0:
            case 1:
            case 2:
            case 3:
            case 4:
            case 5:
            case 7: return true;
            // Refuses a held piece once it reaches nine tenths of its cap. For kind 18 with base
            // 0.1 the cap is 0.4, so finds stop at 0.36.
            default: return v < (b * 0.9f) * cap_multiplier(jewel.kind);  // a NaN compares false
        }
    }
    return count_in_slot(equipment, jewel.slot) < 2;
}

// Returns the gain to add, not the new value, and leaves the equipment unchanged, so it can also
// serve to preview a find. A row outside the tables throws through at().
float roll_value(const Equipment& equipment, std::uint64_t row, std::uint64_t rarity) {
    const Jewelry& jewel = JEWELRY->at(row);
    const Piece& piece = equipment.items.at(row);
    const float b = jewel.base;
    const float v = piece.value;
    if (jewel.kind == 15) {
        const std::uint32_t count = rarity >= 3 ? 2 : 1;
        // The subtraction is unsigned, so a revive count above the maximum is tested first;
        // otherwise the room would wrap to a huge number.
        const std::uint32_t room = equipment.revives > MAX_REVIVES ? 0 : MAX_REVIVES - equipment.revives;
        return static_cast<float>(std::min(count, room));
    }
    float r = RARITY_FACTORS[std::min<std::uint64_t>(rarity, 4)] * b;
    // With base 0.1 and rarity 2, a first find of kind 0 gives 0.1 * 1.8 * 1.5 = 0.27. With two
    // picks behind it the bonus is gone and the divisor is 1.16, giving about 0.155.
    if (piece.picks == 0) r *= FIRST_PICK_BONUS;
    const float diminishing = 1.0f + 0.08f * static_cast<float>(piece.picks);
    switch (jewel.kind) {
        case 0:
        case 1:
        case 3:
        case 4:
        case 7: return r / diminishing;
        // Clipped to the room left below 0.6: at 0.5 a find adds at most 0.1. The inner max stops
        // a value already over the limit from yielding a negative gain.
        case 8: return std::min(r / diminishing, std::max(ECHO_ROOM - v, 0.0f));
        case 2:
        case 5: {
            // A soft cap integrated in sixteen sub-steps.
            const float cap = 3.0f * b;
            const float step = r * 0.0625f;
            float w = v;
            // The rate is recomputed at every sub-step, so a large find slows down as it climbs.
            // It falls from full at zero to a quarter at the cap, and beyond that shrinks with the
            // square of cap / w, reaching a sixteenth at twice the cap. Both branches give a
            // quarter at the cap itself, so there is no jump.
            for (int i = 0; i < 16; ++i) {
                if (w <= cap) {
                    w += step * (1.0f - 0.75f * w / cap);
                } else {
                    const float ratio = cap / w;
                    w += 0.25f * step * (ratio * ratio);
                }
            }
            return w - v;
        }
        // The gain shrinks in proportion to the room left. With cap 0.5, value 0.25 and r 0.1, it
        // is 0.1 * 0.25 / 0.5 = 0.05. The outer min matters for big first finds: r 0.48 against an
        // empty cap of 0.3 is cut to 0.3.
        default: {
            const float cap = cap_multiplier(jewel.kind) * b;
            const float room = std::max(cap - v, 0.0f);
            return std::min(r * room / cap, room);
        }
    }
}

// Rarities above 4 are refused here, although roll_value would clamp them. The gain is worked out
// before any write because it depends on the current value, picks and revives.
bool equip(Equipment& equipment, std::uint64_t row, std::uint64_t rarity) {
    if (rarity > 4 || !can_equip(equipment, row)) return false;
    const float gain = roll_value(equipment, row, rarity);
    if (JEWELRY->at(row).kind == 15) equipment.revives = support::saturating_add(equipment.revives, revive_count(gain));
    Piece& piece = equipment.items[row];
    piece.value += gain;
    // Picks stay at the maximum instead of wrapping to 0, which would make the piece count as not
    // held and earn the first-find bonus again.
    if (piece.picks < std::numeric_limits<std::uint32_t>::max()) ++piece.picks;
    // The piece keeps the best rarity found so far; a later common find does not lower it.
    piece.rarity = std::max(piece.rarity, rarity);
    return true;
}

namespace {

Stats sum_stats(const Equipment& equipment) {
    Stats totals{};
    const auto& table = *JEWELRY;
    for (std::size_t row = 0; row < table.size() && row < equipment.items.size(); ++row) {
        const float v = equipment.items[row].value;
        const Jewelry& jewel = table[row];
        // Protection feeds two totals: damage reduction, limited to three times the base, and max
        // health at four times the unlimited value. With base 0.035 and value 0.2 that is 0.105
        // and 0.8. Kind 15 is left out because revives live in their own counter.
        if (jewel.kind == 5) {
            totals[5] += std::min(v, 3.0f * jewel.base);
            totals[2] += 4.0f * v;
        } else if (jewel.kind != 15) {
            totals.at(jewel.kind) += v;
        }
    }
    // Added after the jewelry, so the caps applied to pieces do not limit what the amulet brings.
    if (equipment.amulet) {
        const auto amulet = amulets::stat_array(equipment.amulet->index, equipment.amulet->picks);
        for (std::size_t k = 0; k < STAT_KINDS; ++k) totals[k] += amulet[k];
    }
    return totals;
}

// The pieces compared byte for byte: equal bytes sum to equal totals.
static_assert(sizeof(Piece) == sizeof(float) + sizeof(std::uint32_t) + sizeof(std::uint64_t), "pieces have no padding");

// Compares exactly what sum_stats reads; revives are absent because they don't affect the totals.
// If the sum comes to use another field, it must be compared here too, or stat_totals would return
// stale results. Byte comparison also lets a stored NaN match itself, which == would not.
bool same_pieces(const Equipment& a, const Equipment& b) {
    return std::memcmp(a.items.data(), b.items.data(), sizeof(a.items)) == 0 && a.amulet == b.amulet;
}

}  // namespace

Stats stat_totals(const Equipment& equipment) {
    // A run asks for its totals many times a step while its pieces change a few times a run, so
    // the last sum is kept, per thread, with the pieces and amulet it was summed from.
    thread_local struct {
        bool held = false;
        Equipment from;
        Stats totals{};
    } last;
    // The held flag forces a sum on a thread's first call, when there is no earlier result. The
    // source is stored after the sum, so an exception from sum_stats leaves the previous pair of
    // pieces and totals intact.
    if (!last.held || !same_pieces(last.from, equipment)) {
        last.totals = sum_stats(equipment);
        last.from = equipment;
        last.held = true;
    }
    return last.totals;
}

// Counts held rows, not finds: a ring found five times takes one place.
std::uint64_t count_in_slot(const Equipment& equipment, std::uint64_t slot) {
    const auto& table = *JEWELRY;
    std::uint64_t count = 0;
    for (std::size_t row = 0; row < table.size() && row < equipment.items.size(); ++row)
        if (equipment.items[row].picks > 0 && table[row].slot == slot) ++count;
    return count;
}

// Differing values give a "before -> after" text and equal ones a plain reading. Kinds 6 and 14
// are shown as amounts, the others as percentages apart from revives.
std::string stat_text(StatKind kind, float before, float after, std::uint32_t revives) {
    const std::string_view label = stat_label(kind);
    if (before != after || std::isnan(before) || std::isnan(after)) {
        switch (kind) {
            case 5:
                // Max health is 4 * value * 100, following sum_stats. The 0.105 limit on reduction
                // is a fixed number here, while sum_stats uses three times the base; the two agree
                // for a base of 0.035.
                return fmt::format("Damage reduction\n{}% -> {}%\nMax health\n{}% -> {}%",
                                   tenth(std::min(before, 0.105f) * 100.0f), tenth(std::min(after, 0.105f) * 100.0f),
                                   tenth(before * 400.0f), tenth(after * 400.0f));
            case 6:
            case 14: return fmt::format("{}\n{} -> {}", label, tenth(before), tenth(after));
            case 15: {
                // Adds the gain to the current count and holds it at MAX_REVIVES. The "/ 2" in the
                // text is literal and does not follow that constant.
                const std::uint32_t next =
                    std::min(support::saturating_add(revives, revive_count(after - before)), MAX_REVIVES);
                return fmt::format("Revives: {} -> {} / 2\nReturn at half health", revives, next);
            }
            default: return fmt::format("{}\n{}% -> {}%", label, tenth(before * 100.0f), tenth(after * 100.0f));
        }
    }
    switch (kind) {
        case 5:
            return fmt::format("Damage reduction: {}%\nMax health: {}%", tenth(std::min(after, 0.105f) * 100.0f),
                               tenth(after * 400.0f));
        case 6:
        case 14: return fmt::format("{}: {}", label, tenth(after));
        case 15: return fmt::format("Revives: {} / 2\nReturn at half health", revives);
        default: return fmt::format("{}: {}%", label, tenth(after * 100.0f));
    }
}

// Passes the piece's value as both before and after, which selects the plain form of stat_text. A
// row outside the tables throws through at().
std::string piece_text(const Equipment& equipment, std::uint64_t row) {
    const Jewelry& jewel = JEWELRY->at(row);
    const Piece& piece = equipment.items.at(row);
    return fmt::format("{}\n{} | {} {}\n\n{}", jewel.slot == RING ? "Ring" : "Trinket", rarity_name(piece.rarity),
                       piece.picks, piece.picks == 1 ? "find" : "finds",
                       stat_text(jewel.kind, piece.value, piece.value, equipment.revives));
}

}  // namespace equipment

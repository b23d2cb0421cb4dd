/*
 * Loads the class gear and its drop pools from embedded documents, and works out what a player's
 * collection of that gear is worth. Pools are validated against the items, so a drop leads to a
 * known piece of the pool's own class. A collection stores ids alone; equipping, validating and
 * summing bonuses resolve them through the item catalogue each time. Bonuses flow from the
 * equipped ids to pieces of one class and then, stat by stat, into a single record, provided that
 * class is marked active.
 */
#include "catalogues/items/class_gear.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "support/number_format.hpp"
#include "support/saturate.hpp"

namespace class_gear {

namespace {

// Mirrors the document's root, an object with the list under one key; build_items keeps the list
// and drops the wrapper.
struct ItemDocument {
    std::vector<Item> items;
};
struct PoolDocument {
    std::vector<Pool> pools;
};
// Declared in the same namespace as its type so that argument-dependent lookup can find it through
// the template argument of As.
constexpr auto json_fields(support::json::As<ItemDocument>) {
    using namespace support::json;
    return fields(required("items", &ItemDocument::items));
}
constexpr auto json_fields(support::json::As<PoolDocument>) {
    using namespace support::json;
    return fields(required("pools", &PoolDocument::pools));
}

// A linear scan that yields the first match. The pointer refers to an element of the given vector,
// so it lasts only as long as that vector is neither changed nor destroyed.
const Item* find_item(const std::vector<Item>& items, std::uint32_t id) {
    for (const Item& candidate : items)
        if (candidate.id == id) return &candidate;
    return nullptr;
}

template <class T>
bool contains(const std::vector<T>& list, const T& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Collects values in a set and stops at the first failed insertion, leaving the list's own order
// untouched. An empty list has no repeats. The element type needs operator<, which ids, strings
// and the (class, slot) arrays all have.
template <class T>
bool has_repeats(const std::vector<T>& list) {
    std::set<T> seen;
    for (const T& value : list)
        if (!seen.insert(value).second) return true;
    return false;
}

}  // namespace

// Ids must be unique because lookups take the first match and would hide a second piece. Stat
// values must be finite and not negative, so summing them can't lower a bonus or bring in a NaN.
std::vector<Item> build_items(std::string_view document) {
    const support::CatalogueChecks check{"Original class equipment"};
    auto items = support::parse_catalogue<ItemDocument>(document, check.name()).items;
    check.equal(items.size(), ITEM_COUNT, "class gear item count");
    std::set<std::uint32_t> ids;
    for (const Item& piece : items) {
        check.that(ids.insert(piece.id).second && piece.class_id >= 1 && piece.class_id <= 9 && piece.slot < 10 &&
                       piece.tier < 6,
                   "ids.insert(piece.id).second && piece.class_id >= 1 && piece.class_id <= 9 && piece.slot < 10 && "
                   "piece.tier < 6");
        for (const Stat& stat : piece.stats)
            check.that(stat.kind <= 12 && std::isfinite(stat.value) && stat.value >= 0.0f,
                       "stat.kind <= 12 && std::isfinite(stat.value) && stat.value >= 0.0f");
    }
    return items;
}

// The items come in as a parameter, so a document can be checked against any item list. The 540
// pools equal 9 classes times 12 zones times 5 bosses, the ranges tested below.
std::vector<Pool> build_pools(std::string_view document, const std::vector<Item>& items) {
    const support::CatalogueChecks check{"Original equipment drop pools"};
    auto pools = support::parse_catalogue<PoolDocument>(document, check.name()).pools;
    check.equal(pools.size(), POOL_COUNT, "drop pool count");
    for (const Pool& drops : pools) {
        check.that(drops.class_id >= 1 && drops.class_id <= 9 && drops.zone < 12 && drops.boss < 5,
                   "drops.class_id >= 1 && drops.class_id <= 9 && drops.zone < 12 && drops.boss < 5");
        for (const Drop& drop : drops.items) {
            const Item* piece = find_item(items, drop.id);
            // The null test on the piece stands before the class comparison, which would otherwise
            // dereference nullptr for an unknown id. A chance is a fraction, so 0.25 passes and 25
            // fails.
            check.that(std::isfinite(drop.chance) && drop.chance >= 0.0f && drop.chance <= 1.0f && piece &&
                           piece->class_id == drops.class_id,
                       "std::isfinite(drop.chance) && drop.chance >= 0.0f && drop.chance <= 1.0f && piece && "
                       "piece->class_id == drops.class_id");
        }
    }
    return pools;
}

constinit const support::Catalogue<std::vector<Item>> ITEMS{
    [] { return build_items(support::catalogue_document("class_gear_items.json", "Original class equipment")); }};
// Dereferencing ITEMS here makes the items available before the pools are checked. The item
// builder must not refer back to POOLS, or the two would wait on each other.
constinit const support::Catalogue<std::vector<Pool>> POOLS{[] {
    return build_pools(support::catalogue_document("class_gear_pools.json", "Original equipment drop pools"), *ITEMS);
}};

const Item* item(std::uint32_t id) { return find_item(*ITEMS, id); }

// Returns a copy of the drop list, so a caller may change it without touching the catalogue. No
// match and a pool without drops look the same: an empty vector.
std::vector<Drop> pool(std::uint64_t class_id, std::uint64_t zone, std::uint64_t boss) {
    for (const Pool& drops : *POOLS)
        if (drops.class_id == class_id && drops.zone == zone && drops.boss == boss) return drops.items;
    return {};
}

// Unknown ids and pieces of other classes are skipped silently, and a repeated id gives a repeated
// piece. The pointers refer to catalogue items, not to the collection.
std::vector<const Item*> items_of_class(const std::vector<std::uint32_t>& ids, std::uint64_t class_id) {
    std::vector<const Item*> pieces;
    for (std::uint32_t id : ids)
        if (const Item* piece = item(id); piece && piece->class_id == class_id) pieces.push_back(piece);
    return pieces;
}

// Works as a toggle. An unknown or unowned id returns false before anything changes; after that
// the class is marked active, even when the call takes the piece off, and it stays active with
// nothing worn.
bool Collection::equip(std::uint32_t id) {
    const Item* piece = item(id);
    if (!piece || !contains(owned, id)) return false;
    if (!contains(active_classes, piece->class_id)) active_classes.push_back(piece->class_id);
    if (contains(equipped, id)) {
        std::erase(equipped, id);
        return true;
    }
    // One piece per class and slot: the new piece replaces the worn one.
    std::erase_if(equipped, [&](std::uint32_t worn) {
        const Item* other = item(worn);
        return !other || (other->class_id == piece->class_id && other->slot == piece->slot);
    });
    // Added after the clearing step, because the new piece matches its own class and slot and
    // would be erased along with the old one.
    equipped.push_back(id);
    return true;
}

// Tests the rules equip relies on: unique owned ids that exist in the catalogue, and worn pieces
// that are owned. Hidden slots run from 0 to 7, narrower than the 0 to 9 an item may have.
bool Collection::valid() const {
    if (has_repeats(hidden_slots)) return false;
    for (const auto& [class_id, slot] : hidden_slots)
        if (class_id < 1 || class_id > 9 || slot > 7) return false;
    if (has_repeats(receipts)) return false;
    if (has_repeats(owned) || has_repeats(active_classes)) return false;
    for (std::uint32_t id : owned)
        if (!item(id)) return false;
    for (std::uint64_t class_id : active_classes)
        if (class_id < 1 || class_id > 9) return false;
    // One entry per class and slot also catches an id equipped twice, since both copies give the
    // same pair. That is why equipped needs no has_repeats test.
    std::set<std::pair<std::uint64_t, std::uint64_t>> worn;
    for (std::uint32_t id : equipped) {
        const Item* piece = item(id);
        if (!piece || !contains(owned, id)) return false;
        if (!worn.insert({piece->class_id, piece->slot}).second) return false;
    }
    return true;
}

// A class missing from active_classes gets the default record, even if pieces of it are listed as
// equipped.
GearBonuses equipped_bonuses(const Collection& collection, std::uint64_t class_id) {
    GearBonuses bonuses;
    if (!contains(collection.active_classes, class_id)) return bonuses;
    std::vector<const Item*> pieces = items_of_class(collection.equipped, class_id);
    // Floating-point sums depend on the order of addition. Sorting by slot gives the same total
    // whatever order the pieces were put on in, which matters when two records are compared for
    // equality.
    std::stable_sort(pieces.begin(), pieces.end(), [](const Item* a, const Item* b) { return a->slot < b->slot; });
    float pickup = 0.0f;
    for (const Item* piece : pieces) {
        for (const Stat& stat : piece->stats) {
            switch (stat.kind) {
                case 0: bonuses.damage += stat.value; break;
                case 1: bonuses.ability_speed += stat.value; break;
                case 2: bonuses.max_health += stat.value; break;
                case 3: bonuses.critical_chance += stat.value; break;
                case 4: bonuses.critical_damage += stat.value; break;
                case 5: bonuses.movement_speed += stat.value; break;
                case 6: bonuses.damage_reduction += stat.value; break;
                case 7: bonuses.health_per_second += stat.value; break;
                case 8: pickup += stat.value; break;
                case 9: bonuses.gold += stat.value; break;
                case 10: bonuses.area += stat.value; break;
                // Converted to a whole number stat by stat before adding, so fractions of
                // different pieces are never pooled. The addition saturates instead of wrapping.
                case 11:
                    bonuses.targets =
                        support::saturating_add(bonuses.targets, support::saturating_cast<std::uint64_t>(stat.value));
                    break;
                case 12: bonuses.echo_chance += stat.value; break;
                default: break;
            }
        }
    }
    // Pickup range is a multiplier, so the sum is added to 1: stats of 0.25 and 0.5 give 1.75, and
    // no pickup stats give 1.
    bonuses.pickup_range = 1.0f + pickup;
    return bonuses;
}

// Appends without clearing, so earlier lines stay. Fractions are shown as percentages: kind 0 with
// 0.125 becomes "+12.5% damage". Kinds 2, 7 and 11 are plain amounts with their own wording, hence
// their blank labels. The size test in the default case keeps an unknown kind from indexing past
// the table; it prints a percentage with no name.
void stat_lines(const std::vector<Stat>& stats, std::vector<std::string>& lines) {
    static constexpr std::array<std::string_view, 13> LABELS{"damage",
                                                             "ability speed",
                                                             "",
                                                             "critical chance",
                                                             "critical damage",
                                                             "movement speed",
                                                             "damage reduction",
                                                             "",
                                                             "pickup range",
                                                             "gold",
                                                             "area",
                                                             "",
                                                             "echo chance"};
    for (const Stat& stat : stats) {
        switch (stat.kind) {
            case 2: lines.push_back(fmt::format("+{} maximum health", support::fixed(stat.value, 0))); break;
            case 7: lines.push_back(fmt::format("+{} health / sec", support::fixed(stat.value, 2))); break;
            case 11:
                lines.push_back(
                    fmt::format("+{} targets", support::saturating_cast<std::uint64_t>(std::trunc(stat.value))));
                break;
            default:
                lines.push_back(fmt::format("+{}% {}", support::fixed(stat.value * 100.0f, 1),
                                            stat.kind < LABELS.size() ? LABELS[stat.kind] : std::string_view{}));
        }
    }
}

}  // namespace class_gear

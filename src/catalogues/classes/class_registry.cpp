/*
 * Parses the class table out of JSON text, checks it and answers lookups by id. Control runs
 * through build, which hands the parsed rows to check_classes before returning them; CLASSES holds
 * the result for the embedded document, and class_of searches that shared table.
 */
#include "catalogues/classes/class_registry.hpp"

#include <cmath>
#include <set>

namespace class_registry {

namespace {

constexpr std::string_view STOP_NAME = "Class source registry";
constexpr std::uint64_t UPGRADE_COUNT = 135;

bool known_implementation(std::string_view state) {
    return state == "existing_partial" || state == "not_implemented" || state == "integrated";
}

// An empty ability list gives false, so a class without abilities fails the check.
bool has_starter(const Class& row) {
    for (const std::string& id : row.ability_ids)
        if (id == row.starter) return true;
    return false;
}

void check_classes(const std::vector<Class>& classes) {
    const support::CatalogueChecks check{STOP_NAME};
    check.equal(classes.size(), std::size_t{9}, "class count");
    std::set<ClassId> ids;
    std::set<std::string> references;
    for (const Class& row : classes) {
        // With nine rows, unique ids from 1 to 9 mean that each id occurs exactly once. The range
        // is tested first, so an id outside it is not inserted.
        check.that(row.host_id >= 1 && row.host_id < STORAGE_CLASSES && ids.insert(row.host_id).second,
                   "row.host_id >= 1 && row.host_id < STORAGE_CLASSES && ids.insert(row.host_id).second");
        check.that(references.insert(row.reference_id).second && !row.name.empty(),
                   "references.insert(row.reference_id).second && !row.name.empty()");
        check.equal(row.branches.size(), std::size_t{3}, "branch count");
        // NaN fails both comparisons.
        check.that(row.base_hp > 0.0f && row.base_reduction >= 0.0f && row.base_reduction < 1.0f,
                   "row.base_hp > 0.0f && row.base_reduction >= 0.0f && row.base_reduction < 1.0f");
        check.that(has_starter(row), "has_starter(row)");
        // The lists are parallel: ability_slots[i] belongs to ability_ids[i].
        check.equal(row.ability_slots.size(), row.ability_ids.size(), "ability slot count");
        check.that(row.starter_upgrade < UPGRADE_COUNT, "row.starter_upgrade < UPGRADE_COUNT");
        check.that(known_implementation(row.implementation), "known_implementation(row.implementation)");
    }
}

std::vector<Class> build_embedded() { return build(support::catalogue_document("class_registry.json", STOP_NAME)); }

}  // namespace

std::vector<Class> build(std::string_view document) {
    std::vector<Class> classes = support::parse_catalogue<Data>(document, STOP_NAME).classes;
    check_classes(classes);
    return classes;
}

constinit const support::Catalogue<std::vector<Class>> CLASSES{build_embedded};

// Searches by host_id, because position follows document order. The result points into the shared
// table and is not a copy.
const Class* class_of(ClassId id) {
    for (const Class& row : *CLASSES)
        if (row.host_id == id) return &row;
    return nullptr;
}

}  // namespace class_registry

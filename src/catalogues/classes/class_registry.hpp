#pragma once
// The nine playable classes: names, branches, base health and reduction, abilities and
// starters. Built once from data/class_registry.json and shared read-only by everyone.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/catalogue.hpp"
#include "support/json_reader.hpp"

namespace class_registry {

// A class id: 1 to 9 are the classes, 0 means no class.
using ClassId = std::uint64_t;

// Per-class storage has a place for "no class" and one per class.
inline constexpr ClassId STORAGE_CLASSES = 10;

struct Class {
    std::string reference_id;  // unique word, never shown
    ClassId host_id = 0;
    std::string name;
    std::string description;
    std::vector<std::string> branches;  // talent branch names 0, 1, 2
    float base_hp = 0.0f;
    float base_reduction = 0.0f;
    std::string starter;  // ability id, one of ability_ids
    std::vector<std::string> ability_ids;
    std::string implementation;                // "existing_partial", "not_implemented" or "integrated"
    std::vector<std::uint64_t> ability_slots;  // weapon slot of each ability id
    std::uint64_t starter_upgrade = 0;
};

constexpr auto json_fields(support::json::As<Class>) {
    using namespace support::json;
    return fields(required("reference_id", &Class::reference_id), required("host_id", &Class::host_id),
                  required("name", &Class::name), required("description", &Class::description),
                  required("branches", &Class::branches), required("base_hp", &Class::base_hp),
                  required("base_reduction", &Class::base_reduction), required("starter", &Class::starter),
                  required("ability_ids", &Class::ability_ids), required("implementation", &Class::implementation),
                  required("ability_slots", &Class::ability_slots),
                  required("starter_upgrade", &Class::starter_upgrade));
}

// The root object of the document; its digest keys are skipped.
struct Data {
    std::vector<Class> classes;
};

constexpr auto json_fields(support::json::As<Data>) {
    using namespace support::json;
    return fields(required("classes", &Data::classes));
}

// The nine classes in document order. The first read builds and checks the table.
extern const support::Catalogue<std::vector<Class>> CLASSES;

// The class whose host_id is `id`, or nullptr (ids 0 and 10 and above give none).
// (`class` is a keyword, hence the name.)
const Class* class_of(ClassId id);

// Parses and checks a registry document; a broken one stops the program with
// "Class source registry: ..." or the failed check. The catalogue uses this on the
// embedded document; tests use it on fixtures.
std::vector<Class> build(std::string_view document);

}  // namespace class_registry

#pragma once
// Catalogues: immutable process-wide tables built from the JSON documents
// compiled in from data/. A catalogue is built on its first read, under its own
// once-guard: concurrent first readers wait for the one build and then all see
// the same table, which is never copied, rebuilt or freed. Built tables are
// read from every thread without locks.
//
// Defining one (in the catalogue's .cpp):
//
//     constinit const support::Catalogue<Table> STYLES{[] {
//         return support::read_catalogue<Table>("ability_icons.json", "Ability icon styles");
//     }};
//
// with checks, run in order after the parse; the first failure stops:
//
//     std::vector<Class> build_classes() {
//         const support::CatalogueChecks check{"Class source registry"};
//         auto rows = support::read_catalogue<Registry>("class_registry.json", check.name()).classes;
//         check.equal(rows.size(), 9, "class count");          // found first, expected second
//         for (const Class& row : rows) check.that(row.id >= 1, "row.id >= 1");  // "assertion failed: row.id >= 1"
//         return rows;
//     }
//     constinit const support::Catalogue<std::vector<Class>> CLASSES{build_classes};
//
// A parse failure stops with "<Stop name>: <reader error with line and
// column>"; catalogues without a stop name (NO_STOP_NAME) stop with
// "unexpected error value: <reader error>".
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "support/json_reader.hpp"
#include "support/stop.hpp"

namespace support {

template <class T>
class Catalogue {
public:
    using Build = T (*)();

    constexpr explicit Catalogue(Build build) noexcept : build_(build) {}
    Catalogue(const Catalogue&) = delete;
    Catalogue& operator=(const Catalogue&) = delete;

    // The table, built by the first call.
    const T& get() const {
        if (const T* table = table_.load(std::memory_order_acquire)) return *table;
        std::call_once(once_, [this] {
            // Lives until the process ends: readers keep references into it.
            table_.store(new T(build_()), std::memory_order_release);
        });
        return *table_.load(std::memory_order_acquire);
    }
    const T& operator*() const { return get(); }
    const T* operator->() const { return &get(); }

    // Whether a read has built the table yet.
    bool built() const { return table_.load(std::memory_order_acquire) != nullptr; }

private:
    Build build_;
    mutable std::once_flag once_;
    mutable std::atomic<const T*> table_{nullptr};
};

// For the catalogues whose failures carry no name of their own.
inline constexpr std::string_view NO_STOP_NAME{};

// "<stop_name>: <error>", or "unexpected error value: <error>" without a name.
[[noreturn]] void stop_catalogue(std::string_view stop_name, std::string_view error);

// The compiled-in document data/<document_name>; stops when it is not there.
std::string_view catalogue_document(std::string_view document_name, std::string_view stop_name);

// Reads `text` as a Doc or stops with the reader's error.
template <class Doc>
Doc parse_catalogue(std::string_view text, std::string_view stop_name) {
    json::Result<Doc> parsed = json::read<Doc>(text);
    if (!parsed) stop_catalogue(stop_name, parsed.error().describe());
    return std::move(*parsed);
}

// Reads the compiled-in document data/<document_name> as a Doc or stops.
template <class Doc>
Doc read_catalogue(std::string_view document_name, std::string_view stop_name) {
    return parse_catalogue<Doc>(catalogue_document(document_name, stop_name), stop_name);
}

// The checks a catalogue runs after parsing.
class CatalogueChecks {
public:
    constexpr explicit CatalogueChecks(std::string_view stop_name) : name_(stop_name) {}

    std::string_view name() const { return name_; }

    // Stops with "<Name>: <what> not equal: found F, expected E".
    template <class A, class B>
    void equal(const A& found, const B& expected, std::string_view what) const {
        if (!detail::values_equal(found, expected))
            fail_equal(what, detail::show_value(found), detail::show_value(expected));
    }

    // Stops with "assertion failed: <condition_text>".
    void that(bool condition, std::string_view condition_text) const {
        if (!condition) stop_assertion(condition_text);
    }

private:
    [[noreturn]] void fail_equal(std::string_view what, std::string_view found, std::string_view expected) const;
    std::string_view name_;
};

}  // namespace support

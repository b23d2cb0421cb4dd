// The resource package reader: a package that opens must serve every entry it lists.
#include "app/packed_assets.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto package = packed_assets::parse_package(fuzz_input::bytes(data, size));
    if (!package) return 0;
    for (const auto& [path, record] : package->entries) {
        fuzz_input::require(packed_assets::is_valid_entry_path(path), "entry paths are valid");
        const auto entry = packed_assets::read_packed(*package, path);
        fuzz_input::require(entry.has_value() && entry->size() == record.length, "a listed entry reads whole");
    }
    return 0;
}

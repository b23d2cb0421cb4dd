// The settings loader: whatever the file holds, a record comes out, and one that
// is kept writes and reads back the same.
#include "app/settings.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const settings::Settings loaded = settings::settings_from_read(fuzz_input::bytes(data, size));
    if (!loaded.writable) return 0;
    const std::string text = settings::serialize(loaded);
    const std::vector<std::uint8_t> written(text.begin(), text.end());
    const settings::Settings again = settings::settings_from_read(written);
    fuzz_input::require(again.writable && again.same_values(loaded), "saved settings read back the same");
    return 0;
}

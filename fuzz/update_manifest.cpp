// The update manifest: reading, the release checks, and the two written forms,
// which must read back as the same release.
#include "fuzz_input.hpp"
#include "updater/updater_native.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto release = updater_native::read_release(fuzz_input::text(data, size));
    if (!release) return 0;
    if (!updater_native::validate_release(*release)) return 0;
    (void)updater_native::is_newer(*release);
    for (const std::string& text : {updater_native::compact_text(*release), updater_native::pretty_text(*release)}) {
        const auto again = updater_native::read_release(text);
        fuzz_input::require(again.has_value() && *again == *release, "a written release reads back the same");
    }
    return 0;
}

// The audio manifest: reading and the check of the groups the game plays by name.
#include "fuzz_input.hpp"
#include "run_world/forest_runtime.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto manifest = forest_runtime::parse_audio_manifest(fuzz_input::text(data, size));
    if (manifest) (void)forest_runtime::check_required_groups(*manifest);
    return 0;
}

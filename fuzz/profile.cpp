// The profile loader, whole: the file is read, checked and adjusted as at start-up.
// A profile it keeps writes and loads back the same.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_input.hpp"
#include "meta/profile.hpp"

namespace {

namespace fs = std::filesystem;

// One folder per fuzzing process, outside the base folder, so the loader reads its file from
// the disk; it goes when the process exits.
class ScratchFolder {
public:
    ScratchFolder() : path_(fs::temp_directory_path() / ("fuzz-profile-" + std::to_string(::getpid()))) {
        fs::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    fs::path file(const char* name) const { return path_ / name; }

private:
    fs::path path_;
};

void write(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScratchFolder scratch;
    static const fs::path path = scratch.file("profile.json");
    write(path, fuzz_input::text(data, size));
    const profile::ProfileStore store = profile::load_profile(path);
    if (!store.writable) return 0;
    const auto text = profile::encode_profile(store.data);
    fuzz_input::require(text.has_value(), "a kept profile encodes");
    write(path, *text);
    const profile::ProfileStore again = profile::load_profile(path);
    fuzz_input::require(again.writable && again.data == store.data, "a kept profile loads back the same");
    return 0;
}

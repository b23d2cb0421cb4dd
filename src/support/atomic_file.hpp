#pragma once
// The atomic file write behind every save: the target holds either its old or
// its complete new content, never a part of the new one.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

namespace atomic_file {

// Writes `bytes` to `target` through its temporary sibling and a rename, so the
// target holds either its old or its complete new content; a failed write or
// rename leaves the old content and removes the temporary. Writers of one
// target take turns on the temporary, so two at once never mix their bytes.
std::expected<void, std::error_code> write_atomic(const std::filesystem::path& target,
                                                  std::span<const std::uint8_t> bytes);
std::expected<void, std::error_code> write_atomic(const std::filesystem::path& target, std::string_view text);

// The temporary sibling that write_atomic writes first: the target with the
// extension `tmp` ("save/settings.json" is written through "save/settings.tmp").
std::filesystem::path temporary_path(const std::filesystem::path& target);

}  // namespace atomic_file

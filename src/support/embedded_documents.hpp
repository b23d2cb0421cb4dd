#pragma once
// The catalogue documents of data/, compiled into the program at build time.
#include <optional>
#include <string_view>
#include <vector>

namespace support {

// The document whose file name under data/ is `name` ("ability_icons.json").
std::optional<std::string_view> embedded_document(std::string_view name);

std::vector<std::string_view> embedded_document_names();

}  // namespace support

#pragma once
// The UTF-8 check every text read from a game file passes first.
#include <optional>
#include <string>
#include <string_view>

namespace support {

// Why `text` is not valid UTF-8 ("invalid UTF-8 sequence at byte N"), or nothing when it is.
std::optional<std::string> utf8_error(std::string_view text);

}  // namespace support

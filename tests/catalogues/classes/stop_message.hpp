#pragma once
// Death-test helpers for the catalogue stops: the message must be the whole line on stderr.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/embedded_documents.hpp"

namespace classes_test {

// A regular expression that matches `text` literally as one whole line.
inline std::string whole_line(std::string_view text) {
    std::string pattern = "(^|\n)";
    for (char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) pattern += '\\';
        pattern += c;
    }
    return pattern + "\n";
}

// The same, for a message whose end is the reader's "at line L column C".
inline std::string reader_line(std::string_view text) {
    std::string pattern = whole_line(text);
    pattern.pop_back();
    return pattern + " at line [0-9]+ column [0-9]+\n";
}

// The built-in document `name`, parsed for a fixture to change.
inline nlohmann::ordered_json document(std::string_view name) {
    return nlohmann::ordered_json::parse(*support::embedded_document(name));
}

}  // namespace classes_test

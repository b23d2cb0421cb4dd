#pragma once
// A readable name for an entity ("Player"), for finding it and for logs.

#include <string>
#include <string_view>
#include <utility>

namespace engine {

struct Name {
    std::string value;

    Name() = default;
    Name(std::string text) : value(std::move(text)) {}
    Name(std::string_view text) : value(text) {}
    Name(const char* text) : value(text) {}

    const std::string& as_str() const { return value; }
    friend bool operator==(const Name&, const Name&) = default;
    friend bool operator==(const Name& name, std::string_view text) { return name.value == text; }
    friend bool operator==(const Name& name, const char* text) { return name.value == text; }
};

}  // namespace engine

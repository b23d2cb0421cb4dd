#pragma once
// Thousands separators in finished interface texts.
#include <string>
#include <string_view>

namespace numbers {

// Inserts "," separators into every standalone run of four or more ASCII
// digits: a run not touched by a letter, digit, ",", ".", ":" or "_" before
// it, nor by a letter, ",", ":" or "_" after it (a "." after it is fine, so
// the whole part of a decimal is grouped and its fraction is not). Every other
// byte, non-ASCII ones included, is copied unchanged.
std::string group_digits(std::string_view text);

}  // namespace numbers

#pragma once
// Numbers written the way the game shows and logs them.
#include <string>

namespace support {

// "{:.N}": fixed decimals from the exact binary value, exact halves to even
// (fixed(2.5, 0) is "2", fixed(0.125, 2) is "0.12"). Negative zero keeps its
// sign ("-0.0"). Infinities give "inf" and "-inf", NaN gives "NaN".
std::string fixed(double value, int decimals);

// The shortest decimal text that reads back as the same value, with at least
// one digit after the point: 1800.0, 0.1, -0.0, 2.5e-7 for tiny and 1.0e16 for
// huge magnitudes. The float form reads back as the same float.
std::string shortest(float value);
std::string shortest(double value);

// "Vec3(x, y, z)" with each component in shortest form: "Vec3(0.0, 0.0, 2.0)".
std::string vec3(float x, float y, float z);

// Nearest whole number, halves away from zero (2.5 -> 3, -2.5 -> -3).
float round_half_away(float value);
double round_half_away(double value);

// Nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
float round_half_even(float value);
double round_half_even(double value);

}  // namespace support

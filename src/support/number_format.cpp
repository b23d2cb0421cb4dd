/*
 * Formats floating-point numbers as text and rounds them to whole numbers. Both shortest overloads
 * go through shortest_of, which settles NaN and the infinities, lets std::to_chars find the digits
 * and has layout_shortest place the point. The float overload must keep its own instantiation:
 * widened to double, 0.1f would come out as 0.10000000149011612.
 */
#include "support/number_format.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

namespace support {

std::string fixed(double value, int decimals) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // A negative precision would make fmt throw, so it counts as 0.
    return fmt::format("{:.{}f}", value, decimals < 0 ? 0 : decimals);
}

namespace {

// Lays out the shortest digits of a value: plain decimals for magnitudes from
// 1e-4 up to 1e16, else d.ddde<exponent>; always a digit after the point.
std::string layout_shortest(std::string_view scientific) {
    // scientific is "[-]d[.ddd]e(+|-)xx" as std::to_chars writes it.
    std::string out;
    std::size_t i = 0;
    if (scientific[i] == '-') {
        out += '-';
        ++i;
    }
    const std::size_t e = scientific.find('e');
    std::string digits;
    for (std::size_t k = i; k < e; ++k)
        if (scientific[k] != '.') digits += scientific[k];
    // atoi takes the sign and leading zeros: "+03" gives 3, "-07" gives -7. The copy supplies the
    // terminating null that the view lacks.
    const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());
    if (digits == "0") return out + "0.0";
    const int count = static_cast<int>(digits.size());
    // 1800 arrives as "1.8e+03": digits "18", whole 4, so two zeros and ".0" follow. 12.5 arrives
    // as "1.25e+01": whole 2 splits "125" into "12.5".
    if (exponent >= 0 && exponent < 16) {
        const int whole = exponent + 1;
        if (count <= whole) {
            out += digits;
            out.append(static_cast<std::size_t>(whole - count), '0');
            out += ".0";
        } else {
            out += digits.substr(0, static_cast<std::size_t>(whole));
            out += '.';
            out += digits.substr(static_cast<std::size_t>(whole));
        }
        return out;
    }
    // 0.00025 arrives as "2.5e-04": three zeros after the point, then "25".
    if (exponent < 0 && exponent >= -4) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
        return out;
    }
    out += digits[0];
    out += '.';
    out += count > 1 ? digits.substr(1) : std::string("0");
    out += 'e';
    out += std::to_string(exponent);
    return out;
}

template <class F>
std::string shortest_of(F value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Ample room: the longest shortest-form double takes 24 characters, so result.ec needs no
    // check.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    return layout_shortest(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

}  // namespace

std::string shortest(float value) { return shortest_of(value); }
std::string shortest(double value) { return shortest_of(value); }

std::string vec3(float x, float y, float z) {
    return fmt::format("Vec3({}, {}, {})", shortest(x), shortest(y), shortest(z));
}

float round_half_away(float value) { return std::round(value); }
double round_half_away(double value) { return std::round(value); }

namespace {
template <class F>
F half_even(F value) {
    // floor rounds downwards for negatives too, so diff lies between 0 and 1. For -2.5 it gives -3
    // and 0.5; -3 is odd, so the result is -2.
    const F floor = std::floor(value);
    const F diff = value - floor;
    if (diff < F(0.5)) return floor;
    if (diff > F(0.5)) return floor + F(1);
    return std::fmod(floor, F(2)) == F(0) ? floor : floor + F(1);
}
}  // namespace

float round_half_even(float value) {
    if (!std::isfinite(value)) return value;
    return std::copysign(half_even(value), value);
}
double round_half_even(double value) {
    if (!std::isfinite(value)) return value;
    // Restores the sign of a zero: -0.3 gives -1 + 1 = +0, which becomes -0.0.
    return std::copysign(half_even(value), value);
}

}  // namespace support

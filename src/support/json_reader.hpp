#pragma once
// Strict typed reading of JSON records.
//
// A document is first parsed into a located tree of Values (every value knows
// its line and column), then read into C++ types. A record type declares its
// fields once, next to the struct, through an ADL-found function:
//
//     struct Style { std::string reference; float weight = 1.0f; std::optional<std::string> note; };
//     constexpr auto json_fields(support::json::As<Style>) {
//         using namespace support::json;
//         return fields(required("reference", &Style::reference),
//                       defaulted("weight", &Style::weight),          // keeps the member's initializer
//                       optional("note", &Style::note));              // absent or null gives none
//     }
//     auto style = support::json::read<Style>(text);  // std::expected<Style, Error>
//
// Rules for every record: unknown keys are skipped with their values; every
// declared key is required unless it is declared defaulted or optional; a
// declared key given twice is "duplicate field `key`"; a missing one is
// "missing field `key`". Values must have their declared type:
//   std::string          a JSON string
//   bool                 true or false
//   unsigned integers    an integer without sign or fraction that fits
//   signed integers      an integer without fraction that fits
//   float, double        any number (integers too), nearest value
//   std::optional<T>     null gives none, anything else is read as T
//   std::vector<T>       an array of any length
//   std::array<T, N>     an array of exactly N values
//   std::pair, std::tuple an array of exactly as many values
//   std::map<std::string, T> an object; a repeated key keeps its last value
//   std::variant<A, ...> an object whose "type" key names the alternative
//                        (each has `static constexpr std::string_view
//                        json_type = "name";` and may list further names in
//                        `static constexpr std::array<std::string_view, N>
//                        json_type_aliases`); the other keys are its fields
//   Value                any JSON value, kept as parsed
//   records              as above
// A type may read itself with an ADL-found
//     support::json::Status json_read(support::json::As<T>, const support::json::Value&, T& out);
//
// Every error carries the line and column (1-based, in bytes) where it lies.
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

namespace support::json {

struct Error {
    std::string message;
    std::size_t line = 0;
    std::size_t column = 0;

    // "<message> at line L column C"
    std::string describe() const;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

struct Location {
    std::uint32_t line = 1;
    std::uint32_t column = 1;
};

enum class Kind : std::uint8_t { null, boolean, number, string, array, object };

namespace detail {
class Parser;
}

struct Member;

// One parsed JSON value with its place in the document.
class Value {
public:
    Value() = default;

    Kind kind() const { return kind_; }
    bool is_null() const { return kind_ == Kind::null; }
    // Where the value starts.
    Location location() const { return start_; }
    // The closing bracket or brace of an array or object; the start otherwise.
    Location end_location() const { return end_; }

    // The value of a boolean (false for other kinds).
    bool boolean() const { return boolean_; }
    // True for a number written without fraction or exponent.
    bool is_integer() const { return integer_; }
    // The unescaped contents of a string, or a number exactly as written.
    std::string_view text() const { return text_; }
    // The elements of an array (empty for other kinds).
    const std::vector<Value>& items() const { return items_; }
    // The members of an object in document order, repeated keys included.
    const std::vector<Member>& members() const { return members_; }
    // The last member value with this key, or nullptr.
    const Value* find(std::string_view key) const;

    // How error messages name this value: "string \"abc\"", "integer `5`",
    // "floating point `4.5`", "boolean `true`", "null", "sequence", "map".
    std::string describe() const;

private:
    friend class detail::Parser;
    Kind kind_ = Kind::null;
    bool boolean_ = false;
    bool integer_ = false;
    Location start_;
    Location end_;
    std::string text_;
    std::vector<Value> items_;
    std::vector<Member> members_;
};

struct Member {
    std::string key;
    Location key_location;
    Value value;
};

// Parses one JSON value; only white space may surround it. Strings must be
// valid UTF-8; nesting deeper than 128 levels is refused.
Result<Value> parse(std::string_view text);

// --- error texts ------------------------------------------------------------

Error error_at(Location where, std::string message);
// "invalid type: <value described>, expected <expected>"
Error invalid_type(const Value& value, std::string_view expected);
// "invalid value: <value described>, expected <expected>"
Error invalid_value(const Value& value, std::string_view expected);
Error missing_field(std::string_view key, Location where);
Error duplicate_field(std::string_view key, Location where);
// "invalid length N, expected M"
Error invalid_length(std::size_t found, std::size_t expected, Location where);
// "invalid length N, expected struct <record> with M elements", of a record in array form
Error invalid_record_length(std::size_t found, std::string_view record, std::size_t fields, Location where);
// "unknown variant `name`, expected one of `a`, `b`, ..."
Error unknown_variant(const Value& tag, const std::vector<std::string_view>& accepted);

// --- field declarations -----------------------------------------------------

template <class T>
struct As {};

enum class Presence : std::uint8_t { required, defaulted, optional };

// Marks a defaulted field that keeps the value of a default-built record.
struct KeepDefault {};

template <class R, class M, class D = KeepDefault>
struct Field {
    std::string_view key;
    M R::* member;
    Presence presence;
    D fallback{};
};

template <class R, class M>
constexpr Field<R, M> required(std::string_view key, M R::* member) {
    return {key, member, Presence::required};
}

// Absent: the member keeps the value a default-built record has.
template <class R, class M>
constexpr Field<R, M> defaulted(std::string_view key, M R::* member) {
    return {key, member, Presence::defaulted};
}

// Absent: the member becomes `fallback`, or `fallback()` when it is callable.
template <class R, class M, class D>
constexpr Field<R, M, D> defaulted(std::string_view key, M R::* member, D fallback) {
    return {key, member, Presence::defaulted, fallback};
}

// Absent or null: none (the member keeps its default, normally none).
template <class R, class M>
constexpr Field<R, std::optional<M>> optional(std::string_view key, std::optional<M> R::* member) {
    return {key, member, Presence::optional};
}

template <class... Fs>
struct FieldList {
    std::tuple<Fs...> items;
    bool array_form = false;
    std::string_view record_name;

    // Also accept the record, named `record_name` in length errors, as an array
    // of its values in field order; a shorter array leaves the remaining fields
    // to their defaults (a missing required one is a record length error), a
    // longer one is refused with the same error.
    constexpr FieldList also_as_array(std::string_view name) const {
        FieldList copy = *this;
        copy.array_form = true;
        copy.record_name = name;
        return copy;
    }
};

template <class... Fs>
constexpr FieldList<Fs...> fields(Fs... declared) {
    return FieldList<Fs...>{std::tuple<Fs...>{declared...}, false, {}};
}

// --- reading ------------------------------------------------------------------

template <class T>
concept Record = requires { json_fields(As<T>{}); };

template <class T>
concept SelfReading = requires(const Value& value, T& out) {
    { json_read(As<T>{}, value, out) } -> std::same_as<Status>;
};

template <class T>
concept TaggedAlternative = Record<T> && requires {
    { T::json_type } -> std::convertible_to<std::string_view>;
};

// Reads `value` into `out` by the rules above.
template <class T>
Status read_into(const Value& value, T& out);

template <class T>
Result<T> read(const Value& value) {
    T out{};
    if (Status status = read_into(value, out); !status) return std::unexpected(std::move(status.error()));
    return out;
}

template <class T>
Result<T> read(std::string_view text) {
    Result<Value> root = parse(text);
    if (!root) return std::unexpected(std::move(root.error()));
    return read<T>(*root);
}

// --- implementation -----------------------------------------------------------

namespace detail {

Status read_bool(const Value& value, bool& out);
Status read_string(const Value& value, std::string& out);
Status read_unsigned(const Value& value, std::uint64_t max, std::string_view name, std::uint64_t& out);
Status read_signed(const Value& value, std::int64_t min, std::int64_t max, std::string_view name, std::int64_t& out);
Status read_f32(const Value& value, float& out);
Status read_f64(const Value& value, double& out);
Status expect_array(const Value& value, std::string_view expected);
Status expect_object(const Value& value, std::string_view expected);
Status expect_length(const Value& value, std::size_t length);
Error tag_not_a_string(const Value& tag);

template <class T>
constexpr std::string_view integer_name() {
    constexpr bool is_signed = std::is_signed_v<T>;
    switch (sizeof(T)) {
        case 1: return is_signed ? "i8" : "u8";
        case 2: return is_signed ? "i16" : "u16";
        case 4: return is_signed ? "i32" : "u32";
        default: return is_signed ? "i64" : "u64";
    }
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_array : std::false_type {};
template <class T, std::size_t N>
struct is_array<std::array<T, N>> : std::true_type {};
template <class T>
struct is_text_map : std::false_type {};
template <class T, class C, class A>
struct is_text_map<std::map<std::string, T, C, A>> : std::true_type {};
template <class T>
struct is_tuple_like : std::false_type {};
template <class A, class B>
struct is_tuple_like<std::pair<A, B>> : std::true_type {};
template <class... Ts>
struct is_tuple_like<std::tuple<Ts...>> : std::true_type {};
template <class T>
struct is_variant : std::false_type {};
template <class... Ts>
struct is_variant<std::variant<Ts...>> : std::true_type {};

template <class L>
constexpr std::size_t field_count = std::tuple_size_v<decltype(std::declval<L>().items)>;

template <class R, class M, class D>
void apply_default(const Field<R, M, D>& field, R& out) {
    if constexpr (std::same_as<D, KeepDefault>) {
        (void)field;
        (void)out;
    } else if constexpr (std::is_invocable_v<const D&>) {
        out.*(field.member) = field.fallback();
    } else {
        out.*(field.member) = static_cast<M>(field.fallback);
    }
}

// A field that was not given: its default, or the error `missing`.
template <class R, class M, class D>
Status finish_absent(const Field<R, M, D>& field, R& out, const Error& missing) {
    if (field.presence == Presence::required) return std::unexpected(missing);
    apply_default(field, out);
    return {};
}

template <class T, class L, std::size_t... I>
Status read_object_record(const Value& value, [[maybe_unused]] T& out, [[maybe_unused]] const L& list,
                          std::string_view skip_key, std::index_sequence<I...>) {
    constexpr std::size_t count = sizeof...(I);
    [[maybe_unused]] std::array<bool, count> seen{};
    for (const Member& member : value.members()) {
        if (!skip_key.empty() && member.key == skip_key) continue;
        Status status;
        // The first declared field with this key, if any; unknown keys pass.
        (void)((member.key == std::get<I>(list.items).key
                    ? (status = seen[I]
                                    ? Status(std::unexpected(duplicate_field(member.key, member.key_location)))
                                    : (seen[I] = true, read_into(member.value, out.*(std::get<I>(list.items).member))),
                       true)
                    : false) ||
               ...);
        if (!status) return status;
    }
    Status status;
    (void)((seen[I] ? true
                    : (status = finish_absent(std::get<I>(list.items), out,
                                              missing_field(std::get<I>(list.items).key, value.end_location())),
                       bool(status))) &&
           ...);
    return status;
}

template <class T, class L, std::size_t... I>
Status read_array_record(const Value& value, [[maybe_unused]] T& out, [[maybe_unused]] const L& list,
                         std::index_sequence<I...>) {
    constexpr std::size_t count = sizeof...(I);
    const auto& items = value.items();
    if (items.size() > count)
        return std::unexpected(invalid_record_length(items.size(), list.record_name, count, value.location()));
    Status status;
    (void)((status = I < items.size() ? read_into(items[I], out.*(std::get<I>(list.items).member))
                                      : finish_absent(std::get<I>(list.items), out,
                                                      invalid_record_length(items.size(), list.record_name, count,
                                                                            value.end_location())),
            bool(status)) &&
           ...);
    return status;
}

template <class T>
Status read_record(const Value& value, T& out, std::string_view skip_key = {}) {
    const auto list = json_fields(As<T>{});
    using List = std::remove_cvref_t<decltype(list)>;
    constexpr std::size_t count = field_count<List>;
    if (value.kind() == Kind::array && list.array_form)
        return read_array_record(value, out, list, std::make_index_sequence<count>{});
    if (value.kind() != Kind::object) return std::unexpected(invalid_type(value, "an object"));
    return read_object_record(value, out, list, skip_key, std::make_index_sequence<count>{});
}

template <class A>
bool names_alternative(std::string_view name) {
    if (name == std::string_view(A::json_type)) return true;
    if constexpr (requires { A::json_type_aliases; }) {
        for (std::string_view alias : A::json_type_aliases)
            if (name == alias) return true;
    }
    return false;
}

template <class A>
void list_names(std::vector<std::string_view>& names) {
    names.push_back(A::json_type);
    if constexpr (requires { A::json_type_aliases; }) {
        for (std::string_view alias : A::json_type_aliases) names.push_back(alias);
    }
}

template <class V, std::size_t... I>
Status read_tagged(const Value& value, V& out, std::index_sequence<I...>) {
    if (value.kind() != Kind::object) return std::unexpected(invalid_type(value, "an object with a \"type\" key"));
    const Value* tag = nullptr;
    std::size_t chosen = 0;
    // The tag is judged where it stands, before any field.
    for (const Member& member : value.members()) {
        if (member.key != "type") continue;
        if (tag) return std::unexpected(duplicate_field("type", member.key_location));
        tag = &member.value;
        if (tag->kind() != Kind::string) return std::unexpected(tag_not_a_string(*tag));
        const std::string_view name = tag->text();
        const bool known =
            ((names_alternative<std::variant_alternative_t<I, V>>(name) ? (chosen = I, true) : false) || ...);
        if (!known) {
            std::vector<std::string_view> names;
            (list_names<std::variant_alternative_t<I, V>>(names), ...);
            return std::unexpected(unknown_variant(*tag, names));
        }
    }
    if (!tag) return std::unexpected(missing_field("type", value.end_location()));
    Status status;
    (void)((chosen == I ? (status = read_record(value, out.template emplace<I>(), "type"), true) : false) || ...);
    return status;
}

template <class T, std::size_t... I>
Status read_tuple(const Value& value, T& out, std::index_sequence<I...>) {
    if (Status status = expect_length(value, sizeof...(I)); !status) return status;
    Status status;
    (void)((status = read_into(value.items()[I], std::get<I>(out)), bool(status)) && ...);
    return status;
}

}  // namespace detail

template <class T>
Status read_into(const Value& value, T& out) {
    if constexpr (SelfReading<T>) {
        return json_read(As<T>{}, value, out);
    } else if constexpr (std::same_as<T, Value>) {
        out = value;
        return {};
    } else if constexpr (std::same_as<T, bool>) {
        return detail::read_bool(value, out);
    } else if constexpr (std::same_as<T, std::string>) {
        return detail::read_string(value, out);
    } else if constexpr (std::unsigned_integral<T>) {
        std::uint64_t wide = 0;
        Status status = detail::read_unsigned(value, std::numeric_limits<T>::max(), detail::integer_name<T>(), wide);
        if (status) out = static_cast<T>(wide);
        return status;
    } else if constexpr (std::signed_integral<T>) {
        std::int64_t wide = 0;
        Status status = detail::read_signed(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                                            detail::integer_name<T>(), wide);
        if (status) out = static_cast<T>(wide);
        return status;
    } else if constexpr (std::same_as<T, float>) {
        return detail::read_f32(value, out);
    } else if constexpr (std::same_as<T, double>) {
        return detail::read_f64(value, out);
    } else if constexpr (detail::is_optional<T>::value) {
        if (value.is_null()) {
            out.reset();
            return {};
        }
        return read_into(value, out.emplace());
    } else if constexpr (detail::is_vector<T>::value) {
        if (Status status = detail::expect_array(value, "a sequence"); !status) return status;
        out.clear();
        out.reserve(value.items().size());
        for (const Value& item : value.items()) {
            typename T::value_type element{};
            if (Status status = read_into(item, element); !status) return status;
            out.push_back(std::move(element));
        }
        return {};
    } else if constexpr (detail::is_array<T>::value) {
        if (Status status = detail::expect_length(value, std::tuple_size_v<T>); !status) return status;
        for (std::size_t i = 0; i < out.size(); ++i)
            if (Status status = read_into(value.items()[i], out[i]); !status) return status;
        return {};
    } else if constexpr (detail::is_tuple_like<T>::value) {
        return detail::read_tuple(value, out, std::make_index_sequence<std::tuple_size_v<T>>{});
    } else if constexpr (detail::is_text_map<T>::value) {
        if (Status status = detail::expect_object(value, "a map"); !status) return status;
        out.clear();
        for (const Member& member : value.members()) {
            typename T::mapped_type element{};
            if (Status status = read_into(member.value, element); !status) return status;
            out.insert_or_assign(member.key, std::move(element));  // a repeated key keeps its last value
        }
        return {};
    } else if constexpr (detail::is_variant<T>::value) {
        return detail::read_tagged(value, out, std::make_index_sequence<std::variant_size_v<T>>{});
    } else if constexpr (Record<T>) {
        return detail::read_record(value, out);
    } else {
        static_assert(sizeof(T) == 0, "support::json cannot read this type: declare json_fields or json_read");
    }
}

}  // namespace support::json

// Formats an Error as its description: fmt::format("{}", error).
template <>
struct fmt::formatter<support::json::Error> : fmt::formatter<std::string_view> {
    template <class Context>
    auto format(const support::json::Error& error, Context& context) const {
        return fmt::formatter<std::string_view>::format(error.describe(), context);
    }
};

#pragma once
// Canonical pretty JSON: the form of every JSON file the game writes.
//
// Build a Node tree (or let to_node build it from a record's json_fields) and
// write it:
//     support::json::Node report = support::json::Node::object();
//     report.set("seed", 7u).set("elapsed", 12.5f).set("notes", support::json::Node::array());
//     std::string text = support::json::write(report);
//
// The text: two spaces of indentation per level, every member and every
// array element on its own line, keys in the order they were set, "[]" and
// "{}" for empty containers, no line break after the last brace. Integers are
// written as integers; f64 values in the shortest form that reads back as the
// same double and f32 values in the shortest form that reads back as the same
// float, both with at least one digit after the point (1800.0); a NaN or an
// infinity is written as null, which JSON has in their place. Strings escape
// the quotation mark, the backslash and the characters below 32 (\b \t \n \f
// \r, else \u00XX); every other byte is written as it is.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "support/json_reader.hpp"

namespace support::json {

class Node {
public:
    enum class Kind : std::uint8_t { null, boolean, signed_integer, unsigned_integer, f32, f64, string, array, object };

    Node() = default;
    Node(std::nullptr_t) {}
    Node(bool value) : kind_(Kind::boolean), boolean_(value) {}
    template <std::integral I>
        requires(!std::same_as<I, bool> && !std::same_as<I, char>)
    Node(I value) {
        if constexpr (std::is_signed_v<I>) {
            kind_ = Kind::signed_integer;
            signed_ = value;
        } else {
            kind_ = Kind::unsigned_integer;
            unsigned_ = value;
        }
    }
    Node(float value) : kind_(Kind::f32), f32_(value) {}
    Node(double value) : kind_(Kind::f64), f64_(value) {}
    Node(std::string_view text) : kind_(Kind::string), text_(text) {}
    Node(const char* text) : kind_(Kind::string), text_(text) {}
    Node(std::string text) : kind_(Kind::string), text_(std::move(text)) {}

    static Node array() {
        Node node;
        node.kind_ = Kind::array;
        return node;
    }
    static Node object() {
        Node node;
        node.kind_ = Kind::object;
        return node;
    }

    Kind kind() const { return kind_; }

    // Objects: sets a member; a new key goes last, an existing one keeps its place.
    Node& set(std::string_view key, Node value);
    // Arrays: appends an element.
    Node& push(Node value);
    // Orders the members of this object and of every object nested in it
    // (through members and array elements) by the bytes of their keys.
    Node& sort_keys();

    const std::vector<Node>& items() const { return items_; }
    const std::vector<std::pair<std::string, Node>>& members() const { return members_; }

private:
    friend void write_node(std::string& out, const Node& node, int depth);
    Kind kind_ = Kind::null;
    bool boolean_ = false;
    std::int64_t signed_ = 0;
    std::uint64_t unsigned_ = 0;
    float f32_ = 0.0f;
    double f64_ = 0.0;
    std::string text_;
    std::vector<Node> items_;
    std::vector<std::pair<std::string, Node>> members_;
};

// The canonical text of a tree.
std::string write(const Node& node);

// A type may write itself with an ADL-found `Node json_write(As<T>, const T&)`.
template <class T>
concept SelfWriting = requires(const T& value) {
    { json_write(As<T>{}, value) } -> std::same_as<Node>;
};

// The tree of a value, by the same type rules as the reader: records by their
// json_fields in declared order (a none optional as null), tagged variants
// with "type" first, maps in key order, Values as parsed.
template <class T>
Node to_node(const T& value);

// write(to_node(value)).
template <class T>
std::string write_value(const T& value) {
    return write(to_node(value));
}

// --- implementation -----------------------------------------------------------

namespace detail {

Node node_of_value(const Value& value);

template <class T, std::size_t... I>
Node record_node([[maybe_unused]] const T& value, Node node, std::index_sequence<I...>) {
    [[maybe_unused]] const auto list = json_fields(As<T>{});
    (node.set(std::get<I>(list.items).key, to_node(value.*(std::get<I>(list.items).member))), ...);
    return node;
}

template <class T>
Node record_node(const T& value, Node node) {
    using List = std::remove_cvref_t<decltype(json_fields(As<T>{}))>;
    return record_node(value, std::move(node), std::make_index_sequence<field_count<List>>{});
}

}  // namespace detail

template <class T>
Node to_node(const T& value) {
    if constexpr (SelfWriting<T>) {
        return json_write(As<T>{}, value);
    } else if constexpr (std::same_as<T, Node>) {
        return value;
    } else if constexpr (std::same_as<T, Value>) {
        return detail::node_of_value(value);
    } else if constexpr (std::same_as<T, bool> || std::integral<T> || std::floating_point<T>) {
        return Node(value);
    } else if constexpr (std::convertible_to<const T&, std::string_view>) {
        return Node(std::string_view(value));
    } else if constexpr (detail::is_optional<T>::value) {
        return value ? to_node(*value) : Node();
    } else if constexpr (detail::is_vector<T>::value || detail::is_array<T>::value) {
        Node node = Node::array();
        for (const auto& element : value) node.push(to_node(element));
        return node;
    } else if constexpr (detail::is_tuple_like<T>::value) {
        Node node = Node::array();
        std::apply([&node](const auto&... element) { (node.push(to_node(element)), ...); }, value);
        return node;
    } else if constexpr (detail::is_text_map<T>::value) {
        Node node = Node::object();
        for (const auto& [key, element] : value) node.set(key, to_node(element));
        return node;
    } else if constexpr (detail::is_variant<T>::value) {
        return std::visit(
            [](const auto& alternative) {
                using A = std::remove_cvref_t<decltype(alternative)>;
                Node node = Node::object();
                node.set("type", std::string_view(A::json_type));
                return detail::record_node(alternative, std::move(node));
            },
            value);
    } else if constexpr (Record<T>) {
        return detail::record_node(value, Node::object());
    } else {
        static_assert(sizeof(T) == 0, "support::json cannot write this type: declare json_fields or json_write");
    }
}

}  // namespace support::json

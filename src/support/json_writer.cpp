/*
 * Turns a tree of Nodes into indented JSON text, and parsed Values into such trees. write starts
 * write_node at depth 0 with an empty string; write_node then recurses through items_ and members_
 * and appends to that one string. node_of_value builds its tree from the leaves up with push and
 * set, the same calls the header's templates use, so both sources end in the same Node form.
 */
#include "support/json_writer.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "support/number_format.hpp"

namespace support::json {

// Looks the key up by a linear scan, which keeps keys unique at a cost that grows with the square
// of an object's size. kind_ is left as it is, so the node must already be an object for
// write_node to show the member.
Node& Node::set(std::string_view key, Node value) {
    for (auto& [existing, slot] : members_) {
        if (existing == key) {
            slot = std::move(value);
            return *this;
        }
    }
    members_.emplace_back(std::string(key), std::move(value));
    return *this;
}

Node& Node::push(Node value) {
    items_.push_back(std::move(value));
    return *this;
}

// Needs no check of kind_: scalars leave both vectors empty, so the recursion simply ends there.
Node& Node::sort_keys() {
    std::stable_sort(members_.begin(), members_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& member : members_) member.second.sort_keys();
    for (Node& item : items_) item.sort_keys();
    return *this;
}

namespace {

void write_string(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20)
                    out += fmt::format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
                else out += c;
        }
    }
    out += '"';
}

void indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

}  // namespace

// Starts writing at the current end of out, so the caller has already indented the first line.
// depth serves the lines inside a container and its closing bracket.
void write_node(std::string& out, const Node& node, int depth) {
    switch (node.kind_) {
        case Node::Kind::null: out += "null"; return;
        case Node::Kind::boolean: out += node.boolean_ ? "true" : "false"; return;
        case Node::Kind::signed_integer: out += fmt::format("{}", node.signed_); return;
        case Node::Kind::unsigned_integer: out += fmt::format("{}", node.unsigned_); return;
        // Tested before the call because shortest gives "NaN" or "inf" for such values, which are
        // not JSON.
        case Node::Kind::f32: out += std::isfinite(node.f32_) ? shortest(node.f32_) : "null"; return;
        case Node::Kind::f64: out += std::isfinite(node.f64_) ? shortest(node.f64_) : "null"; return;
        case Node::Kind::string: write_string(out, node.text_); return;
        case Node::Kind::array:
            if (node.items_.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            for (std::size_t i = 0; i < node.items_.size(); ++i) {
                // The comma goes before each element but the first, so none trails: two elements
                // give "[", "1," and "2" on lines of their own, then "]".
                out += i == 0 ? "\n" : ",\n";
                indent(out, depth + 1);
                write_node(out, node.items_[i], depth + 1);
            }
            out += '\n';
            indent(out, depth);
            out += ']';
            return;
        case Node::Kind::object:
            if (node.members_.empty()) {
                out += "{}";
                return;
            }
            out += '{';
            for (std::size_t i = 0; i < node.members_.size(); ++i) {
                out += i == 0 ? "\n" : ",\n";
                indent(out, depth + 1);
                write_string(out, node.members_[i].first);
                out += ": ";
                write_node(out, node.members_[i].second, depth + 1);
            }
            out += '\n';
            indent(out, depth);
            out += '}';
            return;
    }
}

std::string write(const Node& node) {
    std::string out;
    write_node(out, node, 0);
    return out;
}

namespace detail {

Node node_of_value(const Value& value) {
    switch (value.kind()) {
        case Kind::null: return Node();
        case Kind::boolean: return Node(value.boolean());
        case Kind::number: {
            // Keep integers exact; other numbers as the nearest double.
            if (value.is_integer()) {
                // Unsigned is tried first, so 7 becomes a u64 and -7 falls through to i64. An
                // integer that both readers refuse goes on to the double below.
                if (std::uint64_t u = 0; read_unsigned(value, UINT64_MAX, "u64", u)) return Node(u);
                if (std::int64_t s = 0; read_signed(value, INT64_MIN, INT64_MAX, "i64", s)) return Node(s);
            }
            double d = 0.0;
            (void)read_f64(value, d);
            return Node(d);
        }
        case Kind::string: return Node(value.text());
        case Kind::array: {
            Node node = Node::array();
            for (const Value& item : value.items()) node.push(node_of_value(item));
            return node;
        }
        case Kind::object: {
            Node node = Node::object();
            // Going through set means that a repeated key would leave one member, with the later
            // value in the earlier place.
            for (const Member& member : value.members()) node.set(member.key, node_of_value(member.value));
            return node;
        }
    }
    return Node();
}

}  // namespace detail

}  // namespace support::json

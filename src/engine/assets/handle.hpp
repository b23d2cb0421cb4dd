#pragma once
// Asset handles: a typed name for an entry of an asset store. Ids are unique
// across every store of the process and never reused, so a stale handle can
// never name a newer asset.

#include <atomic>
#include <compare>
#include <cstdint>
#include <functional>

namespace engine {

struct AssetId {
    std::uint64_t value = 0;  // 0 names no asset

    bool is_valid() const { return value != 0; }
    static AssetId next() {
        static std::atomic<std::uint64_t> counter{0};
        return AssetId{++counter};
    }
    friend auto operator<=>(const AssetId&, const AssetId&) = default;
};

template <class T>
struct Handle {
    AssetId id;

    Handle() = default;
    explicit Handle(AssetId asset_id) : id(asset_id) {}
    bool is_valid() const { return id.is_valid(); }
    friend auto operator<=>(const Handle&, const Handle&) = default;
};

}  // namespace engine

template <>
struct std::hash<engine::AssetId> {
    std::size_t operator()(const engine::AssetId& id) const noexcept { return std::hash<std::uint64_t>{}(id.value); }
};
template <class T>
struct std::hash<engine::Handle<T>> {
    std::size_t operator()(const engine::Handle<T>& h) const noexcept { return std::hash<engine::AssetId>{}(h.id); }
};

#pragma once
// A store of assets of one type with ordered added, modified and removed
// events. Every write access through get_mut counts as a modification, so a
// reader that only looks must use get.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "engine/assets/handle.hpp"

namespace engine {

enum class AssetEventKind : std::uint8_t { Added, Modified, Removed };

struct AssetEvent {
    AssetEventKind kind;
    AssetId id;
    friend bool operator==(const AssetEvent&, const AssetEvent&) = default;
};

// A reader's place in a store's event log.
struct AssetEventCursor {
    std::uint64_t next = 0;
};

template <class T>
class Assets {
public:
    Handle<T> add(T value) {
        Handle<T> handle{AssetId::next()};
        insert(handle.id, std::move(value));
        return handle;
    }
    // A handle whose asset arrives later (a load in flight).
    Handle<T> reserve_handle() const { return Handle<T>{AssetId::next()}; }

    // Adds or replaces the asset under id.
    void insert(AssetId id, T value) {
        auto [it, fresh] = entries_.insert_or_assign(id, Entry{std::move(value), 0});
        it->second.version = ++version_counter_;
        push(fresh ? AssetEventKind::Added : AssetEventKind::Modified, id);
    }

    const T* get(AssetId id) const {
        auto it = entries_.find(id);
        return it == entries_.end() ? nullptr : &it->second.value;
    }
    const T* get(const Handle<T>& handle) const { return get(handle.id); }

    T* get_mut(AssetId id) {
        auto it = entries_.find(id);
        if (it == entries_.end()) return nullptr;
        it->second.version = ++version_counter_;
        push(AssetEventKind::Modified, id);
        return &it->second.value;
    }
    T* get_mut(const Handle<T>& handle) { return get_mut(handle.id); }

    std::optional<T> remove(AssetId id) {
        auto it = entries_.find(id);
        if (it == entries_.end()) return std::nullopt;
        std::optional<T> value{std::move(it->second.value)};
        entries_.erase(it);
        push(AssetEventKind::Removed, id);
        return value;
    }
    std::optional<T> remove(const Handle<T>& handle) { return remove(handle.id); }

    bool contains(AssetId id) const { return entries_.contains(id); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    // Rises on every insert or write access; renderers compare it to know
    // when to upload again.
    std::uint64_t version(AssetId id) const {
        auto it = entries_.find(id);
        return it == entries_.end() ? 0 : it->second.version;
    }

    // Visits every asset in id order.
    template <class F>
    void for_each(F&& visit) const {
        for (const auto& [id, entry] : entries_) visit(id, entry.value);
    }
    std::vector<AssetId> ids() const {
        std::vector<AssetId> out;
        out.reserve(entries_.size());
        for (const auto& [id, entry] : entries_) out.push_back(id);
        return out;
    }

    // The events since the cursor, in the order they happened; advances it.
    std::vector<AssetEvent> read_events(AssetEventCursor& cursor) const {
        std::vector<AssetEvent> out;
        std::uint64_t first = next_event_ - events_.size();
        if (cursor.next < first) cursor.next = first;  // a reader that fell behind loses the oldest
        for (std::uint64_t i = cursor.next; i < next_event_; ++i) out.push_back(events_[i - first]);
        cursor.next = next_event_;
        return out;
    }
    // A cursor that sees only events from now on.
    AssetEventCursor cursor_at_end() const { return AssetEventCursor{next_event_}; }

    // Drops events older than the previous frame's; called once per frame.
    void trim_events() {
        std::size_t keep = events_.size() - events_at_last_trim_;
        while (events_.size() > keep) events_.pop_front();
        events_at_last_trim_ = events_.size();
    }

private:
    struct Entry {
        T value;
        std::uint64_t version;
    };
    void push(AssetEventKind kind, AssetId id) {
        events_.push_back(AssetEvent{kind, id});
        ++next_event_;
    }

    std::map<AssetId, Entry> entries_;
    std::deque<AssetEvent> events_;
    std::uint64_t next_event_ = 0;
    std::size_t events_at_last_trim_ = 0;
    std::uint64_t version_counter_ = 0;
};

}  // namespace engine

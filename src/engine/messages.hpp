#pragma once
// Message queues. Each message type has one `Messages<T>` resource with two
// buffers: what was written this frame and what was written the frame
// before. The app swaps them at the start of every frame, so a message stays
// readable for two frames and is then gone. Readers keep their own cursor
// (a message id), so every reader sees every message once.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace engine {

using MessageId = std::uint64_t;

template <class T>
class MessageRange;

template <class T>
class Messages {
public:
    void write(T message) { newer_.push_back(std::move(message)); }

    // Drops the older buffer; this frame's messages become last frame's.
    void update() {
        older_start_ += older_.size();
        older_.swap(newer_);
        newer_.clear();
    }

    void clear() {
        older_start_ += older_.size() + newer_.size();
        older_.clear();
        newer_.clear();
    }

    std::size_t len() const { return older_.size() + newer_.size(); }
    bool is_empty() const { return len() == 0; }
    // Id the next written message will get.
    MessageId next_id() const { return newer_start() + newer_.size(); }
    MessageId oldest_id() const { return older_start_; }

    // Every stored message from `cursor` on, oldest first.
    MessageRange<T> since(MessageId cursor) const;

private:
    MessageId newer_start() const { return older_start_ + older_.size(); }

    std::vector<T> older_;
    std::vector<T> newer_;
    MessageId older_start_ = 0;
};

// The messages of both buffers from a cursor on, as one forward range.
template <class T>
class MessageRange {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        iterator() = default;
        iterator(const MessageRange* range, std::size_t position) : range_(range), position_(position) {}
        const T& operator*() const { return range_->at(position_); }
        const T* operator->() const { return &range_->at(position_); }
        iterator& operator++() {
            ++position_;
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++position_;
            return before;
        }
        bool operator==(const iterator& other) const { return position_ == other.position_; }

    private:
        const MessageRange* range_ = nullptr;
        std::size_t position_ = 0;
    };

    MessageRange() = default;
    // The counts are fixed here: messages written while the range is walked are not part of it.
    MessageRange(const std::vector<T>* first, std::size_t first_from, const std::vector<T>* second,
                 std::size_t second_from)
        : first_(first),
          first_from_(first_from),
          first_count_(first->size() - first_from),
          second_(second),
          second_from_(second_from),
          second_count_(second->size() - second_from) {}

    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, size()); }
    std::size_t size() const { return first_count_ + second_count_; }
    bool empty() const { return size() == 0; }
    // Valid until the next write of this message type (a write may move the buffer).
    const T& at(std::size_t position) const {
        return position < first_count_ ? (*first_)[first_from_ + position]
                                       : (*second_)[second_from_ + position - first_count_];
    }

private:
    const std::vector<T>* first_ = nullptr;
    std::size_t first_from_ = 0;
    std::size_t first_count_ = 0;
    const std::vector<T>* second_ = nullptr;
    std::size_t second_from_ = 0;
    std::size_t second_count_ = 0;
};

template <class T>
MessageRange<T> Messages<T>::since(MessageId cursor) const {
    const MessageId from = cursor < older_start_ ? older_start_ : cursor;
    const MessageId newer_begin = newer_start();
    const std::size_t older_from = from < newer_begin ? static_cast<std::size_t>(from - older_start_) : older_.size();
    const std::size_t newer_from = from > newer_begin ? static_cast<std::size_t>(from - newer_begin) : 0;
    return MessageRange<T>(&older_, older_from, &newer_, newer_from < newer_.size() ? newer_from : newer_.size());
}

}  // namespace engine

#pragma once
// A list that keeps at most a fixed number of the newest items. Wrappers share their
// items: publishing a change is one small object, never a copy of the items, and two
// wrappers are equal only when they are the same wrapper.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <vector>

namespace novarel {

// Drops the oldest items of a growable list so that at most maxLength remain (0 = no limit).
template <typename List> void truncate(List &list, std::int64_t maxLength) {
    if (maxLength <= 0) return;
    const auto limit = static_cast<std::size_t>(maxLength);
    if (list.size() > limit) list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - limit));
}

template <typename T> class FixedList {
public:
    using Items = std::deque<T>;

    explicit FixedList(std::int64_t maxLength, std::shared_ptr<Items> list = nullptr)
        : maxLength_(maxLength < 0 ? 0 : maxLength), items_(list ? std::move(list) : std::make_shared<Items>()) {
        truncate(*items_, maxLength_);
    }

    std::int64_t maxLength() const { return maxLength_; }
    std::size_t length() const { return items_->size(); }
    bool empty() const { return items_->empty(); }

    void add(T item) {
        items_->push_back(std::move(item));
        truncate(*items_, maxLength_);
    }

    // Position 0 is the oldest item; outside the list throws std::out_of_range.
    const T &operator[](std::int64_t index) const {
        if (index < 0) throw std::out_of_range("FixedList index out of range");
        return items_->at(static_cast<std::size_t>(index));
    }

    // An unchangeable snapshot of the current items, oldest first; later changes do not reach it.
    std::shared_ptr<const std::vector<T>> list() const {
        return std::make_shared<const std::vector<T>>(items_->begin(), items_->end());
    }

    // A new wrapper over the same items.
    FixedList copyWith() const { return FixedList(maxLength_, items_); }

    void clear() { items_->clear(); }

    // Identity, not value: copies of one C++ object are the same wrapper, while every
    // construction and copyWith makes a new one, so a new wrapper over the same items
    // counts as a change for a state cell.
    bool operator==(const FixedList &other) const { return identity_ == other.identity_; }

private:
    struct Identity {};
    std::int64_t maxLength_;
    std::shared_ptr<Items> items_;
    std::shared_ptr<const Identity> identity_ = std::make_shared<const Identity>();
};

} // namespace novarel

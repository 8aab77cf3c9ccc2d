#pragma once
// Immutable collections for record fields. They share their storage: copying one (as every
// copy-with of a record does) copies a pointer, and nobody can change the items after
// construction. Whoever builds one hands the items over and keeps no writable access.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace novarel {

// An ordered sequence.
template <class T> class List {
public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;
    using iterator = const_iterator;

    List() = default;
    List(std::initializer_list<T> items) : List(std::vector<T>(items)) {}
    List(std::vector<T> items) // NOLINT(google-explicit-constructor): a vector hands its items over
        : items_(items.empty() ? nullptr : std::make_shared<const std::vector<T>>(std::move(items))) {}
    template <class It> List(It first, It last) : List(std::vector<T>(first, last)) {}

    std::size_t size() const { return items().size(); }
    bool empty() const { return items().empty(); }
    const_iterator begin() const { return items().begin(); }
    const_iterator end() const { return items().end(); }
    const T &operator[](std::size_t i) const { return items()[i]; }
    const T &at(std::size_t i) const { return items().at(i); }
    const T &front() const { return items().front(); }
    const T &back() const { return items().back(); }
    bool contains(const T &value) const { return std::find(begin(), end(), value) != end(); }

    // The items as a read-only vector.
    const std::vector<T> &items() const { return items_ ? *items_ : emptyItems(); }
    // A writable copy, for building a new list.
    std::vector<T> toVector() const { return items(); }

    // True when both share one storage (a copy of the other, or both empty).
    bool sameStorage(const List &other) const { return items_ == other.items_; }

private:
    static const std::vector<T> &emptyItems() {
        static const std::vector<T> empty;
        return empty;
    }
    std::shared_ptr<const std::vector<T>> items_;
};

// A map from text to T that keeps the insertion order of its keys. A key given twice keeps
// its first position and takes the later value.
template <class T> class Map {
public:
    using Entry = std::pair<std::string, T>;
    using value_type = Entry;
    using const_iterator = typename std::vector<Entry>::const_iterator;
    using iterator = const_iterator;

    Map() = default;
    Map(std::initializer_list<Entry> entries) : Map(std::vector<Entry>(entries)) {}
    Map(std::vector<Entry> entries) { // NOLINT(google-explicit-constructor)
        if (entries.empty()) return;
        auto storage = std::make_shared<Storage>();
        storage->entries.reserve(entries.size());
        for (auto &entry : entries) storage->put(std::move(entry.first), std::move(entry.second));
        storage_ = std::move(storage);
    }

    std::size_t size() const { return entries().size(); }
    bool empty() const { return entries().empty(); }
    const_iterator begin() const { return entries().begin(); }
    const_iterator end() const { return entries().end(); }

    // The value under key, or null when there is none.
    const T *find(const std::string &key) const {
        if (!storage_) return nullptr;
        const std::uint32_t slot = storage_->table[storage_->slotOf(key)];
        return slot ? &storage_->entries[slot - 1].second : nullptr;
    }
    bool contains(const std::string &key) const { return find(key) != nullptr; }
    const T &at(const std::string &key) const {
        if (const T *value = find(key)) return *value;
        throw std::out_of_range("no entry for key " + key);
    }

    const std::vector<Entry> &entries() const { return storage_ ? storage_->entries : emptyEntries(); }
    std::vector<Entry> toVector() const { return entries(); }

    // A new map with key set to value (replaced in place, or appended). The copy takes the
    // index as it is, so one change costs a copy of the entries, not a rebuilt index.
    Map with(std::string key, T value) const {
        auto storage = storage_ ? std::make_shared<Storage>(*storage_) : std::make_shared<Storage>();
        storage->put(std::move(key), std::move(value));
        Map out;
        out.storage_ = std::move(storage);
        return out;
    }

    bool sameStorage(const Map &other) const { return storage_ == other.storage_; }

private:
    // The entries in order and an open-addressed index over them: each slot holds an entry's
    // position plus one, or 0 when free; at most half of them are taken.
    struct Storage {
        std::vector<Entry> entries;
        std::vector<std::uint32_t> table = std::vector<std::uint32_t>(8, 0);

        std::size_t slotOf(const std::string &key) const {
            const std::size_t mask = table.size() - 1;
            std::size_t at = std::hash<std::string>{}(key) & mask;
            while (table[at] != 0 && entries[table[at] - 1].first != key) at = (at + 1) & mask;
            return at;
        }
        void put(std::string key, T value) {
            const std::size_t at = slotOf(key);
            if (table[at] != 0) {
                entries[table[at] - 1].second = std::move(value);
                return;
            }
            entries.emplace_back(std::move(key), std::move(value));
            table[at] = static_cast<std::uint32_t>(entries.size());
            if (entries.size() * 2 > table.size()) grow();
        }
        void grow() {
            table.assign(table.size() * 2, 0);
            for (std::size_t i = 0; i < entries.size(); ++i) table[slotOf(entries[i].first)] = static_cast<std::uint32_t>(i + 1);
        }
    };
    static const std::vector<Entry> &emptyEntries() {
        static const std::vector<Entry> empty;
        return empty;
    }
    std::shared_ptr<const Storage> storage_;
};

// A set that keeps the insertion order of its elements; a repeated element keeps its first
// position.
template <class T> class Set {
public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;
    using iterator = const_iterator;

    Set() = default;
    Set(std::initializer_list<T> items) : Set(std::vector<T>(items)) {}
    Set(std::vector<T> items) { // NOLINT(google-explicit-constructor)
        if (items.empty()) return;
        auto storage = std::make_shared<Storage>();
        for (auto &item : items)
            if (storage->index.insert(item).second) storage->items.push_back(std::move(item));
        storage_ = std::move(storage);
    }

    std::size_t size() const { return items().size(); }
    bool empty() const { return items().empty(); }
    const_iterator begin() const { return items().begin(); }
    const_iterator end() const { return items().end(); }
    bool contains(const T &value) const { return storage_ && storage_->index.count(value) != 0; }

    const std::vector<T> &items() const { return storage_ ? storage_->items : emptyItems(); }
    std::vector<T> toVector() const { return items(); }

    bool sameStorage(const Set &other) const { return storage_ == other.storage_; }

private:
    struct Storage {
        std::vector<T> items;
        std::unordered_set<T> index;
    };
    static const std::vector<T> &emptyItems() {
        static const std::vector<T> empty;
        return empty;
    }
    std::shared_ptr<const Storage> storage_;
};

} // namespace novarel

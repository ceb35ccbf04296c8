// An index of a directory table's entries by one of their names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

// Holds entry numbers only, open-addressed, and finds the names in the
// entries themselves: no name is held twice, and a directory of thousands
// of entries costs some ten bytes per entry here instead of a node per name.
// `Key` gives the name (`static std::string_view of(const Entry&)`) and
// whether A to Z count as a to z (`static constexpr bool folded`). Every
// call is handed the entries as they stand; an entry's name must not change
// while it is indexed.
template <typename Entry, typename Key>
class EntryIndex {
 public:
  static constexpr uint32_t None = UINT32_MAX;

  void clear() {
    slots_.clear();
    count_ = 0;
  }

  void reserve(std::size_t count) {
    if (capacity_for(count) > slots_.size()) rebuild(capacity_for(count));
  }

  // Adds entry `index`. With `unique`, nothing is added when an entry of
  // that name is held already.
  void insert(const std::vector<Entry>& entries, uint32_t index, bool unique) {
    if (capacity_for(count_ + 1) > slots_.size()) grow(entries);
    std::string_view name = Key::of(entries[index]);
    std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash(name) & mask;; at = (at + 1) & mask) {
      if (slots_[at] == None) {
        slots_[at] = index;
        ++count_;
        return;
      }
      if (unique && same(Key::of(entries[slots_[at]]), name)) return;
    }
  }

  // The first entry held under `name`; None when there is none.
  uint32_t find(const std::vector<Entry>& entries, std::string_view name) const {
    uint32_t found = None;
    visit(entries, name, [&](uint32_t index) {
      found = index;
      return false;
    });
    return found;
  }

  // Calls `seen(index)` for every entry held under `name`.
  template <typename Seen>
  void for_each(const std::vector<Entry>& entries, std::string_view name, Seen seen) const {
    visit(entries, name, [&](uint32_t index) {
      seen(index);
      return true;
    });
  }

  // Takes entry `index` out (its name still as when it was added).
  void erase(const std::vector<Entry>& entries, uint32_t index) {
    std::size_t at = slot_of(entries, index);
    if (at == NotHeld) return;
    // Later entries of the same run move up, so that no search stops short
    // at the gap.
    std::size_t mask = slots_.size() - 1;
    for (std::size_t next = (at + 1) & mask; slots_[next] != None; next = (next + 1) & mask) {
      std::size_t home = hash(Key::of(entries[slots_[next]])) & mask;
      bool stays = at <= next ? (at < home && home <= next) : (at < home || home <= next);
      if (stays) continue;
      slots_[at] = slots_[next];
      at = next;
    }
    slots_[at] = None;
    --count_;
  }

  // Entry `from` is to stand at `to` in the entries (its name as it is now).
  void renumber(const std::vector<Entry>& entries, uint32_t from, uint32_t to) {
    std::size_t at = slot_of(entries, from);
    if (at != NotHeld) slots_[at] = to;
  }

 private:
  static constexpr std::size_t NotHeld = SIZE_MAX;

  // At most half full: searches stay short.
  static std::size_t capacity_for(std::size_t count) {
    std::size_t capacity = 16;
    while (capacity < count * 2) capacity *= 2;
    return capacity;
  }

  static char folded(char c) { return Key::folded && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

  static std::size_t hash(std::string_view name) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (char c : name) h = (h ^ static_cast<unsigned char>(folded(c))) * 1099511628211ull;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }

  static bool same(std::string_view a, std::string_view b) {
    if (!Key::folded) return a == b;
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (folded(a[i]) != folded(b[i])) return false;
    }
    return true;
  }

  // Calls `seen(index)` for the entries held under `name` while it says true.
  template <typename Seen>
  void visit(const std::vector<Entry>& entries, std::string_view name, Seen seen) const {
    if (slots_.empty()) return;
    std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash(name) & mask; slots_[at] != None; at = (at + 1) & mask) {
      if (same(Key::of(entries[slots_[at]]), name) && !seen(slots_[at])) return;
    }
  }

  std::size_t slot_of(const std::vector<Entry>& entries, uint32_t index) const {
    if (slots_.empty()) return NotHeld;
    std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash(Key::of(entries[index])) & mask; slots_[at] != None; at = (at + 1) & mask) {
      if (slots_[at] == index) return at;
    }
    return NotHeld;
  }

  void grow(const std::vector<Entry>& entries) {
    std::vector<uint32_t> held;
    held.reserve(count_);
    for (uint32_t index : slots_) {
      if (index != None) held.push_back(index);
    }
    slots_.assign(capacity_for(count_ + 1), None);
    count_ = 0;
    std::size_t mask = slots_.size() - 1;
    for (uint32_t index : held) {
      std::size_t at = hash(Key::of(entries[index])) & mask;
      while (slots_[at] != None) at = (at + 1) & mask;
      slots_[at] = index;
      ++count_;
    }
  }

  // Only while empty (reserve comes before the entries are added).
  void rebuild(std::size_t capacity) {
    if (count_ == 0) slots_.assign(capacity, None);
  }

  std::vector<uint32_t> slots_;
  std::size_t count_ = 0;
};

}  // namespace platform

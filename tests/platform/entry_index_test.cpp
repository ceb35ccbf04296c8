/*
 * EntryIndex holds indexes into a vector of items that the caller keeps and passes to every call,
 * and reads each item's name through a Key policy that also says whether A to Z are folded. The
 * tests insert, erase and renumber entries and ask with find and for_each, and a seeded random run
 * checks the index after every step against a linear scan of the items.
 */
#include "platform/entry_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

struct Item {
  std::string name;
};
// of returns a view into the item's own string, so the items vector handed in must still hold that
// name whenever the index reads it.
struct ExactKey {
  static std::string_view of(const Item& item) { return item.name; }
  static constexpr bool folded = false;
};
struct FoldedKey {
  static std::string_view of(const Item& item) { return item.name; }
  static constexpr bool folded = true;
};

// The reference folding for the linear scan: only ASCII A to Z become lower case, matching what
// the index folds.
std::string folded(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

template <typename Key>
std::set<uint32_t> held(const platform::EntryIndex<Item, Key>& index, const std::vector<Item>& items,
                        const std::string& name) {
  // A second report of the same index fails the insert check, so duplicates in for_each show up as
  // failures.
  std::set<uint32_t> found;
  index.for_each(items, name, [&](uint32_t i) { EXPECT_TRUE(found.insert(i).second) << name; });
  return found;
}

TEST(EntryIndex, UniqueNamesKeepTheirFirstEntry) {
  std::vector<Item> items = {{"A.TXT"}, {"B.TXT"}, {"A.TXT"}, {"a.txt"}};
  platform::EntryIndex<Item, ExactKey> index;
  // With true as the last argument, a name already held keeps its first entry: index 2 repeats
  // "A.TXT" and is never found, while "a.txt" differs in case under the exact key and is found.
  for (uint32_t i = 0; i < items.size(); ++i) index.insert(items, i, true);
  EXPECT_EQ(index.find(items, "A.TXT"), 0u);
  EXPECT_EQ(index.find(items, "a.txt"), 3u);
  EXPECT_EQ(index.find(items, "C.TXT"), index.None);
  EXPECT_EQ(held(index, items, "A.TXT"), std::set<uint32_t>{0});
}

TEST(EntryIndex, FoldedNamesHoldEveryEntryEqualApartFromCase) {
  std::vector<Item> items = {{"Readme"}, {"README"}, {"readme"}, {"read\xC3\x84"}, {"READ\xC3\xA4"}};
  platform::EntryIndex<Item, FoldedKey> index;
  // With false every entry is kept, so names equal apart from case form one group of several
  // indexes.
  for (uint32_t i = 0; i < items.size(); ++i) index.insert(items, i, false);
  EXPECT_EQ(held(index, items, "rEADME"), (std::set<uint32_t>{0, 1, 2}));
  // Only A to Z are folded.
  EXPECT_EQ(held(index, items, "read\xC3\x84"), std::set<uint32_t>{3});
  // Erasing takes out only the given index; the others equal apart from case stay.
  index.erase(items, 1);
  EXPECT_EQ(held(index, items, "readme"), (std::set<uint32_t>{0, 2}));
}

// Insertions, removals and moves in any order, against a plain search of
// the entries: every name keeps finding exactly its entries, also where
// runs of neighbouring slots wrap around the end and removals close gaps.
TEST(EntryIndex, StaysTrueThroughInsertionsRemovalsAndMoves) {
  // A fixed seed makes the run repeat the same steps each time.
  std::mt19937 random(16);
  const std::vector<std::string> names = {"a", "A", "b", "B", "ab", "Ab", "aB", "x1", "X1", "long-name.txt",
                                          "LONG-NAME.TXT", "c", "d", "e", "f", "g", "h", "i", "j", "k"};
  std::vector<Item> items(64);
  std::vector<bool> present(items.size(), false);
  platform::EntryIndex<Item, FoldedKey> index;
  // Returns a random slot whose presence matches the request, or None when there is none, which
  // makes that step skip.
  auto pick = [&](bool want_present) {
    std::vector<uint32_t> candidates;
    for (uint32_t i = 0; i < items.size(); ++i) {
      if (present[i] == want_present) candidates.push_back(i);
    }
    return candidates.empty() ? index.None : candidates[random() % candidates.size()];
  };
  for (int step = 0; step < 1500; ++step) {
    int action = static_cast<int>(random() % 3);
    if (action == 0) {
      uint32_t i = pick(false);
      if (i == index.None) continue;
      // The name goes into the slot before insert, since the index reads the key from items.
      items[i].name = names[random() % names.size()];
      index.insert(items, i, false);
      present[i] = true;
    } else if (action == 1) {
      uint32_t i = pick(true);
      if (i == index.None) continue;
      index.erase(items, i);
      present[i] = false;
    } else {
      uint32_t from = pick(true), to = pick(false);
      if (from == index.None || to == index.None) continue;
      // renumber is told while the item still sits at from; the copy into to follows, and the
      // stale name left at from no longer counts because present[from] becomes false.
      index.renumber(items, from, to);
      items[to] = items[from];
      present[from] = false;
      present[to] = true;
    }
    // After each step every name's set of held indexes must equal the linear scan's.
    for (const std::string& name : names) {
      std::set<uint32_t> expected;
      for (uint32_t i = 0; i < items.size(); ++i) {
        if (present[i] && folded(items[i].name) == folded(name)) expected.insert(i);
      }
      ASSERT_EQ(held(index, items, name), expected) << "step " << step << ", name " << name;
    }
  }
}

}  // namespace

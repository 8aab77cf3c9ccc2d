/*
 * Exercises a list wrapper with an optional length limit, built on integers and strings. Values go
 * in through add(), which drops from the front once the limit is passed, and are read back by
 * index or through a snapshot. Copies made with copyWith() and a backing list handed in by the
 * caller share storage with the wrapper, so several tests change one handle and look at the other.
 */
#include "models/fixed_list.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace novarel {
namespace {

std::vector<std::string> items(const FixedList<std::string> &list) {
    // Held in a local so that both iterators below come from one snapshot that stays alive while
    // it is copied.
    auto snapshot = list.list();
    return {snapshot->begin(), snapshot->end()};
}

TEST(FixedListTest, DropsOldestWhenFull) {
    FixedList<std::string> list(3);
    for (const char *item : {"a", "b", "c", "d"}) list.add(item);
    EXPECT_EQ(items(list), (std::vector<std::string>{"b", "c", "d"}));
}

TEST(FixedListTest, ZeroMeansUnlimited) {
    FixedList<int> list(0);
    for (int i = 0; i < 5000; ++i) list.add(i);
    EXPECT_EQ(list.length(), 5000u);
    EXPECT_EQ(list[0], 0);
    EXPECT_EQ(list[4999], 4999);
}

TEST(FixedListTest, GivenListBecomesBackingListAndIsCut) {
    auto given = std::make_shared<std::deque<std::string>>(std::deque<std::string>{"x", "y", "z"});
    FixedList<std::string> list(2, given);
    EXPECT_EQ(*given, (std::deque<std::string>{"y", "z"}));
    EXPECT_EQ(items(list), (std::vector<std::string>{"y", "z"}));
    given->push_back("w"); // the very same object, not a copy
    EXPECT_EQ(list.length(), 3u);
}

TEST(FixedListTest, CopyWithSharesItemsButIsANewWrapper) {
    FixedList<std::string> earlier(5);
    earlier.add("a");
    auto copy = earlier.copyWith();
    copy.add("x");
    EXPECT_EQ(items(earlier), (std::vector<std::string>{"a", "x"}));
    EXPECT_EQ(earlier.length(), copy.length());
    // Equality is about the wrapper, not the content: both hold a and x here and still differ.
    EXPECT_FALSE(earlier == copy);
    const auto sameWrapper = earlier; // a copy of the C++ object is the same wrapper
    EXPECT_TRUE(sameWrapper == earlier);
}

TEST(FixedListTest, CopyWithKeepsTheLimit) {
    FixedList<int> earlier(2);
    auto copy = earlier.copyWith();
    for (int i = 0; i < 4; ++i) copy.add(i);
    EXPECT_EQ(copy.maxLength(), 2);
    EXPECT_EQ(earlier.length(), 2u);
    // Adding 0, 1, 2, 3 through the copy with limit 2 leaves 2 and 3 in the shared storage, so
    // index 0 holds 2.
    EXPECT_EQ(earlier[0], 2);
}

TEST(FixedListTest, SnapshotIsFrozenAndUnchangeable) {
    FixedList<int> list(10);
    list.add(1);
    auto snapshot = list.list();
    list.add(2);
    EXPECT_EQ(snapshot->size(), 1u);
    static_assert(std::is_const_v<std::remove_reference_t<decltype(*snapshot)>>,
                  "a snapshot must not accept changes");
}

TEST(FixedListTest, ClearOnACopyEmptiesTheEarlierWrapper) {
    FixedList<int> earlier(3);
    earlier.add(1);
    earlier.add(2);
    auto copy = earlier.copyWith();
    copy.clear();
    EXPECT_TRUE(earlier.empty());
}

TEST(FixedListTest, IndexOutsideTheListIsARangeError) {
    FixedList<int> list(3);
    list.add(7);
    EXPECT_EQ(list[0], 7);
    // With one item the valid range is index 0 alone; a negative index throws too instead of
    // wrapping round.
    EXPECT_THROW(list[1], std::out_of_range);
    EXPECT_THROW(list[-1], std::out_of_range);
}

TEST(FixedListTest, NegativeLimitIsTreatedAsNoLimit) {
    FixedList<int> list(-4);
    for (int i = 0; i < 10; ++i) list.add(i);
    EXPECT_EQ(list.maxLength(), 0);
    EXPECT_EQ(list.length(), 10u);
}

} // namespace
} // namespace novarel

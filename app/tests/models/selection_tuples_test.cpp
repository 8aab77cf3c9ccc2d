// Selection tuples: deep equality of their slots, and their type arguments count.
#include "enum/enums.h"
#include "models/selection_tuples.h"

#include <gtest/gtest.h>

using namespace novarel;

TEST(SelectionTuplesTest, SlotsCompareByContent) {
    const VM2<bool, List<std::string>> one(true, List<std::string>{"a", "b"});
    const VM2<bool, List<std::string>> same(true, List<std::string>{"a", "b"});
    EXPECT_EQ(one, same);
    EXPECT_EQ(one.hash(), same.hash());
    // The same two strings in another order make the tuples unequal, so a list slot compares
    // element by element in sequence. The extra parentheses keep the comma between the template
    // arguments from splitting the macro's arguments.
    EXPECT_NE(one, (VM2<bool, List<std::string>>(true, List<std::string>{"b", "a"})));
    EXPECT_NE(one, (VM2<bool, List<std::string>>(false, List<std::string>{"a", "b"})));

    const VM2<std::optional<std::int64_t>, Map<std::string>> withMap(std::nullopt, Map<std::string>{{"k", "v"}, {"x", "y"}});
    // A map slot ignores the order its entries were given in: k then x equals x then k.
    EXPECT_EQ(withMap, (VM2<std::optional<std::int64_t>, Map<std::string>>(std::nullopt, Map<std::string>{{"x", "y"}, {"k", "v"}})));
    EXPECT_EQ(withMap.b().size(), 2u);
}

TEST(SelectionTuplesTest, TypeArgumentsAreCompared) {
    // Both pairs hold 1 and 2, and 2 == 2.0 in C++, so only the type arguments int64_t and double
    // can set them apart.
    const VM2<std::int64_t, std::int64_t> ints(1, 2);
    const VM2<std::int64_t, double> mixed(1, 2.0);
    EXPECT_FALSE(ints == mixed);
    EXPECT_NE(ints.hash(), mixed.hash());
}

TEST(SelectionTuplesTest, PortsAndText) {
    using Ports = VM5<std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t>;
    const Ports ports(7890, 0, 7891, 0, 0);
    EXPECT_EQ(ports, Ports(7890, 0, 7891, 0, 0));
    // Changing the last slot alone, then the first alone, shows that the comparison reaches both
    // ends of the five.
    EXPECT_NE(ports, Ports(7890, 0, 7891, 0, 1));
    EXPECT_NE(ports, Ports(7891, 0, 7891, 0, 0));
    EXPECT_EQ(ports.e(), 0);

    // The text spells types in its own way: int64_t as int, an optional with a trailing question
    // mark, an empty one as null.
    EXPECT_EQ((VM2<bool, RouteMode>(true, RouteMode::config)).toString(), "VM2<bool, RouteMode>(a: true, b: RouteMode.config)");
    EXPECT_EQ((VM3<bool, std::optional<std::string>, bool>(false, std::nullopt, true)).toString(),
              "VM3<bool, String?, bool>(a: false, b: null, c: true)");
    EXPECT_EQ((VM4<std::optional<std::int64_t>, List<std::int64_t>, SchemeVariant, bool>(
                   std::nullopt, List<std::int64_t>{1, 2}, SchemeVariant::tonalSpot, true))
                  .toString(),
              "VM4<int?, List<int>, SchemeVariant, bool>(a: null, b: [1, 2], c: SchemeVariant.tonalSpot, d: true)");
}

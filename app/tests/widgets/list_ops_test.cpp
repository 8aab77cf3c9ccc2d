// The list and map editors' operations as a table.
#include "widgets/editor/list_ops.h"

#include <gtest/gtest.h>

#include <functional>

using namespace novarel;

// The base list holds "a" twice, at 0 and 2, so that a row can tell an operation on the first
// match from one on every match. Each row calls its operation with the same constant base, so no
// row sees what an earlier one did.
TEST(ListOps, Table) {
    const QStringList base{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")};
    struct Case {
        const char *name;
        // The lambda binds the arguments, so operations with different parameters fit one column.
        std::function<QStringList(QStringList)> op;
        QStringList expected;
    };
    // The last argument of a reorder is a gap counted before the move: 0 to 2 takes the first "a"
    // out of [a, b, a, c], the gap slides down to 1, and [b, a, a, c] results. Gap 4, the length,
    // is the end.
    const Case cases[] = {
        {"add appends", [](QStringList l) { return listAdd(l, QStringLiteral("d")); }, {"a", "b", "a", "c", "d"}},
        {"edit changes the first equal value", [](QStringList l) { return listEdit(l, QStringLiteral("a"), QStringLiteral("x")); }, {"x", "b", "a", "c"}},
        {"edit of a missing value changes nothing", [](QStringList l) { return listEdit(l, QStringLiteral("z"), QStringLiteral("x")); }, {"a", "b", "a", "c"}},
        {"delete removes all occurrences", [](QStringList l) { return listDelete(l, {QStringLiteral("a")}); }, {"b", "c"}},
        {"reorder down: old < new gives new - 1", [](QStringList l) { return listReorder(l, 0, 2); }, {"b", "a", "a", "c"}},
        {"reorder to the end", [](QStringList l) { return listReorder(l, 1, 4); }, {"a", "a", "c", "b"}},
        {"reorder up", [](QStringList l) { return listReorder(l, 3, 0); }, {"c", "a", "b", "a"}},
        {"reorder onto itself", [](QStringList l) { return listReorder(l, 1, 2); }, {"a", "b", "a", "c"}},
        {"reorder out of range", [](QStringList l) { return listReorder(l, 7, 0); }, {"a", "b", "a", "c"}},
    };
    for (const auto &c : cases) EXPECT_EQ(c.op(base), c.expected) << c.name;
}

TEST(MapOps, Table) {
    const MapEntries base{{QStringLiteral("k1"), QStringLiteral("v1")}, {QStringLiteral("k2"), QStringLiteral("v2")},
                          {QStringLiteral("k3"), QStringLiteral("v3")}};
    // Flattens the entries to "key=value", so one comparison checks keys, values and order
    // together.
    auto keys = [](const MapEntries &m) {
        QStringList out;
        for (const auto &e : m) out << e.first + QLatin1Char('=') + e.second;
        return out;
    };
    // A put on a key already there replaces the value in place; a new key goes to the end.
    EXPECT_EQ(keys(mapPut(base, QStringLiteral("k2"), QStringLiteral("x"))), QStringList({"k1=v1", "k2=x", "k3=v3"}));
    EXPECT_EQ(keys(mapPut(base, QStringLiteral("k4"), QStringLiteral("x"))), QStringList({"k1=v1", "k2=v2", "k3=v3", "k4=x"}));
    // A key change keeps the entry's place.
    EXPECT_EQ(keys(mapEdit(base, QStringLiteral("k2"), QStringLiteral("n"), QStringLiteral("x"))), QStringList({"k1=v1", "n=x", "k3=v3"}));
    // Renaming onto an existing key leaves one entry of that key, at the edited place.
    EXPECT_EQ(keys(mapEdit(base, QStringLiteral("k1"), QStringLiteral("k3"), QStringLiteral("x"))), QStringList({"k3=x", "k2=v2"}));
    EXPECT_EQ(keys(mapDelete(base, {QStringLiteral("k1"), QStringLiteral("k3")})), QStringList({"k2=v2"}));
    // The gap rule of the lists again: gap 3 becomes index 2 once k1 is out.
    EXPECT_EQ(keys(mapReorder(base, 0, 3)), QStringList({"k2=v2", "k3=v3", "k1=v1"}));
    EXPECT_EQ(keys(mapReorder(base, 2, 0)), QStringList({"k3=v3", "k1=v1", "k2=v2"}));
}

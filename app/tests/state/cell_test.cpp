/*
 * Checks the rules a Container keeps for its cells: when a write notifies, how derived cells
 * follow their inputs, when unwatched cells are released, and how asynchronous results arrive. The
 * file-scope providers only describe cells; the values live in the container, so a test with a new
 * Container starts again from built values. A write goes in through c.notifier(provider), reaches
 * derived cells through what their builds watched, and comes out at listeners, whose Subscription
 * ends on close or at the end of its scope. Release checks for cells that were merely read, and
 * deliveries queued with post, wait until the test calls runPosted itself.
 */
#include "state/cell.h"

#include "models/collections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace novarel::state {
namespace {

// A record compared by value.
struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point &) const = default;
};

// Every such cell starts as a value-initialised T: 0, 0.0, an empty list, Point{0, 0}. Many
// expectations below count on that first value, for example a derived cell that is 1 because it
// adds 1 to an unwritten integer.
template <class T> class Cell : public Notifier<T> {
public:
    T build() override { return T{}; }
};

using IntCell = Cell<int>;
using DoubleCell = Cell<double>;
using PointCell = Cell<Point>;
using ListCell = Cell<List<int>>;
using TextCell = Cell<std::string>;

// The kept flag lets these cells hold a value while nobody watches them, so a test may write first
// and listen or read later without losing the write to a release.
const NotifierProvider<IntCell> intProvider{"intProvider", kept};
const NotifierProvider<DoubleCell> doubleProvider{"doubleProvider", kept};
const NotifierProvider<PointCell> pointProvider{"pointProvider", kept};
const NotifierProvider<ListCell> listProvider{"listProvider", kept};
const NotifierProvider<TextCell> textProvider{"textProvider", kept};

// Counts only what the write causes: listening makes no call for the value already there, and the
// subscription ends on return, so one case's listener never hears the next case's writes.
template <class P> int countNotifications(Container &c, const P &p, const std::function<void()> &write) {
    int count = 0;
    auto sub = c.listen(p, [&](const auto &) { ++count; });
    write();
    return count;
}

TEST(CellEquality, WritesNotifyOnlyWhenTheValueDiffersByItsPolicy) {
    Container c;
    // This handle is held on to so that a later case can write the very same storage again; a list
    // built anew from 1, 2, 3 would have the same content but other storage.
    const List<int> stored{1, 2, 3};
    c.notifier(listProvider).setValue(stored);
    c.notifier(pointProvider).setValue(Point{1, 2});
    c.notifier(doubleProvider).setValue(1.5);
    c.notifier(intProvider).setValue(7);

    struct Case {
        const char *what;
        std::function<int()> notifications;
        int expected;
    };
    // The cases run in this order on one container and each leaves its value for the next. The new
    // list {1, 2, 3} replaces the stored one, the update case then returns that new list, and the
    // two empty-list cases need a filled list before the first and an empty one before the second.
    const std::vector<Case> cases{
        {"record equal by value", [&] { return countNotifications(c, pointProvider, [&] { c.notifier(pointProvider).setValue(Point{1, 2}); }); }, 0},
        {"record changed", [&] { return countNotifications(c, pointProvider, [&] { c.notifier(pointProvider).setValue(Point{1, 3}); }); }, 1},
        {"integer equal", [&] { return countNotifications(c, intProvider, [&] { c.notifier(intProvider).setValue(7); }); }, 0},
        {"double equal", [&] { return countNotifications(c, doubleProvider, [&] { c.notifier(doubleProvider).setValue(1.5); }); }, 0},
        {"NaN over NaN", [&] {
             // Written before the listener is attached, so only the second NaN is counted. NaN
             // never equals itself, hence a write of NaN over NaN notifies once.
             c.notifier(doubleProvider).setValue(std::numeric_limits<double>::quiet_NaN());
             return countNotifications(c, doubleProvider, [&] { c.notifier(doubleProvider).setValue(std::nan("")); });
         }, 1},
        {"same list storage again", [&] { return countNotifications(c, listProvider, [&] { c.notifier(listProvider).setValue(stored); }); }, 0},
        {"a new list equal in content", [&] { return countNotifications(c, listProvider, [&] { c.notifier(listProvider).setValue(List<int>{1, 2, 3}); }); }, 1},
        {"update returning the stored list", [&] { return countNotifications(c, listProvider, [&] { c.notifier(listProvider).update([](const List<int> &l) { return l; }); }); }, 0},
        {"a fresh empty list", [&] { return countNotifications(c, listProvider, [&] { c.notifier(listProvider).setValue(List<int>{}); }); }, 1},
        {"an empty list over an empty list", [&] { return countNotifications(c, listProvider, [&] { c.notifier(listProvider).setValue(List<int>{}); }); }, 0},
    };
    for (const auto &item : cases) EXPECT_EQ(item.notifications(), item.expected) << item.what;
}

TEST(CellEquality, AnInPlaceChangeOfSharedItemsDoesNotNotify) {
    // A collection whose items can change behind the cell's back: identity only.
    struct Shared {
        std::shared_ptr<std::vector<int>> items = std::make_shared<std::vector<int>>();
        // There is no operator== here, so a write can be judged only by whether both wrappers
        // point at the same vector, not by the items in it.
        bool sameStorage(const Shared &o) const { return items == o.items; }
        bool empty() const { return items->empty(); }
    };
    // Not kept, yet the value written below is still there when the listener attaches: an
    // unwatched cell goes when runPosted is called, and this test does not call it in between.
    const NotifierProvider<Cell<Shared>> sharedProvider{"sharedProvider"};
    Container c;
    Shared held;
    held.items->push_back(1);
    c.notifier(sharedProvider).setValue(held);
    int count = 0;
    auto sub = c.listen(sharedProvider, [&](const Shared &) { ++count; });
    // The cell's value shares this vector, so the push changes what the cell shows without any
    // write. That is why the read below finds two items although the listener was never called.
    held.items->push_back(2);
    c.notifier(sharedProvider).setValue(held);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(c.read(sharedProvider).items->size(), 2u);
    Shared wrapper{held.items};
    c.notifier(sharedProvider).setValue(wrapper);
    EXPECT_EQ(count, 0) << "a copy of the wrapper shares the storage";
}

TEST(DerivedCell, RecomputesOnChangeAndNotifiesOnlyOnInequality) {
    int builds = 0;
    // Runs once for the first listen and once per change of the integer. For 0, 1, 3, 4 it yields
    // false, true, true, false: four builds, but the step from 1 to 3 leaves the result true and
    // is not passed on to listeners.
    const Provider<bool> isOdd{"isOdd", [&](Ref &ref) {
                                   ++builds;
                                   return ref.watch(intProvider) % 2 == 1;
                               }};
    Container c;
    std::vector<bool> seen;
    // The two-argument form also receives the previous value. It is null only for an immediate
    // first call, which this subscription did not ask for.
    auto sub = c.listen(isOdd, [&](const bool *previous, const bool &next) {
        ASSERT_NE(previous, nullptr);
        seen.push_back(next);
    });
    EXPECT_EQ(builds, 1);
    c.notifier(intProvider).setValue(1);
    c.notifier(intProvider).setValue(3);
    c.notifier(intProvider).setValue(4);
    EXPECT_EQ(builds, 4);
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST(DerivedCell, ADiamondNeverComputesFromAStaleInput) {
    const Provider<int> twice{"twice", [](Ref &ref) { return ref.watch(intProvider) * 2; }};
    const Provider<int> plusOne{"plusOne", [](Ref &ref) { return ref.watch(intProvider) + 1; }};
    std::vector<std::pair<int, int>> inputs;
    // Both inputs hang on the same integer. Writing 5 must give the pair (10, 6) and the sum 16; a
    // build that ran after only one of them was refreshed would record a mixed pair such as (10,
    // 1) and a second notification.
    const Provider<int> sum{"sum", [&](Ref &ref) {
                                const int a = ref.watch(twice);
                                const int b = ref.watch(plusOne);
                                inputs.emplace_back(a, b);
                                return a + b;
                            }};
    Container c;
    std::vector<int> seen;
    auto sub = c.listen(sum, [&](const int &v) { seen.push_back(v); });
    c.notifier(intProvider).setValue(5);
    EXPECT_EQ(seen, std::vector<int>{16});
    // One computation per change, each from inputs of the same moment.
    EXPECT_EQ(inputs, (std::vector<std::pair<int, int>>{{0, 1}, {10, 6}}));
}

TEST(DerivedCell, ListenersSeeTheSettledState) {
    const Provider<int> twice{"twice", [](Ref &ref) { return ref.watch(intProvider) * 2; }};
    Container c;
    std::vector<std::pair<int, int>> seen;
    // Reads a derived cell from inside the source's own notification. The value must already be 8
    // for a source of 4, not the 0 that was computed before the write.
    auto sub = c.listen(intProvider, [&](const int &v) { seen.emplace_back(v, c.read(twice)); });
    // Keeps the derived cell alive with its old result 0 before the write. Without this watcher
    // the read in the callback would build the cell for the first time, and a stale result could
    // not show up.
    auto keep = c.listen(twice, [](const int &) {});
    c.notifier(intProvider).setValue(4);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{4, 8}}));
}

TEST(Selection, FiresOnlyWhenTheSelectedPartChanges) {
    int builds = 0;
    // Watching through select makes the build depend on x alone. The write of {0, 9} over {0, 0}
    // therefore causes no rebuild, while {4, 9} causes the second one.
    const Provider<int> xOnly{"xOnly", [&](Ref &ref) {
                                  ++builds;
                                  return ref.watch(select(pointProvider, [](const Point &p) { return p.x; }));
                              }};
    Container c;
    auto sub = c.listen(xOnly, [](const int &) {});
    int listened = 0;
    // The same selection used directly by a listener, with no derived cell in between; previous
    // and next are the selected x values, not whole points.
    auto direct = c.listen(select(pointProvider, [](const Point &p) { return p.x; }),
                           [&](const int *previous, const int &next) {
                               ASSERT_NE(previous, nullptr);
                               EXPECT_NE(*previous, next);
                               ++listened;
                           });
    c.notifier(pointProvider).setValue(Point{0, 9}); // only y moves
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(listened, 0);
    c.notifier(pointProvider).setValue(Point{4, 9});
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(listened, 1);
    EXPECT_EQ(c.read(xOnly), 4);
}

class Tagged : public FamilyNotifier<std::string, int> {
public:
    std::string buildFor(const int &arg) override { return "tag" + std::to_string(arg); }
};

TEST(Family, EqualArgumentsAddressOneCellWithItsDebugName) {
    const NotifierFamily<Tagged, int> tagProvider{"tagProvider"};
    int builds = 0;
    // The argument is optional, so an absent one must address a cell of its own. Two listeners on
    // "x" and one on nullopt give two builds, and the debug names print the arguments as x and
    // null.
    const ProviderFamily<std::string, std::optional<std::string>> echo{
        "echo", [&](Ref &, const std::optional<std::string> &arg) {
            ++builds;
            return arg.value_or("none");
        }};
    Container c;
    auto a = c.listen(tagProvider(3), [](const std::string &) {});
    c.notifier(tagProvider(3)).setValue("changed");
    EXPECT_EQ(c.read(tagProvider(3)), "changed");
    EXPECT_EQ(c.read(tagProvider(4)), "tag4");
    EXPECT_EQ(c.notifier(tagProvider(3)).debugName(), "tagProvider(3)");
    EXPECT_EQ(c.notifier(tagProvider(3)).arg(), 3);

    auto b1 = c.listen(echo(std::string("x")), [](const std::string &) {});
    auto b2 = c.listen(echo(std::string("x")), [](const std::string &) {});
    auto b3 = c.listen(echo(std::nullopt), [](const std::string &) {});
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(c.read(echo(std::nullopt)), "none");
    // Runs the check left behind by the read of tagProvider(4), which nobody watches. The members
    // with listeners stay, so their names are still listed.
    c.runPosted();
    const auto names = c.liveNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "echo(x)"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "echo(null)"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "tagProvider(4)"), names.end()) << "read only, then released";
}

TEST(Release, UnwatchedCellsGoAndComeBackFresh) {
    int builds = 0;
    int disposed = 0;
    const NotifierProvider<IntCell> local{"local"};
    // Builds three times in all: 1 on the first listen, 42 after the write of 41, and 1 again when
    // read after the release. The dispose callback belongs to a single build, so it runs before a
    // rebuild as well as at the release.
    const Provider<int> derived{"derived", [&](Ref &ref) {
                                    ++builds;
                                    ref.onDispose([&] { ++disposed; });
                                    return ref.watch(local) + 1;
                                }};
    Container c;
    {
        auto sub = c.listen(derived, [](const int &) {});
        c.notifier(local).setValue(41);
        EXPECT_EQ(c.read(derived), 42);
        EXPECT_TRUE(c.exists(local));
    }
    // The last watch ended: the derived cell goes, and with it the source it kept.
    EXPECT_FALSE(c.exists(derived));
    // Both cells are gone without a call to runPosted: the end of the last watch releases at once,
    // whereas a cell that was only read waits for a posted check.
    EXPECT_FALSE(c.exists(local));
    EXPECT_EQ(disposed, 2); // once for the rebuild, once for the release
    EXPECT_EQ(c.read(derived), 1) << "built afresh from a fresh source";
    EXPECT_EQ(builds, 3);
    // The read above brought both cells back with no watcher, so this time it takes the posted
    // check to release the derived cell.
    c.runPosted();
    EXPECT_FALSE(c.exists(derived));
}

TEST(Release, TheLifeTokenExpiresWithTheCell) {
    // A weak pointer, so that the test observes the token without prolonging its life.
    std::weak_ptr<const bool> token;
    const Provider<int> probe{"probe", [&](Ref &ref) {
                                  token = ref.lifeToken();
                                  return 1;
                              }};
    Container c;
    {
        auto sub = c.listen(probe, [](const int &) {});
        EXPECT_FALSE(token.expired());
    }
    EXPECT_TRUE(token.expired());
    auto kept = std::make_unique<Container>();
    auto sub = kept->listen(probe, [](const int &) {});
    // Destroys the container while the subscription is still held. The token must expire here too,
    // and the subscription is left to end after its container.
    kept.reset();
    EXPECT_TRUE(token.expired());
}

TEST(Release, ReadsPostOneCheckPerUnwatchedCell) {
    const Provider<int> plain{"plain", [](Ref &) { return 1; }};
    Container c;
    (void)c.read(plain);
    (void)c.read(plain);
    // Two reads of the same unwatched cell share one pending check, so the count is 1 and not 2.
    EXPECT_EQ(c.runPosted(), 1u);
    EXPECT_FALSE(c.exists(plain));
    auto sub = c.listen(plain, [](const int &) {});
    for (int i = 0; i < 3; ++i) (void)c.read(plain);
    EXPECT_EQ(c.runPosted(), 0u) << "a watched cell needs no check";
}

TEST(Release, KeptCellsStayWithoutWatchers) {
    Container c;
    // The written 9 tells a kept cell from a rebuilt one, which would read 0 again.
    c.notifier(intProvider).setValue(9);
    c.runPosted();
    EXPECT_TRUE(c.exists(intProvider));
    EXPECT_EQ(c.read(intProvider), 9);
}

TEST(Release, ADependencyDroppedByARebuildIsReleased) {
    const NotifierProvider<IntCell> other{"other"};
    // Which cells it depends on is decided by each run. At 0 it watches the other cell; after the
    // write of 1 it returns before reaching that watch, so the other cell loses its only watcher
    // and is released at once, without runPosted.
    const Provider<int> switching{"switching", [&](Ref &ref) {
                                      if (ref.watch(intProvider) == 0) return ref.watch(other);
                                      return -1;
                                  }};
    Container c;
    auto sub = c.listen(switching, [](const int &) {});
    EXPECT_TRUE(c.exists(other));
    c.notifier(intProvider).setValue(1);
    EXPECT_FALSE(c.exists(other));
}

TEST(Family, PruneReleasesRefusedMembersThatNobodyWatches) {
    // Kept, so members that were only read stay until prune takes them.
    const ProviderFamily<int, std::string> lengthOf{"lengthOf", [](Ref &, const std::string &s) { return int(s.size()); }, kept};
    Container c;
    for (const char *name : {"a", "bb", "ccc"}) (void)c.read(lengthOf(name));
    auto watched = c.listen(lengthOf("ccc"), [](const int &) {});
    // The predicate names the members to keep. It refuses "bb" and "ccc", but "ccc" has a
    // listener, so just one member is released and the returned count is 1.
    EXPECT_EQ(c.prune(lengthOf, [](const std::string &s) { return s == "a"; }), 1u);
    EXPECT_TRUE(c.exists(lengthOf("a")));
    EXPECT_FALSE(c.exists(lengthOf("bb")));
    EXPECT_TRUE(c.exists(lengthOf("ccc"))) << "still watched";
}

TEST(Listen, ImmediateFirstCallAndClosing) {
    Container c;
    std::vector<std::pair<bool, int>> calls;
    // With fireImmediately the listener is called during listen with a null previous value,
    // recorded as {false, 0}. The write of 2 gives {true, 2}, and the write of 3 comes after the
    // close and is not heard.
    auto sub = c.listen(
        intProvider, [&](const int *previous, const int &next) { calls.emplace_back(previous != nullptr, next); },
        fireImmediately);
    c.notifier(intProvider).setValue(2);
    sub.close();
    c.notifier(intProvider).setValue(3);
    EXPECT_EQ(calls, (std::vector<std::pair<bool, int>>{{false, 0}, {true, 2}}));
}

TEST(Listen, CallbacksMayWriteAndUnsubscribe) {
    Container c;
    // Declared before the first listener because that callback captures it by reference and closes
    // it, although the subscription is assigned only afterwards.
    Subscription second;
    int secondCalls = 0;
    auto first = c.listen(intProvider, [&](const int &v) {
        // Closes the second listener before its turn in the same notification, so it must not be
        // called even for the write already under way. Nested calls close it again, which has to
        // be harmless.
        second.close();
        // Writes from inside a notification: 1 leads to 2 and 2 to 3, where the bound stops the
        // chain.
        if (v < 3) c.notifier(intProvider).setValue(v + 1);
    });
    second = c.listen(intProvider, [&](const int &) { ++secondCalls; });
    c.notifier(intProvider).setValue(1);
    EXPECT_EQ(c.read(intProvider), 3);
    EXPECT_EQ(secondCalls, 0);
}

TEST(Seeds, ReplaceBuildStepsAndKeepTheirOrder) {
    // Declared without a build step: its content comes from the seed. The unseeded cell beside it
    // shows what is read otherwise, a plain 0.
    const Provider<List<int>> valueCell{"valueCell"};
    const Provider<int> unseeded{"unseeded"};
    Container c({valueCell.overrideWithValue(List<int>{1}), intProvider.overrideWithBuild([](Ref &) { return 5; }),
                 textProvider.overrideWithValue("seeded")});
    EXPECT_EQ(c.seedNames(), (std::vector<std::string>{"valueCell", "intProvider", "textProvider"}));
    EXPECT_EQ(c.read(valueCell).size(), 1u);
    EXPECT_EQ(c.read(intProvider), 5);
    EXPECT_EQ(c.read(unseeded), 0);
    // A seed replaces only the first value. The cell still takes writes afterwards, here 5 * 3 =
    // 15.
    c.notifier(intProvider).update([](int v) { return v * 3; });
    EXPECT_EQ(c.read(intProvider), 15);
    // Two seeds for one provider are refused by the constructor; neither silently wins over the
    // other.
    EXPECT_THROW(Container({intProvider.overrideWithValue(1), intProvider.overrideWithValue(2)}), std::invalid_argument);
}

TEST(Rules, NoWritesWhileComputing) {
    // A build may only compute. Its attempted write throws, the exception reaches whoever reads
    // the cell, and the target keeps its 0.
    const Provider<int> writer{"writer", [](Ref &ref) {
                                   ref.notifier(intProvider).setValue(1);
                                   return 0;
                               }};
    Container c;
    EXPECT_THROW((void)c.read(writer), std::logic_error);
    EXPECT_EQ(c.read(intProvider), 0);
}

TEST(Rules, ACycleFailsItsReaders) {
    // Static functions let each build name the other cell. The lambdas run only when a cell is
    // read, so setting up the two providers does not itself recurse.
    struct Loop {
        static const Provider<int> &a() {
            static const Provider<int> cell{"a", [](Ref &ref) { return ref.watch(b()) + 1; }};
            return cell;
        }
        static const Provider<int> &b() {
            static const Provider<int> cell{"b", [](Ref &ref) { return ref.watch(a()) + 1; }};
            return cell;
        }
    };
    Container c;
    EXPECT_THROW((void)c.read(Loop::a()), std::logic_error);
}

TEST(Rules, AFailingBuildReachesItsReadersAndRecovers) {
    // The watch comes before the throw, so the failed build still depends on the integer and runs
    // again when that changes to 2. Listening to the failed cell does not throw; only the read
    // does.
    const Provider<int> failing{"failing", [](Ref &ref) {
                                    if (ref.watch(intProvider) == 0) throw std::runtime_error("no value");
                                    return 1;
                                }};
    Container c;
    auto sub = c.listen(failing, [](const int &) {});
    EXPECT_THROW((void)c.read(failing), std::runtime_error);
    c.notifier(intProvider).setValue(2);
    EXPECT_EQ(c.read(failing), 1);
}

// Layers of derived cells over a few sources, each cell the sum of a changing choice of cells
// below it; random writes must leave every cell equal to its plain recomputation, and every
// listener must hear the settled value exactly once per change.
TEST(DerivedCell, RandomWritesKeepEveryLayerConsistent) {
    constexpr int sources = 4, layers = 5, width = 4;
    std::vector<std::unique_ptr<NotifierProvider<IntCell>>> inputs;
    for (int i = 0; i < sources; ++i)
        inputs.push_back(std::make_unique<NotifierProvider<IntCell>>("input" + std::to_string(i)));
    // cells[l][i] = sum of two cells of the layer below, picked by the parity of input 0.
    std::vector<std::vector<std::unique_ptr<Provider<int>>>> cells(layers);
    // The reference result, computed without any cell. With inputs {1, 5, 3, 4}, cell 0 of layer 0
    // sees an odd first input and adds inputs 1 and 2, giving 8; with 2 as the first input it adds
    // inputs 0 and 2, giving 5. It must pick its operands exactly as the cell builds below do.
    std::function<int(int, int, const std::vector<int> &)> plain = [&](int l, int i, const std::vector<int> &in) {
        const bool odd = in[0] % 2 != 0;
        const int a = odd ? (i + 1) % width : i, b = (i + 2) % width;
        if (l == 0) return in[static_cast<std::size_t>(a % sources)] + in[static_cast<std::size_t>(b % sources)];
        return plain(l - 1, a, in) + plain(l - 1, b, in);
    };
    for (int l = 0; l < layers; ++l) {
        for (int i = 0; i < width; ++i) {
            // The indices l and i are captured by value because the build runs long after the
            // loops have moved on; the vectors are captured by reference and outlive the
            // container.
            cells[l].push_back(std::make_unique<Provider<int>>(
                "cell" + std::to_string(l) + "_" + std::to_string(i), [&, l, i](Ref &ref) {
                    // Cells of every layer watch input 0 directly, so a change of its parity swaps
                    // operands throughout the layers in the same write that changes their values.
                    const bool odd = ref.watch(*inputs[0]) % 2 != 0;
                    const int a = odd ? (i + 1) % width : i, b = (i + 2) % width;
                    if (l == 0) return ref.watch(*inputs[static_cast<std::size_t>(a % sources)]) +
                                       ref.watch(*inputs[static_cast<std::size_t>(b % sources)]);
                    return ref.watch(*cells[l - 1][static_cast<std::size_t>(a)]) +
                           ref.watch(*cells[l - 1][static_cast<std::size_t>(b)]);
                }));
        }
    }
    Container c;
    // A plain copy of what the input cells hold, all zero at first like the cells themselves.
    std::vector<int> in(sources, 0);
    std::vector<int> heard(width, 0);
    std::vector<Subscription> subs;
    for (int i = 0; i < width; ++i)
        subs.push_back(c.listen(*cells[layers - 1][static_cast<std::size_t>(i)], [&, i](const int *previous, const int &next) {
            EXPECT_NE(*previous, next);
            EXPECT_EQ(next, plain(layers - 1, i, in)) << "a listener saw an unsettled value";
            ++heard[static_cast<std::size_t>(i)];
        }));
    // The fixed seed makes each run repeat the same writes, so a reported step can be reproduced.
    // The unsigned arithmetic wraps by definition.
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int step = 0; step < 300; ++step) {
        const auto which = static_cast<std::size_t>(next() % sources);
        // Values run from 0 to 6 and each layer at most doubles them, so the top layer stays at or
        // below 6 * 32 = 192.
        const int value = static_cast<int>(next() % 7);
        std::vector<int> before(width);
        for (int i = 0; i < width; ++i) before[static_cast<std::size_t>(i)] = plain(layers - 1, i, in);
        const std::vector<int> heardBefore = heard;
        // Has to change before the write, because listeners run inside setValue and compare what
        // they hear with a recomputation from this vector. The old results were taken above for
        // the same reason.
        in[which] = value;
        c.notifier(*inputs[which]).setValue(value);
        for (int l = 0; l < layers; ++l)
            for (int i = 0; i < width; ++i)
                ASSERT_EQ(c.read(*cells[l][static_cast<std::size_t>(i)]), plain(l, i, in)) << "step " << step;
        for (int i = 0; i < width; ++i) {
            const auto k = static_cast<std::size_t>(i);
            // An input reaches a top cell along several paths, yet one write may cause one call at
            // most. None is expected when the sum stays the same, as when the input is given the
            // value it already had.
            EXPECT_EQ(heard[k] - heardBefore[k], before[k] != plain(layers - 1, i, in) ? 1 : 0) << "step " << step;
        }
    }
}

// Delivers in two steps: build watches the integer at once, which records the dependency, and
// queues the result. Until runPosted is called the cell is loading; then it holds ten times the
// seed captured by that build.
class Later : public AsyncNotifier<int> {
public:
    void build(AsyncSink<int> sink) override {
        const int seed = ref().watch(intProvider);
        ref().post([sink, seed] { sink.data(seed * 10); });
    }
};

TEST(AsyncCell, LoadsThenDeliversAndKeepsDataWhileRecomputing) {
    const AsyncNotifierProvider<Later> laterProvider{"laterProvider"};
    Container c;
    std::vector<std::string> seen;
    // The first loading state is not heard, since listening makes no call for the present state.
    // The rest is done:0, then loading:0 when the write of 2 restarts the build with the old data
    // still shown, then done:20.
    auto sub = c.listen(laterProvider, [&](const AsyncValue<int> &v) {
        seen.push_back(std::string(v.isLoading() ? "loading" : "done") + ":" +
                       (v.hasValue() ? std::to_string(*v.valueOrNull()) : "-"));
    });
    EXPECT_TRUE(c.read(laterProvider).isLoading());
    EXPECT_FALSE(c.read(laterProvider).hasValue());
    c.runPosted();
    c.notifier(intProvider).setValue(2);
    c.runPosted();
    EXPECT_EQ(seen, (std::vector<std::string>{"done:0", "loading:0", "done:20"}));
}

TEST(AsyncCell, AnOperationWinsOverADeliveryStillUnderWay) {
    // Kept because the cell is only read and never watched; otherwise runPosted would release it,
    // and the last read would start a new build.
    const AsyncNotifierProvider<Later> laterProvider{"laterProvider", kept};
    Container c;
    (void)c.read(laterProvider);
    // The build started by the read still has its 0 queued. Setting 7 makes that delivery
    // outdated, so runPosted must not overwrite it.
    c.notifier(laterProvider).setData(7);
    c.runPosted();
    EXPECT_EQ(c.read(laterProvider).requireValue(), 7);
}

TEST(AsyncCell, ErrorsKeepThePreviousData) {
    // Delivers inside the build itself, so the value 1 is there without runPosted. After the write
    // of 1 the build throws; the error is stored in the value, with the earlier 1 beside it, and
    // reading it as an AsyncValue does not throw.
    const AsyncProvider<int> failing{"failing", [](Ref &ref, AsyncSink<int> sink) {
                                         const int n = ref.watch(intProvider);
                                         if (n == 0) sink.data(1);
                                         else throw std::runtime_error("broken");
                                     }};
    Container c;
    auto sub = c.listen(failing, [](const AsyncValue<int> &) {});
    EXPECT_EQ(c.read(failing).requireValue(), 1);
    c.notifier(intProvider).setValue(1);
    const auto value = c.read(failing);
    EXPECT_TRUE(value.hasError());
    EXPECT_EQ(value.errorText(), "broken");
    ASSERT_NE(value.valueOrNull(), nullptr);
    EXPECT_EQ(*value.valueOrNull(), 1);
}

TEST(AsyncCell, ADeliveryAfterReleaseIsDropped) {
    // Holds the sinks beyond the build that received them, so the test can deliver after the cell
    // has been released.
    std::vector<AsyncSink<int>> sinks;
    const AsyncProvider<int> pending{"pending", [&](Ref &, AsyncSink<int> sink) { sinks.push_back(sink); }};
    Container c;
    {
        auto sub = c.listen(pending, [](const AsyncValue<int> &) {});
    }
    ASSERT_EQ(sinks.size(), 1u);
    EXPECT_FALSE(sinks[0].current());
    sinks[0].data(3); // nothing to deliver to
    // This read builds a new cell with a sink of its own, so it is loading; the 3 sent to the old
    // sink must not appear in it.
    EXPECT_TRUE(c.read(pending).isLoading());
}

TEST(Lifetime, SubscriptionsAndSinksOutliveTheContainerSafely) {
    // The sinks and the subscription are declared outside the container's scope so that they
    // outlive it. Delivering and closing afterwards must do nothing but leave the subscription
    // inactive.
    std::vector<AsyncSink<int>> sinks;
    const AsyncProvider<int> pending{"pending", [&](Ref &, AsyncSink<int> sink) { sinks.push_back(sink); }, kept};
    Subscription sub;
    {
        Container c;
        sub = c.listen(pending, [](const AsyncValue<int> &) {});
    }
    sinks.at(0).data(1);
    sub.close();
    EXPECT_FALSE(sub.active());
}

} // namespace
} // namespace novarel::state

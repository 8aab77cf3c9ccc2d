// Equality of the bar, search and message records, whose callbacks count as equal only when
// they are the same operation bound to the same object.
#include "common/common_message.h"
#include "models/app_bar_state.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

using namespace novarel;

namespace {

// Stands in for a page with its own search handler.
struct Page {
    std::vector<std::string> searched;
    void onSearch(const std::string &text) { searched.push_back(text); }
    void onOtherSearch(const std::string &text) { searched.push_back("other:" + text); }
};

// By default the search is closed, with no query. An empty string is a different state: the search
// is open with nothing typed yet.
AppBarSearchState searchOf(Page &page, std::optional<std::string> query = std::nullopt, bool autoAdd = true) {
    return AppBarSearchState(
        {.onSearch = SearchCallback::bind(&page, &Page::onSearch), .autoAddSearch = autoAdd, .query = std::move(query)});
}

} // namespace

TEST(AppBarStateTest, SearchStateEqualityFollowsTheBoundOperation) {
    // Two pages of the same type let the cases tell a change of object from a change of operation.
    Page page, otherPage;
    const AppBarSearchState rebuilt = searchOf(page);
    const SearchCallback lambda = [](const std::string &) {};
    struct Case {
        const char *name;
        AppBarSearchState other;
        bool equal;
    };
    // Two bindings are equal only when both the object and the operation match. The last case
    // binds the same page by name, and that does not equal a binding by member function, even
    // though both serve as its search handler.
    const std::vector<Case> cases{
        {"built again by the same page", searchOf(page), true},
        {"query opened", searchOf(page, ""), false},
        {"other autoAddSearch", searchOf(page, std::nullopt, false), false},
        {"same handler of another page", searchOf(otherPage), false},
        {"another handler of the same page",
         AppBarSearchState({.onSearch = SearchCallback::bind(&page, &Page::onOtherSearch), .autoAddSearch = true}), false},
        {"a handler of its own", AppBarSearchState({.onSearch = lambda, .autoAddSearch = true}), false},
        {"same name bound to the page",
         AppBarSearchState({.onSearch = SearchCallback::bind(&page, "search", [](const std::string &) {}),
                            .autoAddSearch = true}),
         false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(rebuilt == c.other, c.equal) << c.name;
        // Equal states must hash alike, or hashed containers would miss them. Unequal states may
        // share a hash, so nothing is required of them.
        if (c.equal) {
            EXPECT_EQ(rebuilt.hash(), c.other.hash()) << c.name;
        }
    }
}

TEST(AppBarStateTest, CallbacksOfTheirOwnAndNamedBindings) {
    int calls = 0;
    // A callback made straight from a lambda has an identity of its own, which its copies share.
    // again has the same body and captures, yet it counts as different, because function objects
    // cannot be compared by what they do.
    const Callback<void()> own = [&calls] { ++calls; };
    const Callback<void()> copy = own;
    const Callback<void()> again = [&calls] { ++calls; };
    EXPECT_EQ(own, copy);
    EXPECT_EQ(own.hash(), copy.hash());
    EXPECT_NE(own, again);
    copy();
    EXPECT_EQ(calls, 1);

    Page page;
    // Named bindings compare by object and name only; the two lambdas are different objects and
    // still give equal callbacks. One name must therefore stand for one operation on a given
    // object, or a real change would go unnoticed.
    const auto first = Callback<void()>::bind(&page, "refresh", [] {});
    const auto second = Callback<void()>::bind(&page, "refresh", [] {});
    const auto otherName = Callback<void()>::bind(&page, "reload", [] {});
    Page other;
    const auto otherObject = Callback<void()>::bind(&other, "refresh", [] {});
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.hash(), second.hash());
    EXPECT_NE(first, otherName);
    EXPECT_NE(first, otherObject);

    // Empty callbacks equal each other. Calling one throws std::bad_function_call, as an empty
    // std::function does.
    EXPECT_EQ(Callback<void()>(), Callback<void()>());
    EXPECT_NE(Callback<void()>(), own);
    EXPECT_THROW(Callback<void()>()(), std::bad_function_call);
}

TEST(AppBarStateTest, SearchCopiesKeepTheHandlerAndCallTheRightPage) {
    Page page, otherPage;
    const AppBarSearchState closed = searchOf(page, std::nullopt, false);
    // Only the query is named, so the handler and autoAddSearch carry over from the closed state.
    const AppBarSearchState opened = closed.copyWith({.query = std::string()});
    ASSERT_TRUE(opened.query().has_value());
    EXPECT_EQ(*opened.query(), "");
    EXPECT_FALSE(opened.autoAddSearch());
    EXPECT_EQ(opened.onSearch(), closed.onSearch());
    // Passing nullopt clears the query, while leaving the field out keeps it. copyWith has to tell
    // the two apart, or an open search could not be closed this way.
    const AppBarSearchState closedAgain = opened.copyWith({.query = std::nullopt});
    EXPECT_EQ(closedAgain, closed);

    // The copied state still calls the page it was first bound to: "abc" reaches page, and the
    // empty text goes to otherPage alone.
    opened.onSearch()("abc");
    searchOf(otherPage).onSearch()("");
    EXPECT_EQ(page.searched, (std::vector<std::string>{"abc"}));
    EXPECT_EQ(otherPage.searched, (std::vector<std::string>{""}));
}

TEST(AppBarStateTest, BarStateComparesSearchAndActions) {
    Page page, otherPage;
    const AppBarState bar({.searchState = searchOf(page)});
    EXPECT_EQ(bar, AppBarState({.searchState = searchOf(page)}));
    EXPECT_NE(bar, AppBarState());
    EXPECT_NE(bar, AppBarState({.searchState = searchOf(otherPage)}));
    EXPECT_NE(bar, bar.copyWith({.searchState = searchOf(page, "")}));
    // Clearing the search leaves nothing set, so the result equals a default bar.
    EXPECT_EQ(bar.copyWith({.searchState = std::nullopt}), AppBarState());
    EXPECT_FALSE(bar.editState().has_value());

    // Bar buttons compare by identity; the pointers are never dereferenced here.
    auto *first = reinterpret_cast<QWidget *>(&page);
    auto *second = reinterpret_cast<QWidget *>(&otherPage);
    EXPECT_EQ(AppBarState({.actions = List<QWidget *>{first}}), AppBarState({.actions = List<QWidget *>{first}}));
    EXPECT_NE(AppBarState({.actions = List<QWidget *>{first}}), AppBarState({.actions = List<QWidget *>{second}}));

    // The rebuilt bar falls together with the first one, so two of the three entries remain. This
    // needs the hash to agree with equality.
    std::unordered_set<AppBarState> seen{bar, AppBarState({.searchState = searchOf(page)}), AppBarState()};
    EXPECT_EQ(seen.size(), 2u);
}

TEST(AppBarStateTest, MessagesGetFreshIdsAndCompareTheirAction) {
    int pressed = 0;
    const MessageActionState action({.label = "Undo", .onPressed = [&pressed] { ++pressed; }});
    const CommonMessage message = makeCommonMessage("saved", action);
    const CommonMessage other = makeCommonMessage("saved", action);

    EXPECT_EQ(message.text(), "saved");
    EXPECT_EQ(message.duration(), Duration::seconds(3));
    // The id is a UUID in text form: 36 characters, with the version digit at index 14, after 8 +
    // 1 + 4 + 1 characters. The digit 4 marks a random one.
    ASSERT_EQ(message.id().size(), 36u);
    EXPECT_EQ(message.id()[14], '4');
    EXPECT_NE(message.id(), other.id());
    EXPECT_EQ(makeCommonMessage("plain").actionState(), std::nullopt);

    // The two messages differ only in their ids, so taking over the id makes them equal. Their
    // actions match because both hold copies of the same callback.
    EXPECT_EQ(message, other.copyWith({.id = message.id()}));
    EXPECT_NE(message, message.copyWith({.actionState = action.copyWith({.label = "Redo"})}));
    // The new lambda does the same as the old one, but it is a callback of its own, so the message
    // no longer compares equal.
    EXPECT_NE(message,
              message.copyWith({.actionState = action.copyWith({.onPressed = Callback<void()>([&pressed] { ++pressed; })})}));

    message.actionState()->onPressed()();
    EXPECT_EQ(pressed, 1);
}

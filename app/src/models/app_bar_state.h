#pragma once
// The state of a page frame's top bar and its search box, and one transient message of the
// message queue. Their callbacks compare as "the same operation bound to the same object",
// so a page that builds its search state afresh on each rebuild hands the frame an equal one.

#include "models/callback.h"
#include "models/date_time.h"
#include "models/record.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace novarel {

// An edit mode of the bar. No page enters one, so it carries nothing and stays absent.
struct AppBarEditState {
    bool operator==(const AppBarEditState &) const = default;
    std::size_t hash() const { return 0; }
    std::string toString() const { return "AppBarEditState()"; }
};

template <> struct ValueTraits<AppBarEditState> {
    static bool equals(const AppBarEditState &a, const AppBarEditState &b) { return a == b; }
    static std::size_t hash(const AppBarEditState &v) { return v.hash(); }
    static void text(std::string &out, const AppBarEditState &v) { out += v.toString(); }
};

// An extra bar button; compared by identity, as the bar's own elements are.
template <> struct ValueTraits<QWidget *> {
    static bool equals(const QWidget *a, const QWidget *b) { return a == b; }
    static std::size_t hash(const QWidget *v) { return std::hash<const QWidget *>{}(v); }
    static void text(std::string &out, const QWidget *v) { out += v ? "QWidget" : "null"; }
};

// Called with the search text after every change of the search field, "" when it is cleared.
using SearchCallback = Callback<void(const std::string &)>;

// A page's search box. `query` is absent while the bar shows the title and "" while the
// search field is open (the typed text lives in the frame's input, not here).
#define NOVAREL_APP_BAR_SEARCH_STATE_FIELDS(F)                                                       \
    F(onSearch, SearchCallback, )                                                                    \
    F(autoAddSearch, bool, )                                                                         \
    F(query, std::optional<std::string>, (std::nullopt))
class AppBarSearchState {
    NOVAREL_RECORD(AppBarSearchState, NOVAREL_APP_BAR_SEARCH_STATE_FIELDS)
};

// The state of a page frame's top bar. Every frame leaves `actions` empty.
#define NOVAREL_APP_BAR_STATE_FIELDS(F)                                                              \
    F(actions, List<QWidget *>, ())                                                                  \
    F(searchState, std::optional<AppBarSearchState>, (std::nullopt))                                 \
    F(editState, std::optional<AppBarEditState>, (std::nullopt))
class AppBarState {
    NOVAREL_RECORD(AppBarState, NOVAREL_APP_BAR_STATE_FIELDS)
};

// The button of a transient message: its label and what pressing it runs (after the
// message has been removed).
#define NOVAREL_MESSAGE_ACTION_STATE_FIELDS(F)                                                       \
    F(label, std::string, )                                                                          \
    F(onPressed, Callback<void()>, )
class MessageActionState {
    NOVAREL_RECORD(MessageActionState, NOVAREL_MESSAGE_ACTION_STATE_FIELDS)
};

// How long a transient message stays.
inline constexpr Duration commonMessageDuration = Duration::seconds(3);

// One transient message of the message queue; `id` keys its timer and its removal.
#define NOVAREL_COMMON_MESSAGE_FIELDS(F)                                                             \
    F(id, std::string, )                                                                             \
    F(text, std::string, )                                                                           \
    F(duration, Duration, (commonMessageDuration))                                                   \
    F(actionState, std::optional<MessageActionState>, (std::nullopt))
class CommonMessage {
    NOVAREL_RECORD(CommonMessage, NOVAREL_COMMON_MESSAGE_FIELDS)
};

} // namespace novarel

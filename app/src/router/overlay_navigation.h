#pragma once
// The app's one chain of back requests. Esc, the mouse's back button and a title bar's back
// arrow all end in requestBack(from): the topmost overlay route of the window is dismissed;
// otherwise the innermost visible pop scope (CommonPopScope) decides; otherwise the page
// stack nearest to `from` pops its top page.
#include <QObject>

#include <QCoroTask>

#include <any>
#include <functional>
#include <optional>

class QWidget;

namespace novarel {

// A widget that takes back requests for the page it sits in.
class BackRequestTarget {
public:
    virtual ~BackRequestTarget() = default;
    virtual void handleBackRequest() = 0;
};

// The widget as a back-request target, when it is one.
BackRequestTarget *asBackRequestTarget(QWidget *widget);
void registerBackRequestTarget(QWidget *widget, BackRequestTarget *target);

// What the shared components need of the page stacks, plugged in by the router. Until it
// is, a pushed page is shown as an opaque overlay route over the nearest page stack.
struct PageStackHooks {
    // Pops the page nearest the widget; true when a page was popped.
    std::function<bool(QWidget *from, std::optional<std::any> result)> pop;
    // Whether the page stack nearest the widget has a page to pop (an implied back arrow).
    std::function<bool(const QWidget *from)> canPop;
    // Pushes a page onto the page stack nearest the widget and resolves with its result.
    std::function<QCoro::Task<std::optional<std::any>>(QWidget *context, QWidget *page)> push;
};
void setPageStackHooks(PageStackHooks hooks);

bool popNearestPage(QWidget *from, std::optional<std::any> result = std::nullopt);
bool canPopNearestPage(const QWidget *from);
// The page's result when it is popped; none when it is dismissed.
QCoro::Task<std::optional<std::any>> pushPage(QWidget *context, QWidget *page);
// Closes the route the widget is on: the overlay route holding it, else its page.
bool popRoute(QWidget *inside, std::optional<std::any> result = std::nullopt);

// Routes one back request; false when nothing took it.
bool requestBack(QWidget *from);

// Turns Esc (when no popup or completer has it) and the mouse's back button into back
// requests for the window they happen in. Installed once on the application.
class BackRequestFilter : public QObject {
public:
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace novarel

#pragma once
// The app's one chain of back requests. Esc, the mouse's back button and a title bar's back
// arrow all end in requestBack(from): the topmost overlay route of the window is dismissed,
// or asked through the innermost pop scope on it when one stands there (a page on a route);
// otherwise the innermost visible pop scope (CommonPopScope) decides; otherwise the page
// stack nearest to `from` pops its top page.
#include <QObject>

#include <QCoroTask>

#include <QVariant>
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

// The page stack nearest a widget; a widget on an overlay route belongs to the stack that
// the route covers. Where there is no page stack (a bare window), a pushed page is shown as
// an opaque overlay route over the window instead.
bool popNearestPage(QWidget *from, std::optional<QVariant> result = std::nullopt);
bool canPopNearestPage(const QWidget *from);
// The page's result when it is popped; none when it is dismissed.
QCoro::Task<std::optional<QVariant>> pushPage(QWidget *context, QWidget *page);
// Closes the route the widget is on: the overlay route holding it, else its page.
bool popRoute(QWidget *inside, std::optional<QVariant> result = std::nullopt);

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

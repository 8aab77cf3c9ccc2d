#pragma once
// A stack of pages of which the top one is shown. Every page carries the completion that
// its push awaits: closing the page with a value resolves it with that value, removing it in
// any other way resolves it with no value.
#include "common/completer.h"
#include "router/page_transition.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QStackedLayout;

namespace novarel {

using PageResult = Completer<QVariant>;

// Makes the page a scope of its own for assistive technology, read as its title. Pages of a
// stack are marked when pushed; a page shown elsewhere (over the content) is marked by its host.
void markRouteScope(QWidget *page);
// The title a page's frame shows: a reader hears the page by it, unless the page names itself.
// Set again whenever the shown title changes (a new language).
void setPageTitle(QWidget *frame, const QString &title);
// The title of the outermost frame within the page that set one; empty when none did.
QString pageTitle(const QWidget *page);

class PageStack : public QWidget {
    Q_OBJECT
public:
    explicit PageStack(QWidget *parent = nullptr);
    ~PageStack() override;

    // Pushes the page (the stack takes it) and waits until it is closed.
    QCoro::Task<std::optional<QVariant>> push(QWidget *page, PageTransition transition = {}, QString location = {});
    // Pushes without waiting; answers the page's completion. A completion handed in (from a
    // page that this one replaces) carries over.
    std::shared_ptr<PageResult> pushPage(QWidget *page, PageTransition transition = {}, QString location = {},
                                         std::shared_ptr<PageResult> result = nullptr);

    bool canPop() const { return entries_.size() > 1; }
    // Closes the top page with the value. Throws std::logic_error when nothing can be popped.
    void pop(std::optional<QVariant> value = std::nullopt);
    // Pops when it can; answers whether it did.
    bool maybePop(std::optional<QVariant> value = std::nullopt);
    // Closes the given page (anywhere in the stack, with the pages above it) with the value;
    // false when it is not in this stack or is the only page.
    bool popPage(QWidget *page, std::optional<QVariant> value = std::nullopt);
    // Removes the top page without resolving its completion, which is answered so that a
    // page taking its place can carry it. Throws std::logic_error when nothing can be popped.
    std::shared_ptr<PageResult> detachTop();
    // Makes the page the only one; every page removed resolves with no value.
    void resetTo(QWidget *page, QString location = {});
    // Removes every page, resolving each with no value.
    void clear();

    int depth() const { return static_cast<int>(entries_.size()); }
    QWidget *top() const;
    // The location of the top page that has one, looking down from the top; empty when none.
    QString topLocation() const;
    QStringList locations() const;
    QWidget *pageAt(int index) const;
    // The transition of the last push, for the views that ask how a page came in.
    PageTransition lastTransition() const { return lastTransition_; }

    // The page stack nearest to the widget: the widget itself or its closest ancestor.
    static PageStack *of(const QWidget *widget);
    // The page's Tab stops in the order they stand on the screen: row by row from the top,
    // from the left within a row. Tab goes through a page in this order.
    static std::vector<QWidget *> screenOrder(QWidget *page);
    // Keeps the keyboard on the page of a control that cannot take it now (disabled while it
    // waits, hidden while its work runs) and gives it back to the control once it can, unless
    // the user has moved on meanwhile. False when the control is on no shown page.
    static bool restOnPage(QWidget *control);

protected:
    // A control of a page that hides or is disabled while it has the focus leaves the focus
    // on what is left of its page, not on Qt's next control of the window (after the last
    // page's last control, that is the window's title bar).
    bool focusNextPrevChild(bool next) override;

signals:
    // The set or order of pages changed.
    void changed();

private:
    struct Entry {
        QPointer<QWidget> page;
        QString location;
        std::shared_ptr<PageResult> result;
        QPointer<QWidget> lastFocus; // where the keyboard was when a page covered this one
    };

    Entry *entryOf(const QWidget *page);
    // Whether a page arriving now takes the keyboard: it does unless the user has it on
    // something that stays (an open dialog, the navigation, another part of the window).
    bool arrivalTakesFocus() const;

    void showTop(QWidget *previous, const PageTransition &transition);
    void discard(Entry &entry);

    QStackedLayout *layout_;
    std::vector<Entry> entries_;
    PageTransition lastTransition_;
};

} // namespace novarel

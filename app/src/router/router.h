#pragma once
// The app's router: a root page stack for the top-level routes and, while signed in, the
// shell with four branch page stacks that stay alive across branch switches. Every
// navigation goes through the redirect rules, which are evaluated again on refresh().
#include "router/app_routes.h"
#include "router/location.h"
#include "router/navigation_shell.h"
#include "router/page_stack.h"
#include "router/redirect.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <array>
#include <functional>
#include <optional>

class QStackedWidget;

namespace novarel {

struct RouteMatch {
    Location location;
    const RouteDef *route = nullptr;
};

class Router : public QObject, public NavigationShell {
    Q_OBJECT
public:
    using PageBuilder = std::function<QWidget *(const RouteMatch &)>;
    // Builds the shell screen around the branch content; the router keeps the body.
    using ShellBuilder = std::function<QWidget *(NavigationShell &shell, QWidget *body)>;
    using ErrorPageBuilder = std::function<QWidget *(const QString &location, const QString &error)>;

    struct Options {
        PageBuilder buildPage;
        ShellBuilder buildShell;
        std::function<RedirectInputs()> readInputs;
        // Runs when a back request reaches the root with nothing left to remove.
        std::function<void()> onBackAtRoot;
        ErrorPageBuilder buildErrorPage; // the router's default error page when empty
        QString initialLocation = QString::fromLatin1(AppRoutes::splash);
        int redirectLimit = 5;
    };

    explicit Router(Options options, QObject *parent = nullptr);
    ~Router() override;

    // Navigates to the initial location. A start location "/" means the initial location.
    void start(const QString &startLocation = {});

    // The root page stack; the window places it.
    PageStack *rootStack() const { return root_; }
    // The stack of branch i while the shell exists, else none.
    PageStack *branchStack(int index) const;
    // The stack whose top page is shown: the current branch while the shell is on top.
    PageStack *currentStack() const;
    bool shellShown() const;

    QString location() const { return location_; }
    // The error of the page shown for an unknown location or a redirect loop; empty otherwise.
    QString error() const { return error_; }

    // Switches to the location: a top-level route replaces the root stack; a branch route
    // becomes the only page of its branch, the other branches stay as they were.
    void go(const QString &location);
    // Opens the location above the current page (a branch location in the current branch,
    // whichever branch it starts in) and waits for the value it is closed with; no value
    // when it is removed otherwise or redirected away.
    QCoro::Task<std::optional<QVariant>> push(const QString &location);
    // The location takes the current page's place, a branch location in the current branch;
    // whoever awaited the replaced page awaits the new.
    void replace(const QString &location);
    // Closes the current page with the value; throws std::logic_error when none can be.
    void pop(std::optional<QVariant> value = std::nullopt);
    bool canPop() const;
    // A back request through the app's one back chain (overlays, pop scopes, the nearest
    // page stack); when nothing takes it, the root's handler decides.
    void back();

    // Evaluates the redirect again for the current location (the inputs changed).
    void refresh();

    int currentIndex() const override { return currentBranch_; }
    void goBranch(int index, bool initialLocation) override;

signals:
    void locationChanged(const QString &location);

private:
    struct Resolved {
        Location location;
        const RouteDef *route = nullptr;
        QString error;
        bool redirected = false;
    };

    Resolved resolve(const QString &requested) const;
    QWidget *build(const Resolved &resolved) const;
    void showError(const Resolved &resolved);
    void ensureShell();
    void dropShell();
    void setCurrentBranch(int index);
    void fillBranchIfEmpty(int index);
    void updateLocation();
    QWidget *defaultErrorPage(const QString &location, const QString &error);

    Options options_;
    QPointer<PageStack> root_;
    QPointer<QWidget> shell_;
    QPointer<QStackedWidget> body_;
    std::array<QPointer<PageStack>, AppRoutes::branchCount> branches_;
    int currentBranch_ = 0;
    QString location_;
    QString error_;
};

} // namespace novarel

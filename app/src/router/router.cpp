/*
 * Turns location strings into pages on two levels of stacks: the root stack, and the branch stacks
 * inside the shell at its bottom. go, push and replace first call resolve, which follows redirects
 * and matches a route. A null route ends in showError; otherwise the route's branch number,
 * negative for top-level routes, decides which stack is used. Stacks report back through their
 * changed signal, and updateLocation derives location_ from what lies on top. The shell is built
 * for a branch route and dropped by a top-level go or an error.
 */
#include "router/router.h"

#include "router/overlay_navigation.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <stdexcept>

namespace novarel {

Router::Router(Options options, QObject *parent)
    : QObject(parent), options_(std::move(options)), root_(new PageStack) {
    root_->setObjectName(QStringLiteral("rootPageStack"));
    connect(root_, &PageStack::changed, this, &Router::updateLocation);
}

Router::~Router() {
    // The root stack may have been placed into a window that is going away with us.
    if (root_ && !root_->parent()) delete root_;
}

void Router::start(const QString &startLocation) {
    go(startLocation.isEmpty() ? options_.initialLocation : startLocation);
}

PageStack *Router::branchStack(int index) const {
    if (!shellShown() || index < 0 || index >= AppRoutes::branchCount) return nullptr;
    return branches_[static_cast<std::size_t>(index)];
}

// Stays true while root pages cover the shell, because only the bottom page is compared;
// currentStack tests the top instead.
bool Router::shellShown() const { return shell_ && root_->pageAt(0) == shell_; }

PageStack *Router::currentStack() const {
    if (shell_ && root_->top() == shell_) return branches_[static_cast<std::size_t>(currentBranch_)];
    return root_;
}

// A null route in the result means failure, with the reason in error; callers must test it before
// build.
Router::Resolved Router::resolve(const QString &requested) const {
    Resolved out;
    out.location = Location::parse(requested);
    if (out.location.path() == QLatin1String("/")) out.location = Location::parse(options_.initialLocation);
    // Read once, so the whole redirect chain is judged on the same inputs.
    const RedirectInputs inputs = options_.readInputs ? options_.readInputs() : RedirectInputs{};
    QStringList seen{out.location.path()};
    for (int count = 0;;) {
        const auto next = redirect(out.location.path(), inputs);
        if (!next || *next == out.location.path()) break;
        out.redirected = true;
        out.location = Location::parse(*next);
        // Stops on a path already visited or on too many hops: with a limit of 5 the sixth
        // redirect fails. A goes to B and back to A gives "A => B => A".
        if (++count > options_.redirectLimit || seen.contains(out.location.path())) {
            out.error = QStringLiteral("redirect loop detected: ") + seen.join(QStringLiteral(" => ")) +
                        QStringLiteral(" => ") + out.location.path();
            // The error page shows the location that was asked for, not the hop where the chain
            // broke.
            out.location = Location::parse(requested);
            return out;
        }
        seen.append(out.location.path());
    }
    out.route = AppRoutes::match(out.location.path());
    if (!out.route) out.error = QStringLiteral("no routes for location: ") + out.location.toString();
    return out;
}

QWidget *Router::build(const Resolved &resolved) const {
    return options_.buildPage(RouteMatch{resolved.location, resolved.route});
}

void Router::go(const QString &location) {
    const Resolved resolved = resolve(location);
    if (!resolved.route) {
        showError(resolved);
        return;
    }
    error_.clear();
    // A top-level page replaces the whole root stack, so the shell and the pages in its branches
    // go too.
    if (resolved.route->branch < 0) {
        dropShell();
        root_->resetTo(build(resolved), resolved.location.toString());
        updateLocation();
        return;
    }
    ensureShell();
    const int branch = resolved.route->branch;
    // Filled before the switch: setCurrentBranch would otherwise find an empty branch and build
    // its initial page first.
    branches_[static_cast<std::size_t>(branch)]->resetTo(build(resolved), resolved.location.toString());
    setCurrentBranch(branch);
}

QCoro::Task<std::optional<QVariant>> Router::push(const QString &location) {
    const Resolved resolved = resolve(location);
    if (!resolved.route) {
        showError(resolved);
        co_return std::nullopt;
    }
    const bool inBranch = resolved.route->branch >= 0;
    // The caller gets no value at once here, since go replaces pages instead of opening one that
    // could be closed with a result.
    if (resolved.redirected || (inBranch && !shellShown())) {
        go(resolved.location.toString());
        co_return std::nullopt;
    }
    error_.clear();
    std::shared_ptr<PageResult> result;
    if (!inBranch) {
        result = root_->pushPage(build(resolved), PageTransition::routerDefault(), resolved.location.toString());
    } else {
        // A page pushed above the shell on the root stack gives way to the branch.
        while (root_->top() != shell_ && root_->canPop()) root_->pop();
        // The page opens in the branch the user is in, whichever branch its route names
        // first: the rail stays on that branch and back returns to the page that pushed it.
        result = branches_[static_cast<std::size_t>(currentBranch_)]->pushPage(
            build(resolved), PageTransition::routerDefault(), resolved.location.toString());
    }
    updateLocation();
    auto wait = result->wait();
    // Nothing after this suspension reads location, a reference to the caller's string, or the
    // router, as either may be gone when the page closes.
    auto value = co_await wait;
    co_return value;
}

void Router::replace(const QString &location) {
    const Resolved resolved = resolve(location);
    if (!resolved.route) {
        showError(resolved);
        return;
    }
    if (resolved.redirected) {
        go(resolved.location.toString());
        return;
    }
    error_.clear();
    // Taken before anything changes. It differs from the target stack when a root page covers the
    // shell and a branch location replaces it.
    PageStack *from = currentStack();
    if (resolved.route->branch < 0) {
        // An in-place swap needs a root page with another below it. From inside the shell, or over
        // the only root page, the request becomes a go.
        if (from != root_ || !root_->canPop()) {
            go(resolved.location.toString());
            return;
        }
        auto carried = root_->detachTop();
        // The empty transition is Kind::none, so the swap is not animated; carried hands the old
        // page's pending result to the new one.
        root_->pushPage(build(resolved), {}, resolved.location.toString(), carried);
        updateLocation();
        return;
    }
    if (!shellShown()) {
        go(resolved.location.toString());
        return;
    }
    // The location takes the current page's place in the branch the user is in.
    PageStack *to = branches_[static_cast<std::size_t>(currentBranch_)];
    if (from->canPop()) {
        auto carried = from->detachTop();
        to->pushPage(build(resolved), {}, resolved.location.toString(), carried);
    } else {
        to->resetTo(build(resolved), resolved.location.toString());
    }
    updateLocation();
}

void Router::pop(std::optional<QVariant> value) { currentStack()->pop(std::move(value)); }

bool Router::canPop() const { return currentStack()->canPop(); }

void Router::back() {
    PageStack *stack = currentStack();
    // An empty stack has no top page, so the request starts at the stack itself.
    QWidget *from = stack->top() ? stack->top() : static_cast<QWidget *>(stack);
    if (requestBack(from)) return;
    if (options_.onBackAtRoot) options_.onBackAtRoot();
}

void Router::refresh() {
    if (location_.isEmpty()) return;
    const Location current = Location::parse(location_);
    const auto next = redirect(current.path(), options_.readInputs ? options_.readInputs() : RedirectInputs{});
    // Goes to location_ rather than *next, so that resolve follows the full chain. When no
    // redirect applies, the stacks and their pages stay untouched.
    if (next && *next != current.path()) go(location_);
}

void Router::goBranch(int index, bool initialLocation) {
    if (!shellShown() || index < 0 || index >= AppRoutes::branchCount) return;
    // With initialLocation the branch loses its pages and restarts at its first one; without it,
    // the branch reappears as the user left it.
    if (initialLocation) {
        go(QString::fromLatin1(AppRoutes::branchInitialPath(index)));
        return;
    }
    setCurrentBranch(index);
}

void Router::showError(const Resolved &resolved) {
    // Set before the location changes, so a locationChanged slot can already read error().
    error_ = resolved.error;
    dropShell();
    const QString location = resolved.location.toString();
    QWidget *page = options_.buildErrorPage ? options_.buildErrorPage(location, error_)
                                            : defaultErrorPage(location, error_);
    root_->resetTo(page, location);
    updateLocation();
}

void Router::ensureShell() {
    // The shell is the bottom page, so popping what covers it must end at the shell.
    if (shellShown()) {
        while (root_->top() != shell_) root_->pop();
        return;
    }
    auto *body = new QStackedWidget;
    body->setObjectName(QStringLiteral("shellBody"));
    for (int i = 0; i < AppRoutes::branchCount; ++i) {
        auto *stack = new PageStack(body);
        stack->setObjectName(QStringLiteral("branchPageStack%1").arg(i));
        connect(stack, &PageStack::changed, this, &Router::updateLocation);
        body->addWidget(stack);
        branches_[static_cast<std::size_t>(i)] = stack;
    }
    body_ = body;
    currentBranch_ = 0;
    QWidget *shell = options_.buildShell ? options_.buildShell(*this, body) : body;
    // Known before it enters the root stack, so an updateLocation during resetTo recognises it.
    shell_ = shell;
    root_->resetTo(shell);
}

// Only forgets the shell; the callers' following root_->resetTo takes its widget off the stack.
void Router::dropShell() {
    // Whoever awaits a branch page learns at once that it went away with the shell.
    for (auto &branch : branches_)
        if (branch) branch->clear();
    shell_ = nullptr;
    body_ = nullptr;
    for (auto &branch : branches_) branch = nullptr;
}

void Router::setCurrentBranch(int index) {
    if (!body_) return;
    // Set before the branch is filled, because updateLocation reads it when the stack reports a
    // change. Filling precedes the switch so that no blank branch is shown.
    currentBranch_ = index;
    fillBranchIfEmpty(index);
    body_->setCurrentIndex(index);
    updateLocation();
}

// Branches are filled on first visit: a go to branch 2 in a new shell leaves 0, 1 and 3 empty.
void Router::fillBranchIfEmpty(int index) {
    PageStack *stack = branches_[static_cast<std::size_t>(index)];
    if (!stack || stack->depth() > 0) return;
    const Resolved resolved = resolve(QString::fromLatin1(AppRoutes::branchInitialPath(index)));
    // If redirects lead to another branch or a top-level route, that page does not belong here and
    // the branch stays empty.
    if (!resolved.route || resolved.route->branch != index) return;
    stack->resetTo(build(resolved), resolved.location.toString());
}

// Searches downwards from the top. Root pages without a location are skipped, so one lying over
// the shell leaves the current branch's location in force.
void Router::updateLocation() {
    QString location;
    for (int i = root_->depth() - 1; i >= 0; --i) {
        if (shell_ && root_->pageAt(i) == shell_) {
            if (PageStack *branch = branches_[static_cast<std::size_t>(currentBranch_)]) location = branch->topLocation();
            break;
        }
        const QString at = root_->locations().value(i);
        if (!at.isEmpty()) {
            location = at;
            break;
        }
    }
    // Several paths call this for one navigation; the comparison keeps repeats from emitting
    // again.
    if (location == location_) return;
    location_ = location;
    emit locationChanged(location_);
}

QWidget *Router::defaultErrorPage(const QString &location, const QString &error) {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("routerErrorPage"));
    auto *layout = new QVBoxLayout(page);
    layout->addStretch();
    auto *title = new QLabel(QStringLiteral("Page Not Found"), page);
    title->setAlignment(Qt::AlignCenter);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    title->setFont(font);
    auto *text = new QLabel(error.isEmpty() ? location : error, page);
    // The text can contain the requested location, so markup in it must not be interpreted.
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    auto *home = new QPushButton(QStringLiteral("Go to home page"), page);
    home->setAccessibleName(home->text());
    // resolve turns "/" into the initial location, and the redirect rules pick the page from
    // there.
    connect(home, &QPushButton::clicked, this, [this] { go(QStringLiteral("/")); });
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addWidget(home, 0, Qt::AlignHCenter);
    layout->addStretch();
    return page;
}

} // namespace novarel

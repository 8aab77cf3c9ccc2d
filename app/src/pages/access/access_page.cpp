/*
 * Builds the access-control page and its settings sheet around a working copy held in
 * accessControlStateProvider, while the stored settings in vpnSettingProvider change only in
 * handleSave. Row clicks, menu steps and the sheet's cards write the working copy; the page's
 * listeners then call refresh, which works out the rows, the count and both buttons again from the
 * providers and packages_. refresh uses the widgets without null checks, so the constructor has to
 * create them all before loading starts. Coroutines hold a QPointer to the page and test it after
 * a wait before they use its members again.
 */
#include "pages/access/access_page.h"

#include "widgets/text/window_retexting.h"
#include "common/detach.h"
#include "l10n/app_localizations.h"
#include "models/design_tokens.h"
#include "providers/app.h"
#include "providers/config.h"
#include "widgets/animation/effects.h"
#include "widgets/button/buttons.h"
#include "widgets/card/card.h"
#include "widgets/empty/null_status.h"
#include "widgets/list/list_item.h"
#include "widgets/popup/popup_menu.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/sheet/sheets.h"
#include "widgets/style/rebuild.h"
#include "widgets/style/view_context.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace novarel {

namespace {

// Sizes shared by the page and the settings sheet; the row paddings and panelBottom serve the
// sheet, the rest the page or both.
struct AccessPageStyle {
    int bannerPadding = tokens::space::lg;
    int gap = tokens::space::sm;
    int rowHeight = 72;
    int cardSpacing = tokens::space::lg;
    int panelBottom = tokens::space::lg;
    int rowPaddingX = tokens::space::lg;
    int rowPaddingY = tokens::space::sm;
};
const AccessPageStyle kAccessPageStyle{};

// The plain format stops QLabel from detecting markup in a text and drawing it as rich text.
QLabel *wrappedPlainLabel(const QString &text) {
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

AccessPage::AccessPage(ToolPageEnv env, QWidget *parent) : QWidget(parent), env_(std::move(env)) {
    setObjectName(QStringLiteral("AccessPage"));
    // The callbacks below can be called after the page is gone, so they hold this guarded pointer
    // instead of a bare this.
    QPointer<AccessPage> self(this);

    save_ = new FilledButton(QString());
    textFromCatalogue(save_, &AppLocalizations::save);
    save_->setTonal(true);
    connect(save_, &QAbstractButton::clicked, this, &AccessPage::handleSave);
    // The banner, the count and the floating button are made with their texts: made again.
    onLanguageChange(this, [this] {
        // An emptied value differs from both true and false, so refresh makes the floating button
        // again in the new language even when the selection has not changed.
        fabShowsCancel_.reset();
        refresh();
    });
    auto *menu = new CommonPopupBox(
        [](CommonPopupBox::OpenAction open) -> QWidget * {
            auto *button = new IconButton("more_vert", &AppLocalizations::moreActions, nullptr);
            QObject::connect(button, &QAbstractButton::clicked, button, [open] { open({}); });
            return button;
        },
        [self]() -> CommonPopupMenu * {
            QList<PopupMenuItemData> items;
            // The builder has to return a menu even when the page is gone, so it gives one with no
            // items.
            if (!self) return new CommonPopupMenu(items);
            // Wraps a member function into a menu callback. The page is tested when the item is
            // chosen, not when the menu is built, as it can vanish in between.
            auto run = [self](void (AccessPage::*step)()) {
                return [self, step] {
                    if (self) (self.data()->*step)();
                };
            };
            // The label is read from the working copy as the menu is built, so it names the
            // opposite of the current state.
            items << PopupMenuItemData{self->working().enable() ? appLocalizations().turnOff()
                                                                : appLocalizations().turnOn(),
                                       run(&AccessPage::handleToggle),
                                       "swap_horiz",
                                       {}};
            items << PopupMenuItemData{appLocalizations().search(),
                                       [self] {
                                           if (self) self->scaffold_->handleToSearch();
                                       },
                                       "search",
                                       {}};
            items << PopupMenuItemData{
                appLocalizations().settings(), run(&AccessPage::openSettings), "tune", {}};
            QList<PopupMenuItemData> actions;
            // This step returns a task, which run cannot take because it accepts only void
            // members, so detach drives it.
            actions << PopupMenuItemData{appLocalizations().intelligentSelected(),
                                         [self] {
                                             if (self)
                                                 detach(self, [page = self.data()](OwnerGuard) { return page->intelligentSelected(); },
                                                        "intelligent selection");
                                         },
                                         "auto_awesome",
                                         {}};
            actions << PopupMenuItemData{appLocalizations().clipboardExport(),
                                         run(&AccessPage::exportToClipboard),
                                         "content_copy",
                                         {}};
            actions << PopupMenuItemData{appLocalizations().clipboardImport(),
                                         run(&AccessPage::importFromClipboard),
                                         "content_paste",
                                         {}};
            // The entry has no callback of its own; it only carries the nested actions.
            items << PopupMenuItemData{appLocalizations().action(), {}, "emergency", actions};
            return new CommonPopupMenu(items);
        });

    banner_ = wrappedPlainLabel(QString());
    count_ = new QLabel;
    count_->setTextFormat(Qt::PlainText);
    auto *bannerRow = new QWidget;
    auto *bannerLayout = new QHBoxLayout(bannerRow);
    bannerLayout->setContentsMargins(kAccessPageStyle.bannerPadding, kAccessPageStyle.bannerPadding / 2,
                                     kAccessPageStyle.bannerPadding, 0);
    bannerLayout->addWidget(banner_, 1);
    bannerLayout->addWidget(count_);

    // The order of the pages added below is a contract: 0 is loading, 1 is no data, 2 is the list.
    // refresh and showsNoData use these numbers directly.
    listArea_ = new QStackedWidget;
    auto *loadingHost = new QWidget;
    auto *loadingLayout = new QVBoxLayout(loadingHost);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(new CommonCircleLoading, 0, Qt::AlignCenter);
    loadingLayout->addStretch(1);
    listArea_->addWidget(loadingHost);
    listArea_->addWidget(new NullStatus([] { return appLocalizations().noData(); }, EmptyIllustration::data));
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    rowsHost_ = new QWidget;
    // refresh casts this layout back to QVBoxLayout, so its type must not change here alone.
    new QVBoxLayout(rowsHost_);
    scroll->setWidget(rowsHost_);
    listArea_->addWidget(scroll);

    auto *column = new QWidget;
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(kAccessPageStyle.gap);
    columnLayout->addWidget(bannerRow);
    columnLayout->addWidget(listArea_, 1);
    // Only the banner and the list sit under the mask. Save and the menu are scaffold actions
    // outside it, so access control can still be turned on while the body is disabled.
    body_ = new DisabledMask(column, true);

    // The box starts empty; refresh puts the select-all or cancel button into it.
    fab_ = new FadeRotationScaleBox(nullptr, Qt::AlignCenter);

    CommonScaffoldProps props;
    props.titleText = [] { return appLocalizations().appAccessControl(); };
    props.body = body_;
    props.actions = {save_, menu};
    props.floatingActionButton = fab_;
    // The search text is only stored in the query provider; the listener on that provider,
    // registered below, is what redraws the list.
    props.searchState = AppBarSearchState({.onSearch = SearchCallback::bind(this, "accessSearch",
                                                                            [self](const std::string &text) {
                                                                                if (self && self->env_.cells)
                                                                                    self->env_.cells->notifier(queryProvider(QueryTag::access))
                                                                                        .setValue(text);
                                                                            }),
                                           .autoAddSearch = false});
    scaffold_ = new CommonScaffold(std::move(props), nullptr);
    auto *scope = new CommonPopScope(scaffold_, [self](QWidget *) -> QCoro::Task<bool> {
        // A page that no longer exists has nothing to ask about, so leaving is allowed.
        if (!self) co_return true;
        auto asking = self->handleBack();
        const bool leave = co_await asking;
        co_return leave;
    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scope);

    if (env_.cells) {
        state::Container *cells = env_.cells;
        // One generic callback serves four providers with different value types. It ignores the
        // value it is given because refresh reads all of them again.
        auto again = [self](const auto &) {
            if (self) self->refresh();
        };
        watches_.push_back(cells->listen(accessControlStateProvider, again));
        watches_.push_back(cells->listen(vpnSettingProvider, again));
        watches_.push_back(cells->listen(queryProvider(QueryTag::access), again));
        watches_.push_back(cells->listen(loadingProvider(LoadingTag::access), again));
        // The working copy starts from the stored settings after the first frame.
        const AccessControlProps copy = cells->read(vpnSettingProvider).accessControlProps();
        // The settings are captured at construction and written on a later turn of the event loop.
        // Until then refresh works with whatever the working-copy provider already holds.
        QTimer::singleShot(0, this, [self, copy] {
            if (self && self->env_.cells) self->env_.cells->notifier(accessControlStateProvider).setValue(copy);
        });
    }
    // Without a getPackages hook loadPackages has nothing to wait for and can reach refresh at
    // once, so this call has to stay after the creation of all widgets.
    detach(this, [this](OwnerGuard) { return loadPackages(); }, "load applications");
    refresh();
}

AccessPage::~AccessPage() {
    // The QPointer in the callbacks turns null only when the base class is destroyed, after this
    // class's members are gone. Closing the listeners here keeps a notification from reaching the
    // page in between.
    for (auto &watch : watches_) watch.close();
}

QCoro::Task<void> AccessPage::loadPackages() {
    QPointer<AccessPage> self(this);
    // The hooks are copied into the coroutine's frame because env_ goes away with the page, and
    // logWarning may be needed after the wait.
    ToolPageHooks hooks = env_.hooks;
    List<Package> packages;
    // A failure is logged and leaves the list empty. loaded_ is still set below, so the page moves
    // from the loading circle to the no-data view instead of waiting forever.
    try {
        if (hooks.getPackages) {
            auto loading = hooks.getPackages();
            List<Package> got = co_await loading;
            packages = std::move(got);
        }
    } catch (const std::exception &error) {
        if (hooks.logWarning) hooks.logWarning(QString::fromUtf8(error.what()));
    }
    if (!self) co_return;
    self->packages_ = std::move(packages);
    self->loaded_ = true; // with or without success
    self->refresh();
}

// Reads the provider on each call and keeps no copy in the page, so edits made in the settings
// sheet are seen too. Without a container the default settings stand in.
AccessControlProps AccessPage::working() const {
    return env_.cells ? env_.cells->read(accessControlStateProvider) : AccessControlProps();
}

AccessControlProps AccessPage::stored() const {
    return env_.cells ? env_.cells->read(vpnSettingProvider).accessControlProps() : AccessControlProps();
}

bool AccessPage::hasChanges() const { return accessHasChanges(stored(), working(), packages_); }

QString AccessPage::selectedChipText() const { return count_->text(); }

QWidget *AccessPage::selectAllButton() const { return fab_->child(); }

bool AccessPage::showsNoData() const { return listArea_->currentIndex() == 1; }

// Applies a change to the newest working copy and writes the result back. The callers need not
// call refresh, as the listener on the provider does it. The change runs before this returns,
// which is why callers may capture their locals by reference.
void AccessPage::updateWorking(const std::function<AccessControlProps(const AccessControlProps &)> &change) {
    if (!env_.cells) return;
    env_.cells->notifier(accessControlStateProvider).setValue(change(working()));
}

// Redraws from the current provider values and packages_. Rows are made anew on each run that
// shows the list; the floating button only when its meaning changes, which fabShowsCancel_
// remembers.
void AccessPage::refresh() {
    const AccessControlProps copy = working();
    const QString query =
        env_.cells ? QString::fromStdString(env_.cells->read(queryProvider(QueryTag::access))).toLower()
                   : QString();
    const List<Package> visible = accessViewList(packages_, copy, query);
    const std::vector<std::string> names = packageNames(visible);
    const bool allSelected = accessAllSelected(copy, names);

    banner_->setText(copy.mode() == AccessControlMode::acceptSelected
                         ? appLocalizations().accessControlAllowDesc()
                         : appLocalizations().accessControlNotAllowDesc());
    // Counts only selected names that are visible, so a search can lower the number without
    // changing the selection.
    count_->setText(appLocalizations().selected() + QStringLiteral(" ") +
                    QString::number(accessSelectedCount(copy, names)));
    body_->setDisabled(!copy.enable());
    // hasChanges weighs the stored settings against what a save would write, so Save can stay
    // hidden although the working copy differs. With a stored and a, x in the copy, where x is
    // filtered out, both sides come to a.
    save_->setVisible(hasChanges());
    if (env_.cells) scaffold_->setLoading(env_.cells->read(loadingProvider(LoadingTag::access)));

    listArea_->setCurrentIndex(!loaded_ ? 0 : visible.empty() ? 1 : 2);
    if (loaded_ && !visible.empty()) {
        auto *layout = static_cast<QVBoxLayout *>(rowsHost_->layout());
        while (QLayoutItem *item = layout->takeAt(0)) {
            // A row's own click leads here through the provider, so the row may still be running
            // its handler. deleteLater lets that handler finish and keeps the captured name alive
            // until then. The trailing stretch has no widget, hence the test.
            if (item->widget()) item->widget()->deleteLater();
            delete item;
        }
        QPointer<AccessPage> self(this);
        for (const auto &package : visible) {
            // Copied because the callback outlives visible, which ends with this call.
            const std::string name = package.packageName();
            const bool selected = copy.currentList().contains(name);
            // An application without a label is listed under its package name.
            auto *row = new CommonSelectedListItem(
                selected,
                package.label().empty() ? QString::fromStdString(name)
                                        : QString::fromStdString(package.label()),
                [self, name] {
                    if (!self) return;
                    // Toggles against the list as it is at the click, not the selected flag from
                    // the time the row was built: a name that is found is removed, otherwise it
                    // joins at the end.
                    self->updateWorking([&name](const AccessControlProps &p) {
                        std::vector<std::string> list = p.currentList().toVector();
                        if (auto it = std::find(list.begin(), list.end(), name); it != list.end()) list.erase(it);
                        else list.push_back(name);
                        return withCurrentList(p, std::move(list));
                    });
                },
                {});
            row->setFixedHeight(kAccessPageStyle.rowHeight);
            layout->addWidget(row);
        }
        // Takes up the spare height so that a few rows stay at the top instead of spreading out.
        layout->addStretch(1);
    }

    // Remade only when the button switches between selecting and cancelling. Replacing it on every
    // refresh would take the keyboard focus from it for no change.
    if (fabShowsCancel_ != allSelected) {
        fabShowsCancel_ = allSelected;
        QPointer<AccessPage> self(this);
        auto *button = new CommonFloatingActionButton(
            allSelected ? "deselect" : "select_all",
            allSelected ? appLocalizations().cancelSelectAll() : appLocalizations().selectAll(), [self] {
                if (self) self->handleSelectAll();
            });
        button->setToolTip(allSelected ? QString() : appLocalizations().selectAll());
        button->setFocusPolicy(Qt::StrongFocus);
        fab_->setChild(button);
        fab_->updateGeometry();
    }
}

// Writes the filtered form to the stored settings and leaves the working copy as it is. With a, x
// selected and x filtered out, a is stored; comparing again then gives a on both sides, so Save
// disappears while x stays in the copy.
void AccessPage::handleSave() {
    if (!env_.cells) return;
    const AccessControlProps effective = effectiveAccessProps(working(), packages_);
    auto &vpn = env_.cells->notifier(vpnSettingProvider);
    // Copying from the provider's current value keeps all the other VPN settings.
    vpn.setValue(vpn.value().copyWith({.accessControlProps = effective}));
}

// Asks whether to save before the page closes. It leaves without asking when nothing would change
// or when there is no message hook to ask with.
QCoro::Task<bool> AccessPage::handleBack() {
    QPointer<AccessPage> self(this);
    if (!hasChanges()) co_return true;
    ToolPageHooks hooks = env_.hooks;
    if (!hooks.showMessage) co_return true;
    auto asking = hooks.showMessage(this, &AppLocalizations::tip, &AppLocalizations::saveChanges);
    const std::optional<bool> answer = co_await asking;
    // The answer is optional: a dialog that ends without one compares unequal to true, so only an
    // explicit yes saves. The page may have gone while the dialog was open.
    if (self && answer == true) self->handleSave();
    co_return true; // whatever the answer, the page then closes
}

// Flips the switch in the working copy only; the stored settings follow on save.
void AccessPage::handleToggle() {
    updateWorking([](const AccessControlProps &p) { return p.copyWith({.enable = !p.enable()}); });
}

void AccessPage::handleSelectAll() {
    const QString query =
        env_.cells ? QString::fromStdString(env_.cells->read(queryProvider(QueryTag::access))).toLower()
                   : QString();
    // The names are worked out at the click with the same filters and search as in refresh, so the
    // step covers the rows on show and leaves other selected names alone.
    const std::vector<std::string> names = packageNames(accessViewList(packages_, working(), query));
    updateWorking([&names](const AccessControlProps &p) { return selectAllToggled(p, names); });
}

void AccessPage::exportToClipboard() {
    try {
        QClipboard *clipboard = QGuiApplication::clipboard();
        // Thrown so that an unavailable clipboard takes the same path to the log and the notice as
        // any other failure here.
        if (!clipboard) throw std::runtime_error("the clipboard is not available");
        // Exports the whole current list, including names that the filters or the search hide.
        clipboard->setText(accessExportText(working()));
    } catch (const std::exception &error) {
        if (env_.hooks.logWarning)
            env_.hooks.logWarning(appLocalizations().clipboardExport() + QStringLiteral(" ===> ") +
                                  error.what());
        if (env_.hooks.showNotifier) env_.hooks.showNotifier(QString::fromUtf8(error.what()));
    }
}

void AccessPage::importFromClipboard() {
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QString text = clipboard ? clipboard->text() : QString();
    if (text.isEmpty()) return; // an empty clipboard is no failure
    const std::vector<std::string> names = accessImportNames(text);
    // The pasted names replace the current mode's list and are not merged into it. A text of a, b,
    // a on three lines gives a, b. Names of applications that are not installed stay in the
    // working copy and fall out on save once the applications are loaded.
    updateWorking([&names](const AccessControlProps &p) { return withCurrentList(p, names); });
}

// Asks for the platform's package names and splits the installed applications by them. The loading
// state spans only the request, not the error dialog that may follow.
QCoro::Task<void> AccessPage::intelligentSelected() {
    QPointer<AccessPage> self(this);
    // Leaves before the loading state starts, as there is nothing to split.
    if (packages_.empty()) co_return;
    ToolPageHooks hooks = env_.hooks;
    state::Container *cells = env_.cells;
    if (cells) cells->notifier(loadingProvider(LoadingTag::access)).start();
    std::vector<std::string> platform;
    // The error is carried out of the handler as text because co_await is not allowed inside a
    // catch block, and showing the message has to wait.
    QString failure;
    try {
        if (hooks.intelligentPackageNames) {
            auto asking = hooks.intelligentPackageNames();
            std::vector<std::string> got = co_await asking;
            platform = std::move(got);
        }
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    // Stopped before the page is tested, and through the local pointer: the loading state lives in
    // the container, so it would stay on if the page closed during the request.
    if (cells) cells->notifier(loadingProvider(LoadingTag::access)).stop();
    if (!self) co_return;
    if (!failure.isEmpty()) {
        if (hooks.logWarning)
            hooks.logWarning(appLocalizations().intelligentSelected() + QStringLiteral(" ===> ") + failure);
        if (hooks.showMessage) {
            auto telling = hooks.showMessage(self, &AppLocalizations::tip, LocalText::fixed(failure));
            co_await telling;
        }
        co_return;
    }
    // Read after the wait, so the split uses the applications the page holds now. It replaces both
    // lists in the working copy and leaves the mode alone.
    const List<Package> packages = self->packages_;
    self->updateWorking([&](const AccessControlProps &p) { return intelligentSelection(p, packages, platform); });
}

void AccessPage::openSettings() {
    state::Container *cells = env_.cells;
    showSheet(
        this,
        [cells](QWidget *, SheetType type) -> QWidget * {
            auto *scroll = new QScrollArea;
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidget(new AccessControlPanel(cells));
            return new AdaptiveSheetScaffold(type, scroll, &AppLocalizations::accessControlSettings);
        },
        SheetProps{.isScrollControlled = true});
}

// ---- The settings sheet ----

AccessControlPanel::AccessControlPanel(state::Container *cells, QWidget *parent) : QWidget(parent), cells_(cells) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, kAccessPageStyle.panelBottom);
    QPointer<AccessControlPanel> self(this);
    if (cells_) {
        watch_ = cells_->listen(accessControlStateProvider, [self](const AccessControlProps &) {
            // The change often comes from a click on one of the panel's own cards, which rebuild
            // replaces. The zero timer lets that click finish first; the panel is tested again
            // because it may close before the timer fires.
            if (self) QTimer::singleShot(0, self, [self] {
                if (self) self->rebuild();
            });
        });
    }
    rebuild();
}

// Makes the whole content anew from the provider's value, so the cards carry no update code, then
// swaps it for the previous one in a single step at the end.
void AccessControlPanel::rebuild() {
    // A card picked with Space rebuilds the panel under the keyboard: the focus goes on to
    // the new card of the same name instead of being lost (replaceRebuilt, below).
    QWidget *previous = content_;
    content_ = new QWidget(this);
    // The new content is a child of the panel but not yet in its layout; hidden, it cannot appear
    // half built over the old one.
    content_->hide();
    auto *column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    const AccessControlProps p = cells_ ? cells_->read(accessControlStateProvider) : AccessControlProps();
    state::Container *cells = cells_;
    // Turns a change into a click callback. It reads the provider at the click instead of using p,
    // so a change made since the panel was built is not overwritten.
    auto set = [cells](std::function<AccessControlProps(const AccessControlProps &)> change) {
        return [cells, change] {
            if (cells) cells->notifier(accessControlStateProvider).setValue(change(cells->read(accessControlStateProvider)));
        };
    };
    // The name is the label alone, without the selected state, so it is the same before and after
    // a rebuild and the focus can find the card again.
    auto named = [](QAbstractButton *card, const QString &label) {
        card->setAccessibleName(label);
        card->setFocusPolicy(Qt::StrongFocus);
        return card;
    };
    auto row = [](QList<QWidget *> cards) {
        auto *host = new QWidget;
        auto *line = new QHBoxLayout(host);
        line->setContentsMargins(kAccessPageStyle.rowPaddingX, kAccessPageStyle.rowPaddingY,
                                 kAccessPageStyle.rowPaddingX, kAccessPageStyle.rowPaddingY);
        line->setSpacing(kAccessPageStyle.cardSpacing);
        for (QWidget *card : cards) line->addWidget(card);
        // Keeps the cards together at the leading edge instead of stretching them over the row.
        line->addStretch(1);
        return host;
    };
    auto section = [column](const QList<QWidget *> &items, const QString &title, bool first) {
        for (QWidget *w : generateSection(items, title, first)) column->addWidget(w);
    };
    // Only the mode changes. Both lists stay in the copy, so switching to the blacklist and back
    // shows the earlier whitelist entries again.
    auto modeCard = [&](const QString &label, std::string icon, AccessControlMode mode) {
        return named(new SettingInfoCard(Info{label, std::move(icon)}, p.mode() == mode,
                                         set([mode](const AccessControlProps &c) { return c.copyWith({.mode = mode}); })),
                     label);
    };
    section({row({modeCard(appLocalizations().whitelistMode(), "track_changes",
                           AccessControlMode::acceptSelected),
                  modeCard(appLocalizations().blacklistMode(), "block", AccessControlMode::rejectSelected)})},
            appLocalizations().mode(), true);
    auto sortCard = [&](const QString &label, std::string icon, AccessSortType sort) {
        return named(new SettingInfoCard(Info{label, std::move(icon)}, p.sort() == sort,
                                         set([sort](const AccessControlProps &c) { return c.copyWith({.sort = sort}); })),
                     label);
    };
    section({row({sortCard(appLocalizations().defaultText(), "sort", AccessSortType::none),
                  sortCard(appLocalizations().name(), "sort_by_alpha", AccessSortType::name),
                  sortCard(appLocalizations().time(), "timeline", AccessSortType::time)})},
            appLocalizations().sort(), false);
    // The flags say what is filtered out while the cards say what is shown, hence the negation.
    // With isFilterSystemApp true the card is unselected, and a click sets the flag to false,
    // which lists the system applications.
    section({row({named(new SettingTextCard(appLocalizations().systemApp(), !p.isFilterSystemApp(),
                                            set([](const AccessControlProps &c) {
                                                return c.copyWith({.isFilterSystemApp = !c.isFilterSystemApp()});
                                            })),
                        appLocalizations().systemApp()),
                  named(new SettingTextCard(appLocalizations().noNetworkApp(), !p.isFilterNonInternetApp(),
                                            set([](const AccessControlProps &c) {
                                                return c.copyWith({.isFilterNonInternetApp = !c.isFilterNonInternetApp()});
                                            })),
                        appLocalizations().noNetworkApp())})},
            appLocalizations().source(), false);
    ListItemProps exclude;
    exclude.title = appLocalizations().excludeSelfFromVpn();
    exclude.subtitle = appLocalizations().excludeSelfFromVpnDesc();
    // Writes the value the switch reports instead of flipping the stored one, so a repeated event
    // with the same value changes nothing.
    exclude.delegate = SwitchDelegate{p.excludeSelf(), [cells](bool value) {
                                          if (cells)
                                              cells->notifier(accessControlStateProvider)
                                                  .setValue(cells->read(accessControlStateProvider).copyWith({.excludeSelf = value}));
                                      }};
    section({new ListItem(exclude)}, appLocalizations().application(), false);
    column->addStretch(1);
    // The cast relies on the QVBoxLayout that the constructor installs. previous is handed over
    // together with the new content so that the focus can move before the old cards go.
    replaceRebuilt(static_cast<QBoxLayout *>(layout()), previous, content_);
}

} // namespace novarel

/*
 * Builds the network settings page: system proxy and bypass list in one section, TUN and the
 * helper service in another. Proxy, bypass and stack rows write straight to their providers,
 * whereas the TUN switch and the service row go through asynchronous hooks in settingsOps(), which
 * may be unset. The service row keeps its own state: a busy flag for a running operation, a
 * loading flag, and a serial that marks the latest status check. Coroutines here outlive the call
 * that starts them, so they hold widgets through QPointer and test it after waiting.
 */
#include "pages/settings/network_page.h"
#include "common/detach.h"

#include "common/detach.h"
#include "controller/app_hooks.h"
#include "global_state.h"
#include "l10n/app_localizations.h"
#include "pages/settings/setting_item.h"
#include "pages/settings/settings_ops.h"
#include "providers/config.h"
#include "widgets/animation/effects.h"
#include "widgets/card/card.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/style/view_context.h"

#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace novarel {

using namespace settings;

namespace {

struct NetworkPageStyle {
    int busySize = 18; // the ring that stands for a row's switch while it works
    int chevronSize = 24;
};
const NetworkPageStyle kNetworkPageStyle{};

// Shows the enumerator's own name, untranslated. The size is passed explicitly because the name
// comes as data plus length and need not end in a null byte.
template <class E> QString networkValueName(E value) {
    return QString::fromUtf8(enumName(value).data(), enumName(value).size());
}

SettingItem *systemProxyItem(state::Container &cells) {
    return watchItem(
        cells, networkSettingProvider, [](const NetworkProps &n) { return n.systemProxy(); },
        QStringLiteral("SystemProxyItem"),
        [&cells](bool value) {
            return switchRow({}, appLocalizations().systemProxy(), appLocalizations().systemProxyDesc(),
                             value, [&cells](bool next) {
                                 // Builds the new settings from the value current at write time,
                                 // so the bypass list and other fields are carried over.
                                 writeCell(cells, networkSettingProvider, [&](const NetworkProps &n) {
                                     return n.copyWith({.systemProxy = next});
                                 });
                             });
        });
}

// The editor hands back the complete list, which replaces the stored one; the selector gives the
// builder a copy of the items.
SettingItem *bypassDomainItem(state::Container &cells) {
    return watchItem(
        cells, networkSettingProvider, [](const NetworkProps &n) { return n.bypassDomain().items(); },
        QStringLiteral("BypassDomainItem"),
        [&cells](const std::vector<std::string> &items) {
            return listEditorRow(cells, {}, appLocalizations().bypassDomain(),
                                 appLocalizations().bypassDomainDesc(), appLocalizations().bypassDomain(),
                                 items, [&cells](TextList next) {
                                     writeCell(cells, networkSettingProvider, [&](const NetworkProps &n) {
                                         return n.copyWith({.bypassDomain = next});
                                     });
                                 });
        });
}

// The row's callback needs the row itself, which does not exist until watchItem returns. A shared
// slot is captured first and filled afterwards; it is read only when the user moves the switch.
// The slot holds a QPointer, so it neither keeps the row alive nor dangles once the row is
// deleted.
SettingItem *tunItem(state::Container &cells) {
    // Switching on can be refused (no helper service); the switch then shows the setting again
    // rather than the position the user moved it to.
    auto item = std::make_shared<QPointer<SettingItem>>();
    *item = watchItem(
        cells, patchClashConfigProvider, [](const ClashConfig &c) { return c.tun().enable(); },
        QStringLiteral("TUNItem"),
        [item](bool value) {
            return switchRow({}, appLocalizations().tun(), appLocalizations().tunDesc(), value,
                             [item](bool next) {
                                 detach([next, item]() -> QCoro::Task<void> {
                                     // Without the hook nothing is switched, and the rebuild below
                                     // simply puts the switch back to the stored setting.
                                     if (settingsOps().setTunEnable) {
                                         auto switching = settingsOps().setTunEnable(next);
                                         co_await switching;
                                     }
                                     // The row may have been deleted during the wait, for instance
                                     // by a language change that rebuilt the page.
                                     if (*item) (*item)->rebuild();
                                 });
                             });
        });
    return *item;
}

SettingItem *tunStackItem(state::Container &cells) {
    return watchItem(cells, patchClashConfigProvider, [](const ClashConfig &c) { return c.tun().stack(); },
                     QStringLiteral("TunStackItem"), [&cells](TunStack stack) {
                         const auto values = enumValues<TunStack>();
                         ListItemProps props;
                         props.title = appLocalizations().stackMode();
                         props.subtitle = networkValueName(stack);
                         props.delegate = OptionsDelegate::make<TunStack>(
                             appLocalizations().stackMode(),
                             std::vector<TunStack>(values.begin(), values.end()), stack,
                             [](const TunStack &v) { return networkValueName(v); },
                             [&cells](std::optional<TunStack> picked) {
                                 if (!picked) return;
                                 // Only the stack field is named, so the enable flag next to it
                                 // keeps its value. Unlike the TUN switch, this choice is written
                                 // directly and passes through no hook.
                                 writeCell(cells, patchClashConfigProvider,
                                           [&](const ClashConfig &c) { return c.copyWithTun({.stack = *picked}); });
                             });
                         return props;
                     });
}

// With no hook to ask, the service counts as not installed. The row then says so, and a tap offers
// to install it.
QCoro::Task<WindowsHelperServiceStatus> currentStatus() {
    if (!settingsOps().checkService) co_return WindowsHelperServiceStatus::none;
    auto checking = settingsOps().checkService();
    const auto status = co_await checking;
    co_return status;
}

// What went wrong with installing or removing the helper service, and what the user can do.
QString serviceFailureText(ServiceChangeFailure failure, bool install) {
    switch (failure) {
    case ServiceChangeFailure::setupMissing: return appLocalizations().serviceFailedSetupMissing();
    case ServiceChangeFailure::notElevated: return appLocalizations().serviceFailedNotElevated();
    // The same failure needs two texts: after an install the service did not start, after a
    // removal it is still there.
    case ServiceChangeFailure::notConfirmed:
        return install ? appLocalizations().serviceFailedNotStarted() : appLocalizations().serviceFailedNotRemoved();
    case ServiceChangeFailure::none: break;
    }
    // Covers the case without a known reason, which is also what the caller passes when no failure
    // hook is set.
    return appLocalizations().operationFailed();
}

} // namespace

// ---- Helper-service row ----

ServiceModeItem::ServiceModeItem(QWidget *parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("ServiceModeItem"));
    layout_->setContentsMargins(0, 0, 0, 0);
    // The fixed vertical policy holds the row at its size hint, so spare height in the section
    // does not stretch it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    rebuild();
    QPointer<ServiceModeItem> self(this);
    // The first check starts from the event loop, after construction has finished. The row built
    // just above is there to show in the meantime.
    QTimer::singleShot(0, this, [self] {
        if (self) self->_refreshStatus();
    });
}

QString ServiceModeItem::statusLabel(WindowsHelperServiceStatus status) {
    switch (status) {
    case WindowsHelperServiceStatus::running:
        return appLocalizations().serviceModeRunning();
    case WindowsHelperServiceStatus::presence:
        return appLocalizations().serviceModeInstalled();
    // The none case leaves the switch and shares the final return with values outside the
    // enumerators.
    case WindowsHelperServiceStatus::none: break;
    }
    return appLocalizations().serviceModeNotInstalled();
}

// Derives the whole row from _busy, _loading and _statusText, so callers change those fields first
// and then call this.
void ServiceModeItem::rebuild() {
    QWidget *trailing = nullptr;
    if (_busy) {
        auto *ring = new CommonCircleLoading();
        ring->setFixedSize(kNetworkPageStyle.busySize, kNetworkPageStyle.busySize);
        trailing = ring;
    } else {
        trailing = new IconView("chevron_right", kNetworkPageStyle.chevronSize);
    }
    // Loading wins over a stored label. The old label is kept during a refresh but not shown, and
    // before the first result the fallback is "not installed".
    const QString subtitle = _loading ? appLocalizations().loading()
                                      : _statusText.value_or(appLocalizations().serviceModeNotInstalled());
    QPointer<ServiceModeItem> self(this);
    ListItemProps props = tapRow(
        {}, appLocalizations().serviceMode(), subtitle,
        [self] {
            if (self) self->_handleTap();
        },
        trailing);
    // Later calls update the existing row in place; only the first one creates it and adds it to
    // the layout.
    if (row_) {
        row_->setProps(std::move(props));
        return;
    }
    row_ = new ListItem(std::move(props), this);
    row_->setObjectName(QStringLiteral("ServiceModeItemRow"));
    layout_->addWidget(row_);
}

void ServiceModeItem::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) rebuild();
}

// Starts a status check and shows the loading text until it ends. Calls may overlap, and the
// latest one wins.
void ServiceModeItem::_refreshStatus() {
    _loading = true;
    // If check 1 is still running when check 2 starts, loadSerial_ is 2. The late result of check
    // 1 then fails the comparison and is dropped, leaving the label and loading flag to check 2.
    const int serial = ++loadSerial_;
    rebuild();
    QPointer<ServiceModeItem> self(this);
    detach([self, serial]() -> QCoro::Task<void> {
        auto loading = currentStatus();
        const auto status = co_await loading;
        if (!self || self->loadSerial_ != serial) co_return;
        self->_statusText = statusLabel(status);
        self->_loading = false;
        self->rebuild();
    });
}

// Runs the full sequence: check the status, ask, install or remove, report, refresh. The row
// becomes busy only after the user agrees, so several questions can be open, but the second busy
// test lets just one operation start.
void ServiceModeItem::_handleTap() {
    if (_busy) return;
    QPointer<ServiceModeItem> self(this);
    QPointer<QWidget> host(this);
    detach([self, host]() -> QCoro::Task<void> {
        // Asks for the status afresh instead of relying on the label, which may be out of date by
        // now.
        auto checking = currentStatus();
        const auto status = co_await checking;
        // Only none leads to an install. A service that is present but not running is offered for
        // removal, just like a running one.
        const bool install = status == WindowsHelperServiceStatus::none;
        if (!self) co_return;
        ShowMessageOptions options;
        options.title = &AppLocalizations::serviceMode;
        options.context = self.data();
        options.confirmText =
            LocalText(install ? &AppLocalizations::serviceModeInstall : &AppLocalizations::serviceModeUninstall);
        const LocalText message(install ? &AppLocalizations::serviceModeInstallDesc
                                        : &AppLocalizations::serviceModeUninstallDesc);
        auto asking = GlobalState::instance().showMessage({MessageText{MessageText::Style::plain, message}}, options);
        const std::optional<bool> answer = co_await asking;
        // The row is tested together with the answer, because _busy is read from it next.
        if (answer != std::optional<bool>(true) || !self) co_return;
        // Another tap may have started an operation while this one asked.
        if (self->_busy) co_return;
        // Set with no wait after the test above, so no other tap on this thread can slip in
        // between.
        self->_busy = true;
        self->rebuild();
        // An exception is kept here until the row has been reset, so success and failure share one
        // cleanup path.
        std::exception_ptr failure;
        try {
            // Stays false when the hook is unset, so a missing operation is reported as a failure
            // and not as a success.
            bool done = false;
            const auto &operation = install ? settingsOps().registerService : settingsOps().unregisterService;
            if (operation) {
                auto running = operation();
                done = co_await running;
            }
            if (!self) {
                co_return;
            }
            if (!done) {
                // Why it failed and what to do, long enough to read: a message, not a snack bar.
                const auto failure = settingsOps().lastServiceFailure ? settingsOps().lastServiceFailure()
                                                                      : ServiceChangeFailure::none;
                ShowMessageOptions failed;
                failed.title = &AppLocalizations::operationFailed;
                failed.context = self.data();
                // There is nothing to decide here, so the message offers no cancel choice.
                failed.cancelable = false;
                auto telling = GlobalState::instance().showMessage(
                    {MessageText{MessageText::Style::plain,
                                  LocalText([failure, install] { return serviceFailureText(failure, install); })}}, failed);
                co_await telling;
            } else {
                // The core is restarted only after a successful change, and the success note waits
                // until the restart has finished.
                if (settingsOps().restartCore) {
                    auto restarting = settingsOps().restartCore();
                    co_await restarting;
                }
                if (self)
                    showSnackBar(self, install ? appLocalizations().serviceModeInstallSuccess()
                                               : appLocalizations().serviceModeUninstallSuccess());
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (self) {
            // Cleared before the refresh, because _refreshStatus() rebuilds the row at once and
            // would otherwise draw the busy ring again. The refresh then shows the status actually
            // found, whatever the operation reported.
            self->_busy = false;
            self->_refreshStatus();
        }
        // Passed on only now, when the row is usable again, so the error still reaches the
        // detached task.
        if (failure) std::rethrow_exception(failure);
    });
}

// ---- Page ----

NetworkPage::NetworkPage(state::Container &cells, QWidget *parent) : QWidget(parent), cells_(cells) {
    setObjectName(QStringLiteral("NetworkPage"));
    // Installed before rebuild(), which places the scaffold in layout().
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void NetworkPage::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // Replaces all rows, the service row included, so texts are looked up again in the new
    // language.
    if (event->type() == QEvent::LanguageChange) rebuild();
}

void NetworkPage::rebuild() {
    QList<QWidget *> items;
    items << generateSection({systemProxyItem(cells_), bypassDomainItem(cells_)},
                             appLocalizations().system());
    // The service row takes no container, as its state comes from the hooks. Each rebuild makes a
    // new one, which starts its own status check.
    items << generateSection({tunItem(cells_), new ServiceModeItem(), tunStackItem(cells_)},
                             appLocalizations().options());
    // The old scaffold goes away once control returns to the event loop; coroutines still waiting
    // on its rows then find their QPointer empty.
    if (scaffold_) scaffold_->deleteLater();
    scaffold_ = new BaseScaffold(appLocalizations().network(), {}, generateListView(items));
    layout()->addWidget(scaffold_);
}

} // namespace novarel

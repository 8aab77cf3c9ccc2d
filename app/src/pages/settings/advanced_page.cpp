/*
 * Builds a menu of three rows, each handing a route string to the callback given at construction;
 * the page itself opens nothing. The row texts are fetched once per build, so a language change
 * makes the scaffold and its rows again.
 */
#include "pages/settings/advanced_page.h"

#include "l10n/app_localizations.h"
#include "pages/settings/setting_item.h"
#include "widgets/scaffold/common_scaffold.h"

#include <QEvent>
#include <QVBoxLayout>

namespace novarel {

using namespace settings;

AdvancedPage::AdvancedPage(std::function<void(const QString &)> push, QWidget *parent)
    : QWidget(parent), push_(std::move(push)) {
    setObjectName(QStringLiteral("AdvancedPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void AdvancedPage::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) rebuild();
}

void AdvancedPage::rebuild() {
    const auto &l10n = appLocalizations();
    auto push = push_;
    // Each row's handler holds its own copy of the callback and the route, and a tap does nothing
    // when the callback is empty.
    auto open = [push](QString location) {
        return [push, location] {
            if (push) push(location);
        };
    };
    QList<QWidget *> rows;
    rows << new ListItem(tapRow("vpn_key", l10n.network(), l10n.networkDesc(), open(QStringLiteral("/network"))));
    rows << new ListItem(tapRow("dns", l10n.dns(), l10n.dnsDesc(), open(QStringLiteral("/dns"))));
    rows << new ListItem(
        tapRow("library_books", l10n.addedRules(), l10n.controlGlobalAddedRules(), open(QStringLiteral("/rules"))));
    // deleteLater keeps the old scaffold alive until control returns to the event loop, as a
    // rebuild can run in the middle of event delivery.
    if (scaffold_) scaffold_->deleteLater();
    scaffold_ = new BaseScaffold(l10n.advancedConfig(), {}, generateListView(flatRows(rows)));
    layout()->addWidget(scaffold_);
}

} // namespace novarel

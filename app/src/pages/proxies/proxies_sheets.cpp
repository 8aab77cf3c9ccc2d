/*
 * Builds two views: one edits the look of the proxies page through rows of choice cards, the other
 * lists external providers with a sync control for those fetched over HTTP. Both make their rows
 * anew from a cell, once at construction and again through the event loop after a change. A chosen
 * card only writes the style cell, and the new selection appears when that write comes back as a
 * rebuild. Syncing goes through the callbacks of the env, while a watch per row swaps the sync
 * chip for a ring. A rebuild destroys the widget that has the keyboard, so the first view
 * remembers its position and the second its accessible name.
 */
#include "pages/proxies/proxies_sheets.h"

#include "widgets/animation/effects.h"

#include "common/completer.h"
#include "common/detach.h"
#include "common/formatting.h"
#include "l10n/app_localizations.h"
#include "models/design_tokens.h"
#include "providers/app.h"
#include "providers/config.h"
#include "widgets/card/card.h"
#include "widgets/card/tags.h"
#include "widgets/list/list_item.h"
#include "widgets/style/choice_role.h"
#include "widgets/style/view_context.h"
#include "widgets/text/window_retexting.h"

#include <QCoroTask>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <variant>

namespace novarel {

namespace {

// Measures shared by both views, taken from the design tokens except for the size of the progress
// ring.
struct ProxiesSheetsStyle {
    int cardRowSpacing = tokens::space::lg; // between the choice cards and at both ends
    int cardRowScrollRoom = tokens::space::md; // below the cards, for the scroll bar
    int settingBottom = tokens::space::xxxl;
    int providerPaddingX = tokens::space::lg;
    int providerPaddingY = tokens::space::xs;
    int providerLineGap = tokens::space::xs;
    int providerSyncGap = tokens::space::sm;
    int providerBusySize = 30;
};
const ProxiesSheetsStyle kProxiesSheetsStyle{};

// A horizontally scrolling row of choice cards.
QWidget *cardRow(const QList<QWidget *> &cards) {
    auto *inner = new QWidget;
    auto *row = new QHBoxLayout(inner);
    row->setContentsMargins(kProxiesSheetsStyle.cardRowSpacing, 0, kProxiesSheetsStyle.cardRowSpacing, 0);
    row->setSpacing(kProxiesSheetsStyle.cardRowSpacing);
    for (QWidget *card : cards) row->addWidget(card);
    row->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setWidget(inner);
    // The inner widget grows with the viewport and its trailing stretch takes the spare width, so
    // the cards stay at the left. Once the viewport is narrower than the cards need, the row
    // scrolls instead.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Needs the cards in place already, since the height comes from the filled row. With the
    // vertical bar off, a lower height would cut the cards without a way to reach the rest.
    scroll->setFixedHeight(inner->sizeHint().height() + kProxiesSheetsStyle.cardRowScrollRoom);
    scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget turns this property on, so it has to be cleared after that call for
    // the sheet's background to show through.
    inner->setAutoFillBackground(false);
    return scroll;
}

} // namespace

// ---- ProxiesSetting ----

ProxiesSetting::ProxiesSetting(state::Container &cells, QWidget *parent) : QWidget(parent), cells_(cells) {
    setObjectName(QStringLiteral("proxiesSetting"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, kProxiesSheetsStyle.settingBottom);
    column_->setSpacing(0);
    // The write comes from the click of a card that the rebuild is about to replace, so the
    // rebuild waits until that click has returned. With this widget as the context, a queued call
    // is dropped if the widget is destroyed first.
    watches_.push_back(cells_.listen(proxiesStyleSettingProvider, [this](const ProxiesStyleProps &) {
        QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
    }));
    rebuild();
}

// The titles as of the last rebuild: after a style change they are the old ones until the queued
// rebuild has run.
QStringList ProxiesSetting::sectionTitles() const { return titles_; }

// Replaces every section from the current style value. The order matters: find the focused card,
// clear the column, build the sections, then give the focus back by index.
void ProxiesSetting::rebuild() {
    // A card chosen with the keyboard is rebuilt under it: the keyboard stays on the card in
    // the same place (the cards of one opening always come in the same order).
    const auto cards = [this] {
        // Replaced cards stay children of this widget until their deferred deletion, so hidden
        // ones are left out. Otherwise the index taken before the rebuild would count through old
        // and new cards together.
        QList<QAbstractButton *> shown;
        for (auto *card : findChildren<QAbstractButton *>())
            if (card->isVisibleTo(this)) shown << card;
        return shown;
    };
    // Stays -1 when the focus is outside this widget or on something that is not a button, and
    // then no card takes the focus at the end.
    qsizetype focusedCard = -1;
    if (QWidget *now = QApplication::focusWidget(); now && isAncestorOf(now))
        focusedCard = cards().indexOf(qobject_cast<QAbstractButton *>(now));
    while (QLayoutItem *item = column_->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Deletion is deferred because the widget may still have events to finish. Hiding it
            // at once takes it off the screen and out of the list that the lambda above collects.
            w->hide();
            w->deleteLater();
        }
        // takeAt hands over the item but not its widget, so the two are freed separately. The
        // closing stretch is an item without a widget and is freed here as well.
        delete item;
    }
    const ProxiesStyleProps props = cells_.read(proxiesStyleSettingProvider);
    // The change is applied to the value the cell holds at the click, not to the `props` read for
    // this build, so a card alters its own field and leaves the others as they are by then.
    const auto write = [this](auto change) {
        cells_.notifier(proxiesStyleSettingProvider).update([change](const ProxiesStyleProps &p) { return change(p); });
    };
    // Each section's cards are one choice: one Tab stop, the arrows move the choice.
    const auto name = [](QList<QWidget *> cards, const QStringList &labels) {
        // Labels are matched to cards by position, so both lists must keep the same order. The
        // cards are returned so that the call can be nested inside cardRow.
        QList<QAbstractButton *> group;
        for (int i = 0; i < cards.size() && i < labels.size(); ++i) cards[i]->setAccessibleName(labels[i]);
        for (QWidget *card : cards)
            if (auto *button = qobject_cast<QAbstractButton *>(card)) group << button;
        groupChoices(group);
        return cards;
    };
    // Refilled together with the sections, so the titles follow their order on screen.
    titles_.clear();
    const auto section = [this](const QString &title, QWidget *row, bool first) {
        titles_ << title;
        for (QWidget *w : generateSection({row}, title, first)) column_->addWidget(w);
    };
    // In this and the later sections, the click handler copies the enum value out of `entry`,
    // which refers into a temporary list that is gone when the card is clicked.
    QList<QWidget *> style;
    for (const auto &entry : {std::pair{ProxiesType::tab, Info{appLocalizations().tab(), "view_carousel"}},
                              std::pair{ProxiesType::list, Info{appLocalizations().list(), "view_list"}}})
        style << new SettingInfoCard(entry.second, props.type() == entry.first, [write, type = entry.first] {
            write([type](const ProxiesStyleProps &p) { return p.copyWith({.type = type}); });
        });
    section(appLocalizations().style(),
            cardRow(name(style, {appLocalizations().tab(), appLocalizations().list()})), true);
    QList<QWidget *> sort;
    for (const auto &entry :
         {std::pair{ProxiesSortType::none, Info{appLocalizations().defaultText(), "sort"}},
          std::pair{ProxiesSortType::delay, Info{appLocalizations().delay(), "network_ping"}},
          std::pair{ProxiesSortType::name, Info{appLocalizations().name(), "sort_by_alpha"}}})
        sort << new SettingInfoCard(entry.second, props.sortType() == entry.first, [write, type = entry.first] {
            write([type](const ProxiesStyleProps &p) { return p.copyWith({.sortType = type}); });
        });
    section(appLocalizations().sort(),
            cardRow(name(sort, {appLocalizations().defaultText(), appLocalizations().delay(),
                                appLocalizations().name()})),
            false);
    QList<QWidget *> layout;
    for (const auto &entry : {std::pair{ProxiesLayout::loose, appLocalizations().loose()},
                              std::pair{ProxiesLayout::standard, appLocalizations().standard()},
                              std::pair{ProxiesLayout::tight, appLocalizations().tight()}})
        layout << new SettingTextCard(entry.second, props.layout() == entry.first, [write, value = entry.first] {
            write([value](const ProxiesStyleProps &p) { return p.copyWith({.layout = value}); });
        });
    section(appLocalizations().layout(),
            cardRow(name(layout, {appLocalizations().loose(), appLocalizations().standard(),
                                  appLocalizations().tight()})),
            false);
    QList<QWidget *> size;
    for (const auto &entry : {std::pair{ProxyCardType::expand, appLocalizations().expand()},
                              std::pair{ProxyCardType::shrink, appLocalizations().shrink()},
                              std::pair{ProxyCardType::min_, appLocalizations().min_()}})
        size << new SettingTextCard(entry.second, props.cardType() == entry.first, [write, value = entry.first] {
            write([value](const ProxiesStyleProps &p) { return p.copyWith({.cardType = value}); });
        });
    section(appLocalizations().size(),
            cardRow(name(
                size, {appLocalizations().expand(), appLocalizations().shrink(), appLocalizations().min_()})),
            false);
    // Group headers, and so their icons, exist only in the list style. Switching from list to tab
    // therefore takes the view from five sections to four.
    if (props.type() == ProxiesType::list) {
        QList<QWidget *> icons;
        for (const auto &entry : {std::pair{ProxiesIconStyle::none, appLocalizations().none()},
                                  std::pair{ProxiesIconStyle::standard, appLocalizations().standard()},
                                  std::pair{ProxiesIconStyle::icon, appLocalizations().onlyIcon()}})
            icons << new SettingTextCard(entry.second, props.iconStyle() == entry.first, [write, value = entry.first] {
                write([value](const ProxiesStyleProps &p) { return p.copyWith({.iconStyle = value}); });
            });
        section(appLocalizations().iconStyle(),
                cardRow(name(icons, {appLocalizations().none(), appLocalizations().standard(),
                                     appLocalizations().onlyIcon()})),
                false);
    }
    column_->addStretch(1);
    if (focusedCard < 0) return;
    // The range check covers a build with fewer cards than before, as when the icon section has
    // gone and the remembered index pointed into it.
    if (const auto now = cards(); focusedCard < now.size()) now[focusedCard]->setFocus(Qt::OtherFocusReason);
}

// ---- ProvidersView ----

QString providerDescription(const ExternalProvider &provider) {
    // A time at or before the epoch counts as never updated and gives an empty text, even if there
    // are entries; the caller then adds no label. With a valid time, a count of 0 gives the time
    // alone, and a count of 12 adds the dot, 12 and the localized word.
    if (provider.updateAt().microsecondsSinceEpoch() <= 0) return {};
    QString text = lastUpdateTimeDesc(provider.updateAt());
    if (provider.count() != 0)
        text += QStringLiteral("  ·  ") + QString::number(provider.count()) + appLocalizations().entries();
    return text;
}

ProvidersView::ProvidersView(ProxyScreensEnv env, QWidget *parent) : QWidget(parent), env_(std::move(env)) {
    setObjectName(QStringLiteral("providersView"));
    setAccessibleName(appLocalizations().providers());
    onLanguageChange(this, [this] { setAccessibleName(appLocalizations().providers()); });
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    body_ = new QWidget;
    column->addWidget(body_);
    // The layout must exist before the first rebuild, which fetches it from the body and casts it
    // without a check.
    new QVBoxLayout(body_);
    // Queued so that the rows, and the watches they own, are not torn down in the middle of the
    // cell's notification.
    watches_.push_back(env_.cells->listen(providersProvider, [this](const auto &) {
        QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
    }));
    rebuild();
}

void ProvidersView::rebuild() {
    // Overwritten only while the focus is inside the body. A name stored when a focused chip was
    // hidden for its update thus survives rebuilds that happen before the update ends.
    if (QWidget *focused = QApplication::focusWidget(); focused && body_->isAncestorOf(focused))
        keyboardOn_ = focused->accessibleName();
    // These watches hold plain pointers to the chips and rings of the old rows, so they go before
    // those widgets do.
    rowWatches_.clear();
    auto *column = static_cast<QVBoxLayout *>(body_->layout());
    while (QLayoutItem *item = column->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    const auto providers = env_.cells->read(providersProvider);
    QList<QWidget *> rows;
    const auto rowsOf = [this](const auto &list, const std::string &type) {
        QList<QWidget *> out;
        for (const ExternalProvider &provider : list) {
            // Each call picks one type, so a provider that is neither "Proxy" nor "Rule" gets no
            // row.
            if (provider.type() != type) continue;
            auto *content = new QWidget;
            auto *inner = new QVBoxLayout(content);
            inner->setContentsMargins(
                kProxiesSheetsStyle.providerPaddingX, kProxiesSheetsStyle.providerPaddingY,
                kProxiesSheetsStyle.providerPaddingX, kProxiesSheetsStyle.providerPaddingY);
            inner->setSpacing(0);
            auto *name = new QLabel(QString::fromStdString(provider.name()));
            // QLabel otherwise guesses the format, and a name that looks like markup would not be
            // shown as written.
            name->setTextFormat(Qt::PlainText);
            inner->addWidget(name);
            inner->addSpacing(kProxiesSheetsStyle.providerLineGap);
            const QString desc = providerDescription(provider);
            if (!desc.isEmpty()) {
                auto *d = new QLabel(desc);
                d->setTextFormat(Qt::PlainText);
                d->setObjectName(QStringLiteral("providerDesc"));
                inner->addWidget(d);
            }
            inner->addSpacing(kProxiesSheetsStyle.providerSyncGap);
            if (provider.vehicleType() == "HTTP") {
                const std::string key = ExternalProviderExt::updatingKey(provider);
                auto *holder = new QWidget;
                auto *h = new QHBoxLayout(holder);
                h->setContentsMargins(0, 0, 0, 0);
                // The click keeps its own copy of the provider, because the list this loop walks
                // through is gone after the rebuild.
                auto *chip = new CommonChip(CommonChipProps{appLocalizations().sync(),
                                                            [this, provider] {
                                                                detach(this, [this, provider](OwnerGuard) {
                                                                    return updateProvider(provider);
                                                                }, "provider update");
                                                            },
                                                            ChipType::action, std::string("sync"),
                                                            std::nullopt});
                chip->setObjectName(QStringLiteral("providerSync"));
                // Besides being read aloud, this name is the key by which the focus finds its row
                // again after a rebuild, so it includes the provider's name to tell the chips
                // apart.
                chip->setAccessibleName(appLocalizations().sync() + QStringLiteral(" ") +
                                        QString::fromStdString(provider.name()));
                // A progress ring stands in for the control while the update runs.
                auto *busy = new CommonProgressRing();
                busy->setObjectName(QStringLiteral("providerBusy"));
                busy->setFixedSize(kProxiesSheetsStyle.providerBusySize,
                                   kProxiesSheetsStyle.providerBusySize);
                h->addWidget(chip);
                h->addWidget(busy);
                h->addStretch(1);
                // Switches a row between chip and ring. The name is stored before the chip is
                // hidden, since hiding takes the focus away. When the update ends, only the chip
                // with the stored name takes the focus back, and the name is cleared so that this
                // happens once. The timer has the chip as its context and does nothing if a
                // rebuild has deleted it.
                const auto show = [this, chip, busy](bool updating) {
                    if (updating && chip->hasFocus()) keyboardOn_ = chip->accessibleName();
                    chip->setVisible(!updating);
                    busy->setVisible(updating);
                    if (!updating && !keyboardOn_.isEmpty() && keyboardOn_ == chip->accessibleName()) {
                        keyboardOn_.clear();
                        // A row made just now shows once the loop runs; the focus waits for it.
                        QTimer::singleShot(0, chip, [chip] { chip->setFocus(Qt::OtherFocusReason); });
                    }
                };
                // Sets the state of the new row at once: a row rebuilt during an update starts
                // with its ring, and an idle one can take back the focus noted at the top of the
                // rebuild.
                show(env_.cells->read(isUpdatingProvider(key)));
                rowWatches_.push_back(env_.cells->listen(isUpdatingProvider(key), [show](const bool &on) { show(on); }));
                inner->addWidget(holder);
            }
            inner->addSpacing(kProxiesSheetsStyle.providerLineGap);
            out << content;
        }
        return out;
    };
    for (QWidget *w : generateSection(rowsOf(providers, "Proxy"), appLocalizations().proxyProviders(), true))
        column->addWidget(w);
    for (QWidget *w : generateSection(rowsOf(providers, "Rule"), appLocalizations().ruleProviders(), false))
        column->addWidget(w);
    column->addStretch(1);
}

// Updates one provider and shows a failure, which can arrive as a returned text or as an
// exception; an empty text means success. The env is copied into the coroutine, so nothing after
// the first wait touches the view, which may be closed by then.
QCoro::Task<void> ProvidersView::updateProvider(ExternalProvider provider) {
    // Without HTTP or without a callback nothing happens at all, and the groups are not refreshed
    // either.
    if (provider.vehicleType() != "HTTP" || !env_.updateProvider) co_return;
    ProxyScreensEnv env = env_;
    std::string failure;
    try {
        auto updating = env.updateProvider(provider);
        failure = co_await updating;
    } catch (const std::exception &error) {
        failure = error.what();
    }
    if (!failure.empty() && env.showTip) {
        auto showing = env.showTip(QString::fromStdString(failure));
        co_await showing;
    }
    // Reached after a failure too, but only once the tip's task has ended.
    if (env.updateGroupsDebounce) env.updateGroupsDebounce();
}

// Starts the updates of all providers without waiting between them, then waits for the last one
// and reports the failures together. The updates capture copies and not the view, so they do not
// depend on it staying open.
QCoro::Task<void> ProvidersView::updateProviders() {
    ProxyScreensEnv env = env_;
    const auto providers = env.cells->read(providersProvider);
    // Shared by this coroutine and every update, so it lives until the last of them lets go. The
    // plain counter relies on all of them running on the same thread.
    struct Pending {
        std::size_t remaining = 0;
        std::vector<ProviderFailure> failures;
        Completer<std::monostate> done;
    };
    auto pending = std::make_shared<Pending>();
    // Set to the full number before any update starts. If it were counted up in the loop, an
    // update that ends at once would bring it back to 0 and complete the wait while others had yet
    // to start.
    pending->remaining = providers.size();
    for (const ExternalProvider &provider : providers) {
        detach([env, provider, pending]() -> QCoro::Task<void> {
            std::string failure;
            try {
                if (env.updateProvider) {
                    auto updating = env.updateProvider(provider);
                    failure = co_await updating;
                }
            } catch (const std::exception &error) {
                failure = error.what();
            }
            // Collected in the order the updates end.
            if (!failure.empty()) pending->failures.push_back({provider.name(), failure});
            // Counted down after the failure is stored and also after an exception, so the list is
            // complete when the last update wakes the waiter. With three providers the count goes
            // 3, 2, 1, 0 and only the third completes it.
            if (--pending->remaining == 0) pending->done.complete(std::monostate{});
        }, "provider update");
    }
    // With no providers nobody would ever complete the wait, so it is skipped. The same holds when
    // every update has already ended within the loop.
    if (pending->remaining > 0) {
        auto waiting = pending->done.wait();
        co_await waiting;
    }
    // One refresh serves the whole batch. It comes before the failures are shown, so it does not
    // wait for that to end, unlike in the update of a single provider.
    if (env.updateGroupsDebounce) env.updateGroupsDebounce();
    if (!pending->failures.empty() && env.showProviderFailures) {
        auto showing = env.showProviderFailures(pending->failures);
        co_await showing;
    }
}

} // namespace novarel

/*
 * Builds the DNS settings page from small row factories over a state container the page only
 * references, so the container has to outlive it. A row pairs a getter that picks one value out of
 * the configuration with a builder that turns this value into a widget. Edits in the DNS section
 * travel back through writeDns, which applies a change function to the current section and stores
 * a new configuration. The override switch sits outside that path because it has a provider of its
 * own. A language change throws the widget tree away and builds it again, since titles are looked
 * up while rows are built.
 */
#include "pages/settings/dns_page.h"
#include "common/detach.h"

#include "common/detach.h"
#include "controller/app_hooks.h"
#include "global_state.h"
#include "l10n/app_localizations.h"
#include "pages/settings/setting_item.h"
#include "pages/settings/validators.h"
#include "providers/config.h"
#include "widgets/button/buttons.h"
#include "widgets/scaffold/common_scaffold.h"

#include <QEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace novarel {

using namespace settings;

namespace {

using DnsWrite = std::function<Dns(const Dns &)>;

// The change function gets the section as it stands at write time, not as it was when the row was
// built. Editing the listen address and then flipping IPv6 therefore keeps the new address.
void writeDns(state::Container &cells, const DnsWrite &change) {
    // The lambda holds change by reference, and callers' lambdas refer to their own locals in the
    // same way, so they are valid only while this call runs.
    writeCell(cells, patchClashConfigProvider, [&](const ClashConfig &c) { return c.copyWith({.dns = change(c.dns())}); });
}

// Takes get to read a bool from the section and set to return a changed copy of it. Turning IPv6
// on, for example, runs set(d, true), which yields d.copyWith({.ipv6 = true}), and writeDns stores
// the result.
template <class F, class W>
SettingItem *dnsSwitch(state::Container &cells, const QString &name, QString title, QString subtitle, F get, W set) {
    // The getter is captured by value because the selector is handed over to the item and used
    // beyond this call.
    return watchItem(cells, patchClashConfigProvider, [get](const ClashConfig &c) { return get(c.dns()); }, name,
                     [&cells, title, subtitle, set](bool value) {
                         return switchRow({}, title, subtitle, value, [&cells, set](bool next) {
                             // next and set are captured by reference here, unlike in the
                             // enclosing lambdas, because this function is needed only during the
                             // write.
                             writeDns(cells, [&](const Dns &d) { return set(d, next); });
                         });
                     });
}

// Text counterpart of dnsSwitch: the row shows the stored string and the delegate describes the
// editor behind it. Conversion between std::string and QString happens here, so get and set deal
// only in the configuration's own type.
template <class F, class W>
SettingItem *dnsInput(state::Container &cells, const QString &name, QString title, F get, W set) {
    return watchItem(cells, patchClashConfigProvider, [get](const ClashConfig &c) { return get(c.dns()); }, name,
                     [&cells, title, set](const std::string &value) {
                         InputDelegate d;
                         d.title = title;
                         d.value = QString::fromStdString(value);
                         // The title goes into the validator so that the error text can name the
                         // field being edited.
                         d.validator = [title](const QString &t) { return notEmptyError(t, title); };
                         d.onChanged = [&cells, set](std::optional<QString> typed) {
                             // An empty optional means no text came back, and the configuration
                             // stays untouched. That differs from an empty string, which is a
                             // value and is the validator's business.
                             if (!typed) return;
                             const std::string next = typed->toStdString();
                             writeDns(cells, [&](const Dns &dns) { return set(dns, next); });
                         };
                         return inputRow({}, title, QString::fromStdString(value), std::move(d));
                     });
}

// The selector hands the builder a plain vector, while the editor returns a whole TextList. An
// edit thus replaces the complete list and does not merge single entries into it.
template <class F, class W>
SettingItem *dnsList(state::Container &cells, const QString &name, QString title, QString subtitle, QString editorTitle,
                     F get, W set) {
    // The lambda returns by value, so the items are copied out before the temporary list from get
    // is destroyed. A reference return type here could dangle.
    return watchItem(cells, patchClashConfigProvider, [get](const ClashConfig &c) { return get(c.dns()).items(); },
                     name, [&cells, title, subtitle, editorTitle, set](const std::vector<std::string> &items) {
                         return listEditorRow(cells, {}, title, subtitle, editorTitle, items, [&cells, set](TextList next) {
                             writeDns(cells, [&](const Dns &dns) { return set(dns, next); });
                         });
                     });
}

// The engine's DNS modes in words a desktop user knows.
QString dnsModeLabel(DnsMode mode) {
    // There is no default branch, which lets the compiler warn when a new mode lacks a label.
    switch (mode) {
    case DnsMode::normal: return appLocalizations().dnsModeNormal();
    case DnsMode::fakeIp: return appLocalizations().dnsModeFakeIp();
    case DnsMode::redirHost: return appLocalizations().dnsModeRedirHost();
    case DnsMode::hosts: return appLocalizations().dnsModeHosts();
    }
    // Reached only by a value outside the enumerators, which then gets an empty label.
    return {};
}

// This flag is a bare bool in its own provider, so the selector passes it through and the write
// sets it directly. Being outside the DNS section, it also survives handleReset.
SettingItem *overrideItem(state::Container &cells) {
    return watchItem(
        cells, overrideDnsProvider, [](bool on) { return on; }, QStringLiteral("OverrideItem"),
        [&cells](bool value) {
            return switchRow({}, appLocalizations().overrideDns(), appLocalizations().overrideDnsDesc(),
                             value,
                             [&cells](bool next) { cells.notifier(overrideDnsProvider).setValue(next); });
        });
}

// Choice row over the values of DnsMode. The translated label is for display only; the enum value
// itself is what gets stored, so wording can change freely.
SettingItem *dnsModeItem(state::Container &cells) {
    return watchItem(cells, patchClashConfigProvider, [](const ClashConfig &c) { return c.dns().enhancedMode(); },
                     QStringLiteral("DnsModeItem"), [&cells](DnsMode mode) {
                         const auto values = enumValues<DnsMode>();
                         ListItemProps props;
                         props.title = appLocalizations().dnsMode();
                         props.subtitle = dnsModeLabel(mode);
                         // The current mode is passed along as the selected option, and the same
                         // label function serves the options and the subtitle, so both read alike.
                         props.delegate = OptionsDelegate::make<DnsMode>(
                             appLocalizations().dnsMode(), std::vector<DnsMode>(values.begin(), values.end()),
                             mode, [](const DnsMode &m) { return dnsModeLabel(m); },
                             [&cells](std::optional<DnsMode> picked) {
                                 // No choice made: return before writing, since dereferencing the
                                 // empty optional would be undefined.
                                 if (!picked) return;
                                 writeDns(cells, [&](const Dns &d) { return d.copyWith({.enhancedMode = *picked}); });
                             });
                         return props;
                     });
}

// Works like dnsList, but for key and value pairs: the row receives the entries as a vector, and
// the editor returns a full TextMap that replaces the old policy.
SettingItem *policyItem(state::Container &cells) {
    return watchItem(
        cells, patchClashConfigProvider,
        [](const ClashConfig &c) { return c.dns().nameserverPolicy().entries(); },
        QStringLiteral("NameserverPolicyItem"),
        [&cells](const std::vector<TextMap::Entry> &entries) {
            return mapEditorRow(
                cells, {}, appLocalizations().nameserverPolicy(), appLocalizations().nameserverPolicyDesc(),
                appLocalizations().nameserverPolicy(), entries, [&cells](TextMap next) {
                    writeDns(cells, [&](const Dns &d) { return d.copyWith({.nameserverPolicy = next}); });
                });
        });
}

// The order of the appends is the order of the rows on the page. The first string of each row is a
// fixed identifier and stays untranslated, while the title beside it is looked up in the current
// language.
QList<QWidget *> optionRows(state::Container &cells) {
    QList<QWidget *> rows;
    rows << dnsSwitch(
        cells, QStringLiteral("StatusItem"), appLocalizations().status(), appLocalizations().statusDesc(),
        [](const Dns &d) { return d.enable(); },
        [](const Dns &d, bool v) { return d.copyWith({.enable = v}); });
    rows << dnsInput(
        cells, QStringLiteral("ListenItem"), appLocalizations().listen(),
        [](const Dns &d) { return d.listen(); },
        [](const Dns &d, const std::string &v) { return d.copyWith({.listen = v}); });
    rows << dnsSwitch(
        cells, QStringLiteral("UseHostsItem"), appLocalizations().useHosts(), {},
        [](const Dns &d) { return d.useHosts(); },
        [](const Dns &d, bool v) { return d.copyWith({.useHosts = v}); });
    rows << dnsSwitch(
        cells, QStringLiteral("UseSystemHostsItem"), appLocalizations().useSystemHosts(), {},
        [](const Dns &d) { return d.useSystemHosts(); },
        [](const Dns &d, bool v) { return d.copyWith({.useSystemHosts = v}); });
    rows << dnsSwitch(cells, QStringLiteral("IPv6Item"), QStringLiteral("IPv6"), {}, [](const Dns &d) { return d.ipv6(); },
                      [](const Dns &d, bool v) { return d.copyWith({.ipv6 = v}); });
    rows << dnsSwitch(
        cells, QStringLiteral("RespectRulesItem"), appLocalizations().respectRules(),
        appLocalizations().respectRulesDesc(), [](const Dns &d) { return d.respectRules(); },
        [](const Dns &d, bool v) { return d.copyWith({.respectRules = v}); });
    rows << dnsSwitch(
        cells, QStringLiteral("PreferH3Item"), QStringLiteral("PreferH3"), appLocalizations().preferH3Desc(),
        [](const Dns &d) { return d.preferH3(); },
        [](const Dns &d, bool v) { return d.copyWith({.preferH3 = v}); });
    rows << dnsModeItem(cells);
    // The range row is added whatever mode is chosen above, so its value can be edited even while
    // fake IP is not the active mode.
    rows << dnsInput(
        cells, QStringLiteral("FakeIpRangeItem"), appLocalizations().fakeipRange(),
        [](const Dns &d) { return d.fakeIpRange(); },
        [](const Dns &d, const std::string &v) { return d.copyWith({.fakeIpRange = v}); });
    rows << dnsList(
        cells, QStringLiteral("FakeIpFilterItem"), appLocalizations().fakeipFilter(), {},
        appLocalizations().fakeipFilter(), [](const Dns &d) { return d.fakeIpFilter(); },
        [](const Dns &d, const TextList &v) { return d.copyWith({.fakeIpFilter = v}); });
    rows << dnsList(
        cells, QStringLiteral("DefaultNameserverItem"), appLocalizations().defaultNameserver(),
        appLocalizations().defaultNameserverDesc(), appLocalizations().defaultNameserver(),
        [](const Dns &d) { return d.defaultNameserver(); },
        [](const Dns &d, const TextList &v) { return d.copyWith({.defaultNameserver = v}); });
    // The policy row needs an editor for pairs, so it has its own factory and is placed between
    // the list rows to keep the page order.
    rows << policyItem(cells);
    rows << dnsList(
        cells, QStringLiteral("NameserverItem"), appLocalizations().nameserver(),
        appLocalizations().nameserverDesc(), appLocalizations().nameserver(),
        [](const Dns &d) { return d.nameserver(); },
        [](const Dns &d, const TextList &v) { return d.copyWith({.nameserver = v}); });
    rows << dnsList(
        cells, QStringLiteral("FallbackItem"), appLocalizations().fallback(),
        appLocalizations().fallbackDesc(), appLocalizations().fallback(),
        [](const Dns &d) { return d.fallback(); },
        [](const Dns &d, const TextList &v) { return d.copyWith({.fallback = v}); });
    rows << dnsList(
        cells, QStringLiteral("ProxyServerNameserverItem"), appLocalizations().proxyNameserver(),
        appLocalizations().proxyNameserverDesc(), appLocalizations().proxyNameserver(),
        [](const Dns &d) { return d.proxyServerNameserver(); },
        [](const Dns &d, const TextList &v) { return d.copyWith({.proxyServerNameserver = v}); });
    return rows;
}

// The filter is nested one level deeper than the other options. Two adapters lift its getters and
// setters to the level of Dns, so the same row factories can be reused.
QList<QWidget *> fallbackFilterRows(state::Container &cells) {
    // Wraps a getter on FallbackFilter into one on Dns, which is the form the row factories call.
    auto filter = [](auto get) { return [get](const Dns &d) { return get(d.fallbackFilter()); }; };
    // Wraps a function that turns a new value into a partial update. Switching Geoip off gives
    // With{.geoip = false}, and copyWithFallbackFilter applies it to the section passed in.
    auto setFilter = [](auto set) {
        // The value parameter is generic because the rows pass a bool, a string or a TextList
        // through the same adapter.
        return [set](const Dns &d, const auto &v) { return d.copyWithFallbackFilter(set(v)); };
    };
    QList<QWidget *> rows;
    rows << dnsSwitch(cells, QStringLiteral("GeoipItem"), QStringLiteral("Geoip"), {},
                      filter([](const FallbackFilter &f) { return f.geoip(); }),
                      setFilter([](bool v) { return FallbackFilter::With{.geoip = v}; }));
    rows << dnsInput(cells, QStringLiteral("GeoipCodeItem"), appLocalizations().geoipCode(),
                     filter([](const FallbackFilter &f) { return f.geoipCode(); }),
                     setFilter([](const std::string &v) { return FallbackFilter::With{.geoipCode = v}; }));
    rows << dnsList(cells, QStringLiteral("GeositeItem"), QStringLiteral("Geosite"), {}, QStringLiteral("Geosite"),
                    filter([](const FallbackFilter &f) { return f.geosite(); }),
                    setFilter([](const TextList &v) { return FallbackFilter::With{.geosite = v}; }));
    rows << dnsList(cells, QStringLiteral("IpcidrItem"), appLocalizations().ipcidr(), {},
                    appLocalizations().ipcidr(), filter([](const FallbackFilter &f) { return f.ipcidr(); }),
                    setFilter([](const TextList &v) { return FallbackFilter::With{.ipcidr = v}; }));
    rows << dnsList(cells, QStringLiteral("DomainItem"), appLocalizations().domain(), {},
                    appLocalizations().domain(), filter([](const FallbackFilter &f) { return f.domain(); }),
                    setFilter([](const TextList &v) { return FallbackFilter::With{.domain = v}; }));
    return rows;
}

} // namespace

DnsPage::DnsPage(state::Container &cells, QWidget *parent) : QWidget(parent), cells_(cells) {
    setObjectName(QStringLiteral("DnsPage"));
    // The layout has to exist before rebuild() runs, because that function adds the scaffold to
    // layout().
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void DnsPage::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // Rows keep the strings they were built with, so a new language needs new rows.
    if (event->type() == QEvent::LanguageChange) rebuild();
}

// Creates fresh rows and swaps them in as one scaffold. It serves the first build, when scaffold_
// is still null, as well as later ones.
void DnsPage::rebuild() {
    QList<QWidget *> items;
    items << overrideItem(cells_);
    items << generateSection(optionRows(cells_), appLocalizations().options());
    items << generateSection(fallbackFilterRows(cells_), appLocalizations().fallbackFilter());
    auto *reset = new IconButton("replay", appLocalizations().reset());
    reset->setObjectName(QStringLiteral("resetDns"));
    reset->setToolTip(appLocalizations().reset());
    // The button is new on each rebuild, so the connection is made once per button and clicks do
    // not pile up.
    connect(reset, &QAbstractButton::clicked, this, [this] { handleReset(); });
    // Deletion waits for the event loop, so the old tree is not destroyed in the middle of the
    // event that led here.
    if (scaffold_) scaffold_->deleteLater();
    scaffold_ = new BaseScaffold(appLocalizations().dns(), {reset}, generateListView(items));
    layout()->addWidget(scaffold_);
}

void DnsPage::handleReset() {
    // The question is answered later, when the page may be gone. The container's address is taken
    // up front, so the write after the wait does not go through the page.
    QPointer<DnsPage> self(this);
    state::Container *cells = &cells_;
    detach([self, cells]() -> QCoro::Task<void> {
        ShowMessageOptions options;
        // Titles and messages are passed as pointers to the lookup functions, which leaves the
        // translation to whoever shows them.
        options.title = &AppLocalizations::reset;
        options.context = self.data();
        auto asking = GlobalState::instance().showMessage(
            {MessageText{MessageText::Style::plain, &AppLocalizations::resetTip}}, options);
        const std::optional<bool> answer = co_await asking;
        // Only an explicit true goes on. Both false and an empty answer leave the settings alone.
        if (answer != std::optional<bool>(true)) co_return;
        // Replaces the section as a whole, fallback filter included. No rebuild() follows, as the
        // rows select their values from this same provider.
        writeCell(*cells, patchClashConfigProvider, [](const ClashConfig &c) { return c.copyWith({.dns = defaultDns()}); });
    });
}

} // namespace novarel

/*
 * Shows the basic engine settings as a list of rows and edits the five listening ports in a
 * dialog. Rows watch a single field of a settings cell and write changed copies back, so the
 * container passed to the page is the shared state behind all of them. GeneralItemsView chooses
 * the rows by the visibility settings and builds the list again when those or the language change.
 * The port dialog works differently: it copies the ports into text fields when it opens, and
 * writes them back together only after all five pass their checks.
 */
#include "pages/settings/config_page.h"
#include "widgets/text/window_retexting.h"
#include "common/detach.h"

#include "common/detach.h"
#include "controller/app_hooks.h"
#include "global_state.h"
#include "l10n/app_localizations.h"
#include "models/design_tokens.h"
#include "pages/settings/setting_item.h"
#include "pages/settings/settings_ops.h"
#include "providers/config.h"
#include "widgets/animation/effects.h"
#include "widgets/button/buttons.h"
#include "widgets/card/card.h"
#include "pages/input_page.h"
#include "motion/curves.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/style/view_context.h"

#include <QClipboard>
#include <cmath>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace novarel {

using namespace settings;

namespace {

// Spacings of the port dialog, in one place and taken from the design tokens.
struct ConfigPageStyle {
    int portFormTop = tokens::space::sm;
    int portFieldSpacing = tokens::space::xxl;
    int actionGap = tokens::space::xs;
};
const ConfigPageStyle kConfigPageStyle{};

// The length is passed along with the data, so the name doesn't have to end in a null character.
template <class E> QString nameOf(E value) { return QString::fromUtf8(enumName(value).data(), enumName(value).size()); }

// A switch row over one field of the engine settings overlay.
template <class F, class W>
SettingItem *overlaySwitch(state::Container &cells, const QString &name, const std::string &icon, QString title,
                           QString subtitle, F on, W write) {
    // The title and subtitle are captured as finished strings, so redrawing the row keeps its old
    // language; GeneralItemsView has to build the row again after a language change. `on` may
    // derive the boolean from an enum, in which case `write` must do the reverse mapping.
    return watchItem(cells, patchClashConfigProvider, on, name, [&cells, icon, title, subtitle, write](bool value) {
        return switchRow(icon, title, subtitle, value, [&cells, write](bool next) {
            writeCell(cells, patchClashConfigProvider, [&](const ClashConfig &c) { return write(c, next); });
        });
    });
}

SettingItem *logLevelItem(state::Container &cells) {
    return watchItem(cells, patchClashConfigProvider, [](const ClashConfig &c) { return c.logLevel(); },
                     QStringLiteral("LogLevelItem"), [&cells](LogLevel level) {
                         const auto values = enumValues<LogLevel>();
                         ListItemProps props;
                         props.leading = leadingIcon("info_outline");
                         props.title = appLocalizations().logLevel();
                         props.subtitle = nameOf(level);
                         // The options show the enum's own names, untranslated, in the order
                         // enumValues gives them. A dismissed dialog hands back nothing and leaves
                         // the level as it was.
                         props.delegate = OptionsDelegate::make<LogLevel>(
                             appLocalizations().logLevel(),
                             std::vector<LogLevel>(values.begin(), values.end()), level,
                             [](const LogLevel &v) { return nameOf(v); },
                             [&cells](std::optional<LogLevel> picked) {
                                 if (!picked) return;
                                 writeCell(cells, patchClashConfigProvider,
                                           [&](const ClashConfig &c) { return c.copyWith({.logLevel = *picked}); });
                             });
                         return props;
                     });
}

SettingItem *keepAliveItem(state::Container &cells) {
    return watchItem(
        cells, patchClashConfigProvider, [](const ClashConfig &c) { return c.keepAliveInterval(); },
        QStringLiteral("KeepAliveIntervalItem"), [&cells](std::int64_t seconds) {
            // The dialog edits the bare number, with the unit as a suffix, while the row shows
            // both: 30 becomes "30" in the field and "30" plus the translated unit in the row.
            const QString value = QString::number(seconds);
            InputDelegate d;
            d.title = appLocalizations().keepAliveIntervalDesc();
            d.value = value;
            d.suffixText = appLocalizations().seconds();
            d.resetValue = QStringLiteral("30");
            d.validator = [](const QString &t) { return numberError(t, appLocalizations().interval()); };
            d.onChanged = [&cells](std::optional<QString> typed) {
                // Two ways lead out without a write: no text came back, or the text is not a whole
                // number. The second check is needed because the cell stores an integer and the
                // dialog returns text.
                if (!typed) return;
                const auto number = parseWholeNumber(*typed);
                if (!number) return;
                writeCell(cells, patchClashConfigProvider,
                          [&](const ClashConfig &c) { return c.copyWith({.keepAliveInterval = *number}); });
            };
            return inputRow("timer", appLocalizations().keepAliveIntervalDesc(),
                            value + QLatin1Char(' ') + appLocalizations().seconds(), std::move(d));
        });
}

SettingItem *testUrlItem(state::Container &cells) {
    return watchItem(cells, appSettingProvider, [](const AppSettingProps &s) { return s.testUrl(); },
                     QStringLiteral("TestUrlItem"), [&cells](const std::string &url) {
                         InputDelegate d;
                         d.title = appLocalizations().testUrl();
                         d.value = QString::fromStdString(url);
                         d.resetValue = QString::fromStdString(defaultTestUrl);
                         d.validator = [](const QString &t) {
                             return urlError(t, appLocalizations().testUrl());
                         };
                         // The text is stored exactly as entered. Nothing is parsed here, so the
                         // validator above is the only check on its form.
                         d.onChanged = [&cells](std::optional<QString> typed) {
                             if (!typed) return;
                             writeCell(cells, appSettingProvider, [&](const AppSettingProps &s) {
                                 return s.copyWith({.testUrl = typed->toStdString()});
                             });
                         };
                         return inputRow("timeline", appLocalizations().testUrl(),
                                         QString::fromStdString(url), std::move(d));
                     });
}

SettingItem *portItem(state::Container &cells) {
    // The dialog opens over the page stack of the row that asked for it.
    auto row = std::make_shared<QPointer<QWidget>>();
    // The builder needs a pointer to the row that watchItem has yet to return. It therefore
    // captures a shared holder, which is filled right after the call; a tap reads it only later,
    // when the row exists. The holder contains a QPointer, so it turns null if the row is
    // destroyed and doesn't keep it alive.
    auto *item = watchItem(
        cells, patchClashConfigProvider, [](const ClashConfig &c) { return c.mixedPort(); },
        QStringLiteral("PortItem"),
        [&cells, row](std::int64_t port) {
            return tapRow("adjust", appLocalizations().port(), QString::number(port), [&cells, row] {
                // The coroutine takes its own copies of the row pointer and the container's
                // address, because the dialog can stay open after this click handler has returned
                // and the row has been replaced.
                QPointer<QWidget> context = *row;
                state::Container *container = &cells;
                detach([container, context]() -> QCoro::Task<void> {
                    ShowCommonDialogOptions options;
                    options.context = context;
                    auto shown =
                        GlobalState::instance().showCommonDialog(new _PortDialog(*container), options);
                    // The result is dropped: the dialog writes the ports itself, and the row
                    // learns of a new mixed port through its watch.
                    co_await shown;
                });
            });
        });
    *row = item;
    return item;
}

// Watches the entries of the map and writes back a whole new map, so an edit replaces all hosts
// instead of merging into the stored ones.
SettingItem *hostsItem(state::Container &cells) {
    return watchItem(
        cells, patchClashConfigProvider, [](const ClashConfig &c) { return c.hosts().entries(); },
        QStringLiteral("HostsItem"),
        [&cells](const std::vector<TextMap::Entry> &hosts) {
            return mapEditorRow(cells, "view_list", QStringLiteral("Hosts"), appLocalizations().hostsDesc(),
                                QStringLiteral("Hosts"), hosts, [&cells](TextMap next) {
                                    writeCell(cells, patchClashConfigProvider, [&](const ClashConfig &c) {
                                        return c.copyWith({.hosts = next});
                                    });
                                });
        });
}

// This switch can't use overlaySwitch, because its field lives in the network settings cell and
// not in the engine settings overlay.
SettingItem *appendSystemDnsItem(state::Container &cells) {
    return watchItem(
        cells, networkSettingProvider, [](const NetworkProps &n) { return n.appendSystemDns(); },
        QStringLiteral("AppendSystemDNSItem"),
        [&cells](bool value) {
            return switchRow("dns", appLocalizations().appendSystemDns(),
                             appLocalizations().appendSystemDnsTip(), value, [&cells](bool next) {
                                 writeCell(cells, networkSettingProvider, [&](const NetworkProps &n) {
                                     return n.copyWith({.appendSystemDns = next});
                                 });
                             });
        });
}

// Shown under the external controller while it is open: whoever reaches the controller needs
// the secret of this install. The secret itself stays off the screen; the row copies it.
SettingItem *controllerSecretItem(state::Container &cells) {
    return watchItem(
        cells, patchClashConfigProvider, [](const ClashConfig &c) { return c.externalController(); },
        QStringLiteral("ControllerSecretItem"),
        [](ExternalControllerStatus) {
            // The builder ignores the status it watches. Whether the row can be seen is decided by
            // GeneralItemsView, which shows and hides the block around it.
            auto *copy = new IconButton("content_copy", appLocalizations().copySecret());
            // The button stays out of the Tab order because activating the row runs the same copy
            // action, so the keyboard needs only one stop.
            copy->setFocusPolicy(Qt::NoFocus);
            auto copySecret = [] {
                // The secret is fetched at each click and not kept in the row. An unset hook and a
                // hook that returns nothing end alike: a failure notice, with the clipboard left
                // untouched.
                const auto secret =
                    settingsOps().controllerSecret ? settingsOps().controllerSecret() : std::nullopt;
                if (!secret) {
                    GlobalState::instance().showNotifier(appLocalizations().operationFailed());
                    return;
                }
                QGuiApplication::clipboard()->setText(*secret);
                GlobalState::instance().showNotifier(appLocalizations().copied());
            };
            QObject::connect(copy, &QAbstractButton::clicked, copy, copySecret);
            return tapRow("key", appLocalizations().controllerSecret(),
                          appLocalizations().controllerSecretDesc(), copySecret, copy);
        });
}

struct GeneralRow {
    std::optional<VisibilityFlag> flag;
    SettingItem *(*make)(state::Container &);
};

// Returns the rows the visibility settings allow, in the order of the calls below. `add` takes a
// factory instead of a widget, so a hidden row is never created and no widget is left without an
// owner. The port and IPv6 rows pass no flag, so no field of the visibility settings is tied to
// them.
QList<QWidget *> generalRows(state::Container &cells, const std::optional<CloudAppSettingsVisibility> &visibility) {
    QList<QWidget *> rows;
    auto add = [&](std::optional<VisibilityFlag> flag, auto make) {
        if (rowShown(visibility, flag)) rows << make();
    };
    add(&CloudAppSettingsVisibility::logLevel, [&] { return logLevelItem(cells); });
    add(&CloudAppSettingsVisibility::keepAliveInterval, [&] { return keepAliveItem(cells); });
    add(&CloudAppSettingsVisibility::testUrl, [&] { return testUrlItem(cells); });
    add(std::nullopt, [&] { return portItem(cells); });
    add(&CloudAppSettingsVisibility::hosts, [&] { return hostsItem(cells); });
    add(std::nullopt, [&] {
        return overlaySwitch(
            cells, QStringLiteral("Ipv6Item"), "water", QStringLiteral("IPv6"), appLocalizations().ipv6Desc(),
            [](const ClashConfig &c) { return c.ipv6(); },
            [](const ClashConfig &c, bool v) { return c.copyWith({.ipv6 = v}); });
    });
    add(&CloudAppSettingsVisibility::allowLan, [&] {
        return overlaySwitch(
            cells, QStringLiteral("AllowLanItem"), "device_hub", appLocalizations().allowLan(),
            appLocalizations().allowLanDesc(), [](const ClashConfig &c) { return c.allowLan(); },
            [](const ClashConfig &c, bool v) { return c.copyWith({.allowLan = v}); });
    });
    add(&CloudAppSettingsVisibility::unifiedDelay, [&] {
        return overlaySwitch(
            cells, QStringLiteral("UnifiedDelayItem"), "compress", appLocalizations().unifiedDelay(),
            appLocalizations().unifiedDelayDesc(), [](const ClashConfig &c) { return c.unifiedDelay(); },
            [](const ClashConfig &c, bool v) { return c.copyWith({.unifiedDelay = v}); });
    });
    add(&CloudAppSettingsVisibility::appendSystemDns, [&] { return appendSystemDnsItem(cells); });
    // The enum is narrowed to a switch: only `always` counts as on, and any other mode shows as
    // off. Flipping on writes `always`, flipping off writes `off`, so a mode outside these two is
    // replaced at the first flip.
    add(&CloudAppSettingsVisibility::findProcessMode, [&] {
        return overlaySwitch(
            cells, QStringLiteral("FindProcessItem"), "polymer", appLocalizations().findProcessMode(),
            appLocalizations().findProcessModeDesc(),
            [](const ClashConfig &c) { return c.findProcessMode() == FindProcessMode::always; },
            [](const ClashConfig &c, bool v) {
                return c.copyWith({.findProcessMode = v ? FindProcessMode::always : FindProcessMode::off});
            });
    });
    add(&CloudAppSettingsVisibility::tcpConcurrent, [&] {
        return overlaySwitch(
            cells, QStringLiteral("TcpConcurrentItem"), "double_arrow", appLocalizations().tcpConcurrent(),
            appLocalizations().tcpConcurrentDesc(), [](const ClashConfig &c) { return c.tcpConcurrent(); },
            [](const ClashConfig &c, bool v) { return c.copyWith({.tcpConcurrent = v}); });
    });
    // On means `memconservative`; every other loader shows as off, and turning the switch off
    // writes `standard`.
    add(&CloudAppSettingsVisibility::geodataLoader, [&] {
        return overlaySwitch(
            cells, QStringLiteral("GeodataLoaderItem"), "memory", appLocalizations().geodataLoader(),
            appLocalizations().geodataLoaderDesc(),
            [](const ClashConfig &c) { return c.geodataLoader() == GeodataLoader::memconservative; },
            [](const ClashConfig &c, bool v) {
                return c.copyWith({.geodataLoader = v ? GeodataLoader::memconservative : GeodataLoader::standard});
            });
    });
    // This row must stay last, and under the same flag that rebuild tests, because rebuild appends
    // the secret row directly after this list.
    if (rowShown(visibility, &CloudAppSettingsVisibility::externalController)) {
        rows << overlaySwitch(
            cells, QStringLiteral("ExternalControllerItem"), "api", appLocalizations().externalController(),
            appLocalizations().externalControllerDesc(),
            [](const ClashConfig &c) { return c.externalController() == ExternalControllerStatus::open; },
            [](const ClashConfig &c, bool v) {
                return c.copyWith({.externalController = v ? ExternalControllerStatus::open : ExternalControllerStatus::close});
            });
    }
    return rows;
}

} // namespace

// Sets up the watches that keep the list current, then builds it for the first time. Visibility
// and language changes replace the whole list, while the controller's status only toggles one
// block.
GeneralItemsView::GeneralItemsView(state::Container &cells, QWidget *parent)
    : QWidget(parent), cells_(cells), layout_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("GeneralItemsView"));
    layout_->setContentsMargins(0, 0, 0, 0);
    QPointer<GeneralItemsView> self(this);
    // The watch looks at a key made from the visibility settings, not the whole cloud
    // configuration. The callback goes through a QPointer, so a late call after the view is
    // destroyed does nothing.
    visibilityWatch_ = cells_.listen(
        state::select(cloudAppSettingsProvider, [](const CloudAppSettingsConfig &c) { return visibilityKey(c.visibility); }),
        [self](const auto &) {
            if (self) self->rebuild();
        });
    // Opening or closing the controller shows or hides the secret row in place, so the switch
    // just flipped keeps its place and focus.
    controllerWatch_ = cells_.listen(
        state::select(patchClashConfigProvider, [](const ClashConfig &c) { return c.externalController(); }),
        [self](ExternalControllerStatus status) {
            // secret_ is null as long as no build has made the secret row, which is the case when
            // visibility hides the controller setting from the start.
            if (self && self->secret_) self->secret_->setVisible(status == ExternalControllerStatus::open);
        });
    // Some rows are made with their texts of the moment: a new language builds them all again.
    onLanguageChange(this, [this] { rebuild(); });
    rebuild();
}

void GeneralItemsView::rebuild() {
    int scroll = 0;
    if (auto *area = qobject_cast<QScrollArea *>(list_)) scroll = area->verticalScrollBar()->value();
    // The old list is hidden at once because deleteLater leaves it in the layout until the event
    // loop runs; otherwise both lists could show for a moment. Deleting it directly would be wrong
    // if the rebuild was set off from one of its own rows.
    if (list_) {
        list_->hide();
        list_->deleteLater();
    }
    const auto visibility = cells_.read(cloudAppSettingsProvider).visibility;
    QList<QWidget *> rows = flatRows(generalRows(cells_, visibility));
    if (rowShown(visibility, &CloudAppSettingsVisibility::externalController)) {
        // The secret row gets its own divider, and both sit in one block, so hiding the block
        // leaves no stray line at the end of the list. It is added after flatRows has run and so
        // isn't part of what that call arranges.
        auto *block = new QWidget();
        auto *column = new QVBoxLayout(block);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new Divider());
        column->addWidget(controllerSecretItem(cells_));
        // The starting state is read here because the watch in the constructor only deals with
        // later changes of the status.
        block->setVisible(cells_.read(patchClashConfigProvider).externalController() == ExternalControllerStatus::open);
        secret_ = block;
        rows << block;
    }
    auto *area = generateListView(rows, this);
    area->verticalScrollBar()->setValue(scroll);
    list_ = area;
    layout_->addWidget(list_);
}

ConfigPage::ConfigPage(state::Container &cells, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ConfigPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scaffold_ = new BaseScaffold(appLocalizations().basicConfig(), {}, new GeneralItemsView(cells));
    layout->addWidget(scaffold_);
}

// Only the title is renewed; GeneralItemsView has its own language hook and builds its rows again
// itself.
void ConfigPage::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && scaffold_)
        scaffold_->setTitle(appLocalizations().basicConfig());
}

// ---- Port dialog ----

namespace {

// Describes one port field: its position, its label and the getter for its stored value. The label
// is a function so the text is fetched when needed, and the getter is a member pointer called as
// (config.*spec.value)().
struct PortSpec {
    PortField field;
    QString (*label)();
    const std::int64_t &(ClashConfig::*value)() const;
};

// One table drives both the building of the form and the wiring of the dialog. The numeric value
// of each PortField is the index into fields_, and _handleUpdate relies on the order mixed 0, port
// 1, socks 2, redir 3, tproxy 4. A new port needs an entry here, a matching enum value and count,
// and a place in the write and the reset.
const std::array<PortSpec, portFieldCount> &portSpecs() {
    static const std::array<PortSpec, portFieldCount> specs{{
        {PortField::mixedPort, [] { return appLocalizations().mixedPort(); }, &ClashConfig::mixedPort},
        {PortField::port, [] { return appLocalizations().port(); }, &ClashConfig::port},
        {PortField::socksPort, [] { return appLocalizations().socksPort(); }, &ClashConfig::socksPort},
        {PortField::redirPort, [] { return appLocalizations().redirPort(); }, &ClashConfig::redirPort},
        {PortField::tproxyPort, [] { return appLocalizations().tproxyPort(); }, &ClashConfig::tproxyPort},
    }};
    return specs;
}

// Builds the form before the dialog exists. Mixed port goes into the outer column and the other
// four into the "morePorts" column, which starts hidden. The dialog finds the widgets again by
// object name, so the names here and in its constructor must agree.
QWidget *portForm(state::Container &cells) {
    auto *form = new QWidget();
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, kConfigPageStyle.portFormTop, 0, 0);
    column->setSpacing(kConfigPageStyle.portFieldSpacing);
    auto *more = new QWidget(form);
    more->setObjectName(QStringLiteral("morePorts"));
    auto *moreColumn = new QVBoxLayout(more);
    moreColumn->setContentsMargins(0, 0, 0, 0);
    moreColumn->setSpacing(kConfigPageStyle.portFieldSpacing);
    // A single read fills all five fields, so they start from the same state of the settings.
    // Later changes to the cell don't reach an open dialog.
    const ClashConfig config = cells.read(patchClashConfigProvider);
    for (const auto &spec : portSpecs()) {
        auto *field = new OutlinedField(QString::number((config.*spec.value)()), 1);
        field->setObjectName(QStringLiteral("portField%1").arg(static_cast<int>(spec.field)));
        field->setLabel(spec.label());
        if (spec.field == PortField::mixedPort) column->addWidget(field);
        else moreColumn->addWidget(field);
    }
    column->addWidget(more);
    more->hide();
    return form;
}

// The constructor picks these widgets by position: 0 expand, 2 reset and 4 submit are cast to
// buttons, and 1 is the spacer used to find the row. Adding or reordering entries means changing
// those indexes too.
QList<QWidget *> portActions() {
    auto *expand = new IconButton("expand_more", appLocalizations().more());
    expand->setFilledTonal(true);
    expand->setObjectName(QStringLiteral("expand"));
    // The arrow turns half a turn as the hidden ports open, and back as they close.
    auto *arrow = new CommonExpandIcon(false);
    arrow->setRole(&ColorScheme::onSecondaryContainer);
    expand->setContent(arrow);
    auto *stretch = new QWidget();
    stretch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *reset = new TextButton(&AppLocalizations::reset);
    reset->setObjectName(QStringLiteral("reset"));
    auto *gap = new QWidget();
    gap->setFixedWidth(kConfigPageStyle.actionGap);
    auto *submit = new TextButton(&AppLocalizations::submit);
    submit->setObjectName(QStringLiteral("submit"));
    return {expand, stretch, reset, gap, submit};
}

} // namespace

// The form and the actions are made first and passed on, because the base class takes them at
// construction and the second constructor also needs them to connect its handlers.
_PortDialog::_PortDialog(state::Container &cells, QWidget *parent) : _PortDialog(cells, portForm(cells), portActions()) {
    setParent(parent);
}

_PortDialog::_PortDialog(state::Container &cells, QWidget *form, QList<QWidget *> actions)
    : CommonDialog(CommonDialogProps{&AppLocalizations::port, form, actions, std::nullopt}), cells_(cells),
      expandAnimation_(tokens::motion::expand.duration) {
    setObjectName(QStringLiteral("_PortDialog"));
    more_ = form->findChild<QWidget *>(QStringLiteral("morePorts"));
    // Ticks move the height, while status changes bring in the end states, where the column is
    // hidden or freed from its fixed height. Both go to the same function, which works out
    // everything from the animation's current state.
    expandAnimation_.onTick([this] { applyMoreHeight(); });
    expandAnimation_.onStatus([this](AnimationStatus) { applyMoreHeight(); });
    for (const auto &spec : portSpecs()) {
        const auto index = static_cast<std::size_t>(spec.field);
        // findChild searches all levels, so it also reaches the four fields inside the collapsed
        // column.
        auto *field = form->findChild<OutlinedField *>(QStringLiteral("portField%1").arg(static_cast<int>(spec.field)));
        fields_[index] = field;
        QPointer<_PortDialog> self(this);
        const PortField which = spec.field;
        auto label = spec.label;
        // The validator ignores the text it is given and hands over all five, so the error for one
        // port can depend on the others. The label is fetched on every check and follows the
        // language.
        field->setValidator([self, which, label](const QString &) -> std::optional<QString> {
            if (!self) return std::nullopt;
            return portFieldError(which, self->texts(), label());
        });
        field->setAutovalidate(true);
        connect(field, &OutlinedField::submitted, this, [this] { _handleUpdate(); });
    }
    expand_ = static_cast<IconButton *>(actions[0]);
    // The expand button stands at the left of the action row, the two text buttons at its right.
    for (auto *row : findChildren<QBoxLayout *>()) {
        // Looks for the layout that holds the spacer, as the base class owns the action row. There
        // all stretch factors are cleared and only the spacer gets one, so it takes the free width
        // and pushes reset and submit to the right.
        if (row->indexOf(actions[1]) < 0) continue;
        for (int i = 0; i < row->count(); ++i) row->setStretch(i, 0);
        row->setStretchFactor(actions[1], 1);
    }
    connect(expand_, &QAbstractButton::clicked, this, [this] { _handleMore(); });
    connect(static_cast<QAbstractButton *>(actions[2]), &QAbstractButton::clicked, this, [this] { _handleReset(); });
    connect(static_cast<QAbstractButton *>(actions[4]), &QAbstractButton::clicked, this, [this] { _handleUpdate(); });
}

// Gives null when the button's content is of another type, so callers have to check it.
CommonExpandIcon *_PortDialog::expandIcon() const { return dynamic_cast<CommonExpandIcon *>(expand_->content()); }

PortTexts _PortDialog::texts() const {
    PortTexts out;
    for (std::size_t i = 0; i < portFieldCount; ++i) out[i] = fields_[i]->text();
    return out;
}

void _PortDialog::applyShowMore() {
    if (auto *arrow = expandIcon()) arrow->setExpand(_showMore);
    if (_showMore) {
        // The column is squeezed to zero height before it is shown; the other way round it could
        // appear at full height before the animation starts. On closing it stays visible, and
        // applyMoreHeight hides it once the animation is dismissed.
        more_->setMaximumHeight(0);
        more_->show();
        expandAnimation_.forward();
    } else {
        expandAnimation_.reverse();
    }
    // Applies the first height right away instead of waiting for a tick.
    applyMoreHeight();
}

int _PortDialog::moreHeight() const {
    // isHidden tells whether the column itself was hidden, so it also gives the right answer while
    // the dialog isn't on screen yet, which isVisible would not. During the animation the fixed
    // height can be read from the maximum; once open, that maximum is lifted and the size hint
    // counts.
    if (more_->isHidden()) return 0;
    return expandAnimation_.status() == AnimationStatus::completed ? more_->sizeHint().height() : more_->maximumHeight();
}

void _PortDialog::applyMoreHeight() {
    // The column grows from its top: the hidden ports are clipped to a height that eases to
    // their full height, and the dialog follows that height.
    more_->setMaximumHeight(QWIDGETSIZE_MAX);
    const int full = more_->sizeHint().height();
    const double eased = Curve(tokens::motion::expand.curve).transform(expandAnimation_.value());
    // The full height is measured anew on each call, so the animation follows a column whose
    // content changes size. With a full height of 240 and an eased value of 0.25, the column gets
    // 60 pixels.
    const int height = static_cast<int>(std::lround(full * eased));
    if (expandAnimation_.status() == AnimationStatus::dismissed) {
        more_->hide();
    } else if (expandAnimation_.status() == AnimationStatus::completed) {
        // Open, the column follows its fields (an error line makes one taller).
        more_->setMinimumHeight(0);
        if (more_->isHidden()) more_->show();
    } else {
        // setFixedHeight sets both the minimum and the maximum. That is why the maximum is lifted
        // at the top of this function and the minimum is reset once the column is open; otherwise
        // it would stay locked at its last animated height.
        more_->setFixedHeight(height);
        if (more_->isHidden()) more_->show();
    }
    // The content is resized before the dialog, so that the dialog measures itself around the new
    // height.
    if (auto *content = child()) content->adjustSize();
    adjustSize();
}

void _PortDialog::_handleMore() {
    _showMore = !_showMore;
    applyShowMore();
}

// Checks the fields, writes the ports and closes; returns false and keeps the dialog open if a
// field fails. The loop doesn't stop at the first failure, so every invalid field shows its error
// at the same time.
bool _PortDialog::_handleUpdate() {
    bool valid = true;
    bool hiddenInvalid = false;
    for (std::size_t i = 0; i < portFieldCount; ++i) {
        if (fields_[i]->validate()) continue;
        valid = false;
        // Index 0 is the mixed port, the one field that is visible even when the others are
        // collapsed. An invalid socks port at index 2, for example, makes the column open below.
        if (i != 0) hiddenInvalid = true;
    }
    // A rule broken in a collapsed field must be seen where it can be fixed.
    if (hiddenInvalid && !_showMore) {
        _showMore = true;
        applyShowMore();
    }
    if (!valid) return false;
    std::array<std::int64_t, portFieldCount> ports{};
    // Reached only after all fields have validated. The dereference depends on the validator
    // refusing every text that parseWholeNumber can't read, so the two must be changed together.
    for (std::size_t i = 0; i < portFieldCount; ++i) ports[i] = *parseWholeNumber(fields_[i]->text());
    writeCell(cells_, patchClashConfigProvider, [&](const ClashConfig &c) {
        // Designated initializers must follow the order in which the fields are declared, so
        // socksPort with ports[2] comes before port with ports[1]. The indexes follow PortField,
        // not the order of this list. One write carries all five ports, so no watcher sees only
        // some of them changed.
        return c.copyWith({.mixedPort = ports[0], .socksPort = ports[2], .port = ports[1], .redirPort = ports[3],
                           .tproxyPort = ports[4]});
    });
    // No result is passed back, since the ports are already in the cell.
    closeDialog(this, std::nullopt);
    return true;
}

// Asks first, then restores the default ports without regard to what is typed in the fields. The
// dialog can vanish while the question is open, so the coroutine holds a QPointer to it and a
// separate pointer to the container.
void _PortDialog::_handleReset() {
    QPointer<_PortDialog> self(this);
    state::Container *cells = &cells_;
    detach([self, cells]() -> QCoro::Task<void> {
        ShowMessageOptions options;
        options.context = self.data();
        auto asking = GlobalState::instance().showMessage(
            {MessageText{MessageText::Style::plain, &AppLocalizations::resetTip}}, options);
        const std::optional<bool> answer = co_await asking;
        // Only an explicit yes goes on; a refusal and a dismissed question, which gives an empty
        // answer, both leave the ports and the dialog as they are.
        if (answer != std::optional<bool>(true)) co_return;
        // The container is reached through its own pointer, so a confirmed reset is written even
        // if the dialog is already gone; only the closing step needs it alive.
        writeCell(*cells, patchClashConfigProvider, [](const ClashConfig &c) {
            return c.copyWith({.mixedPort = 7890, .socksPort = 0, .port = 0, .redirPort = 0, .tproxyPort = 0});
        });
        if (self) closeDialog(self, std::nullopt);
    });
}

} // namespace novarel

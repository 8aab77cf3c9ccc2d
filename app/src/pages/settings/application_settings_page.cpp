/*
 * Builds the rows that edit the app's own settings and puts them in a scaffold once, at
 * construction. A row for a setting watches one field, draws itself from that value and sends the
 * new one back through writeCell, so the page keeps no copy of its own. The theme and loopback
 * rows watch nothing and only open a page or run a hook. The row lambdas hold the state container
 * by reference, so it has to outlive the page and its dialogs.
 */
#include "pages/settings/application_settings_page.h"

#include "common/utils.h"
#include "l10n/app_localizations.h"
#include "pages/settings/setting_item.h"
#include "pages/settings/settings_ops.h"
#include "pages/settings/theme_view.h"
#include "providers/config.h"
#include "widgets/scaffold/common_scaffold.h"

#include <QEvent>
#include <QLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace novarel {

using namespace settings;

namespace {

// The stored text in its normal form (a locale read back and written again).
std::optional<std::string> normalLocale(const std::optional<std::string> &text) {
    // Text that can't be turned into a locale counts as no locale, so the row then shows "Default"
    // rather than the stored text. Going through the locale and back lets a stored spelling match
    // the option strings, which are compared as plain text.
    const auto locale = Utils::getLocaleForString(text);
    if (!locale) return std::nullopt;
    return locale->toString().toStdString();
}

using LocaleOption = std::optional<std::string>;

SettingItem *localeItem(state::Container &cells) {
    return watchItem(cells, appSettingProvider, [](const AppSettingProps &s) { return s.locale(); },
                     QStringLiteral("LocaleItem"), [&cells](const std::optional<std::string> &stored) {
                         const LocaleOption current = normalLocale(stored);
                         ListItemProps props;
                         props.leading = leadingIcon("language");
                         props.title = appLocalizations().language();
                         props.subtitle = localeLabel(current);
                         // "No locale" is itself one of the options, the one labelled "Default".
                         // This is why the option type is an optional, and why a picked value has
                         // two layers: the outer says whether anything was picked, the inner says
                         // which language.
                         const std::vector<LocaleOption> options{std::nullopt, std::string("en"), std::string("zh_CN")};
                         props.delegate = OptionsDelegate::make<LocaleOption>(
                             appLocalizations().language(), options, std::optional<LocaleOption>(current),
                             [](const LocaleOption &o) { return localeLabel(o); },
                             [&cells](std::optional<LocaleOption> picked) {
                                 // A dismissed dialog hands back nothing and writes nothing;
                                 // only the choice "Default" clears the language.
                                 if (!picked) return;
                                 // Picking "en" gives a filled outer and inner optional, so the
                                 // locale becomes "en". Picking "Default" gives a filled outer
                                 // optional around an empty inner one, which falls through to the
                                 // second return and hands copyWith an explicitly empty locale.
                                 writeCell(cells, appSettingProvider, [&](const AppSettingProps &s) {
                                     if (*picked) return s.copyWith({.locale = **picked});
                                     return s.copyWith({.locale = std::optional<std::string>()});
                                 });
                             });
                         return props;
                     });
}

QString themeModeLabel(AppThemeMode mode) {
    switch (mode) {
    case AppThemeMode::system:
        return appLocalizations().auto_();
    case AppThemeMode::light:
        return appLocalizations().light();
    case AppThemeMode::dark:
        return appLocalizations().dark();
    }
    // Reached only by a value outside the three modes; it gives an empty label.
    return {};
}

SettingItem *themeModeItem(state::Container &cells) {
    return watchItem(cells, themeSettingProvider, [](const ThemeProps &t) { return t.themeMode(); },
                     QStringLiteral("ThemeModeItem"), [&cells](AppThemeMode mode) {
                         // The options come from the enum itself, so a new mode appears in the
                         // dialog without a change here, but it also needs a case in
                         // themeModeLabel or its label stays empty.
                         const auto values = enumValues<AppThemeMode>();
                         ListItemProps props;
                         props.leading = leadingIcon("brightness_medium");
                         props.title = appLocalizations().themeMode();
                         props.subtitle = themeModeLabel(mode);
                         props.delegate = OptionsDelegate::make<AppThemeMode>(
                             appLocalizations().themeMode(),
                             std::vector<AppThemeMode>(values.begin(), values.end()), mode,
                             [](const AppThemeMode &m) { return themeModeLabel(m); },
                             [&cells](std::optional<AppThemeMode> picked) {
                                 if (!picked) return;
                                 // The write starts from the settings writeCell passes in, not
                                 // from the value the row was drawn with, so the other theme
                                 // fields come from the state at the time of the choice.
                                 writeCell(cells, themeSettingProvider,
                                           [&](const ThemeProps &t) { return t.copyWith({.themeMode = *picked}); });
                             });
                         return props;
                     });
}

QWidget *themeEntryItem(state::Container &cells) {
    return new SettingItem(QStringLiteral("ThemeEntryItem"), [&cells] {
        ListItemProps props;
        props.leading = leadingIcon("style");
        props.title = appLocalizations().theme();
        props.subtitle = appLocalizations().themeDesc();
        OpenDelegate d;
        // The page is given as a factory, so a ThemeView is made only when the factory is called,
        // not when the row is built.
        d.page = [&cells] { return new ThemeView(cells); };
        d.blur = true;
        props.delegate = d;
        return props;
    });
}

QWidget *loopbackItem() {
    return new SettingItem(QStringLiteral("LoopbackItem"), [] {
        return tapRow("lock", appLocalizations().loopback(), appLocalizations().loopbackDesc(), [] {
            // The hook is looked up at the moment of the tap, so it may be set after the row was
            // built; while it is unset, a tap does nothing.
            if (settingsOps().runLoopbackTool) settingsOps().runLoopbackTool();
        });
    });
}

// Makes a switch for one boolean app setting. The texts come as functions, not strings, so each
// run of the builder asks for them in the current language; a lambda passed here must capture
// nothing to convert to such a pointer. `get` reads the boolean to watch, and `set` returns a
// changed copy of the settings it is given.
template <class G, class S>
SettingItem *appSwitch(state::Container &cells, const QString &name, const std::string &icon, QString (*title)(),
                       QString (*subtitle)(), G get, S set) {
    return watchItem(cells, appSettingProvider, get, name, [&cells, icon, title, subtitle, set](bool value) {
        // `next` is the state the switch moves to, while `value` is the one it was drawn with.
        // Flipping writes to the cell only, and the row follows through its watch on the same
        // field.
        return switchRow(icon, title(), subtitle(), value, [&cells, set](bool next) {
            writeCell(cells, appSettingProvider, [&](const AppSettingProps &s) { return set(s, next); });
        });
    });
}

// Each switch below pairs a reader and a writer of the same field. If the two named different
// fields, the switch would change one setting while showing another. The widgets are created
// without a parent and handed to the caller to place.
QList<QWidget *> applicationRows(state::Container &cells) {
    QList<QWidget *> rows;
    rows << localeItem(cells) << themeEntryItem(cells) << loopbackItem() << themeModeItem(cells);
    rows << appSwitch(
        cells, QStringLiteral("MinimizeItem"), "minimize", [] { return appLocalizations().minimizeOnExit(); },
        [] { return appLocalizations().minimizeOnExitDesc(); },
        [](const AppSettingProps &s) { return s.minimizeOnExit(); },
        [](const AppSettingProps &s, bool v) { return s.copyWith({.minimizeOnExit = v}); });
    rows << appSwitch(
        cells, QStringLiteral("AutoLaunchItem"), "rocket_launch",
        [] { return appLocalizations().autoLaunch(); }, [] { return appLocalizations().autoLaunchDesc(); },
        [](const AppSettingProps &s) { return s.autoLaunch(); },
        [](const AppSettingProps &s, bool v) { return s.copyWith({.autoLaunch = v}); });
    rows << appSwitch(
        cells, QStringLiteral("SilentLaunchItem"), "visibility_off",
        [] { return appLocalizations().silentLaunch(); },
        [] { return appLocalizations().silentLaunchDesc(); },
        [](const AppSettingProps &s) { return s.silentLaunch(); },
        [](const AppSettingProps &s, bool v) { return s.copyWith({.silentLaunch = v}); });
    rows << appSwitch(
        cells, QStringLiteral("AnimateTabItem"), "animation",
        [] { return appLocalizations().tabAnimation(); },
        [] { return appLocalizations().tabAnimationDesc(); },
        [](const AppSettingProps &s) { return s.isAnimateToPage(); },
        [](const AppSettingProps &s, bool v) { return s.copyWith({.isAnimateToPage = v}); });
    rows << appSwitch(
        cells, QStringLiteral("OpenLogsItem"), "article", [] { return appLocalizations().logcat(); },
        [] { return appLocalizations().logcatDesc(); }, [](const AppSettingProps &s) { return s.openLogs(); },
        [](const AppSettingProps &s, bool v) { return s.copyWith({.openLogs = v}); });
    rows << appSwitch(
        cells, QStringLiteral("CloseConnectionsItem"), "link_off",
        [] { return appLocalizations().autoCloseConnections(); },
        [] { return appLocalizations().autoCloseConnectionsDesc(); },
        [](const AppSettingProps &s) { return s.closeConnections(); },
        [](const AppSettingProps &s, bool v) { return s.copyWith({.closeConnections = v}); });
    rows << appSwitch(
        cells, QStringLiteral("UsageItem"), "data_usage",
        [] { return appLocalizations().onlyStatisticsProxy(); },
        [] { return appLocalizations().onlyStatisticsProxyDesc(); },
        [](const AppSettingProps &s) { return s.onlyStatisticsProxy(); },
        [](const AppSettingProps &s, bool v) { return s.copyWith({.onlyStatisticsProxy = v}); });
    rows << appSwitch(
        cells, QStringLiteral("AutoCheckUpdateItem"), "system_update",
        [] { return appLocalizations().autoCheckUpdate(); },
        [] { return appLocalizations().autoCheckUpdateDesc(); },
        [](const AppSettingProps &s) { return s.autoCheckUpdate(); },
        [](const AppSettingProps &s, bool v) { return s.copyWith({.autoCheckUpdate = v}); });
    return rows;
}

} // namespace

QString localeLabel(const std::optional<std::string> &locale) {
    // The comparison is exact, including case and underscore: "zh_CN" gives the language's name,
    // while "zh" or "zh-CN" would come back as typed. The settings row passes its text through
    // normalLocale first.
    if (!locale) return appLocalizations().defaultText();
    if (*locale == "en") return appLocalizations().en();
    if (*locale == "zh_CN") return appLocalizations().zh_CN();
    return QString::fromStdString(*locale);
}

ApplicationSettingsPage::ApplicationSettingsPage(state::Container &cells, QWidget *parent)
    : QWidget(parent), cells_(cells) {
    setObjectName(QStringLiteral("ApplicationSettingsPage"));
    // The layout must exist before rebuild runs, because rebuild adds the scaffold through
    // layout().
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void ApplicationSettingsPage::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // Only the title is renewed here; the rows are not built again. The cast depends on rebuild
    // having stored a BaseScaffold, so another kind of scaffold there needs a matching change
    // here. The null check covers an event that arrives before the scaffold is made.
    if (event->type() == QEvent::LanguageChange && scaffold_)
        static_cast<CommonScaffold *>(scaffold_)->setTitle(appLocalizations().application());
}

// Meant to run once, from the constructor: it adds a scaffold without removing an earlier one.
void ApplicationSettingsPage::rebuild() {
    auto *list = generateListView(flatRows(applicationRows(cells_)));
    // This list ends at its last row.
    if (list->widget() && list->widget()->layout()) list->widget()->layout()->setContentsMargins(0, 0, 0, 0);
    scaffold_ = new BaseScaffold(appLocalizations().application(), {}, list);
    layout()->addWidget(scaffold_);
}

} // namespace novarel

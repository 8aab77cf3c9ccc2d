/*
 * Checks how a list of preferred locales becomes one supported locale, and how that result reaches
 * texts that are already on screen. Tag parsing and resolution run as plain functions over tables
 * of cases. The manager tests feed a system list and an optional stored choice into LocaleManager,
 * then compare its current locale, the localeChanged signal and the strings from
 * appLocalizations(). The last test adds widgets that re-read their strings on a LanguageChange
 * event, with installWindowRetexting() called before the manager changes the locale.
 */
#include "l10n/app_localizations.h"
#include "l10n/locale_manager.h"
#include "l10n_test_support.h"
#include "widgets/text/window_retexting.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QVBoxLayout>

namespace novarel {
namespace {

using test::locale;
using test::localeWithCountry;

// These two values are the whole supported list, so each resolve case below expects one or the
// other.
const Locale english = locale("en");
const Locale chinese = localeWithCountry("zh", "CN");

TEST(LocaleTest, TagsAndTextForms) {
    struct Case {
        QString tag;
        Locale locale;
        QString text;
    };
    // The rows cover both separators, a script, a numeric region and a variant. "en-US-posix"
    // loses its last part and gives en_US, and the old code "iw" is read as "he".
    const Case cases[] = {
        {"en", locale("en"), "en"},
        {"en-US", localeWithCountry("en", "US"), "en_US"},
        {"zh_CN", localeWithCountry("zh", "CN"), "zh_CN"},
        {"zh-Hans-CN", locale("zh", "Hans", "CN"), "zh_Hans_CN"},
        {"zh-Hant", locale("zh", "Hant"), "zh_Hant"},
        {"es-419", localeWithCountry("es", "419"), "es_419"},
        {"en-US-posix", localeWithCountry("en", "US"), "en_US"},
        {"iw-IL", localeWithCountry("he", "IL"), "he_IL"},
        {"C", locale("C"), "C"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Locale::fromTag(c.tag), c.locale) << c.tag.toStdString();
        EXPECT_EQ(c.locale.toString(), c.text) << c.tag.toStdString();
    }
    // toString() leaves out an empty code, so no stray underscore appears: "zh" with an empty
    // script and "CN" gives "zh_CN".
    EXPECT_EQ(localeWithCountry("en", "").toString(), QStringLiteral("en"));
    EXPECT_EQ(locale("zh", "", "CN").toString(), QStringLiteral("zh_CN"));
    // Equality is stricter than the text form: an empty country and an absent one are different
    // values, although both locales print as "en".
    EXPECT_NE(localeWithCountry("en", ""), locale("en"));
}

TEST(LocaleTest, SupportedLocalesAreEnglishThenSimplifiedChinese) {
    EXPECT_EQ(supportedLocales(), (QList<Locale>{english, chinese}));
}

struct ResolveCase {
    const char* name;
    QList<Locale> preferred;
    Locale expected;

    // GoogleTest prints the parameter through this friend, so a failure shows the case name and
    // not the raw contents of the struct.
    friend void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.name; }
};

class ResolveLocaleTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveLocaleTest, PicksTheSupportedLocale) {
    EXPECT_EQ(resolveLocale(GetParam().preferred, supportedLocales()), GetParam().expected);
}

// The order of the preferred list matters. In first place en_US matches English by language and
// beats a later exact zh_CN. After an unsupported fr_FR, zh_TW still yields Chinese, but an exact
// English behind it wins. yue_CN shares just the country with zh_CN and resolves to it, and a list
// without a match gives English. The case names become part of the test names, so they must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Locales, ResolveLocaleTest,
    ::testing::Values(
        ResolveCase{"nothingPreferred", {}, english},
        ResolveCase{"english", {english}, english},
        ResolveCase{"chinese", {chinese}, chinese},
        ResolveCase{"chineseWithoutCountry", {locale("zh")}, chinese},
        ResolveCase{"traditionalChinese", {localeWithCountry("zh", "TW")}, chinese},
        ResolveCase{"chineseWithScript", {locale("zh", "Hans", "CN")}, chinese},
        ResolveCase{"americanEnglish", {localeWithCountry("en", "US")}, english},
        ResolveCase{"englishWithEmptyCountry", {localeWithCountry("en", "")}, english},
        ResolveCase{"emptyLanguage", {locale("")}, english},
        ResolveCase{"unsupported", {locale("fr")}, english},
        ResolveCase{"unsupportedThenChinese", {localeWithCountry("fr", "FR"), chinese}, chinese},
        ResolveCase{"firstLanguageMatchWins", {localeWithCountry("en", "US"), chinese}, english},
        // A language match after the first preferred locale waits for a closer match.
        ResolveCase{"laterExactMatchBeatsEarlierLanguageMatch",
                    {localeWithCountry("fr", "FR"), localeWithCountry("zh", "TW"), english},
                    english},
        ResolveCase{"laterLanguageMatch", {localeWithCountry("fr", "FR"), localeWithCountry("zh", "TW")}, chinese},
        ResolveCase{"sameCountry", {localeWithCountry("yue", "CN")}, chinese},
        ResolveCase{"noMatchAtAll", {localeWithCountry("ja", "JP"), localeWithCountry("de", "DE")}, english}),
    [](const ::testing::TestParamInfo<ResolveCase>& info) { return std::string(info.param.name); });

// A window whose texts come from the catalogue and are re-read on a change of language.
class TextedWindow : public QWidget {
public:
    TextedWindow() {
        auto* layout = new QVBoxLayout(this);
        label = new QLabel(this);
        layout->addWidget(label);
        menu = new QMenu(this);
        action = menu->addAction(QString());
        // The label and the action exist before this call, because retranslate() writes to both.
        // The action is created with an empty text and gets its real one here.
        retranslate();
    }

    void retranslate() {
        label->setText(appLocalizations().cancel());
        action->setText(appLocalizations().exitApp());
    }

    QLabel* label;
    QMenu* menu;
    QAction* action;
    int languageChanges = 0;

protected:
    // Counts the events as well as re-reading the texts, so that a test can tell a change that did
    // nothing from one that set the same strings again.
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::LanguageChange) {
            ++languageChanges;
            retranslate();
        }
        QWidget::changeEvent(event);
    }
};

// A child that re-reads its own text, as a screen's parts do.
class TextedLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::LanguageChange) setText(appLocalizations().save());
        QLabel::changeEvent(event);
    }
};

TEST(LocaleManagerTest, StoredChoiceWinsOverTheSystem) {
    LocaleManager manager;
    manager.setSystemLocales({localeWithCountry("en", "US")});
    // The spy is attached after the system list is set, so it records just what the stored choice
    // causes.
    QSignalSpy changes(&manager, &LocaleManager::localeChanged);

    manager.setRequestedLocale(chinese);
    EXPECT_EQ(manager.currentLocale(), chinese);
    EXPECT_EQ(appLocalizations().cancel(), QStringLiteral("取消"));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<Locale>(), chinese);

    // The same choice again, or a system change while a choice is stored, changes nothing.
    manager.setRequestedLocale(chinese);
    // French is unsupported and would resolve to English if the system list counted here. The
    // stored Chinese must hide it.
    manager.setSystemLocales({locale("fr")});
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(manager.currentLocale(), chinese);
}

TEST(LocaleManagerTest, FollowsTheSystemWithoutAStoredChoice) {
    LocaleManager manager;
    // Neither entry equals a supported locale; the shared language "zh" leads to zh_CN.
    manager.setSystemLocales({localeWithCountry("zh", "TW"), locale("zh", "Hant", "TW")});
    QSignalSpy changes(&manager, &LocaleManager::localeChanged);

    // An empty request means following the system list that was set before it.
    manager.setRequestedLocale(std::nullopt);
    EXPECT_EQ(manager.currentLocale(), chinese);
    EXPECT_EQ(appLocalizations().save(), QStringLiteral("保存"));

    manager.setSystemLocales({localeWithCountry("de", "DE")});
    EXPECT_EQ(manager.currentLocale(), english);
    EXPECT_EQ(appLocalizations().save(), QStringLiteral("Save"));

    // A stored choice that names no supported locale falls back to English.
    manager.setSystemLocales({chinese});
    EXPECT_EQ(manager.currentLocale(), chinese);
    manager.setRequestedLocale(locale("fr"));
    EXPECT_EQ(manager.currentLocale(), english);
    // The four signals are Chinese from the empty request, English from de_DE, Chinese from the
    // new system list and English from the unsupported choice.
    EXPECT_EQ(changes.size(), 4);
}

TEST(LocaleManagerTest, AChangeRetextsOpenWindowsAndTheirChildren) {
    installWindowRetexting();  // as the app does once its QApplication exists
    LocaleManager manager;
    // The strings come from appLocalizations(), which takes no manager, so English is requested
    // first to fix the starting texts whatever locale an earlier test left.
    manager.setRequestedLocale(english);
    TextedWindow window;
    // The child starts with a literal and reads the catalogue just when a LanguageChange event
    // reaches it, so its later texts show that the event was delivered.
    auto* child = new TextedLabel(QStringLiteral("Save"), &window);
    QWidget dialog;  // a second top-level window, not shown: open dialogs may be hidden behind
    auto* dialogLabel = new TextedLabel(QStringLiteral("Save"), &dialog);
    window.show();
    // The menu is open during the change, so the test also covers the text of an action that is
    // being displayed.
    window.menu->popup(window.mapToGlobal(QPoint(0, 0)));
    EXPECT_EQ(window.label->text(), QStringLiteral("Cancel"));

    manager.setRequestedLocale(chinese);
    EXPECT_EQ(window.label->text(), QStringLiteral("取消"));
    EXPECT_EQ(window.action->text(), QStringLiteral("退出"));
    EXPECT_EQ(child->text(), QStringLiteral("保存"));
    EXPECT_EQ(dialogLabel->text(), QStringLiteral("保存"));

    // The count is compared with its earlier value and not with 1, because the number of events
    // for one change is not part of the rule. A request for zh_TW ends at zh_CN again and must add
    // none.
    const int changesBefore = window.languageChanges;
    manager.setRequestedLocale(localeWithCountry("zh", "TW"));  // resolves to the same locale
    EXPECT_EQ(window.languageChanges, changesBefore);

    // Between these two calls the locale depends on the manager's own starting system list, so
    // nothing is checked until English has been set.
    manager.setRequestedLocale(std::nullopt);
    manager.setSystemLocales({english});
    EXPECT_EQ(window.label->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(dialogLabel->text(), QStringLiteral("Save"));
    window.menu->close();
}

}  // namespace
}  // namespace novarel

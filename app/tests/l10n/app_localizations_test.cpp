/*
 * Checks how loading a locale sets the default locale and switches the texts between English and
 * Chinese. The message lookup and the current instance are shared by the whole process, so the
 * state one test leaves behind is still there in the next. For that reason a test loads the locale
 * it depends on before it reads a text. Registered tables stay in the lookup, and a table is
 * asserted absent only under names that must never receive one. AppLocalizations objects hold no
 * language of their own: they answer in whichever locale was loaded last.
 */
#include "l10n/app_localizations.h"
#include "l10n/message_lookup.h"
#include "l10n_test_support.h"

#include <gtest/gtest.h>

#include <QWidget>

namespace novarel {
namespace {

using test::locale;
using test::localeWithCountry;

// One load and what must follow from it: the name that becomes the default locale, and whether the
// texts are Chinese or English.
struct LoadCase {
    Locale given;
    QString defaultLocale;
    bool chinese;
};

TEST(AppLocalizationsTest, LoadSetsTheDefaultLocaleAndChoosesTheTexts) {
    // An empty country counts as no country, so en with "" becomes plain "en". Only zh_CN brings
    // Chinese texts: plain zh, zh_TW and zh_Hans_CN keep their own names as the default locale but
    // answer in English.
    const LoadCase cases[] = {
        {locale("en"), "en", false},
        {localeWithCountry("en", ""), "en", false},
        {localeWithCountry("en", "US"), "en_US", false},
        {localeWithCountry("zh", "CN"), "zh_CN", true},
        {locale("zh"), "zh", false},
        {localeWithCountry("zh", "TW"), "zh_TW", false},
        {locale("zh", "Hans", "CN"), "zh_Hans_CN", false},
        {localeWithCountry("zh", ""), "zh", false},
        {locale("fr"), "fr", false},
    };
    for (const LoadCase& c : cases) {
        // Chinese first each time, so that an English answer is never left over.
        AppLocalizations::load(localeWithCountry("zh", "CN"));
        const AppLocalizations l10n = AppLocalizations::load(c.given);
        EXPECT_EQ(messageLookup().defaultLocale(), c.defaultLocale);
        EXPECT_EQ(l10n.cancel(), c.chinese ? QStringLiteral("取消") : QStringLiteral("Cancel"))
            << c.defaultLocale.toStdString();
    }
}

// Loading en_US is served by the table called "en", and no second entry appears under the
// requested name. Loading zh_TW registers nothing, neither under its full name nor under its
// language.
TEST(AppLocalizationsTest, TablesAreRegisteredUnderTheirNamesOnly) {
    AppLocalizations::load(localeWithCountry("en", "US"));
    EXPECT_TRUE(messageLookup().hasTable(QStringLiteral("en")));
    EXPECT_FALSE(messageLookup().hasTable(QStringLiteral("en_US")));
    AppLocalizations::load(localeWithCountry("zh", "TW"));
    EXPECT_FALSE(messageLookup().hasTable(QStringLiteral("zh_TW")));
    EXPECT_FALSE(messageLookup().hasTable(QStringLiteral("zh")));
}

TEST(AppLocalizationsTest, InitializeMessagesReportsWhetherANameHasATable) {
    // Names like "en-gb" and "en_Latn_US" come down to the language en. "zh_cn" and "zh-CN" are
    // accepted as spellings of zh_CN, but "ZH_CN" is not, so the case of the language part
    // matters. Plain "zh" fails because Chinese has a table for zh_CN only.
    const std::pair<QString, bool> cases[] = {
        {"en", true},     {"en_US", true},       {"en-gb", true}, {"en_Latn_US", true},
        {"zh_CN", true},  {"zh_cn", true},       {"zh-CN", true}, {"zh", false},
        {"zh_TW", false}, {"zh_Hans_CN", false}, {"ZH_CN", false}, {"fr", false},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(initializeMessages(name), expected) << name.toStdString();
    }
}

// The instance obtained under Chinese changes its answers with each later load, which shows that
// the text is looked up at call time and not stored when the instance is made.
TEST(AppLocalizationsTest, SwitchingBackAndForthKeepsBothTablesAndOldInstancesFollow) {
    const AppLocalizations before = AppLocalizations::load(localeWithCountry("zh", "CN"));
    EXPECT_EQ(before.confirm(), QStringLiteral("确定"));
    const AppLocalizations after = AppLocalizations::load(locale("en"));
    EXPECT_EQ(before.confirm(), QStringLiteral("Confirm"));
    EXPECT_EQ(after.confirm(), QStringLiteral("Confirm"));
    EXPECT_TRUE(messageLookup().hasTable(QStringLiteral("zh_CN")));
    AppLocalizations::load(localeWithCountry("zh", "CN"));
    EXPECT_EQ(before.confirm(), QStringLiteral("确定"));
    // A locale without a table turns every text English, although the Chinese table stays.
    AppLocalizations::load(localeWithCountry("zh", "TW"));
    EXPECT_EQ(before.confirm(), QStringLiteral("Confirm"));
    // The count 1 must give the singular, so the English fallback chooses plural forms too.
    EXPECT_EQ(before.daysAgo(1), QStringLiteral("1 day ago"));
}

TEST(AppLocalizationsTest, GlobalAndViewAccessAnswerInTheCurrentLocale) {
    AppLocalizations::load(localeWithCountry("zh", "CN"));
    // The reference is kept across the second load below, and must then answer "Exit" without
    // being fetched again.
    const AppLocalizations& global = appLocalizations();
    EXPECT_EQ(&global, &appLocalizations());
    QWidget view;
    // A bare widget with no parent still finds the global instance.
    EXPECT_EQ(AppLocalizations::maybeOf(&view), &global);
    EXPECT_EQ(AppLocalizations::of(&view).exitApp(), QStringLiteral("退出"));
    AppLocalizations::load(locale("en"));
    EXPECT_EQ(global.exitApp(), QStringLiteral("Exit"));
}

TEST(AppLocalizationsTest, LookupByKeyAnswersPlainKeysInTheCurrentLocale) {
    AppLocalizations::load(localeWithCountry("zh", "CN"));
    EXPECT_EQ(AppLocalizations::lookup(u"forceUpdateTitle"), QStringLiteral("需要更新"));
    EXPECT_EQ(AppLocalizations::lookup(u"about"), QStringLiteral("关于"));
    // Here zh_CN is the key of a message, the language's name in a menu of texts, and not a locale
    // to load.
    EXPECT_EQ(AppLocalizations::lookup(u"zh_CN"), QStringLiteral("中文简体"));
    EXPECT_EQ(AppLocalizations::lookup(u"yearly"), QStringLiteral("年付"));
    AppLocalizations::load(locale("en"));
    EXPECT_EQ(AppLocalizations::lookup(u"forceUpdateOpenUrlFailed"),
              QStringLiteral("Unable to open the download link. Please try again."));
    // A key whose message needs an argument gives no value, the same answer as an unknown or empty
    // key, so a caller cannot tell these apart.
    EXPECT_EQ(AppLocalizations::lookup(u"daysAgo"), std::nullopt);
    EXPECT_EQ(AppLocalizations::lookup(u"noSuchKey"), std::nullopt);
    EXPECT_EQ(AppLocalizations::lookup(u""), std::nullopt);
}

// Support is wider than the set of tables: zh_TW and zh_Hant_TW are accepted for their language,
// although zh_TW has no table and shows English.
TEST(AppLocalizationDelegateTest, SupportsByLanguageOnly) {
    const AppLocalizationDelegate delegate;
    const std::pair<Locale, bool> cases[] = {
        {locale("en"), true},
        {localeWithCountry("en", "US"), true},
        {localeWithCountry("en", "GB"), true},
        {locale("zh"), true},
        {localeWithCountry("zh", "CN"), true},
        {localeWithCountry("zh", "TW"), true},
        {locale("zh", "Hans", "CN"), true},
        {locale("zh", "Hant", "TW"), true},
        {locale("fr"), false},
        {localeWithCountry("ja", "JP"), false},
        {locale(""), false},
    };
    for (const auto& [given, expected] : cases) {
        EXPECT_EQ(delegate.isSupported(given), expected) << given.toString().toStdString();
    }
    EXPECT_FALSE(delegate.shouldReload(AppLocalizationDelegate()));
    EXPECT_EQ(delegate.load(localeWithCountry("zh", "CN")).cancel(), QStringLiteral("取消"));
}

}  // namespace
}  // namespace novarel

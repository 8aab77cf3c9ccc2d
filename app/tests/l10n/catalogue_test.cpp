/*
 * Checks the message catalogue as a whole, then single messages in their final wording. The first
 * tests walk over the catalogue's keys and compare the English table, the Chinese table and the
 * English texts built into the accessors. The parameterized tests call accessors with arguments
 * under English, Chinese and a locale without a table. Accessors read the locale loaded last in
 * the process, so each test that uses them loads a locale first, and one instance serves for all
 * the locales. A change of wording or of the number of entries must be carried into the expected
 * values here.
 */
#include "l10n/app_localizations.h"
#include "l10n/message_catalogue.h"
#include "l10n/message_lookup.h"
#include "l10n_test_support.h"

#include <gtest/gtest.h>

#include <QSet>

#include <functional>

namespace novarel {
namespace {

using test::locale;
using test::localeWithCountry;

// Arguments that suit every entry: a count first, and integers read as text elsewhere.
const MessageArgs anyArgs{qint64(7), qint64(7), qint64(7)};

// Tells whether the text has at least one character from U+4E00 to U+9FFF, the main block of
// Chinese characters. Chinese punctuation lies outside it: the comma U+FF0C alone does not count,
// while 取 (U+53D6) does. Empty text gives false.
bool hasHan(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
    }
    return false;
}

TEST(CatalogueTest, BothTablesHoldEveryKeyWithANonBlankText) {
    const QStringList& keys = AppLocalizations::catalogueKeys();
    const QSet<QString> keySet(keys.begin(), keys.end());
    for (const MessageTable* table : {&englishMessageTable(), &simplifiedChineseMessageTable()}) {
        const QStringList tableKeys = table->keys();
        // Comparing sets catches both a key missing from a table and an extra one, whatever order
        // the table lists its keys in.
        EXPECT_EQ(QSet<QString>(tableKeys.begin(), tableKeys.end()), keySet);
        for (const QString& key : keys) {
            const auto text = table->apply(key, anyArgs);
            // ASSERT stops the test here, since the next line dereferences the value.
            ASSERT_TRUE(text.has_value()) << key.toStdString();
            EXPECT_FALSE(text->trimmed().isEmpty()) << key.toStdString();
        }
    }
}

TEST(CatalogueTest, KeysAreUniqueAndInCharacterCodeOrder) {
    const QStringList& keys = AppLocalizations::catalogueKeys();
    // The exact counts change with each entry added or removed. Of the 547 keys, 512 answer a
    // lookup by key alone; the other 35 give no value, as daysAgo does because it needs a count.
    EXPECT_EQ(keys.size(), 547);
    for (qsizetype i = 1; i < keys.size(); ++i) {
        // Strictly less, so equal neighbours fail too and the keys are proven unique. The
        // comparison goes by bytes, which puts capital letters before small ones.
        EXPECT_LT(keys[i - 1].toStdString(), keys[i].toStdString());
    }
    qsizetype plain = 0;
    // has_value() adds 1 for a key with a plain text and 0 for the others.
    for (const QString& key : keys) plain += AppLocalizations::lookup(key).has_value();
    EXPECT_EQ(plain, 512);
}

TEST(CatalogueTest, ChineseTextsAreTranslatedAndEnglishTextsAreNot) {
    // Only names of outside things stay as they are.
    const QSet<QString> keptInEnglish{QStringLiteral("dns"), QStringLiteral("fallback"), QStringLiteral("tun")};
    for (const QString& key : AppLocalizations::catalogueKeys()) {
        // Dereferenced without a check: this relies on both tables holding every key, which the
        // first test of this file establishes.
        const QString chinese = *simplifiedChineseMessageTable().apply(key, anyArgs);
        const QString english = *englishMessageTable().apply(key, anyArgs);
        EXPECT_FALSE(hasHan(english)) << key.toStdString();
        // A kept key must have exactly the same text in both languages, so giving one of them a
        // Chinese text means taking it off the list.
        if (keptInEnglish.contains(key)) {
            EXPECT_EQ(chinese, english) << key.toStdString();
        } else {
            EXPECT_TRUE(hasHan(chinese)) << key.toStdString() << ": " << chinese.toStdString();
        }
    }
}

// The English texts exist twice, in the English table and inside the accessors. With no table in
// use the lookup gives the accessor's copy, and this test keeps the two from drifting apart.
TEST(CatalogueTest, EveryPlainAccessorCarriesTheEnglishTableText) {
    AppLocalizations::load(locale("fr"));  // no table: every accessor answers with its own text
    for (const QString& key : AppLocalizations::catalogueKeys()) {
        const auto fallback = AppLocalizations::lookup(key);
        if (!fallback) continue;
        EXPECT_EQ(*fallback, *englishMessageTable().apply(key, {})) << key.toStdString();
    }
    // With the Chinese table in use the same lookup must give the table's text, which shows that
    // each accessor asks for its own key.
    AppLocalizations::load(localeWithCountry("zh", "CN"));
    for (const QString& key : AppLocalizations::catalogueKeys()) {
        if (const auto text = AppLocalizations::lookup(key)) {
            EXPECT_EQ(*text, *simplifiedChineseMessageTable().apply(key, {})) << key.toStdString();
        }
    }
}

// auto and register are C++ keywords, so their accessors end in an underscore. The key does not: a
// lookup finds "register" and knows nothing of "register_".
TEST(CatalogueTest, KeywordKeysKeepTheirKeyText) {
    AppLocalizations::load(locale("en"));
    const AppLocalizations l10n;
    EXPECT_EQ(l10n.auto_(), QStringLiteral("Auto"));
    EXPECT_EQ(l10n.register_(), QStringLiteral("Register"));
    EXPECT_EQ(l10n.min_(), QStringLiteral("Min"));
    EXPECT_EQ(AppLocalizations::lookup(u"register"), QStringLiteral("Register"));
    EXPECT_EQ(AppLocalizations::lookup(u"register_"), std::nullopt);
}

// One message with arguments and its expected wording in both languages.
struct ArgumentCase {
    const char* name;
    // A function and not a finished text, so that it runs again after each load. A label taken
    // from another accessor then follows the locale: l.rule() inserts "Rule" in the English run
    // and 规则 in the Chinese one.
    std::function<QString(const AppLocalizations&)> text;
    QString english;
    QString chinese;

    // gtest finds this function by its name and uses it to print the parameter in test listings
    // and failures.
    friend void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }
};

class ArgumentMessageTest : public ::testing::TestWithParam<ArgumentCase> {};

// The locale without a table comes after Chinese on purpose: the Chinese table is still registered
// then, and must not be used for zh_TW.
TEST_P(ArgumentMessageTest, FormsTheTextInEachLanguage) {
    const ArgumentCase& c = GetParam();
    const AppLocalizations l10n;
    AppLocalizations::load(locale("en"));
    EXPECT_EQ(c.text(l10n), c.english);
    AppLocalizations::load(localeWithCountry("zh", "CN"));
    EXPECT_EQ(c.text(l10n), c.chinese);
    AppLocalizations::load(localeWithCountry("zh", "TW"));  // no table: the accessor's English
    EXPECT_EQ(c.text(l10n), c.english);
}

// The currency mark is part of what the caller passes in, so it appears unchanged in both
// languages.
const QString yen = QStringLiteral("\u00A5");

// The name of a case becomes part of the test's name, so it must be unique and made of letters,
// digits and underscores. Several cases pin the edges: an empty argument leaves the text ending in
// a space, numbers get no grouping (12345, not 12,345), a negative number is shown as it is, and
// messages without plural forms keep one wording, as in "1 days left".
INSTANTIATE_TEST_SUITE_P(
    Catalogue, ArgumentMessageTest,
    ::testing::Values(
        ArgumentCase{"availableCommissionAmount",
                     [](const AppLocalizations& l) { return l.availableCommissionAmount(yen + "12.50"); },
                     "Available commission: " + yen + "12.50", QStringLiteral("可用佣金：") + yen + "12.50"},
        ArgumentCase{"ruleFieldSeparatorTip",
                     [](const AppLocalizations& l) { return l.ruleFieldSeparatorTip(QStringLiteral("X")); },
                     "X cannot contain a comma or a line break", QStringLiteral("X不能包含逗号或换行")},
        ArgumentCase{"couponValidEmpty", [](const AppLocalizations& l) { return l.couponValid(QString()); },
                     "Coupon valid: ", QStringLiteral("优惠码有效: ")},
        ArgumentCase{"daysLeftOne", [](const AppLocalizations& l) { return l.daysLeft(1); }, "1 days left",
                     QStringLiteral("剩余 1 天")},
        ArgumentCase{"deleteMultipTip", [](const AppLocalizations& l) { return l.deleteMultipTip(l.rule()); },
                     "Are you sure you want to delete the selected Rule?", QStringLiteral("确定删除选中的规则吗？")},
        ArgumentCase{"deleteTip", [](const AppLocalizations& l) { return l.deleteTip(l.colorSchemes()); },
                     "Are you sure you want to delete the current Color schemes?",
                     QStringLiteral("确定删除当前配色方案吗？")},
        ArgumentCase{"details", [](const AppLocalizations& l) { return l.details(l.connection()); },
                     "Connection details", QStringLiteral("连接详情")},
        ArgumentCase{"emptyTip", [](const AppLocalizations& l) { return l.emptyTip(l.key()); }, "Key cannot be empty",
                     QStringLiteral("键不能为空")},
        ArgumentCase{"existsTip", [](const AppLocalizations& l) { return l.existsTip(l.value()); },
                     "Current Value already exists", QStringLiteral("值当前已存在")},
        ArgumentCase{"minWithdrawAmountHint",
                     [](const AppLocalizations& l) { return l.minWithdrawAmountHint(QStringLiteral("$5.00")); },
                     "Minimum withdrawal amount: $5.00", QStringLiteral("最低提现金额：$5.00")},
        ArgumentCase{"nullTip", [](const AppLocalizations& l) { return l.nullTip(l.proxies()); }, "No Proxies yet",
                     QStringLiteral("暂无代理")},
        ArgumentCase{"numberTip", [](const AppLocalizations& l) { return l.numberTip(l.mixedPort()); },
                     "Mixed Port must be a number", QStringLiteral("混合端口必须为数字")},
        ArgumentCase{"orderAmountWithDate",
                     [](const AppLocalizations& l) {
                         // The mark and the amount are separate arguments that the message joins
                         // without a space, followed by a middle dot and the date.
                         return l.orderAmountWithDate(yen, QStringLiteral("12.50"), QStringLiteral("2024-03-01"));
                     },
                     "Order amount " + yen + "12.50 \u00B7 2024-03-01",
                     QStringLiteral("订单金额 ") + yen + QStringLiteral("12.50 \u00B7 2024-03-01")},
        ArgumentCase{"orderNumberValue", [](const AppLocalizations& l) { return l.orderNumberValue("2024A"); },
                     "Order No: 2024A", QStringLiteral("订单号: 2024A")},
        ArgumentCase{"portTip", [](const AppLocalizations& l) { return l.portTip(l.mixedPort()); },
                     "Mixed Port must be between 1024 and 49151",
                     QStringLiteral("混合端口 必须在 1024 到 49151 之间")},
        ArgumentCase{"refreshException", [](const AppLocalizations& l) { return l.refreshException("timeout"); },
                     "Refresh failed: timeout", QStringLiteral("刷新异常: timeout")},
        ArgumentCase{"retryAfterSecondsNegative", [](const AppLocalizations& l) { return l.retryAfterSeconds(-3); },
                     "Retry in -3s", QStringLiteral("-3s 后重试")},
        ArgumentCase{"stockLabelNoGrouping", [](const AppLocalizations& l) { return l.stockLabel(12345); },
                     "Stock 12345", QStringLiteral("库存 12345")},
        ArgumentCase{"tapMoreTimesOne", [](const AppLocalizations& l) { return l.tapMoreTimesToCopyLogs(1); },
                     "Tap 1 more times", QStringLiteral("再点击 1 次")},
        ArgumentCase{"urlTip", [](const AppLocalizations& l) { return l.urlTip(l.testUrl()); },
                     "Test url must be a url", QStringLiteral("测速链接必须为URL")},
        ArgumentCase{"usedPercent", [](const AppLocalizations& l) { return l.usedPercent("42.5"); }, "Used 42.5%",
                     QStringLiteral("已用 42.5%")},
        ArgumentCase{"withdrawBelowMinAmount",
                     [](const AppLocalizations& l) { return l.withdrawBelowMinAmount(yen + "100.00"); },
                     "The withdrawal amount must be at least " + yen + "100.00",
                     QStringLiteral("提现金额不能低于 ") + yen + "100.00"},
        // An argument is inserted as it is, never read as a form itself.
        ArgumentCase{"argumentLooksLikeAForm",
                     [](const AppLocalizations& l) { return l.nullTip(QStringLiteral("{label} %1 \u0001" "0")); },
                     QStringLiteral("No {label} %1 \u0001" "0 yet"), QStringLiteral("暂无{label} %1 \u0001" "0")}),
    [](const ::testing::TestParamInfo<ArgumentCase>& info) { return std::string(info.param.name); });

// One call of a message that takes a count, with the wording expected in both languages.
struct CountCase {
    const char* name;
    // A pointer to the accessor itself, which works because the count accessors listed below share
    // this signature.
    QString (AppLocalizations::*message)(qint64) const;
    qint64 count;
    QString english;
    QString chinese;

    friend void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }
};

class CountMessageTest : public ::testing::TestWithParam<CountCase> {};

// The last load checks the plural forms inside the accessor, which are separate from those of the
// English table. Both must choose the same form for the same count.
TEST_P(CountMessageTest, ChoosesTheFormByCount) {
    const CountCase& c = GetParam();
    const AppLocalizations l10n;
    AppLocalizations::load(locale("en"));
    // The inner parentheses are needed, since a call binds more tightly than the .* operator.
    EXPECT_EQ((l10n.*c.message)(c.count), c.english);
    AppLocalizations::load(localeWithCountry("zh", "CN"));
    EXPECT_EQ((l10n.*c.message)(c.count), c.chinese);
    AppLocalizations::load(locale("ja"));  // no table: the accessor's own English forms
    EXPECT_EQ((l10n.*c.message)(c.count), c.english);
}

// In English only the count 1 takes the singular; 0, -1 and 1000 all take the other form, and 1000
// is written without grouping. Chinese has the same wording for each count. The names must differ
// and be valid in a test name.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, CountMessageTest,
    ::testing::Values(
        CountCase{"daysOne", &AppLocalizations::daysAgo, 1, "1 day ago", QStringLiteral("1 天前")},
        CountCase{"daysZero", &AppLocalizations::daysAgo, 0, "0 days ago", QStringLiteral("0 天前")},
        CountCase{"daysTwo", &AppLocalizations::daysAgo, 2, "2 days ago", QStringLiteral("2 天前")},
        CountCase{"daysNegative", &AppLocalizations::daysAgo, -1, "-1 days ago", QStringLiteral("-1 天前")},
        CountCase{"daysMany", &AppLocalizations::daysAgo, 1000, "1000 days ago", QStringLiteral("1000 天前")},
        CountCase{"hoursOne", &AppLocalizations::hoursAgo, 1, "1 hour ago", QStringLiteral("1 小时前")},
        CountCase{"hoursMany", &AppLocalizations::hoursAgo, 23, "23 hours ago", QStringLiteral("23 小时前")},
        CountCase{"minutesOne", &AppLocalizations::minutesAgo, 1, "1 minute ago", QStringLiteral("1 分钟前")},
        CountCase{"minutesMany", &AppLocalizations::minutesAgo, 30, "30 minutes ago", QStringLiteral("30 分钟前")},
        CountCase{"monthsOne", &AppLocalizations::monthsAgo, 1, "1 month ago", QStringLiteral("1 个月前")},
        CountCase{"monthsMany", &AppLocalizations::monthsAgo, 11, "11 months ago", QStringLiteral("11 个月前")},
        CountCase{"yearsOne", &AppLocalizations::yearsAgo, 1, "1 year ago", QStringLiteral("1 年前")},
        CountCase{"yearsMany", &AppLocalizations::yearsAgo, 3, "3 years ago", QStringLiteral("3 年前")}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

// Pins texts that look like slips but that other code may build on, such as odd spacing, a small
// first letter or two messages with the same wording.
TEST(CatalogueTest, TextsOfUnusualForm) {
    const AppLocalizations l10n;
    AppLocalizations::load(locale("en"));
    EXPECT_EQ(l10n.preferH3Desc(), QStringLiteral("Prioritize the use of DOH's http/3"));
    // The English text starts with its own space, because callers put the number directly in front
    // of it. The Chinese text has none, giving 12个条目.
    EXPECT_EQ(QString::number(12) + l10n.entries(), QStringLiteral("12 entries"));
    EXPECT_EQ(l10n.expand(), l10n.standard());
    EXPECT_EQ(l10n.tip(), QStringLiteral("tip"));
    EXPECT_EQ(l10n.justNow(), QStringLiteral("Just now"));
    AppLocalizations::load(localeWithCountry("zh", "CN"));
    EXPECT_EQ(QString::number(12) + l10n.entries(), QStringLiteral("12个条目"));
    EXPECT_EQ(l10n.fromPerMonth(), QStringLiteral(" /月起"));
    // Different keys may share a text in one language, so a text cannot be traced back to its key.
    EXPECT_EQ(l10n.tight(), l10n.shrink());
    EXPECT_EQ(l10n.ticketStatusOpen(), l10n.processing());
    EXPECT_EQ(l10n.show(), QStringLiteral("显示主界面"));
    EXPECT_EQ(l10n.resetTip(), QStringLiteral("确定要重置吗?"));
    EXPECT_EQ(l10n.zh_CN(), QStringLiteral("中文简体"));
    // The names of the languages are messages themselves and are translated: under Chinese, en()
    // reads 英语.
    EXPECT_EQ(l10n.en(), QStringLiteral("英语"));
    EXPECT_EQ(l10n.justNow(), QStringLiteral("刚刚"));
}

}  // namespace
}  // namespace novarel

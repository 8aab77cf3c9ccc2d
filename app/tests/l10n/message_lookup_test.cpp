/*
 * Checks how a locale name leads to a message table and how a table turns a key and arguments into
 * text. MessageLookup tidies names, tries shorter or renamed forms, and falls back to the English
 * text passed by the caller when no entry is found. The fixture gives each test an empty lookup
 * and two small tables, which a test registers through a callback from name to table. The default
 * locale then decides which table answers message() and plural().
 */
#include "l10n/message_lookup.h"
#include "l10n_test_support.h"

#include <gtest/gtest.h>

#include <QSet>

namespace novarel {
namespace {

struct NameCase {
    QString name;
    QString canonical;
    QString shortName;
};

TEST(MessageLookupTest, CanonicalAndShortFormsOfLocaleNames) {
    // Canonical form fixes the separator and the region's case but leaves the language as written:
    // "en-gb" gives "en_GB", while "ZH_CN" stays as it is. The short form is the language in lower
    // case, so "ZH_CN" gives "zh". Names with a script or a three-letter language pass through
    // unchanged.
    const NameCase cases[] = {
        {"en", "en", "en"},
        {"EN", "EN", "en"},
        {"en_us", "en_US", "en"},
        {"en-gb", "en_GB", "en"},
        {"zh-cn", "zh_CN", "zh"},
        {"zh_CN", "zh_CN", "zh"},
        {"ZH_CN", "ZH_CN", "zh"},
        {"zh_Hans_CN", "zh_Hans_CN", "zh"},
        {"en_Latn_US", "en_Latn_US", "en"},
        {"es_419", "es_419", "es"},
        {"fil_PH", "fil_PH", "fil"},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(MessageLookup::canonicalizedLocale(c.name), c.canonical) << c.name.toStdString();
        EXPECT_EQ(MessageLookup::shortLocale(c.name), c.shortName) << c.name.toStdString();
    }
}

TEST(MessageLookupTest, VerificationFindsTheTwoTablesOnlyForTheirNames) {
    const QSet<QString> names{QStringLiteral("en"), QStringLiteral("zh_CN")};
    // Stands in for the set of registered tables; verifiedLocale() asks it about candidate names.
    auto exists = [&](const QString& name) { return names.contains(name); };
    // A name may shrink to its language but never grows a country. "en_Latn_US" reaches "en",
    // whereas "zh" and "zh_TW" find nothing, since there is no table called plain "zh". "ZH_CN"
    // fails too, because its language keeps its capitals and the short form "zh" has no table.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {"en", "en"},
        {"EN", "en"},
        {"en_US", "en"},
        {"en-gb", "en"},
        {"en_Latn_US", "en"},
        {"zh_CN", "zh_CN"},
        {"zh_cn", "zh_CN"},
        {"zh-CN", "zh_CN"},
        {"zh", std::nullopt},
        {"zh_TW", std::nullopt},
        {"zh_HK", std::nullopt},
        {"zh_Hans_CN", std::nullopt},
        {"zh_Hant_TW", std::nullopt},
        {"ZH_CN", std::nullopt},
        {"fr", std::nullopt},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(MessageLookup::verifiedLocale(name, exists), expected) << name.toStdString();
    }
}

TEST(MessageLookupTest, VerificationTriesRenamedLanguageCodes) {
    // Accepts just the newer code, so "iw_IL" can succeed only by way of the renaming from "iw" to
    // "he".
    auto hebrewOnly = [](const QString& name) { return name == u"he"; };
    EXPECT_EQ(MessageLookup::verifiedLocale(QStringLiteral("iw_IL"), hebrewOnly), QStringLiteral("he"));
}

class FreshLookupTest : public ::testing::Test {
protected:
    FreshLookupTest() {
        english.addText(QStringLiteral("cancel"), QStringLiteral("Cancel"));
        // The escape takes exactly four hex digits, so the literal holds the character U+0001
        // followed by the digit 0. That pair marks the place of argument 0: with 5 as the argument
        // the form reads "5 days ago".
        english.addCountForms(QStringLiteral("daysAgo"), MessageTable::parseForm(u"1 day ago"),
                              MessageTable::parseForm(u"\u00010 days ago"));
        chinese.addText(QStringLiteral("cancel"), QStringLiteral("取消"));
        // No entry for "save" and none for "daysAgo": a table that lacks keys.
    }

    // Matches exact names and answers null for others, which lets a test see under which form of a
    // name addLocale() asks for a table.
    const MessageTable* find(const QString& name) const {
        if (name == u"en") return &english;
        if (name == u"zh_CN") return &chinese;
        return nullptr;
    }

    MessageLookup lookup;
    // The lookup hands out pointers to these members, so tests can compare currentTable() by
    // address.
    MessageTable english;
    MessageTable chinese;
};

TEST_F(FreshLookupTest, WithoutTablesEveryTextIsEnglishAndTheDefaultLocaleBecomesEnUS) {
    EXPECT_TRUE(lookup.isEmpty());
    EXPECT_EQ(lookup.message(QStringLiteral("Cancel"), QStringLiteral("cancel"), {}), QStringLiteral("Cancel"));
    // Without a table the count chooses between the caller's two texts. The second one, "1 days
    // ago", would show up if 1 were not treated as singular.
    EXPECT_EQ(lookup.plural(1, "1 day ago", "1 days ago", QStringLiteral("daysAgo"), {qint64(1)}),
              QStringLiteral("1 day ago"));
    // Nothing has set a default locale at this point, so the value comes from the lookup itself.
    EXPECT_EQ(lookup.defaultLocale(), QStringLiteral("en_US"));
}

TEST_F(FreshLookupTest, AMissingEntryAnswersWithTheEnglishTextOfTheCaller) {
    lookup.addLocale(QStringLiteral("zh_CN"), [this](const QString& n) { return find(n); });
    lookup.setDefaultLocale(QStringLiteral("zh_CN"));
    EXPECT_EQ(lookup.message("Cancel", QStringLiteral("cancel"), {}), QStringLiteral("取消"));
    EXPECT_EQ(lookup.message("Save", QStringLiteral("save"), {}), QStringLiteral("Save"));
    // The Chinese table has no "daysAgo", so the caller's English forms are used: 1 takes the
    // first text and 0 takes the second.
    EXPECT_EQ(lookup.plural(1, "1 day ago", "1 days ago", QStringLiteral("daysAgo"), {qint64(1)}),
              QStringLiteral("1 day ago"));
    EXPECT_EQ(lookup.plural(0, "1 day ago", "0 days ago", QStringLiteral("daysAgo"), {qint64(0)}),
              QStringLiteral("0 days ago"));
}

TEST_F(FreshLookupTest, RegistrationUnderNameAndCanonicalFormKeepsTheFirstTable) {
    // The callback knows "zh_CN" and not "zh-cn", so this registration works only because the
    // canonical form is used to fetch the table. Afterwards both spellings lead to it.
    lookup.addLocale(QStringLiteral("zh-cn"), [this](const QString& n) { return find(n); });
    EXPECT_TRUE(lookup.hasTable(QStringLiteral("zh-cn")));
    EXPECT_TRUE(lookup.hasTable(QStringLiteral("zh_CN")));

    // A second registration under a name that has a table changes nothing.
    lookup.addLocale(QStringLiteral("zh-cn"), [this](const QString&) { return &english; });
    lookup.setDefaultLocale(QStringLiteral("zh-cn"));
    // An English answer here would mean that the second callback had replaced the first table.
    EXPECT_EQ(lookup.message("Cancel", QStringLiteral("cancel"), {}), QStringLiteral("取消"));

    // A name whose canonical form has no table registers nothing.
    lookup.addLocale(QStringLiteral("fr"), [this](const QString& n) { return find(n); });
    EXPECT_FALSE(lookup.hasTable(QStringLiteral("fr")));
}

TEST_F(FreshLookupTest, TheDefaultLocaleFindsItsTableThroughVerification) {
    lookup.addLocale(QStringLiteral("en"), [this](const QString& n) { return find(n); });
    lookup.addLocale(QStringLiteral("zh_CN"), [this](const QString& n) { return find(n); });
    // Null stands for a locale without a table. "zh_TW" does not borrow the zh_CN table, unlike
    // the resolving of preferred locales, which does map it to Chinese.
    const std::pair<QString, const MessageTable*> cases[] = {
        {"en_US", &english}, {"en-gb", &english}, {"zh_cn", &chinese}, {"zh_TW", nullptr},
        {"zh", nullptr},     {"fr", nullptr},
    };
    for (const auto& [name, table] : cases) {
        lookup.setDefaultLocale(name);
        EXPECT_EQ(lookup.currentTable(), table) << name.toStdString();
    }
    lookup.setDefaultLocale(QStringLiteral("en_US"));
    // The caller's texts are deliberately different from the table's, so "1 day ago" can come only
    // from the table.
    EXPECT_EQ(lookup.plural(1, "one", "other", QStringLiteral("daysAgo"), {qint64(1)}), QStringLiteral("1 day ago"));
    EXPECT_EQ(lookup.plural(5, "one", "other", QStringLiteral("daysAgo"), {qint64(5)}), QStringLiteral("5 days ago"));
}

TEST_F(FreshLookupTest, ATableAddedAfterTheLocaleWasLookedUpIsFound) {
    lookup.addLocale(QStringLiteral("en"), [this](const QString& n) { return find(n); });
    lookup.setDefaultLocale(QStringLiteral("zh_CN"));
    // This lookup misses, because just English is registered. The miss must not be remembered, or
    // the table added on the next line would stay unused.
    EXPECT_EQ(lookup.message("Cancel", QStringLiteral("cancel"), {}), QStringLiteral("Cancel"));
    lookup.addLocale(QStringLiteral("zh_CN"), [this](const QString& n) { return find(n); });
    EXPECT_EQ(lookup.message("Cancel", QStringLiteral("cancel"), {}), QStringLiteral("取消"));
    lookup.setDefaultLocale(QStringLiteral("en"));
    EXPECT_EQ(lookup.currentTable(), &english);
}

TEST(MessageTableTest, ArgumentsThatDoNotFitGiveNoText) {
    MessageTable table;
    table.addForm(QStringLiteral("pair"), MessageTable::parseForm(u"\u00010 and \u00011"));
    table.addCountForms(QStringLiteral("count"), MessageTable::parseForm(u"one"), MessageTable::parseForm(u"\u00010"));
    // Arguments may be strings or integers, and a negative integer keeps its sign.
    EXPECT_EQ(table.apply(QStringLiteral("pair"), {QStringLiteral("a"), qint64(-2)}), QStringLiteral("a and -2"));
    // The form needs argument 1 as well, and a gap gives no text at all instead of a half-filled
    // one.
    EXPECT_EQ(table.apply(QStringLiteral("pair"), {QStringLiteral("a")}), std::nullopt);
    // A counted entry needs an integer first argument to choose its form, so the string "1" is
    // refused, as is an empty list.
    EXPECT_EQ(table.apply(QStringLiteral("count"), {QStringLiteral("1")}), std::nullopt);
    EXPECT_EQ(table.apply(QStringLiteral("count"), {}), std::nullopt);
    EXPECT_EQ(table.apply(QStringLiteral("missing"), {}), std::nullopt);
}

}  // namespace
}  // namespace novarel

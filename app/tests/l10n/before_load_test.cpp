// Runs in a process of its own: nothing may load a locale before these checks.
#include "l10n/app_localizations.h"
#include "l10n/message_catalogue.h"
#include "l10n/message_lookup.h"
#include "l10n_test_support.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <stdexcept>

namespace novarel {
namespace {

// The order inside this test matters. The lookup must still be empty at the start, so the load
// that ends this state comes last.
TEST(BeforeLoadTest, EveryTextIsEnglishAndNoInstanceExists) {
    ASSERT_TRUE(messageLookup().isEmpty());
    for (const QString& key : AppLocalizations::catalogueKeys()) {
        // Keys that need arguments give no value and are skipped, which is why the table can be
        // asked with an empty argument list.
        if (const auto text = AppLocalizations::lookup(key)) {
            EXPECT_EQ(*text, *englishMessageTable().apply(key, {})) << key.toStdString();
        }
    }
    const AppLocalizations l10n;
    EXPECT_EQ(l10n.daysAgo(1), QStringLiteral("1 day ago"));
    EXPECT_EQ(l10n.daysAgo(3), QStringLiteral("3 days ago"));
    EXPECT_EQ(l10n.emptyTip(l10n.key()), QStringLiteral("Key cannot be empty"));
    EXPECT_EQ(messageLookup().defaultLocale(), QStringLiteral("en_US"));

    EXPECT_EQ(AppLocalizations::current(), nullptr);
    QWidget view;
    EXPECT_EQ(AppLocalizations::maybeOf(&view), nullptr);
    // With no instance, maybeOf answers null while of and the global accessor throw, so only
    // maybeOf suits code that may run before a load.
    EXPECT_THROW(AppLocalizations::of(&view), std::logic_error);
    EXPECT_THROW(appLocalizations(), std::logic_error);

    AppLocalizations::load(test::localeWithCountry("zh", "CN"));
    EXPECT_NE(AppLocalizations::current(), nullptr);
    EXPECT_EQ(appLocalizations().cancel(), QStringLiteral("取消"));
}

}  // namespace
}  // namespace novarel

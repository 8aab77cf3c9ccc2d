/*
 * Pins down how the settings pages judge typed text: what counts as a whole number, a url, a
 * filled field and a usable port, and the exact English message for each refusal. The rules build
 * on each other, since number and port checks accept the same signs and surrounding blanks as the
 * parser and refuse what it refuses. Port checks take the texts of all five port fields together,
 * because a field's verdict also depends on the others. The fixture loads the English messages
 * before the first test, and the expected texts are literal, so a changed translation fails here
 * too.
 */
#include "pages/settings/validators.h"

#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

#include <limits>

namespace novarel::settings {
namespace {

// The error functions build their messages from the loaded localisation, so it is loaded once for
// the suite; the tests share no other state and can run in any order.
class Validators : public ::testing::Test {
protected:
    static void SetUpTestSuite() { AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt}); }
};

TEST_F(Validators, WholeNumbersParseWithSignsAndBlanksAndNeverWrap) {
    struct Case {
        const char *text;
        std::optional<std::int64_t> value;
    };
    // The rows around the 64-bit limits sit in pairs: 9223372036854775807 is the largest value
    // that parses, and one more must give no value instead of wrapping to a negative number.
    const Case cases[] = {
        {"0", 0},
        {"30", 30},
        {"-5", -5},
        {"+80", 80},
        {" 80 ", 80},
        {"\t08080\n", 8080},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"1.5", std::nullopt},
        {"abc", std::nullopt},
        {"1 2", std::nullopt},
        {"+-1", std::nullopt},
        {"0x10", std::nullopt},
        {"１２", std::nullopt}, // full-width digits are no decimal digits here
    };
    // Decoding as UTF-8 matters for the full-width row, whose digits take several bytes each.
    for (const auto &c : cases) EXPECT_EQ(parseWholeNumber(QString::fromUtf8(c.text)), c.value) << c.text;
}

// The check is case-sensitive and anchored at the first character, so a leading blank fails while
// a trailing one passes. Only http, https and ftp appear among the accepted schemes.
TEST_F(Validators, UrlsNeedALowerCaseSchemeAtTheVeryStart) {
    EXPECT_TRUE(isUrl(QStringLiteral("https://example.com")));
    EXPECT_TRUE(isUrl(QStringLiteral("http://a")));
    EXPECT_TRUE(isUrl(QStringLiteral("ftp://files.example.com/x ")));
    EXPECT_FALSE(isUrl(QStringLiteral("HTTPS://example.com")));
    EXPECT_FALSE(isUrl(QStringLiteral(" https://example.com")));
    EXPECT_FALSE(isUrl(QStringLiteral("example.com")));
    EXPECT_FALSE(isUrl(QStringLiteral("file:///etc/passwd")));
    EXPECT_FALSE(isUrl(QStringLiteral("javascript://x")));

    // The label becomes the start of the message, so callers pass the field's visible name. An
    // empty text gets its own message before the url check has a say.
    const QString label = QStringLiteral("Test url");
    EXPECT_EQ(urlError(QString(), label), std::optional<QString>(QStringLiteral("Test url cannot be empty")));
    EXPECT_EQ(urlError(QStringLiteral("nope"), label), std::optional<QString>(QStringLiteral("Test url must be a url")));
    EXPECT_EQ(urlError(QStringLiteral("https://x"), label), std::nullopt);
}

TEST_F(Validators, NumbersAcceptAnyWholeNumberAndRefuseOverflow) {
    const QString label = QStringLiteral("Interval");
    EXPECT_EQ(numberError(QStringLiteral("0"), label), std::nullopt);
    EXPECT_EQ(numberError(QStringLiteral("-30"), label), std::nullopt);
    EXPECT_EQ(numberError(QString(), label), std::optional<QString>(QStringLiteral("Interval cannot be empty")));
    // A single blank is reported as "must be a number", not as empty: the emptiness check does not
    // trim, and the parser then finds no digits.
    for (const char *bad : {"abc", "1.5", " ", "99999999999999999999"})
        EXPECT_EQ(numberError(QString::fromUtf8(bad), label),
                  std::optional<QString>(QStringLiteral("Interval must be a number")))
            << bad;
    // Blanks are not empty for the plain check.
    EXPECT_EQ(notEmptyError(QStringLiteral("  "), label), std::nullopt);
}

// Builds the texts of all five port fields. Fields left out are "0", which means off, so a test
// names just the ports it cares about and the rest cannot conflict.
PortTexts ports(const char *mixed, const char *port = "0", const char *socks = "0", const char *redir = "0",
                const char *tproxy = "0") {
    return {QString::fromUtf8(mixed), QString::fromUtf8(port), QString::fromUtf8(socks), QString::fromUtf8(redir),
            QString::fromUtf8(tproxy)};
}

// For the mixed port zero is out of range, while the other ports may be zero to switch them off.
TEST_F(Validators, PortRangesAndZeroes) {
    const QString label = QStringLiteral("Mixed Port");
    const std::optional<QString> range = QStringLiteral("Mixed Port must be between 1024 and 49151");
    struct Case {
        const char *mixed;
        std::optional<QString> error;
    };
    // Order of the verdicts: empty first, then not a number, then range. 65536 parses and is out
    // of range, whereas 99999999999999999999 does not fit 64 bits and so counts as no number.
    const Case mixed[] = {
        {"1024", std::nullopt},
        {"49151", std::nullopt},
        {"+7890", std::nullopt},
        {" 7890 ", std::nullopt},
        {"07890", std::nullopt},
        {"0", range},
        {"1", range},
        {"1023", range},
        {"49152", range},
        {"65535", range},
        {"65536", range},
        {"-7890", range},
        {"+80", range},
        {" 80 ", range},
        {"", QStringLiteral("Mixed Port cannot be empty")},
        {"abc", QStringLiteral("Mixed Port must be a number")},
        {"99999999999999999999", QStringLiteral("Mixed Port must be a number")},
    };
    for (const auto &c : mixed)
        EXPECT_EQ(portFieldError(PortField::mixedPort, ports(c.mixed), label), c.error) << c.mixed;

    const QString socks = QStringLiteral("Socks Port");
    EXPECT_EQ(portFieldError(PortField::socksPort, ports("7890"), socks), std::nullopt) << "0 is off";
    // "-0" parses to 0, so it is off just like "0"; the comparison is on the value, not on the
    // text.
    EXPECT_EQ(portFieldError(PortField::socksPort, ports("7890", "0", "-0"), socks), std::nullopt);
    EXPECT_EQ(portFieldError(PortField::socksPort, ports("7890", "0", "08080"), socks), std::nullopt);
    EXPECT_EQ(portFieldError(PortField::socksPort, ports("7890", "0", "80"), socks),
              std::optional<QString>(QStringLiteral("Socks Port must be between 1024 and 49151")));
}

TEST_F(Validators, PortConflictsCompareNumbers) {
    const std::optional<QString> conflict = QStringLiteral("Please enter a different port");
    const QString label = QStringLiteral("x");
    // The same port written three ways is one port.
    EXPECT_EQ(portFieldError(PortField::socksPort, ports("7890", "0", "+7890"), label), conflict);
    // The conflict shows on both fields of the pair, whichever one is being checked.
    EXPECT_EQ(portFieldError(PortField::mixedPort, ports("7890", "0", "+7890"), label), conflict);
    EXPECT_EQ(portFieldError(PortField::redirPort, ports("7890", "0", "0", "07890"), label), conflict);
    EXPECT_EQ(portFieldError(PortField::tproxyPort, ports("7890", "0", "0", "0", " 7890"), label), conflict);
    // Zeroes never conflict, neither with each other nor with the mixed port's field.
    EXPECT_EQ(portFieldError(PortField::socksPort, ports("7890", "0", "0", "0", "0"), label), std::nullopt);
    EXPECT_EQ(portFieldError(PortField::mixedPort, ports("7890", "0", "0", "0", "0"), label), std::nullopt);
    // Different ports and texts that are no numbers do not conflict.
    EXPECT_EQ(portFieldError(PortField::mixedPort, ports("7890", "7891", "abc"), label), std::nullopt);
}

} // namespace
} // namespace novarel::settings

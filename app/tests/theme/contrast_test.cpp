// Text the app paints stays readable: every text colour on every background the screens put it
// on reaches a contrast of 4.5:1, for each preset theme colour and scheme variant, light and
// dark (pure black too); and a section heading made while the theme changes takes the colour
// of the theme that follows.
#include "common/color/color_scheme.h"
#include "models/settings.h"
#include "widgets/button/buttons.h"
#include "widgets/card/card.h"
#include "widgets/style/view_context.h"
#include "widgets/theme/theme.h"

#include "loop.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace novarel;
using namespace std::chrono_literals;

namespace {

constexpr double kReadable = 4.5;

// The relative luminance of an sRGB colour and the contrast ratio of two, as the
// accessibility guidelines define them (1 to 21).
double luminance(std::uint32_t argb) {
    const auto channel = [](std::uint32_t v) {
        const double c = static_cast<double>(v & 0xFFu) / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(argb >> 16) + 0.7152 * channel(argb >> 8) + 0.0722 * channel(argb);
}

double contrast(std::uint32_t a, std::uint32_t b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Pair {
    const char *text;
    std::uint32_t ColorScheme::*foreground;
    std::uint32_t ColorScheme::*background;
};

// The text roles of the screens over the backgrounds they are painted on: headings and body
// text on every surface level, links and text buttons on the page and on cards, each
// container's own content colour, messages and the snack bar.
std::vector<Pair> textPairs() {
    std::vector<Pair> pairs;
    for (auto background : {&ColorScheme::surface, &ColorScheme::surfaceContainerLowest,
                            &ColorScheme::surfaceContainerLow, &ColorScheme::surfaceContainer,
                            &ColorScheme::surfaceContainerHigh, &ColorScheme::surfaceContainerHighest}) {
        pairs.push_back({"body", &ColorScheme::onSurface, background});
        pairs.push_back({"heading", &ColorScheme::onSurfaceVariant, background});
        pairs.push_back({"link", &ColorScheme::primary, background});
    }
    pairs.push_back({"on primary", &ColorScheme::onPrimary, &ColorScheme::primary});
    pairs.push_back({"on primary container", &ColorScheme::onPrimaryContainer, &ColorScheme::primaryContainer});
    pairs.push_back({"on secondary container", &ColorScheme::onSecondaryContainer, &ColorScheme::secondaryContainer});
    pairs.push_back({"on tertiary container", &ColorScheme::onTertiaryContainer, &ColorScheme::tertiaryContainer});
    pairs.push_back({"error", &ColorScheme::error, &ColorScheme::surface});
    pairs.push_back({"on error", &ColorScheme::onError, &ColorScheme::error});
    pairs.push_back({"on error container", &ColorScheme::onErrorContainer, &ColorScheme::errorContainer});
    pairs.push_back({"snack bar", &ColorScheme::onInverseSurface, &ColorScheme::inverseSurface});
    return pairs;
}

struct Look {
    std::string name;
    ColorScheme scheme;
};

// Every preset theme colour in every scheme variant, light, dark and pure black.
std::vector<Look> looks() {
    std::vector<Look> out;
    for (const auto seed : defaultPrimaryColors()) {
        for (const auto variant : enumValues<SchemeVariant>()) {
            const auto argb = static_cast<std::uint32_t>(seed);
            const std::string name = QString::number(argb, 16).toStdString() + " " + std::string(enumName(variant));
            out.push_back({name + " light", generateColorScheme(argb, false, variant)});
            const ColorScheme dark = generateColorScheme(argb, true, variant);
            out.push_back({name + " dark", dark});
            out.push_back({name + " pure black", toPureBlack(dark, true)});
        }
    }
    return out;
}

} // namespace

TEST(ContrastTest, EveryTextColourIsReadableOnItsBackground) {
    for (const Look &look : looks()) {
        for (const Pair &pair : textPairs()) {
            const double ratio = contrast(look.scheme.*pair.foreground, look.scheme.*pair.background);
            EXPECT_GE(ratio, kReadable) << look.name << ": " << pair.text;
        }
    }
}

// Buttons, enabled or not, filled, tonal or text only: the label on the button's own fill, a
// text button's label on the page and on the cards (a balance card is a primary container).
TEST(ContrastTest, EveryButtonLabelIsReadableEnabledOrNot) {
    for (const Look &look : looks()) {
        const ColorScheme &s = look.scheme;
        for (const bool enabled : {true, false}) {
            for (const bool tonal : {false, true}) {
                const ButtonInk ink = filledButtonInk(s, tonal, enabled);
                EXPECT_GE(contrast(ink.content, ink.fill), kReadable)
                    << look.name << (tonal ? " tonal" : " filled") << (enabled ? "" : " disabled");
            }
            const ButtonInk text = textButtonInk(s, enabled);
            for (const auto background : {s.surface, s.surfaceContainerLow, s.surfaceContainer, s.surfaceContainerHigh,
                                          s.surfaceContainerHighest}) {
                EXPECT_GE(contrast(text.content, background), kReadable)
                    << look.name << " text button" << (enabled ? "" : " disabled");
            }
        }
    }
}

// Outlined buttons have no fill of their own: the label, enabled or not, is read against
// every colour a page or a card puts under it (a balance card is a primary container, a
// chosen card a secondary one).
TEST(ContrastTest, OutlinedButtonLabelsAreReadableOnEveryCardColour) {
    const struct {
        const char *name;
        std::uint32_t ColorScheme::*role;
    } unders[] = {
        {"surface", &ColorScheme::surface},
        {"lowest surface", &ColorScheme::surfaceContainerLowest},
        {"low surface", &ColorScheme::surfaceContainerLow},
        {"surface container", &ColorScheme::surfaceContainer},
        {"high surface", &ColorScheme::surfaceContainerHigh},
        {"highest surface", &ColorScheme::surfaceContainerHighest},
        {"primary container", &ColorScheme::primaryContainer},
        {"secondary container", &ColorScheme::secondaryContainer},
        {"tertiary container", &ColorScheme::tertiaryContainer},
        {"error container", &ColorScheme::errorContainer},
    };
    for (const Look &look : looks()) {
        const ColorScheme &s = look.scheme;
        for (const auto &under : unders) {
            for (const bool enabled : {true, false}) {
                const ButtonInk ink = outlinedButtonInk(s, under.role, enabled);
                const std::uint32_t background = ink.fill ? ink.fill : s.*under.role;
                EXPECT_GE(contrast(ink.content, background), kReadable)
                    << look.name << " outlined on " << under.name << (enabled ? "" : " disabled");
            }
        }
    }
}

// The button finds what it sits on from the card around it: the withdraw button on the
// balance card of a pale theme colour in the dark theme paints a label that stands out.
TEST(ContrastTest, AnOutlinedButtonOnAPrimaryContainerPaintsAReadableLabel) {
    const auto seed = static_cast<std::uint32_t>(defaultPrimaryColors().at(5)); // 0xFFD8C0C3
    const ColorScheme light = generateColorScheme(seed, false, SchemeVariant::content);
    const ColorScheme dark = generateColorScheme(seed, true, SchemeVariant::content);
    const double scale = ThemeHost::textScale();
    for (const ColorScheme *scheme : {&light, &dark}) {
        ThemeHost::set(*scheme, scale);
        // A card's fill as the cards paint it, marked for the controls on it.
        class Card : public QWidget {
        protected:
            void paintEvent(QPaintEvent *) override {
                QPainter(this).fillRect(rect(), roleColor(this, &ColorScheme::primaryContainer));
            }
        } card;
        setSurfaceRole(&card, &ColorScheme::primaryContainer);
        card.resize(240, 80);
        auto *button = new FilledButton(QStringLiteral("Withdraw"), &card);
        button->setOutlined(true);
        button->setGeometry(20, 16, 200, 48);
        card.show();
        test::spin(20ms);
        const QImage shot = card.grab().toImage();
        double best = 1;
        // Inside the outline: the label's strongest pixels.
        for (int y = 16 + 6; y < 16 + 48 - 6; ++y)
            for (int x = 20 + 6; x < 20 + 200 - 6; ++x)
                best = std::max(best, contrast(shot.pixel(x, y), scheme->primaryContainer));
        EXPECT_GE(best, kReadable) << (scheme == &dark ? "dark" : "light");
    }
    ThemeHost::set(generateColorScheme(static_cast<std::uint32_t>(defaultPrimaryColor), false, SchemeVariant::content),
                   scale);
}

// A section (the theme page's "Theme color") rebuilt by the change of the theme mode is built
// before the new scheme is in place: its heading must not keep the old scheme's colour, dim
// on the dark page.
TEST(ContrastTest, AHeadingMadeBeforeTheThemeChangesTakesTheNewColours) {
    const auto seed = static_cast<std::uint32_t>(defaultPrimaryColor);
    const ColorScheme light = generateColorScheme(seed, false, SchemeVariant::content);
    const ColorScheme dark = generateColorScheme(seed, true, SchemeVariant::content);
    const double scale = ThemeHost::textScale();
    ThemeHost::set(light, scale);
    QWidget page;
    page.resize(360, 60);
    auto *header = new InfoHeader(Info{QStringLiteral("Theme color"), "palette"}, {}, &page);
    header->setGeometry(page.rect());
    ThemeHost::set(dark, scale);
    test::spin(20ms);
    QImage shot(page.size(), QImage::Format_ARGB32);
    shot.fill(QColor::fromRgba(dark.surface));
    {
        QPainter p(&shot);
        page.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    double best = 1;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) best = std::max(best, contrast(shot.pixel(x, y), dark.surface));
    ThemeHost::set(light, scale);
    EXPECT_GE(best, kReadable) << "the heading's strongest pixels stand out from the dark page";
}

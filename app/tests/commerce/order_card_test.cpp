// The order list's painted cards with the fonts the app ships registered, as the app starts:
// every label/value line paints its text whole, in English and Chinese, at 100 % and 200 %.
// A file of its own, so that registering the fonts reaches no other test of the folder.
#include "common/app_fonts.h"
#include "l10n/app_localizations.h"
#include "l10n/locale.h"
#include "pages/orders/order_pages.h"
#include "pages/shop/commerce_view.h"
#include "widgets/style/text_theme.h"
#include "widgets/style/view_context.h"

#include <QColor>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace novarel {
namespace {

double luminance(QRgb c) {
    const auto channel = [](int v) {
        const double x = v / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double contrast(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How many device pixel rows of `area` (logical, in `image`) hold a pixel that stands out
// from `fill`, from the first such row to the last: how tall the ink painted there is.
int inkRows(const QImage &image, const QRectF &area, QRgb fill) {
    const qreal ratio = image.devicePixelRatio();
    const QRect device = QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect().intersected(image.rect());
    int top = -1, bottom = -1;
    for (int y = device.top(); y <= device.bottom(); ++y)
        for (int x = device.left(); x <= device.right(); ++x)
            if (contrast(image.pixel(x, y), fill) >= 1.5) {
                if (top < 0) top = y;
                bottom = y;
                break;
            }
    return top < 0 ? 0 : bottom - top + 1;
}

// How tall `text` paints in `font` where nothing cuts it: one line on a canvas three lines tall.
int freeInkRows(const QString &text, const QFont &font, qreal ratio, QRgb fill, const QColor &ink) {
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(text) + 20, 3 * std::max(metrics.height(), 20.0));
    QImage canvas((size * ratio).toSize(), QImage::Format_ARGB32);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(fill);
    {
        QPainter p(&canvas);
        p.setFont(font);
        p.setPen(ink);
        p.drawText(QRectF(QPointF(10, 0), size), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, text);
    }
    return inkRows(canvas, QRectF(QPointF(0, 0), size), fill);
}

class OrderCardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // As the app does before its first widget: the marks face then stands before the CJK
        // face in every text style.
        const AppFontsLoad load = loadAppFonts(QStringLiteral(NOVAREL_APP_FONTS_DIR));
        ASSERT_TRUE(load.families.contains(QLatin1String(marksFamily)));
    }
    static void TearDownTestSuite() { AppLocalizations::load(Locale::fromTag(QStringLiteral("en"))); }
};

// The descenders of "Billing cycle" and "Monthly", and the Chinese texts, are as tall inside
// the card as on a free canvas: the lines are as tall as the faces that draw them.
TEST_F(OrderCardTest, EveryLinePaintsItsTextWhole) {
    Order order;
    order.tradeNo = "2026121800000001";
    order.period = OrderPeriod::monthPrice;
    order.status = OrderStatus::pending;
    order.totalAmount = 1500;
    order.createdAt = 1766016000;
    for (const char *tag : {"en", "zh_CN"}) {
        SCOPED_TRACE(tag);
        AppLocalizations::load(Locale::fromTag(QString::fromLatin1(tag)));
        OrderList list([](const Order &, OrderAction) {});
        list.rows().setRows(List<OrderRow>(std::vector<OrderRow>{{order, QStringLiteral("¥")}, {std::nullopt, QString()}}));
        list.resize(800, 600);
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
        const OrderCardGeometry g = orderCardGeometry(order, list.rowRect(0));
        const ColorScheme &scheme = colorScheme(&list);
        const QRgb fill = QColor::fromRgba(scheme.surface).rgb();
        const QFont label = textTheme(&list).bodyMedium;
        QFont value = label;
        value.setWeight(QFont::Medium);
        const struct {
            QString text;
            QFont font;
            QColor ink;
            int line; // of the four label/value lines
            bool value;
        } texts[] = {
            {appLocalizations().billingCycle(), label, QColor::fromRgba(scheme.onSurfaceVariant), 1, false},
            {appLocalizations().monthly(), value, QColor::fromRgba(scheme.onSurface), 1, true},
            {appLocalizations().creationTime(), label, QColor::fromRgba(scheme.onSurfaceVariant), 2, false},
        };
        for (const qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(ratio);
            QImage shot((QSizeF(list.viewport()->size()) * ratio).toSize(), QImage::Format_ARGB32);
            shot.setDevicePixelRatio(ratio);
            shot.fill(fill);
            list.viewport()->render(&shot);
            for (const auto &t : texts) {
                SCOPED_TRACE(t.text.toStdString());
                const QRectF line = g.values.at(static_cast<std::size_t>(t.line));
                // The label holds the left two fifths of the line, the value the rest; with
                // a few pixels above and below, where a cut text would not reach.
                const double split = line.left() + line.width() * 2 / 5;
                const QRectF area =
                    (t.value ? QRectF(split, line.top(), line.right() - split, line.height())
                             : QRectF(line.left(), line.top(), split - line.left(), line.height()))
                        .adjusted(0, -3, 0, 3);
                const int painted = inkRows(shot, area, fill);
                const int whole = freeInkRows(t.text, t.font, ratio, fill, t.ink);
                EXPECT_GT(whole, 0);
                EXPECT_NEAR(painted, whole, 1) << "the card paints " << painted << " of the text's " << whole << " rows";
            }
        }
    }
}

} // namespace
} // namespace novarel

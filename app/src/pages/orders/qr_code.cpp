/*
 * Turns a payment address into a QR image and paints it in a white box of fixed size. The
 * constructor makes the image once and paintEvent() draws it centred; if none can be made, a
 * column with an icon and a message fills the box instead.
 */
#include "pages/orders/qr_code.h"
#include "widgets/text/window_retexting.h"

#include "common/color/color_scheme.h"
#include "common/colors.h"
#include "l10n/app_localizations.h"
#include "models/design_tokens.h"
#include "pages/shop/commerce_view.h"
#include "widgets/card/card.h"
#include "widgets/style/view_context.h"
#include "widgets/theme/style_sheet.h"

#include <QPainter>
#include <QVBoxLayout>

#include <memory>
#include <qrencode.h>

namespace novarel {

std::optional<QImage> renderQrCode(const QByteArray &text, int size, int margin) {
    // The margin lies on both sides, so a size of 20 with a margin of 10 leaves no room for the
    // code.
    if (text.isEmpty() || size <= 2 * margin) return std::nullopt;
    // Version 0 lets the library choose the symbol size. It returns null when the text can't be
    // encoded, for instance when it is too long.
    std::unique_ptr<QRcode, void (*)(QRcode *)> code(
        QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char *>(text.constData()), 0,
                          QR_ECLEVEL_L),
        QRcode_free);
    if (!code || code->width <= 0) return std::nullopt;
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    const int width = code->width;
    // With size 200, margin 10 and 25 modules, a module is 7.2 pixels: the edges fall at 10, 17,
    // 24 and 32, so widths vary between 7 and 8 but the last edge is exactly 190.
    const double module = double(size - 2 * margin) / width;
    // Module edges snapped to whole pixels, so neighbouring modules meet without seams.
    auto edge = [&](int i) { return margin + static_cast<int>(std::lround(i * module)); };
    // The library stores one byte per module, row by row, with the lowest bit set for black. QRect
    // includes its bottom right point, hence the -1.
    for (int y = 0; y < width; ++y)
        for (int x = 0; x < width; ++x)
            if (code->data[y * width + x] & 1) p.drawRect(QRect(QPoint(edge(x), edge(y)), QPoint(edge(x + 1) - 1, edge(y + 1) - 1)));
    return image;
}

QrCodeBox::QrCodeBox(const QString &address, QWidget *parent) : QWidget(parent) {
    setFixedSize(boxSize, boxSize);
    // An address of nothing but spaces becomes empty here and so leads to the error message.
    const auto trimmed = address.trimmed();
    code_ = renderQrCode(trimmed.toUtf8(), codeSize, quietMargin);
    if (code_) {
        nameFromCatalogue(this, &AppLocalizations::qrPay);
        return;
    }
    auto *column = new QVBoxLayout(this);
    const int pad = tokens::space::lg;
    column->setContentsMargins(pad, pad, pad, pad);
    column->addStretch(1);
    constexpr int errorIconSize = 40;
    column->addWidget(new IconView("error_outline", errorIconSize, QColor::fromRgba(colorScheme(this).error)), 0,
                      Qt::AlignHCenter);
    auto *message = plainLabel(QString());
    textFromCatalogue(message, &AppLocalizations::invalidPaymentQr);
    message->setAlignment(Qt::AlignCenter);
    // The box is white in both themes, so its text is black in both.
    setTextColor(message, QColor::fromRgba(tokens::color::black));
    column->addWidget(message);
    column->addStretch(1);
}

void QrCodeBox::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(tokens::color::white));
    p.setPen(QPen(QColor::fromRgba(colorScheme(this).outlineVariant), 1));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    if (code_) {
        const int offset = (boxSize - codeSize) / 2;
        p.drawImage(QPoint(offset, offset), *code_);
    }
}

} // namespace novarel

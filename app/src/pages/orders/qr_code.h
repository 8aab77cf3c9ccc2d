#pragma once
// The QR code of a payment address, drawn with libqrencode: error correction level L, the
// smallest version that holds the text, dark square modules on white with a quiet margin.
#include <QImage>
#include <QWidget>

#include <optional>

namespace novarel {

// The code of `text` as a `size` square image with `margin` pixels of white around the
// modules; none when the text cannot be encoded (empty, or too long for any version).
std::optional<QImage> renderQrCode(const QByteArray &text, int size, int margin);

// A white square with a thin outline holding the code of the panel's payment text (trimmed),
// whatever its scheme: a phone scans it, the app never opens it. An error icon and a message
// stand instead when there is no code to show: the text is empty, or too long for any code.
class QrCodeBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int boxSize = 220;
    static constexpr int codeSize = 188;
    static constexpr int quietMargin = 10;

    explicit QrCodeBox(const QString &address, QWidget *parent = nullptr);
    bool hasCode() const { return code_.has_value(); }
    // The code as it is painted (codeSize square); none when the error shows instead.
    const std::optional<QImage> &code() const { return code_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QImage> code_;
};

} // namespace novarel

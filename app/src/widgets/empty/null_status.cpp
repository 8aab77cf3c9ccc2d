/*
 * Shows a placeholder made of an SVG picture on a rounded star with a bold label below. NullStatus
 * stacks an Illustration and the label in a column that it positions itself, while Illustration
 * paints the star and keeps a ThemeAwareSvg child on top of it. The SVG source is read once at
 * construction and recoloured at each paint. Sizes flow upwards: the picture's default size sets
 * the side of the star, which in turn feeds the column's size hint.
 */
#include "widgets/empty/null_status.h"

#include "widgets/text/window_retexting.h"

#include "widgets/style/icons.h"
#include "widgets/style/text_theme.h"
#include "widgets/style/view_context.h"
#include "widgets/theme/theme.h"

#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace novarel {

namespace {

// The mask drops the alpha byte and the zero padding keeps six digits, so 0xFF00AB12 becomes
// #00ab12.
QString hexOf(uint32_t argb) {
    // The ARGB value in lower-case hex without the alpha digits.
    return QStringLiteral("#") + QStringLiteral("%1").arg(argb & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toLower();
}

} // namespace

// The four replacements run one after another on the same string. Each searched colour contains an
// upper-case letter while hexOf writes lower case, so with case-sensitive matching a later
// replacement cannot catch a colour put in by an earlier one. For the same reason, an asset must
// spell these colours in upper case to be recoloured.
QString recolorSvg(QString svg, const ColorScheme &s) {
    svg.replace(QStringLiteral("#E8DEF8"), hexOf(s.secondaryContainer), Qt::CaseSensitive);
    svg.replace(QStringLiteral("#6750A4"), hexOf(s.primary), Qt::CaseSensitive);
    svg.replace(QStringLiteral("#FDF7FF"), hexOf(s.surface), Qt::CaseSensitive);
    svg.replace(QStringLiteral("#C4C7C5"), hexOf(s.outlineVariant), Qt::CaseSensitive);
    return svg;
}

// Places 2n corners around the centre, outer points at even indexes and valleys at odd ones, then
// rounds each of them. Five points give ten corners, 36 degrees apart.
QPainterPath roundedStarPath(const QRectF &box, const StarFrame &f) {
    const int n = std::max(2, f.points);
    const QPointF c = box.center();
    const double outer = std::min(box.width(), box.height()) / 2;
    const double inner = outer * std::clamp(f.innerRadiusRatio, 0.0, 1.0);
    // Angle 0 points right, so a quarter turn back puts the first point at the top. As y grows
    // downwards, a positive rotation turns the star clockwise.
    const double rot = f.rotation * std::numbers::pi / 180 - std::numbers::pi / 2;
    std::vector<QPointF> v;
    v.reserve(static_cast<size_t>(2 * n));
    for (int i = 0; i < 2 * n; ++i) {
        const double r = i % 2 == 0 ? outer : inner;
        const double a = rot + i * std::numbers::pi / n;
        v.emplace_back(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
    }
    // Each corner is cut back along both edges by its rounding times half the edge, and the
    // cut is bridged by a curve through the corner; squash draws the curve's control points
    // toward the corner for a fuller round.
    auto lerp = [](QPointF a, QPointF b, double t) { return a + (b - a) * t; };
    QPainterPath path;
    const size_t m = v.size();
    for (size_t i = 0; i < m; ++i) {
        const QPointF prev = v[(i + m - 1) % m], cur = v[i], next = v[(i + 1) % m];
        // Halving limits a cut to the middle of its edge, so the cuts of two neighbouring corners
        // can meet there at full rounding but never overlap.
        const double rounding = std::clamp(i % 2 == 0 ? f.pointRounding : f.valleyRounding, 0.0, 1.0) / 2;
        const QPointF in = lerp(cur, prev, rounding);
        const QPointF out = lerp(cur, next, rounding);
        if (i == 0)
            path.moveTo(in);
        else
            path.lineTo(in);
        // The pull runs from 0.55 at squash 0 to 1 at squash 1, where both control points sit on
        // the corner itself; squash 0.5 gives 0.775.
        const double pull = 0.55 + 0.45 * std::clamp(f.squash, 0.0, 1.0);
        path.cubicTo(lerp(in, cur, pull), lerp(out, cur, pull), out);
    }
    // Closing draws the last edge, from the end of the final corner's curve back to the start of
    // the first one.
    path.closeSubpath();
    return path;
}

ThemeAwareSvg::ThemeAwareSvg(QString path, QWidget *parent) : QWidget(parent), path_(std::move(path)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    load();
    // A repaint is enough after a theme change, since paintEvent reads the colour scheme anew and
    // the picture's size does not depend on it.
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, qOverload<>(&QWidget::update));
}

void ThemeAwareSvg::load() {
    // Assets are compiled in, so the load completes at once.
    QFile file(path_);
    // A file that cannot be opened or exceeds 1 MiB puts the widget in its failed state, sized to
    // the 24 pixel error icon that paintEvent then draws. Content that is not valid SVG ends the
    // same way below.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024) {
        failed_ = true;
        size_ = {24, 24};
        return;
    }
    source_ = QString::fromUtf8(file.readAll());
    QSvgRenderer renderer(source_.toUtf8());
    if (!renderer.isValid()) {
        failed_ = true;
        size_ = {24, 24};
        return;
    }
    // This renderer only checks the source and supplies the size; painting makes its own from the
    // recoloured text.
    size_ = renderer.defaultSize();
}

QSize ThemeAwareSvg::sizeHint() const { return size_; }

void ThemeAwareSvg::paintEvent(QPaintEvent *) {
    QPainter p(this);
    if (failed_) {
        paintIcon(p, QRectF(rect()), "error", roleColor(this, &ColorScheme::error), 24);
        return;
    }
    recolored_ = recolorSvg(source_, colorScheme(this));
    QSvgRenderer renderer(recolored_.toUtf8());
    // The picture keeps its default size and is centred, not stretched: 100 by 80 in a 120 by 100
    // widget starts at (10, 10).
    renderer.render(&p, QRectF(QPointF((width() - size_.width()) / 2.0, (height() - size_.height()) / 2.0), QSizeF(size_)));
}

QString illustrationAsset(EmptyIllustration which) {
    switch (which) {
    case EmptyIllustration::proxy: return QStringLiteral(":/assets/images/empty/proxy.svg");
    case EmptyIllustration::log: return QStringLiteral(":/assets/images/empty/log.svg");
    case EmptyIllustration::data: return QStringLiteral(":/assets/images/empty/data.svg");
    case EmptyIllustration::rule: return QStringLiteral(":/assets/images/empty/rule.svg");
    case EmptyIllustration::connection: return QStringLiteral(":/assets/images/empty/connection.svg");
    }
    return {};
}

StarFrame illustrationFrame(EmptyIllustration which) {
    switch (which) {
    case EmptyIllustration::proxy: return {&ColorScheme::secondaryContainer, 12, 0.8, 0.5, 0.4, 0.6, 0};
    case EmptyIllustration::log: return {&ColorScheme::primaryContainer, 5, 0.8, 0.7, 0.1, 0.5, 0};
    case EmptyIllustration::data: return {&ColorScheme::secondaryContainer, 3, 1.0, 0.3, 0.5, 0.2, 0};
    case EmptyIllustration::rule: return {&ColorScheme::secondaryContainer, 7, 0.3, 0.9, 0.1, 0, 0};
    case EmptyIllustration::connection: return {&ColorScheme::secondaryContainer, 4, 0.1, 1.0, 0, 1.0, 45};
    }
    return {&ColorScheme::secondaryContainer, 5, 0.8, 0.5, 0.5, 0, 0};
}

Illustration::Illustration(EmptyIllustration which, QWidget *parent)
    : QWidget(parent), which_(which), svg_(new ThemeAwareSvg(illustrationAsset(which), this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Illustration::sizeHint() const {
    // The frame leaves room around the picture so the star's valleys clear it.
    const QSize s = svg_->sizeHint();
    // The longer side decides, so the hint is square: a picture of 200 by 160 asks for 290 by 290.
    const int side = static_cast<int>(std::ceil(std::max(s.width(), s.height()) * 1.45));
    return {side, side};
}

void Illustration::resizeEvent(QResizeEvent *) {
    const QSize s = svg_->sizeHint();
    // No layout manages the picture, so it is centred by hand on each resize.
    svg_->setGeometry(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
}

void Illustration::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const StarFrame f = illustrationFrame(which_);
    p.setPen(Qt::NoPen);
    p.setBrush(roleColor(this, f.color));
    // The star fills the largest centred square, so a widget that is not square leaves it
    // undistorted. The child picture is painted after its parent and thus lies over the star.
    const double side = std::min(width(), height());
    p.drawPath(roundedStarPath(QRectF((width() - side) / 2, (height() - side) / 2, side, side), f));
}

// The column is a plain child outside any layout of this widget; place() gives it its geometry.
NullStatus::NullStatus(const QString &label, EmptyIllustration illustration, QWidget *parent)
    : QWidget(parent), column_(new QWidget(this)) {
    auto *layout = new QVBoxLayout(column_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(new Illustration(illustration), 0, Qt::AlignHCenter);
    auto *text = new QLabel(label);
    QFont font = textTheme(this).titleMedium;
    font.setWeight(QFont::Bold);
    text->setFont(font);
    text->setAlignment(Qt::AlignHCenter);
    text->setWordWrap(true);
    QColor color = roleColor(this, &ColorScheme::onSurface);
    color.setAlpha(204);
    QPalette pal = text->palette();
    pal.setColor(QPalette::WindowText, color);
    text->setPalette(pal);
    layout->addWidget(text, 0, Qt::AlignHCenter);
    text_ = text;
}

NullStatus::NullStatus(std::function<QString()> label, EmptyIllustration illustration, QWidget *parent)
    : NullStatus(label ? label() : QString(), illustration, parent) {
    onLanguageChange(this, [this, label = std::move(label)] {
        if (label) text_->setText(label());
        // A new label can change the column's size hint without this widget being resized, so the
        // column is placed again here.
        place();
    });
}

void NullStatus::resizeEvent(QResizeEvent *) { place(); }

void NullStatus::place() {
    // Alignment (0, -0.25): the free space above is 3/8 of all free space.
    const QSize s = column_->sizeHint().boundedTo(size());
    const int x = (width() - s.width()) / 2;
    // In a height of 400 a column of 240 leaves 160 free, which puts its top at 60. The column was
    // first bounded to the widget, so the free space is not negative.
    const int y = static_cast<int>(std::lround((height() - s.height()) * 0.375));
    column_->setGeometry(QRect(QPoint(x, std::max(0, y)), s));
}

} // namespace novarel

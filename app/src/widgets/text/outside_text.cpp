#include "widgets/text/outside_text.h"

#include "common/bidi_text.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPoint>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>

namespace novarel {

namespace {

// The text of the item under a tooltip event of an item view's viewport; none when the
// watched object is no viewport or the item has no tooltip.
QString itemToolTip(QObject *watched, const QPoint &pos) {
    auto *viewport = qobject_cast<QWidget *>(watched);
    auto *view = viewport ? qobject_cast<QAbstractItemView *>(viewport->parentWidget()) : nullptr;
    if (!view || view->viewport() != viewport) return {};
    return view->indexAt(pos).data(Qt::ToolTipRole).toString();
}

// Shows every tooltip through showPlainToolTip. Runs before the widgets' own handling, so a
// widget or a delegate never hands its text to Qt's detection of markup.
class PlainToolTips : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) return false;
        auto *widget = static_cast<QWidget *>(watched);
        auto *help = static_cast<QHelpEvent *>(event);
        QString text = widget->toolTip();
        if (text.isEmpty()) text = itemToolTip(watched, help->pos());
        if (text.isEmpty()) return false;
        showPlainToolTip(help->globalPos(), text, widget);
        return true;
    }
};

} // namespace

QString isolatedText(const QString &text) { return isolatedLines(text); }

QString boundedText(const QString &text, qsizetype limit) {
    if (text.size() <= limit) return text;
    qsizetype cut = std::max<qsizetype>(0, limit);
    if (cut > 0 && text.at(cut - 1).isHighSurrogate()) --cut;
    return text.left(cut) + QStringLiteral("…");
}

QString plainToolTipMarkup(const QString &text) {
    return Qt::convertFromPlainText(isolatedText(boundedText(text)), Qt::WhiteSpaceNormal);
}

void showPlainToolTip(const QPoint &globalPos, const QString &text, QWidget *widget) {
    if (text.isEmpty()) return QToolTip::hideText();
    QToolTip::showText(globalPos, plainToolTipMarkup(text), widget, {}, widget ? widget->toolTipDuration() : -1);
}

void installPlainToolTips() {
    static PlainToolTips *filter = nullptr;
    if (filter || !qApp) return;
    filter = new PlainToolTips(qApp);
    qApp->installEventFilter(filter);
}

} // namespace novarel

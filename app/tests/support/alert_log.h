#pragma once
// What a screen reader is told of alerts: every alert (a message bar, a status card) that
// comes into view, with the name it is read by at that moment. The accessibility bridge
// announces an alert when it is shown, so a show of an alert is one announcement.
#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QStringList>
#include <QWidget>

namespace novarel::test {

class AlertLog : public QObject {
public:
    AlertLog() { qApp->installEventFilter(this); }
    ~AlertLog() override { qApp->removeEventFilter(this); }
    // The names of the alerts shown so far, in order; an alert read by no text is "".
    QStringList heard;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
        QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(watched);
        if (reader && reader->role() == QAccessible::AlertMessage) heard << reader->text(QAccessible::Name);
        return false;
    }
};

} // namespace novarel::test

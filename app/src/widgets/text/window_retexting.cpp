#include "widgets/text/window_retexting.h"

#include "l10n/locale_manager.h"

#include <QApplication>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace novarel {

void retextTopLevelWidgets() {
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return;
    // Guarded: a widget may close another window while it re-texts itself.
    QList<QPointer<QWidget>> windows;
    const QWidgetList topLevel = QApplication::topLevelWidgets();
    for (QWidget *widget : topLevel) windows.append(widget);
    for (const QPointer<QWidget> &widget : windows) {
        if (!widget) continue;
        QEvent event(QEvent::LanguageChange);
        QCoreApplication::sendEvent(widget, &event);
    }
}

void installWindowRetexting() { LocaleManager::setWindowRetexter(&retextTopLevelWidgets); }

} // namespace novarel

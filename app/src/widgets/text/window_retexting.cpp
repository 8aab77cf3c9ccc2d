/*
 * Keeps widgets in step with the interface language. When the language switches,
 * retextTopLevelWidgets, handed to LocaleManager as its callback, sends every open window a
 * LanguageChange event, which Qt passes on to child widgets. A watch object attached to a widget
 * catches that event and runs a stored callback. The name and text helpers apply their text at
 * once and then register the same step as that callback, so the first and later texts come from
 * one place.
 */
#include "widgets/text/window_retexting.h"

#include "l10n/app_localizations.h"
#include "l10n/locale_manager.h"
#include "widgets/style/view_context.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace novarel {

namespace {

// Sees the language change arrive at the widget it belongs to (a child of it, so it goes with it).
class LanguageChangeWatch : public QObject {
public:
    LanguageChangeWatch(QWidget *widget, std::function<void()> retext)
        : QObject(widget), retext_(std::move(retext)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // An event filter runs ahead of the widget's own handling, so the callback is done before
        // the widget's changeEvent; returning false lets the event travel on to it and its
        // children.
        if (watched == parent() && event->type() == QEvent::LanguageChange && retext_) retext_();
        return false;
    }

private:
    std::function<void()> retext_;
};

} // namespace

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

// Registers only: nothing runs until the next language change. Calls add up, and a null widget is
// ignored.
void onLanguageChange(QWidget *widget, std::function<void()> retext) {
    if (widget) new LanguageChangeWatch(widget, std::move(retext));
}

void redrawOnViewChange(QWidget *widget, std::function<void()> redraw) {
    if (!widget) return;
    // The connection takes a copy of the callback, so it must come before the move below. With the
    // widget as context, the connection ends when the widget is destroyed.
    QObject::connect(&ThemeHost::instance(), &ThemeHost::changed, widget, redraw);
    onLanguageChange(widget, std::move(redraw));
}

void nameFromCatalogue(QWidget *widget, CatalogueText name) {
    if (name) nameFromText(widget, LocalText(name));
}

void textFromCatalogue(QWidget *widget, CatalogueText text) {
    if (text) textFromText(widget, LocalText(text));
}

void nameFromText(QWidget *widget, LocalText name) {
    if (!widget || name.isNull()) return;
    const auto apply = [widget, name] { widget->setAccessibleName(name.text()); };
    apply();
    onLanguageChange(widget, apply);
}

// Only buttons and labels change what they show; any other widget gets just the accessible name.
void textFromText(QWidget *widget, LocalText text) {
    if (!widget || text.isNull()) return;
    const auto apply = [widget, text] {
        const QString value = text.text();
        if (auto *button = qobject_cast<QAbstractButton *>(widget)) button->setText(value);
        else if (auto *label = qobject_cast<QLabel *>(widget)) label->setText(value);
        widget->setAccessibleName(value);
    };
    apply();
    onLanguageChange(widget, apply);
}

} // namespace novarel

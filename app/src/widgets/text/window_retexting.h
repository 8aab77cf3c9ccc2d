#pragma once
// The widget side of a change of language: the locale manager knows no widgets, so the app
// hands it this re-texter once, after the QApplication exists.

#include "l10n/local_text.h"

#include <functional>

class QString;
class QWidget;

namespace novarel {

// Sends QEvent::LanguageChange to every top-level widget (and so to every widget below it),
// shown or hidden, so screens, menus and open dialogs re-read their texts at once.
void retextTopLevelWidgets();

// Makes every later change of locale run retextTopLevelWidgets.
void installWindowRetexting();

// Runs `retext` whenever the language changes while the widget exists, shown or hidden (a
// page kept on a branch's stack is as current as the one in view).
void onLanguageChange(QWidget *widget, std::function<void()> retext);

// Runs `redraw` whenever what a screen builds its content from changes beneath it: the
// language (its texts) or the app-wide theme (its colours and fonts). For screens that build
// everything they show in one step.
void redrawOnViewChange(QWidget *widget, std::function<void()> redraw);

// The widget's accessible name is the catalogue text in the current language, now and after
// every change of language.
void nameFromCatalogue(QWidget *widget, CatalogueText name);

// The text of a button or label (and its accessible name) is the catalogue text in the
// current language, now and after every change of language.
void textFromCatalogue(QWidget *widget, CatalogueText text);

// The same for a text built from the catalogue (or held as it came from outside).
void nameFromText(QWidget *widget, LocalText name);
void textFromText(QWidget *widget, LocalText text);

} // namespace novarel

#pragma once
// The widget side of a change of language: the locale manager knows no widgets, so the app
// hands it this re-texter once, after the QApplication exists.

namespace novarel {

// Sends QEvent::LanguageChange to every top-level widget (and so to every widget below it),
// shown or hidden, so screens, menus and open dialogs re-read their texts at once.
void retextTopLevelWidgets();

// Makes every later change of locale run retextTopLevelWidgets.
void installWindowRetexting();

} // namespace novarel

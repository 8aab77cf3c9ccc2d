#pragma once
// Where the keyboard goes when the app, not the user, moves it, and what Tab stops at: rules
// that hold for every window of the app, installed once on the application.
//  - A plain scroll area is no Tab stop: it has no name and no ring, and the controls inside
//    it scroll into view as Tab reaches them. Lists and text fields keep their stop.
//  - When the control with the focus goes away (its page rebuilt), the focus goes back to
//    the page it was on, rather than nowhere, where the next Tab would start over at the
//    window's title bar.
class QWidget;

namespace novarel {

void installFocusRules();

// Puts what `container` holds right after it in the window's Tab order. Widgets added to a
// container after the ones below it on screen were made (content rebuilt when its data
// arrives) join the end of the order instead: Tab would reach them after everything else.
void keepTabOrderInPlace(QWidget *container);

// True when a widget of this kind is a Tab stop only for what it holds, not by itself.
bool isBareScrollArea(const QWidget *widget);
// Marks a scroll area that paints its own items as the list it is: it keeps its Tab stop,
// and the keyboard goes through its items inside it.
void markAsList(QWidget *view);

} // namespace novarel

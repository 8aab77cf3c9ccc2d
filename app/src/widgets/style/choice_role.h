#pragma once
// How a painted control that stands for a choice reads to assistive technology: one of a
// group of which only one can be chosen reads as a radio button, one that is on or off by
// itself as a check box, and either says whether it is chosen. A checkable button reports
// its checked state; any other button (a card, a swatch) reports what setChosen said.
#include <QList>

class QAbstractButton;

namespace novarel {

enum class ChoiceKind { single, toggle };

void markChoice(QAbstractButton *button, ChoiceKind kind);
// The choice's state for a button that is not checkable; tells assistive technology when
// it changes.
void setChosen(QAbstractButton *button, bool chosen);

// Makes `buttons` (in reading order) one group of choices, used as the desktop's radio groups
// are: the group is one Tab stop, its chosen button (the first while none is chosen or the
// chosen one is disabled); the arrow keys move the choice to the neighbour before (Left, Up)
// or after (Right, Down) and stop at the ends, as Qt's own radio buttons do, so an arrow never
// carries the keyboard out of the group; Tab and Backtab leave it. Buttons made anew for a
// rebuilt group are grouped anew.
void groupChoices(const QList<QAbstractButton *> &buttons);

} // namespace novarel

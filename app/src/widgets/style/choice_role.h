#pragma once
// How a painted control that stands for a choice reads to assistive technology: one of a
// group of which only one can be chosen reads as a radio button, one that is on or off by
// itself as a check box, and either says whether it is chosen. A checkable button reports
// its checked state; any other button (a card, a swatch) reports what setChosen said.
class QAbstractButton;

namespace novarel {

enum class ChoiceKind { single, toggle };

void markChoice(QAbstractButton *button, ChoiceKind kind);
// The choice's state for a button that is not checkable; tells assistive technology when
// it changes.
void setChosen(QAbstractButton *button, bool chosen);

} // namespace novarel

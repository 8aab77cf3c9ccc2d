#pragma once
// Views that rebuild a part of themselves (a panel of choice cards after a pick, the tiles of
// a list after a refresh) swap the old part for the new one here, the same way every time.
class QBoxLayout;
class QWidget;

namespace novarel {

// Puts `next` in place of `old` (may be null) in `layout`: the old part is hidden and deleted
// later, the new one is shown at once rather than on the layout's deferred show, so that a key
// pressed right after finds it. When the focus was inside the old part, it goes on to the
// widget of the new part with the same accessible name (the card or tile of the same choice),
// or, when none has it, to the checked button of the new part.
void replaceRebuilt(QBoxLayout *layout, QWidget *old, QWidget *next);

} // namespace novarel

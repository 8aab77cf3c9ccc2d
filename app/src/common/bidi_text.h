#pragma once
// Outside text placed among the app's own text, kept from turning the direction of what
// surrounds it. Qt Core only, so that the cells which hand such text to the screens can use it.
#include <QString>

namespace novarel {

// Each line of the text between the first-strong isolate and the pop directional isolate
// marks. A pop mark of the text that closes nothing of its own is dropped and isolates it
// opens are closed, so the text cannot end the isolation early or stretch it past its end;
// each line is isolated apart because a line break ends every isolation before it.
QString isolatedLines(const QString &text);

// A short outside text shown inside a line of the app's own (a currency sign before an
// amount): on one line (line breaks and other controls become blanks), at most `limit`
// characters with "…" after a longer one, and isolated when it holds anything that could turn
// its neighbours around. Left-to-right letters, digits and neutral marks ("¥", "US$") cannot
// and stay as they are.
QString inlineOutsideText(const QString &text, qsizetype limit);

} // namespace novarel

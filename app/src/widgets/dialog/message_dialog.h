#pragma once
// The message dialog of the global state: a CommonDialog with the message and the Cancel /
// Confirm buttons. Kept apart from the records, so that it needs nothing but Qt and the
// shared dialog frame.
#include "l10n/local_text.h"

#include <QString>

#include <utility>
#include <vector>

class QWidget;

namespace novarel {

class CommonDialog;

// One part of a message: plain text, or text in the headline style. Texts are read again
// when the language changes while the dialog is open.
struct MessageText {
    enum class Style { plain, headline, body };
    Style style = Style::plain;
    LocalText text;
};

struct MessageDialogSpec {
    LocalText title;
    std::vector<MessageText> message;
    // Shown instead of the message when set (the dialog takes it over).
    QWidget *content = nullptr;
    bool cancelable = true;
    LocalText cancelText;
    LocalText confirmText;
};

// The dialog; Cancel closes it with false, Confirm with true.
CommonDialog *messageDialog(MessageDialogSpec spec);

// Rows of a title and the text below it, thin dividers between them, at most 200 high and
// scrolling beyond: content for a message dialog.
QWidget *messageRows(const std::vector<std::pair<QString, QString>> &rows);

} // namespace novarel

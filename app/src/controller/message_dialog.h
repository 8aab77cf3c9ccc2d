#pragma once
// The message dialog of the global state, over the nearest page stack of a widget. Kept apart
// from the records, so that it needs nothing but Qt and the shared dialog frame.
#include <QCoroTask>
#include <QString>

#include <optional>
#include <vector>

class QWidget;

namespace novarel {

// One part of a message: plain text, or text in the headline style.
struct MessageText {
    enum class Style { plain, headline, body };
    Style style = Style::plain;
    QString text;
};

struct MessageDialogSpec {
    QString title;
    std::vector<MessageText> message;
    bool cancelable = true;
    QString cancelText;
    QString confirmText;
    bool dismissible = true;
};

// True when confirmed, false when cancelled, none when dismissed.
QCoro::Task<std::optional<bool>> presentMessageDialog(QWidget *context, MessageDialogSpec spec);

} // namespace novarel

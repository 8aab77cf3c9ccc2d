/*
 * Builds a dialog from a message given as data, shows it over the context widget and returns the
 * user's answer. Each button closes the dialog with its own value, false for Cancel and true for
 * Confirm, packed in a QVariant. The coroutine sleeps until the dialog closes and then unpacks
 * that value; a dialog closed without one gives no answer.
 */
#include "controller/message_dialog.h"

#include "widgets/button/buttons.h"
#include "widgets/dialog/dialogs.h"

#include <QLabel>
#include <QVBoxLayout>

namespace novarel {

namespace {

// The message's parts as one selectable text of at most 300 x 200, scrolled by the frame.
QWidget *messageContent(const std::vector<MessageText> &message) {
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    for (const auto &part : message) {
        auto *label = new QLabel(part.text);
        label->setTextFormat(Qt::PlainText); // outside text is never markup
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Only the headline style changes the font; a part with another style keeps the label's
        // own.
        if (part.style == MessageText::Style::headline) {
            QFont font = label->font();
            font.setBold(true);
            label->setFont(font);
        }
        column->addWidget(label);
    }
    box->setMaximumWidth(300);
    return box;
}

} // namespace

QCoro::Task<std::optional<bool>> presentMessageDialog(QWidget *context, MessageDialogSpec spec) {
    QList<QWidget *> actions;
    if (spec.cancelable) {
        auto *cancel = new TextButton(spec.cancelText);
        // The button is also the context object, so the connection ends with it and the captured
        // pointer is never used after its deletion.
        QObject::connect(cancel, &QAbstractButton::clicked, cancel, [cancel] { closeDialog(cancel, QVariant(false)); });
        actions.push_back(cancel);
    }
    auto *confirm = new TextButton(spec.confirmText);
    QObject::connect(confirm, &QAbstractButton::clicked, confirm, [confirm] { closeDialog(confirm, QVariant(true)); });
    actions.push_back(confirm);
    CommonDialogProps props;
    props.title = spec.title;
    props.child = messageContent(spec.message);
    props.actions = actions;
    auto *dialog = new CommonDialog(props);
    DialogOptions options;
    options.dismissible = spec.dismissible;
    auto shown = showCommonDialog(context, dialog, options);
    const std::optional<QVariant> result = co_await shown;
    co_return resultAs<bool>(result);
}

} // namespace novarel

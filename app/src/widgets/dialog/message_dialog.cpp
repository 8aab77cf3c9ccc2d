/*
 * Builds a message dialog from a scrolling body and one or two text buttons, and can build a body
 * of titled rows to use in place of message text. messageDialog puts the pieces into a
 * CommonDialog; a click on a button ends it through closeDialog with a bool held in a QVariant.
 * Both kinds of body pass through boundedScroll, which fixes their height once, from the content
 * present at that moment.
 */
#include "widgets/dialog/message_dialog.h"

#include "widgets/button/buttons.h"
#include "widgets/dialog/dialogs.h"
#include "widgets/list/list_item.h"
#include "widgets/style/view_context.h"
#include "widgets/text/paged_text.h"
#include "widgets/text/window_retexting.h"

#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace novarel {

namespace {

// The content in a frameless vertical scroll area at most 200 high.
QScrollArea *boundedScroll(QWidget *content, const QString &name, int wantedHeight) {
    auto *scroll = new QScrollArea;
    scroll->setObjectName(name);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    // The wanted height is kept when it fits: 90 stays 90, while 450 becomes 200 and the rest
    // scrolls. The lower bound gives an empty body a height of 1 instead of 0.
    scroll->setFixedHeight(std::clamp(wantedHeight, 1, 200));
    return scroll;
}

// The message's parts as selectable text, 300 wide and at most 200 high, scrolling beyond.
QWidget *messageContent(const std::vector<MessageText> &message) {
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    for (const auto &part : message) {
        // A page at a time: a long text from outside never lays out whole.
        auto *text = new PagedText(part.text.text());
        text->setTextFont(part.style == MessageText::Style::headline ? textTheme(nullptr).titleMedium
                                                                     : textTheme(nullptr).labelLarge);
        onLanguageChange(text, [text, source = part.text] {
            // setText runs only when the new language really yields a different string.
            if (const QString now = source.text(); now != text->fullText()) text->setText(now);
        });
        column->addWidget(text);
    }
    column->addStretch();
    // Wrapped text has a height only for a given width, so it is asked for at 300, the width fixed
    // on the scroll area below. Change the two numbers together.
    const int wanted = box->hasHeightForWidth() ? box->heightForWidth(300) : box->sizeHint().height();
    QScrollArea *scroll = boundedScroll(box, QStringLiteral("messageText"), wanted);
    scroll->setFixedWidth(300);
    return scroll;
}

TextButton *closingButton(const LocalText &text, bool value) {
    auto *button = new TextButton(text.text());
    textFromText(button, text);
    // The button is both the connection's context and the widget by which closeDialog finds the
    // dialog to close.
    QObject::connect(button, &QAbstractButton::clicked, button, [button, value] { closeDialog(button, QVariant(value)); });
    return button;
}

} // namespace

QWidget *messageRows(const std::vector<std::pair<QString, QString>> &rows) {
    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            auto *divider = new QFrame;
            divider->setFrameShape(QFrame::HLine);
            divider->setFixedHeight(1);
            column->addWidget(divider);
        }
        ListItemProps row;
        row.title = rows[i].first;
        row.subtitle = rows[i].second;
        column->addWidget(new ListItem(row));
    }
    // The size hint is read after the last row is added, because the fixed height does not follow
    // rows added later.
    return boundedScroll(list, QStringLiteral("messageRows"), list->sizeHint().height());
}

CommonDialog *messageDialog(MessageDialogSpec spec) {
    QList<QWidget *> actions;
    // Cancel goes in first, so it takes the initial focus when present and Confirm takes it
    // otherwise. Confirm is always added, so the list has a front element below.
    if (spec.cancelable) actions.push_back(closingButton(spec.cancelText, false));
    actions.push_back(closingButton(spec.confirmText, true));
    CommonDialogProps props;
    props.title = spec.title;
    props.child = spec.content ? spec.content : messageContent(spec.message);
    props.actions = actions;
    auto *dialog = new CommonDialog(props);
    // The keyboard starts on the first answer, not on the message's text.
    dialog->setFocusProxy(actions.front());
    return dialog;
}

} // namespace novarel

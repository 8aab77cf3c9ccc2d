#include "widgets/text/paged_text.h"

#include "l10n/app_localizations.h"
#include "widgets/button/buttons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace novarel {

namespace {

// Where each page starts: pages of at most `limit` characters, each ending after the last
// line break or space of its second half when there is one, and never inside a surrogate pair.
std::vector<qsizetype> pageStarts(const QString &text, qsizetype limit) {
    std::vector<qsizetype> starts{0};
    limit = std::max<qsizetype>(limit, 2);
    qsizetype at = 0;
    while (text.size() - at > limit) {
        qsizetype end = at + limit;
        // Only the page's second half is searched, so a text without spaces stays linear.
        const qsizetype half = at + limit / 2;
        const QStringView tail = QStringView(text).mid(half, end - half);
        const qsizetype soft = std::max(tail.lastIndexOf(QLatin1Char('\n')), tail.lastIndexOf(QLatin1Char(' ')));
        if (soft >= 0) end = half + soft + 1;
        else if (text.at(end - 1).isHighSurrogate()) --end;
        starts.push_back(end);
        at = end;
    }
    return starts;
}

} // namespace

PagedText::PagedText(const QString &text, QLabel *label, qsizetype pageLimit, QWidget *parent)
    : QWidget(parent), pageLimit_(pageLimit) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    label_ = label ? label : new QLabel;
    label_->setParent(this);
    label_->setTextFormat(Qt::PlainText); // outside text is never markup
    label_->setWordWrap(true);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column_->addWidget(label_);
    setText(text);
}

void PagedText::setText(const QString &text) {
    text_ = text;
    starts_ = pageStarts(text, pageLimit_);
    if (starts_.size() > 1 && !more_) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        position_ = new QLabel(this);
        position_->setTextFormat(Qt::PlainText);
        more_ = new TextButton(appLocalizations().more(), this);
        row->addWidget(position_, 1);
        row->addWidget(more_);
        column_->addLayout(row);
        connect(more_, &QAbstractButton::clicked, this, [this] { showPage((page_ + 1) % pageCount()); });
    }
    if (position_) position_->setVisible(starts_.size() > 1);
    if (more_) more_->setVisible(starts_.size() > 1);
    showPage(0);
}

void PagedText::setTextFont(const QFont &font) { label_->setFont(font); }

void PagedText::showPage(int page) {
    page_ = std::clamp(page, 0, pageCount() - 1);
    const auto start = starts_[static_cast<std::size_t>(page_)];
    const auto end = page_ + 1 < pageCount() ? starts_[static_cast<std::size_t>(page_) + 1] : text_.size();
    const QString shown = text_.mid(start, end - start);
    label_->setText(isolatedText(shown));
    label_->setAccessibleName(boundedText(shown));
    retext();
}

void PagedText::retext() {
    if (!position_) return;
    // Numbers only: the same in every language.
    position_->setText(QStringLiteral("%1 / %2").arg(page_ + 1).arg(pageCount()));
    more_->setText(appLocalizations().more());
    more_->setAccessibleName(appLocalizations().more());
}

void PagedText::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange) retext();
    QWidget::changeEvent(event);
}

} // namespace novarel

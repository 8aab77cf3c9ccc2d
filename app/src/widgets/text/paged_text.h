#pragma once
// A long plain text read a page at a time: one word-wrapped, selectable label holds one page,
// and below it the page's number and a "More" button that turns to the next page (after the
// last, the first again). Laying out a megabyte in one label holds up the window for a
// minute; one page lays out at once, and every page can still be read.
#include "widgets/text/outside_text.h"

#include <QString>
#include <QWidget>

#include <vector>

class QLabel;
class QVBoxLayout;

namespace novarel {

class TextButton;

class PagedText : public QWidget {
    Q_OBJECT
public:
    // `label` (taken over; none: a plain one) shows the pages; it is made plain-text,
    // word-wrapped and selectable here.
    explicit PagedText(const QString &text, QLabel *label = nullptr, qsizetype pageLimit = kMessagePageLimit,
                       QWidget *parent = nullptr);
    void setTextFont(const QFont &font);
    // Shows another text from its first page.
    void setText(const QString &text);
    int pageCount() const { return static_cast<int>(starts_.size()); }
    int page() const { return page_; }
    void showPage(int page);
    QLabel *label() const { return label_; }
    // The button that turns the page; none when the text has one page.
    TextButton *moreButton() const { return more_; }
    // The whole text, as given.
    const QString &fullText() const { return text_; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void retext();
    qsizetype pageLimit_;
    QVBoxLayout *column_ = nullptr;
    QString text_;
    std::vector<qsizetype> starts_;
    int page_ = 0;
    QLabel *label_ = nullptr;
    QLabel *position_ = nullptr;
    TextButton *more_ = nullptr;
};

} // namespace novarel

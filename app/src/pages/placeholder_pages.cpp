/*
 * Lays out a page that shows just its title, as plain text in an enlarged font, with a stretch
 * below that keeps it at the top.
 */
#include "pages/placeholder_pages.h"

#include "models/design_tokens.h"

#include <QLabel>
#include <QVBoxLayout>

namespace novarel {

PlaceholderPage::PlaceholderPage(const QString &title, QWidget *parent) : QWidget(parent) {
    setAccessibleName(title);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(tokens::space::xxl, tokens::space::lg, tokens::space::xxl, tokens::space::lg);
    auto *label = new QLabel(title, this);
    label->setObjectName(QStringLiteral("pageTitle"));
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    // Scales the label's own size, so a 10 pt default becomes 15 pt.
    font.setPointSizeF(font.pointSizeF() * 1.5);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    layout->addWidget(label);
    layout->addStretch();
}

} // namespace novarel

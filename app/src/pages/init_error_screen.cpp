/*
 * Shows a failed startup: a fixed title above a scrolling card with the error text and a button
 * that copies it. The constructor builds the widgets once; afterwards applyColors restyles them on
 * each theme change and retranslate refills the texts on each language change. The error string is
 * kept unchanged as the source for both the details box and the clipboard. Leaving the screen is
 * left to the callback given at construction.
 */
#include "pages/init_error_screen.h"

#include "l10n/app_localizations.h"
#include "router/overlay.h"
#include "widgets/style/view_context.h"
#include "widgets/theme/material_icons.h"
#include "models/design_tokens.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace novarel {

namespace {

struct InitErrorScreenStyle {
    int areaPadding = tokens::space::lg;
    int cardPadding = tokens::space::xxl;
    int cardSpacing = tokens::space::md;
    int cardMaxWidth = tokens::size::readableWidth;
    int cardRadius = tokens::radius::card;
    int outline = tokens::size::outline;
    int detailsPadding = tokens::space::md;
    int detailsRadius = tokens::radius::small;
    // Half the button's height, which rounds its ends into a pill.
    int copyButtonRadius = tokens::size::compactControl / 2;
    int copyButtonPaddingX = tokens::space::md;
    int copyButtonHeight = tokens::size::compactControl;
    int badgeSize = tokens::size::badge;
    int badgeIconSize = tokens::size::badgeIcon;
    int titlePaddingX = tokens::space::lg;
    int titlePaddingY = tokens::space::md;
};
constexpr InitErrorScreenStyle kInitErrorScreenStyle{};

// A round badge with a crossed-out cloud.
class CloudOffBadge : public QWidget {
public:
    explicit CloudOffBadge(QWidget *parent) : QWidget(parent) {
        setFixedSize(kInitErrorScreenStyle.badgeSize, kInitErrorScreenStyle.badgeSize);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(roleColor(this, &ColorScheme::errorContainer));
        p.drawEllipse(rect());
        // Without the icon font the plain coloured circle remains as the badge.
        if (MaterialIcons::family().isEmpty()) return;
        p.setFont(MaterialIcons::font(kInitErrorScreenStyle.badgeIconSize));
        p.setPen(roleColor(this, &ColorScheme::onErrorContainer));
        p.drawText(rect(), Qt::AlignCenter, MaterialIcons::glyph("cloud_off"));
    }
};

// Takes a pointer to the accessor, not its result, so that nothing is called while no
// localizations are loaded; the English text then stands in.
QString text(QString (AppLocalizations::*accessor)() const, const char *english) {
    const AppLocalizations *texts = AppLocalizations::current();
    return texts ? (texts->*accessor)() : QString::fromUtf8(english);
}

} // namespace

// The order inside matters: applyColors and retranslate touch the labels and the copy button, so
// both run only after these exist. The texts use error_, because the parameter has been moved from
// by then.
InitErrorScreen::InitErrorScreen(QString error, std::function<void()> handleBackOrExit, QWidget *parent)
    : QWidget(parent), error_(std::move(error)), handleBackOrExit_(std::move(handleBackOrExit)) {
    setObjectName(QStringLiteral("InitErrorScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    appBarTitle_ = new QLabel(QStringLiteral("Novarel"), this);
    appBarTitle_->setObjectName(QStringLiteral("appBarTitle"));
    const auto &st = kInitErrorScreenStyle;
    appBarTitle_->setContentsMargins(st.titlePaddingX, st.titlePaddingY, st.titlePaddingX, st.titlePaddingY);
    appBarTitle_->setFont(textTheme(this).titleLarge);
    column->addWidget(appBarTitle_);

    auto *scroll = new QScrollArea(this);
    // Lets the area follow the viewport's width, so the long texts wrap instead of forcing a
    // horizontal scroll.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Created without a parent; setWidget below hands it to the scroll area, which then owns it.
    auto *area = new QWidget;
    auto *areaColumn = new QVBoxLayout(area);
    areaColumn->setContentsMargins(st.areaPadding, st.areaPadding, st.areaPadding, st.areaPadding);
    auto *centre = new QHBoxLayout;
    areaColumn->addLayout(centre);
    // Takes the spare height, so a short card stays at the top.
    areaColumn->addStretch();
    auto *card = new QFrame(area);
    card->setObjectName(QStringLiteral("initErrorCard"));
    card->setFrameShape(QFrame::NoFrame);
    card->setMaximumWidth(st.cardMaxWidth);
    auto *content = new QVBoxLayout(card);
    content->setContentsMargins(st.cardPadding, st.cardPadding, st.cardPadding, st.cardPadding);
    content->setSpacing(st.cardSpacing);
    content->addWidget(new CloudOffBadge(card), 0, Qt::AlignHCenter);
    title_ = new QLabel(card);
    title_->setAlignment(Qt::AlignCenter);
    QFont titleFont = textTheme(this).titleLarge;
    titleFont.setBold(true);
    title_->setFont(titleFont);
    content->addWidget(title_);
    description_ = new QLabel(card);
    description_->setAlignment(Qt::AlignCenter);
    description_->setWordWrap(true);
    content->addWidget(description_);
    details_ = new QLabel(error_, card);
    details_->setObjectName(QStringLiteral("errorDetails"));
    // The error may contain angle brackets or tags; plain text shows them literally instead of
    // letting the label detect rich text.
    details_->setTextFormat(Qt::PlainText);
    details_->setWordWrap(true);
    details_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    details_->setMargin(st.detailsPadding);
    details_->setAccessibleName(error_);
    content->addWidget(details_);
    copy_ = new QPushButton(card);
    copy_->setObjectName(QStringLiteral("copyDiagnosticInfo"));
    copy_->setFlat(true);
    copy_->setCursor(Qt::PointingHandCursor);
    applyColors();
    // The first call above sets the initial colours; this one keeps them in step with the theme.
    // Having this screen as receiver ends the connection when the screen is destroyed.
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, &InitErrorScreen::applyColors);
    connect(copy_, &QPushButton::clicked, this, &InitErrorScreen::copyToClipboard);
    content->addWidget(copy_, 0, Qt::AlignHCenter);
    // Vertically the size hint is the upper limit, so the card does not stretch beyond its
    // content.
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    centre->addStretch(1);
    // Shares the width 1:10:1 with the stretches at both sides until the card reaches its maximum
    // width; from there the stretches take the rest and keep it centred.
    centre->addWidget(card, 10);
    centre->addStretch(1);
    scroll->setWidget(area);
    column->addWidget(scroll, 1);

    retranslate();
    registerBackRequestTarget(this, this);
}

void InitErrorScreen::applyColors() {
    // Gives "#AARRGGBB", a form style sheets accept, so a role's transparency is kept.
    auto colour = [this](uint32_t ColorScheme::*role) { return roleColor(this, role).name(QColor::HexArgb); };
    // In the sheet below, the first arg call fills %1 to %6 with the colours in one pass. Each
    // later call replaces the lowest number still left: the outline becomes %7, in both borders,
    // then the card radius %8, and so on up to the button height as %12. A new placeholder
    // therefore needs its value at the matching place in the chain.
    const auto &st = kInitErrorScreenStyle;
    // The card on the low container colour with a thin outline, the details in a bordered box
    // and the copy action as a text button in the primary colour.
    setStyleSheet(QStringLiteral("#initErrorCard{background:%1;border:%7px solid %2;border-radius:%8px;}"
                                 "#errorDetails{background:%3;color:%4;border:%7px solid %2;border-radius:%9px;}"
                                 "#copyDiagnosticInfo{background:transparent;color:%5;border:none;border-radius:%10px;"
                                 "padding:0 %11px;min-height:%12px;}"
                                 "#copyDiagnosticInfo:hover{background:%6;}")
                      .arg(colour(&ColorScheme::surfaceContainerLow), colour(&ColorScheme::outlineVariant),
                           colour(&ColorScheme::surfaceContainerHighest), colour(&ColorScheme::onSurface),
                           colour(&ColorScheme::primary), colour(&ColorScheme::surfaceContainerHigh))
                      .arg(st.outline)
                      .arg(st.cardRadius)
                      .arg(st.detailsRadius)
                      .arg(st.copyButtonRadius)
                      .arg(st.copyButtonPaddingX)
                      .arg(st.copyButtonHeight));
    // The style sheet does not colour the icon, which gets its colour as an argument, so it is
    // made anew on every theme change.
    copy_->setIcon(MaterialIcons::icon("content_copy", roleColor(this, &ColorScheme::primary), 18));
}

InitErrorScreen *InitErrorScreen::forFallbackApp(QString error, std::function<void()> close, QWidget *parent) {
    // Has to precede the constructor, which already reads the texts through retranslate.
    AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
    return new InitErrorScreen(std::move(error), std::move(close), parent);
}

void InitErrorScreen::handleBackRequest() {
    // Calling an empty std::function would throw, so without a callback a back request does
    // nothing.
    if (handleBackOrExit_) handleBackOrExit_();
}

// Runs at the end of construction and again on a language change. The error details are left out,
// since they are not translated.
void InitErrorScreen::retranslate() {
    title_->setText(text(&AppLocalizations::initErrorTitle, "Initialization failed"));
    description_->setText(text(&AppLocalizations::initErrorDescription,
                               "The app failed to complete startup. You can copy the diagnostic information for troubleshooting."));
    copy_->setText(text(&AppLocalizations::copyDiagnosticInfo, "Copy diagnostic info"));
    // Set from the label just assigned, so that what a screen reader announces changes with the
    // language too.
    copy_->setAccessibleName(copy_->text());
}

void InitErrorScreen::copyToClipboard() {
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    // Copies the stored string rather than the label's selection, so the whole error is copied
    // whatever the user has marked.
    clipboard->setText(error_, QClipboard::Clipboard);
    // A failed write shows no message: only a clipboard that holds the text counts.
    if (clipboard->text(QClipboard::Clipboard) != error_) return;
    novarel::showSnackBar(this, text(&AppLocalizations::diagnosticCopied, "Diagnostic information copied"));
}

// Reads the message back from the widget tree instead of remembering it: the first visible direct
// child of the overlay host named "snackBar" supplies its accessible name. The result is empty
// without a host or while no bar is visible.
QString InitErrorScreen::snackBarText() const {
    // The cast is needed because this method is const while the lookup is given a non-const
    // widget.
    QWidget *host = OverlayLayer::hostOf(const_cast<InitErrorScreen *>(this));
    if (!host) return {};
    for (auto *bar : host->findChildren<QWidget *>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly))
        if (bar->isVisible()) return bar->accessibleName();
    return {};
}

void InitErrorScreen::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    // The base class gets every event, including the language change handled above.
    QWidget::changeEvent(event);
}


} // namespace novarel

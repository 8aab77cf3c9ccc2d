/*
 * Builds a dialog frame of title, scrolling content and actions, and fills it with a text input, a
 * key and value form or a list of options. The frame follows the view size, and its content area
 * grows with the content up to a limit and then scrolls. showCommonDialog opens a dialog in an
 * overlay and awaits its result, which the forms supply through closeDialog. Text fields check
 * their text on each edit and again on submit, and a refused submit keeps the dialog open. Derived
 * dialogs make their child widgets first, since the base constructor needs them.
 */
#include "widgets/dialog/dialogs.h"

#include "common/colors.h"
#include "l10n/app_localizations.h"
#include "models/design_tokens.h"
#include "router/overlay.h"
#include "widgets/button/buttons.h"
#include "widgets/scroll/scrolling.h"
#include "widgets/style/view_context.h"
#include "widgets/style/view_env.h"
#include "widgets/text/outside_text.h"
#include "widgets/text/window_retexting.h"
#include "widgets/theme/style_sheet.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace novarel {

namespace {

// The dialog's title: plain text in the headline style, wrapped.
class DialogTitle : public QWidget {
public:
    explicit DialogTitle(const QString &text, QWidget *parent) : QWidget(parent) {
        setText(text);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // The title may be outside text: bounded, and isolated when drawn.
    void setText(const QString &text) {
        text_ = isolatedText(boundedText(text));
        // The name keeps the bounded text without the isolation, which only serves drawing.
        setAccessibleName(boundedText(text));
        updateGeometry();
        update();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override {
        // An empty title takes no height. The dialog also leaves out the gap below it, so the
        // content starts right under the top padding.
        if (text_.isEmpty()) return 0;
        // The bound of 10000 leaves the height practically free, so only the width makes the text
        // wrap.
        return QFontMetrics(textTheme(this).headlineSmall).boundingRect(QRect(0, 0, w, 10000), Qt::TextWordWrap, text_).height();
    }
    // Measured at the widest content width; in a narrower dialog the layout asks heightForWidth
    // for the real height.
    QSize sizeHint() const override { return {kDialogStyle.maxContentWidth, heightForWidth(kDialogStyle.maxContentWidth)}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setFont(textTheme(this).headlineSmall);
        p.setPen(roleColor(this, &ColorScheme::onSurface));
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text_);
    }

private:
    QString text_;
};

} // namespace

// The margin is taken off the view before the limits apply, and neither side goes below 0. If the
// margin were 80 and the widest content 400, views 1000, 300 and 50 wide would give 400, 220 and
// 0.
DialogContentSize dialogContentSize(QSize view) {
    const auto &st = kDialogStyle;
    const int width = std::clamp(view.width() - st.viewMargin, 0, st.maxContentWidth);
    const int height = std::max(0, std::min(view.height() - st.viewMargin, st.maxContentHeight));
    return {width, height};
}

// ---- CommonDialog ----

namespace {
// Watches one widget and posts a layout request to another whenever the watched one receives its
// own.
class LayoutRequestRelay : public QObject {
public:
    // The target is also the parent, so the relay dies with it and target_ cannot outlive what it
    // points to.
    explicit LayoutRequestRelay(QWidget *target) : QObject(target), target_(target) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        // A new event is needed because the event queue deletes what is posted to it, while the
        // original belongs to its sender. Returning false below lets the watched widget still
        // handle its own request.
        if (event->type() == QEvent::LayoutRequest) QCoreApplication::postEvent(target_, new QEvent(QEvent::LayoutRequest));
        return false;
    }

private:
    QWidget *target_;
};
} // namespace

namespace {
// A dialog reads as one to assistive technology, named by its title, rather than as a bare
// pane around its parts.
QAccessibleInterface *commonDialogAccessible(const QString &, QObject *object) {
    auto *dialog = qobject_cast<CommonDialog *>(object);
    // Returning null for any other object leaves it to the remaining factories and Qt's defaults.
    // The cast also accepts the dialogs derived from CommonDialog.
    return dialog ? new QAccessibleWidget(dialog, QAccessible::Dialog) : nullptr;
}
} // namespace

CommonDialog::CommonDialog(CommonDialogProps props, QWidget *parent)
    : QWidget(parent), title_(props.title), child_(props.child) {
    // A static initialiser runs once, so the first dialog built installs the factory and later
    // ones skip it.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(commonDialogAccessible);
        return true;
    }();
    (void)factoryInstalled;
    const QString title = title_.text();
    setAccessibleName(boundedText(title));
    setAttribute(Qt::WA_StyledBackground, false);
    const auto &st = kDialogStyle;
    contentPadding_ = props.contentPadding.value_or(QMargins(st.padding, 0, st.padding, 0));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, st.padding, 0, props.actions.isEmpty() ? st.padding : st.padding);
    column->setSpacing(0);
    titleLabel_ = new DialogTitle(title, this);
    auto *titleRow = new QHBoxLayout();
    titleRow->setContentsMargins(st.padding, 0, st.padding, 0);
    titleRow->addWidget(titleLabel_);
    column->addLayout(titleRow);
    if (!title.isEmpty()) column->addSpacing(st.titleGap);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The content takes the width of the scroll area. With the horizontal bar off it has to fit or
    // wrap, as it cannot be scrolled sideways by a bar.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    applyBaseScrollBehavior(scroll_, {false, false, false});
    auto *padded = new QWidget();
    padded->setAttribute(Qt::WA_TranslucentBackground);
    auto *paddedLayout = new QVBoxLayout(padded);
    paddedLayout->setContentsMargins(contentPadding_);
    // The layout makes the child a child of the padded widget, so the dialog owns it from here on.
    // A dialog without a child keeps just the padding.
    if (child_) paddedLayout->addWidget(child_);
    scroll_->setWidget(padded);
    padded->setAutoFillBackground(false);
    // The content's new size (a field's message appearing) stops at the scroll area: pass it
    // on, so the dialog grows instead of cutting the message off.
    padded->installEventFilter(new LayoutRequestRelay(this));
    // The stretch gives spare height to the content, so title and actions keep their own heights.
    column->addWidget(scroll_, 1);
    if (!props.actions.isEmpty()) {
        column->addSpacing(st.actionsGap);
        auto *actions = new QHBoxLayout();
        actions->setContentsMargins(st.padding, 0, st.padding, 0);
        actions->setSpacing(st.actionSpacing);
        // The stretch in front pushes the actions to the end of the row.
        actions->addStretch(1);
        for (auto *a : props.actions) actions->addWidget(a);
        column->addLayout(actions);
    }
    connect(&ViewEnv::instance(), &ViewEnv::changed, this, [this] { applyViewSize(); });
    applyViewSize();
}

// Sets the width outright but the height as a range. With a limit of 500, content 300 high gives a
// minimum of 300, while content 800 high gives 500 for both ends and scrolls. The same size rules
// run at construction and on each view change.
void CommonDialog::applyViewSize() {
    const auto size = dialogContentSize(ViewEnv::viewSize());
    // The content area is exactly the computed width; the padding lies inside it.
    const int outer = size.width + contentPadding_.left() + contentPadding_.right();
    scroll_->setFixedWidth(outer);
    scroll_->setMaximumHeight(size.maxHeight);
    const int natural = scroll_->widget() ? scroll_->widget()->sizeHint().height() : 0;
    // A scroll area is content with less height than its widget needs, so the content's height has
    // to be set as its minimum for the dialog to open tall enough.
    scroll_->setMinimumHeight(std::min(natural, size.maxHeight));
    setFixedWidth(outer);
    updateGeometry();
}

QSize CommonDialog::sizeHint() const { return QWidget::sizeHint(); }

void CommonDialog::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange) retext();
    QWidget::changeEvent(event);
}

void CommonDialog::retext() {
    // Open while the language changes, the dialog speaks the new one as the page behind it.
    const QString title = title_.text();
    setAccessibleName(boundedText(title));
    // The cast relies on the constructor, which makes titleLabel_ a DialogTitle. Its setText also
    // updates the geometry, as the new title may wrap to another number of lines.
    static_cast<DialogTitle *>(titleLabel_)->setText(title);
}

// Reached through the relay when the content changes size. Content growing from 300 to 320 raises
// the minimum to 320, unless the limit is lower. Setting an unchanged minimum does nothing in Qt,
// so repeated requests settle.
bool CommonDialog::event(QEvent *e) {
    if (e->type() == QEvent::LayoutRequest) {
        const auto size = dialogContentSize(ViewEnv::viewSize());
        const int natural = scroll_->widget() ? scroll_->widget()->sizeHint().height() : 0;
        scroll_->setMinimumHeight(std::min(natural, size.maxHeight));
    }
    return QWidget::event(e);
}

void CommonDialog::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(roleColor(this, &ColorScheme::surfaceContainerHigh));
    // Only the rounded shape is filled, so what lies behind the dialog shows at its corners.
    p.drawRoundedRect(rect(), kDialogStyle.radius, kDialogStyle.radius);
}

QCoro::Task<std::optional<QVariant>> showCommonDialog(QWidget *context, QWidget *dialog, DialogOptions options) {
    OverlayOptions overlay;
    overlay.barrierColor = QColor::fromRgba(tokens::color::barrier);
    overlay.barrierDismissible = options.dismissible;
    overlay.barrierLabel = LocalText(&AppLocalizations::close);
    // A blur of 0 stands for no filter.
    overlay.blurSigma = options.filter ? commonFilter.sigmaX : 0;
    overlay.enterDuration = tokens::motion::dialogEnter.duration;
    overlay.exitDuration = tokens::motion::dialogExit.duration;
    overlay.transition = OverlayTransition::fadeScale;
    auto shown = showOverlay(context, dialog, overlay);
    // The task is suspended here while the overlay is open, so a caller that awaits this function
    // goes on only after the dialog has its result.
    auto result = co_await shown;
    co_return result;
}

// Takes any widget inside the dialog, which lets an option row pass its list instead of the
// dialog. The result is untyped, so the caller must read it as the type that the dialog closes
// with.
void closeDialog(QWidget *inside, std::optional<QVariant> result) { popOverlay(inside, std::move(result)); }

// ---- OutlinedField ----

OutlinedField::OutlinedField(const QString &text, int maxLines, QWidget *parent) : QWidget(parent), maxLines_(maxLines) {
    edit_ = new QPlainTextEdit(this);
    edit_->setFrameShape(QFrame::NoFrame);
    // Set before textChanged is connected below, so the initial text neither marks the field as
    // touched nor gets validated.
    edit_->setPlainText(text);
    edit_->setTabChangesFocus(true);
    edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit_->viewport()->setAutoFillBackground(false);
    // The field paints its own outline and insets; the app's rules for stock text fields
    // (frame, padding) would shrink the editor and cut its text.
    edit_->setProperty(bareWidgetProperty, true);
    edit_->setFont(textTheme(this).bodyLarge);
    // Without a margin of its own the document is as high as its lines, which is what textHeight
    // adds up.
    edit_->document()->setDocumentMargin(0);
    edit_->installEventFilter(this);
    edit_->moveCursor(QTextCursor::End);
    // The editor draws its text from its palette, so the theme's colours have to be copied into it
    // again at each theme change. The outline, label and messages need no such step: paintEvent
    // reads their colours each time.
    auto applyColors = [this] {
        QPalette palette = edit_->palette();
        palette.setColor(QPalette::Text, roleColor(this, &ColorScheme::onSurface));
        palette.setColor(QPalette::Highlight, roleColor(this, &ColorScheme::primary));
        palette.setColor(QPalette::HighlightedText, roleColor(this, &ColorScheme::onPrimary));
        edit_->setPalette(palette);
    };
    applyColors();
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, applyColors);
    // Focus given to the field lands in the editor, which lets AddDialog move on to the value
    // field with a plain setFocus.
    setFocusProxy(edit_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // An edit can change both the message and the number of lines. Both are part of the size hint,
    // so the parent layout is told as well.
    connect(edit_, &QPlainTextEdit::textChanged, this, [this] {
        touched_ = true;
        if (autovalidate_) validate();
        relayout();
        updateGeometry();
    });
    // Lines can also wrap anew without an edit, when the width changes; this signal covers that
    // case.
    connect(edit_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] {
        relayout();
        updateGeometry();
    });
}

void OutlinedField::setLabel(const QString &label) {
    label_ = label;
    // The label is only painted, so the editor needs it as a name for screen readers.
    edit_->setAccessibleName(label);
    update();
}

void OutlinedField::setSuffix(const QString &suffix) {
    suffix_ = suffix;
    // The suffix takes its width from the editor, which has to be placed again.
    relayout();
    update();
}

QString OutlinedField::text() const { return edit_->toPlainText(); }

// Stores the validator's message and returns true when there is none; a field without a validator
// passes. Geometry and painting are touched only when the message differs from the last one, so
// typing on with the same error costs no new layout.
bool OutlinedField::validate() {
    std::optional<QString> message = validator_ ? validator_(text()) : std::nullopt;
    if (message != error_) {
        error_ = message;
        // The message is painted; a screen reader finds it as the field's description, as
        // on the account forms.
        edit_->setAccessibleDescription(error_.value_or(QString()));
        updateGeometry();
        relayout();
        update();
    }
    return !error_.has_value();
}

// Adds up at most maxLines_ visual lines, each at least one line spacing high. With a spacing of
// 20, three lines of which one is 24 high give 64; with a limit of 5, an eight-line text stops
// after the fifth.
int OutlinedField::textHeight() const {
    // The height of the visual lines shown, as laid out: a line holding text from a fallback
    // font (Chinese) is taller than the field's own font says.
    const int spacing = QFontMetrics(edit_->font()).lineSpacing();
    qreal height = 0;
    int lines = 0;
    for (auto block = edit_->document()->begin(); block.isValid() && lines < maxLines_; block = block.next()) {
        const QTextLayout *layout = block.layout();
        const int count = layout ? layout->lineCount() : 0;
        // A block that has not been laid out has no lines yet; it counts as one, so it still takes
        // up room.
        if (count == 0) {
            height += spacing;
            ++lines;
            continue;
        }
        for (int i = 0; i < count && lines < maxLines_; ++i, ++lines) height += std::max<qreal>(layout->lineAt(i).height(), spacing);
    }
    return std::max(spacing, static_cast<int>(std::ceil(height)));
}

int OutlinedField::errorHeight(int width) const {
    if (!error_) return 0;
    // A message wraps within the field's insets rather than running out of it: a refusal can
    // carry an example of what is wanted.
    const QRect wrapped = QFontMetrics(textTheme(this).bodySmall)
                              .boundingRect(QRect(0, 0, std::max(1, width - 32), 1 << 20), Qt::TextWordWrap, *error_);
    // The 4 keeps the message off the outline. In a field 280 wide the text wraps at 248; the
    // lower bound of 1 keeps that width positive in a very narrow field.
    return wrapped.height() + 4;
}

QSize OutlinedField::sizeHint() const {
    // Until the widget has been given a size, width() holds only Qt's default, so the message is
    // measured at the preferred 280 instead.
    const int width = testAttribute(Qt::WA_Resized) ? this->width() : 280;
    return {280, textHeight() + 32 + errorHeight(width)};
}

void OutlinedField::resizeEvent(QResizeEvent *event) {
    relayout();
    // A message wraps to the width: a new width can take another height.
    if (error_ && errorHeight(event->size().width()) != errorHeight(event->oldSize().width())) updateGeometry();
}

// Places the editor by hand, as the field has no layout. With a width of 280 and a suffix 30 wide,
// the editor gets 280 - 32 - 42 = 206, the 42 including a gap of 12. It never gets narrower than
// 10.
void OutlinedField::relayout() {
    const int suffixW = suffix_.isEmpty() ? 0 : QFontMetrics(textTheme(this).bodyLarge).horizontalAdvance(suffix_) + 12;
    edit_->setGeometry(16, 16, std::max(10, width() - 32 - suffixW), textHeight() + 1);
}

bool OutlinedField::eventFilter(QObject *watched, QEvent *event) {
    if (watched == edit_ && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Enter submits and is kept from the editor, which would insert a line break. With Shift
        // held it passes through and does just that.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            emit submitted();
            return true;
        }
    }
    // The focus is on the editor, but the outline that shows it belongs to the field, so the field
    // must be repainted.
    if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
    return QWidget::eventFilter(watched, event);
}

void OutlinedField::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto &scheme = colorScheme(this);
    const auto &text = textTheme(this);
    const int errorH = errorHeight(width());
    // The top at 6.5 leaves room for the label to straddle the line, and the half pixels keep a
    // thin line sharp. A field 52 high without a message has its box end at 51.5; a message
    // shortens the box by its own height and stands below it.
    const QRectF box = QRectF(0.5, 6.5, width() - 1.0, height() - 7.0 - errorH);
    const bool focused = edit_->hasFocus();
    // An error outranks focus, and focus outranks the plain outline.
    QColor border = QColor::fromRgba(error_ ? scheme.error : focused ? scheme.primary : scheme.outline);
    p.setPen(QPen(border, focused || error_ ? 2 : 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, 4, 4);
    if (!label_.isEmpty()) {
        // The floating label sits on the border's top edge.
        const QFont font = text.bodySmall;
        const QFontMetrics fm(font);
        const QRectF labelRect(12, 0, fm.horizontalAdvance(label_) + 8, fm.height());
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(scheme.surfaceContainerHigh));
        // Drawn after the box, in the colour that CommonDialog fills its background with, so the
        // outline appears to break off around the label.
        p.drawRect(labelRect.adjusted(0, 0, 0, -fm.height() / 2.0 + 6));
        p.setPen(border);
        p.setFont(font);
        p.drawText(labelRect.translated(4, 0), Qt::AlignLeft | Qt::AlignTop, label_);
    }
    if (!suffix_.isEmpty()) {
        p.setFont(text.bodyLarge);
        p.setPen(QColor::fromRgba(scheme.onSurfaceVariant));
        // The suffix stands on the first text line, starting at the same 16 from the top as the
        // editor, and stays there when the text has more lines.
        p.drawText(QRectF(0, 16, width() - 16, QFontMetrics(text.bodyLarge).lineSpacing()), Qt::AlignRight | Qt::AlignVCenter, suffix_);
    }
    if (error_) {
        p.setFont(text.bodySmall);
        p.setPen(QColor::fromRgba(scheme.error));
        p.drawText(QRectF(16, height() - errorH + 2, width() - 32, errorH), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   *error_);
    }
}

// ---- InputDialog ----

namespace {
// Gives no button when there is nothing to reset to or the dialog opens with that value already.
// The comparison is made once; later edits do not add the button.
QWidget *maybeReset(const InputDialogProps &props) {
    if (!props.resetValue || *props.resetValue == props.value) return nullptr;
    auto *reset = new TextButton(appLocalizations().reset());
    textFromCatalogue(reset, &AppLocalizations::reset);
    return reset;
}

// The catalogue entry comes as a member pointer, so one argument serves both the first text and
// the call to textFromCatalogue.
QWidget *catalogueButton(CatalogueText text) {
    auto *button = new TextButton((AppLocalizations().*text)());
    textFromCatalogue(button, text);
    return button;
}
} // namespace

// Makes the widgets first and passes them to the second constructor, because the base class needs
// them before any member of this class exists.
InputDialog::InputDialog(InputDialogProps props, QWidget *parent)
    : InputDialog(props, new OutlinedField(props.value, 5), maybeReset(props),
                  catalogueButton(&AppLocalizations::submit)) {
    // The inner constructor builds the base without a parent, so it is set here.
    setParent(parent);
}

InputDialog::InputDialog(InputDialogProps props, OutlinedField *field, QWidget *reset, QWidget *submit)
    : CommonDialog(CommonDialogProps{props.title, field,
                                     [&] {
                                         // Runs while the base is being built, so it may use the
                                         // parameters but not the members.
                                         QList<QWidget *> actions;
                                         if (reset) {
                                             actions << reset;
                                             // The actions are a list of widgets, so the extra
                                             // room between reset and submit has to be a widget
                                             // too. It adds its 4 to the row's spacing on both of
                                             // its sides.
                                             auto *gap = new QWidget();
                                             gap->setFixedWidth(4);
                                             actions << gap;
                                         }
                                         actions << submit;
                                         return actions;
                                     }(),
                                     std::nullopt}),
      props_(std::move(props)), field_(field), reset_(reset), submit_(submit) {
    // From here on props_ is read, since props has been moved from.
    field_->setSuffix(props_.suffixText);
    field_->setValidator(props_.validator);
    field_->setAutovalidate(true);
    if (reset_) {
        // The button exists only if maybeReset found a reset value, so the value can be
        // dereferenced. Reset closes at once, without running the validator.
        connect(static_cast<QAbstractButton *>(reset_), &QAbstractButton::clicked, this,
                [this] { closeDialog(this, QVariant::fromValue(*props_.resetValue)); });
    }
    connect(static_cast<QAbstractButton *>(submit_), &QAbstractButton::clicked, this, [this] { handleUpdate(); });
    connect(field_, &OutlinedField::submitted, this, [this] { handleUpdate(); });
}

void InputDialog::handleUpdate() {
    // Needed although edits validate too: an initial text that was never edited has not been
    // checked yet.
    if (!field_->validate()) return;
    closeDialog(this, QVariant::fromValue(field_->text()));
}

// ---- AddDialog ----

std::optional<QString> AddDialog::check(const QString &text, const Validator &own, const QString &name) {
    // The field's own validator speaks first, so its message wins over the general one for empty
    // text. Empty text is refused even when that validator accepts it.
    if (own) {
        if (auto message = own(text)) return message;
    }
    if (text.isEmpty()) return appLocalizations().emptyTip(name);
    return std::nullopt;
}

namespace {
// The models' validator of a field as one of the input widget, absent when it has none.
Validator qtValidator(const Field &field) {
    // An absent validator must stay an empty function, as check tests for that before calling it.
    if (!field.validator) return {};
    // The function captures a copy of the validator, since the field it came from is gone once the
    // dialog is built.
    return [own = field.validator](const QString &text) -> std::optional<QString> {
        auto message = own(text.toStdString());
        if (!message) return std::nullopt;
        return QString::fromStdString(*message);
    };
}

QWidget *addDialogForm(OutlinedField *key, OutlinedField *value) {
    auto *form = new QWidget();
    form->setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // The key is null in a dialog that asks for a value alone.
    if (key) column->addWidget(key);
    column->addWidget(value);
    return form;
}
} // namespace

// Both fields are copied rather than moved into the inner constructor: the other arguments read
// them too, and C++ does not fix the order in which arguments are evaluated.
AddDialog::AddDialog(LocalText title, std::optional<Field> keyField, Field valueField, QWidget *parent)
    : AddDialog(std::move(title), keyField, valueField, keyField ? new OutlinedField(QString::fromStdString(keyField->value), 3) : nullptr,
                new OutlinedField(QString::fromStdString(valueField.value), 3), catalogueButton(&AppLocalizations::confirm)) {
    setParent(parent);
}

AddDialog::AddDialog(LocalText title, std::optional<Field> keyField, Field valueField, OutlinedField *key,
                     OutlinedField *value, QWidget *confirm)
    : CommonDialog(CommonDialogProps{std::move(title), addDialogForm(key, value), {confirm}, std::nullopt}),
      hasKey_(keyField.has_value()), key_(key), value_(value), confirm_(confirm) {
    // The empty-text message is made when it is shown, in the language in use then.
    if (key_) {
        key_->setLabel(QString::fromStdString(keyField->label));
        key_->setValidator([own = qtValidator(*keyField)](const QString &t) { return check(t, own, appLocalizations().key()); });
        key_->setAutovalidate(true);
        // Enter in the key field moves on to the value, and Enter in the value field submits.
        connect(key_, &OutlinedField::submitted, this, [this] { value_->setFocus(); });
    }
    value_->setLabel(QString::fromStdString(valueField.label));
    value_->setValidator([own = qtValidator(valueField)](const QString &t) { return check(t, own, appLocalizations().value()); });
    value_->setAutovalidate(true);
    connect(value_, &OutlinedField::submitted, this, [this] { submit(); });
    connect(static_cast<QAbstractButton *>(confirm_), &QAbstractButton::clicked, this, [this] { submit(); });
}

// Both fields are validated before either result is used, so two bad fields show their messages
// together. Stopping at the first would hide the second.
void AddDialog::submit() {
    const bool keyOk = !key_ || key_->validate();
    const bool valueOk = value_->validate();
    if (!keyOk || !valueOk) return;
    // The result type depends on the form: a QString without a key field, a pair of key and value
    // with one. The caller has to unpack the one that matches how it built the dialog.
    if (!hasKey_) {
        closeDialog(this, QVariant::fromValue(value_->text()));
        return;
    }
    closeDialog(this, QVariant::fromValue(std::pair<QString, QString>(key_->text(), value_->text())));
}

// ---- OptionsDialog ----

OptionsDialog::Built OptionsDialog::build(const QStringList &labels, std::optional<int> value) {
    // Runs before the dialog exists, so the rows cannot refer to it. They close it through the
    // list widget, which lies inside the dialog by the time a row is tapped.
    Built built;
    built.list = new QWidget();
    built.list->setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(built.list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The callbacks hold a guarded pointer, so one that runs after the list is destroyed does
    // nothing.
    QPointer<QWidget> list(built.list);
    for (int i = 0; i < labels.size(); ++i) {
        ListItemProps props;
        props.title = labels[i];
        props.contentPadding = QMargins(12, 0, 16, 0);
        props.horizontalTitleGap = 8;
        RadioDelegate radio;
        // Without a value, or with one outside the list, no row is selected.
        radio.selected = value && *value == i;
        // A tap on a row closes with its option; the radio closes with the group's new
        // value, none when the selected radio is toggled off.
        radio.onTap = [list, i] {
            if (list) closeDialog(list, QVariant::fromValue(i));
        };
        radio.onRadioChanged = [list, i](bool selected) {
            if (list) closeDialog(list, selected ? std::optional<QVariant>(QVariant::fromValue(i)) : std::nullopt);
        };
        props.delegate = radio;
        auto *row = new ListItem(props, built.list);
        // Rows are kept in the order of the labels, so that an option's index also finds its row
        // in showEvent.
        built.rows << row;
        column->addWidget(row);
    }
    return built;
}

OptionsDialog::OptionsDialog(LocalText title, const QStringList &labels, std::optional<int> value, QWidget *parent)
    : OptionsDialog(std::move(title), build(labels, value), value) {
    setParent(parent);
}

OptionsDialog::OptionsDialog(LocalText title, Built built, std::optional<int> value)
    : CommonDialog(CommonDialogProps{std::move(title), built.list, {}, QMargins(8, 16, 8, 16)}), rows_(built.rows), value_(value) {}

// Brings the current choice into view each time the dialog is shown. A missing or out-of-range
// value is skipped, because it is used as an index into the rows.
void OptionsDialog::showEvent(QShowEvent *event) {
    CommonDialog::showEvent(event);
    if (!value_ || *value_ < 0 || *value_ >= rows_.size()) return;
    QPointer<OptionsDialog> self(this);
    const int index = *value_;
    // Waits for the next turn of the event loop, since scrolling to a row needs the position that
    // layout gives it.
    QTimer::singleShot(0, this, [self, index] {
        if (!self) return;
        self->scrollArea()->ensureWidgetVisible(self->rows_[index], 0, 0);
        // The keyboard starts on the current choice, as in a radio group, once the dialog has
        // taken the focus; a dialog that did not take it leaves it where it is.
        QWidget *focus = QApplication::focusWidget();
        if (focus && self->isAncestorOf(focus)) self->rows_[index]->setFocus(Qt::PopupFocusReason);
    });
}

} // namespace novarel

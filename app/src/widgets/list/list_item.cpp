/*
 * Lays out and paints the rows, headers, dividers and selectable cards of a list. layoutListItem
 * places the parts of a row; paintListItem uses it to draw a row, and ListItem uses it to put its
 * child widgets where that drawing leaves room. A ListItem keeps its props: setProps replaces them
 * and exchanges the child controls, and activate, reached from the mouse, the keyboard and
 * accessibility, acts on the kind of delegate they hold. Dialogs and pages are opened by
 * coroutines that wait for the result and hand it to the delegate's callback.
 */
#include "widgets/list/list_item.h"

#include "l10n/app_localizations.h"
#include "router/overlay_navigation.h"
#include "widgets/animation/open_container.h"
#include "widgets/card/card.h"
#include "widgets/dialog/dialogs.h"
#include "widgets/list/controls.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/scroll/scrolling.h"
#include "widgets/sheet/sheets.h"
#include "widgets/style/icons.h"
#include "widgets/style/view_context.h"
#include "widgets/style/view_env.h"
#include "widgets/style/paint_kit.h"

#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace novarel {

namespace {

int textHeight(const QFont &font) { return QFontMetrics(font).height(); }

// Runs a dialog opened by a row and hands its result on.
template <class T> QCoro::Task<void> openDialog(QPointer<QWidget> row, QWidget *dialog, std::function<void(std::optional<T>)> onChanged) {
    // The dialog is built before the call, so with no row left to show it from it has to be
    // deleted here.
    if (!row) {
        delete dialog;
        co_return;
    }
    auto shown = showCommonDialog(row, dialog);
    auto result = co_await shown;
    // Nothing after the wait uses the row, which may be gone by then. The callback receives an
    // optional and is called without a look at whether it holds a value.
    if (onChanged) onChanged(resultAs<T>(result));
}

// The delegate is taken by value: the coroutine outlives the call, and the row's props may be
// replaced while the page is open.
QCoro::Task<void> openPage(QPointer<QWidget> row, OpenDelegate delegate) {
    if (!row || !delegate.page) co_return;
    std::optional<QVariant> result;
    // On mobile the page opens out of the row itself; elsewhere it is shown as an extended sheet
    // with the delegate's width and blur.
    if (ViewEnv::isMobile()) {
        auto opened = openContainer(row, delegate.page());
        result = co_await opened;
    } else {
        ExtendProps props;
        props.maxWidth = delegate.maxWidth;
        props.blur = delegate.blur;
        props.fullPage = true;
        // The builder is copied into the lambda, so the sheet can call it without referring to
        // this frame.
        auto page = delegate.page;
        auto extended = showExtend(row, [page](QWidget *, SheetType) { return page(); }, props);
        result = co_await extended;
    }
    if (delegate.onChanged) delegate.onChanged(result);
}

} // namespace

// ---- Painting ----

QSize decorationSize(RowDecoration d) {
    // The room a painted decoration takes. The default QSize of none counts as empty, which
    // layoutListItem reads as no part at all. The switch's 60 by 40 is also what
    // CommonSwitch::sizeHint gives, so painted and real switches line up.
    switch (d) {
    case RowDecoration::none: return {};
    case RowDecoration::switch_: return {60, 40};
    case RowDecoration::radio: return {20, 20};
    case RowDecoration::checkBox: return {24, 24};
    case RowDecoration::icon: return {24, 24};
    }
    return {};
}

// Works in the row's own coordinates, from 0, 0. The width is given and the height follows from
// the wrapped text. With a width of 400, padding of 16 at both sides, a gap of 16, no leading part
// and a trailing one 60 wide, the text runs from 16 to 400 - 16 - 60 - 16 = 308.
ListItemLayout layoutListItem(int width, QSize leading, QSize trailing, const QString &title, const QString &subtitle,
                              const TextStyles &text, std::optional<QMargins> contentPadding,
                              std::optional<int> horizontalTitleGap) {
    const auto &st = kListItemStyle;
    const QMargins pad = contentPadding.value_or(st.contentPadding);
    const int gap = horizontalTitleGap.value_or(st.horizontalTitleGap);
    ListItemLayout out;
    int x = pad.left();
    int right = width - pad.right();
    // A narrow leading part still takes the minimum width, so titles of rows with different icons
    // start at the same column; the part is centred in that width further down.
    const int leadingW = leading.isEmpty() ? 0 : std::max(leading.width(), st.minLeadingWidth);
    const int trailingW = trailing.isEmpty() ? 0 : trailing.width();
    // The gap exists only beside a part that is there.
    const int textLeft = leadingW ? x + leadingW + gap : x;
    const int textRight = trailingW ? right - trailingW - gap : right;
    // At least 1, so a row too narrow for its parts still gives the text measurement a valid
    // width.
    const int textWidth = std::max(1, textRight - textLeft);
    const QFontMetrics tm(text.bodyLarge);
    const QFontMetrics sm(text.bodyMedium);
    // The height of 100000 stands for no limit: the text wraps at the width and the bounding
    // rectangle tells how tall it became.
    const int titleH = title.isEmpty() ? 0 : tm.boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, title).height();
    const int subH = subtitle.isEmpty() ? 0 : sm.boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, subtitle).height();
    // The gap between the texts counts only when there is a subtitle.
    const int content = titleH + (subH ? st.subtitleGap + subH : 0);
    const int minH = subtitle.isEmpty() ? st.oneLineHeight : st.twoLineHeight;
    const int inner = std::max({content, leading.height(), trailing.height()});
    // The style's minimum height holds until the tallest of text, leading and trailing, with its
    // padding, needs more.
    out.height = std::max(minH, inner + 2 * st.minVerticalPadding + pad.top() + pad.bottom());
    // Centres the text block between the upper and lower padding, which matters when the minimum
    // height or a tall part leaves spare room.
    const int top = pad.top() + (out.height - pad.top() - pad.bottom() - content) / 2;
    out.title = QRect(textLeft, top, textWidth, titleH);
    out.subtitle = QRect(textLeft, top + titleH + st.subtitleGap, textWidth, subH);
    // Leading and trailing parts are centred on the title (one line) or the text block.
    const int centreY = subtitle.isEmpty() ? out.title.center().y() : top + content / 2;
    // QRect::center() rounds down for an even height, and the + 1 makes up for it under a single
    // title: a title 24 high at 16 has its centre at 27, and a part 40 high starts at 27 - 20 + 1
    // = 8, so both are centred on 28.
    if (leadingW) out.leading = QRect(x + (leadingW - leading.width()) / 2, centreY - leading.height() / 2 + 1, leading.width(), leading.height());
    if (trailingW) out.trailing = QRect(right - trailingW, centreY - trailing.height() / 2 + 1, trailing.width(), trailing.height());
    return out;
}

// Draws a whole row at rect. A size given in the row wins over that of its decoration: ListItem
// passes the sizes of its child widgets this way, with no decoration to draw, and gets the room
// left free.
void paintListItem(QPainter &p, const QRect &rect, const ListItemPaint &row, const ColorScheme &scheme,
                   const TextStyles &text) {
    const ListItemLayout l = layoutListItem(rect.width(), row.leadingSize.value_or(decorationSize(row.leading)),
                                            row.trailingSize.value_or(decorationSize(row.trailing)), row.title,
                                            row.subtitle, text, row.contentPadding, row.horizontalTitleGap);
    p.save();
    // The layout starts at 0, 0, so the painter is moved to the row; restore takes this back
    // together with pen and font.
    p.translate(rect.topLeft());
    // Goes under the texts and decorations. Focus is left out of this state because the frame at
    // the end shows it.
    paintStateLayer(p, QRectF(0, 0, rect.width(), rect.height()), 0, QColor::fromRgba(scheme.onSurface),
                    RowState{.hovered = row.hovered, .pressed = row.pressed});
    auto decoration = [&](RowDecoration d, const QRect &r, double value, const std::string &icon) {
        switch (d) {
        case RowDecoration::none: break;
        case RowDecoration::switch_: paintSwitch(p, r, value, scheme); break;
        case RowDecoration::radio: paintRadio(p, r, value, scheme); break;
        // A check box has no half state, so the value is cut at 0.5: 0.5 itself is still
        // unchecked.
        case RowDecoration::checkBox: paintCheckBox(p, r, value > 0.5, scheme); break;
        case RowDecoration::icon:
            paintIcon(p, r, icon, QColor::fromRgba(scheme.onSurfaceVariant), 24);
            break;
        }
    };
    decoration(row.leading, l.leading, row.leadingValue, row.leadingIcon);
    decoration(row.trailing, l.trailing, row.trailingValue, row.trailingIcon);
    p.setPen(QColor::fromRgba(scheme.onSurface));
    p.setFont(text.bodyLarge);
    p.drawText(l.title, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, row.title);
    if (!row.subtitle.isEmpty()) {
        p.setPen(QColor::fromRgba(scheme.onSurfaceVariant));
        p.setFont(text.bodyMedium);
        p.drawText(l.subtitle, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, row.subtitle);
    }
    if (row.focused) {
        p.setPen(QPen(QColor::fromRgba(scheme.secondary), 2));
        p.setBrush(Qt::NoBrush);
        // Inset by half the 2 wide pen, so the frame lies wholly within the row and is not clipped
        // at its edges.
        p.drawRect(QRectF(0, 0, rect.width(), rect.height()).adjusted(1, 1, -1, -1));
    }
    p.restore();
}

// ---- ListItem ----

namespace {

// A settings row reads as what a press does: a button that opens its dialog or page, a check
// box that is on or off, one radio button of its group.
class ListItemAccessible : public QAccessibleWidget {
public:
    explicit ListItemAccessible(ListItem *item) : QAccessibleWidget(item, QAccessible::Button) {}

    // Asked of the current delegate each time, since setProps may turn a row into another kind;
    // the Button passed to the base constructor does not decide it.
    QAccessible::Role role() const override {
        const ListDelegate &d = item()->props().delegate;
        if (std::holds_alternative<SwitchDelegate>(d)) return QAccessible::CheckBox;
        if (std::holds_alternative<RadioDelegate>(d)) return QAccessible::RadioButton;
        return QAccessible::Button;
    }

    // Reads the value from the props and not from the child control, so it tells what the owner
    // last set.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        const ListDelegate &d = item()->props().delegate;
        if (const auto *sw = std::get_if<SwitchDelegate>(&d)) {
            state.checkable = true;
            state.checked = sw->value;
        } else if (const auto *radio = std::get_if<RadioDelegate>(&d)) {
            state.checkable = true;
            state.checked = radio->selected;
        }
        return state;
    }

    // Puts the press action before those of the base class, so assistive tools can run the row
    // without a mouse.
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    void doAction(const QString &name) override {
        // The same path as a click or the Enter key.
        if (name == pressAction()) item()->activate();
        else QAccessibleWidget::doAction(name);
    }

private:
    ListItem *item() const { return static_cast<ListItem *>(widget()); }
};

// Qt asks installed factories by class name. Returning null for other classes lets it go on
// looking; the name has to match the namespace and class, or rows lose their role and state.
QAccessibleInterface *listItemAccessible(const QString &className, QObject *object) {
    if (className == QLatin1String("novarel::ListItem") && object && object->isWidgetType())
        return new ListItemAccessible(static_cast<ListItem *>(object));
    return nullptr;
}

} // namespace

ListItem::ListItem(ListItemProps props, QWidget *parent) : QWidget(parent), props_(std::move(props)) {
    // A static initialiser runs once, so the factory is installed with the first row and not again
    // for each one.
    static const bool installed = [] {
        QAccessible::installFactory(listItemAccessible);
        return true;
    }();
    (void)installed;
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // There is no earlier switch to take over yet.
    applyProps(nullptr);
}

void ListItem::setProps(ListItemProps props) {
    // A switch row that stays a switch row keeps its switch (and its focus and animation).
    auto *oldSwitch = qobject_cast<CommonSwitch *>(trailing_.data());
    // The switch is kept only if the row's current trailing widget is one, the new props bring no
    // trailing widget and the delegate is again a switch. Any other change lets it go.
    CommonSwitch *keep = oldSwitch && !props.trailing && std::holds_alternative<SwitchDelegate>(props.delegate)
                             ? oldSwitch
                             : nullptr;
    // A widget that the new props name again is kept, so props copied from the row and passed back
    // do not destroy its parts. deleteLater is needed because this may run inside a signal of the
    // very widget being replaced.
    if (leading_ && leading_ != props.leading) leading_->hide(), leading_->deleteLater();
    if (trailing_ && trailing_ != keep && trailing_ != props.trailing) trailing_->hide(), trailing_->deleteLater();
    // Comes after the old widgets were compared with the new props, and before applyProps, which
    // reads props_.
    props_ = std::move(props);
    applyProps(keep);
    updateGeometry();
    // resizeEvent comes only when the size changes; new children would otherwise stay unplaced in
    // a row that keeps its size.
    const auto l = computeLayout(width());
    if (leading_) leading_->setGeometry(l.leading);
    if (trailing_) trailing_->setGeometry(l.trailing);
    update();
}

// Makes the children match props_. With a switch delegate the trailing part becomes a
// CommonSwitch, with a radio delegate the leading part becomes a CommonRadio; for other delegates
// the widgets from the props are used as they are. A non-null reuse is the switch setProps decided
// to keep.
void ListItem::applyProps(CommonSwitch *reuse) {
    setAccessibleName(props_.title);
    setAccessibleDescription(props_.subtitle);
    leading_ = props_.leading;
    trailing_ = props_.trailing;
    if (auto *sw = std::get_if<SwitchDelegate>(&props_.delegate)) {
        // The switch replaces the trailing component.
        if (trailing_) trailing_->hide(), trailing_->deleteLater();
        CommonSwitch *control = reuse;
        if (control) {
            // Without this a kept switch would call the old callback as well as the new one after
            // each setProps.
            disconnect(control, &QAbstractButton::clicked, this, nullptr);
            // Slides the kept switch to the new value without emitting toggled, and does nothing
            // if it already shows it.
            control->setValue(sw->value);
        } else {
            control = new CommonSwitch(sw->value, this);
        }
        control->setAccessibleName(props_.title);
        // The lambda holds its own copy of the callback, because setProps replaces the delegate sw
        // points into.
        auto onChanged = sw->onChanged;
        connect(control, &QAbstractButton::clicked, this, [onChanged](bool checked) {
            if (onChanged) onChanged(checked);
        });
        trailing_ = control;
    } else if (auto *radio = std::get_if<RadioDelegate>(&props_.delegate)) {
        if (leading_) leading_->hide(), leading_->deleteLater();
        // Made anew on each call: a radio has no counterpart to the kept switch and appears in its
        // final state.
        auto *control = new CommonRadio(radio->selected, true, this);
        control->setAccessibleName(props_.title);
        // The row is the option's one stop for the keyboard and reads as the radio itself.
        control->setFocusPolicy(Qt::NoFocus);
        auto onRadio = radio->onRadioChanged;
        connect(control, &CommonRadio::changedByUser, this, [onRadio](bool selected) {
            if (onRadio) onRadio(selected);
        });
        leading_ = control;
    }
    // setParent hides a widget that changes its parent, so show has to follow.
    if (leading_) leading_->setParent(this), leading_->show();
    if (trailing_) trailing_->setParent(this), trailing_->show();
}

// Measures the children by their size hints, as paintEvent does, so the text drawn and the widgets
// placed come from the same numbers.
ListItemLayout ListItem::computeLayout(int width) const {
    const QSize lead = leading_ ? leading_->sizeHint() : QSize();
    const QSize trail = trailing_ ? trailing_->sizeHint() : QSize();
    return layoutListItem(width, lead, trail, props_.title, props_.subtitle, textTheme(this), props_.contentPadding,
                          props_.horizontalTitleGap);
}

QSize ListItem::sizeHint() const {
    // The height depends on how the text wraps at the current width; widths below 320 are measured
    // as 320.
    const int w = std::max(width(), 320);
    return {w, computeLayout(w).height};
}

int ListItem::heightForWidth(int width) const { return computeLayout(width).height; }

void ListItem::resizeEvent(QResizeEvent *) {
    const auto l = computeLayout(width());
    if (leading_) leading_->setGeometry(l.leading);
    if (trailing_) trailing_->setGeometry(l.trailing);
}

void ListItem::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    ListItemPaint row;
    row.title = props_.title;
    row.subtitle = props_.subtitle;
    row.hovered = hovered_;
    row.pressed = pressed_;
    row.contentPadding = props_.contentPadding;
    row.horizontalTitleGap = props_.horizontalTitleGap;
    // Leading and trailing widgets paint themselves; the row keeps their room.
    row.leadingSize = leading_ ? leading_->sizeHint() : QSize();
    row.trailingSize = trailing_ ? trailing_->sizeHint() : QSize();
    row.focused = hasFocus();
    paintListItem(p, rect(), row, colorScheme(this), textTheme(this));
}

// Does what the row stands for. Input and options rows open a dialog, an open row its page; switch
// and radio rows call their delegate, and a row without one of these calls its own onTap. The row
// changes no value itself: the new one shows once the owner passes it back through setProps.
void ListItem::activate() {
    // A guarded pointer, so the coroutines can tell whether the row still exists.
    QPointer<QWidget> self(this);
    std::visit(
        [&](const auto &d) {
            using D = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<D, InputDelegate>) {
                InputDialogProps props{LocalText::fixed(d.title), d.value, d.suffixText, d.resetValue, d.validator};
                // The task returned is dropped. A QCoro coroutine starts at once and goes on
                // without it, so activate returns while the dialog is still open.
                openDialog<QString>(self, new InputDialog(props), d.onChanged);
            } else if constexpr (std::is_same_v<D, OptionsDelegate>) {
                openDialog<int>(self, new OptionsDialog(LocalText::fixed(d.title), d.labels, d.value), d.onChanged);
            } else if constexpr (std::is_same_v<D, OpenDelegate>) {
                openPage(self, d);
            } else if constexpr (std::is_same_v<D, SwitchDelegate>) {
                if (d.onChanged) d.onChanged(!d.value);
            } else if constexpr (std::is_same_v<D, RadioDelegate>) {
                if (d.onTap) d.onTap();
            } else {
                if (props_.onTap) props_.onTap();
            }
        },
        props_.delegate);
}

void ListItem::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    update();
}

void ListItem::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const bool was = pressed_;
    pressed_ = false;
    update();
    // Needs a press that began on this row and a release inside it, so dragging off cancels. This
    // stays the last step, as the callbacks may change the row.
    if (was && rect().contains(event->position().toPoint())) activate();
}

void ListItem::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        activate();
        return;
    }
    if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && std::holds_alternative<RadioDelegate>(props_.delegate)) {
        // The arrows move the focus alone; the option is chosen by Enter or Space. With no other
        // option the key goes on to the base class.
        if (ListItem *next = neighbourOption(event->key() == Qt::Key_Down)) {
            next->setFocus(event->key() == Qt::Key_Down ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

ListItem *ListItem::neighbourOption(bool next) const {
    // The options of one group are the radio rows beside this one, from top to bottom; the
    // arrows go round them as in any radio group.
    if (!parentWidget()) return nullptr;
    QList<ListItem *> options;
    for (auto *row : parentWidget()->findChildren<ListItem *>(Qt::FindDirectChildrenOnly)) {
        // Hidden and disabled options are passed over, as the focus could not rest on them.
        if (row->isVisibleTo(parentWidget()) && row->isEnabled() && std::holds_alternative<RadioDelegate>(row->props().delegate))
            options << row;
    }
    // Children come in the order they were added to the parent, which need not be the order on
    // screen, so they are sorted by y.
    std::stable_sort(options.begin(), options.end(), [](const ListItem *a, const ListItem *b) { return a->y() < b->y(); });
    const auto at = options.indexOf(const_cast<ListItem *>(this));
    // Not found when this row is itself hidden, disabled or no radio row; a single option has
    // nowhere to go.
    if (at < 0 || options.size() < 2) return nullptr;
    const auto n = options.size();
    // Adding n - 1 steps back without a negative index: among three options, from 0 backwards
    // gives (0 + 2) % 3 = 2, and from 2 forwards (2 + 1) % 3 = 0.
    return options[(at + (next ? 1 : n - 1)) % n];
}

void ListItem::enterEvent(QEnterEvent *) {
    hovered_ = true;
    update();
}

void ListItem::leaveEvent(QEvent *) {
    hovered_ = false;
    pressed_ = false;
    update();
}

// ---- ListHeader ----

void retextFromCatalogue(ListItem *row, CatalogueText title, CatalogueText subtitle) {
    if (!row) return;
    const auto apply = [row, title, subtitle] {
        // Starts from a copy of the current props, so the delegate, callbacks and widgets pass
        // through setProps unchanged. A null title or subtitle leaves that text as it is.
        ListItemProps props = row->props();
        if (title) props.title = (AppLocalizations().*title)();
        if (subtitle) props.subtitle = (AppLocalizations().*subtitle)();
        row->setProps(std::move(props));
    };
    // Run once now for the first texts, then again on each language change.
    apply();
    onLanguageChange(row, apply);
}

ListHeader::ListHeader(CatalogueText title, QList<QWidget *> actions, QMarginsF padding, QWidget *parent)
    : ListHeader((AppLocalizations().*title)(), std::move(actions), padding, parent) {
    // The member pointer is kept, not the string, so the title can be looked up again.
    onLanguageChange(this, [this, title] { setTitle((AppLocalizations().*title)()); });
}

void ListHeader::setTitle(const QString &title) {
    title_ = title;
    setAccessibleName(title);
    updateGeometry();
    update();
}

ListHeader::ListHeader(const QString &title, QList<QWidget *> actions, QMarginsF padding, QWidget *parent)
    : QWidget(parent), title_(title), padding_(padding) {
    setAccessibleName(title);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(padding.toMargins());
    row->setSpacing(0);
    // The title is painted and not part of the layout; the stretch pushes the actions to the right
    // end.
    row->addStretch(1);
    for (auto *w : genActions(actions)) row->addWidget(w, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ListHeader::sizeHint() const {
    QFont font = textTheme(this).labelLarge;
    // Weight and font must match those of paintEvent, or the height is measured for other letters
    // than the ones drawn.
    font.setWeight(QFont::DemiBold);
    const int textH = QFontMetrics(font).height();
    const QSize row = layout() ? layout()->sizeHint() : QSize();
    // The taller of the action row and the padded title wins, so a header without actions still
    // has room for its text.
    return {row.width(), std::max(row.height(), static_cast<int>(std::ceil(textH + padding_.top() + padding_.bottom())))};
}

void ListHeader::paintEvent(QPaintEvent *) {
    QPainter p(this);
    QFont font = textTheme(this).labelLarge;
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    QColor c = roleColor(this, &ColorScheme::onSurfaceVariant);
    // 204 of 255 is an opacity of 0.8.
    c.setAlpha(204);
    p.setPen(c);
    const QRectF r = QRectF(rect()).marginsRemoved(padding_);
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, title_);
}

Divider::Divider(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

void Divider::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), roleColor(this, &ColorScheme::outlineVariant));
}

// ---- Sections ----

std::vector<SectionEntry> sectionEntries(int itemCount) {
    std::vector<SectionEntry> out;
    // No items, no header: an empty section disappears altogether.
    if (itemCount <= 0) return out;
    out.push_back({SectionEntry::header, -1});
    for (int i = 0; i < itemCount; ++i) {
        // Dividers stand between items only, so n items give 2n entries: for three, header, 0,
        // divider, 1, divider, 2. Header and divider carry -1, which must not be used as an index.
        if (i > 0) out.push_back({SectionEntry::divider, -1});
        out.push_back({SectionEntry::item, i});
    }
    return out;
}

QMarginsF sectionHeaderPadding(bool isFirst) {
    QMarginsF padding = listHeaderPadding();
    // Only the top differs for the first section, which has no section above it to stand clear of.
    if (isFirst) padding.setTop(ap(8));
    return padding;
}

QList<QWidget *> generateSection(const QList<QWidget *> &items, const QString &title, bool isFirst) {
    QList<QWidget *> out;
    // The new headers and dividers have no parent yet; they belong to the caller until a layout
    // such as that of generateListView takes them.
    for (const auto &entry : sectionEntries(static_cast<int>(items.size()))) {
        switch (entry.kind) {
        case SectionEntry::header: out << new ListHeader(title, {}, sectionHeaderPadding(isFirst)); break;
        case SectionEntry::divider: out << new Divider(); break;
        case SectionEntry::item: out << items[entry.index]; break;
        }
    }
    return out;
}

QScrollArea *generateListView(const QList<QWidget *> &widgets, QWidget *parent) {
    auto *area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget();
    content->setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);
    for (auto *w : widgets) column->addWidget(w);
    // Takes up the spare height, so a short list stays at the top and its rows are not spread out.
    column->addStretch(1);
    // setWidget takes ownership of the content and turns its background filling on, so the calls
    // that turn it off must come after it.
    area->setWidget(content);
    // The scroll area paints its content's background; the page's surface shows instead.
    content->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    applyBaseScrollBehavior(area);
    return area;
}

// ---- CommonSelectedListItem ----

CommonSelectedListItem::CommonSelectedListItem(bool isSelected, const QString &title, std::function<void()> onSelected,
                                               std::function<void()> onPressed, QWidget *parent)
    : QWidget(parent), selected_(isSelected), title_(title), onPressed_(std::move(onPressed)) {
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    check_ = new CommonCheckBox(isSelected, this);
    check_->setAccessibleName(title);
    // A click on the box runs onSelected; the box itself changes only when the owner calls
    // setSelected.
    connect(check_, &CommonCheckBox::changedByUser, this, [cb = std::move(onSelected)](bool) {
        if (cb) cb();
    });
}

void CommonSelectedListItem::setSelected(bool selected) {
    selected_ = selected;
    // Keeps box and card in step: the card's colours come from selected_, the tick from the box.
    check_->setValue(selected);
    update();
}

QSize CommonSelectedListItem::sizeHint() const {
    const auto &st = kSelectedListItemStyle;
    const int minHeight = textHeight(textTheme(this).bodyMedium) + 32;
    // The tallest of both text sizes and the check box, each with its own padding, sets the card's
    // height; the margins come on top.
    const int inner = std::max({minHeight, textHeight(textTheme(this).bodyLarge) + 24, st.checkBox + 24});
    return {320, inner + st.margin.top() + st.margin.bottom()};
}

void CommonSelectedListItem::resizeEvent(QResizeEvent *) {
    const auto &st = kSelectedListItemStyle;
    const QRect card = rect().marginsRemoved(st.margin);
    // QRect::right() is the last column inside, hence the + 1. In a card from 0, 300 wide, with a
    // padding of 16 and a box of 24, the box starts at 299 - 16 - 24 + 1 = 260 and ends 16 before
    // the edge.
    check_->setGeometry(card.right() - st.paddingX - st.checkBox + 1, card.center().y() - st.checkBox / 2 + 1,
                        st.checkBox, st.checkBox);
}

void CommonSelectedListItem::paintEvent(QPaintEvent *) {
    const auto &st = kSelectedListItemStyle;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto &scheme = colorScheme(this);
    const QRectF card = QRectF(rect()).marginsRemoved(QMarginsF(st.margin));
    // The row is a filled card: it takes the card's colours.
    const CardColors colors = commonCardColors(scheme, CommonCardType::filled, selected_, false);
    p.setPen(Qt::NoPen);
    p.setBrush(colors.background);
    p.drawRoundedRect(card, st.radius, st.radius);
    p.setPen(colors.foreground);
    p.setFont(textTheme(this).bodyLarge);
    // Keeps the text clear of the box: one padding right of the box, the box, and one padding
    // between it and the text. A longer title is elided to that width.
    const QRectF text = card.adjusted(st.paddingX, 0, -(st.paddingX * 2 + st.checkBox), 0);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(p.font()).elidedText(title_, Qt::ElideRight, static_cast<int>(text.width())));
}

void CommonSelectedListItem::mouseReleaseEvent(QMouseEvent *event) {
    // Covers the card outside the check box, which is a child widget and handles its own clicks.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onPressed_) onPressed_();
}

} // namespace novarel

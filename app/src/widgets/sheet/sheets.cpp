/*
 * Opens a panel as a bottom sheet, a side sheet or a pushed page, and suspends the caller's
 * coroutine until the route delivers its result. The view's size class picks the form, and the
 * builder is told which one so that it can frame its content to match. For the two sheets, a
 * geometry function turns the route's progress into a rectangle, and the surface stretches its
 * content over it on each resize. The scaffold's buttons close the panel through the route instead
 * of deleting widgets, which is what lets the waiting coroutine go on.
 */
#include "widgets/sheet/sheets.h"

#include "l10n/app_localizations.h"
#include "router/overlay_navigation.h"
#include "widgets/button/buttons.h"
#include "motion/curves.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/style/view_env.h"
#include "widgets/text/window_retexting.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace novarel {

namespace {

// The bottom sheet's surface: rounded top corners, the low surface container colour.
class BottomSheetSurface : public QWidget {
public:
    explicit BottomSheetSurface(bool scrollControlled) : scrollControlled_(scrollControlled) {}
    // The content becomes a child of the surface and is sized in resizeEvent. setParent() hides a
    // widget, so show() has to come after it.
    void setContent(QWidget *content) {
        content_ = content;
        content->setParent(this);
        content->show();
    }
    bool scrollControlled() const { return scrollControlled_; }
    QSize sizeHint() const override { return content_ ? content_->sizeHint() : QSize(); }
    QWidget *content() const { return content_; }

protected:
    void resizeEvent(QResizeEvent *) override {
        if (content_) content_->setGeometry(rect());
    }
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = kBottomSheetStyle.radius;
        QPainterPath path;
        // The rectangle reaches r below the widget, so its lower rounded corners are clipped away
        // and the bottom edge stays square.
        path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, r), r, r);
        p.fillPath(path, roleColor(this, &ColorScheme::surfaceContainerLow));
    }

private:
    bool scrollControlled_;
    QWidget *content_ = nullptr;
};

// The cast relies on this layout being pushed only with a BottomSheetSurface, as showSheet does.
// In an 800 by 900 area without scroll control, content 600 high is cut to 506 (9/16 of 900), 640
// wide at x = 80. It slides from y = 900, just out of view, to y = 394.
QRect bottomSheetGeometry(const QSize &area, QWidget *content, double t) {
    auto *surface = static_cast<BottomSheetSurface *>(content);
    const int width = std::min(area.width(), static_cast<int>(kBottomSheetStyle.maxWidth));
    const int cap = surface->scrollControlled() ? area.height() : static_cast<int>(area.height() * kBottomSheetStyle.heightRatio);
    int height = surface->sizeHint().height();
    // Content that wraps is measured at the width it will really get, since its size hint may
    // assume another one.
    if (surface->content() && surface->content()->hasHeightForWidth()) height = surface->content()->heightForWidth(width);
    // A surface without content hints a height of -1, which becomes 0 here.
    height = std::clamp(height, 0, cap);
    const double c = curves::decelerate.transform(t);
    const int y = area.height() - static_cast<int>(std::lround(height * c));
    return {(area.width() - width) / 2, y, width, height};
}

// Closes the route of the widget's sheet without a value.
void dismiss(QWidget *inside) { popRoute(inside); }

} // namespace

QRectF sideSheetGeometry(const QSizeF &area, double sheetWidth, double t) {
    const double c = curves::standardDecelerate.transform(t);
    // An area narrower than the sheet is filled completely: 300 for a 360 sheet. The width doesn't
    // depend on t, so the content isn't laid out again while sliding; in a 1000 wide area a 360
    // sheet stands at x = 820 when c is 0.5 and at 640 when c is 1.
    const double w = std::min(sheetWidth, area.width());
    return {area.width() - w * c, 0, w, area.height()};
}

// ---- SideSheet ----

SideSheet::SideSheet(double maxWidth, QWidget *parent) : QWidget(parent), maxWidth_(maxWidth) {
    setObjectName(QStringLiteral("sideSheet"));
}

void SideSheet::setContent(QWidget *content) {
    content_ = content;
    if (!content) return;
    content->setParent(this);
    // Sized here as well as in resizeEvent, so that content set after the sheet got its size
    // doesn't wait for the next resize.
    content->setGeometry(rect());
    content->show();
}

void SideSheet::resizeEvent(QResizeEvent *) {
    if (content_) content_->setGeometry(rect());
}

void SideSheet::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), roleColor(this, &ColorScheme::surface));
}

// ---- Opening ----

QCoro::Task<std::optional<QVariant>> showModalSideSheet(QWidget *context, std::function<QWidget *(QWidget *sheet)> builder,
                                                        double maxWidth, std::optional<BlurFilter> filter, bool) {
    auto *layer = OverlayLayer::of(context);
    // Without a layer nothing is built or shown, and the caller gets an empty result at once.
    if (!layer) co_return std::nullopt;
    OverlayOptions options;
    options.barrierColor = kSideSheetStyle.barrier;
    options.barrierDismissible = true;
    options.barrierLabel = LocalText(&AppLocalizations::close);
    options.blurSigma = filter ? filter->sigmaX : 0;
    options.enterDuration = kSideSheetStyle.enter;
    options.exitDuration = kSideSheetStyle.exit;
    options.transition = OverlayTransition::slideFromRight;
    options.barrierCurve = curves::ease;
    // The sheet has to exist before the builder runs, because the builder receives it as its
    // context.
    auto *sheet = new SideSheet(maxWidth);
    sheet->setContent(builder(sheet));
    // toAlignedRect() rounds outwards, so a fractional position leaves no gap at the right edge: x
    // = 640.4 with width 360 covers 640 to 1001.
    auto layout = [maxWidth](const QSize &area, QWidget *, double t) {
        return sideSheetGeometry(QSizeF(area), maxWidth, t).toAlignedRect();
    };
    auto *route = layer->push(context, sheet, options, layout);
    auto wait = route->result();
    // The caller is suspended here until the route ends. Neither route nor context is used
    // afterwards, so both may be gone by then.
    auto result = co_await wait;
    co_return result;
}

QCoro::Task<std::optional<QVariant>> showSheet(QWidget *context, SheetBuilder builder, SheetProps props) {
    if (ViewEnv::isMobile()) {
        auto *layer = OverlayLayer::of(context);
        if (!layer) co_return std::nullopt;
        OverlayOptions options;
        options.barrierColor = kBottomSheetStyle.barrier;
        options.barrierLabel = LocalText(&AppLocalizations::close);
        options.enterDuration = kBottomSheetStyle.enter;
        options.exitDuration = kBottomSheetStyle.exit;
        options.transition = OverlayTransition::slideFromBottom;
        auto *surface = new BottomSheetSurface(props.isScrollControlled);
        surface->setContent(builder(context, SheetType::bottomSheet));
        auto *route = layer->push(context, surface, options, bottomSheetGeometry);
        auto wait = route->result();
        auto result = co_await wait;
        co_return result;
    }
    // The builder gets the opener's context, as in the bottom sheet above, and falls back to the
    // sheet if that widget no longer exists. showExtend hands over the sheet itself instead.
    auto sheet = showModalSideSheet(
        context, [builder, context = QPointer<QWidget>(context)](QWidget *sheet) { return builder(context ? context.data() : sheet, SheetType::sideSheet); },
        kSideSheetStyle.defaultMaxWidth, commonFilter, props.isScrollControlled);
    auto result = co_await sheet;
    co_return result;
}

QCoro::Task<std::optional<QVariant>> showExtend(QWidget *context, SheetBuilder builder, ExtendProps props) {
    // A mobile view gets a whole page here, where showSheet would give a bottom sheet; fullPage
    // asks for the same on wider views.
    if (ViewEnv::isMobile() || props.fullPage) {
        auto *page = builder(context, SheetType::page);
        auto pushed = pushPage(context, page);
        auto result = co_await pushed;
        co_return result;
    }
    // With blur off no filter is passed, which ends up as a blur sigma of 0; the dimmed barrier
    // remains.
    auto sheet = showModalSideSheet(
        context, [builder](QWidget *sheet) { return builder(sheet, SheetType::sideSheet); },
        props.maxWidth.value_or(kSideSheetStyle.defaultMaxWidth), props.blur ? std::optional<BlurFilter>(commonFilter) : std::nullopt);
    auto result = co_await sheet;
    co_return result;
}

// ---- AdaptiveSheetScaffold ----

SheetBarRules sheetBarRules(SheetType type, bool hasActions) {
    // The values are positional and must keep the order of the fields in SheetBarRules. A side
    // sheet without actions closes with a button at the end of the bar; with actions, that button
    // moves to the start. A page always has the leading button, and a bottom sheet has neither.
    return {
        type == SheetType::sideSheet && !hasActions,
        type == SheetType::page || (type == SheetType::sideSheet && hasActions),
        type == SheetType::bottomSheet && !hasActions,
        type == SheetType::bottomSheet,
    };
}

namespace {

class SheetTitleBar : public QWidget {
public:
    SheetTitleBar(LocalText title, bool centre, bool transparent, QWidget *parent)
        : QWidget(parent), titleText_(std::move(title)), centre_(centre), transparent_(transparent) {
        setFixedHeight(kScaffoldStyle.barHeight);
        retext();
    }
    QString title() const { return title_; }
    // Space kept free at each side for the buttons, which are children lying over the painted
    // title. The scaffold sets both once it knows its buttons; 16 is the plain margin without a
    // leading one.
    int titleLeft = 16;
    int titleRight = 0;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        if (!transparent_) p.fillRect(rect(), roleColor(this, &ColorScheme::surface));
        p.setFont(textTheme(this).titleLarge);
        p.setPen(roleColor(this, &ColorScheme::onSurface));
        const QRect r(titleLeft, 0, width() - titleLeft - titleRight, height());
        const QString text = QFontMetrics(p.font()).elidedText(title_, Qt::ElideRight, r.width());
        // A centred title is placed on the whole bar and only its length is limited by r.
        // sheetBarRules centres it only where there are no buttons it could run into.
        if (centre_) p.drawText(rect(), Qt::AlignCenter, text);
        else p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    // title_ holds plain text already resolved for one language, so titleText_ has to be asked
    // again, for the accessible name too.
    void changeEvent(QEvent *event) override {
        if (event->type() == QEvent::LanguageChange) retext();
        QWidget::changeEvent(event);
    }

private:
    void retext() {
        title_ = titleText_.text();
        setAccessibleName(title_);
        update();
    }
    LocalText titleText_;
    QString title_;
    bool centre_;
    bool transparent_;
};

class DragHandle : public QWidget {
public:
    // 16 of space above the handle and 4 for the handle itself, matching the rectangle painted
    // below.
    explicit DragHandle(QWidget *parent) : QWidget(parent) { setFixedHeight(16 + 4); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(roleColor(this, &ColorScheme::onSurfaceVariant));
        p.drawRoundedRect(QRectF((width() - 32) / 2.0, 16, 32, 4), 2, 2);
    }
};

} // namespace

AdaptiveSheetScaffold::AdaptiveSheetScaffold(SheetType type, QWidget *body, LocalText title, QList<QWidget *> actions,
                                             QWidget *parent)
    : QWidget(parent), type_(type) {
    // The rules look at the caller's actions only; the close button added further down doesn't
    // count as one.
    const SheetBarRules rules = sheetBarRules(type, !actions.isEmpty());
    nameFromText(this, title);
    auto *bar = new SheetTitleBar(title, rules.centerTitle, rules.transparent, nullptr);
    bar_ = bar;
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 0, 0);
    row->setSpacing(0);
    if (rules.impliedLeading) {
        auto *leading = new IconButton(type == SheetType::page ? "arrow_back" : "close", &AppLocalizations::close, bar);
        // This button goes through requestBack(), while the close button below pops the route
        // directly.
        connect(leading, &QAbstractButton::clicked, this, [this] { requestBack(this); });
        leading_ = leading;
        row->addWidget(leading);
        // 4 is the row's left margin; the rest leaves room for the button and a gap, so the title
        // starts at 56 instead of 16.
        bar->titleLeft = 4 + 40 + 12;
    }
    // The stretch pushes what follows to the right edge. The title isn't in this row, since the
    // bar paints it.
    row->addStretch(1);
    QList<QWidget *> all;
    if (rules.closeButton) {
        auto *close = new IconButton("close", &AppLocalizations::close, bar);
        connect(close, &QAbstractButton::clicked, this, [this] { dismiss(this); });
        close_ = close;
        all << close;
    }
    all << actions;
    int trailing = 0;
    for (auto *w : genActions(all)) {
        row->addWidget(w);
        // Size hints are used because no layout has run yet. The row has no spacing or right
        // margin, so their sum is the space taken: two buttons of 40 keep 80 free.
        trailing += w->sizeHint().width();
    }
    bar->titleRight = trailing;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The bottom sheet is built without CommonScaffold and returns early, so that the rounded
    // surface behind it stays visible. The handle and the bar have fixed heights, and the body's
    // stretch of 1 gives it the rest.
    if (type == SheetType::bottomSheet) {
        column->addWidget(new DragHandle(this));
        auto *inset = new QHBoxLayout();
        inset->setContentsMargins(8, 0, 8, 0);
        inset->addWidget(bar);
        column->addLayout(inset);
        if (body) column->addWidget(body, 1);
        return;
    }
    CommonScaffoldProps props;
    props.appBar = bar;
    props.body = body;
    props.backgroundColor = std::nullopt;
    props.isLoading = false;
    column->addWidget(new CommonScaffold(props, this));
}

void AdaptiveSheetScaffold::paintEvent(QPaintEvent *) {
    if (type_ == SheetType::bottomSheet) return; // the sheet's surface shows through
    QPainter p(this);
    p.fillRect(rect(), roleColor(this, &ColorScheme::surface));
}

} // namespace novarel

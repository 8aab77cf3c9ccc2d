#pragma once
// Secondary panels: one content builder serves a bottom sheet (mobile view), a side sheet
// sliding in from the right over a dimmed, blurred barrier (wider views) or a pushed page.
#include "common/colors.h"
#include "models/design_tokens.h"
#include "router/overlay.h"
#include "widgets/style/view_context.h"

#include <QWidget>
#include <QCoroTask>

#include <QVariant>
#include <functional>
#include <optional>

namespace novarel {

enum class SheetType { page, bottomSheet, sideSheet };

using SheetBuilder = std::function<QWidget *(QWidget *context, SheetType type)>;

struct SheetProps {
    bool isScrollControlled = false;
};

struct ExtendProps {
    std::optional<double> maxWidth; // none: 360
    bool blur = true;
    bool fullPage = false;
};

struct SideSheetStyle {
    double defaultMaxWidth = 360;
    QColor barrier = QColor::fromRgba(tokens::color::sheetBarrier);
    std::chrono::milliseconds enter = tokens::duration::medium2;
    std::chrono::milliseconds exit = tokens::duration::short4;
};
inline const SideSheetStyle kSideSheetStyle{};

struct BottomSheetStyle {
    double maxWidth = 640;
    double radius = 28;
    double heightRatio = 9.0 / 16.0; // of the view, unless scroll-controlled
    QColor barrier = QColor::fromRgba(tokens::color::sheetBarrier);
    std::chrono::milliseconds enter = tokens::duration::medium1;
    std::chrono::milliseconds exit = tokens::duration::short4;
};
inline const BottomSheetStyle kBottomSheetStyle{};

// Where the side sheet stands at the route's progress t: x = width - sheetWidth * c with
// c = standard-decelerate(t), flush with the top, the whole height.
QRectF sideSheetGeometry(const QSizeF &area, double sheetWidth, double t);

QCoro::Task<std::optional<QVariant>> showSheet(QWidget *context, SheetBuilder builder, SheetProps props = {});
QCoro::Task<std::optional<QVariant>> showExtend(QWidget *context, SheetBuilder builder, ExtendProps props = {});
// The side sheet on the nearest page stack of the context; the builder gets the sheet.
QCoro::Task<std::optional<QVariant>> showModalSideSheet(QWidget *context, std::function<QWidget *(QWidget *sheet)> builder,
                                                        double maxWidth, std::optional<BlurFilter> filter,
                                                        bool isScrollControlled = false);

// The sheet surface: the scheme's surface colour, square corners, no shadow.
class SideSheet : public QWidget {
public:
    SideSheet(double maxWidth, QWidget *parent = nullptr);
    void setContent(QWidget *content);
    QWidget *content() const { return content_; }
    double maxWidth() const { return maxWidth_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    double maxWidth_;
    QWidget *content_ = nullptr;
};

// The rules of a sheet's title bar by presentation.
struct SheetBarRules {
    bool closeButton;    // a close button before the actions
    bool impliedLeading; // the toolkit's back/close arrow at the start
    bool centerTitle;
    bool transparent;
    bool operator==(const SheetBarRules &) const = default;
};
SheetBarRules sheetBarRules(SheetType type, bool hasActions);

// The frame of a sheet's content in each presentation.
class AdaptiveSheetScaffold : public QWidget {
    Q_OBJECT
public:
    // The sheet reads as its title, which follows a change of language while it is open.
    AdaptiveSheetScaffold(SheetType type, QWidget *body, LocalText title, QList<QWidget *> actions = {},
                          QWidget *parent = nullptr);
    SheetType type() const { return type_; }
    QWidget *titleBar() const { return bar_; }
    QWidget *closeButton() const { return close_; }
    QWidget *leadingButton() const { return leading_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SheetType type_;
    QWidget *bar_ = nullptr;
    QWidget *close_ = nullptr;
    QWidget *leading_ = nullptr;
};

} // namespace novarel

#pragma once
// The page frame: a 56 px title bar with the title, actions and an optional search mode, a
// thin busy bar under it, removable keyword chips above the body, and a floating action
// button that collapses to its icon while the user scrolls down. Also the back-request guard
// `CommonPopScope`, the floating button and `genActions`.
#include "common/colors.h"
#include "models/app_bar_state.h"
#include "router/overlay_navigation.h"
#include "motion/animation.h"
#include "widgets/button/buttons.h"
#include "widgets/text/window_retexting.h"

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <QCoroTask>

#include <functional>
#include <optional>
#include <string>

class QLineEdit;
class QHBoxLayout;
class QVBoxLayout;

namespace novarel {

struct ScaffoldStyle {
    int barHeight = 56;
    int busyBarHeight = 4;
    int leadingWidth = 56;
    int titleSpacing = 16;
    int keywordPadding = 16;
    int keywordSpacing = 8;
    int fabMargin = 16;
    QColor searchBarLight = QColor::fromRgba(tokens::color::white);
    QColor searchBarDark = QColor::fromRgba(tokens::color::grey900);
};
inline const ScaffoldStyle kScaffoldStyle{};

// The components separated by empty boxes `space` wide, with an 8-wide box at the end.
QList<QWidget *> genActions(const QList<QWidget *> &actions, int space = 4);
// The widths genActions lays out, for n components (components as -1): the plan it follows.
std::vector<int> genActionsWidths(int count, int space = 4);

// Guards the page it sits in against back requests: every request awaits onPop with this
// widget as context and closes its page once (the overlay route it stands on, else the top of
// the nearest page stack) when the answer is true and the guard is still there.
class CommonPopScope : public QWidget, public BackRequestTarget {
    Q_OBJECT
public:
    using OnPop = std::function<QCoro::Task<bool>(QWidget *context)>;
    CommonPopScope(QWidget *child, OnPop onPop, QWidget *parent = nullptr);
    void handleBackRequest() override;

private:
    OnPop onPop_;
};

// The indeterminate linear progress bar; its animation runs only while it is shown.
class LinearProgressBar : public QWidget {
public:
    explicit LinearProgressBar(QWidget *parent = nullptr);
    bool isTicking() const { return animation_.isAnimating() && !animation_.muted(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    Animation animation_;
};

struct FabStyle {
    int height = 56;
    int radius = 16;
    int padding = 16;
    int labelGap = 8;
    int iconSize = 24;
    double collapsedLabelOpacity = 0.4;
    std::chrono::milliseconds duration{200};
};
inline const FabStyle kFabStyle{};

// The extended floating button: icon and label; collapsing shrinks it to its icon.
class CommonFloatingActionButton : public PaintedControl {
    Q_OBJECT
public:
    CommonFloatingActionButton(std::string icon, const QString &label, std::function<void()> onPressed,
                               QWidget *parent = nullptr);
    void setExtended(bool extended);
    bool extended() const { return extended_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // What the kept shadow and face were drawn for.
    struct FaceKey {
        QSize size;
        QRgb shadow = 0;
        QRgb face = 0;
        double offsetX = 0, offsetY = 0, ratio = 1;
        bool operator==(const FaceKey &) const = default;
    };

    std::string icon_;
    bool extended_ = true;
    Animation animation_; // 1 extended, 0 collapsed
    QPixmap face_;
    FaceKey faceKey_;
};

struct CommonScaffoldProps {
    QWidget *appBar = nullptr; // a ready title bar replaces the built one
    QWidget *body = nullptr;
    std::optional<QColor> backgroundColor;
    QString title;
    // When given, the title follows it: it is read again on every change of language.
    std::function<QString()> titleText;
    // Stands before the title in place of the automatic back arrow (kept by the frame).
    QWidget *leading = nullptr;
    bool isLoading = false;
    QList<QWidget *> actions;
    QWidget *floatingActionButton = nullptr;
    std::optional<AppBarSearchState> searchState;
    std::function<void(const QStringList &)> onKeywordsUpdate;
    std::optional<bool> resizeToAvoidBottomInset;
};

class CommonScaffold : public QWidget {
    Q_OBJECT
public:
    explicit CommonScaffold(CommonScaffoldProps props, QWidget *parent = nullptr);
    ~CommonScaffold() override;

    // ---- The public state ----
    void addKeyword(const QString &keyword);
    void removeKeyword(const QString &keyword);
    void handleToSearch();
    void handleExitSearching();
    QStringList keywords() const { return keywords_; }
    bool isSearching() const;
    const AppBarState &appBarState() const { return appBarState_; }
    bool isLoading() const { return loading_; }
    bool fabExtended() const { return fabExtended_; }

    // A rebuild of the screen with new inputs.
    void setLoading(bool loading);
    void setSearchState(std::optional<AppBarSearchState> searchState);
    void setTitle(const QString &title);

    QLineEdit *searchField() const { return searchField_; }
    QWidget *body() const { return body_; }
    QWidget *titleBar() const { return bar_; }
    LinearProgressBar *busyBar() const { return busy_; }
    // The bar's close button in search mode: clears a non-empty field, else leaves search.
    void handleClear();

signals:
    void keywordsChanged(const QStringList &keywords);
    void searchModeChanged(bool searching);
    void fabExtendedChanged(bool extended);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setAppBarState(AppBarState state);
    // Tells the page that holds this frame the title it shows, for a reader.
    void nameThePage();
    void rebuildBar();
    void orderBarFocus();
    void rebuildKeywords();
    void placeOverlays();
    void handleClearInput();
    void setFabExtended(bool extended);
    void setBackBlock(bool on);

    CommonScaffoldProps props_;
    AppBarState appBarState_;
    bool loading_ = false;
    bool fabExtended_ = true;
    QStringList keywords_;
    bool backBlocked_ = false;
    // Whether the bar was last built with the automatic back arrow. A page is built before it
    // is pushed, so the arrow is decided again whenever the frame is shown on its stack.
    bool builtWithBack_ = false;

    QVBoxLayout *layout_ = nullptr;
    QWidget *barArea_ = nullptr;
    QWidget *bar_ = nullptr;       // the built bar or the given one
    QWidget *builtBar_ = nullptr;
    QWidget *focusAnchor_ = nullptr; // where the built bar's controls start the focus chain
    QHBoxLayout *barLayout_ = nullptr;
    LinearProgressBar *busy_ = nullptr;
    QWidget *keywordRow_ = nullptr;
    QWidget *body_ = nullptr;
    QPointer<QWidget> fab_;
    QLineEdit *searchField_ = nullptr;
};

// The frame of the settings pages: no busy bar.
class BaseScaffold : public CommonScaffold {
public:
    BaseScaffold(const QString &title, QList<QWidget *> actions, QWidget *body, QWidget *parent = nullptr);
    // The title follows the language.
    BaseScaffold(CatalogueText title, QList<QWidget *> actions, QWidget *body, QWidget *parent = nullptr);
};

} // namespace novarel

#pragma once
// The dashboard at "/home": the engine status, the live speed and a sync action in its bar;
// the subscription, the proxy mode, the proxy in use with its delay and the TUN switch, and
// the start/stop button in one scrolling column.
#include "common/colors.h"
#include "models/design_tokens.h"
#include "pages/proxies/screens_env.h"
#include "state/cell.h"
#include "widgets/button/buttons.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

class QLabel;
class QVBoxLayout;
class QHBoxLayout;
class QScrollArea;

namespace novarel {

class BusyHolder;
class CommonScaffold;
class FadeThroughBox;
class FilledButton;
class IconButton;
class TextButton;

struct HomePageStyle {
    int padding = tokens::space::lg;
    int gap = tokens::space::md;
    int cardRadius = tokens::radius::large;
    int cardPadding = tokens::space::lg;
    int barEndPadding = tokens::space::sm;
    int rowSpacing = tokens::space::sm; // in the bar, the mode segments and the node row
    int minTextWidth = 40;              // the bar's title and the node's name before they elide
    int titleIconSize = 20;
    int usageBarHeight = 6;
    int chipPaddingX = tokens::space::sm;
    int chipPaddingY = 2;
    int statusButtonSize = 28;
    int startButtonHeight = 52;
    int narrowWidth = 600; // up to this width the cards stand in one column
    int maxContentWidth = 960;
    double speedMaxShare = 0.4;
    int dotSize = 8;
    QRgb connected = tokens::color::greenAccent; // the status button while the engine runs
    QRgb tunOn = tokens::color::green;
    QRgb tunOnText = tokens::color::green700;
};
inline const HomePageStyle kHomePageStyle{};

// The round engine-status button: spinner while connecting, check when connected, restart
// arrow when disconnected. Never disabled. A new status fades through: the face of the old
// one out, the new one in.
class CoreStatusButton : public PaintedControl {
    Q_OBJECT
public:
    explicit CoreStatusButton(QWidget *parent = nullptr);
    void setStatus(CoreStatus status);
    CoreStatus status() const { return status_; }
    QSize sizeHint() const override;
    FadeThroughBox *faces() const { return faces_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    CoreStatus status_ = CoreStatus::connecting;
    FadeThroughBox *faces_ = nullptr;
};

// A grey bar standing for content that still loads.
class HomePlaceholderBox : public QWidget {
public:
    HomePlaceholderBox(std::optional<int> width, int height, int radius, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<int> width_;
    int height_;
    int radius_;
};

// The pill of the provider's notices: a megaphone, the title of the notice at the strip
// index sliding in when it changes, a chevron when there are two or more.
class NoticeStrip : public PaintedControl {
    Q_OBJECT
public:
    explicit NoticeStrip(QWidget *parent = nullptr);
    void setTitles(QStringList titles);
    // Slides to the title at `index` over 400 ms (ease in-out); no slide when animate is false.
    void showIndex(int index, bool animate);
    int index() const { return index_; }
    const QStringList &titles() const { return titles_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList titles_;
    int index_ = 0;
    int from_ = 0;
    double progress_ = 1; // 0..1 of the slide from `from_` to `index_`
    QTimer slide_;
    qint64 slideStart_ = 0;
};

class HomePage : public QWidget {
    Q_OBJECT
public:
    explicit HomePage(ProxyScreensEnv env, QWidget *parent = nullptr);
    ~HomePage() override;

    // The sync action: the three loads together, one at a time.
    void refreshHomeData();
    bool refreshing() const { return refreshing_; }
    CoreStatusButton *statusButton() const { return status_; }
    // Whether the cards stand side by side.
    bool wideLayout() const { return wide_; }
    NoticeStrip *noticeStrip() const { return strip_; }
    // One auto-advance step of the notice strip (every 4 s).
    void advanceNotices();
    // The notice ids that popped up in this process; they never pop up again.
    static std::set<std::int64_t> &shownPopupNoticeIds();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void build();
    void rebuildSubscription();
    void rebuildMode();
    void rebuildNode();
    void scheduleNode();
    void updateStatus();
    void updateSpeed();
    void updateStart();
    void updateTun();
    void updateSync();
    void placeCards();
    void onStatusPressed();
    void rebuildNotices();
    void maybeShowPopupNotice();
    // A pop-up notice holds the pop-up flag while it is open; a notice the user opened does not.
    void showNoticeDialog(int index, bool popup);
    void retranslate();

    ProxyScreensEnv env_;
    std::vector<state::Subscription> watches_;
    bool refreshing_ = false;
    bool wide_ = false;
    bool nodeScheduled_ = false;
    bool popupOpen_ = false;
    int stripIndex_ = 0;
    QTimer advance_;
    NoticeStrip *strip_ = nullptr;
    QWidget *stripPlaceholder_ = nullptr;

    CommonScaffold *scaffold_ = nullptr;
    QLabel *title_ = nullptr;
    CoreStatusButton *status_ = nullptr;
    QLabel *speed_ = nullptr;
    IconButton *sync_ = nullptr;
    BusyHolder *syncHolder_ = nullptr;
    QWidget *syncSpinner_ = nullptr;
    QWidget *content_ = nullptr;
    QWidget *subscriptionCard_ = nullptr;
    QWidget *modeCard_ = nullptr;
    QWidget *nodeCard_ = nullptr;
    QAbstractButton *start_ = nullptr;
    QAbstractButton *tun_ = nullptr;
    QAbstractButton *ruleSegment_ = nullptr;
    QAbstractButton *globalSegment_ = nullptr;
    QLabel *modeDesc_ = nullptr;
    QLabel *modeTitle_ = nullptr;
    QVBoxLayout *subscriptionBody_ = nullptr;
    QHBoxLayout *nodeBody_ = nullptr;
    QLabel *nodeName_ = nullptr;
    QWidget *nodeDot_ = nullptr;
    QLabel *nodeDelay_ = nullptr;
    TextButton *switch_ = nullptr;
    state::Subscription nodeDelayWatch_;
    state::Subscription nodeSelectionWatch_;
};

} // namespace novarel

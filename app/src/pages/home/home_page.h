#pragma once
// The dashboard at "/home": the engine status, the live speed and a sync action in its bar;
// the subscription, the proxy mode, the proxy in use with its delay and the TUN switch, and
// the start/stop button in one scrolling column.
#include "pages/proxies/screens_env.h"
#include "state/cell.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;
class QHBoxLayout;
class QScrollArea;

namespace novarel {

class CommonScaffold;
class FilledButton;
class IconButton;
class TextButton;

struct HomePageStyle {
    int padding = 16;
    int gap = 12;
    int cardRadius = 16;
    int cardPadding = 16;
    int statusButtonSize = 28;
    int startButtonHeight = 52;
    int narrowWidth = 600; // up to this width the cards stand in one column
    int maxContentWidth = 960;
    double speedMaxShare = 0.4;
    int dotSize = 8;
    QRgb tunOnText = 0xFF388E3Cu;
};
inline const HomePageStyle kHomePageStyle{};

// The round engine-status button: spinner while connecting, check when connected, restart
// arrow when disconnected. Never disabled.
class CoreStatusButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CoreStatusButton(QWidget *parent = nullptr);
    void setStatus(CoreStatus status);
    CoreStatus status() const { return status_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CoreStatus status_ = CoreStatus::connecting;
    QTimer spin_;
    int angle_ = 0;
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
    void retranslate();

    ProxyScreensEnv env_;
    std::vector<state::Subscription> watches_;
    bool refreshing_ = false;
    bool wide_ = false;
    bool nodeScheduled_ = false;

    CommonScaffold *scaffold_ = nullptr;
    QLabel *title_ = nullptr;
    CoreStatusButton *status_ = nullptr;
    QLabel *speed_ = nullptr;
    IconButton *sync_ = nullptr;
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

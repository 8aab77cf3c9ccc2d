#pragma once
// The proxies page at "/proxies": the groups of the current mode as tabs over one painted
// grid of proxy cards, or as one painted list with foldable, pinned group headers. Cards are
// painted row by row; no widget per proxy, so thousands of proxies stay cheap.
#include "models/design_tokens.h"
#include "pages/proxies/group_icons.h"
#include "pages/proxies/proxies_common.h"
#include "pages/proxies/screens_env.h"
#include "state/cell.h"
#include "motion/animation.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QStaticText>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class QTabBar;

namespace novarel {

class BusyHolder;
class CommonScaffold;
class DelayTestButton;
class IconButton;
class EmojiTabBar;

struct ProxiesPageStyle {
    int padding = tokens::space::lg;
    double cardRadius = tokens::radius::medium;
    int cardPadding = tokens::space::sm;
    double headerRadius = 18;
    int headerPaddingX = tokens::space::lg;
    int headerButton = 28;
    int tabRowSpacing = tokens::space::xs;
    int groupPickerPadding = tokens::space::lg;
    int groupPickerSpacing = tokens::space::sm;
    int headerArrow = 24;
    int refreshRing = 20;
    std::chrono::milliseconds locateDuration{300};
    std::chrono::milliseconds fabDuration{400};
};
inline const ProxiesPageStyle kProxiesPageStyle{};

// What the painted view shows in its rows.
struct ProxiesViewItem {
    enum class Kind { header, row, gap } kind = Kind::gap;
    std::size_t group = 0;  // index into the groups
    std::size_t first = 0;  // first member of a row
    double top = 0;
    double height = 0;
};

// The lay out of the list or of one tab's grid, as plain arithmetic.
struct ProxiesLayoutPlan {
    std::vector<ProxiesViewItem> items;
    std::vector<double> headerOffsets; // content offset of each group's header (list only)
    double contentHeight = 0;
};
ProxiesLayoutPlan planProxiesList(const List<Group> &groups, const Set<std::string> &unfolded, std::int64_t columns,
                                  double itemHeight, double headerHeight);
ProxiesLayoutPlan planProxiesGrid(const Group &group, std::int64_t columns, double itemHeight);

// The painted cards: a tab's grid (one group, no headers) or the whole list.
class ProxyCardsView : public QAbstractScrollArea {
    Q_OBJECT
public:
    ProxyCardsView(ProxyScreensEnv env, bool listMode, QWidget *parent = nullptr);
    ~ProxyCardsView() override;

    // The member index that stands for a group's header where the keyboard or the
    // accessibility tree names a place as (group, member).
    static constexpr std::size_t kHeader = static_cast<std::size_t>(-1);

    void setGroups(List<Group> groups, Set<std::string> unfolded, std::int64_t columns, ProxyCardType cardType);
    const List<Group> &groups() const { return groups_; }
    const ProxiesLayoutPlan &plan() const { return plan_; }
    double itemHeight() const;
    double headerHeight() const;
    // The card rectangle of a member in viewport coordinates; none when not laid out.
    std::optional<QRectF> cardRect(std::size_t group, std::size_t member) const;
    std::optional<QRectF> headerRect(std::size_t group) const;
    // Where a header's icon lies within the header's rectangle; none for the tab grid and
    // while the icon style shows no icon.
    std::optional<QRectF> headerIconRect(const QRectF &header) const;
    // The header as shown: the pinned copy when the group's header is the pinned one.
    std::optional<QRectF> shownHeaderRect(std::size_t group) const;
    enum class HeaderButton { locate, test, fold };
    // A button of a shown header; locate and test only while the group is unfolded.
    std::optional<QRectF> headerButtonRect(std::size_t group, HeaderButton which) const;
    bool unfolded(std::size_t group) const;
    // The delay label of a member's card (the part a press tests again) and its type text
    // (shrink and min cards), in viewport coordinates; none when not laid out.
    std::optional<QRectF> delayLabelRect(std::size_t group, std::size_t member) const;
    std::optional<QRectF> typeTextRect(std::size_t group, std::size_t member) const;
    double headerRadius() const;
    // How far the fold arrow of a group's header is turned (0 folded, 0.5 unfolded).
    double arrowTurns(const std::string &groupName) const;
    bool groupBusy(const std::string &groupName) const { return busyGroups_.contains(groupName); }
    bool locating() const { return locate_.isAnimating(); }
    // A card whose delay label is switching between two contents.
    bool delayFading(std::size_t group, std::size_t member) const { return fades_.contains({group, member}); }
    // Where the keyboard is: a card, or a header as (group, kHeader).
    std::optional<std::pair<std::size_t, std::size_t>> keyboardFocus() const { return focus_; }
    GroupIconImages &groupIcons() { return icons_; }
    StickyHeader sticky() const;

    // Scroll to the group's selected proxy (list: below its header).
    void locate(const std::string &groupName);
    // Delay-test the shown members of a group; completes when all batches ended.
    QCoro::Task<void> delayTestGroup(std::size_t group);
    void toggleFold(const std::string &groupName);
    void pressCard(std::size_t group, std::size_t member);
    int scrollOffset() const;
    void setScrollOffset(int offset);
    // Scrolls to a kept offset once the view has its size: before it is shown its height is
    // not yet the one it gets, and the offset would be cut to the wrong range.
    void restoreScrollOffset(int offset);
    bool listMode() const { return listMode_; }
    // The laid-out cards in order, for the accessibility tree: (group, member).
    const std::vector<std::pair<std::size_t, std::size_t>> &cardOrder() const { return cardOrder_; }
    // The places the keyboard walks through in reading order: the headers (list) and cards.
    const std::vector<std::pair<std::size_t, std::size_t>> &focusOrder() const { return focusOrder_; }
    QString cardName(std::size_t group, std::size_t member) const;
    QString cardDescription(std::size_t group, std::size_t member) const;
    QString headerDescription(std::size_t group) const;
    bool cardSelected(std::size_t group, std::size_t member) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Hit {
        enum class What { none, card, delay, header, fold, locate, test } what = What::none;
        std::size_t group = 0;
        std::size_t member = 0;
    };
    Hit hitAt(QPointF viewportPos) const;
    void relayout();
    ProxiesLineHeights lineHeights() const;
    void measureLines();
    double contentWidth() const;
    double cellWidth() const;
    // Paints a member's card; answers the delay it shows.
    std::optional<std::int64_t> paintCard(QPainter &p, const QRectF &rect, std::size_t group, std::size_t member,
                                          bool hovered, bool focused);
    void paintHeader(QPainter &p, const QRectF &rect, std::size_t groupIndex, bool pinned);
    void tickSpinner();
    // Repaints only the shown cards whose delay changed.
    void repaintChangedDelays();
    std::optional<std::int64_t> delayOf(std::size_t group, std::size_t member) const;
    void ensureFocusVisible();
    void moveFocus(std::pair<std::size_t, std::size_t> to);
    void setFolded(std::size_t group, bool unfold);
    QRectF delayLabelIn(const QRectF &card, std::optional<std::int64_t> delay) const;
    std::optional<QRectF> typeTextIn(const QRectF &card) const;
    void paintDelay(QPainter &p, const QRectF &card, std::optional<std::int64_t> delay, const QColor &muted);
    void tickFades();
    void syncArrows();
    // Draws one line of text in a box as drawText would (left or right, centred vertically),
    // cut with an ellipsis to `width`; the shaping and the cut are done once per text.
    void drawLine(QPainter &p, const QRectF &box, Qt::Alignment align, const QFont &font, const QString &text,
                  double width);
    // A name cut into the card's two lines.
    const std::pair<QString, QString> &nameLines(const QString &name, const QFont &font, double width);

    ProxyScreensEnv env_;
    bool listMode_;
    std::optional<int> keptOffset_;
    List<Group> groups_;
    Set<std::string> unfolded_;
    std::int64_t columns_ = 2;
    ProxyCardType cardType_ = ProxyCardType::expand;
    ProxiesIconStyle iconStyle_ = ProxiesIconStyle::standard;
    GroupIconImages icons_;
    ProxiesLayoutPlan plan_;
    std::vector<state::Subscription> watches_;
    QTimer spinner_;
    int spinAngle_ = 0;
    Hit hover_;
    Hit pressed_;
    // The card the keyboard is on: (group, member).
    std::optional<std::pair<std::size_t, std::size_t>> focus_;
    // Groups whose header delay test runs, by name: a new list keeps them.
    std::set<std::string> busyGroups_;
    std::vector<std::pair<std::size_t, std::size_t>> cardOrder_;
    std::vector<std::pair<std::size_t, std::size_t>> focusOrder_;
    // Locate glides from where the view stood to the selected proxy.
    Animation locate_;
    double locateFrom_ = 0;
    double locateTo_ = 0;
    // The fold arrows of the headers, turning with their group's fold (1 unfolded).
    std::map<std::string, std::unique_ptr<Animation>> arrows_;
    // Delay labels switching from the content they showed, since a moment of the frame clock.
    struct DelayFade {
        std::optional<std::int64_t> from;
        std::int64_t since = 0;
    };
    std::map<std::pair<std::size_t, std::size_t>, DelayFade> fades_;
    Animation fadeClock_;
    bool delaysPending_ = false;
    ProxiesLineHeights lines_;
    // The content offset of each group's first row (negative without rows) and the rows' height.
    std::vector<double> rowTops_;
    double rowHeight_ = 0;
    // Lines of text shaped once, by font and text, with the width they were cut to; emptied
    // with each new layout and when they grow past a bound.
    struct ShapedLine {
        QStaticText text;
        double width = 0;
    };
    struct ShapedKey {
        const QFont *font;
        double width;
        QString text;
        bool operator==(const ShapedKey &) const = default;
    };
    struct ShapedHash {
        std::size_t operator()(const ShapedKey &k) const noexcept {
            return qHash(k.text) ^ std::hash<double>{}(k.width) ^ std::hash<const void *>{}(k.font);
        }
    };
    std::unordered_map<ShapedKey, ShapedLine, ShapedHash> shaped_;
    QHash<QString, std::pair<QString, QString>> names_;
    // Card faces (fill and border) drawn once per look, size and place within a device pixel,
    // then copied; those not used by the last paints go first when the cache is full. A face
    // is a picture of nothing but its key: the views of the process share them.
    struct FaceKey {
        QRgb background;
        QRgb border;
        bool bordered;
        double width, height, offsetX, offsetY, ratio;
        bool operator==(const FaceKey &) const = default;
    };
    struct FaceHash {
        std::size_t operator()(const FaceKey &k) const noexcept {
            std::size_t h = std::hash<double>{}(k.offsetY) * 31 + std::hash<double>{}(k.offsetX);
            return h * 31 + std::hash<double>{}(k.width) + k.background + (std::size_t(k.border) << 7) + k.bordered;
        }
    };
    struct Face {
        QPixmap pixmap;
        std::uint64_t used = 0;
    };
    struct FaceCache {
        std::unordered_map<FaceKey, Face, FaceHash> faces;
        std::uint64_t paints = 0; // of every view
    };
    static FaceCache &faceCache();
    void paintFace(QPainter &p, const QRectF &rect, bool selected, bool active);
    // The delay each card showed at its last paint.
    std::map<std::pair<std::size_t, std::size_t>, std::optional<std::int64_t>> shownDelays_;
};

class ProxiesPage : public QWidget {
    Q_OBJECT
public:
    explicit ProxiesPage(ProxyScreensEnv env, QWidget *parent = nullptr);
    ~ProxiesPage() override;

    bool tabMode() const { return tabMode_; }
    bool refreshing() const { return refreshing_; }
    QWidget *refreshButton() const;
    QWidget *delayTestButton() const;
    ProxyCardsView *cardsView() const { return view_; }
    QTabBar *tabBar() const;
    void onRefresh();
    QCoro::Task<void> delayTestCurrentGroup();
    void scrollToGroupSelected();
    void openSettings();
    // The group picker of overflowing tabs.
    void showMoreMenu();
    bool tabsOverflow() const;
    void openProviders();
    bool hasProviders() const { return hasProviders_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuildBody();
    void refreshContent();
    void syncTabs();
    void updateOverflow();
    void setRefreshing(bool on);
public:
    std::optional<std::string> shownGroupName() const;

private:
    std::string storageKey(const std::string &groupName) const;

    ProxyScreensEnv env_;
    std::vector<state::Subscription> watches_;
    bool tabMode_ = true;
    bool refreshing_ = false;
    bool syncingTabs_ = false;
    bool hasProviders_ = false;
    CommonScaffold *scaffold_ = nullptr;
    QWidget *body_ = nullptr;
    EmojiTabBar *tabs_ = nullptr;
    ProxyCardsView *view_ = nullptr;
    QWidget *empty_ = nullptr;
    IconButton *refresh_ = nullptr;
    BusyHolder *refreshHolder_ = nullptr;
    QWidget *refreshRing_ = nullptr;
    IconButton *locate_ = nullptr;
    IconButton *moreGroups_ = nullptr;
    DelayTestButton *fab_ = nullptr;
    std::optional<std::string> shownGroup_;
    // The list view just built still has to find its kept offset.
    bool listOffsetPending_ = false;
    std::optional<std::string> tabChoice_;
    // The page's storage of scroll offsets: the list's under one key, a grid's under its
    // profile and group. It lives as long as the page, across a style switch and a new body;
    // the next opening of the page starts at the top.
    std::map<std::string, int> offsets_;
    // Stores the shown view's offset under its key.
    void keepScrollOffset();
};

} // namespace novarel

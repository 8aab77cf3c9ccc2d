#pragma once
// The in-app log: newest entry at the top, brought up to date at most every 300 ms, following
// the newest entry until the user scrolls, narrowed by a search text and level keywords, and
// exported whole to a file.
#include "pages/tool_page_hooks.h"

#include <QWidget>

class QListView;
class QPainter;
class QStackedWidget;

namespace novarel {

struct RowState;

class CommonScaffold;
class FadeRotationScaleBox;
class ScrollToEndBox;
class LogsFeed;
template <class T, class Key> class PointedList;

// The text colour of a level.
QColor logLevelColor(LogLevel level, const QWidget *context);

class LogsPage : public QWidget {
    Q_OBJECT
public:
    explicit LogsPage(ToolPageEnv env, QWidget *parent = nullptr);
    ~LogsPage() override;

    LogsFeed *feed() const { return feed_; }
    CommonScaffold *scaffold() const { return scaffold_; }
    QListView *list() const;
    QWidget *followButton() const;
    bool showsEmptyState() const;
    // Where a row's level chip stands, relative to the row.
    QRect levelChipRect(int row) const;
    QRect levelChipRect(const Log &log, int width) const;

    // The export action: the file picker, then "Export Success" when a file was saved.
    void handleExport();

private:
    // Shows the feed's entries; whether the rows changed.
    bool refresh();
    void paintRow(QPainter &p, const QRect &rect, const Log &log, const RowState &state) const;
    void rebuildFollowButton();
    int rowHeight(const Log &log, int width) const;

    ToolPageEnv env_;
    LogsFeed *feed_ = nullptr;
    CommonScaffold *scaffold_ = nullptr;
    QStackedWidget *stack_ = nullptr;
    PointedList<Log, const Log *> *list_ = nullptr;
    FadeRotationScaleBox *follow_ = nullptr;
    state::Subscription watch_;
    mutable QHash<QString, int> heights_;
    mutable int heightsWidth_ = -1;
    ScrollToEndBox *toEnd_ = nullptr;
};

} // namespace novarel

#pragma once
// The connections the engine holds open, fetched about once a second while the page lives:
// search and keyword chips, close one or all, and each connection's details in a sheet.
#include "pages/tool_page_hooks.h"

#include <QWidget>

#include <string_view>
#include <utility>
#include <vector>

class QListView;
class QStackedWidget;

namespace novarel {

class CommonScaffold;
class ConnectionList;
class ConnectionsPoller;

// The second line of a row: age, process (with its uid), traffic.
QString connectionSubtitle(const TrackerInfo &info);
// The detail rows in their order, label then value; the ones without a value are left out.
// The proxy chains come last and are shown as chips.
std::vector<std::pair<QString, QString>> connectionDetailRows(const TrackerInfo &info);

// Where a row's parts stand inside a row of the given width, the chips unscrolled.
struct ConnectionRowGeometry {
    QRect title;
    QRect subtitle;
    std::vector<QRect> chips;
    // The strip the chips scroll in, left of the close button.
    QRect chipStrip;
    QRect close;
    int height = 0;
};
ConnectionRowGeometry connectionRowGeometry(const TrackerInfo &info, int width, const QWidget *context);
// Every row has the same height: three lines of the text theme.
int connectionRowHeight(const QWidget *context);
// The band of a row its subtitle is drawn in, the only part of a row a poll changes.
QRect connectionSubtitleBand(const QRect &row, const QWidget *context);

class ConnectionsPage : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionsPage(ToolPageEnv env, QWidget *parent = nullptr);
    ~ConnectionsPage() override;

    ConnectionsPoller *poller() const { return poller_; }
    CommonScaffold *scaffold() const { return scaffold_; }
    // The list of the shown connections.
    QListView *list() const;
    ConnectionList *connectionList() const { return list_; }
    bool showsEmptyState() const;

    void closeOne(const std::string &id);
    void closeAll();
    // Opens the details of a connection in a sheet.
    void openDetails(const TrackerInfo &info);

private:
    void refresh();
    void handleActivation(const TrackerInfo &info, int row);

    ToolPageEnv env_;
    ConnectionsPoller *poller_ = nullptr;
    CommonScaffold *scaffold_ = nullptr;
    QStackedWidget *stack_ = nullptr;
    ConnectionList *list_ = nullptr;
};

// The details body: label-value rows whose text can be selected, then the chain chips.
class TrackerInfoDetailView : public QWidget {
    Q_OBJECT
public:
    explicit TrackerInfoDetailView(const TrackerInfo &info, QWidget *parent = nullptr);
};

} // namespace novarel

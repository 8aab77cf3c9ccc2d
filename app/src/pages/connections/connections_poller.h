#pragma once
// The connections screen's poll chain: fetch, then one second later the next fetch, one at a
// time, for as long as the owner lives; the list, search text and keyword chips it filters.
#include "models/connection.h"
#include "pages/tool_page_hooks.h"

#include <QObject>
#include <QCoroTask>

#include <functional>

namespace novarel {

class ConnectionsPoller : public QObject {
    Q_OBJECT
public:
    using Fetch = std::function<QCoro::Task<List<TrackerInfo>>()>;
    static constexpr std::chrono::milliseconds interval{1000};

    ConnectionsPoller(Fetch fetch, OneShot oneShot, QObject *parent = nullptr);
    ~ConnectionsPoller() override;

    // One poll step: after the current loop pass, fetch, then arm the next step.
    void schedule();
    // Fetches once; a failed fetch keeps the list shown.
    QCoro::Task<void> updateConnections();
    // Cancels the armed step; a fetch running now starts nothing afterwards.
    void stop();

    const TrackerInfosState &state() const { return state_; }
    // The connections the search text and the keyword chips let through, in the engine's order.
    List<TrackerInfo> visible() const;
    void setQuery(std::string query);
    void setKeywords(List<std::string> keywords);
    int fetchesStarted() const { return fetchesStarted_; }

signals:
    void changed();

private:
    QCoro::Task<void> step();
    void setState(TrackerInfosState next);

    Fetch fetch_;
    OneShot oneShot_;
    std::function<void()> cancelArmed_;
    TrackerInfosState state_;
    bool stopped_ = false;
    int fetchesStarted_ = 0;
};

} // namespace novarel

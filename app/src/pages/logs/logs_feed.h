#pragma once
// The logs screen's view state: the newest in-app log list it was handed, the list it shows
// (brought up to date at most once per 300 ms window, at the window's end), the search text,
// the level keywords and the follow flag.
#include "models/connection.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace novarel {

class LogsFeed : public QObject {
    Q_OBJECT
public:
    // Runs the operation at the end of a window the first call opens; calls inside an open
    // window are dropped.
    using Throttle = std::function<void(std::function<void()>)>;
    // Runs the operation after the frame being built.
    using NextFrame = std::function<void(std::function<void()>)>;
    static constexpr std::chrono::milliseconds window{300};

    // Empty throttle and next-frame: a window of 300 ms of this feed's own and the next loop
    // pass.
    LogsFeed(List<Log> initial, Throttle throttle = {}, NextFrame nextFrame = {}, QObject *parent = nullptr);
    ~LogsFeed() override;

    // A new in-app list; an unchanged one (the same or equal entry by entry) is ignored.
    void receive(List<Log> logs);
    // A change of the in-app list, read only when the window ends: a burst of entries copies
    // the list once, not once per entry.
    void receiveLater(std::function<List<Log>()> read);
    // Stops every update still pending (the page is going).
    void dispose() { disposed_ = true; }

    const LogsState &state() const { return state_; }
    List<Log> visible() const;
    void setQuery(std::string query);
    void setKeywords(List<std::string> keywords);
    void setFollow(bool follow);
    void toggleFollow() { setFollow(!state_.autoScrollToEnd()); }
    int updatesApplied() const { return updatesApplied_; }

signals:
    void changed();

private:
    void update();
    void setState(LogsState next);

    List<Log> latest_;
    std::function<List<Log>()> pendingRead_;
    LogsState state_;
    Throttle throttle_;
    NextFrame nextFrame_;
    std::shared_ptr<void> ownThrottler_;
    bool disposed_ = false;
    int updatesApplied_ = 0;
};

} // namespace novarel

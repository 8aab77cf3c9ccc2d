#pragma once
// The app's one logger. A line goes to the console ("[APP] " + message), to "app.log" in the
// application home directory and, once the application has attached a sink, to the in-app
// log list. File lines are written one at a time in call order by a writer thread, so the
// caller never waits for the disk.
#include "enum/enums.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace novarel {

// The named arguments of CommonPrint::log.
struct LogOptions {
    LogLevel logLevel = LogLevel::info;
    bool writeToAppLog = true;
    bool writeToFile = true;
};

class CommonPrint {
public:

    enum class Source { App, Native };

    // Receives the level and the console text of every line logged with writeToAppLog while
    // the application controller is attached.
    using AppLogSink = std::function<void(LogLevel, const QString &payload)>;

    // logFilePath is asked on the writer thread before each batch of writes; an error it
    // raises counts as a failed write. The first write of the run waits for lockAcquired(),
    // at most lockWaitBound.
    explicit CommonPrint(std::function<QString()> logFilePath,
                         std::chrono::milliseconds lockWaitBound = std::chrono::seconds(10));
    ~CommonPrint();
    CommonPrint(const CommonPrint &) = delete;
    CommonPrint &operator=(const CommonPrint &) = delete;

    // Returns at once; callers never see an error.
    void log(const QString &message, LogOptions options = {});
    // A file line with the tag Native; nothing reaches the console or the in-app list.
    void fileLog(const QString &message, LogLevel level);

    // The application holds the single-instance lock: the first write may now replace the
    // previous run's file. Without this call the first write waits for the bound and then
    // appends for the whole run, so a second instance that is about to exit at the lock
    // never wipes the log of the instance that holds it.
    void lockAcquired();

    // Installed when the application controller is attached; an empty sink detaches.
    void setAppLogSink(AppLogSink sink);

    // Blocks until every line queued so far has been handled or the bound passes; answers
    // whether the queue was emptied. For the exit path and tests, never for the UI loop.
    bool drain(std::chrono::milliseconds bound);

    // Ends the writer at once: lines not yet written stay unwritten, and later lines reach the
    // console only. Returns when the writer has ended; a second call does nothing.
    void stop();

    // One "app.log" line, line feed included.
    static QString formatLine(const QDateTime &time, LogLevel level, Source source, const QString &message);

private:
    struct Entry {
        QString message;
        LogLevel level;
        Source source;
    };

    void enqueue(Entry entry);
    void run();
    void writeBatch(std::deque<Entry> &batch);

    std::function<QString()> logFilePath_;
    std::chrono::milliseconds lockWaitBound_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Entry> queue_;
    std::uint64_t queued_ = 0;
    std::uint64_t handled_ = 0;
    bool lockHeld_ = false;
    bool stopping_ = false;
    AppLogSink appLogSink_;

    // Writer thread only.
    bool hasWrittenFile_ = false;
    bool appendOnly_ = false;

    std::thread writer_;
};

// The process-wide logger, made at first use; it writes to AppPath's log file.
CommonPrint &commonPrint();

QString logLevelUpperName(LogLevel level);

} // namespace novarel

#include "common/common_print.h"

#include "common/app_path.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <stdexcept>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace novarel {

namespace {

const QString consolePrefix = QStringLiteral("[APP] ");

void printConsole(const QString &text) { qDebug().noquote() << text; }

// Pushes the written data from the system's buffers to the disk.
bool syncToDisk(QFile &file) {
    if (!file.flush()) return false;
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

} // namespace

QString logLevelUpperName(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return QStringLiteral("DEBUG");
    case LogLevel::info: return QStringLiteral("INFO");
    case LogLevel::warning: return QStringLiteral("WARNING");
    case LogLevel::error: return QStringLiteral("ERROR");
    case LogLevel::silent: return QStringLiteral("SILENT");
    }
    return QStringLiteral("INFO");
}

QString CommonPrint::formatLine(const QDateTime &time, LogLevel level, Source source, const QString &message) {
    const QDate date = time.date();
    const QTime clock = time.time();
    const QString stamp = QString::asprintf("%d-%02d-%02d %02d:%02d:%02d.%03d", date.year(), date.month(), date.day(),
                                            clock.hour(), clock.minute(), clock.second(), clock.msec());
    const QString body = message.startsWith(consolePrefix) ? message.mid(consolePrefix.size()) : message;
    const QString tag = source == Source::App ? QStringLiteral("App") : QStringLiteral("Native");
    return stamp + QStringLiteral(" [") + logLevelUpperName(level) + QStringLiteral("] [") + tag +
           QStringLiteral("] ") + body + QLatin1Char('\n');
}

CommonPrint::CommonPrint(std::function<QString()> logFilePath, std::chrono::milliseconds lockWaitBound)
    : logFilePath_(std::move(logFilePath)), lockWaitBound_(lockWaitBound) {
    writer_ = std::thread([this] { run(); });
}

CommonPrint::~CommonPrint() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    writer_.join();
}

void CommonPrint::log(const QString &message, LogOptions options) {
    const QString consoleText = consolePrefix + message;
    printConsole(consoleText);
    if (options.writeToFile) enqueue({consoleText, options.logLevel, Source::App});
    if (!options.writeToAppLog) return;
    AppLogSink sink;
    {
        std::lock_guard lock(mutex_);
        sink = appLogSink_;
    }
    if (sink) sink(options.logLevel, consoleText);
}

void CommonPrint::fileLog(const QString &message, LogLevel level) { enqueue({message, level, Source::Native}); }

void CommonPrint::lockAcquired() {
    {
        std::lock_guard lock(mutex_);
        lockHeld_ = true;
    }
    wake_.notify_all();
}

void CommonPrint::setAppLogSink(AppLogSink sink) {
    std::lock_guard lock(mutex_);
    appLogSink_ = std::move(sink);
}

bool CommonPrint::drain(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = queued_;
    return idle_.wait_for(lock, bound, [&] { return handled_ >= target; });
}

void CommonPrint::enqueue(Entry entry) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(entry));
        ++queued_;
    }
    wake_.notify_one();
}

void CommonPrint::run() {
    bool waitedForLock = false;
    for (;;) {
        bool withoutLock = false;
        std::deque<Entry> batch;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            if (!waitedForLock) {
                waitedForLock = true;
                const bool held = wake_.wait_for(lock, lockWaitBound_, [&] { return stopping_ || lockHeld_; });
                if (stopping_) return;
                appendOnly_ = withoutLock = !held;
            }
            batch.swap(queue_);
        }
        if (withoutLock)
            printConsole(consolePrefix + QStringLiteral("log file: no instance lock; appending to the existing file"));
        const auto count = batch.size();
        writeBatch(batch);
        {
            std::lock_guard lock(mutex_);
            handled_ += count;
        }
        idle_.notify_all();
    }
}

void CommonPrint::writeBatch(std::deque<Entry> &batch) {
    try {
        const QString path = logFilePath_();
        const QString dir = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(dir)) throw std::runtime_error("cannot create directory " + dir.toStdString());
        QFile file(path);
        // The run's first successful write replaces the previous run's file; later ones append.
        // Without the instance lock nothing is replaced.
        const auto mode = (hasWrittenFile_ || appendOnly_) ? (QIODevice::WriteOnly | QIODevice::Append)
                                                           : (QIODevice::WriteOnly | QIODevice::Truncate);
        if (!file.open(mode)) throw std::runtime_error(file.errorString().toStdString());
        QByteArray data;
        for (const auto &entry : batch)
            data += formatLine(QDateTime::currentDateTime(), entry.level, entry.source, entry.message).toUtf8();
        if (file.write(data) != data.size() || !syncToDisk(file))
            throw std::runtime_error(file.errorString().toStdString());
        file.close();
        hasWrittenFile_ = true;
    } catch (const std::exception &error) {
        // Every line of the batch is lost, as each would have been on its own.
        for (std::size_t i = 0; i < batch.size(); ++i)
            printConsole(consolePrefix + QStringLiteral("file log write failed: ") + QString::fromUtf8(error.what()));
    }
}

CommonPrint &commonPrint() {
    // Never destroyed: lines may be logged during static teardown.
    static auto *instance = new CommonPrint([] { return appPath().logFilePath(); });
    return *instance;
}

} // namespace novarel

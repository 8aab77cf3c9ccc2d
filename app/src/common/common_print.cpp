#include "common/common_print.h"

#include "common/app_path.h"
#include "common/unique_fd.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <stdexcept>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <string>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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

// Opens the log without writing through a symbolic link at its name: a link planted there
// would have every run truncate and fill the file it points to. Such a link is removed and
// the log starts anew in its place; answers whether that happened.
bool openLogFile(QFile &file, const QString &path, bool append) {
#ifdef Q_OS_WIN
    // The name is opened itself, never what a link there points to, and the handle is what is
    // checked: a link swapped in after a check by name would otherwise be followed.
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    const auto open = [&native](DWORD access, DWORD disposition) {
        return CreateFileW(native.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    };
    const auto isLink = [](HANDLE handle) {
        FILE_ATTRIBUTE_TAG_INFO info{};
        return GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info) &&
               (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    };
    const auto failure = [&path](const char *what) {
        return std::runtime_error(std::string(what) + path.toStdString() + " (error " + std::to_string(GetLastError()) +
                                  ")");
    };
    bool replaced = false;
    HANDLE handle = open(GENERIC_WRITE, OPEN_ALWAYS);
    if (handle == INVALID_HANDLE_VALUE) throw failure("cannot open ");
    if (isLink(handle)) {
        CloseHandle(handle);
        // Deleted through a handle on the link itself, so its target is never touched.
        HANDLE link = open(DELETE, OPEN_EXISTING);
        FILE_DISPOSITION_INFO dispose{};
        dispose.DeleteFile = TRUE;
        const bool removed = link != INVALID_HANDLE_VALUE && isLink(link) &&
                             SetFileInformationByHandle(link, FileDispositionInfo, &dispose, sizeof dispose);
        if (link != INVALID_HANDLE_VALUE) CloseHandle(link);
        if (!removed) throw failure("cannot remove the link at ");
        replaced = true;
        handle = open(GENERIC_WRITE, CREATE_NEW);
        if (handle == INVALID_HANDLE_VALUE) throw failure("cannot create ");
    }
    if (!append) {
        FILE_END_OF_FILE_INFO end{};
        if (!SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end)) {
            CloseHandle(handle);
            throw failure("cannot empty ");
        }
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY | (append ? _O_APPEND : 0));
    if (fd < 0) {
        CloseHandle(handle);
        throw failure("cannot use the handle of ");
    }
    if (!file.open(fd, append ? (QIODevice::WriteOnly | QIODevice::Append) : QIODevice::WriteOnly,
                   QFileDevice::AutoCloseHandle)) {
        _close(fd);
        throw std::runtime_error(file.errorString().toStdString());
    }
    return replaced;
#else
    // Checked by the open itself, so no link swapped in after a check is followed.
    const QByteArray native = QFile::encodeName(path);
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (append ? O_APPEND : O_TRUNC);
    // Owner-only, as every other file of the app: the log records sign-ins and addresses.
    UniqueFd fd(::open(native.constData(), flags, 0600));
    bool replaced = false;
    if (!fd && errno == ELOOP) {
        if (::unlink(native.constData()) != 0 && errno != ENOENT)
            throw std::runtime_error("cannot remove the link at " + path.toStdString() + ": " + std::strerror(errno));
        replaced = true;
        fd.reset(::open(native.constData(), flags | O_EXCL, 0600));
    }
    if (!fd) throw std::runtime_error(path.toStdString() + ": " + std::strerror(errno));
    // A file an older run left readable by others is narrowed too.
    if (::fchmod(fd.get(), 0600) != 0)
        throw std::runtime_error("cannot narrow the mode of " + path.toStdString() + ": " + std::strerror(errno));
    if (!file.open(fd.get(), append ? (QIODevice::WriteOnly | QIODevice::Append) : QIODevice::WriteOnly,
                   QFileDevice::AutoCloseHandle))
        throw std::runtime_error(file.errorString().toStdString());
    fd.release(); // the file closes it from now on
    return replaced;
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
    stop();
}

void CommonPrint::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    idle_.notify_all();
    if (writer_.joinable()) writer_.join();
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
    // A stopped writer handles nothing more: no wait for what cannot come.
    idle_.wait_for(lock, bound, [&] { return handled_ >= target || stopping_; });
    return handled_ >= target;
}

void CommonPrint::enqueue(Entry entry) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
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
        QFile file;
        // The run's first successful write replaces the previous run's file; later ones append.
        // Without the instance lock nothing is replaced.
        const bool replacedLink = openLogFile(file, path, hasWrittenFile_ || appendOnly_);
        QByteArray data;
        if (replacedLink)
            data += formatLine(QDateTime::currentDateTime(), LogLevel::warning, Source::App,
                               QStringLiteral("A symbolic link stood in place of the log file; it was replaced by the "
                                              "file and its target left unchanged"))
                        .toUtf8();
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
    // Never destroyed: lines may be logged during static teardown. Its writer ends with the
    // application object, though, which a program that returns from main (every test program)
    // destroys before that teardown: a writer still writing then ran into the path, time zone
    // and file statics as they were destroyed, and crashed the exit. The app itself ends
    // without the teardown, after draining the log, so this never cuts its lines short.
    static auto *instance = [] {
        auto *print = new CommonPrint([] { return appPath().logFilePath(); });
        qAddPostRoutine([] { commonPrint().stop(); });
        return print;
    }();
    return *instance;
}

} // namespace novarel

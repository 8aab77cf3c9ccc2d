/*
 * Drives the logger from a call to its outputs: the console, a sink for the app's own list, and a
 * file filled by a background writer that asks a callback for the path. The writer holds back its
 * first write until lockAcquired is called or the wait given to the constructor runs out. With the
 * lock that write replaces the file; without it, lines are appended. Tests therefore call drain
 * before they read the file, and a false answer means that lines were still unwritten.
 */
#include "common/common_print.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using namespace novarel;
using namespace std::chrono_literals;

namespace {

// Collects what the logger prints on the console.
class ConsoleCapture {
public:
    // A Qt message handler is a plain function with no object to reach, so the lines are static
    // and shared by all captures. What an earlier test left is cleared before the handler goes in.
    ConsoleCapture() {
        lines().clear();
        previous_ = qInstallMessageHandler(&ConsoleCapture::handle);
    }
    // Tests declare the capture before the logger, so it is destroyed after it and the old handler
    // returns once the logger is gone.
    ~ConsoleCapture() { qInstallMessageHandler(previous_); }
    // Answers a copy and leaves the lines in place, so a second call would return them again.
    std::vector<QString> taken() {
        std::lock_guard lock(mutex());
        return lines();
    }

private:
    // Messages can come from the logger's writer as well as from the test's thread, hence the
    // lock.
    static void handle(QtMsgType, const QMessageLogContext &, const QString &text) {
        std::lock_guard lock(mutex());
        lines().push_back(text);
    }
    static std::vector<QString> &lines() {
        static std::vector<QString> all;
        return all;
    }
    static std::mutex &mutex() {
        static std::mutex m;
        return m;
    }
    QtMessageHandler previous_;
};

// A file that cannot be opened reads as empty, so callers check the number of lines before they
// index into them.
QString readAll(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// A failed ASSERT leaves this helper but not the calling test, which goes on with the file
// unwritten.
void writeFile(const QString &path, const QByteArray &content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// The line break that ends the last line would otherwise yield an extra empty entry and spoil the
// counts.
QStringList fileLines(const QString &path) { return readAll(path).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

// Captures the level, the source and the message, in that order. The year may have any number of
// digits, since it is not padded.
const QRegularExpression linePattern(
    QStringLiteral("^\\d+-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d \\[(DEBUG|INFO|WARNING|ERROR|SILENT)\\] "
                   "\\[(App|Native)\\] (.*)$"));

} // namespace

TEST(CommonPrintTest, FormatsLinesExactly) {
    struct Case {
        QDateTime time;
        LogLevel level;
        CommonPrint::Source source;
        QString message;
        QString expected;
    };
    // Milliseconds are padded to three digits, so 45 becomes .045 and 9 becomes .009. The prefix
    // that is removed includes its blank: "[APP] exit" loses it, while "[APP]no blank" and "[GET
    // request]" stay as they are.
    const Case cases[] = {
        {QDateTime(QDate(2025, 3, 7), QTime(9, 5, 2, 45)), LogLevel::info, CommonPrint::Source::App,
         QStringLiteral("[APP] exit"), QStringLiteral("2025-03-07 09:05:02.045 [INFO] [App] exit\n")},
        {QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 9)), LogLevel::warning, CommonPrint::Source::Native,
         QStringLiteral("[GET request] 200 (direct)"),
         QStringLiteral("2024-12-31 23:59:59.009 [WARNING] [Native] [GET request] 200 (direct)\n")},
        // The year is a plain number; only one console prefix is removed.
        {QDateTime(QDate(987, 1, 2), QTime(0, 0, 0, 0)), LogLevel::silent, CommonPrint::Source::App,
         QStringLiteral("[APP] [APP] twice"), QStringLiteral("987-01-02 00:00:00.000 [SILENT] [App] [APP] twice\n")},
        {QDateTime(QDate(2025, 1, 1), QTime(1, 2, 3, 999)), LogLevel::debug, CommonPrint::Source::Native,
         QStringLiteral("[APP]no blank"), QStringLiteral("2025-01-01 01:02:03.999 [DEBUG] [Native] [APP]no blank\n")},
        {QDateTime(QDate(2025, 1, 1), QTime(1, 2, 3, 100)), LogLevel::error, CommonPrint::Source::App,
         QStringLiteral("näive ✓"), QStringLiteral("2025-01-01 01:02:03.100 [ERROR] [App] näive ✓\n")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CommonPrint::formatLine(c.time, c.level, c.source, c.message), c.expected) << c.expected.toStdString();
}

TEST(CommonPrintTest, SendsEachLineToTheSinksItAsksFor) {
    QTemporaryDir dir;
    // The logs folder does not exist yet; the test passes only if the logger creates it.
    const QString path = dir.filePath(QStringLiteral("logs/app.log"));
    ConsoleCapture console;
    std::vector<std::pair<LogLevel, QString>> appLog;
    CommonPrint print([path] { return path; });
    print.lockAcquired();

    // Logged before a sink is set, this line reaches the console and the file but is not handed
    // over later, when the sink arrives.
    print.log(QStringLiteral("before attach"), {.logLevel = LogLevel::warning});
    print.setAppLogSink([&](LogLevel level, const QString &payload) { appLog.emplace_back(level, payload); });
    print.log(QStringLiteral("both"));
    print.log(QStringLiteral("no file"), {.writeToFile = false});
    print.log(QStringLiteral("no list"), {.logLevel = LogLevel::error, .writeToAppLog = false});
    print.log(QStringLiteral("console only"), {.writeToAppLog = false, .writeToFile = false});
    // fileLog writes to the file alone and marks the line Native, so it is missing from both other
    // lists below.
    print.fileLog(QStringLiteral("[APP] native"), LogLevel::debug);
    ASSERT_TRUE(print.drain(5s));

    const QStringList lines = fileLines(path);
    // Of the six lines sent, "no file" and "console only" opted out of the file, which leaves
    // four.
    ASSERT_EQ(lines.size(), 4) << readAll(path).toStdString();
    const QStringList expected = {QStringLiteral("[WARNING] [App] before attach"), QStringLiteral("[INFO] [App] both"),
                                  QStringLiteral("[ERROR] [App] no list"), QStringLiteral("[DEBUG] [Native] native")};
    for (int i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(linePattern.match(lines[i]).hasMatch()) << lines[i].toStdString();
        EXPECT_TRUE(lines[i].endsWith(expected[i])) << lines[i].toStdString();
    }

    // The sink and the console get the text with the "[APP] " prefix; in the file the source tag
    // takes its place.
    const std::vector<std::pair<LogLevel, QString>> expectedAppLog = {{LogLevel::info, QStringLiteral("[APP] both")},
                                                                      {LogLevel::info, QStringLiteral("[APP] no file")}};
    EXPECT_EQ(appLog, expectedAppLog);

    const std::vector<QString> expectedConsole = {
        QStringLiteral("[APP] before attach"), QStringLiteral("[APP] both"), QStringLiteral("[APP] no file"),
        QStringLiteral("[APP] no list"), QStringLiteral("[APP] console only")};
    EXPECT_EQ(console.taken(), expectedConsole);
}

TEST(CommonPrintTest, FirstWriteOfARunReplacesTheFileOnceTheLockIsHeld) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.log"));
    writeFile(path, "previous run\n");
    // The wait of 10 s is far longer than the 100 ms drain below, so the writer is still holding
    // back when the file is checked.
    CommonPrint print([path] { return path; }, 10s);

    print.log(QStringLiteral("one"));
    // Until the lock is held nothing touches the file.
    EXPECT_FALSE(print.drain(100ms));
    EXPECT_EQ(readAll(path), QStringLiteral("previous run\n"));

    print.lockAcquired();
    ASSERT_TRUE(print.drain(5s));
    // The second write appends. Had it replaced the file again, "one" would be gone and a single
    // line left.
    print.log(QStringLiteral("two"));
    ASSERT_TRUE(print.drain(5s));
    const QStringList lines = fileLines(path);
    ASSERT_EQ(lines.size(), 2) << readAll(path).toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("[App] one")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("[App] two")));
}

TEST(CommonPrintTest, WithoutTheLockTheExistingLogIsKept) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.log"));
    writeFile(path, "running instance\n");
    ConsoleCapture console;
    // The short wait runs out with no lock, so the writer goes ahead and appends to what may be
    // another instance's log.
    CommonPrint print([path] { return path; }, 50ms);

    print.log(QStringLiteral("second instance"));
    ASSERT_TRUE(print.drain(5s));
    print.lockAcquired(); // too late: the run has written already and keeps appending
    print.log(QStringLiteral("more"));
    ASSERT_TRUE(print.drain(5s));

    const QStringList lines = fileLines(path);
    ASSERT_EQ(lines.size(), 3) << readAll(path).toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("running instance"));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("[App] second instance")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("[App] more")));
}

// A link planted at the log's name, before the run's first write (which replaces the file)
// or between two writes (which append), is replaced; the file it points to, or the place a
// dangling one names, is left alone.
TEST(CommonPrintTest, ALinkAtTheLogsNameIsReplacedAndItsTargetLeftAlone) {
    QTemporaryDir dir;
    const QString outside = dir.filePath(QStringLiteral("outside.txt"));
    writeFile(outside, "precious\n");
    // The folder is missing too, so the link dangles. As the logger can create folders for its
    // file, following the link might bring this one into being.
    const QString nowhere = dir.filePath(QStringLiteral("nowhere/created.txt"));
    ConsoleCapture console;
    int run = 0;
    for (const QString &target : {outside, nowhere}) {
        for (bool plantedLater : {false, true}) {
            SCOPED_TRACE(target.toStdString() + (plantedLater ? " between writes" : " before the first write"));
            // A new number for each round, app1.log to app4.log, keeps one round's file from
            // affecting the next.
            const QString path = dir.filePath(QStringLiteral("app%1.log").arg(++run));
            CommonPrint print([path] { return path; }, 10s);
            print.lockAcquired();
            if (plantedLater) {
                // This first write moves the logger on to appending. The file is then removed,
                // because QFile::link does not replace an existing one.
                print.log(QStringLiteral("first"));
                ASSERT_TRUE(print.drain(5s));
                ASSERT_TRUE(QFile::remove(path));
            }
            ASSERT_TRUE(QFile::link(target, path));
            print.log(QStringLiteral("line"));
            ASSERT_TRUE(print.drain(5s));
            EXPECT_FALSE(QFileInfo(path).isSymLink());
            const QStringList lines = fileLines(path);
            // Both rounds end with two lines: the warning, then the line that was logged. "first"
            // went away with the file removed above.
            ASSERT_EQ(lines.size(), 2) << readAll(path).toStdString();
            EXPECT_TRUE(lines[0].contains(QStringLiteral("[WARNING] [App] A symbolic link stood in place of the log file")))
                << lines[0].toStdString();
            EXPECT_TRUE(lines[1].endsWith(QStringLiteral("[App] line")));
        }
    }
    EXPECT_EQ(readAll(outside), QStringLiteral("precious\n"));
    EXPECT_FALSE(QFileInfo::exists(nowhere));
}

#ifndef Q_OS_WIN
// The log records sign-ins and addresses: only its owner reads it, whether the run creates it
// or finds one an older run left readable by others (kept and appended to without the lock).
TEST(CommonPrintTest, TheLogFileIsOwnerOnly) {
    QTemporaryDir dir;
    for (bool withLock : {true, false}) {
        for (bool leftOver : {false, true}) {
            SCOPED_TRACE(std::string(withLock ? "with" : "without") + " the lock, " +
                         (leftOver ? "an older file" : "a new file"));
            // The flags appear in the name as 0 or 1, such as app-1-0.log, so each combination has
            // its own file.
            const QString path = dir.filePath(QStringLiteral("app-%1-%2.log").arg(withLock).arg(leftOver));
            if (leftOver) {
                writeFile(path, "older run\n");
                // The mode is set outright because the one a new file gets depends on the umask of
                // whoever runs the tests.
                ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
            }
            // The wait of 10 ms selects the case without the lock, where an older file is kept and
            // its mode has to be tightened in place.
            CommonPrint print([path] { return path; }, withLock ? 10s : 10ms);
            if (withLock) print.lockAcquired();
            print.log(QStringLiteral("signed in"));
            ASSERT_TRUE(print.drain(5s));
            struct stat info {};
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
            // The mask drops the file type bits, leaving the permissions: read and write for the
            // owner, nothing for others.
            EXPECT_EQ(info.st_mode & 0777, 0600u);
        }
    }
}
#endif

TEST(CommonPrintTest, AFailedFirstWriteLeavesTheNextOneToReplaceTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.log"));
    writeFile(path, "previous run\n");
    ConsoleCapture console;
    auto failNext = std::make_shared<std::atomic<bool>>(true);
    CommonPrint print([path, failNext]() -> QString {
        // The exchange clears the flag as it reads it, so the first request for the path throws
        // and later ones succeed. It is atomic because the writer may ask from its own thread.
        if (failNext->exchange(false)) throw std::runtime_error("home not ready");
        return path;
    });
    print.lockAcquired();

    print.log(QStringLiteral("lost"));
    // drain answers true although the write failed: the line counts as handled and is dropped, not
    // tried again.
    ASSERT_TRUE(print.drain(5s));
    EXPECT_EQ(readAll(path), QStringLiteral("previous run\n"));
    const auto printed = console.taken();
    // The console shows the line itself first, then the report of the failed write.
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[1], QStringLiteral("[APP] file log write failed: home not ready"));

    print.log(QStringLiteral("kept"));
    ASSERT_TRUE(print.drain(5s));
    const QStringList lines = fileLines(path);
    // A single line means that the failure did not use up the replacing write: "kept" took the
    // place of "previous run" instead of following it.
    ASSERT_EQ(lines.size(), 1) << readAll(path).toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("[App] kept")));
}

TEST(CommonPrintTest, ConcurrentWritersKeepEachCallersOrderAndLoseNothing) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.log"));
    ConsoleCapture console; // keeps the test output quiet
    CommonPrint print([path] { return path; });
    print.lockAcquired();

    constexpr int writers = 4;
    constexpr int perWriter = 400;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&print, w] {
            for (int i = 0; i < perWriter; ++i) {
                const QString text = QStringLiteral("w%1 %2").arg(w).arg(i);
                // Odd numbers go through fileLog and even ones through log, so the test covers the
                // order between the two calls as well as within each.
                if (i % 2) print.fileLog(text, LogLevel::debug);
                else print.log(text);
            }
        });
    }
    // Joining first makes sure that each line has been handed over before drain starts to wait for
    // them.
    for (auto &t : threads) t.join();
    ASSERT_TRUE(print.drain(10s));

    const QStringList lines = fileLines(path);
    ASSERT_EQ(lines.size(), writers * perWriter);
    std::vector<int> next(writers, 0);
    const QRegularExpression body(QStringLiteral("^w(\\d+) (\\d+)$"));
    for (const auto &line : lines) {
        const auto match = linePattern.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        const auto parts = body.match(match.captured(3));
        ASSERT_TRUE(parts.hasMatch()) << line.toStdString();
        const int w = parts.captured(1).toInt();
        const int i = parts.captured(2).toInt();
        // Lines of different writers may mix, but each writer's numbers must run 0, 1, 2 and so
        // on. A lost, repeated or swapped line shows up as a mismatch here.
        EXPECT_EQ(i, next[w]) << line.toStdString();
        EXPECT_EQ(match.captured(2), i % 2 ? QStringLiteral("Native") : QStringLiteral("App"));
        next[w] = i + 1;
    }
}

// The writer ends at once, even while it waits for the instance lock before its first write,
// and asks for the log's path no more: a program stops it before its statics go.
TEST(CommonPrintTest, StopEndsTheWriterWithoutAnotherWrite) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.log"));
    // Counts how often the logger asks for its path; it is shared with the callback and atomic, as
    // the writer may call it from another thread.
    auto asked = std::make_shared<std::atomic<int>>(0);
    ConsoleCapture console;
    CommonPrint print(
        [path, asked] {
            ++*asked;
            return path;
        },
        10s);

    // lockAcquired is never called here, so the writer can be waiting for up to 10 s when stop
    // arrives.
    print.log(QStringLiteral("queued before the lock"));
    const auto before = std::chrono::steady_clock::now();
    print.stop();
    // Logging after the stop is accepted but leads to no write.
    print.log(QStringLiteral("after the stop"));
    EXPECT_FALSE(print.drain(10s)); // the first line was never written, and never will be
    print.stop();
    // The limit of 5 s is below both 10 s waits, so passing shows that neither the lock wait nor
    // the drain ran its full time. The second stop above has nothing left to end and must return
    // as well.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);

    EXPECT_EQ(asked->load(), 0);
    EXPECT_FALSE(QFileInfo::exists(path));
}

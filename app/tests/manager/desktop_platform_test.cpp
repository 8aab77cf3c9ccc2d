// The single-instance lock and the start-at-login entry.
#include "manager/app_window.h"
#include "platform/auto_launch.h"
#include "platform/auto_launch_rules.h"
#include "platform/single_instance_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using namespace novarel;

namespace {

TEST(SingleInstanceLockTest, OneHolderAtATime) {
    QTemporaryDir dir;
    const std::string path = (dir.path() + QStringLiteral("/Novarel.lock")).toStdString();
    {
        // A file left by an earlier run must not block a start: what counts is a live holder, not
        // the file's existence. Its nine bytes also let the size check below notice the emptying.
        QFile stale(QString::fromStdString(path));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("left over");
    }
    {
        // Both locks live in this inner scope. Its end destroys the holder, which is the sole
        // release in this test, so the next acquire depends on the destructor.
        SingleInstanceLock first;
        SingleInstanceLock second;
        ASSERT_TRUE(first.acquire(path));
        EXPECT_EQ(QFile(QString::fromStdString(path)).size(), 0) << "the holder empties the file";
        EXPECT_FALSE(second.acquire(path)) << "a second lock fails at once";
        EXPECT_FALSE(second.held());
    }
    SingleInstanceLock again;
    EXPECT_TRUE(again.acquire(path)) << "the lock is free once its holder is gone";
    // The parent folder does not exist, and acquire() reports failure instead of creating it.
    SingleInstanceLock nowhere;
    EXPECT_FALSE(nowhere.acquire((dir.path() + QStringLiteral("/missing/Novarel.lock")).toStdString()));
}

#ifndef Q_OS_WIN
// A link planted at the lock's name is not followed: its target keeps its content and the
// lock is not taken through it.
TEST(SingleInstanceLockTest, APlantedLinkIsNotFollowed) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("precious.txt"));
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("precious");
    }
    const QString path = dir.filePath(QStringLiteral("Novarel.lock"));
    // Two kinds of link are tried: one to an existing file, which could be emptied through the
    // link, and one to a missing name, which could be created through it.
    for (const QString &to : {target, dir.filePath(QStringLiteral("nowhere.txt"))}) {
        SCOPED_TRACE(to.toStdString());
        // QFile::link() does not replace an existing name, so the link from the previous round has
        // to go first. Removing it leaves its target alone.
        QFile::remove(path);
        ASSERT_TRUE(QFile::link(to, path));
        SingleInstanceLock lock;
        EXPECT_FALSE(lock.acquire(path.toStdString()));
        EXPECT_FALSE(lock.held());
    }
    // Eight bytes is the length of "precious". A lock taken through the link would have emptied
    // the file to 0, as it does with a stale lock file.
    EXPECT_EQ(QFile(target).size(), 8) << "the link's target is left as it was";
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("nowhere.txt")))) << "no file is made where it points";
}

// Why a lock was not taken: something other than a regular file at the name is told apart
// from a lock that another process holds and from a name that cannot be made at all.
TEST(SingleInstanceLockTest, TellsWhyTheLockWasNotTaken) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("precious.txt"));
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("precious");
    }
    const QString held = dir.filePath(QStringLiteral("held.lock"));
    // Stays alive to the end of the test, so that the "held by another" case meets a lock that is
    // really taken.
    SingleInstanceLock holder;
    ASSERT_TRUE(holder.acquire(held.toStdString()));
    // After a success the reason reads none, so refusal() has a meaning for both outcomes of
    // acquire().
    EXPECT_EQ(holder.refusal(), SingleInstanceLock::Refusal::none);
    const QString linked = dir.filePath(QStringLiteral("linked.lock"));
    ASSERT_TRUE(QFile::link(target, linked));
    const QString dangling = dir.filePath(QStringLiteral("dangling.lock"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nowhere.txt")), dangling));
    const QString folder = dir.filePath(QStringLiteral("folder.lock"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString pipe = dir.filePath(QStringLiteral("pipe.lock"));
    // A pipe is a special case, because a plain blocking open for writing waits until a reader
    // appears. There is no reader here, so acquire() must come back by itself for the test to
    // finish.
    ASSERT_EQ(::mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);

    using R = SingleInstanceLock::Refusal;
    // The reasons fall into three groups: a regular file locked by someone else, a name taken by
    // something that is not a regular file, and a name that cannot be opened at all. The link to
    // nothing belongs to the second group, although its target is missing.
    const struct {
        const char *name;
        QString path;
        R refusal;
    } cases[] = {
        {"held by another", held, R::heldElsewhere},
        {"a link to a file", linked, R::notRegularFile},
        {"a link to nothing", dangling, R::notRegularFile},
        {"a folder", folder, R::notRegularFile},
        {"a pipe", pipe, R::notRegularFile},
        {"in a missing folder", dir.filePath(QStringLiteral("missing/Novarel.lock")), R::failed},
    };
    for (const auto &c : cases) {
        // A fresh lock for each case keeps the reason of the previous one from being read by
        // mistake.
        SingleInstanceLock lock;
        EXPECT_FALSE(lock.acquire(c.path.toStdString())) << c.name;
        EXPECT_EQ(lock.refusal(), c.refusal) << c.name;
    }
    // The linked case ran against this file, so its eight bytes must still be there.
    EXPECT_EQ(QFile(target).size(), 8);
}

// A start whose lock is a planted link is refused with a text that names the file; the link
// is not followed. (A second instance ends with 0 instead: the death test below.)
TEST(SingleInstanceLockTest, APlantedLinkRefusesTheStartWithItsReason) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("precious.txt"));
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("precious");
    }
    const QString path = dir.filePath(QStringLiteral("Novarel.lock"));
    ASSERT_TRUE(QFile::link(target, path));
    // Records whether the quiet exit callback ran. acquireLock() has two ways to stop a start,
    // this callback and the StartRefused exception, and a link must lead to the exception.
    bool ended = false;
    try {
        appWindow().acquireLock(path, [&ended] { ended = true; });
        // Reached only if acquireLock() returns normally, which would mean that the start was
        // allowed.
        ADD_FAILURE() << "the start went on";
    } catch (const StartRefused &refused) {
        // The text has to name the path as well as the reason, so that a user can find the file to
        // remove.
        const QString text = QString::fromUtf8(refused.what());
        EXPECT_TRUE(text.contains(path)) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("not a regular file"))) << text.toStdString();
    }
    EXPECT_FALSE(ended) << "ended quietly, as a second instance does";
    EXPECT_EQ(QFile(target).size(), 8) << "the link's target is left as it was";
}
#endif

// The lock is held before Window::init() runs on the same path. If init() returned, the child
// would go on to exit with 3, so code 0 shows that it ended the process itself. This is the quiet
// ending of a second instance, in contrast to the exception for a planted link.
TEST(SingleInstanceLockDeathTest, ASecondInstanceEndsWithExitCodeZero) {
    // In this style GoogleTest starts the test binary again and runs this test anew up to the exit
    // check. The child therefore makes its own folder and its own holder, and the refusal happens
    // between two locks of one process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/Novarel.lock");
    SingleInstanceLock holder;
    ASSERT_TRUE(holder.acquire(path.toStdString()));
    // The child process is a second instance: Window.init must end it with code 0 at once.
    EXPECT_EXIT(
        {
            QWidget widget;
            WindowControl control(&widget);
            Window::instance().init(WindowProps(), &control, path);
            std::fputs("the window was prepared", stderr);
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

// The registry as the tests hold it.
struct FakeStore : AutoLaunchStore {
    // An absent optional means that the value does not exist, which differs from an empty string
    // or an empty byte list. The rules below treat these cases separately.
    std::optional<std::string> run;
    std::optional<std::vector<std::uint8_t>> approved;
    // Makes both writes fail without touching the stored data; deletions still succeed.
    bool failWrites = false;
    std::optional<std::string> readRunValue() override { return run; }
    bool writeRunValue(const std::string &data) override {
        if (failWrites) return false;
        run = data;
        return true;
    }
    // Deleting a value that is not there also counts as success, and disable() relies on that when
    // it is called twice.
    bool deleteRunValue() override {
        run.reset();
        return true;
    }
    std::optional<std::vector<std::uint8_t>> readApprovedValue() override { return approved; }
    bool writeApprovedValue(const std::vector<std::uint8_t> &data) override {
        if (failWrites) return false;
        approved = data;
        return true;
    }
    bool deleteApprovedValue() override {
        approved.reset();
        return true;
    }
};

using Bytes = std::vector<std::uint8_t>;

TEST(AutoLaunchRules, WhatCountsAsEnabled) {
    const std::string exe = R"(C:\Program Files\Novarel\novarel.exe)";
    const std::string quoted = "\"" + exe + "\"";
    struct Case {
        const char *name;
        std::optional<std::string> run;
        std::optional<Bytes> approved;
        bool enabled;
    };
    // The stored command must equal the executable's path, bare or in a full pair of quotes.
    // Arguments, another case or a single quote make it count as foreign. An approval value
    // matters from two bytes on, where an odd first byte means disabled: {1, 0} switches the entry
    // off, while {3} alone is too short to do so.
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, false},
        {"quoted path, no approval value", quoted, std::nullopt, true},
        {"bare path (older entries)", exe, std::nullopt, true},
        {"quoted path, approved 02 00..", quoted, Bytes{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"approval value shorter than 2 bytes", quoted, Bytes{3}, true},
        {"empty approval value", quoted, Bytes{}, true},
        {"disabled by the user (bit 0 set)", quoted, Bytes{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {"disabled, two bytes", quoted, Bytes{1, 0}, false},
        {"other executable", R"("C:\Old\novarel.exe")", std::nullopt, false},
        {"path with arguments", quoted + " --silent", std::nullopt, false},
        {"different case", R"("c:\program files\novarel\novarel.exe")", std::nullopt, false},
        {"quote on one side only", "\"" + exe, std::nullopt, false},
        {"empty value", std::string(), std::nullopt, false},
    };
    for (const Case &c : cases) {
        // A new store for each case, filled directly and not through enable(), so reading is
        // tested apart from writing.
        FakeStore store;
        store.run = c.run;
        store.approved = c.approved;
        EXPECT_EQ(AutoLaunchEntry(store, exe).isEnable(), c.enabled) << c.name;
    }
}

TEST(AutoLaunchRules, EnableWritesTheQuotedPathAndTheApprovalBytes) {
    const std::string exe = R"(C:\Program Files\Novarel\novarel.exe)";
    FakeStore store;
    // The starting point is an entry with a bare path that the system's list marks as disabled, so
    // enable() has to change both values.
    store.approved = Bytes{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    store.run = exe;
    AutoLaunchEntry entry(store, exe);
    EXPECT_FALSE(entry.isEnable()) << "disabled in the system's list";
    EXPECT_TRUE(entry.enable());
    // The path is rewritten with quotes, which keep the space in "Program Files" from splitting
    // the command.
    EXPECT_EQ(store.run, std::optional<std::string>("\"" + exe + "\""));
    // Twelve bytes are written, a 2 and eleven zeros. The first byte goes from 3 to 2, which
    // clears the bit that means disabled.
    EXPECT_EQ(store.approved, std::optional<Bytes>(Bytes{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(entry.isEnable());
    // Both values are removed, not just the command, so no approval bytes stay behind without an
    // entry.
    EXPECT_TRUE(entry.disable());
    EXPECT_FALSE(store.run.has_value());
    EXPECT_FALSE(store.approved.has_value());
    EXPECT_TRUE(entry.disable()) << "a missing value is no error";
    // The store is empty by now, so the result can come only from the failed write and not from
    // values left over.
    store.failWrites = true;
    EXPECT_FALSE(entry.enable());
}

// A platform entry that counts its writes.
struct CountingPlatform : AutoLaunchPlatform {
    // Follows the last call, so isEnable() answers as a real entry would and updateStatus() has a
    // true state to compare with.
    bool on = false;
    int enables = 0;
    int disables = 0;
    bool isEnable() override { return on; }
    bool enable() override {
        ++enables;
        on = true;
        return true;
    }
    bool disable() override {
        ++disables;
        on = false;
        return true;
    }
};

TEST(AutoLaunchTest, UpdateStatusWritesOnlyWhenTheEntryDiffers) {
    auto owned = std::make_unique<CountingPlatform>();
    // The pointer is taken before ownership moves into AutoLaunch, and it stays valid as long as
    // launch lives.
    CountingPlatform *platform = owned.get();
    AutoLaunch launch(std::move(owned));
    launch.updateStatus(false);
    // The entry is off already, so a request for off must cause neither kind of write.
    EXPECT_EQ(platform->enables + platform->disables, 0);
    launch.updateStatus(true);
    // The repeated request finds the entry on, so the count of enables stays at 1.
    launch.updateStatus(true);
    EXPECT_EQ(platform->enables, 1);
    launch.updateStatus(false);
    EXPECT_EQ(platform->disables, 1);
}

TEST(XdgAutostartTest, TheEntryRunsTheExecutableByItsFullPath) {
    QTemporaryDir config;
    // Points the autostart folder into a temporary directory, so the test neither reads nor
    // changes the entries of the user who runs it.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // The path contains a space, a double quote and a dollar sign, which need quoting or escaping
    // in an Exec line.
    const QString exe = QStringLiteral("/opt/No va\"rel $HOME/bin/novarel");
    auto entry = makeAutoLaunchPlatform(QStringLiteral("Novarel"), exe);
    // Nothing has been written yet, and a missing file reads as disabled.
    EXPECT_FALSE(entry->isEnable());
    EXPECT_TRUE(entry->enable());
    QFile file(config.path() + QStringLiteral("/autostart/Novarel.desktop"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // A desktop entry escapes twice. Quoting the argument puts a backslash before the double quote
    // and the dollar sign, and the rule for string values then doubles that backslash. So each of
    // the two characters has two backslashes before it in the file, which this C++ literal spells
    // as four. The space needs no more than the surrounding quotes.
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"/opt/No va\\\\\"rel \\\\$HOME/bin/novarel\"\n"))) << text.toStdString();
    EXPECT_TRUE(entry->isEnable());
    // Closed here because the same QFile object is opened again below for appending.
    file.close();

    // Another build of the app, or an entry the user switched off, does not count.
    EXPECT_FALSE(makeAutoLaunchPlatform(QStringLiteral("Novarel"), QStringLiteral("/opt/other/novarel"))->isEnable());
    ASSERT_TRUE(file.open(QIODevice::Append));
    // In the desktop entry format Hidden=true means that the entry is to be treated as deleted.
    // The file and its Exec line stay, yet the entry must read as disabled.
    file.write("Hidden=true\n");
    file.close();
    EXPECT_FALSE(entry->isEnable());

    // Disabling removes the whole file, even though it was already marked as hidden.
    EXPECT_TRUE(entry->disable());
    EXPECT_FALSE(file.exists());
    EXPECT_TRUE(entry->disable()) << "nothing to remove is no error";
    // The variable belongs to the whole process, so it is cleared for the tests that run later.
    qunsetenv("XDG_CONFIG_HOME");
}

} // namespace

// The end of the session ends a process whose main thread is held up and never takes the
// request: the terminate watchdog ends it within the app's bound. Nothing was saved or put
// back, so the end is no success: a non-zero status and one line that says so.
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(WindowExtWatchdog, ATerminateSignalEndsAProcessWhoseLoopIsHeld) {
    QTemporaryDir home;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(NOVAREL_HELD_LOOP_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(program.waitForReadyRead(20000));
    ASSERT_TRUE(program.readAllStandardOutput().contains("ready"));
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    // The bound is 3 s; the rest is room for a loaded machine. Without the watchdog the
    // program never ends.
    const bool ended = program.waitForFinished(20000);
    if (!ended) program.kill();
    ASSERT_TRUE(ended) << "still running after SIGTERM";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(program.exitCode(), 0);
    const QString output = QString::fromUtf8(program.readAllStandardOutput());
    EXPECT_EQ(output.count(QStringLiteral("ending without the orderly exit")), 1) << output.toStdString();
}

} // namespace

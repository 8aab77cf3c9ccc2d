// The end of the session ends a process whose main thread is held up and never takes the
// request: the terminate watchdog ends it within the app's bound, with 0.
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(WindowExtWatchdog, ATerminateSignalEndsAProcessWhoseLoopIsHeld) {
    QProcess program;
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
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace

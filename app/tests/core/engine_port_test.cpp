// The engine control port against programs that dial it besides the engine: other accounts'
// programs, the engine program run by someone else, dials while a start checks the helper
// service, slow engines and floods of dials.
#include "dial_flood.h"
#include "engine_fixture.h"

#include "common/common_print.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace novarel::test {
namespace {

using EnginePort = EngineTest;

constexpr int kOtherAccount = 65534; // "nobody"

// The stand-in engine run as its own program dialling `port`, by this account or by another
// one; its own start switches are not passed on, so it dials at once.
class Impostor {
public:
    Impostor(bool otherAccount, quint16 port) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : kEngineSwitches) environment.remove(QString::fromLatin1(name));
        process_.setProcessEnvironment(environment);
        const QString engine = qEnvironmentVariable("NOVAREL_ENGINE_PATH");
        if (otherAccount)
            process_.start(QStringLiteral("setpriv"), accountArguments() << engine << QString::number(port));
        else
            process_.start(engine, {QString::number(port)});
        process_.waitForStarted(5000);
        pid_ = process_.processId();
    }
    ~Impostor() {
        process_.kill();
        process_.waitForFinished(3000);
    }
    // Refused, the engine program hears its connection end and exits.
    bool ended(std::chrono::milliseconds bound) {
        return waitUntil([&] { return process_.state() == QProcess::NotRunning; }, bound);
    }
    qint64 pid() const { return pid_; }

    static QStringList accountArguments() {
        return {QStringLiteral("--reuid=%1").arg(kOtherAccount), QStringLiteral("--regid=%1").arg(kOtherAccount),
                QStringLiteral("--clear-groups"), QStringLiteral("--")};
    }

    // Why the engine program cannot be run under another account here; empty when it can.
    static QString cannotRunAsAnotherAccount() {
        QProcess probe;
        probe.start(QStringLiteral("setpriv"), accountArguments() << QStringLiteral("/bin/sh") << QStringLiteral("-c")
                                                                  << QStringLiteral("test -x \"$0\"")
                                                                  << qEnvironmentVariable("NOVAREL_ENGINE_PATH"));
        if (!probe.waitForFinished(5000)) return QStringLiteral("setpriv (util-linux) did not run");
        if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            return QStringLiteral("setpriv cannot switch to uid %1 (not root?) or that account cannot run %2: %3")
                .arg(kOtherAccount)
                .arg(qEnvironmentVariable("NOVAREL_ENGINE_PATH"), QString::fromUtf8(probe.readAllStandardError()));
        return {};
    }

private:
    QProcess process_;
    qint64 pid_ = 0;
};

// A helper service stand-in that starts the engine program as the app would, under this
// account.
struct HelperEngines {
    std::vector<QProcess *> engines;
    ~HelperEngines() {
        for (auto *engine : engines) {
            engine->kill();
            engine->waitForFinished(3000);
            delete engine;
        }
    }
};

CoreHelperSeam helperThatStarts(const std::shared_ptr<HelperEngines> &helper) {
    CoreHelperSeam seam;
    const auto enginePath = coreService().enginePath();
    seam.checkIsAdmin = []() -> QCoro::Task<bool> { co_return true; };
    seam.startCoreByHelper = [helper, enginePath](QString arg) -> QCoro::Task<bool> {
        helper->engines.push_back(new QProcess());
        helper->engines.back()->start(enginePath, {arg});
        co_return true;
    };
    seam.stopCoreByHelper = [helper]() -> QCoro::Task<bool> {
        for (auto *engine : helper->engines) engine->kill();
        co_return true;
    };
    return seam;
}

// Another account's program is never the engine, not even when it runs the engine program
// and dials before the engine does, whether the app or the helper service started the
// engine.
TEST_F(EnginePort, AnotherAccountsEngineProgramIsNeverTaken) {
    if (const auto why = Impostor::cannotRunAsAnotherAccount(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    for (bool byHelper : {false, true}) {
        SCOPED_TRACE(byHelper ? "launched by the helper" : "launched by the app");
        logs_.clear();
        coreService().setRefusalLogWindow(1min);
        // The engine dials only once this file exists, so the impostor is surely first.
        const QString gate = temp_.filePath(byHelper ? "dial-helper" : "dial-app");
        setSwitch("NOVAREL_ENGINE_CONNECT_WHEN", gate.toUtf8());
        auto helper = std::make_shared<HelperEngines>();
        coreService().setHelperSeam(byHelper ? helperThatStarts(helper) : CoreHelperSeam{});

        auto starting = coreController().preload();
        const std::string mode = byHelper ? "Core startup mode: service launch (Helper)"
                                          : "Core startup mode: process launch (Process.start)";
        ASSERT_TRUE(waitUntil([&] { return logged(mode); }, 5s)) << "the engine was launched";
        Impostor impostor(true, coreService().port());
        ASSERT_TRUE(waitUntil([&] { return logged("engine control port: closed a connection from process "); }, 5s))
            << "the other account's engine program was refused";
        EXPECT_TRUE(impostor.ended(5s)) << "its connection was closed";
        if (byHelper) {
            EXPECT_TRUE(logged("engine control port: closed a connection from process " + std::to_string(impostor.pid()) +
                               " of account " + std::to_string(kOtherAccount)))
                << ::testing::PrintToString(logs_);
        }

        QFile dial(gate);
        ASSERT_TRUE(dial.open(QIODevice::WriteOnly));
        dial.close();
        EXPECT_NO_THROW(await(std::move(starting), 10s));
        EXPECT_TRUE(await(coreController().init(10))) << "the engine launched for the start answers";
        EXPECT_EQ(loggedCount("engine control port: closed a connection"), 1u) << "the engine itself was taken";
        EXPECT_TRUE(events_.crashes.empty());
        EXPECT_TRUE(await(coreController().shutdown(true)));
    }
}

// While a start asks whether the helper service is usable, its engine is not launched yet:
// whatever dials then, even the engine program itself, is not that engine, and the engine
// launched after the check is taken.
TEST_F(EnginePort, WhatDialsWhileTheHelperIsCheckedIsNotTheEngine) {
    const QString noOtherAccount = Impostor::cannotRunAsAnotherAccount();
    struct Case {
        bool helperUsable;
        bool otherAccount;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(std::string(c.helperUsable ? "helper starts the engine" : "the app starts the engine") +
                     (c.otherAccount ? ", impostor of another account" : ", impostor of this account"));
        if (c.otherAccount && !noOtherAccount.isEmpty()) {
            std::printf("skipped: %s\n", qPrintable(noOtherAccount));
            continue;
        }
        logs_.clear();
        coreService().setRefusalLogWindow(1min);
        auto helper = std::make_shared<HelperEngines>();
        auto impostor = std::make_shared<std::unique_ptr<Impostor>>();
        CoreHelperSeam seam = helperThatStarts(helper);
        // The check answers only once the impostor has dialled and been dealt with (or, as
        // before the fix, not dealt with at all, for at most 3 s).
        seam.checkIsAdmin = [this, impostor, c]() -> QCoro::Task<bool> {
            *impostor = std::make_unique<Impostor>(c.otherAccount, coreService().port());
            for (int i = 0; i < 300 && !logged("engine control port: closed a connection"); ++i) {
                auto pause = QCoro::sleepFor(10ms);
                co_await std::move(pause);
            }
            co_return c.helperUsable;
        };
        coreService().setHelperSeam(seam);

        auto starting = coreController().preload();
        EXPECT_NO_THROW(await(std::move(starting), 10s));
        ASSERT_TRUE(*impostor);
        EXPECT_TRUE(logged("engine control port: closed a connection that came before the engine was started"));
        EXPECT_TRUE((*impostor)->ended(5s)) << "its connection was closed";
        EXPECT_TRUE(await(coreController().init(10))) << "the engine launched after the check answers";
        EXPECT_EQ(loggedCount("engine control port: closed a connection"), 1u) << "the engine itself was taken";
        EXPECT_TRUE(events_.crashes.empty());
        EXPECT_TRUE(await(coreController().shutdown(true)));
    }
}

// An engine that dials late (a wrapper that waits, then becomes the engine, keeping its
// process) is still taken after an impostor that read its port was refused.
TEST_F(EnginePort, AnEngineThatDialsLateIsTakenAfterARefusedImpostor) {
    const QString wrapper = temp_.filePath("late-engine.sh");
    QFile script(wrapper);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nsleep 1.5\nexec \"$NOVAREL_ENGINE_PATH\" \"$@\"\n");
    script.close();
    ASSERT_TRUE(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    coreService().setEnginePath(wrapper);

    auto starting = coreController().preload();
    ASSERT_TRUE(waitUntil([&] { return logged("Core startup mode: process launch (Process.start)"); }, 5s));
    QTcpSocket impostor;
    impostor.connectToHost(QHostAddress::LocalHost, coreService().port());
    ASSERT_TRUE(waitUntil([&] { return logged("engine control port: closed a connection from process "); }, 5s));
    EXPECT_NO_THROW(await(std::move(starting), 10s));
    EXPECT_TRUE(coreController().isCompleted());
    EXPECT_TRUE(await(coreController().init(10)));
    EXPECT_EQ(loggedCount("engine control port: closed a connection"), 1u);
}

// Dials one connection after another and closes each, from a thread of its own.
class Flood {
public:
    Flood(quint16 port, int count) : thread_([this, port, count] { run(port, count); }) {}
    ~Flood() { thread_.join(); }
    int dialled() const { return dialled_.load(); }

private:
    void run(quint16 port, int count) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) break;
            // The app closes each one; waiting for that keeps the dials from outrunning it
            // into a full backlog, so every dial reaches it.
            if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
                char byte;
                (void)::recv(fd, &byte, 1, 0);
                ++dialled_;
            }
            ::close(fd);
        }
    }

    std::atomic<int> dialled_{0};
    std::thread thread_;
};

// Every dial costs a dialler nothing; the log must not grow with them. A flood before,
// during and after a start leaves a few lines in app.log that count every refusal, and the
// start still takes its engine: the app's child, or the helper's engine that dials while the
// helper has not answered yet.
TEST_F(EnginePort, AFloodOfDialsLeavesTheLogSmallAndTheEngineAttached) {
    constexpr int kDials = 2000;
    for (bool byHelper : {false, true}) {
        SCOPED_TRACE(byHelper ? "launched by the helper" : "launched by the app");
        logs_.clear();
        coreService().setRefusalLogWindow(1min);
        auto helper = std::make_shared<HelperEngines>();
        if (byHelper) {
            CoreHelperSeam seam = helperThatStarts(helper);
            auto start = seam.startCoreByHelper;
            // The helper answers only after its engine has surely dialled.
            seam.startCoreByHelper = [start](QString arg) -> QCoro::Task<bool> {
                auto starting = start(std::move(arg));
                const bool started = co_await std::move(starting);
                auto pause = QCoro::sleepFor(500ms);
                co_await std::move(pause);
                co_return started;
            };
            coreService().setHelperSeam(seam);
        } else {
            coreService().setHelperSeam({});
        }
        const QString logPath = temp_.filePath(byHelper ? "helper-app.log" : "app.log");
        {
            CommonPrint print([logPath] { return logPath; }, 0ms);
            print.lockAcquired();
            setCoreLogSink([this, &print](CoreLogLevel, const std::string &text) {
                logs_.push_back(text);
                print.fileLog(QString::fromStdString(text), LogLevel::warning);
            });
            {
                Flood flood(coreService().port(), kDials);
                ASSERT_TRUE(waitUntil([&] { return flood.dialled() >= 100; }, 10s)) << "refused before the start";
                EXPECT_NO_THROW(await(coreController().preload(), 10s));
                EXPECT_TRUE(await(coreController().init(10))) << "the engine attached amid the flood";
                EXPECT_TRUE(waitUntil([&] { return flood.dialled() >= kDials; }, 60s)) << flood.dialled();
            }
            coreService().setRefusalLogWindow(1min); // ends the window: the rest is counted now
            ASSERT_TRUE(print.drain(5s));
            setCoreLogSink([this](CoreLogLevel, const std::string &text) { logs_.push_back(text); });
        }
        // Every refusal is told: one by one or in a count.
        std::uint64_t told = 0;
        const QRegularExpression counted(QStringLiteral("^engine control port: closed (\\d+) more connections"));
        for (const auto &line : logs_) {
            if (line.rfind("engine control port: closed a connection", 0) == 0) ++told;
            if (auto m = counted.match(QString::fromStdString(line)); m.hasMatch()) told += m.captured(1).toULongLong();
        }
        EXPECT_EQ(told, static_cast<std::uint64_t>(kDials));
        EXPECT_LE(QFileInfo(logPath).size(), 2048) << "app.log stays small however many dial";
        EXPECT_TRUE(events_.crashes.empty());
        EXPECT_TRUE(await(coreController().shutdown(true)));
    }
}

// Another account floods the port from 8 threads before and while a start waits for its
// engine: the loop keeps turning, the engine attaches, a command answers and the engine stops
// in order, all while the flood goes on. Before, each dial was judged by reading the whole
// socket table inside the listener's accept loop, which the flood never let end.
TEST_F(EnginePort, AnotherAccountsFloodOfDialsHoldsUpNeitherTheLoopNorTheStart) {
    if (const auto why = DialFlood::cannotRun(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    // Far longer than any of the waits below: one that ends only with the flood is a stall.
    constexpr auto kFloodBound = 60s;
    constexpr auto kStall = 20s;
    coreService().setStartTimeout(kStall);
    for (bool byHelper : {false, true}) {
        SCOPED_TRACE(byHelper ? "launched by the helper" : "launched by the app");
        logs_.clear();
        coreService().setRefusalLogWindow(1min);
        const QString gate = temp_.filePath(byHelper ? "flood-helper" : "flood-app");
        setSwitch("NOVAREL_ENGINE_CONNECT_WHEN", gate.toUtf8());
        auto helper = std::make_shared<HelperEngines>();
        coreService().setHelperSeam(byHelper ? helperThatStarts(helper) : CoreHelperSeam{});

        QElapsedTimer clock;
        clock.start();
        DialFlood flood(coreService().port(), 8, kFloodBound);
        ASSERT_TRUE(waitUntil([&] { return logged("engine control port: closed a connection"); }, 10s))
            << "the flood reaches the port";
        auto starting = coreController().preload();
        const std::string mode = byHelper ? "Core startup mode: service launch (Helper)"
                                          : "Core startup mode: process launch (Process.start)";
        ASSERT_TRUE(waitUntil([&] { return logged(mode); }, 10s));

        // Judging every dial now: the loop still runs its timers.
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(20ms);
        spin(1s);
        tick.stop();
        EXPECT_GE(ticks, 10) << "the loop turned " << ticks << " times in a second of the flood";
        EXPECT_LT(clock.elapsed(), std::chrono::milliseconds(kStall).count()) << "the loop was held up by the flood";

        QFile dial(gate);
        ASSERT_TRUE(dial.open(QIODevice::WriteOnly));
        dial.close();
        EXPECT_NO_THROW(await(std::move(starting), kStall));
        EXPECT_TRUE(await(coreController().init(10), kStall)) << "the engine attached amid the flood and answers";
        EXPECT_TRUE(coreController().isCompleted());
        EXPECT_TRUE(await(coreController().shutdown(true), kStall)) << "the engine stops in order";
        EXPECT_LT(clock.elapsed(), std::chrono::milliseconds(kStall).count())
            << "the start waited for the flood to end";
        const auto dials = flood.stop();
        EXPECT_GT(dials, 1000u) << "the flood went on throughout";
        EXPECT_TRUE(events_.crashes.empty());
        EXPECT_EQ(loggedCount("engine control port: closed a connection"), 1u) << "the rest were only counted";
    }
}

} // namespace
} // namespace novarel::test

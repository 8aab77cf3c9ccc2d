// The engine channel against the stand-in engine process: start, replies, time-outs,
// malformed lines, an engine that dies, shutdown.
#include "engine_fixture.h"

#include "common/future_ext.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>

namespace novarel::test {
namespace {

using EngineChannel = EngineTest;

TEST_F(EngineChannel, StartsTheEngineThatConnectsBackAndAnswers) {
    EXPECT_FALSE(await(coreController().shutdown(false))) << "nothing runs yet";
    await(coreController().preload());
    EXPECT_TRUE(coreController().isCompleted());
    EXPECT_TRUE(logged("Core startup mode: process launch (Process.start)"));
    EXPECT_FALSE(await(coreController().isInit()));
    EXPECT_TRUE(await(coreController().init(10)));
    EXPECT_TRUE(await(coreController().isInit()));
    EXPECT_TRUE(waitUntil([&] { return logged("NovarelCore: connected"); }, 5s)) << "engine output is logged";
}

TEST_F(EngineChannel, TheEnginesConnectedLineIsLoggedOnceWholeAsInformation) {
    std::vector<std::pair<CoreLogLevel, std::string>> lines;
    setCoreLogSink([&lines](CoreLogLevel level, const std::string &text) { lines.emplace_back(level, text); });
    startEngine();
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(lines.begin(), lines.end(), [](const auto &l) { return l.second.rfind("NovarelCore:", 0) == 0; });
    }, 5s));
    await(coreController().shutdown(true)); // the output is read to its end
    std::vector<std::pair<CoreLogLevel, std::string>> engine;
    for (const auto &l : lines)
        if (l.second.find("NovarelCore") != std::string::npos) engine.push_back(l);
    ASSERT_EQ(engine.size(), 1u) << "once";
    EXPECT_EQ(engine[0].first, CoreLogLevel::info);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^NovarelCore: connected to 127\\.0\\.0\\.1:\\d+$"))
                    .match(QString::fromStdString(engine[0].second))
                    .hasMatch())
        << "no line end and no blank line after it: " << engine[0].second;
    for (const auto &l : lines) EXPECT_FALSE(QString::fromStdString(l.second).trimmed().isEmpty()) << "no empty entry";
}

TEST_F(EngineChannel, ACommandSentBeforeTheEngineConnectsIsSentOnceItDoes) {
    auto pending = coreService()._invoke(ActionMethod::getIsInit);
    await(coreController().preload());
    EXPECT_EQ(plain(await(std::move(pending))), Json(false));
}

TEST_F(EngineChannel, StartEndsWithAnErrorWhenTheEngineNeverConnectsOrExitsFirst) {
    struct Case {
        const char *start;
        const char *message;
        // Long enough for the exit to come first however slowly the engine starts; short
        // where the wait's end is what is checked.
        std::chrono::milliseconds startTimeout;
    };
    const Case cases[] = {
        {"never-connect", "the engine did not connect within", 1s},
        {"exit", "the engine exited before it connected", 120s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.start);
        coreService().setStartTimeout(c.startTimeout);
        setSwitch("NOVAREL_ENGINE_START", c.start);
        try {
            await(coreController().preload(), 180s);
            ADD_FAILURE() << "the start did not fail";
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_FALSE(coreController().isCompleted());
        EXPECT_FALSE(await(coreController().shutdown(true))) << "the failed start left no child behind";
    }
}

// Both waits of a command for the connection end at the (here shortened) connection wait:
// the one before the command is sent, and the one of the write itself.
TEST_F(EngineChannel, CommandsWaitForTheConnectionOnlyAsLongAsTheConnectionWait) {
    coreService().setConnectionWait(150ms);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(plain(invoke(ActionMethod::getIsInit)), Json("<no value>"));
    EXPECT_LT(clock.elapsed(), 5000) << "the shortened wait, not the default 10 s";
    EXPECT_TRUE(logged("Invoke pre getIsInit timeout TimeoutException"));
    try {
        await(coreService().sendMessage("{}"));
        ADD_FAILURE() << "a write without a connection must fail";
    } catch (const TimeoutError &e) {
        EXPECT_STREQ(e.what(), "TimeoutException"); // logged as "sendMessage failed: TimeoutException"
    }
}

TEST_F(EngineChannel, StartFailsWhenTheEngineProgramCannotBeCreated) {
    coreService().setEnginePath(temp_.filePath("missing/NovarelCore.exe"));
    EXPECT_THROW(await(coreController().preload()), std::runtime_error);
    EXPECT_FALSE(coreController().isCompleted());
}

TEST_F(EngineChannel, LateRepliesEndAtTheTimeOutAndTheirEntriesGoAway) {
    setSwitch("NOVAREL_ENGINE_LATE", "getIsInit");
    setSwitch("NOVAREL_ENGINE_LATE_MS", "400");
    startEngine();
    EXPECT_FALSE(invoke(ActionMethod::getIsInit, Json(), 100ms)) << "no reply within the time-out";
    // Answered commands have left the table with their reply; the one that timed out stays
    // until 300 ms after its time-out, or until its late reply comes.
    EXPECT_EQ(coreService().pendingCommandCount(), 1u);
    EXPECT_TRUE(waitUntil([&] { return coreService().pendingCommandCount() == 0; }, 2s));
    spin(500ms); // the late reply arrives for an id nobody waits for
    EXPECT_EQ(plain(invoke(ActionMethod::getIsInit, Json(), 3s)), Json(true));
    EXPECT_EQ(coreService().pendingCommandCount(), 0u);
}

// A reply's entry goes with the reply: kept to its clean-up, each entry held its reply for the
// whole time-out (three minutes of a large profile's groups, several megabytes each time).
TEST_F(EngineChannel, AnAnsweredCommandLeavesTheTableWithItsReply) {
    startEngine();
    const auto before = coreService().pendingCommandCount();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(plain(invoke(ActionMethod::getIsInit, Json(), 60s)), Json(true));
    EXPECT_EQ(coreService().pendingCommandCount(), before) << "no answered command is kept for its time-out";
}

TEST_F(EngineChannel, ShutdownEndsWaitingCommandsAtOnce) {
    setSwitch("NOVAREL_ENGINE_LATE", "getIsInit");
    setSwitch("NOVAREL_ENGINE_LATE_MS", "5000");
    startEngine();
    auto waiting = coreController().isInit();
    spin(100ms);
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(await(coreController().shutdown(true)));
    EXPECT_FALSE(await(std::move(waiting), 2s));
    EXPECT_LT(timer.elapsed(), 4000) << "ended by the shutdown, not by the late reply";
    EXPECT_FALSE(coreController().isCompleted());
    EXPECT_TRUE(events_.crashes.empty()) << "closing the socket ourselves is no crash";
}

TEST_F(EngineChannel, MalformedLinesAreLoggedAndDropped) {
    setSwitch("NOVAREL_ENGINE_MALFORMED", "1");
    await(coreController().preload());
    // Before each reply the engine sends broken lines, one of them with the command's own
    // id, code 1 and the opposite answer: it must not complete the command.
    EXPECT_FALSE(await(coreController().isInit()));
    EXPECT_TRUE(waitUntil([&] { return loggedCount("ignore malformed socket message: ") >= 7; }, 2s));
    EXPECT_TRUE(await(coreController().init(10)));
}

TEST_F(EngineChannel, LongLinesAreDecodedAndRouted) {
    setSwitch("NOVAREL_ENGINE_PAD", "60000");
    startEngine();
    EXPECT_TRUE(await(coreController().isInit()));
    EXPECT_EQ(plain(invoke(ActionMethod::getProxies))["all"], Json::array());
}

TEST_F(EngineChannel, ABurstWhileTheLoopIsHeldIsTakenASliceAtATimeAndEveryEventArrivesInOrder) {
    // What one listener saw, in one sequence: the burst's lines, then any end.
    struct Sequence : CoreEventListener {
        std::vector<std::string> seen;
        void onLog(const Log &log) override {
            if (log.payload().rfind("burst ", 0) == 0) seen.push_back(log.payload());
        }
        void onCrash(const std::string &message) override { seen.push_back("crash: " + message); }
    };
    struct Case {
        const char *name;
        bool engineEnds; // the engine exits right after the burst
    };
    constexpr int kBurst = 20000; // about 1.5 MB of lines
    constexpr qint64 kSlice = 4096;
    for (const Case &c : {Case{"the engine stays", false}, Case{"the engine ends after the burst", true}}) {
        SCOPED_TRACE(c.name);
        setSwitch("NOVAREL_ENGINE_BURST", QByteArray::number(kBurst));
        if (c.engineEnds) setSwitch("NOVAREL_ENGINE_CRASH_ON", "stopLog");
        coreService().setReadSlice(kSlice);
        startEngine();
        Sequence sequence;
        coreEventManager().addListener(&sequence);
        coreService().takeLargestHeldBytes();
        coreController().startLog();
        if (c.engineEnds) coreController().stopLog();
        // The loop is held while the engine writes, as a busy loop would be: the whole burst
        // is waiting by the time the app reads again.
        QThread::msleep(300);
        const std::size_t expected = kBurst + (c.engineEnds ? 2 : 0);
        EXPECT_TRUE(waitUntil([&] { return sequence.seen.size() >= expected; }, 20s)) << sequence.seen.size();
        coreEventManager().removeListener(&sequence);
        EXPECT_LE(coreService().takeLargestHeldBytes(), static_cast<std::size_t>(kSlice));
        ASSERT_GE(sequence.seen.size(), static_cast<std::size_t>(kBurst));
        for (int i = 0; i < kBurst; ++i)
            if (sequence.seen[i] != "burst " + std::to_string(i)) {
                ADD_FAILURE() << "line " << i << " arrived as " << sequence.seen[i];
                break;
            }
        if (c.engineEnds) {
            ASSERT_EQ(sequence.seen.size(), expected);
            EXPECT_EQ(sequence.seen[kBurst], "crash: engine crashed while handling stopLog");
            EXPECT_EQ(sequence.seen[kBurst + 1], "crash: socket done") << "the end comes after every line";
        }
        await(coreController().shutdown(true));
        coreService().setReadSlice(CoreService::kReadSlice);
        qunsetenv("NOVAREL_ENGINE_CRASH_ON");
    }
}

TEST_F(EngineChannel, AnEngineThatCrashesIsReportedOnceAndShutdownDoesNotHang) {
    setSwitch("NOVAREL_ENGINE_CRASH_ON", "getIsInit");
    await(coreController().preload());
    EXPECT_FALSE(invoke(ActionMethod::getIsInit, Json(), 500ms));
    ASSERT_TRUE(waitUntil([&] { return events_.crashes.size() >= 2; }, 3s));
    EXPECT_EQ(events_.crashes[0], "engine crashed while handling getIsInit");
    EXPECT_EQ(events_.crashes[1], "socket done");
    EXPECT_TRUE(coreController().isCompleted()) << "stays connected with the dead socket until a shutdown";

    // A write to the dead socket fails at once instead of waiting for the time-out.
    EXPECT_FALSE(await(coreController().isInit(), 2s));
    EXPECT_TRUE(logged("sendMessage failed: "));

    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(await(coreController().shutdown(true), 5s));
    EXPECT_LT(timer.elapsed(), 2500) << "the end that came before the shutdown counts";
    spin(100ms);
    EXPECT_EQ(events_.crashes.size(), 2u);
}

TEST_F(EngineChannel, ADroppedSocketSendsSocketDone) {
    setSwitch("NOVAREL_ENGINE_DROP_ON", "getIsInit");
    await(coreController().preload());
    EXPECT_FALSE(invoke(ActionMethod::getIsInit, Json(), 300ms));
    ASSERT_TRUE(waitUntil([&] { return !events_.crashes.empty(); }, 3s));
    EXPECT_EQ(events_.crashes, std::vector<std::string>{"socket done"});
}

TEST_F(EngineChannel, ARestartReplacesTheEngineWithoutACrashEvent) {
    startEngine();
    await(coreController().shutdown(true));
    await(coreController().preload());
    EXPECT_TRUE(coreController().isCompleted());
    EXPECT_FALSE(await(coreController().isInit())) << "a fresh engine";
    spin(200ms);
    EXPECT_TRUE(events_.crashes.empty());
}

TEST_F(EngineChannel, ConnectionsThatNoStartWaitsForAreClosed) {
    startEngine();
    QTcpSocket stray;
    stray.connectToHost(QHostAddress::LocalHost, coreService().port());
    EXPECT_TRUE(waitUntil([&] { return stray.state() == QAbstractSocket::UnconnectedState; }, 3s));
    EXPECT_TRUE(logged("engine control port: closed a connection that no engine start waits for"));
    EXPECT_TRUE(await(coreController().isInit())) << "the engine's own connection is untouched";
    EXPECT_TRUE(events_.crashes.empty());
}

// Any local program can read the control port off the engine's command line and dial it
// while a start waits for its engine. The first to connect is not taken for that: it is
// closed, hears nothing, and the start takes its own engine when that one dials, whether the
// app launched it or the helper service did.
TEST_F(EngineChannel, AnImpostorThatConnectsFirstIsClosedAndTheStartedEngineIsTaken) {
    for (bool byHelper : {false, true}) {
        SCOPED_TRACE(byHelper ? "launched by the helper" : "launched by the app");
        logs_.clear();
        coreService().setRefusalLogWindow(1min); // this round's refusal is logged in full
        // The engine dials only once this file exists, so the impostor is surely first.
        const QString gate = temp_.filePath(byHelper ? "dial-helper" : "dial-app");
        setSwitch("NOVAREL_ENGINE_CONNECT_WHEN", gate.toUtf8());
        auto engines = std::make_shared<std::vector<QProcess *>>();
        CoreHelperSeam seam;
        if (byHelper) {
            const auto enginePath = coreService().enginePath();
            seam.checkIsAdmin = []() -> QCoro::Task<bool> { co_return true; };
            seam.startCoreByHelper = [engines, enginePath](QString arg) -> QCoro::Task<bool> {
                engines->push_back(new QProcess());
                engines->back()->start(enginePath, {arg});
                co_return true;
            };
            seam.stopCoreByHelper = [engines]() -> QCoro::Task<bool> {
                for (auto *engine : *engines) engine->kill();
                co_return true;
            };
        }
        coreService().setHelperSeam(seam);

        auto starting = coreController().preload();
        const std::string mode = byHelper ? "Core startup mode: service launch (Helper)"
                                          : "Core startup mode: process launch (Process.start)";
        ASSERT_TRUE(waitUntil([&] { return logged(mode); }, 5s)) << "the engine was launched";
        QTcpSocket impostor;
        impostor.connectToHost(QHostAddress::LocalHost, coreService().port());
        ASSERT_TRUE(waitUntil([&] { return logged("engine control port: closed a connection from process "); }, 5s));
        EXPECT_TRUE(waitUntil([&] { return impostor.state() == QAbstractSocket::UnconnectedState; }, 3s));
        EXPECT_TRUE(impostor.readAll().isEmpty()) << "the impostor was sent nothing";

        QFile dial(gate);
        ASSERT_TRUE(dial.open(QIODevice::WriteOnly));
        dial.close();
        EXPECT_NO_THROW(await(std::move(starting), 10s));
        EXPECT_TRUE(await(coreController().init(10))) << "the engine launched for the start answers";
        EXPECT_EQ(loggedCount("engine control port: closed a connection"), 1u) << "the engine itself was taken";
        EXPECT_TRUE(events_.crashes.empty());
        EXPECT_TRUE(await(coreController().shutdown(true)));
        for (auto *engine : *engines) {
            engine->waitForFinished(3000);
            delete engine;
        }
    }
}

TEST_F(EngineChannel, HelperStartedEngineIsStoppedThroughTheHelperOnly) {
    // A stand-in for the helper service: it starts the same engine program itself.
    struct HelperLog {
        QStringList calls;
        QProcess *engine = nullptr;
    };
    auto helper = std::make_shared<HelperLog>();
    auto enginePath = coreService().enginePath();
    CoreHelperSeam seam;
    seam.checkIsAdmin = []() -> QCoro::Task<bool> { co_return true; };
    seam.startCoreByHelper = [helper, enginePath](QString arg) -> QCoro::Task<bool> {
        helper->calls << "start " + arg;
        helper->engine = new QProcess();
        helper->engine->start(enginePath, {arg});
        co_return true;
    };
    seam.stopCoreByHelper = [helper]() -> QCoro::Task<bool> {
        helper->calls << "stop";
        if (helper->engine) helper->engine->kill();
        co_return true;
    };
    coreService().setHelperSeam(seam);
    await(coreController().preload());
    EXPECT_TRUE(logged("Core startup mode: service launch (Helper)"));
    EXPECT_FALSE(await(coreController().isInit())) << "the first command waits for the connection";
    EXPECT_TRUE(await(coreController().shutdown(true)));
    EXPECT_EQ(helper->calls, (QStringList{"start " + QString::number(coreService().port()), "stop"}));
    if (helper->engine) {
        helper->engine->waitForFinished(3000);
        delete helper->engine;
    }
}

// A second start while the first still waits: the newest start owns the engine that runs,
// the older one ends without touching it, and no second engine is started.
TEST_F(EngineChannel, OverlappingStartsLeaveTheNewestEngineConnected) {
    struct HelperLog {
        int starts = 0;
        std::vector<QProcess *> engines;
    };
    enum class Seam { none, helperRefuses, helperStarts };
    for (Seam seamKind : {Seam::none, Seam::helperRefuses, Seam::helperStarts}) {
        SCOPED_TRACE(static_cast<int>(seamKind));
        logs_.clear();
        auto helper = std::make_shared<HelperLog>();
        auto enginePath = coreService().enginePath();
        CoreHelperSeam seam;
        if (seamKind != Seam::none) {
            const bool usable = seamKind == Seam::helperStarts;
            // Slow enough that both starts are inside the check at once.
            seam.checkIsAdmin = [usable]() -> QCoro::Task<bool> {
                auto pause = QCoro::sleepFor(50ms);
                co_await std::move(pause);
                co_return usable;
            };
            seam.startCoreByHelper = [helper, enginePath](QString arg) -> QCoro::Task<bool> {
                ++helper->starts;
                helper->engines.push_back(new QProcess());
                helper->engines.back()->start(enginePath, {arg});
                co_return true;
            };
            seam.stopCoreByHelper = [helper]() -> QCoro::Task<bool> {
                for (auto *engine : helper->engines) engine->kill();
                co_return true;
            };
        }
        coreService().setHelperSeam(seam);

        auto first = coreController().preload();
        auto second = coreController().preload();
        EXPECT_NO_THROW(await(std::move(second), 10s));
        EXPECT_NO_THROW(await(std::move(first), 10s));
        ASSERT_TRUE(waitUntil([] { return coreController().isCompleted(); }, 5s));
        EXPECT_TRUE(await(coreController().init(10))) << "the engine that runs answers";
        // Without the helper the first start's child is killed by the second; when it had
        // already dialled the control port, that connection is closed, never taken.
        if (seamKind != Seam::none) {
            EXPECT_FALSE(logged("engine control port: closed a connection")) << "no second engine came";
        }
        if (seamKind == Seam::helperStarts) {
            EXPECT_EQ(helper->starts, 1);
        } else {
            EXPECT_EQ(loggedCount("Core startup mode: process launch (Process.start)"),
                      seamKind == Seam::none ? 2u : 1u);
        }
        spin(200ms);
        EXPECT_TRUE(events_.crashes.empty()) << "the engine in use was not lost";
        EXPECT_TRUE(await(coreController().shutdown(true)));
        for (auto *engine : helper->engines) {
            engine->waitForFinished(3000);
            delete engine;
        }
        events_.crashes.clear();
    }
}

TEST_F(EngineChannel, GeoDataIsCopiedOnlyWhereMissing) {
    QDir().mkpath(home_);
    QFile own(QDir(home_).filePath("GEOSITE.dat"));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write("mine");
    own.close();
    // A dangling link counts as missing; the copy takes its place instead of creating the
    // file it names.
    const QString planted = temp_.filePath("elsewhere/planted.dat");
    ASSERT_TRUE(QFile::link(planted, QDir(home_).filePath("ASN.mmdb")));
    await(coreController().initGeo());
    for (const char *name : {"GEOIP.metadb", "GEOIP.dat", "ASN.mmdb"}) {
        QFile copied(QDir(home_).filePath(name)), asset(QString(":/assets/data/") + name);
        EXPECT_FALSE(QFileInfo(copied.fileName()).isSymLink()) << name;
        ASSERT_TRUE(copied.open(QIODevice::ReadOnly)) << name;
        ASSERT_TRUE(asset.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(copied.readAll(), asset.readAll()) << name;
    }
    EXPECT_FALSE(QFileInfo::exists(planted));
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    EXPECT_EQ(own.readAll(), "mine");
}

TEST_F(EngineChannel, GeoDataThatCannotBeWrittenIsLoggedBeforeTheExit) {
    int exitCode = -1;
    setCoreExitHandler([&](int code) { exitCode = code; });
    QFile blocker(temp_.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    coreController().setHomeDirPath(temp_.filePath("file/home")); // below a plain file
    await(coreController().initGeo());
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(logged("initGeo: "));
}

} // namespace
} // namespace novarel::test

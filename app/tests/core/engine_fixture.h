/*
 * Prepares process-wide state for each test and undoes it afterwards: environment variables, the
 * log sink, and the settings of the shared service, controller and event manager. SetUp launches
 * no engine, so a test first sets its switches and seams, then calls startEngine or preloads by
 * itself. From then on log lines land in logs_ and engine events in events_, which the test
 * inspects. TearDown shuts the engine down before it detaches these recorders.
 */
#pragma once
// A fixture that points the engine channel at the stand-in engine program, with its own
// home directory and key file, and records log lines and engine events.
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/core_log.h"
#include "core/core_service.h"
#include "loop.h"

#include <novarel/cipher.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace novarel::test {

using namespace std::chrono_literals;

struct RecordingListener : CoreEventListener {
    std::vector<Log> logs;
    std::vector<Delay> delays;
    std::vector<TrackerInfo> requests;
    std::vector<std::string> crashes;
    std::vector<std::string> loaded;
    void onLog(const Log &log) override { logs.push_back(log); }
    void onDelay(const Delay &delay) override { delays.push_back(delay); }
    void onRequest(const TrackerInfo &connection) override { requests.push_back(connection); }
    void onLoaded(const std::string &name) override { loaded.push_back(name); }
    void onCrash(const std::string &message) override { crashes.push_back(message); }
};

// Cleared before and after each test. A switch missing from this list would stay in the
// environment and reach the engines of later tests.
inline const char *const kEngineSwitches[] = {
    "NOVAREL_ENGINE_START", "NOVAREL_ENGINE_LATE",    "NOVAREL_ENGINE_LATE_MS",  "NOVAREL_ENGINE_MALFORMED",
    "NOVAREL_ENGINE_PAD",   "NOVAREL_ENGINE_DROP_ON", "NOVAREL_ENGINE_CRASH_ON", "NOVAREL_ENGINE_CONNECT_TIMEOUT_MS",
    "NOVAREL_ENGINE_PROVIDER_AGE_S", "NOVAREL_ENGINE_CONNECT_WHEN", "NOVAREL_ENGINE_BURST", "NOVAREL_ENGINE_BURST_BYTES",
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here skips the test body, but TearDown still runs, possibly before
        // the listener was added.
        ASSERT_TRUE(temp_.isValid());
        home_ = temp_.filePath("home");
        keyFile_ = temp_.filePath("hub.key").toStdString();
        qputenv("NOVAREL_KEY_FILE", QByteArray::fromStdString(keyFile_));
        for (const char *name : kEngineSwitches) qunsetenv(name);
        auto engine = qEnvironmentVariable("NOVAREL_ENGINE_PATH");
        ASSERT_FALSE(engine.isEmpty()) << "NOVAREL_ENGINE_PATH names the stand-in engine";
        coreService().setEnginePath(engine);
        coreService().setStartTimeout(3s);
        coreService().setConnectionWait(CoreHandlerInterface::kConnectionWait);
        // Drops a seam left by an earlier test, since TearDown does not reset it.
        coreService().setHelperSeam({});
        setCoreLogSink([this](CoreLogLevel, const std::string &text) { logs_.push_back(text); });
        // Each test's first refusal is logged in full.
        coreService().setRefusalLogWindow(std::chrono::minutes(1));
        coreController().setHomeDirPath(home_);
        coreEventManager().addListener(&events_);
    }

    void TearDown() override {
        await(coreController().shutdown(true));
        coreEventManager().removeListener(&events_);
        // The sink holds a pointer to this fixture, so it must be replaced before the fixture is
        // destroyed.
        setCoreLogSink({});
        setCoreExitHandler({});
        for (const char *name : kEngineSwitches) qunsetenv(name);
    }

    // Call before the engine is launched: a process gets its environment when it starts.
    void setSwitch(const char *name, const QByteArray &value) { qputenv(name, value); }

    // Starts the engine and makes it initialised with the fixture's home directory.
    void startEngine() {
        await(coreController().preload());
        // A failed assertion leaves just this helper; the calling test goes on unless it checks
        // for fatal failures itself.
        ASSERT_TRUE(coreController().isCompleted());
        ASSERT_TRUE(await(coreController().init(10)));
    }

    void writeStored(const QString &path, const std::string &yaml) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        cipher::Cipher cipher(keyFile_);
        QFile file(path);
        // Opening for writing truncates an existing file; the data is flushed when the file object
        // goes out of scope.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(cipher.encryptToStored("cf-hbtimsy-csc", yaml)));
    }

    std::optional<ReplyValue> invoke(ActionMethod method, Json data = Json(),
                                     std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
        return await(coreService()._invoke(method, std::move(data), timeout));
    }

    static Json plain(const std::optional<ReplyValue> &value) {
        if (!value) return Json("<no value>");
        if (const auto *json = std::get_if<Json>(&*value)) return *json;
        return Json("<result>");
    }

    bool logged(const std::string &prefix) const {
        // Searching backwards from position 0 can match at the very start alone. "engine control
        // port: closed a connection" thus finds "... closed a connection from process 12" but not
        // "... closed 40 more connections".
        return std::any_of(logs_.begin(), logs_.end(), [&](const auto &line) { return line.rfind(prefix, 0) == 0; });
    }
    std::size_t loggedCount(const std::string &prefix) const {
        return static_cast<std::size_t>(std::count_if(logs_.begin(), logs_.end(), [&](const auto &line) {
            return line.rfind(prefix, 0) == 0;
        }));
    }

    QTemporaryDir temp_;
    QString home_;
    std::string keyFile_;
    std::vector<std::string> logs_;
    RecordingListener events_;
};

} // namespace novarel::test

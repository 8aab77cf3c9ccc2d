/*
 * Assembles the engine's configuration, writes it enciphered to disk and has the engine load it,
 * merging requests that overlap. The first caller of apply becomes the runner: it does its own
 * run, then the follow-up runs that others asked for meanwhile, while those callers wait on a
 * shared completer. A run goes from snapshot through assembly, YAML and the stored file to the
 * engine, and an exception at one step skips the later ones. The shared state has no lock, so
 * applies must come from one thread. Separately, a random secret is read from its file or created
 * there.
 */
#include "controller/setup_controller.h"

#include "common/common_print.h"
#include "common/completer.h"
#include "common/utils.h"
#include "controller/profile_storage_codec.h"
#include "core/core_controller.h"
#include "core/yaml_writer.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <stdexcept>
#include <vector>

namespace novarel {

struct ConfigApplier::State {
    Snapshot snapshot;
    std::function<QString()> configPath;
    std::function<std::optional<std::string>()> controllerSecret;
    bool running = false;
    int runs = 0;
    // The follow-up run that requests during a run wait for, and what they want run then.
    std::optional<Completer<bool>> next;
    std::vector<std::function<void()>> nextPreloads;
};

namespace {

QCoro::Task<void> runOnce(std::shared_ptr<ConfigApplier::State> state, std::vector<std::function<void()>> preloads);

} // namespace

ConfigApplier::ConfigApplier(Snapshot snapshot, std::function<QString()> configPath,
                             std::function<std::optional<std::string>()> controllerSecret)
    : state_(std::make_shared<State>()) {
    state_->snapshot = std::move(snapshot);
    state_->configPath = std::move(configPath);
    state_->controllerSecret = std::move(controllerSecret);
}

int ConfigApplier::runs() const { return state_->runs; }

QCoro::Task<void> ConfigApplier::apply(std::function<void()> preloadInvoke) {
    // The coroutine keeps its own reference, so the shared state outlives an applier destroyed
    // while a run is suspended.
    std::shared_ptr<State> state = state_;
    if (state->running) {
        // The first request during a run opens the completer and later ones join it: three
        // requests during run 1 cause a single run 2, and runs() ends at 2.
        if (!state->next) state->next.emplace();
        if (preloadInvoke) state->nextPreloads.push_back(std::move(preloadInvoke));
        // Copied because the runner empties the optional before it completes the waiters.
        const Completer<bool> next = *state->next;
        auto waiting = next.wait();
        co_await waiting;
        co_return;
    }
    state->running = true;
    std::exception_ptr own;
    std::vector<std::function<void()>> preloads;
    if (preloadInvoke) preloads.push_back(std::move(preloadInvoke));
    try {
        auto running = runOnce(state, std::move(preloads));
        co_await running;
    } catch (...) {
        // Held back until the follow-ups are done: thrown here, it would leave the waiters asleep
        // and `running` true for good.
        own = std::current_exception();
    }
    while (state->next) {
        Completer<bool> done = *state->next;
        auto followPreloads = std::move(state->nextPreloads);
        // Emptied before the run starts, so a request that arrives while this run is suspended
        // opens a new completer and gets a run that reads the state after it.
        state->next.reset();
        state->nextPreloads.clear();
        try {
            auto running = runOnce(state, std::move(followPreloads));
            co_await running;
            done.complete(true);
        } catch (...) {
            // The failure goes to the callers of this follow-up; the runner's own result is not
            // affected.
            done.completeError(std::current_exception());
        }
    }
    // Nothing suspends between the loop's last check and this line, so no request can slip in and
    // wait for a run that never comes.
    state->running = false;
    if (own) std::rethrow_exception(own);
}

namespace {

QCoro::Task<void> runOnce(std::shared_ptr<ConfigApplier::State> state, std::vector<std::function<void()>> preloads) {
    ++state->runs;
    auto reading = state->snapshot();
    const SetupInputs inputs = co_await reading;
    Json config = Json::object();
    if (inputs.state) {
        std::optional<std::string> secret;
        // The secret is asked for only when the external controller is open; otherwise the
        // assembly gets none.
        if (inputs.state->realPatchConfig().externalController() == ExternalControllerStatus::open &&
            state->controllerSecret)
            secret = state->controllerSecret();
        auto assembling = makeRealProfileTask(*inputs.state, std::move(secret));
        RealProfile profile = co_await assembling;
        for (const auto &warning : profile.warnings)
            commonPrint().log(QString::fromStdString(warning), {.logLevel = LogLevel::warning});
        config = std::move(profile.config);
    }
    auto encoding = encodeYamlTask(std::move(config));
    std::string yaml = co_await encoding;
    auto writing = ProfileStorageCodec::writeStored(state->configPath(), std::move(yaml));
    co_await writing;
    auto loading = coreController().setupConfig(inputs.params, [preloads] {
        for (const auto &preload : preloads) preload();
    });
    const std::string error = co_await loading;
    // An empty text means that the engine accepted the configuration.
    if (!error.empty()) throw std::runtime_error(error);
}

} // namespace

QCoro::Task<SetupInputs> readySetupInputs(SetupInputs inputs) { co_return inputs; }

std::string controllerSecret(const QString &homeDir) {
    const QString path = QDir(homeDir).filePath(QStringLiteral("controller.secret"));
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly)) {
        const QByteArray text = existing.readAll().trimmed();
        // A shorter text counts as damaged and is replaced below.
        if (text.size() >= 32) return text.toStdString();
    }
    QDir().mkpath(homeDir);
    quint32 words[8];
    // 8 words of 32 bits are 32 bytes, hence 64 hex digits, well over the minimum of 32 checked
    // above.
    QRandomGenerator::system()->fillRange(words);
    const std::string secret =
        QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex().toStdString();
    // Owner-only before the secret is in it; then renamed into place.
    const QString fresh = path + QStringLiteral(".new-") + QString::fromStdString(Utils::id());
    QFile file(fresh);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw std::runtime_error("cannot create the controller secret: " + file.errorString().toStdString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const bool written = file.write(secret.data(), static_cast<qint64>(secret.size())) ==
                         static_cast<qint64>(secret.size()) && file.flush();
    file.close();
    QFile::remove(path); // only a damaged one is here
    // QFile::rename does not overwrite, which is why the old file had to go first.
    if (!written || !QFile::rename(fresh, path)) {
        QFile::remove(fresh);
        throw std::runtime_error("cannot store the controller secret");
    }
    return secret;
}

} // namespace novarel

/*
 * Builds the process-wide state container at start-up and then links it to the native signals, the
 * theme host and the dialogs. init runs first: it stores the store pointer, migrates the
 * configuration, creates the container and only then subscribes to the native signals, whose
 * handlers write to the cells or to fields here. The dialog methods all end in one common path
 * unless a presenter answers instead. The update tick is a chain of single-shot timers shared by
 * the start and stop methods, and a generation counter tells a run whether a stop has happened
 * since it began.
 */
#include "global_state.h"

#include "bridge/native_bridge.h"
#include "common/app_version.h"
#include "providers/state.h"
#include "common/common_print.h"
#include "common/utils.h"
#include "core/core_controller.h"
#include "l10n/app_localizations.h"
#include "providers/app.h"
#include "providers/cloud_ui_config.h"
#include "providers/config.h"
#include "providers/migration.h"
#include "providers/preferences.h"
#include "widgets/dialog/dialogs.h"
#include "widgets/style/view_context.h"
#include "widgets/style/view_env.h"
#include "manager/system_back_block.h"

#include <QSysInfo>

#include <algorithm>
#include <stdexcept>

namespace novarel {

namespace {

// Looks the key up in the localised texts and decodes the fallback as UTF-8 when the lookup finds
// nothing, so a missing translation still shows readable text.
QString localised(QStringView key, const char *fallback) {
    if (auto text = AppLocalizations::lookup(key)) return *text;
    return QString::fromUtf8(fallback);
}

void log(const QString &message, LogLevel level = LogLevel::info) {
    commonPrint().log(message, LogOptions{.logLevel = level});
}

} // namespace

PackageInfo currentPackageInfo() { return PackageInfo{std::string(appVersion()), ""}; }

GlobalState &GlobalState::instance() {
    static auto *instance = new GlobalState; // never destroyed: signal handlers may outlive main
    return *instance;
}

// Throws before init has built the container. Code here that may run earlier, such as the accent
// update and the view callbacks, checks the container first instead of relying on this.
state::Container &GlobalState::cells() {
    if (!container) throw std::logic_error("the state container does not exist yet");
    return container->cells();
}

// A missing or invalid colour becomes the fallback. An unchanged RGBA value returns early, so
// nothing that depends on the accent is rebuilt. Before the container exists only the field
// changes, and the cell picks it up when it is first read.
void GlobalState::updateAccentColor(std::optional<QColor> colour) {
    const QColor next = colour && colour->isValid() ? colour->toRgb() : QColor::fromRgba(fallbackAccentColor);
    if (next.rgba() == accentColor.rgba()) return;
    accentColor = next;
    // The cell's override reads the field, so the field has to be assigned before the cell is
    // invalidated.
    if (container) cells().invalidate(accentColorProvider);
}

// The order matters: lock, migration, container, cells, signals, window. When a step before the
// container throws, the container stays null and cells() goes on throwing.
QCoro::Task<state::Container *> GlobalState::init(int version, GlobalStateInitHooks hooks) {
    osVersion = version;
    // _initDynamicColor
    accentColor = QColor::fromRgba(fallbackAccentColor);
    // The fallback is already in place here, so a hook that throws, reports nothing or returns an
    // invalid colour leaves it standing and start-up goes on.
    if (hooks.systemAccentColor) {
        try {
            if (auto colour = hooks.systemAccentColor(); colour && colour->isValid()) accentColor = *colour;
        } catch (...) {
        }
    }

    // _initData
    const Brightness brightness = hooks.platformBrightness ? hooks.platformBrightness() : Brightness::light;
    const AppState appState = AppState::atStartUp(brightness, version);
    packageInfo = currentPackageInfo();

    // Two instances started together must not both migrate and save: the lock comes first,
    // and the second process ends here without having touched the store.
    if (hooks.acquireLock) hooks.acquireLock();

    Preferences &store = hooks.preferences ? *hooks.preferences : preferences();
    Migration &migrator = hooks.migration ? *hooks.migration : migration();
    // Only the address is kept, and applyCloudUiConfig uses it long after init has returned. A
    // store passed in through the hooks must therefore outlive every later cloud configuration
    // signal.
    preferences_ = &store;
    const std::optional<Json> configMap = store.getConfigMap();
    auto migrating = migrator.migrationIfNeeded(configMap, Migration::saveToStore(store));
    const Config config = co_await migrating;
    startConfig = config;
    // Without a stored map the default settings apply. The map is read after the migration has
    // been awaited, so it reflects whatever the migration saved.
    const CloudAppSettingsConfig cloudAppSettings = [&] {
        const auto map = store.getCloudAppSettingsMap();
        return map ? CloudAppSettingsConfig::safeFromJson(*map) : CloudAppSettingsConfig();
    }();

    // The colour scheme's seed is the accent colour taken above, not a fixed colour; it is
    // read again whenever the desktop reports another one.
    container = std::make_unique<AppContainer>(
        appState, config,
        std::vector<state::Seed>{accentColorProvider.overrideWith(
            [this](state::Ref &) { return static_cast<std::int64_t>(accentColor.rgba()); })});
    cells().notifier(cloudAppSettingsProvider).setValue(cloudAppSettings);
    bindViewEnvironment();

    // The signals are connected after the container exists, because applyCloudUiConfig drops its
    // input while the container is null and a replayed configuration would be lost.
    auto proxyAuth = initBuiltinProxyAuthBridge();
    co_await proxyAuth;
    auto nativeLog = initNativeLogBridge();
    co_await nativeLog;
    auto cloudUi = initCloudUiConfigBridge();
    co_await cloudUi;
    auto reportStatus = initReportStatusBridge();
    co_await reportStatus;

    if (hooks.prepareWindow) hooks.prepareWindow(config.windowProps());
    co_return &cells();
}

// ---- Native signals ------------------------------------------------------------------------

QCoro::Task<void> GlobalState::initBuiltinProxyAuthBridge() {
    // Dropping the old subscription first keeps a repeated call from listening twice. The latest
    // signal is then taken over, since it may have arrived before anyone listened.
    builtinProxyAuthSubscription.reset();
    if (const auto &latest = latestSignal<BuiltinProxyAuthOutput>()) builtinProxyAuth = latest->message;
    builtinProxyAuthSubscription.emplace(signalStream<BuiltinProxyAuthOutput>().listen(
        [this](const SignalPack<BuiltinProxyAuthOutput> &pack) { builtinProxyAuth = pack.message; }));
    co_return;
}

QCoro::Task<void> GlobalState::initNativeLogBridge() {
    auto started = nativeLogBridge.initNativeLogBridge();
    co_await started;
}

QCoro::Task<void> GlobalState::initCloudUiConfigBridge() {
    cloudUiConfigSubscription.reset();
    // A configuration received before this point is applied at once; the stream then delivers the
    // later ones to the same method.
    if (const auto &latest = latestSignal<CloudUiConfigOutput>()) applyCloudUiConfig(latest->message);
    cloudUiConfigSubscription.emplace(signalStream<CloudUiConfigOutput>().listen(
        [this](const SignalPack<CloudUiConfigOutput> &pack) { applyCloudUiConfig(pack.message); }));
    co_return;
}

QCoro::Task<void> GlobalState::initReportStatusBridge() {
    // No earlier status is replayed here, unlike in the credentials and cloud configuration
    // bridges; only statuses that arrive after this call are examined.
    reportStatusSubscription.reset();
    reportStatusSubscription.emplace(signalStream<ReportStatusOutput>().listen(
        [this](const SignalPack<ReportStatusOutput> &pack) { syncReportMetadataIfNeeded(pack.message); }));
    co_return;
}

void GlobalState::applyCloudUiConfig(const CloudUiConfigOutput &config) {
    if (!container) return;
    // The qualified name selects the free function; unqualified, the call would find this method.
    // The process-wide store stands in when init has not recorded one.
    novarel::applyCloudUiConfig(config, cells(), preferences_ ? *preferences_ : preferences());
}

// True when the status requires metadata, has optionalText2 set, and lists at least one name from
// the known set. Missing names of "phone" and "email" give true, "phone" alone gives false, and an
// empty list gives false.
bool GlobalState::reportMetadataWanted(const ReportStatusOutput &status) {
    if (!status.metadataRequired || !status.optionalText2) return false;
    static const std::vector<std::string> known{"email", "system", "version", "user_agent"};
    return std::any_of(status.missingMetadata.begin(), status.missingMetadata.end(),
                       [](const std::string &name) { return std::find(known.begin(), known.end(), name) != known.end(); });
}

void GlobalState::syncReportMetadataIfNeeded(const ReportStatusOutput &status) {
    if (reportMetadataWanted(status)) syncReportMetadata();
}

// Sends nothing without an e-mail, or with one that is blank after trimming. Otherwise all four
// values go out together, whichever of them the status listed as missing.
void GlobalState::syncReportMetadata() {
    std::optional<std::string> email = userEmail ? userEmail() : std::nullopt;
    if (!email) return;
    const QString trimmed = QString::fromStdString(*email).trimmed();
    if (trimmed.isEmpty()) return;
    const std::string system = systemVersionText ? systemVersionText() : QSysInfo::productVersion().toStdString();
    ReportMetadataInput input;
    input.email = trimmed.toStdString();
    // A system text of "11" is sent as "Windows | 11".
    input.systemVersion = "Windows | " + system;
    input.appVersion = packageInfo.version;
    input.userAgent = userAgent(packageInfo.version);
    if (sendReportMetadata) sendReportMetadata(input);
    else sendToNative(input);
}

// ---- Dialogs and messages ------------------------------------------------------------------

QCoro::Task<std::optional<QVariant>> GlobalState::showCommonDialog(QWidget *child, ShowCommonDialogOptions options) {
    // The given context while it lives, else the root page stack.
    QPointer<QWidget> context = options.context ? options.context : navigatorKey;
    // The child was taken over by this call, so it is deleted here when there is no page stack to
    // show it on; otherwise it would leak.
    if (!context) {
        delete child;
        commonPrint().log(QStringLiteral("showCommonDialog skipped: navigator context unavailable"),
                          LogOptions{.logLevel = LogLevel::warning, .writeToAppLog = false, .writeToFile = false});
        co_return std::nullopt;
    }
    DialogOptions dialog;
    dialog.dismissible = options.dismissible;
    dialog.filter = options.filter;
    auto shown = novarel::showCommonDialog(context, child, dialog);
    const std::optional<QVariant> result = co_await shown;
    co_return result;
}

QCoro::Task<std::optional<bool>> GlobalState::showMessage(std::vector<MessageText> message, ShowMessageOptions options) {
    // A presenter answers in place of the dialog and its answer is passed on unchanged. The
    // arguments are moved into it, so they must not be used after this branch.
    if (presenter_.showMessage) {
        auto shown = presenter_.showMessage(std::move(message), std::move(options));
        const std::optional<bool> answer = co_await shown;
        co_return answer;
    }
    MessageDialogSpec spec;
    spec.title = options.title.value_or(LocalText([] { return localised(u"tip", "Tip"); }));
    spec.message = std::move(message);
    spec.cancelable = options.cancelable;
    spec.cancelText = options.cancelText.value_or(LocalText([] { return localised(u"cancel", "Cancel"); }));
    spec.confirmText = options.confirmText.value_or(LocalText([] { return localised(u"confirm", "Confirm"); }));
    ShowCommonDialogOptions dialog;
    dialog.context = options.context;
    dialog.dismissible = options.dismissible;
    auto shown = showCommonDialog(messageDialog(std::move(spec)), dialog);
    const std::optional<QVariant> result = co_await shown;
    // A dialog closed without a value gives none, which callers must tell apart from an explicit
    // false.
    co_return resultAs<bool>(result);
}

QCoro::Task<std::optional<bool>> GlobalState::showAllUpdatingMessagesDialog(std::vector<UpdatingMessage> messages) {
    if (presenter_.showAllUpdatingMessagesDialog) {
        auto shown = presenter_.showAllUpdatingMessagesDialog(std::move(messages));
        const std::optional<bool> answer = co_await shown;
        co_return answer;
    }
    MessageDialogSpec spec;
    spec.title = LocalText([] { return localised(u"tip", "Tip"); });
    spec.cancelable = false;
    spec.confirmText = LocalText([] { return localised(u"confirm", "Confirm"); });
    std::vector<std::pair<QString, QString>> rows;
    for (const UpdatingMessage &item : messages)
        rows.emplace_back(QString::fromStdString(item.label()), QString::fromStdString(item.message()));
    spec.content = messageRows(rows);
    auto shown = showCommonDialog(messageDialog(std::move(spec)));
    const std::optional<QVariant> result = co_await shown;
    // Only a confirmation gives true. Every other way of closing gives none, so the dialog path
    // never answers false.
    if (resultAs<bool>(result) == std::optional<bool>(true)) co_return true;
    co_return std::nullopt;
}

void GlobalState::showNotifier(const QString &text, std::optional<MessageActionState> actionState) {
    // An empty text is dropped before the presenter sees it. The presenter gets the text without
    // the action state, and without a root page stack the message is discarded.
    if (text.isEmpty()) return;
    if (presenter_.showNotifier) {
        presenter_.showNotifier(text);
        return;
    }
    if (!navigatorKey) return;
    novarel::showNotifier(navigatorKey, text, std::move(actionState));
}

// ---- Theme and view ------------------------------------------------------------------------

void GlobalState::bindViewEnvironment() {
    // Old watches and the old theme connection go first, so calling this again does not leave two
    // handlers for one change.
    viewWatches_.clear();
    QObject::disconnect(themeWatch_);
    auto followTextScale = [this] {
        const double factor = ThemeHost::textScale();
        if (factor == theme.textScaleFactor) return;
        theme = CommonTheme{factor};
    };
    // Called once directly, because the signal reports only later changes and the scale may
    // already differ from the default of 1.0.
    followTextScale();
    themeWatch_ = connect(&ThemeHost::instance(), &ThemeHost::changed, this, followTextScale);
    if (!container) return;

    // The components read the view size of the cell (ViewEnv falls back to the last layout
    // while the cell is still empty) and hear when it changes; their back block is the cell's.
    ViewEnv::setViewSizeSource([this]() -> QSize {
        if (!container) return {};
        const ViewSize size = cells().read(viewSizeProvider);
        // The casts cut off fractions, so a width of 799.6 would be reported as 799.
        return QSize(static_cast<int>(size.width()), static_cast<int>(size.height()));
    });
    viewWatches_.push_back(cells().listen(viewSizeProvider, [](const ViewSize &) { ViewEnv::notifyChanged(); }));
    auto setBackBlock = [this](bool on) {
        if (container) cells().notifier(backBlockProvider).setValue(on);
    };
    ViewEnv::setBackBlockSink(setBackBlock);
    SystemBackBlock::setHooks([setBackBlock] { setBackBlock(true); }, [setBackBlock] { setBackBlock(false); });
}

// ---- Update tick ---------------------------------------------------------------------------

bool GlobalState::isStart() const { return startTime && *startTime <= QDateTime::currentDateTime(); }

QCoro::Task<void> GlobalState::handleStart(std::vector<UpdateTask> tasks) {
    // A start time already set is kept, so a second start while running does not reset it.
    if (!startTime) startTime = QDateTime::currentDateTime();
    // A stop while the listener starts bumps the generation: the tick then stays off.
    const std::uint64_t generation = tickGeneration_;
    if (startListener) {
        auto listening = startListener();
        co_await listening;
    } else {
        auto listening = coreController().startListener();
        co_await listening;
    }
    // For example, a start that captured generation 4 finds 5 after a stop during the await, and
    // returns without starting the tasks.
    if (generation != tickGeneration_) co_return;
    auto started = startUpdateTasks(std::move(tasks));
    co_await started;
}

QCoro::Task<void> GlobalState::handleStop() {
    startTime.reset();
    // Stopped before the listener call, so a run in flight cannot re-arm meanwhile.
    stopUpdateTasks();
    if (stopListener) {
        auto stopping = stopListener();
        co_await stopping;
    } else {
        auto stopping = coreController().stopListener();
        co_await stopping;
    }
}

QCoro::Task<void> GlobalState::startUpdateTasks(std::optional<std::vector<UpdateTask>> tasks) {
    // A pending timer or a run of the current generation means the chain is alive, and the call
    // returns without taking over the given tasks. A run left over from before a stop has an older
    // generation, so it does not block a new start.
    if (updateTimer || runningGeneration_ == tickGeneration_) co_return;
    if (tasks) updateTasks = std::move(*tasks);
    if (updateTasks.empty()) co_return;
    auto run = runTick(tickGeneration_);
    co_await run;
}

// Runs the tasks once, then arms the timer for the next run. The pause counts from the end of a
// run: with 1000 ms and tasks that take 300 ms, runs begin about 1300 ms apart.
QCoro::Task<void> GlobalState::runTick(std::uint64_t generation) {
    runningGeneration_ = generation;
    auto executing = executorUpdateTask();
    co_await executing;
    // If generation 4 finishes after generation 5 has begun, the marker already holds 5 and must
    // stay, or a second chain could start beside it.
    if (runningGeneration_ == generation) runningGeneration_.reset();
    // A stop during the run bumped the generation: this run ends the chain.
    if (generation != tickGeneration_ || updateTasks.empty()) co_return;
    if (updateTimer) updateTimer->deleteLater();
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    updateTimer = timer;
    connect(timer, &QTimer::timeout, this, [this, timer] {
        timer->deleteLater();
        // The pointer must be cleared before the next call, since startUpdateTasks returns at once
        // while a timer is set and the chain would end here. The timer is deleted later because
        // its own signal is still being delivered.
        if (updateTimer == timer) updateTimer.clear();
        auto next = startUpdateTasks();
        Q_UNUSED(next); // runs on; it catches its own failures
    });
    timer->start(updateIntervalMs);
}

QCoro::Task<void> GlobalState::executorUpdateTask() {
    // The copy also keeps the callables and their captures alive while a task is suspended. Tasks
    // run one after another, and a stop during the run does not skip the remaining ones.
    const auto tasks = updateTasks; // a replacement during the run applies to the next one
    for (const auto &task : tasks) {
        try {
            auto running = task();
            co_await running;
        } catch (const std::exception &error) {
            // One failing sample must not end the tick for the rest of the session.
            log(QStringLiteral("update task failed: %1").arg(QString::fromUtf8(error.what())), LogLevel::warning);
        } catch (...) {
            log(QStringLiteral("update task failed"), LogLevel::warning);
        }
    }
}

void GlobalState::stopUpdateTasks() {
    // Bumped even when no timer is pending, because during a run there is none and the counter is
    // then the only thing that keeps the run from arming one. The task list is kept.
    ++tickGeneration_;
    if (updateTimer) {
        updateTimer->stop();
        updateTimer->deleteLater();
        updateTimer.clear();
    }
}

} // namespace novarel

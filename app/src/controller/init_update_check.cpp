/*
 * Looks for a newer release and leads the user through it with dialogs. The start-up, automatic
 * and user-requested ways in all end in handle(), which picks an ordinary offer, the forced loop
 * that ends the app, or, for a user's own request without a result, a plain notice. The work runs
 * in static coroutines that hold the shared state by value, so the environment stays alive even if
 * the UpdateCheck goes while a dialog is open. The forcedRunning flag in that state keeps the
 * start-up check from opening a second forced dialog.
 */
#include "controller/init_update_check.h"

#include "common/common_print.h"
#include "common/detach.h"
#include "common/utils.h"
#include "l10n/app_localizations.h"

#include <QTimer>
#include <QCoroTimer>

#include <algorithm>

namespace novarel {

namespace {

void logLine(const std::function<void(LogLevel, const QString &)> &log, LogLevel level, const QString &message) {
    if (log) log(level, message);
    else commonPrint().log(message, LogOptions{level});
}

// The release notes as the dialogs show them: a line feed, then "- <note> \n" per note.
StyledText notesText(const UpdateResult &result) {
    QString text = QStringLiteral("\n");
    // With the notes "A" and "B" the text becomes an empty line, then "- A " and "- B " on lines
    // of their own.
    for (const auto &note : Utils::parseReleaseBody(result.body))
        text += QStringLiteral("- ") + QString::fromStdString(note) + QStringLiteral(" \n");
    return {StyledText::Style::body, text};
}

StyledText tagText(const UpdateResult &result) {
    return {StyledText::Style::headline, QString::fromStdString(result.tagName) + QStringLiteral(" \n")};
}

} // namespace

std::optional<QUrl> usableDownloadUrl(const UpdateResult &result) {
    if (!result.downloadUrl || result.downloadUrl->empty()) return std::nullopt;
    const QUrl url(QString::fromStdString(*result.downloadUrl), QUrl::StrictMode);
    // QUrl stores the scheme in lower case, so a link written with "HTTPS" passes as well.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return std::nullopt;
    return url;
}

std::optional<UpdateResult> checkForUpdate(const std::optional<CloudUpdaterConfig> &updater, std::string_view appVersion,
                                           const std::function<void(LogLevel, const QString &)> &log) {
    try {
        if (!updater) return std::nullopt;
        const auto &release = updater->currentRelease();
        if (!release || release->version.empty()) return std::nullopt;
        std::string version = release->version;
        // Every 'v' goes, not just a leading one, so "v1.4.0" is compared as "1.4.0". This works
        // on a copy; the result below keeps the recorded text for display.
        version.erase(std::remove(version.begin(), version.end(), 'v'), version.end());
        // An equal version counts as nothing new, just like an older one.
        if (Utils::compareVersions(version, appVersion) <= 0) return std::nullopt;
        return UpdateResult{release->version, release->downloadUrl, release->notes, release->forceUpdate};
    } catch (const std::exception &) {
        // The caller sees the same as for no newer release, so a malformed version cannot break
        // the start-up or leave a check hanging on an exception.
        logLine(log, LogLevel::warning, QStringLiteral("checkForUpdate failed"));
        return std::nullopt;
    }
}

MessageDialogRequest UpdateCheck::newVersionDialog(const UpdateResult &result) {
    const auto &l10n = appLocalizations();
    return {l10n.discoverNewVersion(), {tagText(result), notesText(result)}, true, true, l10n.goDownload(), l10n.cancel()};
}

MessageDialogRequest UpdateCheck::latestVersionDialog() {
    const auto &l10n = appLocalizations();
    return {l10n.checkUpdate(), {{StyledText::Style::plain, l10n.checkUpdateError()}}, true, true, l10n.confirm(), l10n.cancel()};
}

MessageDialogRequest UpdateCheck::forcedUpdateDialog(const UpdateResult &result) {
    const auto &l10n = appLocalizations();
    // The two flags below show Cancel but rule out dismissal, so a dialog that is on screen is
    // left through one of its buttons.
    return {l10n.forceUpdateTitle(),
            {{StyledText::Style::plain, l10n.forceUpdateMessage() + QStringLiteral("\n\n")}, tagText(result), notesText(result)},
            true,
            false,
            l10n.updateNow(),
            l10n.cancel()};
}

MessageDialogRequest UpdateCheck::forcedNoticeDialog(const QString &text) {
    const auto &l10n = appLocalizations();
    // Neither cancelable nor dismissible: Confirm is the only way on.
    return {l10n.forceUpdateTitle(), {{StyledText::Style::plain, text}}, false, false, l10n.confirm(), l10n.cancel()};
}

UpdateCheck::UpdateCheck(UpdateCheckEnvironment environment)
    : shared_(std::make_shared<Shared>(Shared{std::move(environment), false})) {}

std::optional<UpdateResult> UpdateCheck::checkForUpdate() const {
    const auto &env = shared_->environment;
    return novarel::checkForUpdate(env.updater ? env.updater() : std::nullopt, env.appVersion, env.log);
}

QCoro::Task<void> UpdateCheck::checkStartupForcedUpdate(std::shared_ptr<CloudUiConfigArrival> uiConfig) {
    // Copied before the first suspension, since the UpdateCheck may be gone when the wait resumes.
    // Nothing after the wait touches its members.
    auto shared = shared_;
    if (uiConfig && !uiConfig->hasArrived()) {
        auto waiting = uiConfig->wait();
        // Whether the configuration came or the deadline passed makes no difference here: the
        // check then runs on whatever releases the updater returns.
        co_await waiting;
    }
    auto running = runForcedIfAny(shared);
    co_await running;
}

QCoro::Task<void> UpdateCheck::runForcedIfAny(std::shared_ptr<Shared> shared) {
    if (shared->forcedRunning) co_return; // the forced dialog is up already; the app ends from it
    const auto &env = shared->environment;
    auto result = novarel::checkForUpdate(env.updater ? env.updater() : std::nullopt, env.appVersion, env.log);
    if (!result || !result->forceUpdate) co_return;
    auto handling = handle(shared, result, false);
    co_await handling;
}

void UpdateCheck::scheduleAutoCheckUpdate() {
    auto shared = shared_;
    // The lambda holds the shared state itself, so it may run after the UpdateCheck has gone.
    auto run = [shared] { detach([shared] { return autoCheck(shared); }, "automatic update check"); };
    if (shared->environment.afterNextFrame) shared->environment.afterNextFrame(run);
    else QTimer::singleShot(0, run);
}

QCoro::Task<void> UpdateCheck::autoCheckUpdate() {
    auto checking = autoCheck(shared_);
    co_await checking;
}

QCoro::Task<void> UpdateCheck::autoCheck(std::shared_ptr<Shared> shared) {
    const auto &env = shared->environment;
    // A missing function counts as the setting being off.
    if (!env.autoCheckUpdate || !env.autoCheckUpdate()) co_return;
    auto handling = handle(shared, novarel::checkForUpdate(env.updater ? env.updater() : std::nullopt, env.appVersion, env.log),
                           false);
    co_await handling;
}

QCoro::Task<void> UpdateCheck::checkUpdateResultHandle(std::optional<UpdateResult> result, bool isUser) {
    auto handling = handle(shared_, std::move(result), isUser);
    co_await handling;
}

QCoro::Task<void> UpdateCheck::handle(std::shared_ptr<Shared> shared, std::optional<UpdateResult> result, bool isUser) {
    const auto &env = shared->environment;
    // A forced release goes its own way whoever asked for the check, so isUser matters only when
    // there is no result.
    if (result && result->forceUpdate) {
        auto handling = handleForcedUpdate(shared, *result);
        co_await handling;
        co_return;
    }
    if (result) {
        auto showing = env.showMessage(newVersionDialog(*result));
        const std::optional<bool> answer = co_await showing;
        // Both Cancel (false) and a dismissed dialog (no value) end the offer here.
        if (answer != true) co_return;
        if (auto url = usableDownloadUrl(*result)) env.openUrl(*url);
        else if (result->downloadUrl && !result->downloadUrl->empty())
            logLine(env.log, LogLevel::warning, QStringLiteral("update download link is not https; not opened"));
        co_return;
    }
    if (isUser) {
        auto showing = env.showMessage(latestVersionDialog());
        co_await showing;
    }
}

QCoro::Task<void> UpdateCheck::handleForcedUpdate(std::shared_ptr<Shared> shared, UpdateResult result) {
    // Set before the first suspension, so that a start-up check running meanwhile already sees it.
    shared->forcedRunning = true;
    const auto &env = shared->environment;
    if (const auto url = usableDownloadUrl(result)) {
        for (;;) {
            // Asked again in every round, because the view may go while a dialog or a pause is
            // waited for. Without this way out, dialogs that can no longer be shown would keep the
            // loop going for good.
            if (env.rootViewExists && !env.rootViewExists()) {
                shared->forcedRunning = false;
                co_return; // the app is going away already
            }
            auto showing = env.showMessage(forcedUpdateDialog(result));
            const std::optional<bool> answer = co_await showing;
            if (!answer) {
                // Not shown (no window to show it in yet): try again shortly rather than spin.
                auto pausing = QCoro::sleepFor(env.forcedRetryPause);
                co_await pausing;
                continue;
            }
            if (!*answer) continue; // Cancel only brings the dialog back
            // Only an opened link leaves the loop towards the exit. After a failure the user gets
            // a notice, and then the forced dialog returns for another try.
            if (env.openUrl(*url)) break;
            auto notice = env.showMessage(forcedNoticeDialog(appLocalizations().forceUpdateOpenUrlFailed()));
            co_await notice;
        }
    } else {
        if (result.downloadUrl && !result.downloadUrl->empty())
            logLine(env.log, LogLevel::warning, QStringLiteral("forced update download link is not https; treated as missing"));
        // Without a usable link a loop would offer nothing to do, so the notice is shown once and
        // the app ends whatever its answer.
        auto notice = env.showMessage(forcedNoticeDialog(appLocalizations().forceUpdateUrlMissing()));
        co_await notice;
    }
    auto exiting = env.handleExit();
    co_await exiting;
}

} // namespace novarel

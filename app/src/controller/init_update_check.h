#pragma once
// The update check of the application controller. New releases come with the cloud UI
// configuration (the cell `cloudUpdaterProvider`), not from a release server: the release
// recorded for this platform is compared with the app's version and, when newer, offered
// in a dialog. A forced release blocks the app until its download link has been opened,
// then ends the app.
//
// The controller calls:
//   checkStartupForcedUpdate   start-up, after the native apply (forced releases only)
//   scheduleAutoCheckUpdate    end of start-up
//   checkUpdateResultHandle(checkForUpdate(), true)   the user centre's "Check for updates"
#include "controller/init_cloud_config.h"
#include "enum/enums.h"
#include "models/cloud.h"

#include <QString>
#include <QUrl>
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace novarel {

// What checkForUpdate finds: "tag_name", "download_url", "body", "force_update".
struct UpdateResult {
    std::string tagName; // the release's version text as recorded, "v" included
    std::optional<std::string> downloadUrl;
    std::optional<std::string> body; // the notes; none when there are none
    bool forceUpdate = false;

    bool operator==(const UpdateResult &) const = default;
};

// A message dialog as data: what `GlobalState::showMessage` presents.
struct StyledText {
    enum class Style { plain, headline, body };
    Style style = Style::plain;
    QString text;

    bool operator==(const StyledText &) const = default;
};

struct MessageDialogRequest {
    QString title;
    std::vector<StyledText> message;
    // Shows the cancel button.
    bool cancelable = true;
    // A tap outside, Escape or Back closes it (with no answer).
    bool dismissible = true;
    QString confirmText;
    QString cancelText;

    bool operator==(const MessageDialogRequest &) const = default;
};

// True when confirmed, false when cancelled, none when dismissed or not shown.
using ShowMessage = std::function<QCoro::Task<std::optional<bool>>(MessageDialogRequest)>;

struct UpdateCheckEnvironment {
    // The latest update releases (`cloudUpdaterProvider`), or none.
    std::function<std::optional<CloudUpdaterConfig>()> updater;
    std::string appVersion;
    // The application setting autoCheckUpdate.
    std::function<bool()> autoCheckUpdate;
    ShowMessage showMessage;
    // The system's URL opener; true when the URL was opened.
    std::function<bool(const QUrl &)> openUrl;
    // AppController::handleExit.
    std::function<QCoro::Task<void>()> handleExit;
    // Whether the root view still exists.
    std::function<bool()> rootViewExists;
    // Runs the function once after the next frame has been drawn.
    std::function<void(std::function<void()>)> afterNextFrame;
    // Empty: the app's logger.
    std::function<void(LogLevel, const QString &)> log;
    // How long a forced-update dialog that could not be shown waits before it is tried again.
    std::chrono::milliseconds forcedRetryPause{500};
};

// The release's download link when it may be handed to the system's opener: https with a
// host. Any other link counts as missing.
std::optional<QUrl> usableDownloadUrl(const UpdateResult &result);

// The update result for a newer release of this platform; none when there is none, and
// none (logged) when a version cannot be compared.
std::optional<UpdateResult> checkForUpdate(const std::optional<CloudUpdaterConfig> &updater, std::string_view appVersion,
                                           const std::function<void(LogLevel, const QString &)> &log = {});

class UpdateCheck {
public:
    explicit UpdateCheck(UpdateCheckEnvironment environment);

    std::optional<UpdateResult> checkForUpdate() const;

    // Waits first, within the apply's deadline, for the cloud UI configuration of this
    // start's apply, so a forced release is never missed because the library sent it
    // after the proxy's credentials. Handles forced releases only; for one it does not
    // come back before the app ends.
    QCoro::Task<void> checkStartupForcedUpdate(std::shared_ptr<CloudUiConfigArrival> uiConfig = {});

    // Runs autoCheckUpdate once after the next frame.
    void scheduleAutoCheckUpdate();
    // With the setting on, one check handled as one the user did not ask for; completes when
    // its dialog (if any) is closed.
    QCoro::Task<void> autoCheckUpdate();
    QCoro::Task<void> checkUpdateResultHandle(std::optional<UpdateResult> result, bool isUser = false);

    // The dialogs, as the operations show them.
    static MessageDialogRequest newVersionDialog(const UpdateResult &result);
    static MessageDialogRequest latestVersionDialog();
    static MessageDialogRequest forcedUpdateDialog(const UpdateResult &result);
    static MessageDialogRequest forcedNoticeDialog(const QString &text);

private:
    struct Shared {
        UpdateCheckEnvironment environment;
        bool forcedRunning = false;
    };
    static QCoro::Task<void> autoCheck(std::shared_ptr<Shared> shared);
    static QCoro::Task<void> handle(std::shared_ptr<Shared> shared, std::optional<UpdateResult> result, bool isUser);
    // A forced release: does not come back before the app ends (or its root view has gone).
    static QCoro::Task<void> handleForcedUpdate(std::shared_ptr<Shared> shared, UpdateResult result);
    static QCoro::Task<void> runForcedIfAny(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
};

} // namespace novarel

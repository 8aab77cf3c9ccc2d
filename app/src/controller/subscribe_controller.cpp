/*
 * Downloads a subscription, has the engine validate it and stores it as profile 0, then makes that
 * profile current. The body is fetched into memory, written enciphered to a temporary file for
 * validation, and written again to the profile's own path once accepted. Cancellation is polled
 * after the awaited steps, since the caller may have signed out during any of them. The outside
 * calls go through replaceable seams that fall back to the app's own services. Selecting and
 * applying the profile is a separate call, to be made after a successful download.
 */
#include "controller/subscribe_controller.h"

#include "common/app_version.h"

#include "common/app_path.h"
#include "common/common_print.h"
#include "common/utils.h"
#include "controller/app_controller.h"
#include "controller/profile_storage_codec.h"
#include "core/core_controller.h"
#include "providers/config.h"
#include "providers/preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace novarel {

namespace {

// The seam is looked up at each call, so a replacement takes effect from the next request on. The
// helpers below follow the same pattern.
QCoro::Task<RawResponse> fetch(std::string url, HttpHeaders headers) {
    auto &seam = SubscribeControllerExt::seams().fetch;
    if (seam) return seam(std::move(url), std::move(headers));
    return request().getRaw(std::move(url), std::move(headers));
}

QCoro::Task<std::string> validate(std::string path) {
    auto &seam = SubscribeControllerExt::seams().validate;
    if (seam) return seam(std::move(path));
    return coreController().validateConfig(std::move(path));
}

QString tempFilePath() {
    auto &seam = SubscribeControllerExt::seams().tempFilePath;
    return seam ? seam() : appPath().tempFilePath();
}

QString profilePath() {
    auto &seam = SubscribeControllerExt::seams().profilePath;
    return seam ? seam() : appPath().getProfilePath(QStringLiteral("0"));
}

std::string userAgentText() {
    auto &seam = SubscribeControllerExt::seams().userAgent;
    if (seam) return seam();
    return appUserAgent();
}

void logError(const std::string &text) {
    commonPrint().log(QString::fromStdString(text), {.logLevel = LogLevel::error});
}

// The temporary file goes when the download's attempt ends, whichever way it ends.
class TempFileGuard {
public:
    explicit TempFileGuard(QString path) : path_(std::move(path)) {}
    ~TempFileGuard() { safeDelete(path_); }
    // Not copyable: a second guard on the same path would delete the file while the first still
    // needs it.
    TempFileGuard(const TempFileGuard &) = delete;
    TempFileGuard &operator=(const TempFileGuard &) = delete;
    const QString &path() const { return path_; }

private:
    QString path_;
};

} // namespace

SubscribeControllerExt::Seams &SubscribeControllerExt::seams() {
    // One set for the whole process, built on first use and handed out by reference so that
    // callers can replace its members.
    static Seams seams;
    return seams;
}

QCoro::Task<bool> SubscribeControllerExt::downloadSubscribeToProfile(std::string url, IsCancelled isCancelled) {
    auto fetching = _fetchSubscribeConfigBody(std::move(url));
    auto body = co_await fetching;
    if (!body) co_return false;
    // Checked before anything is written: a cancelled download leaves no trace on disk.
    if (isCancelled && isCancelled()) co_return false;
    auto saving = _validateAndSaveProfileConfig(std::move(*body), std::move(isCancelled));
    const bool saved = co_await saving;
    co_return saved;
}

QCoro::Task<std::optional<std::string>> SubscribeControllerExt::_fetchSubscribeConfigBody(std::string url) {
    auto fetching = fetch(std::move(url), HttpHeaders{{"User-Agent", userAgentText()}});
    RawResponse response = co_await fetching;
    const std::string error = response.error.value_or("");
    // No status means that no HTTP answer came, so this is tested before the status is
    // dereferenced below.
    if (!response.statusCode) {
        logError("downloadSubscribe: network error: " + error);
        co_return std::nullopt;
    }
    if (*response.statusCode == 200 && !response.body.empty()) {
        // A 200 answer can carry an error beside its body; such a body is dropped rather than
        // validated.
        if (!response.error) co_return std::move(response.body);
        logError("downloadSubscribe: error: " + error);
        co_return std::nullopt;
    }
    if (*response.statusCode == 200) {
        logError("downloadSubscribe: empty body");
        co_return std::nullopt;
    }
    logError("downloadSubscribe: statusCode: " + std::to_string(*response.statusCode) + " " + error);
    co_return std::nullopt;
}

QCoro::Task<bool> SubscribeControllerExt::_validateAndSaveProfileConfig(std::string body, IsCancelled isCancelled) {
    // The lambda refers to the parameter, which lives in the coroutine frame and so stays valid
    // across the awaits below. An empty callback means that the download cannot be cancelled.
    const auto cancelled = [&isCancelled] { return isCancelled && isCancelled(); };
    TempFileGuard temp(tempFilePath());
    // The body is passed as a copy because the second write needs it again.
    auto writingTemp = ProfileStorageCodec::writeStored(temp.path(), body);
    co_await writingTemp;
    if (cancelled()) co_return false;
    auto validating = validate(temp.path().toStdString());
    const std::string invalid = co_await validating;
    // The engine answers with an error text; an empty one means that the profile is valid.
    if (!invalid.empty()) {
        logError("downloadSubscribe: validate failed: " + invalid);
        co_return false;
    }
    commonPrint().log(QStringLiteral("downloadSubscribe: validate success"));
    if (cancelled()) co_return false;
    // The data folder is two levels above the file: for "/data/profiles/0.yaml" the inner
    // absolutePath() gives "/data/profiles" and the outer one "/data".
    const QString target = profilePath();
    // The profiles folder is the data folder's own: a link planted in its place must not take
    // the save elsewhere.
    const QString dataFolder = QFileInfo(QFileInfo(target).absolutePath()).absolutePath();
    // Enciphered afresh: what the engine validated is the body, not the temporary file.
    auto writingProfile = ProfileStorageCodec::writeStored(target, body, dataFolder);
    co_await writingProfile;
    // A sign-out while the file was written has already removed profile 0: the profile of
    // the account that signed out must not stay behind.
    if (cancelled()) {
        safeDelete(target);
        co_return false;
    }
    commonPrint().log(QStringLiteral("downloadSubscribe: profile saved to ") + target);
    co_return true;
}

Profile SubscribeControllerExt::builtinProfile() {
    // The id 0 must agree with the default profile path and with the id made current below. 86400
    // seconds are 24 hours between updates.
    return Profile({.id = 0, .label = "Corvale Network", .url = "", .autoUpdateDuration = Duration::seconds(86400),
                    .autoUpdate = true});
}

QCoro::Task<void> SubscribeControllerExt::setCurrentProfileIdAndApply(state::Container &cells) {
    // The record is added before the id points to it, so that watchers of the id do not find a
    // missing profile.
    if (!ProfilesExt::getProfile(cells.read(profilesProvider), 0)) cells.notifier(profilesProvider).put(builtinProfile());
    cells.notifier(currentProfileIdProvider).setValue(std::int64_t{0});
    // Saved after both changes so that the configuration is read with them in place. A failed save
    // is only logged, and the profile is still applied for this session.
    if (!preferences().saveConfig(currentConfig(cells)))
        commonPrint().log(QStringLiteral("setCurrentProfileIdAndApply: the configuration could not be saved"),
                          {.logLevel = LogLevel::warning});
    auto applying = appController().applyProfile(false);
    co_await applying;
}

} // namespace novarel

#pragma once
// SubscribeControllerExt: the signed-in account's subscription downloaded, validated by the
// engine and stored as the built-in profile 0, which then becomes current and is applied.
#include "models/profile.h"
#include "providers/request.h"
#include "state/cell.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace novarel {

class SubscribeControllerExt {
public:
    using IsCancelled = std::function<bool()>;

    // What the download reaches outside; each empty member takes the app's own (the panel
    // client, the engine, AppPath's paths, the app's user agent).
    struct Seams {
        std::function<QCoro::Task<RawResponse>(std::string url, HttpHeaders headers)> fetch;
        std::function<QCoro::Task<std::string>(std::string path)> validate;
        std::function<QString()> tempFilePath;
        std::function<QString()> profilePath;
        std::function<std::string()> userAgent;
    };
    static Seams &seams();

    // True when profile 0's file was written. Transport and HTTP failures and a rejected
    // profile give false; enciphering and file failures are raised. The temporary file never
    // outlives the call, and profile 0's file changes only on success, except that a
    // cancellation during its write removes it.
    static QCoro::Task<bool> downloadSubscribeToProfile(std::string url, IsCancelled isCancelled);
    static QCoro::Task<std::optional<std::string>> _fetchSubscribeConfigBody(std::string url);
    static QCoro::Task<bool> _validateAndSaveProfileConfig(std::string body, IsCancelled isCancelled);

    // The record of profile 0 when the list has none yet.
    static Profile builtinProfile();
    // Profile 0 (added when missing; an existing one keeps its record) becomes current, the
    // configuration is saved at once, and the current profile is applied with the proxies'
    // loading indicator on. Completes when the apply has ended.
    static QCoro::Task<void> setCurrentProfileIdAndApply(state::Container &cells);
};

} // namespace novarel

#pragma once
// SubscribeControllerExt: the signed-in account's subscription downloaded, validated by the
// engine and stored as the built-in profile 0.
#include "providers/request.h"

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
    // outlives the call, and profile 0's file changes only on success.
    static QCoro::Task<bool> downloadSubscribeToProfile(std::string url, IsCancelled isCancelled);
    static QCoro::Task<std::optional<std::string>> _fetchSubscribeConfigBody(std::string url);
    static QCoro::Task<bool> _validateAndSaveProfileConfig(std::string body, IsCancelled isCancelled);
};

} // namespace novarel

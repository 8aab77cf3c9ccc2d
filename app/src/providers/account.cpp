/*
 * Signs the user in and out of the panel and loads what belongs to the account. checkLogin, login
 * and register_ put the accepted credentials into request().authorization and then run
 * _fetchAllUserInfo, which fills the user and subscription cells and downloads the profile; logout
 * takes all this down in a fixed order. Work outside these cells goes through accountHooks(). A
 * coroutine that writes its cell after a wait takes the cell's life token first and stops once
 * that has expired, since the cell may then be gone.
 */
#include "providers/account.h"

#include "bridge/native_bridge.h"
#include "bridge/native_requests.h"
#include "common/common_print.h"
#include "common/detach.h"
#include "common/utils.h"
#include "models/api_path.h"
#include "providers/invite.h"
#include "providers/panel_log.h"
#include "providers/request.h"

#include <QByteArray>
#include <QString>

namespace novarel {

const state::NotifierProvider<Auth> authProvider{"authProvider", state::kept};
const state::NotifierProvider<User> userProvider{"userProvider", state::kept};
const state::NotifierProvider<SubscribeNotifier> subscribeProvider{"subscribeProvider", state::kept};
const state::NotifierProvider<GuestConfig> guestConfigProvider{"guestConfigProvider", state::kept};

namespace {

void logInfo(const QString &text) {
    commonPrint().log(text);
}
// Looks the hook up on each call, so a store installed later takes effect at once; without one the
// process-wide preferences are used.
Preferences &store() {
    auto &hooks = accountHooks();
    return hooks.store ? hooks.store() : preferences();
}

// Runs one step of sign-out; a failure is logged and the next step still runs.
template <typename F> void bestEffort(const char *step, F &&fn) {
    try {
        fn();
    } catch (...) {
        logPanelError(QStringLiteral("logout: %1 failed: %2")
                          .arg(QString::fromLatin1(step), describeFailure(std::current_exception())));
    }
}

Request::Reader<LoginResponse> loginReader() { return [](const Json &v) { return LoginResponse::fromJson(v); }; }

} // namespace

AccountHooks &accountHooks() {
    static AccountHooks hooks;
    return hooks;
}

std::string authStatusText(AuthStatus status) {
    switch (status) {
    case AuthStatus::checking: return "AuthStatus.checking";
    case AuthStatus::loading: return "AuthStatus.loading";
    case AuthStatus::isLoggedIn: return "AuthStatus.isLoggedIn";
    case AuthStatus::isNotLoggedIn: return "AuthStatus.isNotLoggedIn";
    }
    // Reached only by a value outside the enumeration, which counts as signed out.
    return "AuthStatus.isNotLoggedIn";
}

// Because none means "keep", this cannot clear a token. Code that must drop the credentials sets a
// whole new AuthState instead, as logout does.
AuthState AuthState::copyWith(std::optional<AuthStatus> s, std::optional<std::string> t,
                              std::optional<std::string> a) const {
    AuthState next = *this;
    if (s) next.status = *s;
    if (t) next.token = std::move(t);
    if (a) next.authData = std::move(a);
    return next;
}

// ---- stored sign-in ----

QCoro::Task<std::string> Auth::_encryptStoredText(std::string text) {
    ByteString bytes(text.begin(), text.end());
    auto asking = nativeCrypto(Utils::id(), "encrypt", "", std::move(bytes));
    auto cipher = co_await std::move(asking);
    // The explicit size matters: ciphertext may contain zero bytes, at which a length-less
    // conversion would stop. Base64 then makes it fit for a text preference.
    QByteArray raw(reinterpret_cast<const char *>(cipher.data()), static_cast<qsizetype>(cipher.size()));
    co_return raw.toBase64().toStdString();
}

QCoro::Task<std::optional<std::string>> Auth::_decryptStoredText(std::optional<std::string> stored) {
    if (!stored || stored->empty()) co_return std::nullopt;
    std::string part = *stored;
    auto colon = part.rfind(':');
    // Only the part after the last colon is deciphered, so "x:QUJD" is read as "QUJD"; Base64
    // itself has no colon. With nothing after the colon, as in "QUJD:", the text stays whole and
    // the strict decoding below rejects it.
    if (colon != std::string::npos && colon + 1 < part.size()) part = part.substr(colon + 1);
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(part), QByteArray::AbortOnBase64DecodingErrors);
    // A value that does not decipher is no sign-in: neither the stored ciphertext nor a
    // value planted in clear may ever go out as the Authorization header.
    if (!decoded || decoded.decoded.isEmpty()) co_return std::nullopt;
    ByteString bytes(decoded.decoded.begin(), decoded.decoded.end());
    std::optional<std::string> plain;
    try {
        auto asking = nativeCrypto(Utils::id(), "decrypt", "", std::move(bytes));
        auto clear = co_await std::move(asking);
        std::string text(clear.begin(), clear.end());
        // Accepts the result only if it is valid UTF-8. Invalid bytes turn into replacement
        // characters in the QString, so the text converted back differs and the value counts as
        // not deciphered.
        if (QString::fromUtf8(text).toUtf8().toStdString() == text) plain = text;
    } catch (const std::exception &) {
        plain.reset();
    }
    co_return plain;
}

// Both values are enciphered before either is written, so a failure of the native library leaves
// the stored pair as it was.
QCoro::Task<void> Auth::_saveEncryptedAuth(std::string token, std::string authData) {
    auto t1 = _encryptStoredText(std::move(token));
    auto token64 = co_await std::move(t1);
    auto t2 = _encryptStoredText(std::move(authData));
    auto data64 = co_await std::move(t2);
    auto &prefs = store();
    if (!prefs.setString(authTokenKey, token64) || !prefs.setString(authDataKey, data64))
        throw PanelFailure("Could not store the sign-in");
}

QCoro::Task<void> Auth::getAuthData() {
    auto life = ref().lifeToken();
    auto &prefs = store();
    auto t1 = _decryptStoredText(prefs.getString(authTokenKey));
    auto token = co_await std::move(t1);
    auto t2 = _decryptStoredText(prefs.getString(authDataKey));
    auto data = co_await std::move(t2);
    if (life.expired()) co_return;
    // The two values are loaded together or not at all; when one is absent or does not decipher,
    // the state keeps what it had. The status is left to the caller.
    if (token && data) update([&](const AuthState &s) { return s.copyWith(std::nullopt, *token, *data); });
}

bool Auth::isHaveToken() const {
    const auto &s = value();
    return s.token && !s.token->empty() && s.authData && !s.authData->empty();
}

// ---- start-up check ----

QCoro::Task<void> Auth::checkLogin() {
    // Ends in isLoggedIn or isNotLoggedIn unless the cell's life ends first. A refusal or a failed
    // request removes nothing from the store, so the next start can try the same sign-in again.
    auto life = ref().lifeToken();
    update([](const AuthState &s) { return s.copyWith(AuthStatus::checking); });
    try {
        auto loading = getAuthData();
        co_await std::move(loading);
        if (life.expired()) co_return;
        if (!isHaveToken()) {
            update([](const AuthState &s) { return s.copyWith(AuthStatus::isNotLoggedIn); });
            co_return;
        }
        auto authData = *value().authData;
        // The header is passed for this one request, because request().authorization is set only
        // after the panel has confirmed the stored value.
        auto call = request().get<CheckLoginResponse>(ApiPath::checkLogin,
                                                      [](const Json &v) { return CheckLoginResponse::fromJson(v); },
                                                      {{"Authorization", authData}});
        auto reply = co_await std::move(call);
        if (life.expired()) co_return;
        if (reply.statusCode && reply.data && reply.data->isLogin) {
            request().authorization = authData;
            auto fetching = _fetchAllUserInfo();
            co_await std::move(fetching);
            if (life.expired()) co_return;
            // Set only after the account data has been fetched, so the status stays at checking
            // while that loads.
            update([](const AuthState &s) { return s.copyWith(AuthStatus::isLoggedIn); });
            co_return;
        }
    } catch (...) {
        logPanelError(QStringLiteral("checkLogin error: ") + describeFailure(std::current_exception()));
    }
    if (life.expired()) co_return;
    update([](const AuthState &s) { return s.copyWith(AuthStatus::isNotLoggedIn); });
}

// ---- sign-in, registration, codes ----

QCoro::Task<void> Auth::login(std::string email, std::string password, bool rememberMe) {
    // Sets no loading status. Every failure up to the storing step leaves by exception with the
    // state and request().authorization unchanged, so the caller has to catch it.
    auto life = ref().lifeToken();
    auto call = request().post<LoginResponse>(ApiPath::login, Json{{"email", email}, {"password", password}}, loginReader());
    auto reply = co_await std::move(call);
    // No status code means that no answer came, which gets a different fallback text from a
    // refusal by the panel.
    if (!reply.statusCode) throw PanelFailure(reply.messageOr("Network error"));
    if (!reply.succeeded()) throw PanelFailure(reply.messageOr("Login failed"));
    logInfo(QStringLiteral("Login successful: rememberMe: ") + (rememberMe ? "true" : "false"));
    if (rememberMe) {
        auto saving = _saveEncryptedAuth(reply.data->token, reply.data->authData);
        co_await std::move(saving);
    } else {
        // Signing in without rememberMe also removes a pair stored by an earlier sign-in;
        // otherwise the next start would restore that older account.
        store().remove(authTokenKey);
        store().remove(authDataKey);
    }
    if (life.expired()) co_return;
    setValue(AuthState{AuthStatus::isLoggedIn, reply.data->token, reply.data->authData});
    // Must come before the fetch below, whose panel requests need the new credentials.
    request().authorization = reply.data->authData;
    auto fetching = _fetchAllUserInfo();
    co_await std::move(fetching);
}

// Unlike login, this has no choice about remembering and always tries to store the sign-in. False
// is returned only when the cell's life ended during a wait.
QCoro::Task<bool> Auth::register_(std::string email, std::string password, std::string emailCode,
                                  std::optional<std::string> inviteCode) {
    auto life = ref().lifeToken();
    update([](const AuthState &s) { return s.copyWith(AuthStatus::loading); });
    Json body{{"email", email}, {"password", password}, {"email_code", emailCode}};
    // An absent or empty code is left out of the body instead of being sent as an empty text.
    if (inviteCode && !inviteCode->empty()) body["invite_code"] = *inviteCode;
    auto call = request().post<LoginResponse>(ApiPath::register_, body, loginReader());
    auto reply = co_await std::move(call);
    if (life.expired()) co_return false;
    if (!reply.succeeded()) {
        update([](const AuthState &s) { return s.copyWith(AuthStatus::isNotLoggedIn); });
        throw PanelFailure(reply.messageOr("Register failed"));
    }
    // The failure is kept for later, so that the life check below runs before either outcome
    // touches the state.
    std::exception_ptr storing;
    try {
        auto saving = _saveEncryptedAuth(reply.data->token, reply.data->authData);
        co_await std::move(saving);
    } catch (...) {
        storing = std::current_exception();
    }
    if (life.expired()) co_return false;
    if (storing) {
        // The account exists; only its sign-in could not be kept. That is no failed
        // registration: it ends signed out, and the screen says the account was made and
        // takes the user to sign in with it.
        logPanelError(QStringLiteral("register: storing the sign-in failed: ") + describeFailure(storing));
        setValue(AuthState{AuthStatus::isNotLoggedIn, std::nullopt, std::nullopt});
        co_return true;
    }
    setValue(AuthState{AuthStatus::isLoggedIn, reply.data->token, reply.data->authData});
    request().authorization = reply.data->authData;
    auto fetching = _fetchAllUserInfo();
    co_await std::move(fetching);
    co_return true;
}

QCoro::Task<void> Auth::sendVerifyCode(std::string email, bool isForgetPassword) {
    Json body{{"email", email}, {"isForgetPassword", isForgetPassword}};
    if (isForgetPassword) body["isforget"] = 1;
    auto call = request().post<bool>(ApiPath::sendEmailVerify, body, readConfirmation);
    auto reply = co_await std::move(call);
    // Two things can go wrong here: the request fails, or it succeeds and the panel's confirmation
    // is false. Both throw. The order matters, since the data is read only after succeeded()
    // holds.
    if (!reply.succeeded() || !*reply.data) throw PanelFailure(reply.messageOr("Send verify code failed"));
}

QCoro::Task<void> Auth::resetPassword(std::string email, std::string password, std::string emailCode) {
    auto call = request().post<bool>(ApiPath::forgotPassword,
                                     Json{{"email", email}, {"password", password}, {"email_code", emailCode}},
                                     readConfirmation);
    auto reply = co_await std::move(call);
    if (!reply.succeeded() || !*reply.data) throw PanelFailure(reply.messageOr("Reset password failed"));
}

// ---- loading the account ----

namespace {

QCoro::Task<void> loadUser(User *user) {
    try {
        auto fetching = user->fetchUserInfo();
        co_await std::move(fetching);
        const auto &state = user->value();
        auto &sync = accountHooks().syncReportMetadata;
        // After a failed fetch the cell holds no data, so nothing is reported. An e-mail of blanks
        // only, such as "  ", is skipped as well.
        if (state.data && !QString::fromStdString(state.data->email).trimmed().isEmpty() && sync) sync(state.data->email);
    } catch (...) {
        logPanelError(QStringLiteral("_fetchAllUserInfo error: ") +
                      describeFailure(std::current_exception()));
    }
}

QCoro::Task<void> loadSubscription(SubscribeNotifier *subscribe) {
    try {
        auto fetching = subscribe->fetchSubscribe();
        co_await std::move(fetching);
        auto data = subscribe->value().data;
        // fetchSubscribe reports failure through the cell and not by throwing, so missing data
        // here means that it failed or that the cell was emptied meanwhile; there is then nothing
        // to download.
        if (data && !data->subscribeUrl.empty()) {
            auto downloading = subscribe->downloadSubscribe(data->subscribeUrl);
            co_await std::move(downloading);
        }
    } catch (...) {
        logPanelError(QStringLiteral("_fetchAllUserInfo error: ") +
                      describeFailure(std::current_exception()));
    }
}

QCoro::Task<void> loadNotices() {
    try {
        auto &fetch = accountHooks().fetchNotices;
        if (fetch) {
            auto fetching = fetch();
            co_await std::move(fetching);
        }
    } catch (...) {
        logPanelError(QStringLiteral("_fetchAllUserInfo error: ") +
                      describeFailure(std::current_exception()));
    }
}

} // namespace

// Callers set request().authorization first. Failures are logged or kept in the cells, so a
// sign-in still stands when part of the account data could not be loaded.
QCoro::Task<void> Auth::_fetchAllUserInfo() {
    // The three start together (each runs until its first wait when it is made) and are
    // awaited together; none of them throws.
    auto user = loadUser(&ref().notifier(userProvider));
    auto subscription = loadSubscription(&ref().notifier(subscribeProvider));
    auto notices = loadNotices();
    // The commission settings carry the currency sign on panels whose public configuration
    // has none; they hold their own failure.
    auto commission = ref().notifier(commissionConfigProvider).fetchConfig();
    co_await std::move(user);
    co_await std::move(subscription);
    co_await std::move(notices);
    co_await std::move(commission);
}

// ---- sign-out ----

QCoro::Task<void> Auth::logout() {
    // Guards against a second call, for example while the first still waits for the proxy to stop.
    // The flag is cleared at the very end, after the final state is set.
    if (loggingOut_) co_return;
    loggingOut_ = true;
    auto life = ref().lifeToken();
    // A whole new state, so the token and authData are dropped at once while the status shows
    // loading.
    setValue(AuthState{AuthStatus::loading, std::nullopt, std::nullopt});
    // The credentials go first, so no later failure can leave them live or stored.
    request().authorization.reset();
    bestEffort("removing the stored sign-in", [] {
        store().remove(authTokenKey);
        store().remove(authDataKey);
    });
    bestEffort("clearing the report metadata", [] {
        if (nativeBridge().isStarted()) sendToNative(ReportMetadataInput{});
    });
    // A running download of the old account's profile is cancelled before profile 0 is
    // removed, so it cannot store or apply it afterwards.
    ref().notifier(subscribeProvider).cancelDownload();
    // The hooks live in a function-local static, so this reference stays valid across the wait
    // below.
    auto &hooks = accountHooks();
    if (hooks.stopProxyAndClearProfile) {
        try {
            // The proxy is stopped before the profiles are cleared, so it is not running on a
            // profile that is being removed. A failure is logged and sign-out goes on.
            auto stopping = hooks.stopProxyAndClearProfile();
            co_await std::move(stopping);
        } catch (...) {
            logPanelError(QStringLiteral("logout: stopping the proxy failed: ") +
                          describeFailure(std::current_exception()));
        }
    }
    if (life.expired()) co_return;
    bestEffort("clearing the profiles", [&] {
        if (hooks.clearProfiles) hooks.clearProfiles();
    });
    ref().notifier(userProvider).clear();
    // Cancels once more, which also catches a download that was started while the proxy was being
    // stopped.
    ref().notifier(subscribeProvider).clear();
    bestEffort("clearing the account data", [&] {
        if (hooks.clearAccountData) hooks.clearAccountData();
    });
    setValue(AuthState{AuthStatus::isNotLoggedIn, std::nullopt, std::nullopt});
    loggingOut_ = false;
}

// ---- user and subscription ----

QCoro::Task<void> User::fetchUserInfo() {
    auto life = ref().lifeToken();
    // Drops the record shown before the request starts. Use reloadUserInfo where the old figures
    // should stay visible.
    setValue({UserInfoStatus::loading, std::nullopt});
    auto call = request().get<UserInfo>(ApiPath::userInfo, [](const Json &v) { return UserInfo::fromJson(v); });
    auto reply = co_await std::move(call);
    if (life.expired()) co_return;
    if (reply.succeeded()) setValue({UserInfoStatus::loaded, *reply.data});
    else setValue({UserInfoStatus::error, std::nullopt});
}

QCoro::Task<void> User::reloadUserInfo() {
    auto life = ref().lifeToken();
    auto call = request().get<UserInfo>(ApiPath::userInfo, [](const Json &v) { return UserInfo::fromJson(v); });
    auto reply = co_await std::move(call);
    if (life.expired()) co_return;
    // No other branch on purpose: a failed reload changes neither the status nor the data.
    if (reply.succeeded()) setValue({UserInfoStatus::loaded, *reply.data});
}

QCoro::Task<void> SubscribeNotifier::reloadSubscribe() {
    auto life = ref().lifeToken();
    auto call = request().get<Subscribe>(ApiPath::getSubscribe, [](const Json &v) { return Subscribe::fromJson(v); });
    auto reply = co_await std::move(call);
    if (life.expired()) co_return;
    if (reply.succeeded()) setValue({SubscribeStatus::loaded, *reply.data});
}

QCoro::Task<void> SubscribeNotifier::fetchSubscribe() {
    auto life = ref().lifeToken();
    setValue({SubscribeStatus::loading, std::nullopt});
    auto call = request().get<Subscribe>(ApiPath::getSubscribe, [](const Json &v) { return Subscribe::fromJson(v); });
    auto reply = co_await std::move(call);
    if (life.expired()) co_return;
    if (reply.succeeded()) {
        setValue({SubscribeStatus::loaded, *reply.data});
        co_return;
    }
    // Status code and message are both optional in a reply, so a request that got no answer is
    // logged with "null" in their place.
    logPanelError(QStringLiteral("fetchSubscribe failed: statusCode=%1, message=%2")
                      .arg(reply.statusCode ? QString::number(*reply.statusCode) : QStringLiteral("null"),
                           reply.message ? QString::fromStdString(*reply.message) : QStringLiteral("null")));
    setValue({SubscribeStatus::error, std::nullopt});
}

QCoro::Task<bool> SubscribeNotifier::downloadSubscribe(std::string url) {
    if (downloading_) {
        logInfo(QStringLiteral("downloadSubscribe: already in progress, skipped"));
        co_return false;
    }
    auto life = ref().lifeToken();
    downloading_ = true;
    // Each download gets a flag of its own, so an earlier cancel does not stop a later download.
    // The local copy keeps the flag alive for the callback even if the cell goes away.
    cancelled_ = std::make_shared<bool>(false);
    auto cancelled = cancelled_;
    // Clears downloading_ on every way out, including an exception from a hook; without it one
    // failure would block all later downloads. The life check avoids writing to a cell that no
    // longer exists.
    struct Done {
        SubscribeNotifier *self;
        std::weak_ptr<const bool> life;
        ~Done() {
            if (!life.expired()) self->downloading_ = false;
        }
    } done{this, life};
    auto &hooks = accountHooks();
    if (!hooks.downloadSubscribeToProfile) co_return false;
    auto downloading = hooks.downloadSubscribeToProfile(url, [cancelled] { return *cancelled; });
    bool stored = co_await std::move(downloading);
    // Checked again after the wait, because a cancel can arrive once the profile is stored; it
    // must then not be applied. After this point a cancel no longer has an effect.
    if (!stored || *cancelled || life.expired()) co_return false;
    if (!hooks.setCurrentProfileIdAndApply) co_return false;
    auto applying = hooks.setCurrentProfileIdAndApply();
    co_await std::move(applying);
    co_return true;
}

// Only sets the flag; the running download notices it later. downloading_ stays true until that
// coroutine ends, so a new download asked for before then is skipped. With none running, the flag
// set here is replaced by the next download.
void SubscribeNotifier::cancelDownload() { *cancelled_ = true; }

void SubscribeNotifier::clear() {
    cancelDownload();
    setValue({});
}

// ---- guest configuration ----

state::AsyncValue<CommonConfig> GuestConfig::build() {
    std::weak_ptr<const bool> life = ref().lifeToken();
    // Posted because the coroutine runs at once up to its first wait; started directly, it would
    // work on the cell before build has returned its first value. The life token is tested again
    // when the posted call runs, as the cell may be gone by then.
    ref().post([this, life] {
        if (life.expired()) return;
        detach(life, [self = this](OwnerGuard) -> QCoro::Task<void> {
            auto fetching = self->_fetchCommonConfig();
            co_await fetching;
        });
    });
    return state::AsyncValue<CommonConfig>::loading();
}

// Needs no life token of its own, since nothing is touched after the wait; _fetchCommonConfig
// makes that check.
QCoro::Task<void> GuestConfig::refresh() {
    setValue(state::AsyncValue<CommonConfig>::loading());
    auto fetching = _fetchCommonConfig();
    co_await std::move(fetching);
}

QCoro::Task<void> GuestConfig::_fetchCommonConfig() {
    auto life = ref().lifeToken();
    auto call = request().get<CommonConfig>(ApiPath::guestCommConfig, [](const Json &v) { return CommonConfig::fromJson(v); });
    auto reply = co_await std::move(call);
    if (life.expired()) co_return;
    if (reply.succeeded()) {
        setValue(state::AsyncValue<CommonConfig>::data(*reply.data));
        co_return;
    }
    std::string message = "Failed to load common config";
    // The panel's message comes first, then the error value, then the fixed text. An error that is
    // a string is taken as it is, because dump() would put quotes around it; an object such as
    // {"code":5} is shown as its JSON text.
    if (reply.message) message = *reply.message;
    else if (reply.error) message = reply.error->is_string() ? reply.error->get<std::string>() : reply.error->dump();
    setValue(state::AsyncValue<CommonConfig>::error(std::make_exception_ptr(PanelFailure(message))));
}

} // namespace novarel

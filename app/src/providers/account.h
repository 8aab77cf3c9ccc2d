#pragma once
// The account cells: the sign-in state (authProvider), the user information
// (userProvider), the subscription with its single-flight profile download
// (subscribeProvider) and the panel's public configuration (guestConfigProvider). Every
// panel call goes through the panel client; the stored sign-in is enciphered by the native
// library.
#include "models/panel_account.h"
#include "providers/preferences.h"
#include "state/cell.h"

#include <QCoroTask>

#include <functional>
#include <optional>
#include <string>

namespace novarel {

// ---- What the account cells ask of the application core ----

// The application core's operations that the account cells use. Each is installed by the
// application core when it starts; one left empty is skipped (and, where a result is
// needed, counts as a failure).
struct AccountHooks {
    // SubscribeControllerExt::downloadSubscribeToProfile: downloads, validates and stores the
    // profile as profile 0 while `cancelled` answers no; true when stored.
    std::function<QCoro::Task<bool>(std::string url, std::function<bool()> cancelled)> downloadSubscribeToProfile;
    // SubscribeControllerExt::setCurrentProfileIdAndApply: profile 0 current and applied.
    std::function<QCoro::Task<void>()> setCurrentProfileIdAndApply;
    // Sign-out, while the application controller is attached: AppController::updateStatus
    // (false), then AppController::clearEffect of profile 0.
    std::function<QCoro::Task<void>()> stopProxyAndClearProfile;
    // Sign-out: current profile none, profile list empty, configuration saved.
    std::function<void()> clearProfiles;
    // GlobalState::syncReportMetadata with the signed-in user's e-mail.
    std::function<void(const std::string &email)> syncReportMetadata;
    // NoticeNotifier::fetchNotices.
    std::function<QCoro::Task<void>()> fetchNotices;
    // Sign-out: notices, plans, invitation data, commission settings and records, orders and
    // payment methods emptied, in this order.
    std::function<void()> clearAccountData;
    // The preference store of the sign-in values; empty: the process-wide store.
    std::function<Preferences &()> store;
};
AccountHooks &accountHooks();

// ---- Sign-in ----

enum class AuthStatus { checking, loading, isLoggedIn, isNotLoggedIn };
std::string authStatusText(AuthStatus status);

struct AuthState {
    AuthStatus status = AuthStatus::isNotLoggedIn;
    std::optional<std::string> token;
    std::optional<std::string> authData;
    bool operator==(const AuthState &) const = default;
    // Given values replace the old ones; none keeps them.
    AuthState copyWith(std::optional<AuthStatus> s, std::optional<std::string> t = std::nullopt,
                       std::optional<std::string> a = std::nullopt) const;
};

// The stored-sign-in keys.
inline constexpr const char *authTokenKey = "auth_token";
inline constexpr const char *authDataKey = "auth_data";

class Auth : public state::Notifier<AuthState> {
public:
    AuthState build() override { return AuthState{}; }

    // Restores the stored sign-in; never throws.
    QCoro::Task<void> checkLogin();
    // Throws PanelFailure with the panel's message (or a fallback) when refused.
    QCoro::Task<void> login(std::string email, std::string password, bool rememberMe);
    // True once the account exists, signed in, or signed out when its sign-in could not be
    // kept; throws PanelFailure when the panel refuses.
    QCoro::Task<bool> register_(std::string email, std::string password, std::string emailCode,
                                std::optional<std::string> inviteCode);
    QCoro::Task<void> sendVerifyCode(std::string email, bool isForgetPassword = false);
    QCoro::Task<void> resetPassword(std::string email, std::string password, std::string emailCode);
    // One at a time; a second call while one runs returns at once.
    QCoro::Task<void> logout();

    bool isHaveToken() const;
    std::optional<std::string> token() const { return value().token; }
    std::optional<std::string> authData() const { return value().authData; }
    // Loads the stored values into the state when both decipher.
    QCoro::Task<void> getAuthData();

    // Enciphers a text through the native library: Base64 of the ciphertext. Throws on a
    // failure reply or no reply within 5 s.
    static QCoro::Task<std::string> _encryptStoredText(std::string text);
    // Deciphers a stored value; none when it is absent, empty or does not decipher.
    static QCoro::Task<std::optional<std::string>> _decryptStoredText(std::optional<std::string> stored);

private:
    QCoro::Task<void> _fetchAllUserInfo();
    QCoro::Task<void> _saveEncryptedAuth(std::string token, std::string authData);
    bool loggingOut_ = false;
};

extern const state::NotifierProvider<Auth> authProvider;

// ---- User information ----

enum class UserInfoStatus { initial, loading, loaded, error };
struct UserInfoState {
    UserInfoStatus status = UserInfoStatus::initial;
    std::optional<UserInfo> data;
    bool operator==(const UserInfoState &) const = default;
};

class User : public state::Notifier<UserInfoState> {
public:
    UserInfoState build() override { return {}; }
    // Never throws.
    QCoro::Task<void> fetchUserInfo();
    // Reloads the figures after money moved (a transfer, a withdrawal, a paid order): the
    // record shown stays until the new one arrives, and a failure keeps it. Never throws.
    QCoro::Task<void> reloadUserInfo();
    void clear() { setValue({}); }
};

extern const state::NotifierProvider<User> userProvider;

// ---- Subscription ----

enum class SubscribeStatus { initial, loading, loaded, error };
struct SubscribeState {
    SubscribeStatus status = SubscribeStatus::initial;
    std::optional<Subscribe> data;
    bool operator==(const SubscribeState &) const = default;
};

class SubscribeNotifier : public state::Notifier<SubscribeState> {
public:
    SubscribeState build() override { return {}; }
    // Never throws.
    QCoro::Task<void> fetchSubscribe();
    // As fetchSubscribe, but the subscription shown stays until the new one arrives and a
    // failure keeps it. Never throws.
    QCoro::Task<void> reloadSubscribe();
    // True when the profile was downloaded, stored and applied; false when skipped, failed or
    // cancelled. A failure of the application core's steps passes through.
    QCoro::Task<bool> downloadSubscribe(std::string url);
    // Cancels a running download: it stores and applies nothing more.
    void cancelDownload();
    // Cancels a running download and empties the cell.
    void clear();
    bool downloading() const { return downloading_; }

private:
    bool downloading_ = false;
    std::shared_ptr<bool> cancelled_ = std::make_shared<bool>(false);
};

extern const state::NotifierProvider<SubscribeNotifier> subscribeProvider;

// ---- The panel's public configuration ----

class GuestConfig : public state::Notifier<state::AsyncValue<CommonConfig>> {
public:
    // Loading at first; the fetch starts on the next loop pass.
    state::AsyncValue<CommonConfig> build() override;
    // Loading, then the new record or the new failure; never throws.
    QCoro::Task<void> refresh();

private:
    QCoro::Task<void> _fetchCommonConfig();
};

extern const state::NotifierProvider<GuestConfig> guestConfigProvider;

} // namespace novarel

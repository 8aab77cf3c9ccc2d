#pragma once
// The redirect rules between the splash, start-up error, sign-in and signed-in areas: a pure
// function of the location's path and the three inputs, read afresh for every evaluation.
#include <QString>

#include <optional>

namespace novarel {

struct RedirectInputs {
    // Start-up has finished (initProvider).
    bool initialized = false;
    // The sign-in check is still running (the sign-in status is checking).
    bool authChecking = true;
    // Status signed in and a token present; every other combination counts as signed out.
    bool signedIn = false;
    // A start-up error is recorded (initErrorProvider).
    bool hasInitError = false;
};

// Signed in means the status says so and the token is not empty.
inline bool countsAsSignedIn(bool statusSignedIn, const std::optional<QString> &token) {
    return statusSignedIn && token && !token->isEmpty();
}

// Where the location at `path` must go instead; none when it stays.
std::optional<QString> redirect(const QString &path, const RedirectInputs &inputs);

} // namespace novarel

/*
 * Settles the inputs by precedence: a start-up error first, then unfinished start-up or sign-in
 * checking, then the sign-in state.
 */
#include "router/redirect.h"

#include "router/app_routes.h"

namespace novarel {

std::optional<QString> redirect(const QString &path, const RedirectInputs &inputs) {
    const QString initError = QString::fromLatin1(AppRoutes::initError);
    const QString splash = QString::fromLatin1(AppRoutes::splash);
    if (inputs.hasInitError) return path == initError ? std::nullopt : std::optional(initError);
    // Leaving the error page takes two evaluations for a signed-in user: error page to splash,
    // then splash to home.
    if (path == initError) return splash;
    if (inputs.initialized && !inputs.authChecking) {
        if (!inputs.signedIn)
            return AppRoutes::isAuthRoute(path) ? std::nullopt : std::optional(QString::fromLatin1(AppRoutes::login));
        if (AppRoutes::isAuthRoute(path) || path == splash) return QString::fromLatin1(AppRoutes::home);
        return std::nullopt;
    }
    return path == splash ? std::nullopt : std::optional(splash);
}

} // namespace novarel

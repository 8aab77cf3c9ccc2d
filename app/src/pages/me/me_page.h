#pragma once
// The user centre: the account summary, the entrances to the account pages, settings and
// tools, the about entry whose fifth quick tap copies the app's log, the update check and
// sign-out.
#include "pages/login_page.h"
#include "motion/animation.h"

#include <QAbstractButton>
#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace novarel {

class BusyHolder;
class ListItem;
class RoleLabel;
class CommonCircleLoading;

// The sign-out row: its title in the error colour, "Logging out" with a ring while busy.
class SignOutRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit SignOutRow(QWidget *parent = nullptr);
    void setBusy(bool busy);
    bool busy() const { return busy_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    CommonCircleLoading *ring_;
    bool busy_ = false;
};

// What the user centre asks of the application beyond the cells.
struct MePageHooks {
    // The user's update check: a newer release offered in a dialog, or "already the
    // latest". Empty: the row does nothing.
    std::function<QCoro::Task<void>()> checkForUpdate;
    // The app's version text.
    QString version;
    // The app's log file; empty: the application home's "app.log".
    std::function<QString()> logFilePath;
};

// Quick taps on the about entry: a gap of more than 2 s starts a new series (exactly 2 s
// continues it); the fifth tap of a series completes it and starts the next from zero.
class AboutTapSeries {
public:
    static constexpr std::int64_t maxGapMicroseconds = 2'000'000;
    static constexpr int tapsToCopy = 5;
    // The tap's place in its series, 1 to 5.
    int tap(std::int64_t nowMicroseconds);
    int count() const { return count_; }

private:
    std::optional<std::int64_t> last_;
    int count_ = 0;
};

// The floating message at the top of the user centre: fades and slides in, lets clicks
// through.
class FeedbackPill : public QWidget {
    Q_OBJECT
public:
    explicit FeedbackPill(QWidget *parent);
    void showText(const QString &text);
    void dismiss();
    QString text() const { return text_; }
    bool shown() const { return !text_.isEmpty(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void place();
    void animateTo(double target);
    QString text_;
    double progress_ = 0; // 0 hidden, 1 fully in
    // Each run eases the progress from where it stood to the target over the whole duration.
    Animation animation_;
    double from_ = 0;
    double to_ = 0;
};

class MePage : public QWidget {
    Q_OBJECT
public:
    MePage(AccountPageEnv env, MePageHooks hooks, QWidget *parent = nullptr);
    ~MePage() override;

    // The about row's tap, at the given time (the steady clock's microseconds).
    void handleAboutTap(std::int64_t nowMicroseconds);
    void handleAboutTap();
    void handleCheckUpdate();
    void handleLogout();

    ListItem *row(const QString &title) const;
    FeedbackPill *feedback() const { return pill_; }
    bool isCheckingUpdate() const { return checkingUpdate_; }
    bool isLoggingOut() const { return loggingOut_; }
    SignOutRow *signOutRow() const { return logoutRow_; }
    int aboutTapCount() const { return taps_.count(); }

    static constexpr std::chrono::milliseconds feedbackDuration{850};

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    void rebuildHeader();
    void applyVisibility();
    void showFeedback(const QString &text);
    void setCheckingUpdate(bool on);
    void setLoggingOut(bool on);
    QString currencySymbol() const;

    AccountPageEnv env_;
    MePageHooks hooks_;
    QWidget *headerSlot_ = nullptr;
    QVBoxLayout *headerLayout_ = nullptr;
    ListItem *logsRow_ = nullptr;
    ListItem *connectionsRow_ = nullptr;
    ListItem *updateRow_ = nullptr;
    SignOutRow *logoutRow_ = nullptr;
    BusyHolder *logoutHolder_ = nullptr;
    QWidget *clearingRow_ = nullptr;
    QWidget *updateRing_ = nullptr;
    QWidget *updateChevron_ = nullptr;
    FeedbackPill *pill_ = nullptr;
    QTimer *feedbackTimer_ = nullptr;
    AboutTapSeries taps_;
    bool checkingUpdate_ = false;
    bool loggingOut_ = false;
    state::Subscription userWatch_;
    state::Subscription guestWatch_;
    state::Subscription visibilityWatch_;
};

} // namespace novarel

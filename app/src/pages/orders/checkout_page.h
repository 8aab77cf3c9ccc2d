#pragma once
// The checkout: the payment address as a QR code, five minutes to pay counted down each
// second, and the order's status checked at once and every five seconds until it is paid.
#include "pages/shop/commerce_view.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QLabel;

namespace novarel {

class BusyButton;
class QrCodeBox;

// A repeating timer the checkout runs on; tests drive a fake one by hand.
class RepeatingTimer {
public:
    virtual ~RepeatingTimer() = default;
    virtual void start(std::chrono::milliseconds interval, std::function<void()> onTick) = 0;
    virtual void stop() = 0;
    virtual bool active() const = 0;
};
using TimerFactory = std::function<std::unique_ptr<RepeatingTimer>()>;
// Timers on the Qt event loop.
TimerFactory qtTimers();

// How long a payment may take, in seconds: 300, or NOVAREL_CHECKOUT_SECONDS (1 to 300) where
// a test or demo sets it.
int checkoutSeconds();

class CheckoutPage : public QWidget {
    Q_OBJECT
public:
    struct Options {
        TimerFactory timers;
        int seconds = 300;
    };
    CheckoutPage(CommerceEnv env, QString url, QString tradeNo, Options options, QWidget *parent = nullptr);
    ~CheckoutPage() override;

    int remainingSeconds() const { return remainingSeconds_; }
    OrderStatus status() const { return status_; }
    bool checking() const { return checking_; }
    bool finished() const { return finished_; }
    bool countingDown() const;
    bool polling() const;
    QString remainingText() const;
    QLabel *remainingLabel() const { return remaining_; }
    QLabel *statusLabel() const { return statusText_; }
    QrCodeBox *codeBox() const { return code_; }
    BusyButton *retryButton() const { return retry_; }

    // A status check; a silent one shows nothing for a failure or a change.
    void checkPaymentStatus(bool silent);

private:
    void startCountdown();
    void startPaymentPolling();
    void countdownTick();
    void stopTimers();
    void redraw();

    CommerceEnv env_;
    QString url_;
    QString tradeNo_;
    Options options_;
    int remainingSeconds_;
    std::unique_ptr<RepeatingTimer> countdownTimer_;
    std::unique_ptr<RepeatingTimer> pollTimer_;
    OrderStatus status_ = OrderStatus::pending;
    bool checking_ = false;
    bool finished_ = false;

    QLabel *statusText_ = nullptr;
    QrCodeBox *code_ = nullptr;
    QLabel *remaining_ = nullptr;
    BusyButton *retry_ = nullptr;
};

} // namespace novarel

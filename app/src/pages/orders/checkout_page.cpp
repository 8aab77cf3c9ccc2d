/*
 * Builds the payment screen, then keeps it current from two repeating timers, one for the
 * countdown and one for status checks. Ticks, the retry button and the replies change plain
 * members, and redraw() copies those into the widgets, so the widgets must exist before the first
 * redraw. A paid reply or the end of the countdown stops both timers before the page is left
 * through the callbacks in env_. Timer ticks and replies reach the page through a QPointer, since
 * it may be destroyed while they are pending.
 */
#include "pages/orders/checkout_page.h"

#include "common/colors.h"
#include "common/detach.h"
#include "l10n/app_localizations.h"
#include "pages/login_page.h"
#include "pages/orders/qr_code.h"
#include "providers/commerce.h"
#include "providers/request.h"
#include "widgets/button/buttons.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/style/text_theme.h"
#include "widgets/style/view_context.h"
#include "widgets/text/window_retexting.h"
#include "widgets/theme/style_sheet.h"

#include <QCoroTask>
#include <QFontDatabase>
#include <QTimer>
#include <QVBoxLayout>

namespace novarel {

namespace {

class QtRepeatingTimer : public RepeatingTimer {
public:
    void start(std::chrono::milliseconds interval, std::function<void()> onTick) override {
        // A second start() replaces the callback: without the disconnect the old connection would
        // stay and each timeout would run both.
        timer_.disconnect();
        QObject::connect(&timer_, &QTimer::timeout, [tick = std::move(onTick)] { tick(); });
        timer_.start(interval);
    }
    void stop() override { timer_.stop(); }
    bool active() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

struct CheckoutPageStyle {
    // The scheme has no success role; a paid order reads in this green in both brightnesses.
    std::uint32_t paidColor = tokens::color::green800;
    int columnWidth = 480;
    int retryMaxWidth = 240;
    int warnBelowSeconds = 61; // the time turns to the error colour from 60 s down
};
constexpr CheckoutPageStyle kCheckoutPageStyle{};

} // namespace

TimerFactory qtTimers() {
    return [] { return std::make_unique<QtRepeatingTimer>(); };
}

int checkoutSeconds() {
    // An unset, non-numeric or out-of-range value falls back to 300 and is not clamped: 45 gives
    // 45, while 0 and 301 both give 300.
    bool ok = false;
    int seconds = qEnvironmentVariableIntValue("NOVAREL_CHECKOUT_SECONDS", &ok);
    return ok && seconds >= 1 && seconds <= 300 ? seconds : 300;
}

// remainingSeconds_ reads options_, not the parameter, which has been moved from by then; this
// relies on options_ being declared before it.
CheckoutPage::CheckoutPage(CommerceEnv env, QString url, QString tradeNo, Options options, QWidget *parent)
    : QWidget(parent), env_(std::move(env)), url_(std::move(url)), tradeNo_(std::move(tradeNo)),
      options_(std::move(options)), remainingSeconds_(options_.seconds) {
    setObjectName(QStringLiteral("CheckoutPage"));
    // An empty std::function throws when called, so the default goes in first. The factory runs
    // twice because the two timers stop independently.
    if (!options_.timers) options_.timers = qtTimers();
    countdownTimer_ = options_.timers();
    pollTimer_ = options_.timers();

    QVBoxLayout *column = nullptr;
    auto *content = scrollingColumn(kCheckoutPageStyle.columnWidth, &column);
    auto *scan = plainLabel(QString());
    textFromCatalogue(scan, &AppLocalizations::scanQrToPay);
    scan->setAlignment(Qt::AlignCenter);
    column->addWidget(scan);
    statusText_ = plainLabel(QString());
    statusText_->setAlignment(Qt::AlignCenter);
    statusText_->setFont(textTheme(this).titleMedium);
    column->addWidget(statusText_);
    // The address is only ever shown as a code to scan: it is never handed to the system's
    // opener, whatever its scheme.
    code_ = new QrCodeBox(url_);
    column->addWidget(code_, 0, Qt::AlignHCenter);
    remaining_ = plainLabel(QString());
    remaining_->setAlignment(Qt::AlignCenter);
    QFont mono = textTheme(this).headlineMedium;
    // Only the family is replaced, so the size stays the theme's; digits of equal width keep the
    // time from shifting each second.
    mono.setFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
    mono.setStyleHint(QFont::Monospace);
    mono.setBold(true);
    remaining_->setFont(mono);
    column->addWidget(remaining_);
    auto *remainingCaption = plainLabel(QString());
    textFromCatalogue(remainingCaption, &AppLocalizations::remainingPaymentTime);
    remainingCaption->setAlignment(Qt::AlignCenter);
    column->addWidget(remainingCaption);
    auto *doNotClose = plainLabel(QString());
    textFromCatalogue(doNotClose, &AppLocalizations::doNotClosePage);
    doNotClose->setAlignment(Qt::AlignCenter);
    setTextColor(doNotClose, roleColor(this, &ColorScheme::error));
    column->addWidget(doNotClose);
    retry_ = new BusyButton(appLocalizations().retry());
    textFromCatalogue(retry_->button(), &AppLocalizations::retry);
    retry_->button()->setTonal(true);
    retry_->setMaximumWidth(kCheckoutPageStyle.retryMaxWidth);
    connect(retry_, &BusyButton::clicked, this, [this] { checkPaymentStatus(false); });
    column->addWidget(retry_, 0, Qt::AlignHCenter);
    column->addStretch(1);

    CommonScaffoldProps props;
    props.titleText = [] { return appLocalizations().qrPay(); };
    props.body = content;
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(new CommonScaffold(props, this));
    redrawOnViewChange(this, [this] { redraw(); });
    redraw();

    startCountdown();
    // A repeating timer first fires after a full interval, so the first check is made here and not
    // left to the poll.
    checkPaymentStatus(true);
    startPaymentPolling();
}

CheckoutPage::~CheckoutPage() { stopTimers(); }

bool CheckoutPage::countingDown() const { return countdownTimer_ && countdownTimer_->active(); }

bool CheckoutPage::polling() const { return pollTimer_ && pollTimer_->active(); }

QString CheckoutPage::remainingText() const {
    // Clamped so that a negative start value reads 00:00; 300 gives 05:00 and 61 gives 01:01.
    const int seconds = std::max(remainingSeconds_, 0);
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void CheckoutPage::startCountdown() {
    countdownTimer_->start(std::chrono::seconds(1), [self = QPointer<CheckoutPage>(this)] {
        if (self) self->countdownTick();
    });
}

void CheckoutPage::startPaymentPolling() {
    // With a blank trade number there is no order to ask about; the countdown still runs.
    if (tradeNo_.trimmed().isEmpty()) return;
    pollTimer_->stop();
    pollTimer_->start(std::chrono::seconds(5), [self = QPointer<CheckoutPage>(this)] {
        if (self) self->checkPaymentStatus(true);
    });
}

void CheckoutPage::stopTimers() {
    if (countdownTimer_) countdownTimer_->stop();
    if (pollTimer_) pollTimer_->stop();
}

void CheckoutPage::countdownTick() {
    // The last second is handled below: from 300, 299 ticks lead to 1 and the 300th ends the
    // countdown at 00:00.
    if (remainingSeconds_ > 1) {
        --remainingSeconds_;
        redraw();
        return;
    }
    // Stopped before leaving, so that no further tick can show the message or navigate a second
    // time.
    stopTimers();
    remainingSeconds_ = 0;
    redraw();
    showSnackBar(this, appLocalizations().paymentTimeout());
    if (env_.canPop && env_.canPop()) {
        if (env_.pop) env_.pop();
    } else if (env_.go) {
        env_.go(QStringLiteral("/orders"));
    }
}

void CheckoutPage::checkPaymentStatus(bool silent) {
    // One check at a time: a poll tick that comes while a reply is outstanding is dropped, not
    // queued.
    if (checking_ || tradeNo_.trimmed().isEmpty() || finished_ || !env_.cells) return;
    checking_ = true;
    redraw();
    // The coroutine takes its own copy of the trade number and the notifier's address, so it needs
    // nothing from the page until the reply is in.
    detach(this, [self = QPointer<CheckoutPage>(this), orders = &env_.cells->notifier(orderProvider), tradeNo = tradeNo_.toStdString(), silent = silent](OwnerGuard) -> QCoro::Task<void> {
        std::optional<OrderStatus> status;
        QString failure;
        try {
            auto checking = orders->checkOrderStatus(tradeNo);
            status = co_await std::move(checking);
        } catch (...) {
            failure = Request::userVisibleError(std::current_exception());
        }
        // The page may have been destroyed during the wait; no member is touched before this test.
        if (!self) co_return;
        if (status) {
            self->status_ = *status;
            if (orderStatusIsPaid(*status)) {
                // Set before leaving, so that later calls to checkPaymentStatus() return at once.
                self->finished_ = true;
                self->stopTimers();
                self->checking_ = false;
                self->redraw();
                if (!silent) showSnackBar(self, appLocalizations().completed());
                // Comes last because the callback may remove this page.
                if (self->env_.replace) self->env_.replace(orderDetailRoute(tradeNo));
                co_return;
            }
            if (*status == OrderStatus::cancelled) {
                // A cancelled order is no longer polled, but the countdown goes on and the retry
                // button can still ask, as finished_ stays false.
                self->pollTimer_->stop();
                if (!silent) showSnackBar(self, appLocalizations().cancelled());
            }
        } else if (!silent) {
            showSnackBar(self, failure);
        }
        self->checking_ = false;
        self->redraw();
    });
}

void CheckoutPage::redraw() {
    const auto &scheme = colorScheme(this);
    QColor statusColor = QColor::fromRgba(scheme.primary);
    if (status_ == OrderStatus::completed || status_ == OrderStatus::discounted) statusColor = QColor::fromRgba(kCheckoutPageStyle.paidColor);
    if (status_ == OrderStatus::cancelled) statusColor = QColor::fromRgba(scheme.error);
    // Qualified because the member statusLabel(), which returns the label widget, hides the free
    // function here.
    statusText_->setText(novarel::statusLabel(status_));
    setTextColor(statusText_, statusColor);
    remaining_->setText(remainingText());
    // The label shows only digits, so the caption is joined to them for screen readers.
    remaining_->setAccessibleName(appLocalizations().remainingPaymentTime() + QStringLiteral(" ") +
                                  remainingText());
    // At 61 seconds the time is still in the normal colour; at 60 it takes the error colour.
    setTextColor(remaining_, QColor::fromRgba(remainingSeconds_ >= kCheckoutPageStyle.warnBelowSeconds ? scheme.onSurface : scheme.error));
    retry_->setBusy(checking_);
}

} // namespace novarel

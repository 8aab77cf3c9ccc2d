/*
 * Builds the form that sets a new password with a mailed code, and runs its two requests. The
 * constructor wires one button to sendCode, which needs nothing but a plausible address, and the
 * other button and the four fields to submit, which checks the whole form first. A countdown
 * shared with the code request holds back repeated sends, and the reset button's busy state holds
 * back repeated resets. A successful reset returns to the sign-in screen, while a failed one
 * leaves the form as it was with a message.
 */
#include "pages/forgot_password_page.h"

#include "l10n/app_localizations.h"
#include "providers/account.h"
#include "providers/request.h"
#include "router/app_routes.h"
#include "widgets/button/buttons.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/style/view_context.h"

#include <QCoroTask>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace novarel {

namespace {

struct ForgotPasswordPageStyle {
    int sendCodeHeight = 56; // as high as the code field beside it
    int resetHeight = 52;
    int formWidth = 400;
};
const ForgotPasswordPageStyle kForgotPasswordPageStyle{};
} // namespace

ForgotPasswordPage::ForgotPasswordPage(AccountPageEnv env, QWidget *parent) : QWidget(parent), env_(std::move(env)) {
    setObjectName(QStringLiteral("ForgotPasswordPage"));
    registerBackRequestTarget(this, this);
    countdown_ = new Countdown(this);
    QVBoxLayout *form = nullptr;
    auto *content = centeredColumn(kForgotPasswordPageStyle.formWidth, &form);
    auto *title = new QLabel(appLocalizations().resetPassword());
    QFont f = title->font();
    f.setBold(true);
    // Scales whatever size the style gave the label: a 10 pt font becomes 14 pt.
    f.setPointSizeF(f.pointSizeF() * 1.4);
    title->setFont(f);
    form->addWidget(title);
    auto *subtitle = new QLabel(appLocalizations().resetPasswordSubtitle());
    subtitle->setWordWrap(true);
    form->addWidget(subtitle);
    email_ =
        new AccountField(appLocalizations().email(), appLocalizations().enterEmail(), false, "mail_outline");
    email_->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    form->addWidget(email_);
    code_ = new AccountField(appLocalizations().verificationCode(),
                             appLocalizations().enterVerificationCode(), false);
    code_->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
    send_ = makeSendCodeButton();
    send_->setFixedHeight(kForgotPasswordPageStyle.sendCodeHeight);
    connect(send_, &QAbstractButton::clicked, this, &ForgotPasswordPage::sendCode);
    code_->placeBeside(send_);
    form->addWidget(code_);
    password_ = new AccountField(appLocalizations().newPassword(), appLocalizations().enterNewPassword(),
                                 true, "lock_outline");
    form->addWidget(password_);
    confirmation_ = new AccountField(appLocalizations().confirmPassword(),
                                     appLocalizations().confirmNewPasswordAgain(), true, "lock_outline");
    form->addWidget(confirmation_);
    reset_ = new BusyButton(appLocalizations().resetPassword());
    reset_->button()->setMinimumHeight(kForgotPasswordPageStyle.resetHeight);
    reset_->button()->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(reset_, &BusyButton::clicked, this, &ForgotPasswordPage::submit);
    // The fields reach submit without passing through the button, so submit tests the busy state
    // itself.
    for (auto *field : {email_, code_, password_, confirmation_})
        connect(field, &AccountField::submitted, this, &ForgotPasswordPage::submit);
    form->addWidget(reset_);
    form->addStretch(1);
    countdown_->drive(send_);

    auto *back = new IconButton("arrow_back", appLocalizations().backToLogin());
    connect(back, &QAbstractButton::clicked, this, &ForgotPasswordPage::backToLogin);
    CommonScaffoldProps props;
    props.titleText = [] { return appLocalizations().resetPassword(); };
    props.body = content;
    props.leading = back;
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(new CommonScaffold(props, this));
    // The reset starts with the e-mail: the page hands the focus to it when it arrives.
    setFocusProxy(email_->edit());
}

// Sets the errors of all four fields before combining them. Checking and returning field by field
// would show the user one mistake at a time.
bool ForgotPasswordPage::validate() {
    email_->setError(account_checks::resetEmail(email_->text()));
    code_->setError(
        account_checks::required(code_->text(), [] { return appLocalizations().enterVerificationCode(); }));
    password_->setError(account_checks::newPassword(password_->text()));
    confirmation_->setError(account_checks::confirmation(password_->text(), confirmation_->text(), false));
    return !email_->error() && !code_->error() && !password_->error() && !confirmation_->error();
}

// Looks at the address alone, since the other fields are still empty at this stage. Spaces around
// it are dropped: " a@b " is sent as "a@b", while "ab" gets the message and no request.
void ForgotPasswordPage::sendCode() {
    if (countdown_->running()) return;
    auto email = email_->text().trimmed();
    if (email.isEmpty() || !email.contains(QLatin1Char('@'))) {
        showSnackBar(this, appLocalizations().enterValidEmail());
        return;
    }
    requestVerifyCode(this, env_.cells, countdown_, email.toStdString(), true);
}

void ForgotPasswordPage::submit() {
    if (!validate() || reset_->busy() || !env_.cells) return;
    reset_->setBusy(true);
    // The lambda captures nothing and takes its values as parameters, because parameters are
    // copied into the coroutine's frame. Captures would sit in the temporary lambda object, which
    // is gone after this statement while the request still runs. The address and the code are
    // trimmed; the password goes as typed, since a space may belong to it.
    [](QPointer<ForgotPasswordPage> self, state::Container *cells, std::string email, std::string password,
       std::string code) -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            auto resetting = cells->notifier(authProvider).resetPassword(email, password, code);
            co_await std::move(resetting);
        } catch (...) {
            // Kept for later, so that success and failure share the steps below that test the page
            // and release the button.
            failure = std::current_exception();
        }
        // The page may have been destroyed during the request; the QPointer is null then and
        // nothing of it may be touched.
        if (!self) co_return;
        self->reset_->setBusy(false);
        if (failure) {
            showSnackBar(self, Request::userVisibleError(failure), SnackBarTone::error);
            co_return;
        }
        // Back first: the bar then stands over the sign-in screen rather than under it.
        self->backToLogin();
        // Going back may destroy this page, so the pointer is tested a second time.
        if (self) showSnackBar(self, appLocalizations().resetPasswordSuccess());
    }(QPointer<ForgotPasswordPage>(this), env_.cells, email_->text().trimmed().toStdString(),
      password_->text().toStdString(), code_->text().trimmed().toStdString());
}

void ForgotPasswordPage::backToLogin() { env_.backToLogin(); }

} // namespace novarel

/*
 * Shows the registration form and carries its input through to the request. The guest
 * configuration decides what is drawn: rebuild() makes either a status widget or the form, and
 * runs again when the configuration changes. The field pointers are null while no form stands, so
 * validate(), sendCode() and submit() check for that first. The chosen domain and the countdown
 * belong to the page rather than to the drawn body, so they survive a rebuild. A submit validates,
 * sends the request in a coroutine, and on success returns to sign-in.
 */
#include "pages/register_page.h"

#include "l10n/app_localizations.h"
#include "providers/account.h"
#include "providers/request.h"
#include "router/app_routes.h"
#include "widgets/animation/effects.h"
#include "widgets/button/buttons.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/style/view_context.h"

#include <QApplication>
#include <QCoroTask>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace novarel {

namespace {
struct RegisterPageStyle {
    int domainWidth = 140;
    int sendCodeWidth = 140;
    int sendCodeHeight = 48;
};
const RegisterPageStyle kRegisterPageStyle{};
} // namespace

RegisterPage::RegisterPage(AccountPageEnv env, QWidget *parent) : QWidget(parent), env_(std::move(env)) {
    setObjectName(QStringLiteral("RegisterPage"));
    registerBackRequestTarget(this, this);
    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    countdown_ = new Countdown(this);
    selectedDomain_ = QString::fromLatin1(defaultEmailDomain);
    // Without cells there is no configuration to read or watch, and rebuild() would dereference
    // null, so the page stays empty.
    if (!env_.cells) return;
    if (auto config = env_.cells->read(guestConfigProvider).valueOrNull(); config && !config->emailWhitelistSuffix.empty())
        selectedDomain_ = QString::fromStdString(config->emailWhitelistSuffix.front());
    // The listener covers later changes, and the direct call after it draws the state at hand.
    guestWatch_ = env_.cells->listen(guestConfigProvider, [this](const state::AsyncValue<CommonConfig> &) { rebuild(); });
    rebuild();
}

// Draws the page anew only when the configuration's shape differs from the one last drawn. A
// notification that leaves the shape alone returns early, so the widgets and the text typed into
// them stay.
void RegisterPage::rebuild() {
    const auto &guest = env_.cells->read(guestConfigProvider);
    const int shape = guestConfigShape(guest);
    if (shape == guestShape_) return;
    guestShape_ = shape;
    // Noted before the old body goes, because the focused widget may be inside it; the end of this
    // method uses it to give the focus back.
    QWidget *focus = QApplication::focusWidget();
    const bool hadFocus = focus && (focus == this || isAncestorOf(focus));
    // The old body lives on until the event loop gets to it, so the pointers into it are cleared
    // right away and only those the new body has are set again.
    if (body_) body_->deleteLater();
    local_ = code_ = password_ = confirmation_ = invite_ = nullptr;
    domain_ = nullptr;
    send_ = nullptr;
    register_ = nullptr;

    QWidget *content = nullptr;
    if (shape != 2) {
        content = guestConfigStatus(guest, env_.cells);
    } else {
        const CommonConfig *config = guest.valueOrNull();
        emailVerify_ = config && config->isEmailVerify == 1;
        // Kept as a member because validate() must demand the invite code under the same condition
        // as the label chosen below.
        inviteForced_ = config && config->isInviteForce == 1;
        QStringList domains;
        if (config) {
            for (const auto &d : config->emailWhitelistSuffix) domains << QString::fromStdString(d);
        }
        // The address is sent with the domain the choice shows, so the choice always shows
        // one: the default domain when the panel names none.
        if (domains.isEmpty()) domains << QString::fromLatin1(defaultEmailDomain);
        QVBoxLayout *form = nullptr;
        content = centeredColumn(kAccountFormStyle.signInWidth, &form);
        auto *title = new QLabel(appLocalizations().register_());
        QFont f = title->font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 1.6);
        title->setFont(f);
        title->setAlignment(Qt::AlignCenter);
        form->addWidget(title);
        auto *subtitle = new QLabel(appLocalizations().createAccount());
        subtitle->setAlignment(Qt::AlignCenter);
        form->addWidget(subtitle);

        local_ = new AccountField(appLocalizations().email(), appLocalizations().enterEmailPrefix(), false,
                                  "mail_outline");
        domain_ = new QComboBox;
        domain_->setFixedWidth(kRegisterPageStyle.domainWidth);
        domain_->setAccessibleName(appLocalizations().emailDomain());
        // The item shows "@" but its data is the bare domain, since address() adds the "@" itself:
        // "@gmail.com" is shown and "gmail.com" is stored.
        for (const auto &d : domains) domain_->addItem(QStringLiteral("@") + d, d);
        // A domain chosen (or set) before the configuration arrived stays only when the
        // panel still offers it; otherwise the first offered one is both shown and sent.
        const int kept = domain_->findData(selectedDomain_);
        domain_->setCurrentIndex(kept >= 0 ? kept : 0);
        selectedDomain_ = domain_->currentData().toString();
        // Connected after the first choice is settled, so addItem() and setCurrentIndex() above do
        // not reach this handler. An index of -1 means no current item and leaves the last domain
        // in place.
        connect(domain_, &QComboBox::currentIndexChanged, this, [this](int i) {
            if (i >= 0) selectedDomain_ = domain_->itemData(i).toString();
        });
        local_->placeBeside(domain_);
        // Screen readers on Linux name a drop-down by its value and find what it is from the
        // label that names it; the row's visible label already names the text field.
        auto *domainLabel = new QLabel(appLocalizations().emailDomain(), local_);
        domainLabel->setBuddy(domain_);
        domainLabel->hide();
        form->addWidget(local_);

        if (emailVerify_) {
            code_ = new AccountField(appLocalizations().verificationCode(),
                                     appLocalizations().enterVerificationCode(), false);
            // This is a hint to input methods such as on-screen keyboards; it does not reject
            // letters.
            code_->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
            send_ = makeSendCodeButton();
            send_->setFixedSize(kRegisterPageStyle.sendCodeWidth, kRegisterPageStyle.sendCodeHeight);
            connect(send_, &QAbstractButton::clicked, this, &RegisterPage::sendCode);
            code_->placeBeside(send_);
            form->addWidget(code_);
            // The countdown is a child of the page, so it outlives the button it is given here.
            countdown_->drive(send_);
        }
        password_ = new AccountField(appLocalizations().password(),
                                     appLocalizations().enterPasswordMinLength(), true, "lock_outline");
        form->addWidget(password_);
        confirmation_ = new AccountField(appLocalizations().confirmPassword(),
                                         appLocalizations().confirmPasswordAgain(), true, "lock_outline");
        form->addWidget(confirmation_);
        invite_ = new AccountField(inviteForced_ ? appLocalizations().inviteCode()
                                                 : appLocalizations().inviteCodeOptional(),
                                   appLocalizations().enterInviteCode(), false);
        form->addWidget(invite_);
        register_ = new BusyButton(appLocalizations().register_());
        connect(register_, &BusyButton::clicked, this, &RegisterPage::submit);
        // Enter in a field submits like the button does. code_ is null when the panel asks for no
        // mailed code, hence the check.
        for (auto *field : {local_, code_, password_, confirmation_, invite_}) {
            if (field) connect(field, &AccountField::submitted, this, &RegisterPage::submit);
        }
        form->addWidget(register_);
        auto *back = new TextButton(appLocalizations().backToLogin());
        connect(back, &QAbstractButton::clicked, this, &RegisterPage::backToLogin);
        form->addLayout(promptRow(appLocalizations().alreadyHaveAccount(), back));
        form->addStretch(1);
    }
    // The bar's way back to sign-in is there whether the screen was pushed or gone to.
    auto *barBack = new IconButton("arrow_back", appLocalizations().backToLogin());
    connect(barBack, &QAbstractButton::clicked, this, &RegisterPage::backToLogin);
    CommonScaffoldProps props;
    props.titleText = [] { return appLocalizations().register_(); };
    props.body = content;
    props.leading = barBack;
    body_ = new CommonScaffold(props, this);
    root_->addWidget(body_);
    // Registering starts with the e-mail: the page hands the focus to it when it arrives.
    setFocusProxy(local_ ? local_->edit() : nullptr);
    // The focus goes on to the e-mail field through the proxy. It is taken only if the page had it
    // before, so a configuration arriving late does not pull it from another widget.
    if (hadFocus) setFocus(Qt::OtherFocusReason);
}

QString RegisterPage::address() const { return local_->text().trimmed() + QStringLiteral("@") + selectedDomain_; }

// Sets or clears the error of each field before combining the results, so the user sees all the
// problems at once rather than one per attempt. Without a form there is nothing to submit and the
// answer is false.
bool RegisterPage::validate() {
    if (!local_) return false;
    local_->setError(
        account_checks::required(local_->text(), [] { return appLocalizations().enterEmailPrefix(); }));
    if (code_)
        code_->setError(account_checks::required(code_->text(),
                                                 [] { return appLocalizations().enterVerificationCode(); }));
    password_->setError(account_checks::password(password_->text()));
    confirmation_->setError(account_checks::confirmation(password_->text(), confirmation_->text(), true));
    // An optional invite code gets nullopt, which also clears an error left from before.
    invite_->setError(
        inviteForced_
            ? account_checks::required(invite_->text(), [] { return appLocalizations().enterInviteCode(); })
            : std::nullopt);
    return !local_->error() && !(code_ && code_->error()) && !password_->error() && !confirmation_->error() &&
           !invite_->error();
}

// Asks only for a local part, not for a valid form, because the code is requested before the other
// fields need be filled. A running countdown blocks another request.
void RegisterPage::sendCode() {
    if (!local_ || countdown_->running()) return;
    if (local_->text().trimmed().isEmpty()) {
        showSnackBar(this, appLocalizations().enterEmailPrefix(), SnackBarTone::error);
        return;
    }
    requestVerifyCode(this, env_.cells, countdown_, address().toStdString(), false);
}

void RegisterPage::submit() {
    // validate() comes last because it changes what the fields show; a repeated Enter during a
    // request stops at the busy check.
    if (!register_ || register_->busy() || !validate()) return;
    register_->setBusy(true);
    std::optional<std::string> invite;
    // A blank invite code is left out rather than sent as empty text. It is trimmed like the
    // mailed code, while the password goes exactly as typed.
    if (auto text = invite_->text().trimmed(); !text.isEmpty()) invite = text.toStdString();
    // The closure is a temporary that dies with this statement, so the coroutine takes all it
    // needs as parameters, which are copied into its frame. The QPointer turns null if the page is
    // destroyed during the request.
    [](QPointer<RegisterPage> self, state::Container *cells, std::string email, std::string password, std::string code,
       std::optional<std::string> invite) -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            auto registering = cells->notifier(authProvider).register_(email, password, code, invite);
            co_await std::move(registering);
        } catch (...) {
            // Kept for later so that both outcomes first pass the check that the page still
            // exists.
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (failure) {
            showSnackBar(self, Request::userVisibleError(failure), SnackBarTone::error);
        } else {
            // Back first: the bar then stands over the sign-in screen rather than under it.
            self->backToLogin();
            // Going back may have destroyed the page, so self is checked again here and below.
            if (self) showSnackBar(self, appLocalizations().registerSuccessLogin());
        }
        // A rebuild during the request may have cleared register_.
        if (self && self->register_) self->register_->setBusy(false);
    }(QPointer<RegisterPage>(this), env_.cells, address().toStdString(), password_->text().toStdString(),
      code_ ? code_->text().trimmed().toStdString() : std::string(), invite);
}

void RegisterPage::backToLogin() { env_.backToLogin(); }

} // namespace novarel

/*
 * Lets a signed-in user replace the password, checking the form locally before anything is sent.
 * The submit button and each field's submitted signal lead to submit, which runs validate, marks
 * the button busy and posts the old and new passwords. The reply is shown as a snack bar and the
 * button is released, unless the page has gone in the meantime.
 */
#include "pages/change_password_page.h"

#include "widgets/button/buttons.h"
#include "widgets/text/window_retexting.h"
#include "l10n/app_localizations.h"
#include "models/api_path.h"
#include "providers/request.h"
#include "widgets/scaffold/common_scaffold.h"
#include "widgets/style/view_context.h"

#include <QCoroTask>
#include <QVBoxLayout>

namespace novarel {

namespace {} // namespace

// The column's fields and button are created without a parent and get one through the layouts.
ChangePasswordPage::ChangePasswordPage(AccountPageEnv env, QWidget *parent) : QWidget(parent), env_(std::move(env)) {
    setObjectName(QStringLiteral("ChangePasswordPage"));
    QVBoxLayout *form = nullptr;
    constexpr int formWidth = 600;
    auto *content = centeredColumn(formWidth, &form);
    old_ = new AccountField(appLocalizations().oldPassword(), QString(), true, "lock_outline");
    form->addWidget(old_);
    password_ = new AccountField(appLocalizations().newPassword(), QString(), true, "lock_outline");
    form->addWidget(password_);
    confirmation_ =
        new AccountField(appLocalizations().confirmNewPassword(), QString(), true, "lock_outline");
    form->addWidget(confirmation_);
    submit_ = new BusyButton(appLocalizations().submit());
    connect(submit_, &BusyButton::clicked, this, &ChangePasswordPage::submit);
    for (auto *field : {old_, password_, confirmation_})
        connect(field, &AccountField::submitted, this, &ChangePasswordPage::submit);
    form->addWidget(submit_);
    form->addStretch(1);
    textFromCatalogue(submit_->button(), &AppLocalizations::submit);
    // Labels are handed over as finished strings, so they must be set again when the language
    // changes; the title is a function and is not repeated here.
    onLanguageChange(this, [this] {
        old_->setLabel(appLocalizations().oldPassword());
        password_->setLabel(appLocalizations().newPassword());
        confirmation_->setLabel(appLocalizations().confirmNewPassword());
    });
    CommonScaffoldProps props;
    props.titleText = [] { return appLocalizations().changePassword(); };
    props.body = content;
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(new CommonScaffold(props, this));
    // The form starts with the old password: the page hands the focus to it when it arrives.
    setFocusProxy(old_->edit());
}

// Sets or clears the error of all three fields in one pass, so the user sees every problem at
// once. Eight spaces count as empty, while " abc123 " passes the length test with its 8
// characters. A confirmation of "abc12345 " does not match "abc12345", because the trailing space
// counts.
bool ChangePasswordPage::validate() {
    // Only the emptiness tests ignore surrounding spaces: a password is sent as typed, so
    // its length and the confirmation are checked as typed too.
    auto newText = password_->text();
    auto confirmText = confirmation_->text();
    old_->setError(
        account_checks::required(old_->text(), [] { return appLocalizations().enterOldPassword(); }));
    std::optional<QString> newError;
    if (newText.trimmed().isEmpty())
        newError = appLocalizations().enterNewPassword();
    else if (newText.size() < 8)
        newError = appLocalizations().passwordMinLength();
    password_->setError(newError);
    std::optional<QString> confirmError;
    if (confirmText.trimmed().isEmpty())
        confirmError = appLocalizations().enterConfirmNewPassword();
    else if (confirmText != newText)
        confirmError = appLocalizations().passwordsDoNotMatch();
    confirmation_->setError(confirmError);
    return !old_->error() && !password_->error() && !confirmation_->error();
}

void ChangePasswordPage::submit() {
    // Validation comes first, so the errors are refreshed even while a request is running; the
    // busy flag then stops a second request.
    if (!validate() || submit_->busy()) return;
    submit_->setBusy(true);
    // Passwords go out as typed: spaces may be part of a password, so only the emptiness
    // and equality checks above ignore them.
    [](QPointer<ChangePasswordPage> self, std::string oldPassword, std::string newPassword) -> QCoro::Task<void> {
        // The coroutine outlives this call and the lambda object, so it captures nothing and takes
        // its values as parameters, which are kept in its own frame.
        auto changing = request().post<bool>(ApiPath::changePassword,
                                             Json{{"old_password", oldPassword}, {"new_password", newPassword}},
                                             readConfirmation);
        auto reply = co_await std::move(changing);
        // The page may have been closed during the wait; the QPointer is then null, and neither
        // the snack bar nor the button may be touched.
        if (!self) co_return;
        // A reply that succeeds but carries false also counts as a failure and takes the error
        // branch.
        if (reply.succeeded() && *reply.data) {
            showSnackBar(self, appLocalizations().passwordChangedReLogin());
        } else {
            showSnackBar(self, Request::userVisibleError(PanelFailure(reply.messageOr("Change password failed"))),
                         SnackBarTone::error);
        }
        self->submit_->setBusy(false);
    }(QPointer<ChangePasswordPage>(this), old_->text().toStdString(), password_->text().toStdString());
}

} // namespace novarel

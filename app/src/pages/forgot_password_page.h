#pragma once
// The password reset screen (a code mailed by the panel) and the password change screen
// (the old password given).
#include "pages/login_page.h"

namespace novarel {

class ForgotPasswordPage : public QWidget, public BackRequestTarget {
    Q_OBJECT
public:
    explicit ForgotPasswordPage(AccountPageEnv env, QWidget *parent = nullptr);

    AccountField *emailField() const { return email_; }
    AccountField *codeField() const { return code_; }
    FilledButton *sendCodeButton() const { return send_; }
    AccountField *newPasswordField() const { return password_; }
    AccountField *confirmationField() const { return confirmation_; }
    BusyButton *resetButton() const { return reset_; }
    Countdown *countdown() const { return countdown_; }
    bool validate();
    void sendCode();
    void submit();
    void backToLogin();
    // Esc and the other back requests return to sign-in, wherever the focus is.
    void handleBackRequest() override { backToLogin(); }

private:
    AccountPageEnv env_;
    AccountField *email_;
    AccountField *code_;
    FilledButton *send_;
    AccountField *password_;
    AccountField *confirmation_;
    BusyButton *reset_;
    Countdown *countdown_;
};

} // namespace novarel

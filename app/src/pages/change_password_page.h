/*
 * Declares the form whose fields and button are exposed through accessors, while validate and
 * submit can also be called directly.
 */
#pragma once
// The password change screen: old password, new password twice.
#include "pages/login_page.h"

namespace novarel {

class ChangePasswordPage : public QWidget {
    Q_OBJECT
public:
    explicit ChangePasswordPage(AccountPageEnv env, QWidget *parent = nullptr);

    AccountField *oldPasswordField() const { return old_; }
    AccountField *newPasswordField() const { return password_; }
    AccountField *confirmationField() const { return confirmation_; }
    BusyButton *submitButton() const { return submit_; }
    // Updates the errors shown on the fields as well as returning whether all three passed.
    bool validate();
    void submit();

private:
    AccountPageEnv env_;
    AccountField *old_;
    AccountField *password_;
    AccountField *confirmation_;
    BusyButton *submit_;
};

} // namespace novarel

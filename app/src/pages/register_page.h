#pragma once
// The registration screen: the e-mail as a local part and an allowed domain, the mailed
// code when the panel asks for one, the password twice and the invite code.
#include "pages/login_page.h"

#include <QComboBox>

namespace novarel {

class RegisterPage : public QWidget, public BackRequestTarget {
    Q_OBJECT
public:
    explicit RegisterPage(AccountPageEnv env, QWidget *parent = nullptr);

    AccountField *localPartField() const { return local_; }
    QComboBox *domainBox() const { return domain_; }
    AccountField *codeField() const { return code_; }
    FilledButton *sendCodeButton() const { return send_; }
    AccountField *passwordField() const { return password_; }
    AccountField *confirmationField() const { return confirmation_; }
    AccountField *inviteField() const { return invite_; }
    BusyButton *registerButton() const { return register_; }
    Countdown *countdown() const { return countdown_; }
    QString selectedDomain() const { return selectedDomain_; }
    // The address as it is sent: the local part, "@" and the domain the choice shows.
    QString address() const;
    bool validate();
    void sendCode();
    void submit();
    void backToLogin();
    // Esc and the other back requests return to sign-in, wherever the focus is.
    void handleBackRequest() override { backToLogin(); }

private:
    void rebuild();

    AccountPageEnv env_;
    QVBoxLayout *root_ = nullptr;
    QWidget *body_ = nullptr;
    AccountField *local_ = nullptr;
    QComboBox *domain_ = nullptr;
    AccountField *code_ = nullptr;
    FilledButton *send_ = nullptr;
    AccountField *password_ = nullptr;
    AccountField *confirmation_ = nullptr;
    AccountField *invite_ = nullptr;
    BusyButton *register_ = nullptr;
    Countdown *countdown_ = nullptr;
    QString selectedDomain_;
    bool inviteForced_ = false;
    bool emailVerify_ = false;
    state::Subscription guestWatch_;
    int guestShape_ = -1;
};

// The domain offered when the panel names none.
inline constexpr const char *defaultEmailDomain = "gmail.com";

} // namespace novarel
